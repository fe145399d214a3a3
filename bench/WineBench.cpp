// Benchmarks that need the real window system (run under Wine):
//   kv_wine_bench snapshot [windows]      cost of one snapshot of the desktop: every window's
//                                         process and class read anew on each tick, against
//                                         the engine's cache that keeps them per window
//   kv_wine_bench latency KESTREVO_DIR [popups]
//                                         starts Kestrevo.exe from that folder (its
//                                         PublicData.txt must block the title below) beside 50
//                                         ordinary windows, opens popups at random moments and
//                                         prints the median and 95th percentile time from each
//                                         one's WM_SHOWWINDOW (inside CreateWindowEx) to its
//                                         destruction; once with the scan on the timer alone,
//                                         once driven by window events, the same moments for both
//   kv_wine_bench burst KESTREVO_DIR [bursts]
//                                         the same for bursts of 20 popups opened at once: the
//                                         time from the first shown to the last destroyed
//   kv_wine_bench idle KESTREVO_DIR [seconds]
//                                         Kestrevo's CPU use while 50 ordinary windows are
//                                         open, in both modes, as Linux counts it for the Wine
//                                         process (/proc, 10 ms steps) and as Wine reports it
//   kv_wine_bench storm KESTREVO_DIR [seconds]
//                                         Kestrevo's CPU use and its passes while one window
//                                         retitles itself 1,000 times a second
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "rules/Engine.h"
#include "support/TestSupport.h"
#include "win/Win32Desktop.h"

using namespace kv;
using Clock = std::chrono::steady_clock;

namespace {

const wchar_t kLatencyTitle[] = L"Kestrevo 演示弹窗 (bench)";

struct NoRecord : BlockRecorder {
    void RecordBlock(const std::wstring&, const std::wstring&) override {}
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Ordinary windows spread over several processes, as on a real desktop.
std::vector<kvtest::Popup> OpenOrdinaryWindows(int count, const wchar_t* prefix) {
    std::vector<kvtest::Popup> popups;
    const int perProcess = 5;
    for (int made = 0; made < count; made += perProcess) {
        std::wstring opts;
        for (int i = made; i < std::min(count, made + perProcess); ++i) {
            if (i != made) opts += L" --window";
            opts += L" --title \"" + std::wstring(prefix) + L" " + std::to_wstring(i) + L"\" --pos " +
                    std::to_wstring(20 + i * 7) + L" " + std::to_wstring(20 + i * 5);
        }
        popups.push_back(kvtest::StartPopup(opts));
    }
    return popups;
}

int Snapshot(int windows) {
    auto popups = OpenOrdinaryWindows(windows, L"Document");
    Win32Desktop desktop;
    RuleList rules;
    NoRecord none;
    ScanEngine warm(desktop, rules, none);
    warm.TakeWindowSnapshot();
    std::printf("titled top-level windows in the snapshot: %zu\n", warm.WinCapList().size());

    const int ticks = 100;
    auto t0 = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        ScanEngine fresh(desktop, rules, none);  // no cache: process and class read for every window
        fresh.UseLinearSearch(true);             // and every size, as a plain snapshot reads them
        fresh.TakeWindowSnapshot();
    }
    const double uncached = Ms(Clock::now() - t0) / ticks;
    t0 = Clock::now();
    for (int i = 0; i < ticks; ++i) warm.TakeWindowSnapshot();
    const double cached = Ms(Clock::now() - t0) / ticks;
    std::printf("snapshot, every window read anew: %.3f ms per tick (%.1f us per window)\n", uncached,
                1000.0 * uncached / std::max<size_t>(1, warm.WinCapList().size()));
    std::printf("snapshot, process and class cached: %.3f ms per tick (%.1f us per window)\n", cached,
                1000.0 * cached / std::max<size_t>(1, warm.WinCapList().size()));
    std::printf("snapshot ratio uncached/cached: %.1f\n", uncached / cached);

    // Where a cached tick's time goes, call by call over the same windows.
    std::vector<WinHandle> all;
    desktop.TopLevelWindows(all);
    auto per = [&](const char* what, auto&& call) {
        const auto s = Clock::now();
        for (int i = 0; i < ticks; ++i) call();
        std::printf("  %-24s %.3f ms per tick\n", what, Ms(Clock::now() - s) / ticks);
    };
    per("walk of the Z order", [&] { desktop.TopLevelWindows(all); });
    per("titles", [&] {
        for (auto w : all) desktop.SnapshotTitle(w);
    });
    per("rectangles", [&] {
        WinRect r;
        for (auto w : all) desktop.Rect(w, r);
    });
    return 0;
}

// A bench popup's moments: shown (its WM_SHOWWINDOW, which CreateWindowEx sends for a window
// created visible) and destroyed (WM_DESTROY). A time taken after CreateWindowEx returns would
// miss what happens inside it.
struct Moments {
    Clock::time_point created{}, shown{}, closeAsked{}, destroyed{};
    bool gone = false;
};

LRESULT CALLBACK PopupProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE)
        SetWindowLongPtrW(h, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    auto* moments = reinterpret_cast<Moments*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (moments && m == WM_SHOWWINDOW && w && moments->shown == Clock::time_point{}) moments->shown = Clock::now();
    if (moments && m == WM_CREATE) moments->created = Clock::now();
    if (moments && m == WM_CLOSE && moments->closeAsked == Clock::time_point{}) moments->closeAsked = Clock::now();
    if (moments && m == WM_DESTROY) {
        moments->destroyed = Clock::now();
        moments->gone = true;
    }
    return DefWindowProcW(h, m, w, l);
}

HWND OpenBenchPopup(Moments* moments, int x, int y) {
    static const ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PopupProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvBenchPopup";
        return RegisterClassW(&wc);
    }();
    (void)cls;
    return CreateWindowExW(0, L"KvBenchPopup", kLatencyTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 400, 300, nullptr,
                           nullptr, GetModuleHandleW(nullptr), moments);
}

enum class Mode { TimerOnly, Events };
const char* ModeName(Mode m) {
    return m == Mode::TimerOnly ? "timer only (360 ms)" : "window events + timer";
}

// The Linux process of a Wine program whose command line holds marker: the operating system's
// own count of its CPU time is in /proc, which Wine shows as Z:\proc.
DWORD UnixPidOf(const std::string& marker) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    DWORD found = 0;
    do {
        const DWORD pid = static_cast<DWORD>(_wtoi(fd.cFileName));
        if (pid == 0) continue;
        std::string cmd = kvtest::ReadFileBytes(L"Z:\\proc\\" + std::to_wstring(pid) + L"\\cmdline");
        if (cmd.find(marker) != std::string::npos && cmd.find("kv_wine_bench") == std::string::npos) found = pid;
    } while (!found && FindNextFileW(find, &fd));
    FindClose(find);
    return found;
}

// utime + stime of a Linux process in seconds (clock ticks of 10 ms); -1 when unreadable.
double UnixCpuSeconds(DWORD unixPid) {
    const std::string stat = kvtest::ReadFileBytes(L"Z:\\proc\\" + std::to_wstring(unixPid) + L"\\stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields after the command's closing parenthesis start with field 3 (state); utime and
    // stime are fields 14 and 15.
    unsigned long long utime = 0, stime = 0;
    int field = 2;
    size_t at = close + 1;
    while (at < stat.size() && field < 15) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        const size_t end = stat.find(' ', at);
        ++field;
        if (field == 14) utime = std::strtoull(stat.c_str() + at, nullptr, 10);
        if (field == 15) stime = std::strtoull(stat.c_str() + at, nullptr, 10);
        at = end == std::string::npos ? stat.size() : end;
    }
    return (utime + stime) / 100.0;
}

double CpuSeconds(HANDLE process) {
    FILETIME c, e, k, u;
    if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
    auto v = [](FILETIME f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

struct Kestrevo {
    kvtest::Process process;
    DWORD unixPid = 0;
    HWND main = nullptr;

    unsigned long long Passes() const {
        DWORD_PTR n = 0;
        SendMessageTimeoutW(main, kv::WM_KVQUERYPASSES, 0, 0, SMTO_ABORTIFHUNG, 2000, &n);
        return n;
    }
};

Kestrevo StartKestrevo(const std::wstring& dir, Mode mode) {
    Kestrevo k;
    // The child inherits the environment: KESTREVO_SCAN_EVENTS=0 leaves its event hooks off.
    SetEnvironmentVariableW(L"KESTREVO_SCAN_EVENTS", mode == Mode::TimerOnly ? L"0" : nullptr);
    // A parameter skips the single-instance check, so a running copy elsewhere does not matter;
    // it also marks the process for the /proc lookup.
    const std::string marker = "kvbench" + std::to_string(GetCurrentProcessId()) + (mode == Mode::Events ? "e" : "t");
    k.process.Start(kvtest::QuoteArg(dir + L"\\Kestrevo.exe") + L" " + std::wstring(marker.begin(), marker.end()), dir);
    SetEnvironmentVariableW(L"KESTREVO_SCAN_EVENTS", nullptr);
    // Ready once it has loaded its rules and runs its passes.
    // Its own main window: another Kestrevo may be running on this desktop.
    const auto ownMain = [&] {
        for (HWND w = FindWindowExW(nullptr, nullptr, L"TFrmDizedAV", nullptr); w;
             w = FindWindowExW(nullptr, w, L"TFrmDizedAV", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == k.process.Pid()) return w;
        }
        return HWND{};
    };
    kvtest::WaitUntil([&] { return (k.main = ownMain()) != nullptr; }, 10000);
    kvtest::WaitUntil([&] { return k.Passes() >= 2; }, 10000);
    k.unixPid = UnixPidOf(marker);
    return k;
}

// Pumps this thread's messages (Kestrevo's close request arrives as a sent message) until
// pred holds or the time is up.
bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        kvtest::PumpMessages();
    }
    return true;
}

void Pause(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

struct Figures {
    size_t count = 0;
    double median = 0, p95 = 0, max = 0;
};

Figures Summarize(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f = {ms.size(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
    return f;
}

Figures Latency(const std::wstring& dir, Mode mode, int popups) {
    Kestrevo k = StartKestrevo(dir, mode);
    if (!k.process.Running()) return std::printf("Kestrevo did not start\n"), Figures{};
    std::mt19937 rng(7);  // the same moments in both modes
    std::vector<double> ms;
    for (int i = 0; i < popups; ++i) {
        Pause(100 + rng() % 600);  // a random moment
        Moments m;
        HWND w = OpenBenchPopup(&m, 300, 200);
        if (!PumpUntil([&] { return m.gone; }, 5000)) {
            DestroyWindow(w);
            std::printf("popup %d was not blocked within 5 s\n", i);
            continue;
        }
        ms.push_back(Ms(m.destroyed - m.shown));
        if (getenv("KV_BENCH_DETAIL"))
            std::printf("  created->shown %.1f, shown->close %.1f, close->destroyed %.1f ms\n", Ms(m.shown - m.created),
                        Ms(m.closeAsked - m.shown), Ms(m.destroyed - m.closeAsked));
    }
    k.process.Terminate(0);
    const Figures f = Summarize(ms);
    std::printf(
        "%-22s popups blocked %zu of %d; shown to destroyed: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n",
        ModeName(mode), f.count, popups, f.median, f.p95, f.max);
    std::fflush(stdout);
    return f;
}

Figures Bursts(const std::wstring& dir, Mode mode, int bursts) {
    Kestrevo k = StartKestrevo(dir, mode);
    if (!k.process.Running()) return std::printf("Kestrevo did not start\n"), Figures{};
    std::mt19937 rng(11);
    std::vector<double> ms, opening, afterLast;
    size_t within100 = 0;
    for (int b = 0; b < bursts; ++b) {
        Pause(300 + rng() % 500);
        std::vector<Moments> m(20);
        std::vector<HWND> w;
        for (int i = 0; i < 20; ++i) w.push_back(OpenBenchPopup(&m[i], 100 + 25 * i, 80 + 15 * i));
        const bool all =
            PumpUntil([&] { return std::all_of(m.begin(), m.end(), [](auto& x) { return x.gone; }); }, 5000);
        if (!all) {
            for (HWND h : w) DestroyWindow(h);
            std::printf("burst %d: not every popup was blocked within 5 s\n", b);
            continue;
        }
        Clock::time_point first = m[0].shown, lastShown = m[0].shown, last = m[0].destroyed;
        for (auto& x : m)
            first = std::min(first, x.shown), lastShown = std::max(lastShown, x.shown),
            last = std::max(last, x.destroyed);
        ms.push_back(Ms(last - first));
        opening.push_back(Ms(lastShown - first));
        afterLast.push_back(Ms(last - lastShown));
        within100 += ms.back() <= 100;
    }
    k.process.Terminate(0);
    const Figures f = Summarize(ms);
    std::printf(
        "%-22s bursts of 20 popups: %zu of %d all gone within 100 ms; first shown to last destroyed: median %.1f ms, "
        "max %.1f ms\n",
        ModeName(mode), within100, bursts, f.median, f.max);
    // This thread opens the 20 popups one after another under Wine, which takes a while of its
    // own: the time from the last one shown to the last one gone is the blocker's part.
    std::printf(
        "%-22s   of it opening the 20: median %.1f ms; last shown to last destroyed: median %.1f ms, max %.1f ms\n", "",
        Summarize(opening).median, Summarize(afterLast).median, Summarize(afterLast).max);
    std::fflush(stdout);
    return f;
}

struct Usage {
    double procCpu = -1, windowsCpu = 0, wall = 0;
    unsigned long long passes = 0;
};

// Kestrevo's CPU time over a period, as Linux counts it for its process and as Wine reports it.
Usage Measure(const Kestrevo& k, int seconds) {
    Usage u;
    const double p0 = UnixCpuSeconds(k.unixPid), c0 = CpuSeconds(k.process.Handle());
    const unsigned long long n0 = k.Passes();
    const auto t0 = Clock::now();
    Pause(static_cast<DWORD>(seconds) * 1000);
    u.wall = Ms(Clock::now() - t0) / 1000;
    const double p1 = UnixCpuSeconds(k.unixPid);
    u.procCpu = (k.unixPid == 0 || p0 < 0 || p1 < 0) ? -1 : p1 - p0;
    u.windowsCpu = CpuSeconds(k.process.Handle()) - c0;
    u.passes = k.Passes() - n0;
    return u;
}

void PrintUsage(const char* what, Mode mode, const Usage& u) {
    std::printf(
        "%-22s %s: %.2f %% of one core by /proc (%.2f s CPU in %.1f s), %.2f %% by Wine's count; %llu passes (%.1f a "
        "second)\n",
        ModeName(mode), what, u.procCpu < 0 ? -1.0 : 100 * u.procCpu / u.wall, u.procCpu, u.wall,
        100 * u.windowsCpu / u.wall, u.passes, u.passes / u.wall);
    std::fflush(stdout);
}

int Idle(const std::wstring& dir, int seconds) {
    for (Mode mode : {Mode::TimerOnly, Mode::Events}) {
        Kestrevo k = StartKestrevo(dir, mode);
        if (!k.process.Running()) return std::printf("Kestrevo did not start\n"), 1;
        PrintUsage("idle beside 50 ordinary windows", mode, Measure(k, seconds));
        k.process.Terminate(0);
    }
    return 0;
}

// One window retitles itself 1,000 times a second (a stand-in: Wine 8 sends no rename events of
// its own, so the fixture tells them as Windows would).
int Storm(const std::wstring& dir, int seconds) {
    Kestrevo k = StartKestrevo(dir, Mode::Events);
    if (!k.process.Running()) return std::printf("Kestrevo did not start\n"), 1;
    kvtest::Popup storm = kvtest::StartPopup(L"--title \"Ordinary title storm\" --rename-rate 1000");
    if (storm.windows.empty()) return std::printf("the storm fixture did not start\n"), 1;
    const auto renames = [&] {
        wchar_t buf[128] = {};
        GetWindowTextW(storm.Main(), buf, 128);
        const wchar_t* space = std::wcsrchr(buf, L' ');
        return space ? _wtoi(space + 1) : 0;
    };
    Pause(1000);
    const int r0 = renames();
    const Usage u = Measure(k, seconds);
    const int r1 = renames();
    std::printf("rename storm: %.0f renames a second from one window\n", (r1 - r0) / u.wall);
    PrintUsage("during the rename storm", Mode::Events, u);
    storm.process.Terminate(0);
    k.process.Terminate(0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    const auto arg = [&](int i, int def) { return argc > i ? _wtoi(argv[i]) : def; };
    if (mode == L"snapshot") return Snapshot(arg(2, 43));
    if (argc < 3) {
        std::printf(
            "usage: kv_wine_bench snapshot [windows] | latency DIR [popups] | burst DIR [bursts] |"
            " idle DIR [seconds] | storm DIR [seconds]\n");
        return 2;
    }
    const std::wstring dir = argv[2];
    if (mode == L"storm") return Storm(dir, arg(3, 20));
    // Beside 50 ordinary windows, as on a real desktop.
    auto windows = OpenOrdinaryWindows(50, L"Ordinary window");
    if (mode == L"latency") {
        const int popups = arg(3, 40);
        const Figures timer = Latency(dir, Mode::TimerOnly, popups), events = Latency(dir, Mode::Events, popups);
        if (timer.count == 0 || events.count == 0) return 1;
        std::printf("event-driven against timer only: median %.1f times, 95th percentile %.1f times shorter\n",
                    timer.median / std::max(0.1, events.median), timer.p95 / std::max(0.1, events.p95));
        return 0;
    }
    if (mode == L"burst") {
        const int bursts = arg(3, 20);
        Bursts(dir, Mode::TimerOnly, bursts);
        Bursts(dir, Mode::Events, bursts);
        return 0;
    }
    if (mode == L"idle") return Idle(dir, arg(3, 60));
    std::printf("unknown mode\n");
    return 2;
}
