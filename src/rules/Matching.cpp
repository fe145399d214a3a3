/*
 * Finds the windows each rule hits, either by a plain scan per rule (FindAllByCaption,
 * FindAllByClass) or through a ScanIndex built once from the rule list. The index interns process
 * names, class-and-size keys and distinct caption patterns into dense ids, and builds an
 * Aho-Corasick automaton over the captions. Match then runs each window caption through the
 * automaton once, groups window positions by id, and merges the lists for each rule into one flat
 * hit array. Rule r of the list the index was built from owns out.hits[out.start[r] .. out.start[r
 * + 1]].
 */
#include "rules/Matching.h"

#include <algorithm>
#include <deque>
#include <map>

namespace kv {

// A window whose caption matches is a direct hit (false) even when its process also matches; the
// process alone gives a hit marked true.
void FindAllByCaption(const std::vector<TWinCap>& list, const std::wstring& caption, const std::wstring& procName,
                      std::vector<Hit>& out) {
    out.clear();
    for (const auto& e : list) {
        if (!caption.empty() && e.Caption.find(caption) != std::wstring::npos)
            out.push_back({e.Handle, false});
        else if (!procName.empty() && procName == e.ExeName)
            out.push_back({e.Handle, true});
    }
}

// A direct hit needs both class name and size to be non-empty and equal exactly.
void FindAllByClass(const std::vector<TWinCls>& list, const std::wstring& className, const std::wstring& size,
                    const std::wstring& procName, std::vector<Hit>& out) {
    out.clear();
    for (const auto& e : list) {
        if (!className.empty() && !size.empty() && className == e.ClassName && size == e.Size)
            out.push_back({e.Handle, false});
        else if (!procName.empty() && procName == e.ExeName)
            out.push_back({e.Handle, true});
    }
}

namespace {
template <typename Map>
uint32_t Intern(Map& map, std::wstring key) {
    const auto next = static_cast<uint32_t>(map.size());
    return map.try_emplace(std::move(key), next).first->second;
}
}  // namespace

ScanIndex::ScanIndex(const std::vector<RulePtr>& rules) {
    std::unordered_map<std::wstring, uint32_t> patternIds;
    std::vector<std::wstring> patterns;
    rules_.reserve(rules.size());
    // Exactly one RuleKeys is pushed per rule, so rules_[r] lines up with rules[r]; a rule with an
    // empty caption is pushed with its keys untouched.
    for (const auto& r : rules) {
        RuleKeys k;
        const std::wstring& proc = EffectiveProcName(*r);
        if (r->Caption.empty()) {
            rules_.push_back(k);
            continue;
        }
        if (!proc.empty()) k.proc = Intern(procIds_, proc);
        if (r->Caption == L"*") {
            k.kind = RuleKeys::ByClass;
            // Without both a class and a size, a "*" rule is keyed by its process alone.
            if (!r->ClassName.empty() && !r->Size.empty()) {
                k.pattern = Intern(classSizeIds_, r->ClassName + L'\n' + r->Size);
                sizeClasses_.insert(r->ClassName);
            }
        } else {
            k.kind = RuleKeys::ByCaption;
            const auto before = patternIds.size();
            k.pattern = Intern(patternIds, r->Caption);
            // Only a caption seen for the first time is added, so patterns[id] is the caption with
            // that id.
            if (patternIds.size() != before) patterns.push_back(r->Caption);
        }
        rules_.push_back(k);
    }
    patternCount_ = static_cast<uint32_t>(patterns.size());
    BuildAutomaton(patterns);
}

void ScanIndex::BuildAutomaton(const std::vector<std::wstring>& patterns) {
    // Trie first, with ordered children so the edge slices come out sorted.
    std::vector<std::map<wchar_t, uint32_t>> trie(1);
    std::vector<uint32_t> output(1, kNone);
    for (uint32_t id = 0; id < patterns.size(); ++id) {
        uint32_t node = 0;
        for (wchar_t ch : patterns[id]) {
            auto it = trie[node].find(ch);
            if (it == trie[node].end()) {
                trie.emplace_back();
                output.push_back(kNone);
                it = trie[node].emplace(ch, static_cast<uint32_t>(trie.size() - 1)).first;
            }
            node = it->second;
        }
        output[node] = id;
    }

    // Flattens the trie: node n's edges are edges_[firstEdge .. firstEdge + edgeCount], sorted by
    // character, which lets Child binary-search them.
    nodes_.assign(trie.size(), Node{});
    edges_.clear();
    for (uint32_t n = 0; n < trie.size(); ++n) {
        nodes_[n].firstEdge = static_cast<uint32_t>(edges_.size());
        nodes_[n].edgeCount = static_cast<uint32_t>(trie[n].size());
        nodes_[n].output = output[n];
        for (const auto& [ch, to] : trie[n]) edges_.push_back({ch, to});
    }
    // The root's transitions are a direct table over 16-bit code units; a character with no root
    // edge maps to 0, the root itself.
    rootNext_.assign(0x10000, 0);
    for (const auto& [ch, to] : trie[0]) rootNext_[static_cast<uint16_t>(ch)] = to;

    // Failure and dictionary links, breadth first.
    std::deque<uint32_t> queue;
    for (const auto& [ch, to] : trie[0]) queue.push_back(to);
    while (!queue.empty()) {
        const uint32_t n = queue.front();
        queue.pop_front();
        for (const auto& [ch, to] : trie[n]) {
            uint32_t f = nodes_[n].fail;
            // Breadth-first order means the parent's failure link, being shallower, is already set
            // when a child's is derived from it.
            nodes_[to].fail = (n == 0) ? 0 : Step(f, ch);
            const Node& fn = nodes_[nodes_[to].fail];
            // dictLink is the nearest node down the failure chain that ends a pattern, so every
            // pattern ending at a position is reached by following dictLinks.
            nodes_[to].dictLink = fn.output != kNone ? nodes_[to].fail : fn.dictLink;
            queue.push_back(to);
        }
    }
}

uint32_t ScanIndex::Child(uint32_t node, wchar_t ch) const {
    const Node& n = nodes_[node];
    const Edge* first = edges_.data() + n.firstEdge;
    const Edge* last = first + n.edgeCount;
    const Edge* it = std::lower_bound(first, last, ch, [](const Edge& e, wchar_t c) { return e.ch < c; });
    return (it != last && it->ch == ch) ? it->to : kNone;
}

// Falls back along failure links until some node has an edge for `ch`; at the root the table
// decides, giving 0 when nothing matches.
uint32_t ScanIndex::Step(uint32_t node, wchar_t ch) const {
    while (node != 0) {
        const uint32_t to = Child(node, ch);
        if (to != kNone) return to;
        node = nodes_[node].fail;
    }
    return rootNext_[static_cast<uint16_t>(ch)];
}

namespace {

// Window positions grouped by key: key k's positions, ascending, are
// at[first[k]] up to at[first[k + 1]].
struct Grouped {
    std::vector<uint32_t> first;
    std::vector<uint32_t> at;

    // From (key, position) pairs listed in ascending position order.
    void Build(size_t keys, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
        // A counting sort: count each key at first[key + 1], take prefix sums, then place
        // positions. Pairs (1,0), (0,2), (1,3) with two keys give first = [0, 1, 3] and at = [2,
        // 0, 3]. Input order is kept, so each key's positions stay ascending.
        first.assign(keys + 1, 0);
        for (const auto& [key, pos] : pairs) ++first[key + 1];
        for (size_t k = 0; k < keys; ++k) first[k + 1] += first[k];
        at.resize(pairs.size());
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (const auto& [key, pos] : pairs) at[fill[key]++] = pos;
    }
    const uint32_t* Begin(uint32_t key) const { return at.data() + first[key]; }
    const uint32_t* End(uint32_t key) const { return at.data() + first[key + 1]; }
};

}  // namespace

void ScanIndex::Match(const std::vector<TWinCap>& caps, const std::vector<TWinCls>& clss, MatchLists& out) const {
    // Every (caption pattern, window) pair, each once, windows in snapshot order.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    Grouped titles;
    if (patternCount_ != 0) {
        // lastWindow[id] is the last window that pattern was noted for, so a pattern found twice
        // in one caption yields one pair.
        std::vector<uint32_t> lastWindow(patternCount_, kNone);
        for (uint32_t i = 0; i < caps.size(); ++i) {
            uint32_t node = 0;
            for (wchar_t ch : caps[i].Caption) {
                node = Step(node, ch);
                // Starts at this node if it ends a pattern, else at the nearest one that does.
                uint32_t t = nodes_[node].output != kNone ? node : nodes_[node].dictLink;
                // Patterns further down the chain are suffixes of this one: once one is
                // already noted for this window, all the rest were noted with it.
                while (t != kNone && lastWindow[nodes_[t].output] != i) {
                    lastWindow[nodes_[t].output] = i;
                    pairs.emplace_back(nodes_[t].output, i);
                    t = nodes_[t].dictLink;
                }
            }
        }
    }
    titles.Build(patternCount_, pairs);

    Grouped procInCaps, procInClss, classSizes;
    if (!procIds_.empty()) {
        pairs.clear();
        for (uint32_t i = 0; i < caps.size(); ++i)
            if (auto it = procIds_.find(caps[i].ExeName); it != procIds_.end()) pairs.emplace_back(it->second, i);
        procInCaps.Build(procIds_.size(), pairs);
        pairs.clear();
        for (uint32_t i = 0; i < clss.size(); ++i)
            if (auto it = procIds_.find(clss[i].ExeName); it != procIds_.end()) pairs.emplace_back(it->second, i);
        procInClss.Build(procIds_.size(), pairs);
    }
    if (!classSizeIds_.empty()) {
        pairs.clear();
        std::wstring key;
        for (uint32_t i = 0; i < clss.size(); ++i) {
            key.assign(clss[i].ClassName).append(1, L'\n').append(clss[i].Size);
            if (auto it = classSizeIds_.find(key); it != classSizeIds_.end()) pairs.emplace_back(it->second, i);
        }
        classSizes.Build(classSizeIds_.size(), pairs);
    }

    out.start.assign(rules_.size() + 1, 0);
    out.hits.clear();
    for (size_t r = 0; r < rules_.size(); ++r) {
        out.start[r] = static_cast<uint32_t>(out.hits.size());
        const RuleKeys& k = rules_[r];
        if (k.kind == RuleKeys::Inert) continue;
        const bool byCaption = k.kind == RuleKeys::ByCaption;
        const uint32_t *d = nullptr, *dEnd = nullptr, *p = nullptr, *pEnd = nullptr;
        // When a key is not set, its two pointers stay null and equal, so that list is empty and
        // the merge uses only the other.
        if (k.pattern != kNone) {
            const Grouped& g = byCaption ? titles : classSizes;
            d = g.Begin(k.pattern);
            dEnd = g.End(k.pattern);
        }
        if (k.proc != kNone) {
            // Caption rules look for their process among caption windows, class rules among class
            // windows, so positions in both lists index the same snapshot.
            const Grouped& g = byCaption ? procInCaps : procInClss;
            p = g.Begin(k.proc);
            pEnd = g.End(k.proc);
        }
        // Merge the two ascending lists; a window in both is a direct match, as in the
        // plain search.
        const auto handle = [&](uint32_t at) { return byCaption ? caps[at].Handle : clss[at].Handle; };
        while (d != dEnd || p != pEnd) {
            // The lists hold positions in ascending order; equal positions are one window,
            // reported once as a direct hit, with the process pointer stepped past it.
            if (p == pEnd || (d != dEnd && *d <= *p)) {
                if (p != pEnd && *p == *d) ++p;
                out.hits.push_back({handle(*d++), false});
            } else {
                out.hits.push_back({handle(*p++), true});
            }
        }
    }
    // The closing entry makes out.start[r + 1] the end of the last rule's hits.
    out.start[rules_.size()] = static_cast<uint32_t>(out.hits.size());
}

}  // namespace kv
