#include "online/UpdateService.h"

#include <windows.h>

#include <vector>

#include "win/Handles.h"

namespace kv {

namespace {

// The program's settings key (the settings store's), and the value that names the service.
const wchar_t kSettingsKey[] = L"SOFTWARE\\tessamir";
const wchar_t kBaseUrlValue[] = L"UpdateServiceBaseUrl";

bool ReadSettingString(const wchar_t* name, std::wstring& out) {
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The stored data need not end with a NUL.
    size_t n = got / sizeof(wchar_t);
    while (n > 0 && buf[n - 1] == L'\0') --n;
    out.assign(buf.data(), n);
    return true;
}

}  // namespace

std::wstring UpdateServiceBaseUrl() {
    std::wstring configured;
    if (ReadSettingString(kBaseUrlValue, configured) && IsValidServiceBaseUrl(configured)) return configured;
    return kDefaultUpdateServiceBaseUrl;
}

}  // namespace kv
