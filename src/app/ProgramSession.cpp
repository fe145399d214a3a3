#include "app/ProgramSession.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "rules/RuleTransfer.h"
#include "rules/StrUtil.h"

namespace kv {

ProgramSession::ProgramSession(SessionParts parts)
    : parts_(std::move(parts)),
      // Named from the start, so a block finds the file also when start-up stops early.
      history_(FileOf(kHistoryFileName), parts_.ansi, parts_.historyOps),
      engine_(parts_.desktop, rules_, *this),
      neverTouch_(std::make_shared<NeverTouchList>()) {
    rules_.SetObserver(this);
    engine_.SetNeverTouch(neverTouch_);
}

ProgramSession::~ProgramSession() {
    rules_.SetObserver(nullptr);
}

std::filesystem::path ProgramSession::FileOf(const wchar_t* name) const {
    // Through UTF-8, which std::filesystem reads the same way whatever the C library's locale.
    const std::string u8 = WideToUtf8(name);
    return parts_.folder / std::filesystem::path(std::u8string(u8.begin(), u8.end()));
}

// Start-up ------------------------------------------------------------------------------------

bool ProgramSession::LoadRules(const wchar_t* name, bool isPublic, std::wstring& buildDate, StartOutcome& stop) {
    loadingRules_ = true;
    RuleFileLoad r = LoadRuleFile(rules_, FileOf(name), isPublic);
    loadingRules_ = false;
    parts_.ui.RuleRowsChanged(rules_.Count());
    buildDate = r.BuildDate;
    switch (r.Outcome) {
        case RuleFileOutcome::Missing:
        case RuleFileOutcome::Loaded:
            return true;
        case RuleFileOutcome::Malformed:
            parts_.ui.ShowMessage(r.Message);
            if (closed_) {
                stop = StartOutcome::Closed;
                return false;
            }
            parts_.host.Terminate();
            return true;
        case RuleFileOutcome::Unreadable:
        case RuleFileOutcome::NoLines:
            break;
    }
    parts_.ui.ShowError(r.Message);
    stop = StartOutcome::Stopped;
    return false;
}

ProgramSession::StartOutcome ProgramSession::Load() {
    rules_.Clear();
    LoadEverydayFiles();
    // Every box below runs a message loop of its own, in which the user can end the program
    // ("退出" in the tray menu, or a close request): Close then lets the rules and the history
    // go, and the load must stop right after the box.
    std::error_code ec;
    if (!std::filesystem::exists(FileOf(kPublicFile), ec)) {
        parts_.ui.ShowMessage(kNoPublicFileMessage);
        return closed_ ? StartOutcome::Closed : StartOutcome::NoDatabase;
    }
    StartOutcome stop = StartOutcome::Stopped;
    std::wstring buildDate;
    if (!LoadRules(kPublicFile, true, buildDate, stop)) return stop;
    parts_.ui.LibBuildDateChanged(buildDate);
    int32_t date = 0;
    if (!TryParseInt32(buildDate, date)) {
        parts_.ui.ShowError(L"'" + buildDate + L"' is not a valid integer value");
        return closed_ ? StartOutcome::Closed : StartOutcome::Stopped;
    }
    libBuildDate_ = date;
    parts_.ui.LibBuildDateChanged(L"20" + buildDate);
    std::wstring unusedDate;
    if (!LoadRules(kPrivateFile, false, unusedDate, stop)) return stop;

    std::wstring historyError;
    if (!history_.Load(historyError)) {
        parts_.ui.ShowError(historyError);
        return closed_ ? StartOutcome::Closed : StartOutcome::Stopped;
    }
    ShowHistory();
    return StartOutcome::Loaded;
}

bool ProgramSession::ReloadPublicRules() {
    if (closed_) return false;
    RuleList fresh;
    const RuleFileLoad r = LoadRuleFile(fresh, FileOf(kPublicFile), true);
    int32_t date = 0;
    if (r.Outcome != RuleFileOutcome::Loaded || !TryParseInt32(r.BuildDate, date)) return false;
    {
        // Public rules first, then the user's own, as a start would list them.
        std::lock_guard lock(RuleLock());
        std::vector<RulePtr> own;
        for (const RuleRow& row : rules_.Rows())
            if (!row.Rule->IsPublic) own.push_back(row.Rule);
        loadingRules_ = true;
        rules_.Clear();
        for (const RuleRow& row : fresh.Rows()) rules_.Append(*row.Rule);
        for (const RulePtr& rule : own) rules_.Append(*rule);
        loadingRules_ = false;
    }
    parts_.ui.RuleRowsChanged(rules_.Count());
    libBuildDate_ = date;
    parts_.ui.LibBuildDateChanged(L"20" + r.BuildDate);
    return true;
}

void ProgramSession::Close() {
    if (closed_) return;
    SetScanning(false);
    // A change whose save message is still queued is written now rather than lost; the
    // message itself then finds the session closed and does nothing.
    if (savePending_) SavePrivateRules();
    if (hitsDirty_) SaveHitCounts();
    closed_ = true;
    {
        std::lock_guard lock(RuleLock());
        rules_.Clear();
    }
    historyRows_.clear();
    splitRow_ = -1;
    parts_.ui.HistoryRowsChanged(0);
}

// Scanning ------------------------------------------------------------------------------------

void ProgramSession::SetScanning(bool on) {
    const bool wasPaused = EndPause();
    ApplyScanning(on);
    // The window hears of the pause's end with blocking as it now stands: the tray menu it
    // builds then offers the pause again (or greys it, blocking off).
    if (wasPaused) parts_.ui.PauseChanged(false, 0);
}

void ProgramSession::ApplyScanning(bool on) {
    if (on && closed_) return;
    scanning_ = on;
    parts_.host.SetScanTimer(on);
    if (!on && eventPassTimer_) {
        parts_.host.StopEventPassTimer();
        eventPassTimer_ = false;
    }
    // Without the window events the timer alone finds the popups.
    if (on)
        parts_.events.Start();
    else
        parts_.events.Stop();
}

void ProgramSession::Pause(uint32_t minutes) {
    if (closed_ || !scanning_ || paused_) return;
    ApplyScanning(false);
    paused_ = true;
    uint64_t until = 0;
    if (minutes > 0) {
        const uint64_t ms = uint64_t{minutes} * 60 * 1000;
        until = parts_.host.NowMs() + ms;
        parts_.host.StartPauseTimer(ms);
    }
    parts_.ui.PauseChanged(true, until);
}

bool ProgramSession::EndPause() {
    if (!paused_) return false;
    paused_ = false;
    parts_.host.StopPauseTimer();
    return true;
}

void ProgramSession::Resume() {
    if (paused_) SetScanning(true);
}

void ProgramSession::PauseTimer() {
    Resume();
}

void ProgramSession::Tick() {
    parts_.events.ForgetIgnored();
    RunScan(true);
}

void ProgramSession::EventPassRequested() {
    if (!parts_.events.Active()) return;
    // Event passes come at most once per interval: a window that retitles itself a thousand
    // times a second costs a few passes a second, each over that window alone. A request that
    // comes sooner runs as one trailing pass at the end of the interval, over every window
    // named meanwhile.
    const uint64_t now = parts_.host.NowMs();
    const uint64_t due = lastEventPassAt_ + kEventPassIntervalMs;
    if (lastEventPassAt_ == 0 || now >= due) {
        RunEventPass();
    } else if (!eventPassTimer_) {
        parts_.host.StartEventPassTimer(static_cast<uint32_t>(due - now));
        eventPassTimer_ = true;
    }
}

void ProgramSession::EventPassTimer() {
    if (eventPassTimer_) {
        parts_.host.StopEventPassTimer();
        eventPassTimer_ = false;
    }
    RunEventPass();
}

void ProgramSession::RunEventPass() {
    if (!parts_.events.Active()) return;
    lastEventPassAt_ = parts_.host.NowMs();
    RunScan(false);
}

void ProgramSession::RunScan(bool timerTick) {
    if (closed_ || !scanning_) return;
    ++passDepth_;
    if (timerTick) {
        engine_.Tick();
    } else {
        std::vector<WinHandle> named;
        parts_.events.TakeNamed(named);
        engine_.EventPass(named);
    }
    --passDepth_;
    // A pass that ran inside another's wait has nothing to report: its box would hold the
    // pass half-way. The outermost one reports once the pass is over, and asks again for the
    // window events that came meanwhile: a pass right after the running one.
    if (passDepth_ == 0) {
        if (engine_.TakeMissedPassRequest()) parts_.events.Request();
        if (hitsDirty_) {
            SaveHitCounts();
            parts_.ui.RuleRowsChanged(rules_.Count());  // the hit columns
        }
        ReportBlockError();
    }
}

void ProgramSession::ReportBlockError() {
    if (blockError_.empty() || reportingBlockError_) return;
    std::wstring text = std::exchange(blockError_, {});
    reportingBlockError_ = true;
    parts_.ui.ShowError(text);
    reportingBlockError_ = false;
    // Passes ran while the box was open; their failed writes are the one the user just saw.
    blockError_.clear();
}

// Rule list -----------------------------------------------------------------------------------

void ProgramSession::RowAppended(size_t, const RuleRow&) {
    // A file load tells the list once, at its end.
    if (loadingRules_) return;
    RebuildRuleView();
    parts_.ui.RuleRowsChanged(rules_.Count());
}

void ProgramSession::RowChanged(size_t index, const RuleRow&) {
    if (sortColumn_ < 0) {
        parts_.ui.RuleRowChanged(index);
        return;
    }
    RebuildRuleView();
    parts_.ui.RuleRowsChanged(rules_.Count());
}

void ProgramSession::RowRemoved(size_t index) {
    if (sortColumn_ < 0) {
        parts_.ui.RuleRowRemoved(index);
        return;
    }
    RebuildRuleView();
    parts_.ui.RuleRowsChanged(rules_.Count());
}

void ProgramSession::RowsCleared() {
    ruleView_.clear();
    if (!loadingRules_) parts_.ui.RuleRowsChanged(0);
}

int ProgramSession::RuleIndexOfRow(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= rules_.Count()) return -1;
    return sortColumn_ < 0 || static_cast<size_t>(row) >= ruleView_.size() ? row : static_cast<int>(ruleView_[row]);
}

void ProgramSession::SortRulesBy(int column) {
    if (column < 0 || column > 6) return;
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    RebuildRuleView();
    parts_.ui.RuleRowsChanged(rules_.Count());
}

void ProgramSession::RebuildRuleView() {
    if (sortColumn_ < 0) return;
    std::lock_guard lock(RuleLock());
    const size_t n = rules_.Count();
    ruleView_.resize(n);
    for (size_t i = 0; i < n; ++i) ruleView_[i] = static_cast<uint32_t>(i);
    const auto& rows = rules_.Rows();
    const auto before = [&](uint32_t a, uint32_t b) {
        const TRuleInfo& x = *rows[a].Rule;
        const TRuleInfo& y = *rows[b].Rule;
        switch (sortColumn_) {
            case 0:
                return rows[a].Number < rows[b].Number;
            case 1:
                return x.Caption < y.Caption;
            case 2:
                return x.ClassName < y.ClassName;
            case 3:
                return x.Size < y.Size;
            case 4:
                return x.IsPublic < y.IsPublic;
            case 5:
                return hits_.Of(x).Count < hits_.Of(y).Count;
            default:
                return hits_.Of(x).LastHit < hits_.Of(y).LastHit;
        }
    };
    // Equal keys keep the rules' own order, either way round.
    std::stable_sort(ruleView_.begin(), ruleView_.end(),
                     [&](uint32_t a, uint32_t b) { return sortDescending_ ? before(b, a) : before(a, b); });
}

std::wstring ProgramSession::RuleCellText(int row, int col) {
    std::lock_guard lock(RuleLock());
    const int index = RuleIndexOfRow(row);
    if (index < 0) return {};
    const RuleRow& r = rules_.Row(static_cast<size_t>(index));
    switch (col) {
        case 0:
            return std::to_wstring(r.Number);
        case 1:
            return r.Rule->Caption;
        case 2:
            return r.Rule->ClassName;
        case 3:
            return r.Rule->Size;
        case 4:
            return r.Rule->IsPublic ? L"是" : L"否";
        case 5:
            return std::to_wstring(hits_.Of(*r.Rule).Count);
        case 6: {
            const int64_t last = hits_.Of(*r.Rule).LastHit;
            return last == 0 || !parts_.timeText ? std::wstring() : parts_.timeText(last);
        }
        default:
            return {};
    }
}

RuleHits ProgramSession::HitsOfRow(int row) {
    std::lock_guard lock(RuleLock());
    const int index = RuleIndexOfRow(row);
    return index < 0 ? RuleHits{} : hits_.Of(*rules_.Row(static_cast<size_t>(index)).Rule);
}

bool ProgramSession::RuleForEdit(int row, int& index, RulePtr& rule) {
    {
        std::lock_guard lock(RuleLock());
        index = RuleIndexOfRow(row);
        if (index < 0) return false;
        rule = rules_.Row(static_cast<size_t>(index)).Rule;
    }
    if (rule->IsPublic) {
        parts_.ui.ShowMessage(kPublicRuleRefused);
        return false;
    }
    return true;
}

void ProgramSession::RulesEdited() {
    PostSave();
}

void ProgramSession::DeleteRule(int row) {
    RulePtr rule;
    int index = -1;
    if (!RuleForEdit(row, index, rule)) return;
    if (!parts_.ui.AskYesNo(L"警告", L"您确定删除该项吗?")) return;
    {
        std::lock_guard lock(RuleLock());
        // The question ran a message loop: delete the rule only if it is still where it was.
        const size_t i = static_cast<size_t>(index);
        if (i >= rules_.Count() || rules_.Row(i).Rule != rule) return;
        rules_.Remove(i);
    }
    PostSave();
}

void ProgramSession::PostSave() {
    savePending_ = true;
    parts_.host.PostSave();
}

void ProgramSession::SavePrivateRules() {
    savePending_ = false;
    if (closed_) return;
    const OpResult r = kv::SavePrivateRules(rules_, FileOf(kPrivateFile), TodayStamp(), parts_.writePrivate);
    if (!r) parts_.ui.ShowError(r.Error);
}

// History -------------------------------------------------------------------------------------

void ProgramSession::ShowHistory() {
    filter_.Reset();
    historyShown_ = true;
    firstShownLine_ = 0;
    ShowHistoryRows();
    parts_.ui.CounterChanged(ShownBlockCount(history_.LineCount()));
}

void ProgramSession::ShowHistoryRows() {
    // The rows the find box lets through (all of them for an empty box); the list splits only
    // the lines it shows.
    filter_.Apply(history_, filterText_, historyRows_);
    // Lines from before an early stop of start-up were never listed (rows are oldest first).
    if (firstShownLine_ > 0)
        historyRows_.erase(historyRows_.begin(),
                           std::lower_bound(historyRows_.begin(), historyRows_.end(), firstShownLine_));
    splitRow_ = -1;
    parts_.ui.HistoryRowsChanged(historyRows_.size());
}

std::wstring ProgramSession::HistoryCellText(int row, int col) {
    if (closed_ || row < 0 || static_cast<size_t>(row) >= historyRows_.size()) return {};
    const uint32_t line = historyRows_[static_cast<size_t>(row)];
    if (line >= history_.LineCount()) return {};
    // The line's own number: the row count right after its row was added.
    if (col == 0) return std::to_wstring(line - firstShownLine_ + 1);
    // The list asks for a row's cells one after another: split each line once.
    if (splitRow_ != row) {
        splitCells_ = SplitHistoryEntry(history_.Line(line));
        splitRow_ = row;
    }
    return col == 1 ? splitCells_.Title : col == 2 ? splitCells_.ExeName : col == 3 ? splitCells_.Time : L"";
}

std::wstring ProgramSession::HistoryExeOfRow(int row) {
    if (closed_ || row < 0 || static_cast<size_t>(row) >= historyRows_.size()) return {};
    const uint32_t line = historyRows_[static_cast<size_t>(row)];
    return line < history_.LineCount() ? SplitHistoryEntry(history_.Line(line)).ExeName : std::wstring();
}

void ProgramSession::FilterHistory(const std::wstring& text) {
    if (closed_) return;
    filterText_ = text;
    ShowHistoryRows();
}

bool ProgramSession::ClearHistory() {
    if (closed_ || history_.LineCount() == 0) return false;
    if (!parts_.ui.AskYesNo(L"清空记录", L"确定要清空全部拦截记录吗? 清空后不能恢复。")) return false;
    std::wstring error;
    if (!history_.Clear(error)) {
        parts_.ui.ShowError(error);
        return false;
    }
    filter_.Reset();
    historyShown_ = true;
    firstShownLine_ = 0;
    ShowHistoryRows();
    parts_.ui.CounterChanged(0);
    return true;
}

void ProgramSession::RecordBlock(const std::wstring& title, const std::wstring& exeName) {
    if (closed_) return;
    const HistoryAppend r = history_.Append(title, exeName, parts_.blockTime());
    // Shown once the pass is over (a box here would hold the pass); a failed write adds no
    // row, the line stays in memory for the next write.
    if (!r.Error.empty()) blockError_ = r.Error;
    if (r.Outcome == HistoryWrite::Failed) return;
    // Start-up stopped before the history was listed: the list holds this run's blocks alone,
    // numbered from 1, though the file (read by the first block) keeps the older lines.
    if (!historyShown_) {
        historyShown_ = true;
        firstShownLine_ = static_cast<uint32_t>(history_.LineCount() - 1);
    }
    ShowHistoryRows();
    // The counter follows each block as it happens.
    parts_.ui.CounterChanged(ShownBlockCount(history_.LineCount()));
}

void ProgramSession::RuleBlocked(const TRuleInfo& rule) {
    hits_.Record(rule, parts_.host.WallClock());
    hitsDirty_ = true;
}

// Everyday files ------------------------------------------------------------------------------

void ProgramSession::LoadEverydayFiles() {
    std::string bytes;
    // Both are helpers, not data the program cannot run without: a file that does not read
    // gives an empty list (and is rewritten from it only after a change).
    if (ReadWholeFile(FileOf(kHitCountsFileName), bytes) == FileRead::Read) hits_.Parse(bytes);
    auto list = std::make_shared<NeverTouchList>();
    if (ReadWholeFile(FileOf(kNeverTouchFileName), bytes) == FileRead::Read) list->Parse(bytes);
    neverTouch_ = std::move(list);
    engine_.SetNeverTouch(neverTouch_);
}

void ProgramSession::SaveHitCounts() {
    std::vector<RulePtr> rules;
    {
        std::lock_guard lock(RuleLock());
        rules = rules_.Snapshot();
    }
    std::wstring error;
    // A failed write is tried again after the next block; the counts stay in memory.
    if (parts_.writePrivate(FileOf(kHitCountsFileName), hits_.Format(rules), error)) hitsDirty_ = false;
}

bool ProgramSession::ChangeNeverTouch(const std::function<bool(NeverTouchList&)>& change) {
    auto list = std::make_shared<NeverTouchList>(*neverTouch_);
    if (closed_ || !change(*list)) return false;
    std::wstring error;
    if (!parts_.writePrivate(FileOf(kNeverTouchFileName), list->Format(), error)) {
        parts_.ui.ShowError(error);
        return false;
    }
    // A pass that runs holds the old list; the next pass takes this one.
    neverTouch_ = std::move(list);
    engine_.SetNeverTouch(neverTouch_);
    return true;
}

bool ProgramSession::AddNeverTouch(const std::wstring& exeName) {
    return ChangeNeverTouch([&](NeverTouchList& list) { return list.Add(exeName); });
}

bool ProgramSession::RemoveNeverTouch(const std::wstring& exeName) {
    return ChangeNeverTouch([&](NeverTouchList& list) { return list.Remove(exeName); });
}

OpResult ProgramSession::ExportRules(const std::filesystem::path& file) {
    std::vector<RulePtr> rules;
    {
        std::lock_guard lock(RuleLock());
        rules = rules_.Snapshot();
    }
    OpResult r;
    r.Ok = parts_.writePrivate(file, FormatExport(rules, TodayStamp()), r.Error);
    return r;
}

void ProgramSession::ImportRules(const std::filesystem::path& file) {
    if (closed_) return;
    std::string bytes;
    if (ReadWholeFile(file, bytes) != FileRead::Read) {
        parts_.ui.ShowMessage(L"无法读取文件 \"" + PathText(file) + L"\"\r\n没有导入任何规则。");
        return;
    }
    ImportPlan plan;
    {
        std::lock_guard lock(RuleLock());
        plan = PlanImport(bytes, rules_.Snapshot());
        for (TRuleInfo& rule : plan.Add) AddRule(rules_, std::move(rule));
    }
    if (plan.Ok && !plan.Add.empty()) PostSave();
    parts_.ui.ShowMessage(ImportSummary(plan));
}

}  // namespace kv
