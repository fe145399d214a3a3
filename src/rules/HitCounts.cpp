/*
 * Keeps, for each rule, how many windows it has blocked and the latest block time, keyed by the
 * rule's formatted line. Record and Of look a rule up through FormatRuleLine, so two rules with
 * the same stored fields share one entry. Parse rebuilds the map from file bytes. Format writes
 * back only the rules still listed in `keep`.
 */
#include "rules/HitCounts.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "rules/RuleFile.h"
#include "rules/StrUtil.h"

namespace kv {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be the number: trailing characters or an empty cell fail, so "12a" or ""
    // is skipped rather than read as 12 or 0.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

void HitCounts::Record(const TRuleInfo& rule, int64_t when) {
    RuleHits& h = hits_[FormatRuleLine(rule)];
    ++h.Count;
    // A hit recorded with an earlier time than one already held adds to the count but leaves
    // LastHit where it is.
    h.LastHit = std::max(h.LastHit, when);
}

RuleHits HitCounts::Of(const TRuleInfo& rule) const {
    const auto it = hits_.find(FormatRuleLine(rule));
    return it == hits_.end() ? RuleHits{} : it->second;
}

bool HitCounts::Parse(std::string_view bytes) {
    hits_.clear();
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::wstring text;
    Utf8ToWideLenient(bytes, text);
    // Counts every non-empty line, readable or not, so Parse reports false only when there was
    // something to read and none of it read.
    size_t lines = 0;
    for (const std::wstring& line : SplitAtLineBreaks(text)) {
        if (line.empty()) continue;
        ++lines;
        const size_t a = line.find(L'|');
        // With a single "|", `b` stays npos and the line is skipped below.
        const size_t b = a == std::wstring::npos ? a : line.find(L'|', a + 1);
        if (b == std::wstring::npos) continue;
        RuleHits h;
        TRuleInfo rule;
        if (!ParseNumber(WideToUtf8(line.substr(0, a)), h.Count) ||
            !ParseNumber(WideToUtf8(line.substr(a + 1, b - a - 1)), h.LastHit) ||
            !ParseRuleFileLine(std::wstring_view(line).substr(b + 1), rule))
            continue;
        // The key in its one written form, whatever spelling the file had ("01" and "1").
        RuleHits& held = hits_[FormatRuleLine(rule)];
        held.Count += h.Count;
        held.LastHit = std::max(held.LastHit, h.LastHit);
    }
    return lines == 0 || !hits_.empty();
}

std::string HitCounts::Format(const std::vector<RulePtr>& keep) const {
    std::vector<std::pair<std::string, RuleHits>> rows;
    std::unordered_set<std::string> taken;  // a rule listed twice is one rule
    for (const RulePtr& r : keep) {
        if (!r) continue;
        std::string key = FormatRuleLine(*r);
        const auto it = hits_.find(key);
        // Rules without an entry or with a zero count are not written; a rule listed twice in
        // `keep` is written once, at its first place.
        if (it == hits_.end() || it->second.Count == 0 || !taken.insert(key).second) continue;
        rows.emplace_back(std::move(key), it->second);
    }
    // Stable, so rules with equal counts stay in the order `keep` lists them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& x, const auto& y) { return x.second.Count > y.second.Count; });
    std::string out(kUtf8Bom);
    for (const auto& [key, h] : rows)
        out += std::to_string(h.Count) + '|' + std::to_string(h.LastHit) + '|' + key + "\r\n";
    return out;
}

}  // namespace kv
