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
    AnsiCodec ansi;                  // the history file's code page
    HistoryFileOps historyOps;       // how the history reaches its file
    WholeFileWriter writePrivate;    // how PrivateData.txt is replaced
    std::function<std::wstring()> blockTime;  // the time text of a block now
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
        Loaded,     // rules and history are in: the first-start actions and the scan come next
        NoDatabase, // no PublicData.txt: the message was shown, the program ends, nothing loaded
        Stopped,    // an error was shown: start-up stops here, the window comes up without a scan
        Closed,     // the program was closed while a box was open: nothing more to do
    };
    // The start-up load: PublicData.txt, PrivateData.txt, the history. A bad rule line shows
    // its message and asks the program to end, and the load goes on.
    StartOutcome Load();

    // Scanning: the timer and the window events together (the auto-block switch).
    void SetScanning(bool on);
    bool Scanning() const { return scanning_; }
    // The 360 ms timer.
    void Tick();
    // The window events asked for a pass (their request message).
    void EventPassRequested();
    // The trailing event pass's timer.
    void EventPassTimer();
    uint64_t Passes() const { return engine_.Passes(); }

    // Rule list commands. A public rule is refused with kPublicRuleRefused; no selection does
    // nothing. RuleForEdit gives the row's rule for the editor.
    bool RuleForEdit(int row, RulePtr& rule);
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

    // The main window closes: scanning stops, a save still queued is written, the rules and
    // the history are let go. Nothing runs after it.
    void Close();
    bool Closed() const { return closed_; }

    // BlockRecorder.
    void RecordBlock(const std::wstring& title, const std::wstring& exeName) override;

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

    SessionParts parts_;
    RuleList rules_;
    HistoryStore history_;
    ScanEngine engine_;
    int libBuildDate_ = 0;
    bool scanning_ = false;
    bool savePending_ = false;  // a save is queued
    bool closed_ = false;       // Close has run: the rules and history are let go
    bool loadingRules_ = false; // a rule file is loading: the list learns its rows at the end
    int passDepth_ = 0;         // passes running; above 1 when one ran inside another's wait
    std::wstring blockError_;   // a history write that failed inside the running pass
    bool reportingBlockError_ = false;
    uint64_t lastEventPassAt_ = 0;
    bool eventPassTimer_ = false;
    std::vector<uint32_t> historyRows_;  // lvBlockList's rows: indexes into the history lines
    int splitRow_ = -1;                  // the row whose cells splitCells_ holds
    HistoryCells splitCells_;
};

}  // namespace kv
