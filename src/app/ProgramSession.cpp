#include "app/ProgramSession.h"

#include <system_error>
#include <utility>

#include "rules/StrUtil.h"

namespace kv {

ProgramSession::ProgramSession(SessionParts parts)
    : parts_(std::move(parts)),
      // Named from the start, so a block finds the file also when start-up stops early.
      history_(FileOf(kHistoryFileName), parts_.ansi, parts_.historyOps),
      engine_(parts_.desktop, rules_, *this) {
    rules_.SetObserver(this);
}

ProgramSession::~ProgramSession() { rules_.SetObserver(nullptr); }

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
    if (!loadingRules_) parts_.ui.RuleRowsChanged(rules_.Count());
}

void ProgramSession::RowChanged(size_t index, const RuleRow&) { parts_.ui.RuleRowChanged(index); }

void ProgramSession::RowRemoved(size_t index) { parts_.ui.RuleRowRemoved(index); }

void ProgramSession::RowsCleared() { parts_.ui.RuleRowsChanged(0); }

std::wstring ProgramSession::RuleCellText(int row, int col) {
    std::lock_guard lock(RuleLock());
    if (row < 0 || static_cast<size_t>(row) >= rules_.Count()) return {};
    const RuleRow& r = rules_.Row(static_cast<size_t>(row));
    switch (col) {
    case 0: return std::to_wstring(r.Number);
    case 1: return r.Rule->Caption;
    case 2: return r.Rule->ClassName;
    case 3: return r.Rule->Size;
    case 4: return r.Rule->IsPublic ? L"是" : L"否";
    default: return {};
    }
}

bool ProgramSession::RuleForEdit(int row, RulePtr& rule) {
    if (row < 0) return false;
    {
        std::lock_guard lock(RuleLock());
        if (static_cast<size_t>(row) >= rules_.Count()) return false;
        rule = rules_.Row(static_cast<size_t>(row)).Rule;
    }
    if (rule->IsPublic) {
        parts_.ui.ShowMessage(kPublicRuleRefused);
        return false;
    }
    return true;
}

void ProgramSession::RulesEdited() { PostSave(); }

void ProgramSession::DeleteRule(int row) {
    RulePtr rule;
    if (!RuleForEdit(row, rule)) return;
    if (!parts_.ui.AskYesNo(L"警告", L"您确定删除该项吗?")) return;
    {
        std::lock_guard lock(RuleLock());
        // The question ran a message loop: delete the row only if it still holds that rule.
        if (static_cast<size_t>(row) >= rules_.Count() || rules_.Row(static_cast<size_t>(row)).Rule != rule) return;
        rules_.Remove(static_cast<size_t>(row));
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
    // One row per history line; the list splits only the lines it shows.
    const size_t lines = history_.LineCount();
    historyRows_.resize(lines);
    for (size_t i = 0; i < lines; ++i) historyRows_[i] = static_cast<uint32_t>(i);
    splitRow_ = -1;
    parts_.ui.HistoryRowsChanged(historyRows_.size());
    parts_.ui.CounterChanged(static_cast<int>(lines));
}

std::wstring ProgramSession::HistoryCellText(int row, int col) {
    if (closed_ || row < 0 || static_cast<size_t>(row) >= historyRows_.size()) return {};
    if (col == 0) return std::to_wstring(row + 1);  // the row count right after the row was added
    // The list asks for a row's cells one after another: split each line once.
    if (splitRow_ != row) {
        const uint32_t line = historyRows_[static_cast<size_t>(row)];
        if (line >= history_.LineCount()) return {};
        splitCells_ = SplitHistoryEntry(history_.Line(line));
        splitRow_ = row;
    }
    return col == 1 ? splitCells_.Title : col == 2 ? splitCells_.ExeName : col == 3 ? splitCells_.Time : L"";
}

void ProgramSession::RecordBlock(const std::wstring& title, const std::wstring& exeName) {
    if (closed_) return;
    const HistoryAppend r = history_.Append(title, exeName, parts_.blockTime());
    // Shown once the pass is over (a box here would hold the pass); a failed write adds no
    // row, the line stays in memory for the next write.
    if (!r.Error.empty()) blockError_ = r.Error;
    if (r.Outcome == HistoryWrite::Failed) return;
    historyRows_.push_back(static_cast<uint32_t>(history_.LineCount() - 1));
    parts_.ui.HistoryRowsChanged(historyRows_.size());
}

}  // namespace kv
