// kv_demo.exe: what the run command's demo needs on a display that nobody looks at.
//
//   kv_demo.exe answer-box [TIMEOUT_MS]
//       Waits (up to TIMEOUT_MS, default 60000) for a message box of the running Kestrevo,
//       that is a dialog window owned by its main window, prints the box's text and presses
//       the box's OK button, as a user would. Exit code 0 when a box was answered, 1 when
//       none came in time.
//   kv_demo.exe show-page INDEX
//       Brings Kestrevo's main window up (as a second start does) and selects page INDEX of
//       its page control (0 广告拦截, 1 拦截记录, ...), as a click on the tab would.
//
// Output is UTF-8. Nothing here is part of Kestrevo: it only drives its windows from outside.
#include <windows.h>

#include <commctrl.h>

#include <cwchar>
#include <string>

namespace {

const wchar_t kMainClass[] = L"TFrmDizedAV";

void Print(const std::wstring& text) {
    const std::wstring line = text + L"\n";
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ClassOf(HWND w) {
    wchar_t buf[256] = {};
    GetClassNameW(w, buf, 256);
    return buf;
}

// Text by message with a time limit: the window belongs to another process.
std::wstring TextOf(HWND w) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    std::wstring text(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, len + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                             &got))
        return {};
    text.resize(got);
    return text;
}

struct BoxSearch {
    HWND owner;
    HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<BoxSearch*>(lp);
    if (GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w) && ClassOf(w) == L"#32770") {
        s->box = w;
        return FALSE;
    }
    return TRUE;
}

// The box's message: its static child that is not the icon.
std::wstring BoxMessage(HWND box) {
    std::wstring message;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ClassOf(c) != L"Static") continue;
        std::wstring t = TextOf(c);
        if (t.size() > message.size()) message = std::move(t);
    }
    return message;
}

int AnswerBox(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (HWND main = FindWindowW(kMainClass, nullptr)) {
            BoxSearch s{main};
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&s));
            if (s.box) {
                HWND ok = GetDlgItem(s.box, IDOK);
                Print(L"Kestrevo shows a box: \"" + BoxMessage(s.box) + L"\"; pressing its button \"" +
                      (ok ? TextOf(ok) : std::wstring(L"OK")) + L"\" as a user would");
                PostMessageW(s.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), ok ? reinterpret_cast<LPARAM>(ok) : 0);
                return 0;
            }
        }
        if (GetTickCount64() >= deadline) {
            Print(L"no box of Kestrevo came");
            return 1;
        }
        Sleep(50);
    }
}

BOOL CALLBACK FindTabs(HWND w, LPARAM lp) {
    if (ClassOf(w) != WC_TABCONTROLW) return TRUE;
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
}

int ShowPage(int index) {
    HWND main = FindWindowW(kMainClass, nullptr);
    if (!main) {
        Print(L"Kestrevo is not running");
        return 1;
    }
    DWORD_PTR ignored = 0;
    // WM_SHOWMAINFORM (WM_USER + 111), what a second start sends.
    SendMessageTimeoutW(main, WM_USER + 111, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    HWND tabs = nullptr;
    EnumChildWindows(main, FindTabs, reinterpret_cast<LPARAM>(&tabs));
    if (!tabs) return 1;
    // Without TCS_BUTTONS, moving the focus selects the tab and tells the parent, as a click
    // does; a tab control that never had the focus only takes it the first time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SendMessageTimeoutW(tabs, TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        DWORD_PTR selected = 0;
        if (SendMessageTimeoutW(tabs, TCM_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selected) &&
            static_cast<int>(selected) == index)
            break;
    }
    InvalidateRect(tabs, nullptr, TRUE);
    // Painted before we return, so a screenshot taken next shows the page.
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"answer-box")
        return AnswerBox(argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 60000);
    if (cmd == L"show-page" && argc > 2) return ShowPage(static_cast<int>(std::wcstol(argv[2], nullptr, 10)));
    Print(L"usage: kv_demo.exe answer-box [TIMEOUT_MS] | show-page INDEX");
    return 2;
}
