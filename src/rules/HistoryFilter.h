// The history list's find box: the lines that hold the text typed so far, without regard to
// case. Each keystroke costs one pass over the text of the history at most; a text that only
// grows (the usual typing) looks only at the lines that matched before, and lines added since.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/History.h"

namespace kv {

class HistoryFilter {
public:
    // The indexes of the store's lines that hold `query` (all lines for an empty one), oldest
    // first.
    void Apply(const HistoryStore& store, std::wstring_view query, std::vector<uint32_t>& rows);
    // The store's lines changed other than by appending (cleared, reloaded).
    void Reset();

private:
    void Fold(const HistoryStore& store);

    std::wstring folded_;     // the store's text, folded, kept in step as lines are appended
    size_t foldedLines_ = 0;  // lines of the store in folded_
    std::vector<size_t> starts_;
    std::wstring lastQuery_;  // folded
    std::vector<uint32_t> lastRows_;
    size_t lastLines_ = 0;  // lines of the store when lastRows_ was found
    bool haveLast_ = false;
};

}  // namespace kv
