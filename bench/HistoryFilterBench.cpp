// The history list's find box over 100,000 lines: what one keystroke costs the filter. The
// worst case is a text that is not the previous one grown (a deleted or replaced character,
// a pasted text): one pass over the whole history. The first keystroke after a load or a
// clearing also folds the whole history once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rules/History.h"
#include "rules/HistoryFilter.h"

using namespace kv;

namespace {

// A history of `lines` blocks: mixed Chinese and Latin titles from a few dozen programs.
std::filesystem::path WriteHistory(size_t lines) {
    static const char* const titles[] = {"今日热点资讯 ",  "Daily News Popup ", "游戏助手推荐 ",
                                         "安全卫士 提示 ", "Update available ", "迷你新闻 "};
    std::mt19937 rng(7);
    std::string bytes = "\xEF\xBB\xBF";
    for (size_t i = 0; i < lines; ++i) {
        bytes += titles[rng() % 6] + std::to_string(rng() % 100000) + "|popup" + std::to_string(rng() % 40) +
                 ".exe|2026/12/" + std::to_string(1 + i % 28) + " 10:" + std::to_string(10 + i % 50) + ":" +
                 std::to_string(10 + i % 49) + "\r\n";
    }
    const auto path = std::filesystem::temp_directory_path() / ("kv_filter_bench_" + std::to_string(lines) + ".txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct LoadedHistory {
    explicit LoadedHistory(size_t lines) : path(WriteHistory(lines)), store(path, Utf8Only()) {
        std::wstring error;
        if (!store.Load(error) || store.LineCount() != lines) throw std::runtime_error("the history did not load");
    }
    ~LoadedHistory() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    static AnsiCodec Utf8Only() {
        return AnsiCodec{[](std::string_view b) { return std::wstring(b.begin(), b.end()); },
                         [](std::wstring_view, std::string& out) {
                             out.clear();
                             return false;
                         }};
    }
    std::filesystem::path path;
    HistoryStore store;
};

// Typing "popup17.exe" into the box, one keystroke per step, then deleting it again: each
// iteration is one keystroke.
void BM_FilterTyping(benchmark::State& state) {
    LoadedHistory h(static_cast<size_t>(state.range(0)));
    HistoryFilter filter;
    std::vector<uint32_t> rows;
    const std::wstring word = L"popup17.exe";
    std::vector<std::wstring> steps;
    for (size_t n = 1; n <= word.size(); ++n) steps.push_back(word.substr(0, n));
    for (size_t n = word.size() - 1; n > 0; --n) steps.push_back(word.substr(0, n));
    filter.Apply(h.store, L"", rows);
    size_t step = 0;
    for (auto _ : state) {
        filter.Apply(h.store, steps[step], rows);
        benchmark::DoNotOptimize(rows.data());
        step = (step + 1) % steps.size();
    }
    state.SetLabel("mean of typing and deleting a word");
}

// Every keystroke a whole pass: two texts neither of which holds the other, in turn; the
// first is in every line, the second in a few.
void BM_FilterWholePass(benchmark::State& state) {
    LoadedHistory h(static_cast<size_t>(state.range(0)));
    HistoryFilter filter;
    std::vector<uint32_t> rows;
    const std::wstring texts[] = {L"popup", L"热点资讯 12"};
    filter.Apply(h.store, texts[1], rows);
    size_t i = 0;
    for (auto _ : state) {
        filter.Apply(h.store, texts[i++ % 2], rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel("worst keystroke: one pass over every line");
}

// The first keystroke after the history was loaded or cleared: the history is folded once.
void BM_FilterFirstKeystroke(benchmark::State& state) {
    LoadedHistory h(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> rows;
    for (auto _ : state) {
        HistoryFilter filter;
        filter.Apply(h.store, L"p", rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel("fresh filter: folding every line, then the pass");
}

BENCHMARK(BM_FilterTyping)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterWholePass)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterFirstKeystroke)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
