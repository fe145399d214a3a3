// Window events of other programs as requests for a scan pass.
//
// Out-of-context WinEvent hooks: the system queues the events to the thread that set the
// hooks, which receives them while it takes its messages; nothing of ours runs inside the
// other programs. The events are the ones a popup makes as it comes up: a top-level window
// created, shown, or given a new title. Our own process is skipped.
//
// The callback never runs a pass (it can arrive inside one, through the message dispatch of
// an action's wait): it posts one request message to the target window, and posts again
// only after the target has taken that one (Taken), so a burst of events gives one message.
//
//   WindowEventHooks events;
//   events.Start(hwnd, WM_SCANREQUEST);         // when scanning starts
//   case WM_SCANREQUEST: events.Taken(); run a pass; break;
//   events.Request();                            // ask as an event would (a missed request)
//   events.Stop();                               // when scanning stops
#pragma once

#include <windows.h>

#include <vector>

#include "win/Handles.h"

namespace kv {

class WindowEventHooks {
public:
    WindowEventHooks() = default;
    ~WindowEventHooks() { Stop(); }
    WindowEventHooks(const WindowEventHooks&) = delete;
    WindowEventHooks& operator=(const WindowEventHooks&) = delete;

    // Sets the hooks for the calling thread (it must run a message loop); requests arrive at
    // target as message msg. One object per thread can be started. False when the system
    // refused a hook (then none is set), or when the environment variable
    // KESTREVO_SCAN_EVENTS is "0": scans then run on the timer alone, which is how the
    // benchmark compares the two.
    bool Start(HWND target, UINT msg);
    void Stop();
    bool Active() const { return !hooks_.empty(); }

    // The target took the request message: the next event posts a new one.
    void Taken() { posted_ = false; }
    // Posts a request unless one is waiting already.
    void Request();

    // Top-level windows of other processes whose events asked for a pass so far.
    unsigned long long EventsSeen() const { return eventsSeen_; }

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND w, LONG idObject, LONG idChild, DWORD thread,
                                 DWORD time);

    HWND target_ = nullptr;
    UINT msg_ = 0;
    bool posted_ = false;
    unsigned long long eventsSeen_ = 0;
    std::vector<unique_hwineventhook> hooks_;
};

}  // namespace kv
