#include "win/WindowEvents.h"

#include <algorithm>
#include <cwchar>

namespace kv {

namespace {

// The WinEvent callback carries no context of ours: the thread's started object is found here.
// Out-of-context events are delivered to the thread that set the hook, so one per thread.
thread_local WindowEventHooks* t_started = nullptr;

// What a popup does as it comes up. EVENT_OBJECT_CREATE catches a window created hidden
// (hidden windows are scanned too); a rename catches a title set after creation.
constexpr DWORD kEvents[] = {EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, EVENT_OBJECT_NAMECHANGE};

bool TimerOnlyByEnvironment() {
    wchar_t value[8] = {};
    const DWORD n = GetEnvironmentVariableW(L"KESTREVO_SCAN_EVENTS", value, 8);
    return n > 0 && n < 8 && std::wcscmp(value, L"0") == 0;
}

}  // namespace

bool WindowEventHooks::Start(HWND target, UINT msg) {
    Stop();
    if (TimerOnlyByEnvironment() || (t_started != nullptr && t_started != this)) return false;
    target_ = target;
    msg_ = msg;
    posted_ = false;
    for (DWORD event : kEvents) {
        unique_hwineventhook hook(
            SetWinEventHook(event, event, nullptr, OnEvent, 0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
        if (!hook) {
            hooks_.clear();
            return false;
        }
        hooks_.push_back(std::move(hook));
    }
    t_started = this;
    return true;
}

void WindowEventHooks::Stop() {
    hooks_.clear();
    if (t_started == this) t_started = nullptr;
    // A request still queued finds the scan stopped and does nothing.
    posted_ = false;
    named_.clear();
}

void WindowEventHooks::TakeNamed(std::vector<HWND>& out) {
    out.swap(named_);
    named_.clear();
    posted_ = false;
}

void WindowEventHooks::Request() {
    if (posted_ || target_ == nullptr) return;
    posted_ = PostMessageW(target_, msg_, 0, 0) != FALSE;
}

void CALLBACK WindowEventHooks::OnEvent(HWINEVENTHOOK, DWORD, HWND w, LONG idObject, LONG idChild, DWORD, DWORD) {
    WindowEventHooks* self = t_started;
    // Only the window itself (not its caret, scroll bars or other objects), and only
    // top-level windows: child controls rename themselves all the time and no rule names one.
    if (self == nullptr || !self->Active() || w == nullptr || idObject != OBJID_WINDOW || idChild != CHILDID_SELF)
        return;
    // A window that renames itself many times a second: noted once per pass, no system call.
    if (std::find(self->named_.begin(), self->named_.end(), w) != self->named_.end() || self->ignored_.count(w)) return;
    if (self->ignored_.size() > 4096) self->ignored_.clear();
    // Only top-level windows: child controls rename themselves all the time and no rule names
    // one.
    if (GetAncestor(w, GA_PARENT) != GetDesktopWindow()) {
        self->ignored_.insert(w);
        return;
    }
    // WINEVENT_SKIPOWNPROCESS already leaves our windows out on Windows; Wine 8 ignores the
    // flag for out-of-context hooks, so they are left out here too.
    DWORD pid = 0;
    if (GetWindowThreadProcessId(w, &pid) == 0) return;
    if (pid == GetCurrentProcessId()) {
        self->ignored_.insert(w);
        return;
    }
    // A program's first window brings the thread's input-method window, created just before
    // it: a pass for that one would run before the window that matters exists and hold its
    // own pass back by a whole pass.
    wchar_t cls[16] = {};
    if (GetClassNameW(w, cls, 16) > 0 && (std::wcscmp(cls, L"IME") == 0 || std::wcscmp(cls, L"MSCTFIME UI") == 0)) {
        self->ignored_.insert(w);
        return;
    }
    ++self->eventsSeen_;
    self->named_.push_back(w);
    self->Request();
}

void WindowEventSource::TakeNamed(std::vector<WinHandle>& out) {
    hooks_.TakeNamed(named_);
    out.clear();
    out.reserve(named_.size());
    for (HWND w : named_) out.push_back(reinterpret_cast<WinHandle>(w));
}

}  // namespace kv
