// The launcher: children started from a copy of our token, hidden or shown, waited for or
// not, and the restart through the shell.
#include "online/Launcher.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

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

TEST(RestartCommandLine, IsThePrefixFollowedByThePathUnquoted) {
    EXPECT_EQ(kv::RestartCommandLine(L"C:\\Program Files\\Kestrevo 3\\Kestrevo.exe"),
              L"cmd.exe /c Explorer C:\\Program Files\\Kestrevo 3\\Kestrevo.exe");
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

TEST_F(LauncherTest, RestartViaShellStartsTheProgramAtAPathWithSpaces) {
    std::wstring folder = dir.File(L"Kestrevo folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring copy = folder + L"\\kv popup copy.exe";
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), copy.c_str(), FALSE));
    kv::RestartViaShell(copy);
    // The shell started the copy: a kv_popup window whose process runs from that file.
    HWND found = nullptr;
    DWORD pid = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            found = FindWindowW(L"KvPopup", L"kv_popup");
            if (!found) return false;
            GetWindowThreadProcessId(found, &pid);
            HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
            if (!p) return false;
            wchar_t image[MAX_PATH] = {};
            DWORD n = MAX_PATH;
            bool same = QueryFullProcessImageNameW(p, 0, image, &n) && _wcsicmp(image, copy.c_str()) == 0;
            CloseHandle(p);
            return same;
        },
        10000));
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(p, 1);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
    }
}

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
