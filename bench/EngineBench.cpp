// One scan tick's matching for many rules against a desktop of windows: the plain linear
// search of every rule against the snapshot, and the index. Google Benchmark timings, and
// with --callgrind=linear|indexed a fixed workload for instruction counts under callgrind
// (scripts/bench.sh runs both and prints the ratio).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rules/Matching.h"

using namespace kv;

namespace {

// caps[i] and clss[i] describe the same window: both are pushed in one loop pass with the same exe
// and handle, so the caption and class views of window i stay aligned.
struct Workload {
    std::vector<RulePtr> rules;
    std::vector<TWinCap> caps;
    std::vector<TWinCls> clss;
};

std::wstring Word(std::mt19937& rng) {
    static const std::vector<std::wstring> syllables = {
        L"广告", L"推荐", L"资讯", L"弹窗", L"新闻", L"热点", L"游戏", L"助手", L"安全", L"卫士",   L"浏览",
        L"Ad",   L"Pop",  L"News", L"Info", L"Win",  L"Tip",  L"Box",  L"Hot",  L"Mini", L"Update", L"Daily"};
    // Picks one of the 22 syllables uniformly. Three joined with a number give both caption rules
    // and popup titles, so a popup title can equal some rule's caption.
    return syllables[rng() % syllables.size()];
}

// A public database's shape: mostly caption rules (with a class or size now and then), some
// "*" class+size rules, some process rules; windows with ordinary titles, a few popups.
Workload Make(size_t ruleCount, size_t windowCount, uint32_t seed = 42) {
    // The fixed seed (42 by default) makes every run build the same workload. This lets the linear
    // and indexed callgrind runs count instructions over identical rules and windows.
    std::mt19937 rng(seed);
    Workload w;
    for (size_t i = 0; i < ruleCount; ++i) {
        TRuleInfo r;
        // kind is 0..9: 0..6 (70%) are caption rules, 7..8 (20%) are "*" class+size rules, and 9
        // (10%) are process rules that force termination.
        const auto kind = rng() % 10;
        if (kind < 7) {
            r.Caption = Word(rng) + Word(rng) + Word(rng) + std::to_wstring(rng() % 1000);
            // One caption rule in three also needs a class, TPopup0..TPopup49, while windows draw
            // classes from TPopup0..TPopup399.
            if (rng() % 3 == 0) r.ClassName = L"TPopup" + std::to_wstring(rng() % 50);
        } else if (kind < 9) {
            r.Caption = L"*";
            r.ClassName = L"TPopup" + std::to_wstring(rng() % 200);
            // The size text is "W*H" with W in 200..599 and H in 150..449, the same ranges the
            // windows get below, so some windows can match.
            r.Size = std::to_wstring(200 + rng() % 400) + L"*" + std::to_wstring(150 + rng() % 300);
        } else {
            r.Caption = Word(rng) + Word(rng) + std::to_wstring(rng() % 1000);
            r.ProcName = L"ad" + std::to_wstring(rng() % 500) + L".exe";
            r.ForceTerminate = true;
        }
        w.rules.push_back(std::make_shared<const TRuleInfo>(r));
    }
    static const std::vector<std::wstring> ordinary = {L"Untitled - Notepad",
                                                       L"文档1 - Microsoft Word",
                                                       L"收件箱 - Outlook",
                                                       L"Program Manager",
                                                       L"Default IME",
                                                       L"MSCTFIME UI",
                                                       L"任务管理器",
                                                       L"C:\\Users\\me\\Downloads",
                                                       L"新标签页 - Google Chrome"};
    for (size_t i = 0; i < windowCount; ++i) {
        // Appending the index keeps ordinary titles distinct, e.g. "Program Manager 17".
        std::wstring title = ordinary[rng() % ordinary.size()] + L" " + std::to_wstring(i);
        if (rng() % 50 == 0) title = Word(rng) + Word(rng) + Word(rng) + std::to_wstring(rng() % 1000);  // a popup
        // About one window in 40 runs one of the 500 "adN.exe" names the process rules use; the
        // rest run app0.exe..app19.exe.
        const std::wstring exe = rng() % 40 == 0 ? L"ad" + std::to_wstring(rng() % 500) + L".exe"
                                                 : L"app" + std::to_wstring(i % 20) + L".exe";
        // Handles are distinct per window: window 3 gets 0x10000 + 12 = 0x1000C.
        const auto handle = static_cast<WinHandle>(0x10000 + i * 4);
        w.caps.push_back({title, exe, handle});
        w.clss.push_back({L"TPopup" + std::to_wstring(rng() % 400),
                          std::to_wstring(200 + rng() % 400) + L"*" + std::to_wstring(150 + rng() % 300), exe, handle});
    }
    return w;
}

// Searches every rule against the whole snapshot, one rule after another. found is reused across
// rules, and hits adds its size after each rule.
size_t LinearTick(const Workload& w) {
    size_t hits = 0;
    std::vector<Hit> found;
    for (const auto& r : w.rules) {
        // Rules with an empty caption are skipped. A "*" caption selects the class search,
        // matching on ClassName and Size instead of title.
        if (r->Caption.empty()) continue;
        if (r->Caption == L"*")
            FindAllByClass(w.clss, r->ClassName, r->Size, EffectiveProcName(*r), found);
        else
            FindAllByCaption(w.caps, r->Caption, EffectiveProcName(*r), found);
        hits += found.size();
    }
    return hits;
}

// One Match call covers every rule for both window lists. out is passed in so its storage is
// reused from tick to tick.
size_t IndexedTick(const ScanIndex& index, const Workload& w, MatchLists& out) {
    index.Match(w.caps, w.clss, out);
    return out.hits.size();
}

void BM_Linear(benchmark::State& state) {
    const Workload w = Make(state.range(0), state.range(1));
    // DoNotOptimize keeps the tick's result alive so the loop is not optimized away.
    for (auto _ : state) benchmark::DoNotOptimize(LinearTick(w));
}

void BM_Indexed(benchmark::State& state) {
    const Workload w = Make(state.range(0), state.range(1));
    // The index is built once outside the timed loop, so only matching is measured; BM_IndexBuild
    // times the build alone.
    const ScanIndex index(w.rules);
    MatchLists out;
    for (auto _ : state) benchmark::DoNotOptimize(IndexedTick(index, w, out));
}

void BM_IndexBuild(benchmark::State& state) {
    const Workload w = Make(state.range(0), 1);
    for (auto _ : state) benchmark::DoNotOptimize(ScanIndex(w.rules).RuleCount());
}

// Args are {rules, windows}, read back as state.range(0) and state.range(1) in Make.
BENCHMARK(BM_Linear)->Args({5000, 300})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Indexed)
    ->Args({5000, 300})
    ->Args({500, 300})
    ->Args({5000, 600})
    ->Args({50000, 300})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexBuild)->Args({5000, 0})->Unit(benchmark::kMicrosecond);

// The measured part of the callgrind runs: ten ticks of one kind, nothing else.
__attribute__((noinline)) size_t MeasuredLinearTicks(const Workload& w) {
    size_t hits = 0;
    for (int i = 0; i < 10; ++i) hits += LinearTick(w);
    return hits;
}

__attribute__((noinline)) size_t MeasuredIndexedTicks(const ScanIndex& index, const Workload& w) {
    size_t hits = 0;
    MatchLists out;
    for (int i = 0; i < 10; ++i) hits += IndexedTick(index, w, out);
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    // "--callgrind=" is 12 characters, so kind is whatever follows it. Any kind other than
    // "linear" runs the indexed ticks.
    if (argc >= 2 && std::strncmp(argv[1], "--callgrind=", 12) == 0) {
        const std::string kind = argv[1] + 12;
        // Optional rule and window counts follow the mode, defaulting to the benchmarks' 5000 and
        // 300.
        const size_t rules = argc >= 3 ? std::stoul(argv[2]) : 5000, windows = argc >= 4 ? std::stoul(argv[3]) : 300;
        const Workload w = Make(rules, windows);
        // The index is built in both modes, so setup is the same and only the measured function
        // differs.
        const ScanIndex index(w.rules);
        const size_t hits = kind == "linear" ? MeasuredLinearTicks(w) : MeasuredIndexedTicks(index, w);
        // Printing hits makes the measured ticks' result observable.
        std::printf("hits %zu\n", hits);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
