/*
 * Drives Timer objects with window-less thread timers. Enabling stores the id Windows returns in a
 * map, Proc finds the Timer by that id when the message loop delivers a tick, and disabling kills
 * the timer and drops the entry. Enabled holds exactly while an id is kept.
 */
#include "ui/Timer.h"

#include <map>

#include "ui/Form.h"
#include "ui/FormHost.h"

namespace kv::ui {

namespace {
// Thread timers carry no pointer of ours, so ids are looked up here (UI thread only).
std::map<UINT_PTR, Timer*>& Live() {
    static std::map<UINT_PTR, Timer*> live;
    return live;
}
}  // namespace

Timer::Timer(Form* owner, UINT intervalMs) : Component(owner, L"TTimer"), interval_(intervalMs) {}

Timer::~Timer() {
    SetEnabled(false);
}

Timer* Timer::Create(Form* owner, UINT intervalMs, std::function<void(Timer*)> onTimer, bool enabled) {
    auto* t = owner->Adopt(std::make_unique<Timer>(owner, intervalMs));
    t->onTimer = std::move(onTimer);
    t->SetEnabled(enabled);
    return t;
}

void Timer::SetInterval(UINT ms) {
    interval_ = ms;
    if (Enabled()) {
        SetEnabled(false);
        SetEnabled(true);
    }
}

void Timer::SetEnabled(bool on) {
    if (on == Enabled()) return;
    if (on) {
        // An interval of 0 is requested as 1 ms; a failed SetTimer leaves id_ at 0, so the timer
        // stays disabled.
        id_ = SetTimer(nullptr, 0, interval_ ? interval_ : 1, &Timer::Proc);
        if (id_) Live()[id_] = this;
    } else {
        KillTimer(nullptr, id_);
        Live().erase(id_);
        id_ = 0;
    }
}

void Timer::Tick() {
    if (onTimer) onTimer(this);
}

void CALLBACK Timer::Proc(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Live().find(id);
    // A tick whose id is no longer registered is dropped.
    if (it == Live().end()) return;
    Timer* t = it->second;
    Guarded([t] { t->Tick(); });
}

}  // namespace kv::ui
