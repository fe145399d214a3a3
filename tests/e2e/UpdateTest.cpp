// "软件更新" and "更新数据库" of the real Kestrevo.exe against the reference update service on
// loopback (and against no service at all, and one that holds its answers): the messages, the
// download page opened through the shell, a database that is refused and one that replaces
// PublicData.txt and restarts the program through the shell, also from a folder that a command
// interpreter would misread, and where the restart cannot be started at all; the window and
// the scan while a request is under way.
#include <gtest/gtest.h>

#include "support/ServiceSupport.h"  // winsock2.h before windows.h

#include <tlhelp32.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/AppConfig.h"
#include "e2e/AppDriver.h"

using namespace kvtest;

namespace {

const char kAppDatabase[] =
    "261215\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n";
// A newer database as a server may well send it: LF line ends, no byte-order mark.
const char kNewDatabase[] =
    "261216\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\n"
    "Kestrevo e2e new rule|KvE2eNew|640*480|newad.exe|1|0|5|5\n";
const char kNewDatabaseSaved[] =
    "\xEF\xBB\xBF"
    "261216\r\n"
    "Kestrevo e2e public rule|KvE2ePublic|||0|0|0|0\r\n"
    "Kestrevo e2e new rule|KvE2eNew|640*480|newad.exe|1|0|5|5\r\n";
const char kPrivateRules[] =
    "\xEF\xBB\xBF"
    "261201\r\nKestrevo e2e private|KvE2ePrivate|||0|0|0|0\r\n";

const wchar_t kNetworkError[] = L"网络异常!";
const wchar_t kProgramUpToDate[] = L"当前已是最新版本,无需更新!";
const wchar_t kDatabaseUpToDate[] = L"数据库已是最新版本,无需更新!";
const wchar_t kDatabaseNotice[] = L"检测到新的弹窗数据库，软件现将自动更新数据库(该更新不会影响到您手动添加的拦截数据)";
const wchar_t kDownloadFailed[] = L"下载失败!";
const wchar_t kRestartNotice[] = L"弹窗数据库下载成功, 软件现将自动重启!";
const wchar_t kBadDownloadPage[] = L"下载地址异常, 为了您的安全, 软件没有打开它! 请到官方网站下载新版本。";
const wchar_t kRestartFailed[] = L"软件未能自动重启, 新的弹窗数据库已直接生效!";

// Where the two commands sit in the main window's client area.
const POINT kUpdateDatabaseButton{459 + 86, 345 + 17};
const POINT kCheckUpdateLink{16 + 20, 414 + 7};

std::wstring ImagePath(DWORD pid) {
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return L"";
    wchar_t image[MAX_PATH] = {};
    DWORD n = MAX_PATH;
    std::wstring out = QueryFullProcessImageNameW(p, 0, image, &n) ? std::wstring(image, n) : L"";
    CloseHandle(p);
    return out;
}

// Every running process whose program file is exe.
std::set<DWORD> ProcessesOf(const std::wstring& exe) {
    std::set<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, L"Kestrevo.exe") == 0 &&
            _wcsicmp(ImagePath(e.th32ProcessID).c_str(), exe.c_str()) == 0)
            pids.insert(e.th32ProcessID);
    CloseHandle(snap);
    return pids;
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Makes kv_childinfo the handler of http addresses, so what the shell opens is written to a
// file instead of a browser; the old handler comes back at the end.
class RecordingBrowser {
public:
    explicit RecordingBrowser(const std::wstring& outFile) {
        const std::wstring command =
            QuoteArg(ProgramPath(L"kv_childinfo.exe")) + L" " + QuoteArg(outFile) + L" 0 \"%1\"";
        // Wine quirk: its HKEY_CLASSES_ROOT does not look at HKCU\Software\Classes, so under
        // Wine the machine-wide handler is swapped too (and restored).
        keys_.push_back(Key{HKEY_CURRENT_USER, L""});
        if (RunningUnderWine()) keys_.push_back(Key{HKEY_LOCAL_MACHINE, L""});
        for (Key& k : keys_) {
            k.had = ReadRegDefault(k.root, k.old);
            WriteRegDefault(k.root, command);
        }
    }
    ~RecordingBrowser() {
        for (Key& k : keys_) {
            if (k.had)
                WriteRegDefault(k.root, k.old);
            else
                RegDeleteTreeW(k.root, L"Software\\Classes\\http");
        }
    }

private:
    struct Key {
        HKEY root;
        std::wstring old;
        bool had = false;
    };
    static constexpr wchar_t kCommandKey[] = L"Software\\Classes\\http\\shell\\open\\command";
    static bool ReadRegDefault(HKEY root, std::wstring& out) {
        wchar_t buf[1024] = {};
        DWORD size = sizeof buf - sizeof(wchar_t);
        if (RegGetValueW(root, kCommandKey, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return false;
        out = buf;
        return true;
    }
    static void WriteRegDefault(HKEY root, const std::wstring& value) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(root, kCommandKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(k);
    }
    std::vector<Key> keys_;
};

// Holds a process at its very end: as its debugger, keeps its exit event unanswered until
// Release, so the process (whatever it still holds) outlives everything it started. This
// makes the restart race, which is otherwise a matter of milliseconds, happen every time.
class ExitHold {
public:
    explicit ExitHold(DWORD pid) : pid_(pid) {
        thread_ = std::thread([this] { Run(); });
        WaitForSingleObject(attached_, 10000);
    }
    ~ExitHold() {
        Release();
        if (thread_.joinable()) thread_.join();
        CloseHandle(attached_);
        CloseHandle(reached_);
        CloseHandle(release_);
    }
    bool Attached() const { return attachedOk_; }
    // True once the process has ended and waits for us.
    bool Reached(DWORD timeoutMs) const { return WaitForSingleObject(reached_, timeoutMs) == WAIT_OBJECT_0; }
    void Release() { SetEvent(release_); }

private:
    void Run() {
        attachedOk_ = DebugActiveProcess(pid_) != FALSE;
        if (attachedOk_) DebugSetProcessKillOnExit(FALSE);
        SetEvent(attached_);
        if (!attachedOk_) return;
        for (;;) {
            DEBUG_EVENT e{};
            if (!WaitForDebugEvent(&e, 200)) {
                if (WaitForSingleObject(release_, 0) == WAIT_OBJECT_0) break;
                continue;
            }
            DWORD how = DBG_CONTINUE;
            if (e.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                e.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                how = DBG_EXCEPTION_NOT_HANDLED;  // the program's own exceptions stay its own
            if (e.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && e.u.CreateProcessInfo.hFile)
                CloseHandle(e.u.CreateProcessInfo.hFile);
            if (e.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && e.u.LoadDll.hFile) CloseHandle(e.u.LoadDll.hFile);
            if (e.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
                SetEvent(reached_);
                WaitForSingleObject(release_, INFINITE);
                ContinueDebugEvent(e.dwProcessId, e.dwThreadId, how);
                return;
            }
            ContinueDebugEvent(e.dwProcessId, e.dwThreadId, how);
        }
        DebugActiveProcessStop(pid_);
    }

    DWORD pid_;
    bool attachedOk_ = false;
    HANDLE attached_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reached_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread_;
};

class OnlineCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ServiceUrl().empty()) << "the update service was not started";
        CleanRegistry();
        WriteSetting(L"FirstTimeRun", false);
        WriteSettingString(L"UpdateServiceBaseUrl", ServiceUrl());
        WriteServiceConfig(ServiceConfig{});
        WriteServiceDatabase(kAppDatabase);
    }
    void TearDown() override {
        for (auto& [process, main] : running_)
            if (process.Running()) Quit(process, main);
        CleanRegistry();
        WriteServiceConfig(ServiceConfig{});
    }

    // Starts Kestrevo from folder and shows its main window; returns the window.
    HWND Start(const AppFolder& folder) {
        Process p = folder.Start();
        HWND main = WaitMainWindow(p.Pid());
        // A drawn counter digit means start-up is done (see MainWindowTest).
        WaitUntil([&] { return Digit(main) >= 0; }, 10000);
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        running_.emplace_back(std::move(p), main);
        return main;
    }
    DWORD Pid() const { return running_.back().first.Pid(); }
    const Process& Proc() const { return running_.back().first; }

    static int Digit(HWND main) {
        DWORD_PTR d = static_cast<DWORD_PTR>(-1);
        if (!SendMessageTimeoutW(main, kv::WM_KVQUERYDIGIT, 1, 0, SMTO_ABORTIFHUNG, 3000, &d)) return -2;
        return static_cast<int>(static_cast<LRESULT>(d));
    }

    static void Quit(const Process& p, HWND) {
        ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
        p.Wait(10000);
    }

    // Answers the message box of pid that shows text with button id; false when none came.
    static bool Answer(DWORD pid, const std::wstring& text, int id = IDOK, DWORD timeoutMs = 15000) {
        HWND box = WaitMessageBox(pid, text, timeoutMs);
        if (!box) return false;
        AnswerMessageBox(box, id);
        return WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
    }

    std::vector<std::pair<Process, HWND>> running_;
};

}  // namespace

TEST_F(OnlineCommands, WithoutAServiceBothCommandsSayTheNetworkFailed) {
    SilentServer gone;
    gone.Close();
    WriteSettingString(L"UpdateServiceBaseUrl", gone.Base());
    AppFolder app(kAppDatabase);
    HWND main = Start(app);
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), kNetworkError));
    ClickClient(main, kUpdateDatabaseButton);
    EXPECT_TRUE(Answer(Pid(), kNetworkError));
    EXPECT_EQ(ReadFileBytes(app.File(L"PublicData.txt")), kAppDatabase);
    EXPECT_TRUE(Proc().Running());
}

TEST_F(OnlineCommands, UpToDateProgramAndDatabaseSaySo) {
    AppFolder app(kAppDatabase);
    HWND main = Start(app);
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), kProgramUpToDate));
    ClickClient(main, kUpdateDatabaseButton);
    EXPECT_TRUE(Answer(Pid(), kDatabaseUpToDate));
}

TEST_F(OnlineCommands, ANewerVersionAnsweredYesOpensTheDownloadPage) {
    ServiceConfig c;
    c.softBuildDate = 170101;
    c.version = "3.1";
    c.downpage = "http://kestrevo.test/download?v=3.1";
    c.whatsnew = "\xE6\x9B\xB4\xE5\xBF\xAB\xE7\x9A\x84\xE6\x89\xAB\xE6\x8F\x8F";  // 更快的扫描
    WriteServiceConfig(c);
    TempDir scratch;
    const std::wstring opened = scratch.File(L"opened.txt");
    RecordingBrowser browser(opened);
    AppFolder app(kAppDatabase);
    HWND main = Start(app);

    // No: nothing opens.
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), L"发现新版本: 3.1", IDNO));
    // Yes: the shell opens the download page, maximised.
    ClickClient(main, kCheckUpdateLink);
    HWND ask = WaitMessageBox(Pid(), L"发现新版本: 3.1");
    ASSERT_NE(ask, nullptr);
    EXPECT_NE(FindMessageBox(Pid(), L"更快的扫描\r\r是否下载更新?"), nullptr);
    AnswerMessageBox(ask, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(opened).find('\n') != std::string::npos; }, 20000));
    std::string what = ReadFileBytes(opened);
    EXPECT_NE(what.find("args=http://kestrevo.test/download?v=3.1"), std::string::npos) << what;
    EXPECT_NE(what.find("show=3 "), std::string::npos) << what;  // SW_SHOWMAXIMIZED

    // A download page that is not a web page (here a program) is not opened, and the user is
    // told.
    const std::wstring planted = scratch.File(L"kv_planted.exe");
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_planted.exe").c_str(), planted.c_str(), FALSE));
    c.downpage = std::string(planted.begin(), planted.end());
    WriteServiceConfig(c);
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), L"发现新版本: 3.1", IDYES));
    EXPECT_TRUE(Answer(Pid(), kBadDownloadPage));
    EXPECT_FALSE(FileExists(scratch.File(L"planted-ran.txt"))) << "the program the answer named did not run";

    // An empty download page opens nothing: the next page opened is the only other line.
    c.downpage = "";
    WriteServiceConfig(c);
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), L"发现新版本: 3.1", IDYES));
    c.downpage = "http://kestrevo.test/again";
    WriteServiceConfig(c);
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), L"发现新版本: 3.1", IDYES));
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(opened).find("again\n") != std::string::npos; }, 20000));
    what = ReadFileBytes(opened);
    EXPECT_EQ(std::count(what.begin(), what.end(), '\n'), 2) << what;
}

// Every download that is not a complete, valid rule file: "下载失败!", PublicData.txt byte for
// byte as it was, the window enabled again and the program still running.
TEST_F(OnlineCommands, ARefusedDownloadLeavesPublicDataAndTheWindowAsTheyWere) {
    WriteServiceDatabase(kNewDatabase);
    std::string big = "261216\r\n";
    while (big.size() <= 999001) big += "Kestrevo e2e big rule|KvE2eBig|||0|0|0|0\r\n";
    WriteServiceFile(L"Big.txt", big);
    const std::wstring probe = ServiceUrl() + L"/kv-probe.php?";
    struct Case {
        const char* what;
        std::string databaseFile;
        std::wstring databaseUrl;
    } cases[] = {
        {"HTTP error", "PublicData.txt", probe + L"status=404&body=not+found"},
        {"captive portal page", "PublicData.txt", probe + L"body=%3Chtml%3E%3Cbody%3ELog+in%3C%2Fbody%3E%3C%2Fhtml%3E"},
        {"garbled", "PublicData.txt", probe + L"body=261216%0D%0A%FF%FE%00%01%7C%7C%7C%7C0%7C0%7C0%7C0"},
        {"bad rule line", "PublicData.txt", probe + L"body=261216%0D%0AKestrevo%7COnly+three"},
        {"empty", "PublicData.txt", probe + L"body="},
        {"not a URL", "PublicData.txt", L"nonsense"},
        {"over the size limit", "Big.txt", L""},
    };
    AppFolder app(kAppDatabase);
    WriteBytes(app.File(L"PrivateData.txt"), kPrivateRules);
    HWND main = Start(app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceConfig config;
        config.databaseFile = c.databaseFile;
        config.databaseUrl = std::string(c.databaseUrl.begin(), c.databaseUrl.end());
        WriteServiceConfig(config);
        ClickClient(main, kUpdateDatabaseButton);
        ASSERT_TRUE(Answer(Pid(), kDatabaseNotice));
        ASSERT_TRUE(Answer(Pid(), kDownloadFailed));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }, 5000));
        EXPECT_EQ(ReadFileBytes(app.File(L"PublicData.txt")), kAppDatabase);
        EXPECT_EQ(ReadFileBytes(app.File(L"PrivateData.txt")), kPrivateRules);
        EXPECT_FALSE(FileExists(app.File(L"PublicData.txt.tmp")));
        EXPECT_TRUE(Proc().Running());
    }
}

TEST_F(OnlineCommands, TheWindowTakesNoInputWhileTheDatabaseComesAndTakesItAgainAfterATimeOut) {
    WriteServiceDatabase(kNewDatabase);
    SilentServer silent;
    ServiceConfig config;
    const std::wstring base = silent.Base();  // one string: begin() and end() of the same text
    config.databaseUrl = std::string(base.begin(), base.end()) + "/PublicData.txt";
    WriteServiceConfig(config);
    AppFolder app(kAppDatabase);
    HWND main = Start(app);
    ClickClient(main, kUpdateDatabaseButton);
    ASSERT_TRUE(Answer(Pid(), kDatabaseNotice));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) == FALSE; }, 5000));
    // The database's read time-out is 8 s.
    ASSERT_TRUE(Answer(Pid(), kDownloadFailed, IDOK, 20000));
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; }, 5000));
    EXPECT_EQ(ReadFileBytes(app.File(L"PublicData.txt")), kAppDatabase);
}

// The whole road: the new database replaces PublicData.txt, the program restarts through the
// shell, and exactly one Kestrevo runs afterwards: the new one, with the new rules and the new
// database date. Its folder has a name that a command interpreter would split and escape
// (spaces, &, ^, parentheses), and a cmd.exe, an explorer.exe and an Explorer.bat planted
// beside it: none of them runs. (A %NAME% in the folder's name is left out: Wine's explorer.exe
// expands it, see LauncherTest.)
TEST_F(OnlineCommands, AGoodDatabaseReplacesPublicDataAndExactlyOneRestartedKestrevoRunsWithIt) {
    WriteServiceDatabase(kNewDatabase);
    TempDir root;
    const std::wstring dir = root.File(L"Kestrevo 弹窗 & ^ (x86)");
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring exe = dir + L"\\Kestrevo.exe";
    ASSERT_TRUE(CopyFileW(ProgramPath(L"Kestrevo.exe").c_str(), exe.c_str(), FALSE));
    WriteBytes(dir + L"\\PublicData.txt", kAppDatabase);
    WriteBytes(dir + L"\\PrivateData.txt", kPrivateRules);
    for (const wchar_t* name : {L"cmd.exe", L"explorer.exe"})
        ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_planted.exe").c_str(), (dir + L"\\" + name).c_str(), FALSE));
    WriteBytes(dir + L"\\Explorer.bat", "@echo ran> \"%~dp0bat-ran.txt\"\r\n");

    Process old;
    ASSERT_TRUE(old.Start(QuoteArg(exe)));
    HWND oldMain = WaitMainWindow(old.Pid());
    ASSERT_NE(oldMain, nullptr);
    WaitUntil([&] { return Digit(oldMain) >= 0; }, 10000);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(oldMain, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);

    // The old instance is held at its very end until the new one is up (or has given up).
    ExitHold hold(old.Pid());
    ASSERT_TRUE(hold.Attached());
    ClickClient(oldMain, kUpdateDatabaseButton);
    ASSERT_TRUE(Answer(old.Pid(), kDatabaseNotice));
    ASSERT_TRUE(Answer(old.Pid(), kRestartNotice));
    EXPECT_TRUE(hold.Reached(15000)) << "the old instance ends after starting the new one";
    EXPECT_EQ(ReadFileBytes(dir + L"\\PublicData.txt"), kNewDatabaseSaved);
    EXPECT_EQ(ReadFileBytes(dir + L"\\PrivateData.txt"), kPrivateRules);

    // The shell started a new instance (not our child), which got past the single-instance
    // check while the old one was ending.
    HWND newMain = nullptr;
    DWORD newPid = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (DWORD pid : ProcessesOf(exe))
                if (HWND w = FindMainWindow(pid); w && Digit(w) >= 0) {
                    newMain = w;
                    newPid = pid;
                    return true;
                }
            return false;
        },
        15000));
    hold.Release();
    EXPECT_EQ(WaitExit(old, 10000), 0);
    EXPECT_NE(newPid, old.Pid());
    EXPECT_EQ(ProcessesOf(exe), std::set<DWORD>{newPid}) << "exactly one Kestrevo runs";
    EXPECT_FALSE(FileExists(dir + L"\\planted-ran.txt")) << ReadFileBytes(dir + L"\\planted-ran.txt");
    EXPECT_FALSE(FileExists(dir + L"\\bat-ran.txt"));

    HWND lv = ChildByText(newMain, L"lvData");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(ReadListView(lv, 5),
              (std::vector<std::vector<std::wstring>>{{L"1", L"Kestrevo e2e public rule", L"KvE2ePublic", L"", L"是"},
                                                      {L"2", L"Kestrevo e2e new rule", L"KvE2eNew", L"640*480", L"是"},
                                                      {L"3", L"Kestrevo e2e private", L"KvE2ePrivate", L"", L"否"}}));

    // The new instance's database date (the About page's "20" + first line) is the one it
    // sends to the service: the service now finds it up to date, and its log shows the date.
    SendMessageTimeoutW(newMain, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ClickClient(newMain, kUpdateDatabaseButton);
    EXPECT_TRUE(Answer(newPid, kDatabaseUpToDate));
    EXPECT_NE(ReadFileBytes(ServiceFile(L"php.log")).find("act=chklib&builddate=261216"), std::string::npos);

    ChooseTrayMenuItem(newPid, TrayQuitItem);
    HANDLE p = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, newPid);
    if (p) {
        if (WaitForSingleObject(p, 10000) != WAIT_OBJECT_0) TerminateProcess(p, 1);
        CloseHandle(p);
    }
}

// Where no program may be started, the restart fails: Kestrevo stays, with the new rules and
// the new database date, its tray icon and its single-instance claim, and says so once.
TEST_F(OnlineCommands, ARestartThatCannotStartLeavesKestrevoRunningWithTheNewDatabase) {
    WriteServiceDatabase(kNewDatabase);
    TempDir root;
    const std::wstring dir = root.File(L"Kestrevo");
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring exe = dir + L"\\Kestrevo.exe";
    // The whole program, with the three process-start calls refusing every start.
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_refusingstarts.exe").c_str(), exe.c_str(), FALSE));
    WriteBytes(dir + L"\\PublicData.txt", kAppDatabase);
    WriteBytes(dir + L"\\PrivateData.txt", kPrivateRules);

    Process p;
    ASSERT_TRUE(p.Start(QuoteArg(exe)));
    HWND main = WaitMainWindow(p.Pid());
    ASSERT_NE(main, nullptr);
    WaitUntil([&] { return Digit(main) >= 0; }, 10000);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, kv::WM_SHOWMAINFORM, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);

    ClickClient(main, kUpdateDatabaseButton);
    ASSERT_TRUE(Answer(p.Pid(), kDatabaseNotice));
    ASSERT_TRUE(Answer(p.Pid(), kRestartNotice));
    ASSERT_TRUE(Answer(p.Pid(), kRestartFailed)) << "one message says the restart failed";
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(ReadFileBytes(dir + L"\\PublicData.txt"), kNewDatabaseSaved);

    // The new rules in place: public ones first, the user's own after them.
    HWND lv = ChildByText(main, L"lvData");
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(ReadListView(lv, 5),
              (std::vector<std::vector<std::wstring>>{{L"1", L"Kestrevo e2e public rule", L"KvE2ePublic", L"", L"是"},
                                                      {L"2", L"Kestrevo e2e new rule", L"KvE2eNew", L"640*480", L"是"},
                                                      {L"3", L"Kestrevo e2e private", L"KvE2ePrivate", L"", L"否"}}));
    // The new database date is the one it sends now.
    ClickClient(main, kUpdateDatabaseButton);
    EXPECT_TRUE(Answer(p.Pid(), kDatabaseUpToDate));
    EXPECT_NE(ReadFileBytes(ServiceFile(L"php.log")).find("act=chklib&builddate=261216"), std::string::npos);

    // The tray icon is back: the first close to the tray shows its balloon.
    ClickClient(main, POINT{625 + 13, 13});
    EXPECT_TRUE(WaitUntil([] { return !VisibleBalloons(L"Kestrevo已最小化到这里").empty(); }, 5000));
    // The single-instance claim is back: a second start brings this one up and ends.
    EXPECT_FALSE(IsWindowVisible(main));
    Process second;
    ASSERT_TRUE(second.Start(QuoteArg(exe)));
    EXPECT_EQ(WaitExit(second), 0);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, 5000));

    ChooseTrayMenuItem(p.Pid(), TrayQuitItem);
    EXPECT_EQ(WaitExit(p), 0);
}

// A request under way holds neither the window nor the scan: a popup that comes meanwhile is
// closed, and the commands that send requests are off until the command is done. (The
// database download waits here: its 8 s leave the most room on a busy machine.)
TEST_F(OnlineCommands, DuringASlowRequestTheScanRunsAndNoOtherRequestStarts) {
    const char rules[] =
        "261215\r\n"
        "Kestrevo e2e popup during a request||||0|0|0|0\r\n";
    // The test's own server answers at once and holds the database it names.
    HeldServer server("", "not a database");
    const std::wstring held = server.HeldBase() + L"/PublicData.txt";
    server.SetAnswer("shouldupdate=1;addatabase=" + std::string(held.begin(), held.end()) + ";");
    WriteSettingString(L"UpdateServiceBaseUrl", server.Base());
    AppFolder app(rules);
    HWND main = Start(app);
    ClickClient(main, kUpdateDatabaseButton);
    ASSERT_TRUE(Answer(Pid(), kDatabaseNotice));
    ASSERT_TRUE(WaitUntil([&] { return server.Requests() == 2; }, 5000));

    Popup ad = StartPopup(L"--title \"Kestrevo e2e popup during a request\"");
    ASSERT_FALSE(ad.windows.empty());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(ad.Main()); }, 3000)) << "blocked while the request waits";
    // Both commands meanwhile: nothing.
    ClickClient(main, kCheckUpdateLink);
    ClickClient(main, kUpdateDatabaseButton);
    server.Release();
    EXPECT_TRUE(Answer(Pid(), kDownloadFailed));
    // The next command sends the third request: the two clicks above sent none.
    ClickClient(main, kCheckUpdateLink);
    EXPECT_TRUE(Answer(Pid(), L"发现新版本: ", IDNO));
    EXPECT_EQ(server.Requests(), 3);
}

TEST_F(OnlineCommands, QuittingDuringARequestEndsKestrevoAtOnceWithoutABox) {
    HeldServer server("", "shouldupdate=0;");
    WriteSettingString(L"UpdateServiceBaseUrl", server.HeldBase());
    AppFolder app(kAppDatabase);
    HWND main = Start(app);
    ClickClient(main, kUpdateDatabaseButton);
    ASSERT_TRUE(WaitUntil([&] { return server.Requests() == 1; }, 5000));
    const ULONGLONG quit = GetTickCount64();
    ASSERT_TRUE(ChooseTrayMenuItem(Pid(), TrayQuitItem));
    EXPECT_EQ(WaitExit(Proc(), 10000), 0);
    EXPECT_LT(GetTickCount64() - quit, 4000u) << "the request would hold it for its 5 s";
}
