#include "rules/Protection.h"

#include <array>
#include <string_view>

namespace kv {

namespace {

// Ending any of these takes the session down (or the whole system, for the processes Windows
// marks critical), and none of them shows an advertisement.
constexpr std::array<std::wstring_view, 15> kCritical = {
    L"csrss.exe",   L"wininit.exe",  L"winlogon.exe", L"services.exe", L"lsass.exe",
    L"lsaiso.exe",  L"smss.exe",     L"dwm.exe",      L"svchost.exe",  L"fontdrvhost.exe",
    L"logonui.exe", L"userinit.exe", L"system",       L"registry",     L"memory compression",
};

// The shell and the helpers that draw its parts (start menu, search, notifications, input).
constexpr std::array<std::wstring_view, 8> kShell = {
    L"explorer.exe", L"sihost.exe",     L"shellexperiencehost.exe", L"startmenuexperiencehost.exe",
    L"searchui.exe", L"searchhost.exe", L"textinputhost.exe",       L"shellhost.exe",
};

bool EqualsNoCase(std::wstring_view a, std::wstring_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t c = a[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != lower[i]) return false;
    }
    return true;
}

template <size_t N>
bool Listed(const std::array<std::wstring_view, N>& list, const std::wstring& name) {
    for (auto entry : list)
        if (EqualsNoCase(name, entry)) return true;
    return false;
}

}  // namespace

Protection ProtectionByExeName(const std::wstring& exeName) {
    if (exeName.empty()) return Protection::None;
    if (Listed(kCritical, exeName)) return Protection::CriticalProcess;
    if (Listed(kShell, exeName)) return Protection::ShellProcess;
    return Protection::None;
}

const char* ProtectionName(Protection p) {
    switch (p) {
        case Protection::None:
            return "none";
        case Protection::OwnProcess:
            return "own process";
        case Protection::ShellWindow:
            return "shell window";
        case Protection::ShellProcess:
            return "shell process";
        case Protection::CriticalProcess:
            return "critical process";
        case Protection::HigherIntegrity:
            return "higher integrity level";
        case Protection::NeverTouch:
            return "on the never-touch list";
    }
    return "?";
}

}  // namespace kv
