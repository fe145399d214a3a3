/*
 * Runs the child processes, files and waits that the Win32 and end-to-end tests share. StartPopup
 * ties most of them together. It builds a command line with QuoteArg, starts the fixture through
 * Process, and polls with WaitUntil. Each poll reads a temporary file with ReadFileBytes and turns
 * it into window handles with ParseHandles. WaitUntil dispatches this thread's messages between
 * polls.
 */
#include "support/TestSupport.h"

#include "win/Messages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvtest {

std::wstring ProgramPath(const std::wstring& exeName) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small the name is cut off and n equals the size, so the loop
        // doubles the buffer and tries again.
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    const size_t slash = self.find_last_of(L"\\/");
    // The slash is kept so exeName can be appended directly. A bare file name with no folder
    // yields exeName alone.
    return (slash == std::wstring::npos ? std::wstring() : self.substr(0, slash + 1)) + exeName;
}

std::wstring QuoteArg(const std::wstring& arg) {
    // A non-empty argument without whitespace or quotes goes through unchanged. An empty one
    // becomes "".
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b".
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // A child still running in this object is terminated before the other one replaces it.
        if (Running()) Terminate();
        process_ = std::move(other.process_);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

Process::~Process() {
    if (Running()) Terminate();
}

bool Process::Start(const std::wstring& commandLine, const std::wstring& currentDir) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = commandLine;  // CreateProcessW may write into it
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi))
        return false;
    // Only the process handle is kept; the thread handle is not needed.
    CloseHandle(pi.hThread);
    process_.reset(pi.hProcess);
    pid_ = pi.dwProcessId;
    return true;
}

bool Process::Wait(DWORD timeoutMs) const {
    return Started() && WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD Process::ExitCode() const {
    DWORD code = 0xFFFFFFFF;
    if (Started()) GetExitCodeProcess(process_.get(), &code);
    return code;
}

void Process::Terminate(UINT exitCode) {
    if (!Started()) return;
    TerminateProcess(process_.get(), exitCode);
    // TerminateProcess does not wait for the process to end, so this waits up to 5 s for it to be
    // gone.
    WaitForSingleObject(process_.get(), 5000);
}

namespace {
std::atomic<unsigned> g_counter{0};

// The process id and tick count separate concurrent runs. The counter separates two names made in
// the same tick.
std::wstring UniqueName(const wchar_t* stem) {
    return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount()) + L"_" +
           std::to_wstring(++g_counter);
}

std::wstring TempRoot() {
    wchar_t buf[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::wstring root(buf, n);
    // GetTempPathW ends the path with a backslash, and callers add their own.
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    return root;
}
}  // namespace

TempDir::TempDir() {
    path_ = TempRoot() + L"\\" + UniqueName(L"kvtest_");
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

std::wstring TempDir::File(const std::wstring& name) const {
    return path_ + L"\\" + name;
}

void PumpMessages() {
    kv::DispatchPendingMessages();
}

bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs, DWORD pollMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (pred()) return true;
        // One last check after the deadline still counts a condition that became true during the
        // final sleep.
        if (GetTickCount64() >= deadline) return pred();
        PumpMessages();
        Sleep(pollMs);
    }
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    // A file that cannot be opened reads as empty, just like an empty file.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<HWND> ParseHandles(const std::string& text) {
    std::vector<HWND> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(line.c_str(), &end, 16);
        // Lines that do not begin with hex digits are skipped.
        if (end != line.c_str()) out.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(v)));
    }
    return out;
}

Popup StartPopup(const std::wstring& options, DWORD timeoutMs, const std::wstring& exePath) {
    Popup popup;
    // The handle file has a unique name in the temp root, so parallel StartPopup calls do not
    // share one.
    const std::wstring hwndFile = TempRoot() + L"\\" + UniqueName(L"kv_popup_hwnd_") + L".txt";
    const std::wstring exe = exePath.empty() ? ProgramPath(L"kv_popup.exe") : exePath;
    const std::wstring cmd = QuoteArg(exe) + L" " + options + L" --hwnd-file " + QuoteArg(hwndFile);
    if (!popup.process.Start(cmd)) {
        std::fprintf(stderr, "StartPopup: kv_popup did not start (error %lu)\n", GetLastError());
        return popup;
    }
    // The fixture renames the file into place, so what reads back is complete. Wait for
    // handles that read back, not for the name alone: under Wine a read right after the name
    // appeared once gave nothing (an empty window list, seen once in many runs).
    const ULONGLONG start = GetTickCount64();
    WaitUntil(
        [&] {
            popup.windows = ParseHandles(ReadFileBytes(hwndFile));
            // Waiting also stops once the fixture has ended, so an early exit does not use up the
            // whole timeout.
            return !popup.windows.empty() || !popup.process.Running();
        },
        timeoutMs);
    if (popup.windows.empty()) popup.windows = ParseHandles(ReadFileBytes(hwndFile));  // it ended right after writing
    // The file is removed whether or not handles were read.
    DeleteFileW(hwndFile.c_str());
    if (popup.windows.empty()) {
        // Say why, so that a failure seen once can be told apart: the fixture ended early (its
        // exit code) or its windows were not there in time.
        if (popup.process.Running())
            std::fprintf(stderr, "StartPopup: kv_popup wrote no window handles within %llu ms\n",
                         static_cast<unsigned long long>(GetTickCount64() - start));
        else
            std::fprintf(stderr,
                         "StartPopup: kv_popup ended with exit code %lu after %llu ms, before its windows existed\n",
                         popup.process.ExitCode(), static_cast<unsigned long long>(GetTickCount64() - start));
    }
    // On a failed start or timeout the windows are empty, and Main() then returns null.
    return popup;
}

}  // namespace kvtest
