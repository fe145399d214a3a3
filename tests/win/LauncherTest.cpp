// The launcher: children started from a copy of our token, hidden or shown, waited for or
// not, also where Windows refuses the token call or every start, and the restart through the
// shell.
#include "online/Launcher.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "win/Handles.h"

using namespace kvtest;

namespace {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct ChildInfo {
    std::string line;
    bool Has(const std::string& part) const { return line.find(part) != std::string::npos; }
};

class LauncherTest : public ::testing::Test {
protected:
    TempDir dir;
    std::wstring out = dir.File(L"child.txt");

    std::wstring ChildCommand(int exitCode) const {
        return QuoteArg(ProgramPath(L"kv_childinfo.exe")) + L" " + QuoteArg(out) + L" " + std::to_wstring(exitCode);
    }
    ChildInfo Info() const { return ChildInfo{ReadFileBytes(out)}; }
};

}  // namespace

TEST(RestartCommandLine, IsTheSystemsExplorerByItsFullPathAndTheProgramQuoted) {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring explorer = L"\"" + std::wstring(windows) + L"\\explorer.exe\" ";
    for (const wchar_t* path : {L"C:\\Program Files\\Kestrevo 3\\Kestrevo.exe", L"C:\\Tools & Apps\\Kestrevo.exe",
                                L"D:\\%PATH% ^x (1)\\Kestrevo.exe"})
        EXPECT_EQ(kv::RestartCommandLine(path), explorer + L"\"" + path + L"\"");
}

TEST_F(LauncherTest, WaitingGivesTheChildsExitCodeAndItsWindowIsHidden) {
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(7), true, false, L"", true), 7u);
    ChildInfo info = Info();
    EXPECT_TRUE(info.Has("flags=1 show=0 ")) << info.line;  // STARTF_USESHOWWINDOW, SW_HIDE
}

TEST_F(LauncherTest, AShownChildGetsShowNormalAndTheGivenFolder) {
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(0), true, true, dir.Path(), true), 0u);
    ChildInfo info = Info();
    EXPECT_TRUE(info.Has("flags=1 show=1 ")) << info.line;  // SW_SHOWNORMAL
    std::string folder(dir.Path().begin(), dir.Path().end());
    EXPECT_TRUE(info.Has("cwd=" + folder)) << info.line;
}

TEST_F(LauncherTest, WithoutWaitingTheResultIsTheChildsProcessHandle) {
    DWORD result = kv::RunCommandWithToken(ChildCommand(3), true, false, L"", false);
    ASSERT_NE(result, 0u);
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(result));
    ASSERT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(process);
}

TEST_F(LauncherTest, AProgramThatDoesNotExistStartsNothing) {
    EXPECT_EQ(kv::RunCommandWithToken(QuoteArg(dir.File(L"no such program.exe")), false, false, L"", true), 0u);
    EXPECT_EQ(kv::RunCommandWithToken(L"", false, false, L"", false), 0u);
}

TEST_F(LauncherTest, TheChildRunsAtLowIntegrityUnlessAskedToKeepIt) {
    if (RunningUnderWine())
        // Wine quirk: setting TokenIntegrityLevel succeeds, yet the token still reads High (12288).
        GTEST_SKIP() << "Wine keeps every token at High integrity";
    ASSERT_TRUE(kv::IsVistaOrLater());
    kv::RunCommandWithToken(ChildCommand(0), false, false, L"", true);
    EXPECT_TRUE(Info().Has("integrity=4096 ")) << Info().line;
    DeleteFileW(out.c_str());
    kv::RunCommandWithToken(ChildCommand(0), true, false, L"", true);
    EXPECT_FALSE(Info().Has("integrity=4096 ")) << Info().line;
}

namespace {

// Stand-ins for the three process-start calls, counting what they were asked.
struct StartCounts {
    int withToken = 0, asUser = 0, plain = 0;
};
StartCounts counts;

// CreateProcessWithTokenW as Windows answers a process without the impersonate privilege
// (every process that is not elevated); Wine grants the call to everyone.
BOOL WINAPI RefuseWithToken(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                            LPPROCESS_INFORMATION) {
    ++counts.withToken;
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

BOOL WINAPI CountAsUser(HANDLE token, LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                        BOOL inherit, DWORD flags, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si,
                        LPPROCESS_INFORMATION pi) {
    ++counts.asUser;
    return CreateProcessAsUserW(token, app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
}

// CreateProcessAsUserW and CreateProcessW as Windows answers where starts are not allowed
// (a policy, a security product).
BOOL WINAPI RefuseAsUser(HANDLE, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                         LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    ++counts.asUser;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

BOOL WINAPI CountPlain(LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                       DWORD flags, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
    ++counts.plain;
    return CreateProcessW(app, cmd, pa, ta, inherit, flags, env, dir, si, pi);
}

BOOL WINAPI RefusePlain(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                        LPSTARTUPINFOW, LPPROCESS_INFORMATION) {
    ++counts.plain;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST_F(LauncherTest, WithoutTheImpersonatePrivilegeTheChildStartsFromTheLoweredCopyAnotherWay) {
    counts = {};
    const kv::ProcessStartCalls noPrivilege{RefuseWithToken, CountAsUser, CountPlain};
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(7), false, false, L"", true, noPrivilege), 7u);
    EXPECT_EQ(counts.withToken, 1);
    EXPECT_EQ(counts.asUser, 1) << "CreateProcessAsUserW with the copy of our token";
    EXPECT_EQ(counts.plain, 0);
    EXPECT_TRUE(Info().Has("flags=1 show=0 ")) << Info().line;
    // Wine quirk: every token reads High; on Windows the copy was lowered to Low.
    if (!RunningUnderWine()) {
        EXPECT_TRUE(Info().Has("integrity=4096 ")) << Info().line;
    }

    // Neither token call allowed: a plain start.
    counts = {};
    DeleteFileW(out.c_str());
    const kv::ProcessStartCalls noTokenCall{RefuseWithToken, RefuseAsUser, CountPlain};
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(5), false, true, L"", true, noTokenCall), 5u);
    EXPECT_EQ(counts.plain, 1);
    EXPECT_TRUE(Info().Has("flags=1 show=1 ")) << Info().line;
}

TEST_F(LauncherTest, WhereEveryStartIsRefusedNothingStartsAndTheRestartSaysSo) {
    counts = {};
    const kv::ProcessStartCalls refused{RefuseWithToken, RefuseAsUser, RefusePlain};
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(7), false, false, L"", true, refused), 0u);
    EXPECT_EQ(kv::RunCommandWithToken(ChildCommand(7), false, false, L"", false, refused), 0u);
    EXPECT_FALSE(kv::RestartViaShell(ProgramPath(L"kv_popup.exe"), refused));
    EXPECT_EQ(counts.withToken, 3);
    EXPECT_EQ(counts.asUser, 3);
    EXPECT_EQ(counts.plain, 3);
    EXPECT_FALSE(FileExists(out)) << "no child ran";
}

// SetTokenInformation as Windows reads the label: the record, then the SID it points to.
DWORD labelLength = 0;
BOOL WINAPI CheckLabelLength(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID info, DWORD length) {
    labelLength = length;
    if (what != TokenIntegrityLevel) return FALSE;
    const auto* label = static_cast<const TOKEN_MANDATORY_LABEL*>(info);
    if (length < sizeof(TOKEN_MANDATORY_LABEL) + GetLengthSid(label->Label.Sid)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    return SetTokenInformation(token, what, info, length);
}

TEST(SetLowIntegrity, PassesTheWholeLabelRecordAndTheSid) {
    kv::unique_handle own, copy;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), MAXIMUM_ALLOWED, own.put()));
    ASSERT_TRUE(DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, copy.put()));
    EXPECT_TRUE(kv::SetLowIntegrity(copy.get(), CheckLabelLength));
    // S-1-16-4096 is 12 bytes; the record is 16 bytes in a 64-bit program, 8 in a 32-bit one.
    EXPECT_EQ(labelLength, sizeof(TOKEN_MANDATORY_LABEL) + 12);
}

// A kv_popup copy at that path whose process runs from that very file, or null.
HWND WaitPopupFrom(const std::wstring& exe, DWORD& pid) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            for (HWND w = FindWindowW(L"KvPopup", L"kv_popup"); w;
                 w = FindWindowExW(nullptr, w, L"KvPopup", L"kv_popup")) {
                GetWindowThreadProcessId(w, &pid);
                HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
                if (!p) continue;
                wchar_t image[MAX_PATH] = {};
                DWORD n = MAX_PATH;
                const bool same = QueryFullProcessImageNameW(p, 0, image, &n) && _wcsicmp(image, exe.c_str()) == 0;
                CloseHandle(p);
                if (same) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        10000);
    return found;
}

void EndProcess(DWORD pid) {
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
    }
}

// Folder names that a command interpreter would split, escape or expand.
TEST_F(LauncherTest, RestartViaShellStartsTheProgramWhateverItsFolderIsCalled) {
    for (const wchar_t* name : {L"Kestrevo folder", L"Tools & Apps", L"a^b", L"%PATH%", L"Programs (x86)"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        if (RunningUnderWine() && std::wstring(name).find(L'%') != std::wstring::npos) {
            // Wine quirk: Wine's explorer.exe expands %NAME% in the path it is given (it looks
            // for "...C:\windows\system32;C:\windows;...\kv popup copy.exe"), so under Wine such
            // a folder is not found. The command line holds the path as it is.
            continue;
        }
        const std::wstring folder = dir.File(name);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        const std::wstring copy = folder + L"\\kv popup copy.exe";
        ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), copy.c_str(), FALSE));
        EXPECT_TRUE(kv::RestartViaShell(copy));
        // The shell started the copy: a kv_popup window whose process runs from that file.
        DWORD pid = 0;
        EXPECT_NE(WaitPopupFrom(copy, pid), nullptr);
        EndProcess(pid);
    }
}

// The message a test window receives while the restart waits.
UINT tickMessages = 0;
LRESULT CALLBACK TickProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 7) ++tickMessages;
    return DefWindowProcW(w, msg, wp, lp);
}

// CreateProcessW for an explorer.exe that never hands over (a hung shell): it starts a
// kv_popup that stays, whatever the command line.
std::wstring hungShell;
BOOL WINAPI StartHungShell(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                           DWORD flags, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si, LPPROCESS_INFORMATION pi) {
    std::wstring cmd = hungShell;
    return CreateProcessW(nullptr, cmd.data(), pa, ta, inherit, flags, env, dir, si, pi);
}

TEST_F(LauncherTest, TheRestartWaitsForTheShellAtMostItsTimeAndKeepsMessagesFlowing) {
    hungShell = QuoteArg(ProgramPath(L"kv_popup.exe")) + L" --hidden --exit-after-ms 20000";
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = TickProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvTestRestartWait";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    tickMessages = 0;
    PostMessageW(w, WM_APP + 7, 0, 0);

    const kv::ProcessStartCalls hung{RefuseWithToken, RefuseAsUser, StartHungShell};
    const ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(kv::RestartViaShell(L"C:\\Kestrevo\\Kestrevo.exe", hung, 1500));
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(tickMessages, 1u) << "the window's messages were handled during the wait";
    EXPECT_GE(took, 1400u);
    EXPECT_LT(took, 1500u + 5000u) << "the shell would have held the restart for 20 s";
    DestroyWindow(w);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
    // The stand-in shell ends by itself; end it now.
    for (HWND p = FindWindowW(L"KvPopup", L"kv_popup"); p; p = FindWindowW(L"KvPopup", L"kv_popup")) {
        DWORD pid = 0;
        GetWindowThreadProcessId(p, &pid);
        EndProcess(pid);
    }
}

}  // namespace

// Wine lets one program pose as another Windows version (HKCU\Software\Wine\AppDefaults);
// that is how this test reaches the branch for systems older than Vista.
TEST_F(LauncherTest, OnWindowsXpNoTokenIsTouchedAndTheChildIsCreatedDirectly) {
    if (!RunningUnderWine()) GTEST_SKIP() << "needs Wine's per-program Windows version";
    const wchar_t key[] = L"Software\\Wine\\AppDefaults\\kv_xplaunch.exe";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    const wchar_t xp[] = L"winxp64";
    RegSetValueExW(k, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(xp), sizeof xp);
    RegCloseKey(k);

    const std::wstring report = dir.File(L"xp.txt");
    Process p;
    ASSERT_TRUE(p.Start(QuoteArg(ProgramPath(L"kv_xplaunch.exe")) + L" " + QuoteArg(report) + L" " +
                        QuoteArg(ChildCommand(7))));
    EXPECT_TRUE(p.Wait(10000));
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
    RegDeleteKeyW(HKEY_CURRENT_USER, key);

    EXPECT_EQ(ReadFileBytes(report), "vista=0 run=7 low=ConvertStringSidToSid Cannot be called in XP!");
    EXPECT_TRUE(Info().Has("flags=1 show=0 ")) << Info().line;
}
