// What the program session needs from the window it runs under: the boxes the user sees,
// the lists and the counter it fills, and the timers and messages of the UI thread.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class SessionUi {
public:
    virtual ~SessionUi() = default;
    // A modal information box owned by the main window. The box runs a message loop of its
    // own: the program may have been closed by the time it returns.
    virtual void ShowMessage(const std::wstring& text) = 0;
    // The standard error box, for an unexpected failure.
    virtual void ShowError(const std::wstring& text) = 0;
    virtual bool AskYesNo(const std::wstring& caption, const std::wstring& text) = 0;
    // The rule list now has `count` rows; a row's cells changed; a row went.
    virtual void RuleRowsChanged(size_t count) = 0;
    virtual void RuleRowChanged(size_t index) = 0;
    virtual void RuleRowRemoved(size_t index) = 0;
    // The history list now has `count` rows.
    virtual void HistoryRowsChanged(size_t count) = 0;
    // The counter shows this number.
    virtual void CounterChanged(int shown) = 0;
    // The public database's date as the About page shows it.
    virtual void LibBuildDateChanged(const std::wstring& shown) = 0;
    // Blocking was paused (until `untilMs` on the host's clock; 0: until resumed), or resumed.
    virtual void PauseChanged(bool paused, uint64_t untilMs) = 0;
};

class SessionHost {
public:
    virtual ~SessionHost() = default;
    // The private rules are written later, from the message loop, once the command that
    // changed them has returned (ProgramSession::SavePrivateRules).
    virtual void PostSave() = 0;
    // The 360 ms scan timer (ProgramSession::Tick).
    virtual void SetScanTimer(bool on) = 0;
    // A one-shot timer for the trailing event pass (ProgramSession::EventPassTimer).
    virtual void StartEventPassTimer(uint32_t ms) = 0;
    virtual void StopEventPassTimer() = 0;
    // A one-shot timer that ends a pause (ProgramSession::PauseTimer).
    virtual void StartPauseTimer(uint64_t ms) = 0;
    virtual void StopPauseTimer() = 0;
    // A monotonic clock in milliseconds, and the wall clock in seconds since 1970 (UTC).
    virtual uint64_t NowMs() = 0;
    virtual int64_t WallClock() = 0;
    // The program's orderly end, once the message loop runs.
    virtual void Terminate() = 0;
};

}  // namespace kv
