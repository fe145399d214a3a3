#include "rules/HistoryFilter.h"

#include <algorithm>

#include "rules/NeverTouch.h"

namespace kv {

void HistoryFilter::Reset() {
    folded_.clear();
    starts_.clear();
    foldedLines_ = 0;
    lastRows_.clear();
    haveLast_ = false;
}

void HistoryFilter::Fold(const HistoryStore& store) {
    // Lines are only ever appended while the filter lives (Reset covers the rest).
    if (foldedLines_ > store.LineCount()) Reset();
    if (foldedLines_ == store.LineCount()) return;
    const size_t from = store.LineStart(foldedLines_);
    folded_ += FoldFileName(store.Text().substr(from));
    for (size_t i = foldedLines_; i < store.LineCount(); ++i) starts_.push_back(store.LineStart(i));
    foldedLines_ = store.LineCount();
}

void HistoryFilter::Apply(const HistoryStore& store, std::wstring_view query, std::vector<uint32_t>& rows) {
    Fold(store);
    rows.clear();
    const size_t lines = store.LineCount();
    std::wstring q = FoldFileName(query);
    // The box is one line: a pasted line break finds nothing in a line.
    q.erase(std::remove_if(q.begin(), q.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }), q.end());
    if (q.empty()) {
        rows.resize(lines);
        for (size_t i = 0; i < lines; ++i) rows[i] = static_cast<uint32_t>(i);
    } else if (haveLast_ && q.find(lastQuery_) != std::wstring::npos && lastLines_ <= lines) {
        // A longer text is found only where the shorter one was.
        const std::wstring_view text(folded_);
        const auto lineView = [&](size_t i) {
            const size_t end = i + 1 < lines ? starts_[i + 1] : folded_.size();
            return text.substr(starts_[i], end - starts_[i]);
        };
        for (uint32_t i : lastRows_)
            if (lineView(i).find(q) != std::wstring_view::npos) rows.push_back(i);
        for (size_t i = lastLines_; i < lines; ++i)
            if (lineView(i).find(q) != std::wstring_view::npos) rows.push_back(static_cast<uint32_t>(i));
    } else {
        // One pass over the whole text: each hit names its line, and the search goes on from
        // the next line.
        for (size_t at = folded_.find(q); at != std::wstring::npos;) {
            const size_t line =
                static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
            rows.push_back(static_cast<uint32_t>(line));
            if (line + 1 >= lines) break;
            at = folded_.find(q, starts_[line + 1]);
        }
    }
    lastQuery_ = std::move(q);
    lastRows_ = rows;
    lastLines_ = lines;
    haveLast_ = true;
}

}  // namespace kv
