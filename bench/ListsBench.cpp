// Benchmarks of size, run under Wine:
//   kv_lists_bench history [lines]        the file work of one block with a history of that
//                                         many lines (100,000 by default): the whole file
//                                         rewritten, as every block did before, against the
//                                         append that a block makes while the file is unchanged
//   kv_lists_bench startup KESTREVO_EXE [lines rules]
//                                         starts that Kestrevo.exe in folders of its own, with a
//                                         small data set (100 history lines, 100 rules) and a
//                                         big one (100,000 lines, 20,000 public rules); prints the
//                                         time from the start to the main window shown and drawn,
//                                         the memory Kestrevo then holds, and the cost of scrolling
//                                         the rule list
//   kv_lists_bench filter KESTREVO_EXE [lines]
//                                         the history's find box of that Kestrevo.exe with that
//                                         many history lines: each keystroke until the list is
//                                         drawn again
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "portable/TempFiles.h"
#include "rules/History.h"
#include "support/TestSupport.h"
#include "win/Handles.h"
#include "win/Registry.h"
#include "win/TextFile.h"

using namespace kv;
using kv::test::WriteBytes;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string HistoryBytes(int lines) {
    std::string bytes;
    for (int i = 0; i < lines; ++i)
        bytes += "Popup window number " + std::to_string(i) + "|popup" + std::to_string(i % 37) +
                 ".exe|2026/12/16 10:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + i % 49) + "\r\n";
    return bytes;
}

int History(int lines) {
    kvtest::TempDir dir;
    const std::string bytes = HistoryBytes(lines);
    auto measure = [&](const wchar_t* name, bool appendable) {
        const std::wstring file = dir.File(name);
        WriteBytes(file, bytes);
        HistoryStore store(file, SystemAnsiCodec(), Win32HistoryFileOps());
        std::wstring error;
        const auto l0 = Clock::now();
        if (!store.Load(error)) std::printf("load failed\n");
        const double load = Ms(Clock::now() - l0);
        // Before: every block wrote the whole list of lines anew, through the same writer.
        std::vector<std::wstring> lines = store.HistoryLines();
        std::vector<double> ms;
        for (int i = 0; i < 30; ++i) {
            const std::wstring time = BlockTimeTextNow();
            const std::wstring title = L"Popup window " + std::to_wstring(i);
            const auto t0 = Clock::now();
            bool written = false;
            if (appendable) {
                written = store.Append(title, L"popup.exe", time).Outcome == HistoryWrite::Written;
            } else {
                lines.push_back(FormatHistoryLine(title, L"popup.exe", time));
                written = WriteFileReplacing(file, EncodeHistory(lines, SystemAnsiCodec()), error);
            }
            ms.push_back(Ms(Clock::now() - t0));
            if (!written) std::printf("block %d was not written\n", i);
        }
        std::printf("  %-34s median %8.3f ms, max %8.3f ms (load %.0f ms)\n",
                    appendable ? "append (now):" : "whole file rewritten (before):", Median(ms),
                    *std::max_element(ms.begin(), ms.end()), load);
        return Median(ms);
    };
    std::printf("file work of one block with %d history lines (%zu bytes), 30 blocks each:\n", lines, bytes.size());
    const double before = measure(L"rewrite.txt", false);
    const double after = measure(L"append.txt", true);
    std::printf("  ratio before/now: %.0f\n", before / after);

    // Where loading the history at start-up goes.
    const std::wstring file = dir.File(L"load.txt");
    WriteBytes(file, bytes);
    std::string read;
    auto t0 = Clock::now();
    ReadWholeFile(file, read);
    auto t1 = Clock::now();
    const std::wstring text = AnsiToWide(read);
    auto t2 = Clock::now();
    std::string encoded;
    const bool same = WideToAnsi(text, encoded) && encoded == read;
    auto t3 = Clock::now();
    HistoryStore store(file, SystemAnsiCodec(), Win32HistoryFileOps());
    std::wstring error;
    store.Load(error);
    auto t4 = Clock::now();
    std::printf(
        "  loading at start-up: %.1f ms in all; of it reading %.1f ms, decoding %.1f ms, the check that a rewrite"
        " would give the same bytes %.1f ms%s\n",
        Ms(t4 - t3), Ms(t1 - t0), Ms(t2 - t1), Ms(t3 - t2), same ? "" : " (differs)");
    return 0;
}

// Startup ------------------------------------------------------------------------------------

BOOL CALLBACK CollectWindow(HWND w, LPARAM lp) {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
    return TRUE;
}

HWND MainWindowOf(DWORD pid) {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    wchar_t cls[64];
    for (HWND w : all) {
        DWORD p = 0;
        GetWindowThreadProcessId(w, &p);
        if (p == pid && GetClassNameW(w, cls, 64) && std::wstring(cls) == L"TFrmDizedAV") return w;
    }
    return nullptr;
}

HWND ChildByText(HWND parent, const wchar_t* text) {
    std::vector<HWND> all;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&all));
    wchar_t buf[64];
    for (HWND w : all)
        if (GetWindowTextW(w, buf, 64) && std::wstring(buf) == text) return w;
    return nullptr;
}

void SetFirstTimeRun(bool on) {
    kv::unique_hkey k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kv::kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, k.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    DWORD v = on ? 1 : 0;
    RegSetValueExW(k.get(), L"FirstTimeRun", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v);
}

struct StartFigures {
    double startMs = 0, scrollMs = 0, historyPageMs = 0;
    double workingSetMb = 0, privateMb = 0;
    int rules = 0, rows = 0;
};

// Starts a copy of that Kestrevo.exe in `dir` with a history of `lines` lines and `rules` public
// rules; returns its main window once loading is over and the window is shown and drawn.
HWND Launch(const std::wstring& exe, int lines, int rules, kvtest::TempDir& dir, kvtest::Process& p) {
    CopyFileW(exe.c_str(), dir.File(L"Kestrevo.exe").c_str(), FALSE);
    std::string pub = "261216\r\n";
    for (int i = 0; i < rules; ++i)
        pub += "Public rule title " + std::to_string(i) + "|RuleClass" + std::to_string(i % 101) + "|" +
               std::to_string(300 + i % 200) + "*" + std::to_string(200 + i % 150) + "||0|0|0|0\r\n";
    WriteBytes(dir.File(L"PublicData.txt"), pub);
    WriteBytes(dir.File(L"拦截记录.txt"), HistoryBytes(lines));
    SetFirstTimeRun(false);  // every later start: it comes up in the tray, shown on request

    if (!p.Start(kvtest::QuoteArg(dir.File(L"Kestrevo.exe")))) return nullptr;
    HWND main = nullptr;
    // Ready when the counter is drawn (the end of loading), then shown and drawn in full.
    const UINT queryDigit = 0x8000 + 0x210;
    kvtest::WaitUntil(
        [&] {
            if (!main) main = MainWindowOf(p.Pid());
            DWORD_PTR digit = static_cast<DWORD_PTR>(-1);
            return main && SendMessageTimeoutW(main, queryDigit, 1, 0, SMTO_ABORTIFHUNG, 5000, &digit) &&
                   static_cast<LRESULT>(digit) >= 0;
        },
        60000, 1);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, WM_USER + 111, 0, 0, SMTO_ABORTIFHUNG, 60000, &ignored);  // WM_SHOWMAINFORM
    RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return main;
}

bool StartOnce(const std::wstring& exe, int lines, int rules, StartFigures& f) {
    kvtest::TempDir dir;
    kvtest::Process p;
    const auto t0 = Clock::now();
    HWND main = Launch(exe, lines, rules, dir, p);
    if (!main) return false;
    f.startMs = Ms(Clock::now() - t0);
    if (!IsWindowVisible(main)) std::printf("  the main window is not visible\n");

    PROCESS_MEMORY_COUNTERS_EX mem{};
    mem.cb = sizeof mem;
    if (GetProcessMemoryInfo(p.Handle(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem), sizeof mem)) {
        f.workingSetMb = mem.WorkingSetSize / 1048576.0;
        f.privateMb = mem.PrivateUsage / 1048576.0;
    }

    // Scrolling the rule list to ten places from top to bottom, each drawn at once.
    HWND lvData = ChildByText(main, L"lvData");
    f.rules = static_cast<int>(SendMessageW(lvData, LVM_GETITEMCOUNT, 0, 0));
    std::vector<double> ms;
    for (int k = 0; k <= 10; ++k) {
        const int row = static_cast<int>(static_cast<long long>(std::max(0, f.rules - 1)) * k / 10);
        const auto s0 = Clock::now();
        SendMessageW(lvData, LVM_ENSUREVISIBLE, row, FALSE);
        RedrawWindow(lvData, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        ms.push_back(Ms(Clock::now() - s0));
    }
    f.scrollMs = Median(ms);

    // The history page, brought up with the keyboard on the page tabs and drawn.
    HWND lvBlockList = ChildByText(main, L"lvBlockList");
    f.rows = static_cast<int>(SendMessageW(lvBlockList, LVM_GETITEMCOUNT, 0, 0));
    if (HWND tabs = FindWindowExW(GetParent(GetParent(lvData)), nullptr, WC_TABCONTROLW, nullptr)) {
        const auto h0 = Clock::now();
        SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
        SendMessageW(lvBlockList, LVM_ENSUREVISIBLE, std::max(0, f.rows - 1), FALSE);
        RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        f.historyPageMs = IsWindowVisible(lvBlockList) ? Ms(Clock::now() - h0) : -1;
    }
    p.Terminate(0);
    p.Wait(5000);
    return true;
}

int Startup(const std::wstring& exe, int lines, int rules) {
    std::printf("start-up of %ls to the main window shown and drawn:\n", exe.c_str());
    for (auto [l, r] : {std::pair{100, 100}, std::pair{lines, rules}}) {
        std::vector<StartFigures> runs(5);
        for (auto& f : runs)
            if (!StartOnce(exe, l, r, f)) return std::printf("Kestrevo did not start\n"), 1;
        auto med = [&](double StartFigures::*m) {
            std::vector<double> v;
            for (auto& f : runs) v.push_back(f.*m);
            return Median(v);
        };
        std::printf("  %6d history lines, %5d rules (%d rows, %d rules listed): start-up median %6.0f ms (runs", l, r,
                    runs[0].rows, runs[0].rules, med(&StartFigures::startMs));
        for (auto& f : runs) std::printf(" %.0f", f.startMs);
        std::printf(
            ")\n    memory then: working set %.1f MB, private %.1f MB; rule list scrolled and drawn: %.2f ms; "
            "history page to its last row: %.1f ms\n",
            med(&StartFigures::workingSetMb), med(&StartFigures::privateMb), med(&StartFigures::scrollMs),
            med(&StartFigures::historyPageMs));
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\tessamir");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\tessamir");
    return 0;
}

// Filter ---------------------------------------------------------------------------------------

// Typing into the history's find box of the running program, one character at a time, then
// deleting them: each keystroke is sent to the box as the keyboard would send it, and is done
// when the box has told the program and the list, its rows counted anew, is drawn again.
int Filter(const std::wstring& exe, int lines) {
    kvtest::TempDir dir;
    kvtest::Process p;
    HWND main = Launch(exe, lines, 100, dir, p);
    HWND lvBlockList = main ? ChildByText(main, L"lvBlockList") : nullptr;
    HWND box = lvBlockList ? FindWindowExW(GetParent(lvBlockList), nullptr, L"Edit", nullptr) : nullptr;
    if (!box) return std::printf("Kestrevo did not start, or its history has no find box\n"), 1;
    // The history page in front, as when the user types there.
    HWND lvData = ChildByText(main, L"lvData");
    if (HWND tabs = lvData ? FindWindowExW(GetParent(GetParent(lvData)), nullptr, WC_TABCONTROLW, nullptr) : nullptr)
        SendMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    const int all = static_cast<int>(SendMessageW(lvBlockList, LVM_GETITEMCOUNT, 0, 0));
    // What drawing the list again costs without a keystroke.
    std::vector<double> drawing;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        RedrawWindow(lvBlockList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        drawing.push_back(Ms(Clock::now() - t0));
    }
    const std::wstring word = L"popup17.exe";
    std::vector<double> typing, deleting;
    int fewest = all;
    for (int round = 0; round < 5; ++round) {
        for (wchar_t c : word) {
            const auto t0 = Clock::now();
            SendMessageW(box, WM_CHAR, c, 1);
            RedrawWindow(lvBlockList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            typing.push_back(Ms(Clock::now() - t0));
            fewest = std::min(fewest, static_cast<int>(SendMessageW(lvBlockList, LVM_GETITEMCOUNT, 0, 0)));
        }
        for (size_t i = 0; i < word.size(); ++i) {
            const auto t0 = Clock::now();
            SendMessageW(box, WM_CHAR, VK_BACK, 1);
            RedrawWindow(lvBlockList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            deleting.push_back(Ms(Clock::now() - t0));
        }
    }
    const int back = static_cast<int>(SendMessageW(lvBlockList, LVM_GETITEMCOUNT, 0, 0));
    if (!IsWindowVisible(box)) std::printf("  the find box was not visible\n");
    p.Terminate(0);
    p.Wait(5000);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\tessamir");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\tessamir");
    auto maxOf = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    std::printf(
        "history find box, %d lines, typing \"%ls\" and deleting it five times (%d rows, %d at the fewest, %d"
        " after deleting):\n",
        lines, word.c_str(), all, fewest, back);
    std::printf(
        "  per keystroke, the list drawn again: typing median %.1f ms (largest %.1f), deleting median %.1f ms"
        " (largest %.1f)\n",
        Median(typing), maxOf(typing), Median(deleting), maxOf(deleting));
    std::printf("  the list drawn again without a keystroke: median %.1f ms\n", Median(drawing));
    if (_wgetenv(L"KV_BENCH_DETAIL")) {
        std::printf("  typing:");
        for (double v : typing) std::printf(" %.0f", v);
        std::printf("\n  deleting:");
        for (double v : deleting) std::printf(" %.0f", v);
        std::printf("\n");
    }
    return back == all && fewest < all ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"history") return History(argc > 2 ? _wtoi(argv[2]) : 100000);
    if (mode == L"startup" && argc > 2)
        return Startup(argv[2], argc > 3 ? _wtoi(argv[3]) : 100000, argc > 4 ? _wtoi(argv[4]) : 20000);
    if (mode == L"filter" && argc > 2) return Filter(argv[2], argc > 3 ? _wtoi(argv[3]) : 100000);
    std::printf(
        "usage: kv_lists_bench history [lines] | startup KESTREVO_EXE [lines rules] | filter KESTREVO_EXE [lines]\n");
    return 2;
}
