// The release's installer and uninstaller, run as a user runs them: a silent install into the
// user's own programs folder, the installed program blocking a popup, an install and an
// uninstall while Kestrevo runs (each ends it by its exit request first), and uninstalls that
// keep or remove the user's own files. Also the exit request itself.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <winver.h>

#include <set>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

// Every use in this file opens it under HKEY_CURRENT_USER, so the tests expect the uninstall entry
// of a per-user install and never look in the machine hive.
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrevo";
const wchar_t kFirstStartNotice[] = L"软件运行后将会自动最小化到 系统托盘 区域!";
const wchar_t kHistoryFile[] = L"拦截记录.txt";

// Resolves a CSIDL to the folder's current path, not its default one. An empty string comes back
// when the lookup fails.
std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return std::wstring();
    return path;
}

// The install folder is Programs\Kestrevo under the user's local application data folder. Every
// installed path below is built from it.
std::wstring InstallDir() {
    return ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Kestrevo";
}
std::wstring Installed(const std::wstring& name) {
    return InstallDir() + L"\\" + name;
}
std::wstring StartMenuLink() {
    return ShellFolder(CSIDL_PROGRAMS) + L"\\Kestrevo.lnk";
}
// kv::kSoftVersion is spliced between the fixed prefix and suffix, so the tests always run the
// setup of this very build rather than some other release lying beside it.
std::wstring SetupPath() {
    return ProgramPath(std::wstring(L"Kestrevo-") + kv::kSoftVersion + L"-setup.exe");
}

// What the user keeps beside the program: the own rules, the block history, the rules' hit
// counts and the never-touch list.
const std::set<std::wstring> kUserFiles{L"PrivateData.txt", kHistoryFile, L"RuleHits.txt", L"白名单.txt"};

// Two of the four kUserFiles, each written with a UTF-8 byte order mark and CRLF line ends.
// Together with PrivateData.txt and the history file they let the uninstall tests see which user
// files are kept and which are removed.
void WriteUserListFiles() {
    WriteBytes(Installed(L"RuleHits.txt"),
               "\xEF\xBB\xBF"
               "1|1800000000|my own rule||||0|0|0|0\r\n");
    WriteBytes(Installed(L"白名单.txt"),
               "\xEF\xBB\xBF"
               "mytool.exe\r\n");
}

// Lists names one level deep, without "." and "..". A missing folder gives an empty set, so
// RemoveInstall and the assertions also work when nothing is installed.
std::set<std::wstring> FilesIn(const std::wstring& dir) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

// Asks only for read access, so a key that exists but cannot be opened for reading counts as
// absent.
bool KeyExists(const wchar_t* key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// Stands in for the autostart value a first start leaves. The byte size counts the terminating
// null, so "ab" is stored as 6 bytes. A key that cannot be created is skipped silently.
void WriteRunValue(const std::wstring& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(k, L"KESTREVO", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// One string of a program's version resource (its first language), empty when missing.
std::wstring VersionString(const std::vector<BYTE>& info, const std::wstring& name) {
    // Mirrors one language and code page pair of the Translation value. Only the first pair is
    // read.
    struct Translation {
        WORD language, codePage;
    }* tr = nullptr;
    UINT size = 0;
    // A value shorter than one pair means no string table can be named, so the answer is empty
    // rather than a guess.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &size) ||
        size < sizeof(Translation))
        return std::wstring();
    wchar_t path[128];
    // For example, language 0x0409 and code page 0x04b0 give
    // "\StringFileInfo\040904b0\ProductName".
    swprintf(path, std::size(path), L"\\StringFileInfo\\%04x%04x\\%ls", tr->language, tr->codePage, name.c_str());
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &size) || !value) return std::wstring();
    return std::wstring(value);
}

// Comes back empty when the file has no version resource or it cannot be read; the first test
// treats empty as "no version resource". The size check comes first because a zero-size buffer
// cannot be filled.
std::vector<BYTE> VersionInfo(const std::wstring& file) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
    std::vector<BYTE> info(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data())) info.clear();
    return info;
}

// The manifest that a program carries (resource 1 of type RT_MANIFEST), as text.
std::string Manifest(const std::wstring& file) {
    // Maps the file only to read its resources, so none of its code runs and its imports are not
    // resolved.
    kv::unique_hmodule module(
        LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return std::string();
    HRSRC res = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    HGLOBAL data = res ? LoadResource(module.get(), res) : nullptr;
    if (!data) return std::string();
    // The bytes are copied into the string before module is released at return, because the locked
    // pointer is only valid while the file is mapped. The length comes from SizeofResource because
    // the manifest need not end in a null.
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module.get(), res));
}

// A program run in a job object of its own, waited for until every process of the job has
// ended: the uninstaller copies itself to the temporary folder and works from there, so its
// first process ends long before the work is done. Whatever is left ends with the job.
class JobRun {
public:
    // The process is created suspended and joins the job before its first instruction runs.
    // Without that, any process it started early, such as the uninstaller's temporary copy, would
    // escape the wait and the kill-on-close limit.
    bool Start(const std::wstring& commandLine) {
        job_.reset(CreateJobObjectW(nullptr, nullptr));
        if (!job_) return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = commandLine;
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
            return false;
        kv::unique_handle thread(pi.hThread);
        first_.reset(pi.hProcess);
        // A process that cannot join the job is ended before it ever runs, so no untracked
        // installer is left behind.
        if (!AssignProcessToJobObject(job_.get(), first_.get())) {
            TerminateProcess(first_.get(), 1);
            return false;
        }
        ResumeThread(thread.get());
        return true;
    }

    // Done only when the job's active count reaches zero, which includes copies that outlive the
    // first process. A failed query counts as not done yet.
    bool WaitAllEnded(DWORD timeoutMs) const {
        return WaitUntil(
            [&] {
                JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
                return QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info,
                                                 nullptr) &&
                       info.ActiveProcesses == 0;
            },
            timeoutMs, 20);
    }

    // The exit code of the process started, STILL_ACTIVE while it runs.
    DWORD ExitCode() const {
        // This value stays when GetExitCodeProcess fails. RunSilently's cast to a 32-bit long
        // turns it into -1, the same value as its own failure.
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(first_.get(), &code);
        return code;
    }

    std::vector<DWORD> Pids() const {
        // Room for 32 ids: the structure's own one-element array plus the 31 entries placed right
        // behind it.
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[31];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 32;
        std::vector<DWORD> pids;
        if (QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
            for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i)
                pids.push_back(static_cast<DWORD>(ids.list.ProcessIdList[i]));
        return pids;
    }

    // A visible dialog window of the job's processes; with `text`, one that shows it in a child.
    HWND FindDialog(const std::wstring& text = {}) const {
        // The first match in process order, then window order, wins. With no text, the first
        // visible dialog of any job process is returned.
        for (DWORD pid : Pids())
            for (HWND w : TopLevelsOf(pid)) {
                if (ClassOf(w) != L"#32770" || !IsWindowVisible(w)) continue;
                if (text.empty()) return w;
                for (HWND c : Descendants(w))
                    if (WindowText(c).find(text) != std::wstring::npos) return w;
            }
        return nullptr;
    }

private:
    kv::unique_handle job_;
    kv::unique_handle first_;
};

// Runs the program silently (/S) until all its processes ended; its exit code, or -1.
long RunSilently(const std::wstring& program) {
    // The result is the exit code of the first process only. -1 means it could not start, or that
    // not every process of the job ended within 60 seconds.
    JobRun run;
    if (!run.Start(QuoteArg(program) + L" /S") || !run.WaitAllEnded(60000)) return -1;
    return static_cast<long>(run.ExitCode());
}

long Install() {
    return RunSilently(SetupPath());
}
long Uninstall() {
    return RunSilently(Installed(L"uninstall.exe"));
}

// The answer goes through LRESULT so a negative digit keeps its sign. -2 marks a send that failed
// or timed out after 3 seconds, which WaitStartedUp treats the same as "not drawn yet".
int QueryDigit(HWND main, int picture) {
    DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, picture, 0, SMTO_ABORTIFHUNG, 3000, &digit)) return -2;
    return static_cast<int>(static_cast<LRESULT>(digit));
}

// Kestrevo started and through its start-up (its counter is drawn near the end of it).
HWND WaitStartedUp(const Process& p) {
    HWND main = WaitMainWindow(p.Pid());
    // Both ways of failing give nullptr: no main window at all, or no digit of at least 0 within
    // 10 seconds.
    if (!main || !WaitUntil([&] { return QueryDigit(main, 1) >= 0; }, 10000)) return nullptr;
    return main;
}

DWORD_PTR SendExitRequest(HWND main, WPARAM code) {
    // 0xDEAD is what comes back when the send fails or times out. It differs from both 0 and
    // kv::kExitRequestCode, the two answers the ExitRequest test expects.
    DWORD_PTR answer = 0xDEAD;
    if (!SendMessageTimeoutW(main, kv::WM_KVEXITREQUEST, code, 0, SMTO_ABORTIFHUNG, 10000, &answer)) return 0xDEAD;
    return answer;
}

// Clears the install and the registry both before and after each test. A test that failed halfway
// therefore cannot leave files or keys for the next one.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        RemoveInstall();
    }
    void TearDown() override {
        RemoveInstall();
        CleanRegistry();
    }
    // Errors are ignored because any part may already be absent. Files are deleted first because
    // RemoveDirectoryW removes only an empty folder.
    static void RemoveInstall() {
        for (const std::wstring& name : FilesIn(InstallDir())) DeleteFileW(Installed(name).c_str());
        RemoveDirectoryW(InstallDir().c_str());
        DeleteFileW(StartMenuLink().c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey);
    }
    // Hands back the Process even when it failed to start. Callers find that out through
    // WaitStartedUp or WaitMessageBox returning nullptr.
    static Process StartInstalled() {
        Process p;
        p.Start(QuoteArg(Installed(L"Kestrevo.exe")));
        return p;
    }
};

TEST_F(Installer, SilentInstallPutsTheProgramInTheUsersProgramsFolderAndLeavesAutostartToIt) {
    // 0 means setup exited with 0 and every process of its job ended within 60 seconds.
    ASSERT_EQ(Install(), 0);
    // An exact set: no user file and nothing else may come with a fresh install.
    EXPECT_EQ(FilesIn(InstallDir()), (std::set<std::wstring>{L"Kestrevo.exe", L"PublicData.txt", L"uninstall.exe"}));
    EXPECT_EQ(ReadFileBytes(Installed(L"Kestrevo.exe")), ReadFileBytes(ProgramPath(L"Kestrevo.exe")))
        << "the 64-bit program of this build";
    EXPECT_TRUE(FileExists(StartMenuLink()));

    std::wstring v;
    EXPECT_TRUE(ReadRegValue(kUninstallKey, L"DisplayName", v) && v == L"Kestrevo") << v;
    EXPECT_TRUE(ReadRegValue(kUninstallKey, L"DisplayVersion", v) && v == kv::kSoftVersion) << v;
    EXPECT_TRUE(ReadRegValue(kUninstallKey, L"InstallLocation", v) && v == InstallDir()) << v;
    // Quoted, as a path with spaces needs (for example under "C:\Users\First Last").
    const std::wstring uninstaller = L"\"" + Installed(L"uninstall.exe") + L"\"";
    EXPECT_TRUE(ReadRegValue(kUninstallKey, L"UninstallString", v) && v == uninstaller) << v;
    EXPECT_TRUE(ReadRegValue(kUninstallKey, L"QuietUninstallString", v) && v == uninstaller + L" /S") << v;
    // Right after install there is neither a Run value nor a settings key. Both appear only once
    // the program itself runs.
    EXPECT_FALSE(ReadRegValue(kRunKey, L"KESTREVO", v)) << "autostart is switched on by the first start";
    EXPECT_FALSE(KeyExists(kSettingsKey));

    // Windows reads the level from the manifest (Wine starts anything as it is).
    EXPECT_NE(Manifest(SetupPath()).find("level=\"asInvoker\""), std::string::npos) << "no administrator asked for";

    const std::vector<BYTE> info = VersionInfo(Installed(L"Kestrevo.exe"));
    ASSERT_FALSE(info.empty()) << "no version resource";
    EXPECT_EQ(VersionString(info, L"ProductName"), L"Kestrevo");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), kv::kSoftVersion);
    EXPECT_EQ(VersionString(info, L"FileVersion"), kv::kSoftVersion);
    EXPECT_NE(VersionString(info, L"FileDescription"), L"");
    EXPECT_NE(VersionString(info, L"LegalCopyright").find(L"Kestrevo"), std::wstring::npos);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    wchar_t numbers[64];
    // Each 32-bit half holds two 16-bit parts, so dwFileVersionMS 0x00010002 gives "1.2" as the
    // first two numbers.
    swprintf(numbers, std::size(numbers), L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    // KV_FILE_VERSION_TEXT is joined to the empty wide literal so that the narrow macro text
    // becomes a wide string to compare.
    EXPECT_EQ(std::wstring(numbers), L"" KV_FILE_VERSION_TEXT);
}

TEST_F(Installer, InstalledKestrevoBlocksAPopupAndItsFirstStartSwitchesAutostartOn) {
    ASSERT_EQ(Install(), 0);
    // The starter rule "Kestrevo 演示弹窗" of the installed PublicData.txt.
    Popup popup = StartPopup(L"--title \"Kestrevo 演示弹窗 - 广告\"");
    ASSERT_FALSE(popup.windows.empty());
    Process k = StartInstalled();
    // The registry was cleaned and no FirstTimeRun value was written, so this is a first start and
    // its notice has to be answered.
    HWND notice = WaitMessageBox(k.Pid(), kFirstStartNotice);
    ASSERT_NE(notice, nullptr);
    AnswerMessageBox(notice, IDOK);

    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(popup.Main()); }, 5000));
    EXPECT_TRUE(WaitUntil(
        [&] { return ReadFileBytes(Installed(kHistoryFile)).find("|kv_popup.exe|") != std::string::npos; }, 5000))
        << "recorded in the installed folder";
    std::wstring run;
    EXPECT_TRUE(ReadRegValue(kRunKey, L"KESTREVO", run));
    EXPECT_NE(run.find(Installed(L"Kestrevo.exe")), std::wstring::npos) << run;

    ChooseTrayMenuItem(k.Pid(), TrayQuitItem);
    EXPECT_EQ(WaitExit(k), 0);
}

TEST_F(Installer, InstallOverARunningKestrevoEndsItByItsExitRequestFirst) {
    ASSERT_EQ(Install(), 0);
    // Marks the first start as done so no notice blocks start-up and WaitStartedUp can see the
    // counter.
    WriteSetting(L"FirstTimeRun", false);
    Process k = StartInstalled();
    ASSERT_NE(WaitStartedUp(k), nullptr);

    EXPECT_EQ(Install(), 0);
    // A zero wait: Kestrevo must already have ended by the time the second installer returned.
    EXPECT_TRUE(k.Wait(0)) << "the installer went on while Kestrevo ran";
    EXPECT_EQ(k.ExitCode(), 0u) << "ended itself, not killed";
    EXPECT_EQ(ReadFileBytes(Installed(L"Kestrevo.exe")), ReadFileBytes(ProgramPath(L"Kestrevo.exe")));
}

// The database in the folder against the installer's (dated 261215 or later).
struct PublicDataCase {
    const char* name;
    std::string before;
    bool replaced;
};

void PrintTo(const PublicDataCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallOverPublicData : public Installer, public ::testing::WithParamInterface<PublicDataCase> {};

TEST_P(InstallOverPublicData, KeepsANewerDatabaseOnly) {
    const PublicDataCase& c = GetParam();
    // The Programs folder may exist from other software. The Kestrevo folder itself must not
    // exist, since RemoveInstall deleted it, so creating it has to succeed.
    ASSERT_TRUE(CreateDirectoryW((ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs").c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(InstallDir().c_str(), nullptr));
    WriteBytes(Installed(L"PublicData.txt"), c.before);
    ASSERT_EQ(Install(), 0);
    const std::string after = ReadFileBytes(Installed(L"PublicData.txt"));
    if (c.replaced)
        EXPECT_NE(after, c.before);
    else
        EXPECT_EQ(after, c.before);
    // Whichever file is left, it still holds at least one CRLF line end.
    EXPECT_NE(after.find("\r\n"), std::string::npos);
}

// The first line is the date the installer compares. A line that is not a date counts as older and
// is replaced.
INSTANTIATE_TEST_SUITE_P(Cases, InstallOverPublicData,
                         ::testing::Values(PublicDataCase{"OlderIsReplaced", "090101\r\nold rule||||0|0|0|0\r\n", true},
                                           PublicDataCase{"NewerIsKept", "991231\r\nnewer rule||||0|0|0|0\r\n", false},
                                           PublicDataCase{"UnreadableDateIsReplaced", "garbage\r\n", true}),
                         [](const ::testing::TestParamInfo<PublicDataCase>& info) {
                             return std::string(info.param.name);
                         });

// What the user had when the silent uninstall ran.
struct SilentUninstallCase {
    const char* name;
    bool running;    // Kestrevo runs from the installed folder
    bool userFiles;  // the user's files are there (kUserFiles)
};

void PrintTo(const SilentUninstallCase& c, std::ostream* os) {
    *os << c.name;
}

class SilentUninstall : public Installer, public ::testing::WithParamInterface<SilentUninstallCase> {};

TEST_P(SilentUninstall, LeavesNothingButTheUsersOwnFiles) {
    const SilentUninstallCase& c = GetParam();
    ASSERT_EQ(Install(), 0);
    // What a first start leaves: the settings and the autostart value (quoted or not).
    WriteSetting(L"FirstTimeRun", false);
    // The quoted form of the autostart value; the uninstall must remove it in this form too.
    WriteRunValue(L"\"" + Installed(L"Kestrevo.exe") + L"\"");
    const std::string rules = "261215\r\nmy own rule||||0|0|0|0\r\n";
    const std::string history = "my own rule - 1|kv_popup.exe|12/16/2026 1:22:58 AM\r\n";
    if (c.userFiles) {
        WriteBytes(Installed(L"PrivateData.txt"), rules);
        WriteBytes(Installed(kHistoryFile), history);
        WriteUserListFiles();
    }
    Process k;
    // k stays a default Process unless this case runs Kestrevo, and k.Wait is only asked when it
    // does.
    if (c.running) {
        k = StartInstalled();
        ASSERT_NE(WaitStartedUp(k), nullptr);
    }

    EXPECT_EQ(Uninstall(), 0);
    if (c.running) {
        EXPECT_TRUE(k.Wait(0)) << "still running after the uninstall";
        EXPECT_EQ(k.ExitCode(), 0u) << "ended itself, not killed";
    }
    if (c.userFiles) {
        // Equal to kUserFiles: every file the install put there is gone and only the four user
        // files are left, with the two checked below byte for byte.
        EXPECT_EQ(FilesIn(InstallDir()), kUserFiles);
        EXPECT_EQ(ReadFileBytes(Installed(L"PrivateData.txt")), rules);
        EXPECT_EQ(ReadFileBytes(Installed(kHistoryFile)), history);
    } else {
        // Without user files the folder itself goes, not just its contents.
        EXPECT_EQ(GetFileAttributesW(InstallDir().c_str()), INVALID_FILE_ATTRIBUTES) << "the folder is gone";
    }
    EXPECT_FALSE(FileExists(StartMenuLink()));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_FALSE(KeyExists(kSettingsKey));
    std::wstring v;
    EXPECT_FALSE(ReadRegValue(kRunKey, L"KESTREVO", v)) << v;
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentUninstall,
                         ::testing::Values(SilentUninstallCase{"WhileRunningWithUserFiles", true, true},
                                           SilentUninstallCase{"NothingOfTheUsers", false, false}),
                         [](const ::testing::TestParamInfo<SilentUninstallCase>& info) {
                             return std::string(info.param.name);
                         });

// The uninstaller's pages and its question, answered as a user would.
class AskingUninstall : public Installer, public ::testing::WithParamInterface<bool> {};

TEST_P(AskingUninstall, RemovesTheUsersFilesOnlyWhenTheUserSaysYes) {
    const bool yes = GetParam();
    ASSERT_EQ(Install(), 0);
    WriteBytes(Installed(L"PrivateData.txt"), "261215\r\nmy own rule||||0|0|0|0\r\n");
    WriteBytes(Installed(kHistoryFile), "my own rule - 1|kv_popup.exe|12/16/2026 1:22:58 AM\r\n");
    WriteUserListFiles();

    JobRun run;
    ASSERT_TRUE(run.Start(QuoteArg(Installed(L"uninstall.exe"))));
    // The confirmation page: its button 1 ("Uninstall") goes on.
    HWND wizard = nullptr;
    // The wizard is the first visible dialog of the job. Its IDOK button is looked up once and
    // used for both presses.
    ASSERT_TRUE(WaitUntil([&] { return (wizard = run.FindDialog()) != nullptr; }, 15000));
    HWND next = GetDlgItem(wizard, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(next) != FALSE; }, 5000));
    // Posted, not sent, so the test thread never waits inside the wizard's handling of the press.
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(next));

    HWND ask = nullptr;
    // The question is told apart from the wizard by the PrivateData.txt name shown in its text.
    ASSERT_TRUE(WaitUntil([&] { return (ask = run.FindDialog(L"PrivateData.txt")) != nullptr; }, 15000));
    EXPECT_FALSE(FileExists(Installed(L"Kestrevo.exe"))) << "asked after the program went";
    AnswerMessageBox(ask, yes ? IDYES : IDNO);
    // Done: button 1 ("Close") goes on again.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(ask) && IsWindowEnabled(next) != FALSE; }, 15000));
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    // Waits for the temporary copy as well, so the folder checks below see the final state.
    ASSERT_TRUE(run.WaitAllEnded(15000));

    if (yes)
        EXPECT_EQ(GetFileAttributesW(InstallDir().c_str()), INVALID_FILE_ATTRIBUTES) << "the folder is gone";
    else
        EXPECT_EQ(FilesIn(InstallDir()), kUserFiles);
    EXPECT_FALSE(KeyExists(kUninstallKey));
}

INSTANTIATE_TEST_SUITE_P(Answers, AskingUninstall, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Yes" : "No");
                         });

// The request the installer sends, straight to a Kestrevo in a folder of its own.
TEST(ExitRequest, EndsKestrevoOnlyWithItsCodeAndAnswersWithIt) {
    // This test has no fixture, so the registry is cleaned by hand here and again at the end. A
    // failed ASSERT skips the final clean.
    CleanRegistry();
    WriteSetting(L"FirstTimeRun", false);
    AppFolder app("261215\r\nexit request e2e||||0|0|0|0\r\n");
    Process k = app.Start();
    HWND main = WaitStartedUp(k);
    ASSERT_NE(main, nullptr);

    // A request with 0 or any code other than kv::kExitRequestCode must be answered with 0 and
    // leave Kestrevo running.
    for (WPARAM stray : {WPARAM{0}, WPARAM{kv::kExitRequestCode + 1}}) EXPECT_EQ(SendExitRequest(main, stray), 0u);
    // Still at work after the stray requests.
    Popup popup = StartPopup(L"--title \"exit request e2e\"");
    ASSERT_FALSE(popup.windows.empty());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(popup.Main()); }, 5000));

    // The right code is answered with itself, and then the process ends with exit code 0.
    EXPECT_EQ(SendExitRequest(main, kv::kExitRequestCode), kv::kExitRequestCode);
    EXPECT_EQ(WaitExit(k), 0);
    CleanRegistry();
}

}  // namespace
