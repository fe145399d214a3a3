/*
 * Keeps the rule rows behind the recursive lock. Each change takes the lock, edits the rows, bumps
 * the version and then tells the observer, so the observer runs while the lock is still held.
 */
#include "RuleInfo.h"

namespace kv {

void RuleList::Append(TRuleInfo rule) {
    std::lock_guard g(lock_);
    // The number is the row count after the push: a list with 3 rows gives the new row 4. Because
    // rows are never renumbered, appending after a Remove can repeat a number.
    rows_.push_back(RuleRow{static_cast<int>(rows_.size() + 1), std::make_shared<const TRuleInfo>(std::move(rule))});
    ++version_;
    if (observer_) observer_->RowAppended(rows_.size() - 1, rows_.back());
}

void RuleList::Replace(size_t i, TRuleInfo rule) {
    std::lock_guard g(lock_);
    if (i >= rows_.size()) return;
    // IsPublic is taken from the old record, so an edit cannot move a rule between the public and
    // private sets.
    rule.IsPublic = rows_[i].Rule->IsPublic;
    rows_[i].Rule = std::make_shared<const TRuleInfo>(std::move(rule));
    ++version_;
    if (observer_) observer_->RowChanged(i, rows_[i]);
}

void RuleList::Remove(size_t i) {
    std::lock_guard g(lock_);
    if (i >= rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    ++version_;
    if (observer_) observer_->RowRemoved(i);
}

void RuleList::Clear() {
    std::lock_guard g(lock_);
    rows_.clear();
    ++version_;
    if (observer_) observer_->RowsCleared();
}

std::vector<RulePtr> RuleList::Snapshot() const {
    std::vector<RulePtr> out;
    out.reserve(rows_.size());
    // Only the shared pointers are copied, not the records they point to.
    for (const auto& r : rows_) out.push_back(r.Rule);
    return out;
}

}  // namespace kv
