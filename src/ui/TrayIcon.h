// Notification-area icon ("TRzTrayIcon") with a hint, a popup menu opened on the right
// button's release, balloon tips, left-press and double-click events, and
// minimise-to-tray for its form. An add that the shell refuses (at logon the program can
// start before the taskbar is ready) is retried until it succeeds, and the icon is added
// again when the shell announces a new taskbar ("TaskbarCreated"), as after an Explorer
// restart.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/Form.h"
#include "ui/Menu.h"
#include "win/MessageIds.h"

namespace kv::ui {

enum class BalloonIcon { None, Info, Warning, Error };

struct TrayIconCreateArgs {
    Form* owner = nullptr;  // required; minimising it hides it when hideOnMinimize
    std::wstring name;
    HICON icon = nullptr;  // not owned (e.g. the program's icon resource)
    std::wstring hint;
    std::vector<MenuItem> menu;
    bool hideOnMinimize = true;
    bool enabled = true;  // shown right away
    UINT retryMs = 1000;  // pause between attempts while the shell refuses the icon
    // The shell call every request goes through (tests put a shell that refuses here).
    BOOL(WINAPI* shellNotify)(DWORD, PNOTIFYICONDATAW) = Shell_NotifyIconW;
};

class TrayIcon : public Component, public WindowBase {
public:
    static TrayIcon* Create(const TrayIconCreateArgs& args);
    explicit TrayIcon(Form* owner);
    ~TrayIcon() override;

    void SetIcon(HICON icon);
    void SetHint(const std::wstring& hint);
    // Enabled: the icon is in the notification area; disabling removes it.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // True when the icon is in the notification area (the last add succeeded).
    bool Added() const { return added_; }
    // True while a refused add waits for its next attempt.
    bool Retrying() const { return retrying_; }
    void ShowBalloon(const std::wstring& title, const std::wstring& text, BalloonIcon icon, UINT timeoutMs);
    void SetMenu(std::vector<MenuItem> items);

    std::function<void()> onLButtonDown;
    // Double click; when unset the owner form is restored, shown and brought forward.
    std::function<void()> onDblClick;

    // The hidden top-level window that receives the icon's messages and the
    // "TaskbarCreated" broadcast; the identifier of the icon on it.
    HWND MessageWindow() const { return WindowHandle(); }
    static constexpr UINT IconId = 1;
    static constexpr UINT CallbackMessage = WM_KVTRAYNOTIFY;
    static UINT TaskbarCreatedMessage();

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    bool Notify(DWORD what, UINT flags);
    // Removes whatever the shell still holds of the icon, then adds it; on failure the
    // next attempt is scheduled.
    void AddIcon();
    void StopRetrying();
    void PopupMenu();
    void RestoreOwner();

    HICON icon_ = nullptr;
    std::wstring hint_;
    std::vector<MenuItem> items_;
    bool enabled_ = false;
    bool added_ = false;
    bool retrying_ = false;
    UINT retryMs_ = 1000;
    BOOL(WINAPI* shellNotify_)(DWORD, PNOTIFYICONDATAW) = Shell_NotifyIconW;
};

}  // namespace kv::ui
