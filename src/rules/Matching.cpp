#include "rules/Matching.h"

#include <algorithm>
#include <deque>
#include <map>

namespace kv {

FindResult FindByCaption(const std::vector<TWinCap>& list, const std::wstring& caption, const std::wstring& procName) {
    for (const auto& e : list) {
        if (!caption.empty() && e.Caption.find(caption) != std::wstring::npos) return {true, e.Handle, false};
        if (!procName.empty() && procName == e.ExeName) return {true, e.Handle, true};
    }
    return {};
}

FindResult FindByClass(const std::vector<TWinCls>& list, const std::wstring& className, const std::wstring& size,
                       const std::wstring& procName) {
    for (const auto& e : list) {
        if (!className.empty() && !size.empty() && className == e.ClassName && size == e.Size) return {true, e.Handle, false};
        if (!procName.empty() && procName == e.ExeName) return {true, e.Handle, true};
    }
    return {};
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
            if (!r->ClassName.empty() && !r->Size.empty()) {
                k.pattern = Intern(classSizeIds_, r->ClassName + L'\n' + r->Size);
                sizeClasses_.insert(r->ClassName);
            }
        } else {
            k.kind = RuleKeys::ByCaption;
            const auto before = patternIds.size();
            k.pattern = Intern(patternIds, r->Caption);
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

    nodes_.assign(trie.size(), Node{});
    edges_.clear();
    for (uint32_t n = 0; n < trie.size(); ++n) {
        nodes_[n].firstEdge = static_cast<uint32_t>(edges_.size());
        nodes_[n].edgeCount = static_cast<uint32_t>(trie[n].size());
        nodes_[n].output = output[n];
        for (const auto& [ch, to] : trie[n]) edges_.push_back({ch, to});
    }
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
            nodes_[to].fail = (n == 0) ? 0 : Step(f, ch);
            const Node& fn = nodes_[nodes_[to].fail];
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

uint32_t ScanIndex::Step(uint32_t node, wchar_t ch) const {
    while (node != 0) {
        const uint32_t to = Child(node, ch);
        if (to != kNone) return to;
        node = nodes_[node].fail;
    }
    return rootNext_[static_cast<uint16_t>(ch)];
}

void ScanIndex::Match(const std::vector<TWinCap>& caps, const std::vector<TWinCls>& clss,
                      std::vector<FindResult>& results) const {
    // First window (by snapshot position) for each caption, process name and class+size.
    std::vector<uint32_t> firstTitle(patternCount_, kNone);
    if (patternCount_ != 0) {
        for (uint32_t i = 0; i < caps.size(); ++i) {
            uint32_t node = 0;
            for (wchar_t ch : caps[i].Caption) {
                node = Step(node, ch);
                uint32_t t = nodes_[node].output != kNone ? node : nodes_[node].dictLink;
                // Patterns further down the chain are substrings of this one: once one is
                // already placed, all the rest are placed at the same or an earlier window.
                while (t != kNone && firstTitle[nodes_[t].output] == kNone) {
                    firstTitle[nodes_[t].output] = i;
                    t = nodes_[t].dictLink;
                }
            }
        }
    }
    std::vector<uint32_t> procInCaps(procIds_.size(), kNone), procInClss(procIds_.size(), kNone);
    std::vector<uint32_t> firstClassSize(classSizeIds_.size(), kNone);
    if (!procIds_.empty()) {
        for (uint32_t i = 0; i < caps.size(); ++i) {
            auto it = procIds_.find(caps[i].ExeName);
            if (it != procIds_.end() && procInCaps[it->second] == kNone) procInCaps[it->second] = i;
        }
    }
    if (!classSizeIds_.empty() || !procIds_.empty()) {
        std::wstring key;
        for (uint32_t i = 0; i < clss.size(); ++i) {
            if (!classSizeIds_.empty()) {
                key.assign(clss[i].ClassName).append(1, L'\n').append(clss[i].Size);
                auto it = classSizeIds_.find(key);
                if (it != classSizeIds_.end() && firstClassSize[it->second] == kNone) firstClassSize[it->second] = i;
            }
            if (!procIds_.empty()) {
                auto it = procIds_.find(clss[i].ExeName);
                if (it != procIds_.end() && procInClss[it->second] == kNone) procInClss[it->second] = i;
            }
        }
    }

    results.assign(rules_.size(), FindResult{});
    for (size_t r = 0; r < rules_.size(); ++r) {
        const RuleKeys& k = rules_[r];
        if (k.kind == RuleKeys::Inert) continue;
        const bool byCaption = k.kind == RuleKeys::ByCaption;
        const uint32_t direct = k.pattern == kNone ? kNone : (byCaption ? firstTitle : firstClassSize)[k.pattern];
        const uint32_t byProc = k.proc == kNone ? kNone : (byCaption ? procInCaps : procInClss)[k.proc];
        if (direct == kNone && byProc == kNone) continue;
        // The same window matching both ways counts as a direct match, as in the plain search.
        const bool viaProc = byProc < direct;
        const uint32_t at = viaProc ? byProc : direct;
        results[r] = {true, byCaption ? caps[at].Handle : clss[at].Handle, viaProc};
    }
}

}  // namespace kv
