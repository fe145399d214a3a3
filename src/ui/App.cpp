/*
 * Implements the single Application. Construction records it in a file-scope pointer, registers it
 * as the form host, then loads the common controls and GDI+. Run shows the main form and pumps
 * messages until WM_QUIT. Terminate and ProcessMessages set the terminated flag that Run checks
 * first. The message-box helpers take their owner and caption from the file-scope pointer, so with
 * no Application they get no owner and an empty caption.
 */
#include "ui/App.h"

#include "win/Messages.h"

#include <commctrl.h>

#include "ui/Form.h"
#include "ui/Picture.h"

namespace kv::ui {

namespace {
Application* theApp = nullptr;

std::wstring Widen(const char* s) {
    if (!s || !*s) return {};
    // Strict UTF-8 is tried first; text that is not valid UTF-8 makes the size query return 0, and
    // the ANSI code page is used instead.
    for (UINT cp : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(cp, flags, s, -1, nullptr, 0);
        if (n > 0) {
            std::wstring w(static_cast<size_t>(n), L'\0');
            MultiByteToWideChar(cp, flags, s, -1, w.data(), n);
            // The counted length includes the terminating NUL, which is cut off here.
            w.resize(static_cast<size_t>(n) - 1);
            return w;
        }
    }
    return {};
}

struct OwnedPopupSearch {
    HWND owner;
    HWND found;
};

// Stops the enumeration at the first window that is owned by the searched owner and is visible,
// enabled and not a tool window.
BOOL CALLBACK FindOwnedPopup(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<OwnedPopupSearch*>(lp);
    // Tool windows (the form's tooltip) are never what a modal loop waits on.
    const bool toolWindow = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    if (GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w) && IsWindowEnabled(w) && !toolWindow) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND MainHwnd() {
    return theApp && theApp->MainForm() ? theApp->MainForm()->Hwnd() : nullptr;
}
}  // namespace

Application::Application() {
    theApp = this;
    SetFormHost(this);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                              ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    EnsureGdiplus();
}

Application::~Application() {
    if (theApp == this) theApp = nullptr;
    if (CurrentFormHost() == this) SetFormHost(nullptr);
}

Application& Application::Get() {
    // The pointer is dereferenced without a check, so a live Application is required.
    return *theApp;
}
Application* Application::Instance() {
    return theApp;
}

void Application::SetHintPause(int ms) {
    hintPause_ = ms;
    if (mainForm_) mainForm_->SetHintPause(ms);
}

void Application::ProcessMessages() {
    // When DispatchPendingMessages returns true the application counts as ended, and a later Run
    // returns at once.
    if (DispatchPendingMessages()) terminated_ = true;
}

void Application::Terminate() {
    // Setting the flag as well as posting the quit message lets Run return at once when the loop
    // has not started yet.
    terminated_ = true;
    PostQuitMessage(0);
}

int Application::Run() {
    // Ended before the loop (the main form was closed while a start-up box was open, say):
    // the quit request may have gone to that box's own loop, so do not wait for it here.
    if (terminated_) return 0;
    if (mainForm_ && showMainForm) mainForm_->Show();
    MSG m;
    for (;;) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) break;
        // GetMessageW returns -1 on error; Run then returns 1 and leaves the flag unset.
        if (got < 0) return 1;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    terminated_ = true;
    // The exit code is the wParam of WM_QUIT, which is 0 after Terminate.
    return static_cast<int>(m.wParam);
}

void Application::ShowException(const std::exception& e) {
    std::wstring text = Widen(e.what());
    // An exception with no message text shows a fixed text instead.
    ShowException(text.empty() ? std::wstring(L"Unknown error") : text);
}

void Application::ShowException(const std::wstring& text) {
    if (exceptionHook) {
        exceptionHook(text);
        return;
    }
    // The box is owned by the main form when there is one, so it is modal to that form.
    MessageBoxW(MainHwnd(), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

std::wstring AppTitle() {
    return theApp ? theApp->title : std::wstring();
}

int MsgBox(HWND owner, const std::wstring& text, UINT flags) {
    if (!owner) owner = MainHwnd();
    const std::wstring caption = AppTitle();
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

void ShowMessage(const std::wstring& text) {
    MsgBox(nullptr, text, MB_OK);
}

bool AskYesNo(HWND owner, const std::wstring& caption, const std::wstring& text) {
    // Unlike MsgBox, this keeps a null owner null instead of using the main form.
    return MessageBoxW(owner, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool BringModalPopupToFront(HWND owner) {
    // A modal box disables its owner; an enabled owner has none open.
    if (!owner || !IsWindow(owner) || IsWindowEnabled(owner)) return false;
    HWND popup = GetLastActivePopup(owner);
    // GetLastActivePopup returns the owner itself when no popup of it has been active.
    if (popup == owner || !IsWindowVisible(popup) || !IsWindowEnabled(popup)) {
        // Never active yet (shown while its owner was hidden): look for it among the
        // owner thread's windows.
        OwnedPopupSearch s{owner, nullptr};
        EnumThreadWindows(GetWindowThreadProcessId(owner, nullptr), FindOwnedPopup, reinterpret_cast<LPARAM>(&s));
        popup = s.found;
    }
    if (!popup) return false;
    // The popup is raised in Z order without being moved or resized.
    SetWindowPos(popup, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(popup);
    return true;
}

}  // namespace kv::ui
