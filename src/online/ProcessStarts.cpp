// The process-start calls the program uses. Alone in this file: a test program that must run
// where every start is refused links a file of its own that defines the same function.
#include "online/Launcher.h"

namespace kv {

const ProcessStartCalls& SystemProcessStarts() {
    static const ProcessStartCalls system{};
    return system;
}

}  // namespace kv
