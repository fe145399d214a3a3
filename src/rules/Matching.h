// Finding the window each rule matches in one snapshot.
//
// The plain searches (FindByCaption, FindByClass) walk the snapshot for one rule; they are
// the reference. ScanIndex gives the same answers for every rule at once: it is built from
// the rules when they change, and per tick it costs one pass over the snapshot's titles
// (one multi-pattern automaton over all captions) plus one lookup per rule, instead of
// rules x windows substring searches.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rules/Desktop.h"
#include "rules/RuleInfo.h"

namespace kv {

struct TWinCap {
    std::wstring Caption;
    std::wstring ExeName;
    WinHandle Handle = 0;
};

struct TWinCls {
    std::wstring ClassName;
    std::wstring Size;
    std::wstring ExeName;
    WinHandle Handle = 0;
};

struct FindResult {
    bool found = false;
    WinHandle handle = 0;
    bool byProc = false;

    bool operator==(const FindResult&) const = default;
};

// First entry, topmost first, whose title contains caption (case-sensitive) or, when
// procName is not empty, whose process file name equals it.
FindResult FindByCaption(const std::vector<TWinCap>& list, const std::wstring& caption, const std::wstring& procName);
// First entry whose class and size text both equal the given ones (an empty one never
// equals), or whose process file name equals a non-empty procName.
FindResult FindByClass(const std::vector<TWinCls>& list, const std::wstring& className, const std::wstring& size,
                       const std::wstring& procName);

// What the scan looks up for a rule: ProcName only counts when ForceTerminate is set.
inline const std::wstring& EffectiveProcName(const TRuleInfo& r) {
    static const std::wstring empty;
    return r.ForceTerminate ? r.ProcName : empty;
}

class ScanIndex {
public:
    explicit ScanIndex(const std::vector<RulePtr>& rules);

    // results[i] is what the plain search would find for rule i in this snapshot.
    void Match(const std::vector<TWinCap>& caps, const std::vector<TWinCls>& clss, std::vector<FindResult>& results) const;

    size_t RuleCount() const { return rules_.size(); }

    // Whether a window of this class can match any rule by class and size: only then does
    // the snapshot need its size.
    bool WantsSize(const std::wstring& className) const { return sizeClasses_.count(className) != 0; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct RuleKeys {
        enum Kind : uint8_t { Inert, ByCaption, ByClass } kind = Inert;
        uint32_t pattern = kNone;  // caption pattern id, or class+size key id
        uint32_t proc = kNone;     // process name id, kNone when not used
    };

    // Aho-Corasick automaton over the captions, on UTF-16 code units.
    struct Node {
        uint32_t firstEdge = 0, edgeCount = 0;  // sorted slice of edges_
        uint32_t fail = 0;
        uint32_t output = kNone;      // pattern ending exactly here
        uint32_t dictLink = kNone;    // nearest node on the fail chain that ends a pattern
    };
    struct Edge {
        wchar_t ch;
        uint32_t to;
    };

    uint32_t Step(uint32_t node, wchar_t ch) const;
    uint32_t Child(uint32_t node, wchar_t ch) const;
    void BuildAutomaton(const std::vector<std::wstring>& patterns);

    std::vector<RuleKeys> rules_;
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<uint32_t> rootNext_;  // dense transitions out of the root
    uint32_t patternCount_ = 0;
    std::unordered_map<std::wstring, uint32_t> procIds_;
    std::unordered_map<std::wstring, uint32_t> classSizeIds_;  // key: class + '\n' + size
    std::unordered_set<std::wstring> sizeClasses_;
};

}  // namespace kv
