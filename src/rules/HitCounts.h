// How many windows each rule has blocked, and when it last did: kept in a file of its own
// beside the rule files ("RuleHits.txt"), never inside them.
//
// A rule is known by its eight stored fields (its line in a rule file): an edited rule is
// another rule and starts a new count; a public rule keeps its count across database updates
// while its fields stay the same.
//
// File format: UTF-8 with a byte-order mark, one line per rule that has blocked something:
// count "|" last block (seconds since 1970, UTC) "|" the rule's line. Lines that do not read
// are skipped, so a damaged file loses those lines only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/RuleInfo.h"

namespace kv {

inline constexpr wchar_t kHitCountsFileName[] = L"RuleHits.txt";

struct RuleHits {
    uint64_t Count = 0;
    int64_t LastHit = 0;  // seconds since 1970 (UTC); 0 = never
    bool operator==(const RuleHits&) const = default;
};

class HitCounts {
public:
    void Record(const TRuleInfo& rule, int64_t when);
    RuleHits Of(const TRuleInfo& rule) const;
    size_t Size() const { return hits_.size(); }
    void Clear() { hits_.clear(); }

    // Reads the file's bytes, replacing what is held; false when nothing in it could be read
    // (an empty file reads fine).
    bool Parse(std::string_view bytes);
    // The file's bytes for the rules of `keep` (the counts of rules that are gone are dropped),
    // most blocks first.
    std::string Format(const std::vector<RulePtr>& keep) const;

private:
    std::unordered_map<std::string, RuleHits> hits_;  // key: the rule's line
};

}  // namespace kv
