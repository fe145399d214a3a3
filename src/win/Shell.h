// The shell side of the main window: opening pages in the user's browser, the program's own
// folder, and the autostart value under the current user's Run key.
#pragma once

#include <string>

namespace kv {

// Hands target to the shell's "open" verb, shown maximised; failures leave no trace.
// An empty target opens nothing.
void OpenPage(const std::wstring& target);

// Full path of this program's executable file.
std::wstring GetProgramPath();
// Folder of this program's executable file, without the final separator.
std::wstring GetProgramDir();

// True when HKCU "...\CurrentVersion\Run" holds a non-empty string value of that name.
bool IsAutoRunEnabled(const std::wstring& valueName);
// Writes (only when it differs) or removes the value; every failure is swallowed.
void SetAutoRun(const std::wstring& valueName, bool enable, const std::wstring& programPath);

}  // namespace kv
