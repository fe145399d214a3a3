#include "win/Shell.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "rules/WebAddress.h"
#include "win/Handles.h"
#include "win/Registry.h"

namespace kv {

namespace {

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The current user's Run key, opened (created when missing) for reading and writing.
class RunKey {
public:
    RunKey() {
        HKEY k = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr) ==
            ERROR_SUCCESS)
            key_.reset(k);
    }

    HKEY get() const { return key_.get(); }

    // The value as a string; false when it is missing or not a string.
    bool ReadString(const std::wstring& name, std::wstring& out) const { return ReadRegString(key_.get(), name, out); }

private:
    unique_hkey key_;
};

}  // namespace

bool OpenPage(const std::wstring& target) {
    if (!IsWebAddress(target)) return false;
    ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
    return true;
}

std::wstring GetProgramPath() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::wstring();
        if (n < buf.size()) return std::wstring(buf.data(), n);
        if (buf.size() >= 32768) return std::wstring(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

std::wstring FolderOfPath(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring folder = path.substr(0, slash);
    // "C:" (also "\\?\C:") is not a folder but drive C's current folder: keep the root's
    // separator.
    if (folder.size() >= 2 && folder.back() == L':' &&
        (folder.size() == 2 || folder.compare(0, folder.size() - 2, L"\\\\?\\") == 0))
        folder += path[slash];
    return folder;
}

std::wstring GetProgramDir() {
    return FolderOfPath(GetProgramPath());
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') return folder + name;
    return folder + L"\\" + name;
}

bool IsAutoRunEnabled(const std::wstring& valueName) {
    RunKey key;
    std::wstring data;
    return key.ReadString(valueName, data) && !data.empty();
}

std::wstring AutoRunCommand(const std::wstring& programPath) {
    return L"\"" + programPath + L"\"";
}

void SetAutoRun(const std::wstring& valueName, bool enable, const std::wstring& programPath) {
    RunKey key;
    if (!key.get()) return;
    if (enable) {
        // An unquoted value of an earlier version is rewritten quoted.
        const std::wstring command = AutoRunCommand(programPath);
        std::wstring current;
        key.ReadString(valueName, current);
        if (current == command) return;
        RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(key.get(), valueName.c_str());
    }
}

}  // namespace kv
