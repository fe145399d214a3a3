// The shell side of the main window: opening pages in the user's browser, the program's own
// folder, and the autostart value under the current user's Run key.
#pragma once

#include <string>

namespace kv {

// Hands a web page's address (http or https, IsWebAddress) to the shell's "open" verb, shown
// maximised; true when it went to the shell (whatever the shell then made of it). Anything
// else opens nothing and gives false: the shell would run a program, a file or another
// protocol's handler for it.
bool OpenPage(const std::wstring& target);

// Full path of this program's executable file.
std::wstring GetProgramPath();
// Folder of this program's executable file, without the final separator unless the
// folder is a drive's root ("C:\", never "C:", which names drive C's current folder).
std::wstring GetProgramDir();
// The folder part of a full file path, kept as a real folder as GetProgramDir says;
// empty when the path has no folder.
std::wstring FolderOfPath(const std::wstring& path);
// folder + "\" + name, without doubling a separator the folder already ends with.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// True when HKCU "...\CurrentVersion\Run" holds a non-empty string value of that name (the
// path quoted as this program writes it, or unquoted as earlier versions did).
bool IsAutoRunEnabled(const std::wstring& valueName);
// The Run value for a program: its path in quotation marks, so the system never starts a
// program named by a part of a path with spaces ("C:\Program.exe").
std::wstring AutoRunCommand(const std::wstring& programPath);
// Writes AutoRunCommand(programPath) (only when the value differs) or removes the value;
// every failure is swallowed.
void SetAutoRun(const std::wstring& valueName, bool enable, const std::wstring& programPath);

}  // namespace kv
