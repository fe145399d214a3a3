// The program's own folder as start-up makes it current, and the hand-over from a second
// start to the running instance.
#include <windows.h>

#include <gtest/gtest.h>

#include "win/RunningInstance.h"
#include "win/Shell.h"

namespace kv {
namespace {

struct FolderCase {
    const wchar_t* path;
    const wchar_t* folder;
};

TEST(ProgramFolder, IsAlwaysARealFolder) {
    const FolderCase cases[] = {
        {L"C:\\Program Files\\Kestrevo\\Kestrevo.exe", L"C:\\Program Files\\Kestrevo"},
        {L"C:\\Kestrevo.exe", L"C:\\"},  // "C:" would name drive C's current folder
        {L"d:/Kestrevo.exe", L"d:/"},
        {L"\\\\?\\C:\\Kestrevo.exe", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\Tools\\Kestrevo.exe", L"\\\\?\\C:\\Tools"},
        {L"\\\\server\\share\\Kestrevo.exe", L"\\\\server\\share"},
        {L"Kestrevo.exe", L""},
    };
    for (const FolderCase& c : cases) EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
}

TEST(ProgramFolder, JoinsANameWithoutDoublingTheSeparator) {
    EXPECT_EQ(JoinPath(L"C:\\", L"skin.skn"), L"C:\\skin.skn");
    EXPECT_EQ(JoinPath(L"C:\\Tools", L"skin.skn"), L"C:\\Tools\\skin.skn");
}

// The running instance: a window of its class here in the test, which notes whether its
// process was allowed the foreground before the message reached it.
const wchar_t kRunningClass[] = L"KvTestRunningInstance";
const UINT kShowMsg = WM_USER + 111;
DWORD allowedPid = 0;
int allowCalls = 0;
bool allowedBeforeMessage = false;
int messages = 0;

BOOL WINAPI RecordAllow(DWORD pid) {
    allowedPid = pid;
    ++allowCalls;
    return TRUE;
}

LRESULT CALLBACK RunningProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kShowMsg) {
        ++messages;
        allowedBeforeMessage = allowedPid == GetCurrentProcessId();
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

TEST(SecondStart, AllowsTheRunningInstanceTheForegroundBeforeItAsks) {
    allowedPid = 0;
    allowCalls = messages = 0;
    allowedBeforeMessage = false;
    EXPECT_FALSE(ShowRunningInstance(kRunningClass, kShowMsg, RecordAllow)) << "nothing runs yet";
    EXPECT_EQ(allowCalls, 0);

    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = RunningProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kRunningClass;
    RegisterClassExW(&wc);
    HWND running = CreateWindowExW(0, kRunningClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(ShowRunningInstance(kRunningClass, kShowMsg, RecordAllow));
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(allowCalls, 1);
    EXPECT_TRUE(allowedBeforeMessage);
    DestroyWindow(running);
    UnregisterClassW(kRunningClass, GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace kv
