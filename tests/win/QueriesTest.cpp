// The window and process queries against real windows of the kv_popup fixture.
#include "win/Queries.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"

using namespace kv;
using namespace kvtest;

namespace {

std::wstring LongTitle(size_t n) {
    // Mixed ASCII and Chinese so a cut in the wrong unit shows.
    const std::wstring pattern = L"广告abc弹窗0123";
    std::wstring t;
    while (t.size() < n) t += pattern;
    t.resize(n);
    return t;
}

ULONGLONG ElapsedMs(ULONGLONG since) {
    return GetTickCount64() - since;
}

}  // namespace

TEST(Queries, CaptionIsCutAt249CharactersAndClassAndTitleReadBack) {
    const std::wstring title = LongTitle(300);
    Popup popup = StartPopup(L"--title " + QuoteArg(title) + L" --class " + QuoteArg(L"KvQ类名"));
    ASSERT_EQ(popup.windows.size(), 1u);
    const HWND w = popup.Main();
    EXPECT_EQ(GetWindowCaption(w), title.substr(0, 249));
    EXPECT_EQ(GetWindowTextByMessage(w), title.substr(0, 249));
    EXPECT_EQ(GetWindowClassName(w), L"KvQ类名");

    Popup shortOne = StartPopup(L"--title " + QuoteArg(L"今日广告推荐"));
    ASSERT_EQ(shortOne.windows.size(), 1u);
    EXPECT_EQ(GetWindowCaption(shortOne.Main()), L"今日广告推荐");
}

TEST(Queries, EmptyResultsForAWindowThatIsGone) {
    Popup popup = StartPopup(L"--title gone");
    ASSERT_EQ(popup.windows.size(), 1u);
    const HWND w = popup.Main();
    popup.process.Terminate();
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(w); }, 5000));
    EXPECT_EQ(GetWindowCaption(w), L"");
    EXPECT_EQ(GetWindowTextByMessage(w), L"");
    EXPECT_EQ(GetWindowClassName(w), L"");
    EXPECT_EQ(GetWindowSizeText(w), L"");
    EXPECT_EQ(GetWindowExeName(w), L"");
}

TEST(Queries, SizeTextIsTheOuterSizeWhereverTheWindowIs) {
    struct Case {
        const wchar_t* options;
        int left;
        const wchar_t* size;
    } cases[] = {
        {L"--pos 100 100 --size 400 300", 100, L"400*300"},
        {L"--pos -150 -40 --size 400 300", -150, L"400*300"},
        {L"--pos -2000 50 --size 333 217 --hidden", -2000, L"333*217"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Popup popup = StartPopup(c.options);
        ASSERT_EQ(popup.windows.size(), 1u);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(popup.Main(), &r));
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(GetWindowSizeText(popup.Main()), c.size);
    }
}

TEST(Queries, MainWindowIsTheFirstVisibleEnabledOne) {
    {
        Popup popup = StartPopup(L"--window --hidden --window --disabled --window --hidden --disabled");
        ASSERT_EQ(popup.windows.size(), 3u);
        EXPECT_EQ(FindProcessMainWindow(popup.process.Pid()), nullptr);
    }
    {
        Popup popup = StartPopup(L"--window --hidden --window --disabled --window --title main");
        ASSERT_EQ(popup.windows.size(), 3u);
        EXPECT_EQ(FindProcessMainWindow(popup.process.Pid()), popup.windows[2]);
    }
    EXPECT_EQ(FindProcessMainWindow(0), nullptr);
}

TEST(Queries, ExeNameOfAProcessStartedFromADriveLetter) {
    // From the build's bin folder (a mapped drive) ...
    Popup fromBin = StartPopup(L"");
    ASSERT_EQ(fromBin.windows.size(), 1u);
    EXPECT_EQ(GetWindowExeName(fromBin.Main()), L"kv_popup.exe");

    // ... and from a copy under another name in a folder of drive C:.
    TempDir dir;
    const std::wstring copy = dir.File(L"广告弹窗.exe");
    ASSERT_TRUE(CopyFileW(ProgramPath(L"kv_popup.exe").c_str(), copy.c_str(), FALSE));
    Popup fromCopy = StartPopup(L"", 10000, copy);
    ASSERT_EQ(fromCopy.windows.size(), 1u);
    EXPECT_EQ(GetWindowExeName(fromCopy.Main()), L"广告弹窗.exe");
    EXPECT_EQ(_wcsicmp(GetProcessImagePath(fromCopy.Main()).c_str(), copy.c_str()), 0)
        << GetProcessImagePath(fromCopy.Main());
    fromCopy.process.Terminate();
}

TEST(Queries, FileNamePartIsAfterTheLastBackslashOrColon) {
    EXPECT_EQ(FileNamePart(L"C:\\Windows\\notepad.exe"), L"notepad.exe");
    EXPECT_EQ(FileNamePart(L"C:notepad.exe"), L"notepad.exe");
    EXPECT_EQ(FileNamePart(L"C:"), L"");
    EXPECT_EQ(FileNamePart(L""), L"");
    EXPECT_EQ(FileNamePart(L"C:\\dir\\"), L"");
}

TEST(Queries, KillWindowProcessEndsItWithExitCodeZeroOnlyWhileItIsTheSameProgram) {
    Popup popup = StartPopup(L"--ignore-close");
    ASSERT_EQ(popup.windows.size(), 1u);
    // The image name no longer the one the window was seen with (its process id went to
    // another program meanwhile): left alone.
    KillWindowProcess(popup.Main(), L"ad.exe");
    EXPECT_FALSE(popup.process.Wait(300));
    KillWindowProcess(popup.Main(), L"KV_POPUP.EXE");  // file names compare without case
    ASSERT_TRUE(popup.process.Wait(5000));
    EXPECT_EQ(popup.process.ExitCode(), 0u);
    // A window that is gone: nothing happens, nothing is thrown.
    KillWindowProcess(popup.Main(), L"kv_popup.exe");
    KillWindowProcess(nullptr, L"kv_popup.exe");
}

namespace {
// Stands in for OpenProcess as Windows answers a program that is not elevated about an
// elevated one: the full query right is refused, the limited one granted. (Wine grants both.)
HANDLE WINAPI OpenLikeAnElevatedProgram(DWORD access, BOOL inherit, DWORD pid) {
    if (access & (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return OpenProcess(access, inherit, pid);
}
}  // namespace

// An elevated program's name is read with the limited right: with the full one it came back
// empty, so process rules never matched elevated programs and the picker showed no process.
TEST(Queries, ExeNameOfAnElevatedProgramComesFromTheLimitedQuery) {
    Popup popup = StartPopup(L"");
    ASSERT_EQ(popup.windows.size(), 1u);
    const std::wstring path = GetProcessImagePathById(popup.process.Pid(), OpenLikeAnElevatedProgram);
    EXPECT_EQ(FileNamePart(path), L"kv_popup.exe") << path;
    EXPECT_EQ(path, GetProcessImagePath(popup.Main()));
    EXPECT_EQ(GetProcessImagePathById(0, OpenLikeAnElevatedProgram), L"");
}

TEST(Queries, TextByMessageReadsAChildControlOfAnotherProcess) {
    Popup popup = StartPopup(L"--child Cancel --child " + QuoteArg(L"取消 &Yes"));
    ASSERT_EQ(popup.windows.size(), 1u);
    const HWND first = FindWindowExW(popup.Main(), nullptr, L"Button", nullptr);
    ASSERT_NE(first, nullptr);
    const HWND second = FindWindowExW(popup.Main(), first, L"Button", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetWindowTextByMessage(first), L"Cancel");
    EXPECT_EQ(GetWindowTextByMessage(second), L"取消 &Yes");
}

TEST(Queries, TextByMessageGivesUpOnAHungWindow) {
    TempDir dir;
    const std::wstring log = dir.File(L"events.txt");
    Popup popup = StartPopup(L"--title hung --hang-after-ms 300 --log-file " + QuoteArg(log));
    ASSERT_EQ(popup.windows.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(log).find("hang") != std::string::npos; }, 10000));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(GetWindowTextByMessage(popup.Main()), L"");
    // One message waits at most 1000 ms and the read stops at the first that fails.
    EXPECT_LT(ElapsedMs(start), 2500u);
    // The title is still there for GetWindowTextW, which asks no other process.
    EXPECT_EQ(GetWindowCaption(popup.Main()), L"hung");
}

TEST(Queries, DevicePathsMapBackToTheirDriveLetter) {
    for (const wchar_t* drive : {L"C:", L"Z:"}) {
        SCOPED_TRACE(drive);
        wchar_t device[261] = {};
        ASSERT_NE(QueryDosDeviceW(drive, device, 260), 0u);
        const std::wstring dev = device;
        EXPECT_EQ(DevicePathToDosPath(dev + L"\\Windows\\x.exe"), std::wstring(drive) + L"\\Windows\\x.exe");
        // The device name compares without regard to ASCII case.
        std::wstring lower = dev;
        for (auto& c : lower)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        EXPECT_EQ(DevicePathToDosPath(lower + L"\\a.exe"), std::wstring(drive) + L"\\a.exe");
    }
    EXPECT_EQ(DevicePathToDosPath(L"\\Device\\NoSuchVolume77\\x.exe"), L"");
    EXPECT_EQ(DevicePathToDosPath(L"\\Device\\Mup\\server\\share\\x.exe"), L"");
}

TEST(Queries, EmptyDevicePathGivesTheFirstUnmappedLetterAndNoFileName) {
    std::wstring expected;
    for (wchar_t letter = L'A'; letter <= L'Z' && expected.empty(); ++letter) {
        const wchar_t drive[3] = {letter, L':', 0};
        wchar_t device[261] = {};
        if (QueryDosDeviceW(drive, device, 260) == 0) expected = drive;
    }
    EXPECT_EQ(DevicePathToDosPath(L""), expected);
    EXPECT_EQ(FileNamePart(DevicePathToDosPath(L"")), L"");
}
