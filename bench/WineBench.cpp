// Benchmarks that need the real window system (run under Wine):
//   kv_wine_bench snapshot [windows]      cost of one snapshot of the desktop: every window's
//                                         process and class read anew on each tick, against
//                                         the engine's cache that keeps them per window
//   kv_wine_bench latency KESTREVO_DIR [popups]
//                                         starts Kestrevo.exe from that folder (its
//                                         PublicData.txt must block the title below), opens
//                                         popups at random moments and prints the median and
//                                         95th percentile time from appearance to destruction;
//                                         once with the scan on the timer alone, once driven
//                                         by window events, the same moments for both
//   kv_wine_bench idle KESTREVO_DIR [seconds]
//                                         Kestrevo's CPU use while 50 ordinary windows are
//                                         open, in both modes
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ordinary windows spread over several processes, as on a real desktop.
std::vector<kvtest::Popup> OpenOrdinaryWindows(int count, const wchar_t* prefix) {
    std::vector<kvtest::Popup> popups;
    const int perProcess = 5;
    for (int made = 0; made < count; made += perProcess) {
        std::wstring opts;
        for (int i = made; i < std::min(count, made + perProcess); ++i) {
            if (i != made) opts += L" --window";
            opts += L" --title \"" + std::wstring(prefix) + L" " + std::to_wstring(i) + L"\" --pos " + std::to_wstring(20 + i * 7) +
                    L" " + std::to_wstring(20 + i * 5);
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
    per("titles", [&] { for (auto w : all) desktop.SnapshotTitle(w); });
    per("rectangles", [&] { WinRect r; for (auto w : all) desktop.Rect(w, r); });
    return 0;
}

LRESULT CALLBACK PopupProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

enum class Mode { TimerOnly, Events };
const char* ModeName(Mode m) { return m == Mode::TimerOnly ? "timer only (360 ms)" : "window events + timer"; }

kvtest::Process StartKestrevo(const std::wstring& dir, Mode mode) {
    kvtest::Process k;
    // The child inherits the environment: KESTREVO_SCAN_EVENTS=0 leaves its event hooks off.
    SetEnvironmentVariableW(L"KESTREVO_SCAN_EVENTS", mode == Mode::TimerOnly ? L"0" : nullptr);
    // A parameter skips the single-instance check, so a running copy elsewhere does not matter.
    k.Start(kvtest::QuoteArg(dir + L"\\Kestrevo.exe") + L" bench", dir);
    SetEnvironmentVariableW(L"KESTREVO_SCAN_EVENTS", nullptr);
    // Let it load its rules and start its timer.
    kvtest::WaitUntil([] { return FindWindowW(L"TFrmDizedAV", nullptr) != nullptr; }, 10000);
    Sleep(1000);
    return k;
}

// The blocker's WM_CLOSE arrives as a sent message, handled while this thread takes its
// messages: wait for messages (not a fixed poll) so it is handled the moment it comes.
bool WaitDestroyed(HWND w, DWORD timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsWindow(w)) {
        if (Clock::now() >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        kvtest::PumpMessages();
    }
    return true;
}

struct Figures {
    size_t blocked = 0;
    double median = 0, p95 = 0, max = 0;
};

Figures Latency(const std::wstring& dir, Mode mode, int popups) {
    Figures f;
    kvtest::Process k = StartKestrevo(dir, mode);
    if (!k.Running()) return std::printf("Kestrevo did not start\n"), f;
    WNDCLASSW wc{};
    wc.lpfnWndProc = PopupProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KvBenchPopup";
    RegisterClassW(&wc);
    std::mt19937 rng(7);  // the same moments in both modes
    std::vector<double> ms;
    for (int i = 0; i < popups; ++i) {
        kvtest::WaitUntil([] { return false; }, 100 + rng() % 600);  // a random moment, pumping
        HWND w = CreateWindowExW(0, L"KvBenchPopup", kLatencyTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 300, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        const auto shown = Clock::now();
        const bool gone = WaitDestroyed(w, 5000);
        if (!gone) {
            DestroyWindow(w);
            std::printf("popup %d was not blocked within 5 s\n", i);
            continue;
        }
        ms.push_back(Ms(Clock::now() - shown));
    }
    k.Terminate(0);
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f = {ms.size(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
    std::printf("%-22s popups blocked %zu of %d; appearance to destruction: median %.0f ms, 95th percentile %.0f ms, max %.0f ms\n",
                ModeName(mode), f.blocked, popups, f.median, f.p95, f.max);
    std::fflush(stdout);
    return f;
}

int Latency(const std::wstring& dir, int popups) {
    const Figures timer = Latency(dir, Mode::TimerOnly, popups);
    const Figures events = Latency(dir, Mode::Events, popups);
    if (timer.blocked == 0 || events.blocked == 0) return 1;
    std::printf("event-driven against timer only: median %.1f times, 95th percentile %.1f times shorter\n",
                timer.median / std::max(0.1, events.median), timer.p95 / std::max(0.1, events.p95));
    return 0;
}

double CpuSeconds(HANDLE process) {
    FILETIME c, e, k, u;
    if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
    auto v = [](FILETIME f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

int Idle(const std::wstring& dir, int seconds) {
    auto windows = OpenOrdinaryWindows(50, L"Ordinary window");
    for (Mode mode : {Mode::TimerOnly, Mode::Events}) {
        kvtest::Process k = StartKestrevo(dir, mode);
        if (!k.Running()) return std::printf("Kestrevo did not start\n"), 1;
        const double c0 = CpuSeconds(k.Handle());
        const auto t0 = Clock::now();
        kvtest::WaitUntil([] { return false; }, seconds * 1000, 50);
        const double cpu = CpuSeconds(k.Handle()) - c0;
        const double wall = Ms(Clock::now() - t0) / 1000;
        k.Terminate(0);
        std::printf("%-22s idle with 50 ordinary windows: %.2f s CPU in %.1f s = %.2f %% of one core (%.2f ms per 360 ms tick)\n",
                    ModeName(mode), cpu, wall, 100 * cpu / wall, 1000 * cpu / (wall / 0.36));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"snapshot") return Snapshot(argc > 2 ? _wtoi(argv[2]) : 43);
    if (mode == L"latency" && argc > 2) return Latency(argv[2], argc > 3 ? _wtoi(argv[3]) : 40);
    if (mode == L"idle" && argc > 2) return Idle(argv[2], argc > 3 ? _wtoi(argv[3]) : 10);
    std::printf("usage: kv_wine_bench snapshot [windows] | latency KESTREVO_DIR [popups] | idle KESTREVO_DIR [seconds]\n");
    return 2;
}
