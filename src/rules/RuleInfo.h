// One blocking rule and the in-memory rule list the main window shows and the scan walks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv {

struct TRuleInfo {
    std::wstring Caption;    // title substring; "*" = match by class and size
    std::wstring ClassName;  // exact class name, empty = any
    std::wstring Size;       // outer size "W*H", empty = any
    std::wstring ProcName;   // process file name, used with ForceTerminate
    bool ForceTerminate = false;
    bool MouseClk = false;
    int32_t OffsetX = 0;    // click point: pixels left of the right edge
    int32_t OffsetY = 0;    // click point: pixels below the top edge
    bool IsPublic = false;  // came from PublicData.txt; never stored

    bool operator==(const TRuleInfo&) const = default;
};

// Records are immutable once in the list: a change swaps in a new record. A scan pass
// that still holds the old one keeps it alive, so no record is ever read after it is freed.
using RulePtr = std::shared_ptr<const TRuleInfo>;

struct RuleRow {
    int Number = 0;  // row count right after the row was added; never renumbered
    RulePtr Rule;
};

// Re-entrant lock around every read or change of the rule list (the UI thread may
// re-enter through message dispatch while it holds it).
using RuleLockType = std::recursive_mutex;

// Receives every change of the list, so a list view can mirror it.
class RuleListObserver {
public:
    virtual ~RuleListObserver() = default;
    virtual void RowAppended(size_t index, const RuleRow& row) = 0;
    virtual void RowChanged(size_t index, const RuleRow& row) = 0;
    virtual void RowRemoved(size_t index) = 0;
    virtual void RowsCleared() = 0;
};

class RuleList {
public:
    RuleLockType& Lock() { return lock_; }

    size_t Count() const { return rows_.size(); }
    const RuleRow& Row(size_t i) const { return rows_[i]; }
    const std::vector<RuleRow>& Rows() const { return rows_; }

    // Bumped on every change; lets the scan rebuild its indexes only when needed.
    uint64_t Version() const { return version_; }

    void SetObserver(RuleListObserver* o) { observer_ = o; }

    // Appends a row numbered with the row count after the append.
    void Append(TRuleInfo rule);
    // Replaces the record of row i, keeping its number and IsPublic.
    void Replace(size_t i, TRuleInfo rule);
    void Remove(size_t i);
    void Clear();

    // A copy of the records in row order, for a scan pass.
    std::vector<RulePtr> Snapshot() const;

private:
    RuleLockType lock_;
    std::vector<RuleRow> rows_;
    uint64_t version_ = 0;
    RuleListObserver* observer_ = nullptr;
};

}  // namespace kv
