// Finding the window each rule matches in one snapshot.
//
// The plain searches (FindAllByCaption, FindAllByClass) walk the snapshot for one rule; they
// are the reference. ScanIndex gives the same answers for every rule at once: it is built
// from the rules when they change, and per tick it costs one pass over the snapshot's titles
// (one multi-pattern automaton over all captions) plus a merge of two short lists per rule,
// instead of rules x windows substring searches.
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

// One window a rule matches: directly (by title, or by class and size), or by its
// process file name alone.
struct Hit {
    WinHandle handle = 0;
    bool byProc = false;

    bool operator==(const Hit&) const = default;
};

// Every entry, topmost first, whose title contains caption (case-sensitive) or, when
// procName is not empty, whose process file name equals it. A window that matches both
// ways is a direct match.
void FindAllByCaption(const std::vector<TWinCap>& list, const std::wstring& caption, const std::wstring& procName,
                      std::vector<Hit>& out);
// Every entry whose class and size text both equal the given ones (an empty one never
// equals), or whose process file name equals a non-empty procName.
void FindAllByClass(const std::vector<TWinCls>& list, const std::wstring& className, const std::wstring& size,
                    const std::wstring& procName, std::vector<Hit>& out);

// What every rule matches in one snapshot: rule i's windows, topmost first, are
// hits[start[i]] up to hits[start[i + 1]].
struct MatchLists {
    std::vector<uint32_t> start;
    std::vector<Hit> hits;

    size_t Count(size_t rule) const { return start[rule + 1] - start[rule]; }
    const Hit& At(size_t rule, size_t k) const { return hits[start[rule] + k]; }
};

// What the scan looks up for a rule: ProcName only counts when ForceTerminate is set.
inline const std::wstring& EffectiveProcName(const TRuleInfo& r) {
    static const std::wstring empty;
    return r.ForceTerminate ? r.ProcName : empty;
}

class ScanIndex {
public:
    explicit ScanIndex(const std::vector<RulePtr>& rules);

    // For every rule, what the plain searches find in this snapshot.
    void Match(const std::vector<TWinCap>& caps, const std::vector<TWinCls>& clss, MatchLists& out) const;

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
        uint32_t output = kNone;    // pattern ending exactly here
        uint32_t dictLink = kNone;  // nearest node on the fail chain that ends a pattern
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
