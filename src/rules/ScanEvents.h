// Where requests for a scan pass come from besides the timer: the window events of other
// programs (win/WindowEvents.h on Windows; a fake in tests). Each event names its window;
// the source collects them until the session takes them with a pass.
#pragma once

#include <vector>

#include "rules/Desktop.h"

namespace kv {

class ScanEvents {
public:
    virtual ~ScanEvents() = default;
    // Starts listening; false when the system refused (passes then come from the timer alone).
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    // Hands over the windows named since the last call, each once, and lets the next event ask
    // for a pass again.
    virtual void TakeNamed(std::vector<WinHandle>& out) = 0;
    // Asks for a pass as an event would (unless a request is already waiting).
    virtual void Request() = 0;
    // Forgets the windows found not worth a pass (called now and then: handles come back).
    virtual void ForgetIgnored() = 0;
};

}  // namespace kv
