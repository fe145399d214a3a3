#include "win/Registry.h"

#include <cstring>
#include <vector>

namespace kv {

bool ReadRegString(HKEY key, const std::wstring& name, std::wstring& out, RegString types) {
    out.clear();
    if (!key) return false;
    std::vector<BYTE> data;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG rc =
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        const bool isString = type == REG_SZ || (type == REG_EXPAND_SZ && types == RegString::PlainOrExpand);
        if ((rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) && !isString) return false;
        if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.empty() && size != 0)) {
            data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS) return false;
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        const size_t nul = text.find(L'\0');
        if (nul != std::wstring::npos) text.resize(nul);
        out = std::move(text);
        return true;
    }
    return false;
}

}  // namespace kv
