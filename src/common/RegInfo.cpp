#include "common/RegInfo.h"

#include "win/Registry.h"

#include <cstring>
#include <vector>

namespace kv {

namespace {

// The existence test every read starts with: type and size only, no data.
bool QueryTypeAndSize(HKEY key, const std::wstring& name, DWORD& type, DWORD& size) {
    if (!key) return false;
    type = REG_NONE;
    size = 0;
    return RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

// Reads the data of a value whose size was just queried. Another writer may change the
// value in between; a grown value is read again with its new size.
bool QueryData(HKEY key, const std::wstring& name, DWORD expectedType, std::vector<BYTE>& data) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG rc =
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS || type != expectedType) return false;
        data.resize(size);
        return true;
    }
    return false;
}

}  // namespace

TRegSoftInfo::TRegSoftInfo(HKEY root, std::wstring path) : root_(root) {
    if (!path.empty() && path.front() == L'\\') path.erase(0, 1);
    RegCreateKeyExW(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key_.put(),
                    nullptr);
}

// Closing without RegFlushKey: the registry writes the key back in its own time.
TRegSoftInfo::~TRegSoftInfo() = default;

bool TRegSoftInfo::DeleteValue(const std::wstring& name) {
    return key_ && RegDeleteValueW(key_.get(), name.c_str()) == ERROR_SUCCESS;
}

// A REG_DWORD of exactly four bytes; anything else that exists under the name is not an
// integer to us, and the caller gets its default.
bool TRegSoftInfo::QueryDword(const std::wstring& name, DWORD& out) {
    DWORD type = 0, size = 0;
    if (!QueryTypeAndSize(key_.get(), name, type, size)) return false;
    if (type != REG_DWORD || size != sizeof(DWORD)) return false;
    std::vector<BYTE> data(sizeof(DWORD));
    if (!QueryData(key_.get(), name, REG_DWORD, data) || data.size() != sizeof(DWORD)) return false;
    std::memcpy(&out, data.data(), sizeof(DWORD));
    return true;
}

bool TRegSoftInfo::ReadBool(const std::wstring& name, bool def) {
    DWORD v = 0;
    return QueryDword(name, v) ? v != 0 : def;
}

int32_t TRegSoftInfo::ReadInteger(const std::wstring& name, int32_t def) {
    DWORD v = 0;
    return QueryDword(name, v) ? static_cast<int32_t>(v) : def;
}

std::wstring TRegSoftInfo::ReadString(const std::wstring& name, const std::wstring& def) {
    // Other types (REG_MULTI_SZ, REG_BINARY, ...) are not strings to us: the default.
    std::wstring text;
    return ReadRegString(key_.get(), name, text) ? text : def;
}

double TRegSoftInfo::ReadFloat(const std::wstring& name, double def) {
    DWORD type = 0, size = 0;
    if (!QueryTypeAndSize(key_.get(), name, type, size)) return def;
    // Only an 8-byte REG_BINARY holds a double; any other size or type gives the default.
    if (type != REG_BINARY || size != sizeof(double)) return def;
    std::vector<BYTE> data(sizeof(double));
    if (!QueryData(key_.get(), name, REG_BINARY, data) || data.size() != sizeof(double)) return def;
    double v = 0;
    std::memcpy(&v, data.data(), sizeof(double));
    return v;
}

void TRegSoftInfo::SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    if (!key_) return;
    RegSetValueExW(key_.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

void TRegSoftInfo::WriteBool(const std::wstring& name, bool value) {
    const DWORD v = value ? 1 : 0;
    SetValue(name, REG_DWORD, &v, sizeof(v));
}

void TRegSoftInfo::WriteString(const std::wstring& name, const std::wstring& value) {
    SetValue(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void TRegSoftInfo::WriteInteger(const std::wstring& name, int32_t value) {
    const DWORD v = static_cast<DWORD>(value);
    SetValue(name, REG_DWORD, &v, sizeof(v));
}

void TRegSoftInfo::WriteFloat(const std::wstring& name, double value) {
    SetValue(name, REG_BINARY, &value, sizeof(value));
}

}  // namespace kv
