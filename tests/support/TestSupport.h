// Helpers for the Win32 and end-to-end tests: programs beside the test executable, child
// processes that never outlive a test, the kv_popup fixture, temporary folders, polling.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/Handles.h"

namespace kvtest {

// Full path of a program in the test executable's folder (every .exe of the build is there).
std::wstring ProgramPath(const std::wstring& exeName);

// One argument quoted for a Windows command line (CommandLineToArgvW reads it back as is).
std::wstring QuoteArg(const std::wstring& arg);

// A started child process; terminated (exit code 1) when the object goes while it runs.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept : process_(std::move(other.process_)), pid_(std::exchange(other.pid_, 0)) {}
    Process& operator=(Process&& other) noexcept;
    ~Process();

    // CreateProcessW with the whole command line; false when the start failed.
    bool Start(const std::wstring& commandLine, const std::wstring& currentDir = {});

    bool Started() const { return static_cast<bool>(process_); }
    HANDLE Handle() const { return process_.get(); }
    DWORD Pid() const { return pid_; }
    // True once the process has ended (waits up to timeoutMs).
    bool Wait(DWORD timeoutMs) const;
    bool Running() const { return Started() && !Wait(0); }
    // The exit code, or STILL_ACTIVE (259) while it runs; 0xFFFFFFFF when never started.
    DWORD ExitCode() const;
    void Terminate(UINT exitCode = 1);

private:
    kv::unique_handle process_;
    DWORD pid_ = 0;
};

// A temporary folder of its own, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& Path() const { return path_; }
    // Path + "\" + name.
    std::wstring File(const std::wstring& name) const;

private:
    std::wstring path_;
};

// A running kv_popup with its top-level windows, in the order their options were given.
struct Popup {
    Process process;
    std::vector<HWND> windows;
    HWND Main() const { return windows.empty() ? nullptr : windows.front(); }
};

// Starts kv_popup with these options (see tests/fixture/popup.cpp) plus a --hwnd-file of
// its own, and waits until its windows exist. On failure the returned windows are empty.
// exePath lets a test run a copy of the fixture under another name or folder.
Popup StartPopup(const std::wstring& options, DWORD timeoutMs = 10000, const std::wstring& exePath = {});

// Polls pred every pollMs (dispatching this thread's messages between polls) until it holds
// or timeoutMs passed; returns its last answer.
bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD pollMs = 10);

// Dispatches every pending message of this thread.
void PumpMessages();

// The whole file, empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

// Parses one handle per line written as hex digits.
std::vector<HWND> ParseHandles(const std::string& text);

}  // namespace kvtest
