// The program's work, apart from its window: the rule list and its lock, the block history,
// the scan engine and its window events, saving the private rules, the start-up load and
// reporting what goes wrong. The main window holds one session and is only layout and wiring
// around it. Portable: the window, its timers and the window events come in as interfaces,
// so the tests run the session natively against a desktop in memory.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SessionUi.h"
#include "rules/Engine.h"
#include "rules/History.h"
#include "rules/HistoryFilter.h"
#include "rules/HitCounts.h"
#include "rules/NeverTouch.h"
#include "rules/RuleFile.h"
#include "rules/RuleInfo.h"
#include "rules/ScanEvents.h"

namespace kv {

inline constexpr wchar_t kPublicRuleRefused[] = L"公共库不允许修改！只有自行添加的才能修改。";
inline constexpr wchar_t kNoPublicFileMessage[] = L"找不到公共弹窗数据库文件:PublicData.txt";
// The shortest time between two passes asked for by window events. A popup that comes after
// a quiet moment is scanned at once; in a storm of events (a program retitling its window
// many times a second, a burst of windows) the passes are spaced by this much, which keeps
// the storm's cost to a few passes a second while the later windows of a burst wait at most
// this long.
inline constexpr uint32_t kEventPassIntervalMs = 20;

struct SessionParts {
    Desktop& desktop;
    ScanEvents& events;
    SessionUi& ui;
    SessionHost& host;
    // The folder of the data files (the program's own; empty: the current folder).
    std::filesystem::path folder;
    AnsiCodec ansi;                           // the history file's code page
    HistoryFileOps historyOps;                // how the history reaches its file
    WholeFileWriter writePrivate;             // how PrivateData.txt is replaced
    std::function<std::wstring()> blockTime;  // the time text of a block now
    // A wall-clock time (seconds since 1970, UTC) as the user's date and time.
    std::function<std::wstring(int64_t)> timeText;
};

class ProgramSession final : public BlockRecorder, public RuleListObserver {
public:
    explicit ProgramSession(SessionParts parts);
    ~ProgramSession() override;
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The rule list (the rows of lvData) and its re-entrant lock.
    RuleList& Rules() { return rules_; }
    RuleLockType& RuleLock() { return rules_.Lock(); }
    int LibBuildDate() const { return libBuildDate_; }
    ScanEngine& Engine() { return engine_; }

    enum class StartOutcome {
        Loaded,      // rules and history are in: the first-start actions and the scan come next
        NoDatabase,  // no PublicData.txt: the message was shown, the program ends, nothing loaded
        Stopped,     // an error was shown: start-up stops here, the window comes up without a scan
        Closed,      // the program was closed while a box was open: nothing more to do
    };
    // The start-up load: PublicData.txt, PrivateData.txt, the history. A bad rule line shows
    // its message and asks the program to end, and the load goes on.
    StartOutcome Load();

    // Scanning: the timer and the window events together (the auto-block switch). Ends a
    // pause either way.
    void SetScanning(bool on);
    bool Scanning() const { return scanning_; }
    // The 360 ms timer.
    void Tick();
    // The window events asked for a pass (their request message).
    void EventPassRequested();
    // The trailing event pass's timer.
    void EventPassTimer();
    uint64_t Passes() const { return engine_.Passes(); }

    // Rule list commands, for a row of the list as it shows. A public rule is refused with
    // kPublicRuleRefused; no selection does nothing. RuleForEdit gives the row's rule and its
    // index in the rule list for the editor.
    bool RuleForEdit(int row, int& index, RulePtr& rule);
    // The editor added or changed a rule: the save comes later.
    void RulesEdited();
    void DeleteRule(int row);
    // Writes PrivateData.txt (the posted save message).
    void SavePrivateRules();
    // Loads PublicData.txt again in place of the public rules (the user's own rules stay,
    // after them) and shows its date; false, with nothing changed, when it cannot be read.
    bool ReloadPublicRules();
    // The text of one cell of lvData.
    std::wstring RuleCellText(int row, int col);

    // The history list: its rows and cells.
    size_t HistoryRowCount() const { return historyRows_.size(); }
    std::wstring HistoryCellText(int row, int col);
    const HistoryStore& History() const { return history_; }

    // Everyday tools ----------------------------------------------------------------------------

    // Pauses blocking for `minutes` (0: until resumed); it resumes by itself at the end. A
    // pause needs blocking on; a restart ends it (blocking is on at every start).
    void Pause(uint32_t minutes);
    void Resume();
    bool Paused() const { return paused_; }
    // The pause's timer.
    void PauseTimer();

    // How many windows the rule of a view row has blocked, and when it last did.
    RuleHits HitsOfRow(int row);
    // Sorts the rule list's view by a column (again: the other way round); the rules keep
    // their order, which is the scan's.
    void SortRulesBy(int column);
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }
    // The rule list's index of a row of the view; -1 for none.
    int RuleIndexOfRow(int row) const;

    // The never-touch list: the user's own programs that no rule may touch.
    const NeverTouchList& NeverTouch() const { return *neverTouch_; }
    // Adds or removes a program and writes the list's file; false (nothing changed) for a
    // name that is not a file name, is already there, or is not there.
    bool AddNeverTouch(const std::wstring& exeName);
    bool RemoveNeverTouch(const std::wstring& exeName);
    // The process name of a history row (for "不再拦截此程序").
    std::wstring HistoryExeOfRow(int row);

    // The history's find box: only the lines that hold the text show.
    void FilterHistory(const std::wstring& text);
    const std::wstring& HistoryFilterText() const { return filterText_; }
    // "清空记录": asks first, then empties the history, its file and the counter.
    bool ClearHistory();

    // Writes the user's own rules to a rule file of the user's choice.
    OpResult ExportRules(const std::filesystem::path& file);
    // Adds the new rules of a rule file, skips duplicates and invalid lines, and tells how
    // many of each; a file that is not a rule file changes nothing.
    void ImportRules(const std::filesystem::path& file);

    // The main window closes: scanning stops, a save still queued is written, the rules and
    // the history are let go. Nothing runs after it.
    void Close();
    bool Closed() const { return closed_; }

    // BlockRecorder.
    void RecordBlock(const std::wstring& title, const std::wstring& exeName) override;
    void RuleBlocked(const TRuleInfo& rule) override;

    // RuleListObserver: lvData mirrors the rule list row for row.
    void RowAppended(size_t index, const RuleRow& row) override;
    void RowChanged(size_t index, const RuleRow& row) override;
    void RowRemoved(size_t index) override;
    void RowsCleared() override;

private:
    std::filesystem::path FileOf(const wchar_t* name) const;
    void PostSave();
    // A tick, or a pass over the windows that window events named.
    void RunScan(bool timerTick);
    void RunEventPass();
    void ReportBlockError();
    void ShowHistory();
    // Loads one rule file; false when start-up must stop.
    bool LoadRules(const wchar_t* name, bool isPublic, std::wstring& buildDate, StartOutcome& stop);
    void LoadEverydayFiles();
    void SaveHitCounts();
    // Applies a change to a copy of the never-touch list, writes it and hands it to the engine;
    // false when nothing changed or the file could not be written (the session showed why).
    bool ChangeNeverTouch(const std::function<bool(NeverTouchList&)>& change);
    // The rule list's view: the rows in the order shown.
    void RebuildRuleView();
    void ShowHistoryRows();
    // The timer and the window events on or off, the pause aside.
    void ApplyScanning(bool on);
    // Ends a pause and its timer, without telling the window; false when there was none.
    bool EndPause();

    SessionParts parts_;
    RuleList rules_;
    HistoryStore history_;
    ScanEngine engine_;
    int libBuildDate_ = 0;
    bool scanning_ = false;
    bool savePending_ = false;   // a save is queued
    bool closed_ = false;        // Close has run: the rules and history are let go
    bool loadingRules_ = false;  // a rule file is loading: the list learns its rows at the end
    int passDepth_ = 0;          // passes running; above 1 when one ran inside another's wait
    std::wstring blockError_;    // a history write that failed inside the running pass
    bool reportingBlockError_ = false;
    uint64_t lastEventPassAt_ = 0;
    bool eventPassTimer_ = false;
    std::vector<uint32_t> historyRows_;  // lvBlockList's rows: indexes into the history lines
    bool historyShown_ = false;          // the list has shown the history (or a block of this run)
    uint32_t firstShownLine_ = 0;        // the first line the list may show
    int splitRow_ = -1;                  // the row whose cells splitCells_ holds
    HistoryCells splitCells_;
    HistoryFilter filter_;
    std::wstring filterText_;
    HitCounts hits_;
    bool hitsDirty_ = false;
    std::shared_ptr<const NeverTouchList> neverTouch_;
    bool paused_ = false;
    int sortColumn_ = -1;  // -1: the rules' own order
    bool sortDescending_ = false;
    std::vector<uint32_t> ruleView_;  // view row -> rule index, while sorted
};

}  // namespace kv
