// Timer ("TTimer"): SetTimer-based, with an interval, an Enabled switch and a callback.
// It needs no window; ticks come from the message loop of the thread that enabled it.
#pragma once

#include <windows.h>

#include <functional>

#include "ui/Control.h"

namespace kv::ui {

class Timer : public Component {
public:
    // owner may be null: a timer kept by a control rather than listed on a form.
    explicit Timer(Form* owner = nullptr, UINT intervalMs = 1000);
    ~Timer() override;
    // A timer owned and listed by the form.
    static Timer* Create(Form* owner, UINT intervalMs, std::function<void(Timer*)> onTimer, bool enabled = false);

    UINT Interval() const { return interval_; }
    void SetInterval(UINT ms);  // restarts a running timer
    bool Enabled() const { return id_ != 0; }
    void SetEnabled(bool on);

    std::function<void(Timer*)> onTimer;

    // Runs one tick as the message loop would (tests use it).
    void Tick();

private:
    static void CALLBACK Proc(HWND, UINT, UINT_PTR id, DWORD);
    UINT interval_;
    UINT_PTR id_ = 0;
};

}  // namespace kv::ui
