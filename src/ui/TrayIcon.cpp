/*
 * Keeps one notification-area icon on a hidden window of its own. Create copies the args into the
 * fields and makes that window, SetEnabled adds or removes the icon, and WndProc turns the icon's
 * callbacks, the TaskbarCreated broadcast and the retry timer into actions. Every shell request
 * goes through the shellNotify_ pointer. added_ records whether the last add succeeded, and icon,
 * hint and balloon updates are only sent while it is set. A refused add starts the retry timer,
 * which stops once an add succeeds or the icon is disabled.
 */
#include "ui/TrayIcon.h"

#include <shellapi.h>

namespace kv::ui {

namespace {
constexpr UINT_PTR kRetryTimer = 1;
}  // namespace

UINT TrayIcon::TaskbarCreatedMessage() {
    // Registered once per process on the first call; the same name gives every program the same
    // number, which is how the shell's broadcast is recognised here.
    static const UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
    return msg;
}

TrayIcon::TrayIcon(Form* owner) : Component(owner, L"TRzTrayIcon") {}

TrayIcon::~TrayIcon() {
    if (added_) Notify(NIM_DELETE, 0);
    if (HWND w = WindowHandle()) {
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
}

TrayIcon* TrayIcon::Create(const TrayIconCreateArgs& a) {
    auto* t = a.owner->Adopt(std::make_unique<TrayIcon>(a.owner));
    t->name = a.name;
    t->icon_ = a.icon;
    t->hint_ = a.hint;
    t->items_ = a.menu;
    t->retryMs_ = a.retryMs;
    t->shellNotify_ = a.shellNotify;
    a.owner->hideOnMinimize = a.hideOnMinimize;
    RegisterClassOnce(L"KvTrayWindow");
    // A hidden top-level window, not a message-only one: only top-level windows hear
    // the "TaskbarCreated" broadcast.
    t->CreateWnd(L"KvTrayWindow", L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0, nullptr);
    // Fixes the broadcast's number now rather than when the first message arrives.
    TaskbarCreatedMessage();
    t->SetEnabled(a.enabled);
    return t;
}

bool TrayIcon::Notify(DWORD what, UINT flags) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = WindowHandle();
    nid.uID = IconId;
    nid.uFlags = flags;
    if (flags & NIF_MESSAGE) nid.uCallbackMessage = CallbackMessage;
    // With no icon set, the system's default application icon is shown.
    if (flags & NIF_ICON) nid.hIcon = icon_ ? icon_ : LoadIconW(nullptr, IDI_APPLICATION);
    if (flags & NIF_TIP) wcsncpy_s(nid.szTip, hint_.c_str(), _TRUNCATE);
    return shellNotify_(what, &nid) != FALSE;
}

void TrayIcon::AddIcon() {
    // An add fails while the shell still holds an icon of that id (a taskbar that
    // announced itself again, a retry after an add that timed out but got through).
    Notify(NIM_DELETE, 0);
    added_ = Notify(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if (added_) {
        StopRetrying();
    } else if (!retrying_ && WindowHandle()) {
        // SetTimer on the window posts WM_TIMER with kRetryTimer every retryMs_, which WndProc
        // handles; retrying_ keeps a second timer from being started while one runs.
        retrying_ = SetTimer(WindowHandle(), kRetryTimer, retryMs_, nullptr) != 0;
    }
}

void TrayIcon::StopRetrying() {
    if (!retrying_) return;
    KillTimer(WindowHandle(), kRetryTimer);
    retrying_ = false;
}

void TrayIcon::SetEnabled(bool on) {
    enabled_ = on;
    if (on) {
        AddIcon();
    } else {
        StopRetrying();
        if (added_) Notify(NIM_DELETE, 0);
        added_ = false;
    }
}

void TrayIcon::SetIcon(HICON icon) {
    icon_ = icon;
    if (added_) Notify(NIM_MODIFY, NIF_ICON);
}

void TrayIcon::SetHint(const std::wstring& hint) {
    hint_ = hint;
    if (added_) Notify(NIM_MODIFY, NIF_TIP);
}

void TrayIcon::SetMenu(std::vector<MenuItem> items) {
    items_ = std::move(items);
}

void TrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon, UINT timeoutMs) {
    if (!added_) return;
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof(nid);
    nid.hWnd = WindowHandle();
    nid.uID = IconId;
    nid.uFlags = NIF_INFO;
    wcsncpy_s(nid.szInfoTitle, title.c_str(), _TRUNCATE);
    wcsncpy_s(nid.szInfo, text.c_str(), _TRUNCATE);
    nid.uTimeout = timeoutMs;
    nid.dwInfoFlags = icon == BalloonIcon::Info      ? NIIF_INFO
                      : icon == BalloonIcon::Warning ? NIIF_WARNING
                      : icon == BalloonIcon::Error   ? NIIF_ERROR
                                                     : NIIF_NONE;
    shellNotify_(NIM_MODIFY, &nid);
}

// Restores the form from minimised, brings it forward and shows it; an icon without an owner form
// does nothing.
void TrayIcon::RestoreOwner() {
    Form* f = Owner();
    if (!f) return;
    f->Restore();
    f->SetForeground();
    f->Show();
}

void TrayIcon::PopupMenu() {
    POINT pt;
    GetCursorPos(&pt);
    // A copy: the chosen handler may change the menu.
    const std::vector<MenuItem> items = items_;
    ShowPopupMenu(WindowHandle(), pt, items);
}

LRESULT TrayIcon::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == CallbackMessage) {
        // The low word of lParam carries the mouse message the shell reports for the icon.
        switch (LOWORD(lp)) {
            case WM_LBUTTONDOWN:
                if (onLButtonDown) onLButtonDown();
                break;
            case WM_LBUTTONDBLCLK:
                if (onDblClick)
                    onDblClick();
                else
                    RestoreOwner();
                break;
            case WM_RBUTTONUP:
                PopupMenu();
                break;
            default:
                break;
        }
        return 0;
    }
    if (msg == TaskbarCreatedMessage()) {
        // A new taskbar (Explorer restarted, or ready at last after logon): add ours again.
        if (enabled_) AddIcon();
        return 0;
    }
    if (msg == WM_TIMER && wp == kRetryTimer) {
        // A tick that comes after the icon got in, or after it was disabled, only stops the timer.
        if (enabled_ && !added_)
            AddIcon();
        else
            StopRetrying();
        return 0;
    }
    return DefaultProc(msg, wp, lp);
}

}  // namespace kv::ui
