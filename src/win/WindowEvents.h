// Window events of other programs as requests for a scan pass.
//
// Out-of-context WinEvent hooks: the system queues the events to the thread that set the
// hooks, which receives them while it takes its messages; nothing of ours runs inside the
// other programs. The events are the ones a popup makes as it comes up: a top-level window
// created, shown, or given a new title. Our own process is skipped.
//
// Each event names its window. The callback never runs a pass: it notes the window and posts
// one request message to the target window, and posts again only after the target has taken
// the windows noted so far (TakeNamed). A burst of events, or a window that retitles itself a
// thousand times a second, gives one message and one entry per window; the callback does no
// system call for a window already noted.
//
//   WindowEventHooks events;
//   events.Start(hwnd, WM_SCANREQUEST);         // when scanning starts
//   case WM_SCANREQUEST: events.TakeNamed(named); run a pass over named; break;
//   events.Request();                            // ask as an event would (a missed request)
//   events.Stop();                               // when scanning stops
#pragma once

#include <windows.h>

#include <unordered_set>
#include <vector>

#include "rules/ScanEvents.h"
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

    // Hands over the windows named since the last call (each once) and lets the next event
    // post a new request.
    void TakeNamed(std::vector<HWND>& out);
    // Posts a request unless one is waiting already.
    void Request();
    // Forgets which windows' events were found not worth a pass (child windows, input-method
    // windows, our own): a handle can come back as another window. Called now and then.
    void ForgetIgnored() { ignored_.clear(); }

    // Top-level windows of other processes whose events asked for a pass so far.
    unsigned long long EventsSeen() const { return eventsSeen_; }

private:
    static void CALLBACK OnEvent(HWINEVENTHOOK hook, DWORD event, HWND w, LONG idObject, LONG idChild, DWORD thread,
                                 DWORD time);

    HWND target_ = nullptr;
    UINT msg_ = 0;
    bool posted_ = false;
    unsigned long long eventsSeen_ = 0;
    std::vector<HWND> named_;
    std::unordered_set<HWND> ignored_;
    std::vector<unique_hwineventhook> hooks_;
};

// The hooks as the program session's source of scan requests: requests arrive at `target` as
// message `msg`.
class WindowEventSource final : public ScanEvents {
public:
    WindowEventSource() = default;
    void SetTarget(HWND target, UINT msg) {
        target_ = target;
        msg_ = msg;
    }
    bool Start() override { return target_ && hooks_.Start(target_, msg_); }
    void Stop() override { hooks_.Stop(); }
    bool Active() const override { return hooks_.Active(); }
    void TakeNamed(std::vector<WinHandle>& out) override;
    void Request() override { hooks_.Request(); }
    void ForgetIgnored() override { hooks_.ForgetIgnored(); }

private:
    WindowEventHooks hooks_;
    HWND target_ = nullptr;
    UINT msg_ = 0;
    std::vector<HWND> named_;
};

}  // namespace kv
