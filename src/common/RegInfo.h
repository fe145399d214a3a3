// The settings store: typed reads with a caller's default, typed writes and a delete, by
// value name. TAbstractInfo keeps callers independent of where values live; TRegSoftInfo
// keeps them as named values of one registry key.
//
// No operation throws, shows anything or reports an error: a read that cannot be served
// gives its default, a refused write is dropped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "win/Handles.h"

namespace kv {

class TAbstractInfo {
public:
    // The nine operations, in this order.
    virtual bool DeleteValue(const std::wstring& name) = 0;
    virtual bool ReadBool(const std::wstring& name, bool def) = 0;
    virtual std::wstring ReadString(const std::wstring& name, const std::wstring& def) = 0;
    virtual int32_t ReadInteger(const std::wstring& name, int32_t def) = 0;
    virtual double ReadFloat(const std::wstring& name, double def) = 0;
    virtual void WriteBool(const std::wstring& name, bool value) = 0;
    virtual void WriteString(const std::wstring& name, const std::wstring& value) = 0;
    virtual void WriteInteger(const std::wstring& name, int32_t value) = 0;
    virtual void WriteFloat(const std::wstring& name, double value) = 0;

    virtual ~TAbstractInfo() = default;
};

// Values of one key below a hive:
//   boolean  REG_DWORD 0/1 (any non-zero reads as true)
//   integer  REG_DWORD
//   string   REG_SZ; REG_EXPAND_SZ is read too, unexpanded; the text ends at the first NUL
//   float    REG_BINARY of exactly 8 bytes (a little-endian double)
// A value that exists with another type or size reads as the default.
class TRegSoftInfo final : public TAbstractInfo {
public:
    // Opens the key, creating it and its parents when missing (KEY_ALL_ACCESS). When that
    // fails the store lives on without a key: reads give defaults, writes are dropped.
    TRegSoftInfo(HKEY root, std::wstring path);
    ~TRegSoftInfo() override;
    TRegSoftInfo(const TRegSoftInfo&) = delete;
    TRegSoftInfo& operator=(const TRegSoftInfo&) = delete;

    bool DeleteValue(const std::wstring& name) override;
    bool ReadBool(const std::wstring& name, bool def) override;
    std::wstring ReadString(const std::wstring& name, const std::wstring& def) override;
    int32_t ReadInteger(const std::wstring& name, int32_t def) override;
    double ReadFloat(const std::wstring& name, double def) override;
    void WriteBool(const std::wstring& name, bool value) override;
    void WriteString(const std::wstring& name, const std::wstring& value) override;
    void WriteInteger(const std::wstring& name, int32_t value) override;
    void WriteFloat(const std::wstring& name, double value) override;

    bool HasKey() const { return static_cast<bool>(key_); }

private:
    bool QueryDword(const std::wstring& name, DWORD& out);
    void SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size);

    HKEY root_;
    unique_hkey key_;
};

}  // namespace kv
