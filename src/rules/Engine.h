// The scan-and-block engine: a pass snapshots the top-level windows, walks the rules from
// top to bottom and acts on every window each rule matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/Desktop.h"
#include "rules/Matching.h"
#include "rules/NeverTouch.h"
#include "rules/RuleInfo.h"

namespace kv {

// Told about every window that an action made disappear.
class BlockRecorder {
public:
    virtual ~BlockRecorder() = default;
    virtual void RecordBlock(const std::wstring& title, const std::wstring& exeName) = 0;
    // The rule whose action made that window disappear; told right before its RecordBlock.
    virtual void RuleBlocked(const TRuleInfo& /*rule*/) {}
};

class ScanEngine {
public:
    ScanEngine(Desktop& desktop, RuleList& rules, BlockRecorder& recorder);
    ~ScanEngine();

    // The user's own programs that no rule may touch (the never-touch list); null for none.
    // The list is read on every pass, so a new one applies from the next pass on.
    void SetNeverTouch(std::shared_ptr<const NeverTouchList> list) { neverTouch_ = std::move(list); }

    // Windows of our own that no caption rule may touch.
    void SetOwnWindows(WinHandle mainWindow, WinHandle editorDialog) {
        main_ = mainWindow;
        editor_ = editorDialog;
    }

    // One timer tick: a pass over the whole desktop, then the built-in targets. A tick that
    // arrives while a pass is running returns at once.
    //
    // A pass acts on every window that passes a rule's tests, in Z order, in rounds: in each
    // round every rule acts on its next window. The rounds are the ticks that one window at a
    // time per rule would have taken, so the history lines come in the same order as theirs.
    void Tick();

    // A pass asked for by window events (windows that appeared, were shown or renamed): it
    // looks only at the windows the events named, and meets only windows that no earlier
    // pass has acted on. Windows met again are left to the ticks, so a stubborn window still
    // gets its click no sooner than one tick interval after its first close request; and
    // within one tick interval every window is met by one pass at most. The built-in targets
    // keep the ticks' rhythm too.
    // Asked for while a pass is running, it is not run but remembered: the named windows are
    // kept for the next event pass, which the caller asks for (TakeMissedPassRequest).
    void EventPass(const std::vector<WinHandle>& named);

    bool InPass() const { return inPass_; }
    // True once after an event pass was asked for during a running pass. The caller asks
    // again when the outermost pass is over, through its message loop.
    bool TakeMissedPassRequest() { return std::exchange(missedRequest_, false); }

    // Passes run so far, ticks and event passes alike.
    uint64_t Passes() const { return passNo_; }

    // Search every rule with the plain linear search instead of the index (the reference
    // for tests and benchmarks; same results).
    void UseLinearSearch(bool on) { linear_ = on; }

    void TakeWindowSnapshot() { Snapshot(nullptr); }
    const std::vector<TWinCap>& WinCapList() const { return capList_; }
    const std::vector<TWinCls>& WinClsList() const { return clsList_; }

    // Whether the window survived a close request of ours: a rule with the click flag then
    // clicks it before its next close request.
    bool SurvivedClose(WinHandle w) const;

    // The click point (right - offsetX, top + offsetY) of a window's outer rectangle,
    // worked out in 64 bits and kept within the 32-bit screen coordinate range (a rule file
    // may hold any offset).
    static bool ClickPoint(Desktop& desktop, WinHandle w, int32_t offsetX, int32_t offsetY, WinPoint& pt);

    // How long the windows of a round have, after the last close request, to disappear.
    static constexpr uint32_t kCloseWaitMs = 65;

private:
    struct CachedFacts;

    void Run(bool timerTick, const std::vector<WinHandle>* named);
    void Snapshot(const std::vector<WinHandle>* named);
    void RunPass(bool timerTick);
    // Whether rule r may act on the window of hit in this round (see RunPass).
    bool Eligible(const TRuleInfo& r, const Hit& hit, bool timerTick, uint32_t round);
    // Whether this pass may act on a window (see EventPass).
    bool MayMeet(const CachedFacts* f, bool timerTick) const;
    CachedFacts* FactsOf(WinHandle w);
    Protection ProtectionOf(WinHandle w);
    std::wstring ExeNameOf(WinHandle w);
    void RefreshIndex(const std::vector<RulePtr>& rules);
    void Act(WinHandle w, const TRuleInfo& rule, bool byProc);
    // Sends the close request (after ending the process, for a kill); the outcome is
    // settled with the round's other requests.
    void RequestClose(WinHandle w, const TRuleInfo& rule, bool kill);
    // Waits until every open close request has made its window disappear or the time is up,
    // then records the windows that went, in the order their requests went out. Done at the
    // end of a pass, and before anything that must know an outcome (a window met again, a
    // click).
    void Settle();
    // True when the window was gone after the click (and so was recorded).
    bool ClickCloseAndRecord(WinHandle w, const TRuleInfo& rule);
    // Whether a click at pt may go out and would reach w, bringing w up (not activated)
    // when another window is in the way.
    bool MayClick(WinHandle w, WinPoint pt);
    // Records a window that went; round: the round its request went out in.
    void Record(WinHandle w, const std::wstring& title, const std::wstring& exe, uint32_t round, const TRuleInfo& rule);
    bool SizeMatches(WinHandle w, const std::wstring& sizeText);
    void HandleBuiltInTargets();
    void WaitWhileVisible(WinHandle w, int times);

    Desktop& desktop_;
    RuleList& rules_;
    BlockRecorder& recorder_;
    std::shared_ptr<const NeverTouchList> neverTouch_;
    WinHandle main_ = 0;
    WinHandle editor_ = 0;
    bool inPass_ = false;
    bool missedRequest_ = false;
    std::vector<WinHandle> missedNamed_;
    uint64_t passNo_ = 0;  // passes begun, ticks and event passes alike
    uint64_t cycle_ = 1;   // the tick interval now: ticks so far + 1
    bool linear_ = false;
    std::vector<TWinCap> capList_;
    std::vector<TWinCls> clsList_;
    MatchLists matches_;

    // A window never changes its process or its class, so both are read once per window
    // and forgotten as soon as a whole-desktop snapshot no longer sees it. The handle alone
    // identifies the window: the system never hands a live window's handle value to another
    // one (a reused slot gets a new generation), and an entry lives no longer than its window
    // is seen.
    struct CachedFacts {
        std::wstring exeName;
        std::wstring className;
        uint64_t seen = 0;
        // The last pass that acted on the window, and the tick interval it fell in.
        uint64_t metPass = 0;
        uint64_t metCycle = 0;
        bool classified = false;
        Protection protection = Protection::None;
        // It stayed visible after a close request of ours.
        bool survivedClose = false;
        // It was recorded as blocked but only hid: met again only once it shows again.
        bool hiddenByBlock = false;
        // A close request of ours to it is still open (see Settle).
        bool pending = false;
    };
    std::unordered_map<WinHandle, CachedFacts> facts_;
    uint64_t snapshotNo_ = 0;

    // The close requests of the pass whose outcome is not settled yet.
    struct Pending {
        WinHandle w;
        std::wstring title, exe;
        const TRuleInfo* rule = nullptr;  // a record of the pass's rule snapshot
        uint32_t round = 0;
        bool gone = false;
    };
    std::vector<Pending> pending_;
    uint64_t lastRequestAt_ = 0;
    bool killedThisRound_ = false;
    // Windows that went (or hid for good) during this pass, with the round they went in.
    std::unordered_map<WinHandle, uint32_t> ended_;
    uint32_t round_ = 0;

    std::shared_ptr<const ScanIndex> index_;
    uint64_t indexVersion_ = ~0ull;
};

}  // namespace kv
