#include "online/UpdateService.h"

#include <windows.h>

#include "win/Handles.h"
#include "win/Registry.h"

namespace kv {

namespace {
// The value under the program's settings key that names the service.
const wchar_t kBaseUrlValue[] = L"UpdateServiceBaseUrl";
}  // namespace

std::wstring UpdateServiceBaseUrl() {
    unique_hkey key;
    std::wstring configured;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS &&
        ReadRegString(key.get(), kBaseUrlValue, configured, RegString::Plain) && IsValidServiceBaseUrl(configured))
        return configured;
    return kDefaultUpdateServiceBaseUrl;
}

}  // namespace kv
