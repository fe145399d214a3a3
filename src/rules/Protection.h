// Programs whose windows no rule may close, kill or click: the system's own critical
// processes and the shell with its helpers. Rule files come from outside (the public
// database over the network, a user's mistaken rule), so this holds whatever they say.
#pragma once

#include <string>

#include "rules/Desktop.h"

namespace kv {

// The protection that a process's image file name alone gives its windows (compared without
// regard to case, as Windows compares file names): CriticalProcess, ShellProcess or None.
Protection ProtectionByExeName(const std::wstring& exeName);

// A short English name of the reason, for messages and test output.
const char* ProtectionName(Protection p);

}  // namespace kv
