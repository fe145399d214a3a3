// The scan-and-block engine: one tick snapshots the top-level windows, walks the rules
// from top to bottom and acts on the first window each rule matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/Desktop.h"
#include "rules/Matching.h"
#include "rules/RuleInfo.h"

namespace kv {

// Told about every window that an action made disappear.
class BlockRecorder {
public:
    virtual ~BlockRecorder() = default;
    virtual void RecordBlock(const std::wstring& title, const std::wstring& exeName) = 0;
};

class ScanEngine {
public:
    ScanEngine(Desktop& desktop, RuleList& rules, BlockRecorder& recorder);
    ~ScanEngine();

    // Windows of our own that no caption rule may touch.
    void SetOwnWindows(WinHandle mainWindow, WinHandle editorDialog) {
        main_ = mainWindow;
        editor_ = editorDialog;
    }

    // One timer tick: a pass over the rules, then the built-in targets. A tick that arrives
    // while a pass is running (through the message dispatch of an action) returns at once.
    void Tick();

    // A pass asked for by a window event (a window appeared, was shown or renamed): the same
    // snapshot, rules and actions as a tick, but it meets only windows that no earlier pass
    // has acted on. Windows met again are left to the ticks, so a stubborn window still gets
    // its click no sooner than one tick interval after its first close request; and within
    // one tick interval every window is met by one pass at most. The built-in targets keep
    // the ticks' rhythm too.
    // Asked for while a pass is running, it is not run but remembered (MissedPassRequest).
    void EventPass();

    bool InPass() const { return inPass_; }
    // True once after an event pass was asked for during a running pass. The caller asks
    // again when the outermost pass is over, through its message loop.
    bool TakeMissedPassRequest() { return std::exchange(missedRequest_, false); }

    // Search every rule with the plain linear search instead of the index (the reference
    // for tests and benchmarks; same results).
    void UseLinearSearch(bool on) { linear_ = on; }

    void TakeWindowSnapshot();
    const std::vector<TWinCap>& WinCapList() const { return capList_; }
    const std::vector<TWinCls>& WinClsList() const { return clsList_; }
    WinHandle LastActedWindow() const { return lastActed_; }

    // The click point (right - offsetX, top + offsetY) of a window's outer rectangle,
    // worked out in 64 bits and kept within the 32-bit screen coordinate range (a rule file
    // may hold any offset).
    static bool ClickPoint(Desktop& desktop, WinHandle w, int32_t offsetX, int32_t offsetY, WinPoint& pt);

private:
    void Run(bool timerTick);
    void RunPass(bool timerTick);
    // Whether this pass may act on a window (see EventPass).
    bool MayMeet(WinHandle w, bool timerTick) const;
    Protection ProtectionOf(WinHandle w);
    std::wstring ExeNameOf(WinHandle w);
    // Whether a click at pt would reach w, bringing w up (not activated) when another window
    // is in the way.
    bool ClickReaches(WinHandle w, WinPoint pt);
    void RefreshIndex(const std::vector<RulePtr>& rules);
    void Act(WinHandle w, const TRuleInfo& rule, bool byProc);
    void CloseWindowAndRecord(WinHandle w, bool kill);
    // True when the window was gone after the click (and so was recorded).
    bool ClickCloseAndRecord(WinHandle w, int32_t offsetX, int32_t offsetY);
    bool SizeMatches(WinHandle w, const std::wstring& sizeText);
    void HandleBuiltInTargets();
    void WaitWhileVisible(WinHandle w, int times);

    Desktop& desktop_;
    RuleList& rules_;
    BlockRecorder& recorder_;
    WinHandle main_ = 0;
    WinHandle editor_ = 0;
    WinHandle lastActed_ = 0;
    bool inPass_ = false;
    bool missedRequest_ = false;
    uint64_t passNo_ = 0;  // passes begun, ticks and event passes alike
    uint64_t cycle_ = 1;   // the tick interval now: ticks so far + 1
    bool linear_ = false;
    std::vector<TWinCap> capList_;
    std::vector<TWinCls> clsList_;

    // A window never changes its process or its class, so both are read once per window
    // and forgotten as soon as a snapshot no longer sees it. The handle alone identifies the
    // window: the system never hands a live window's handle value to another one (a reused
    // slot gets a new generation), and an entry lives no longer than its window is seen.
    struct CachedFacts {
        std::wstring exeName;
        std::wstring className;
        uint64_t seen = 0;
        // The last pass that acted on the window, and the tick interval it fell in.
        uint64_t metPass = 0;
        uint64_t metCycle = 0;
        bool classified = false;
        Protection protection = Protection::None;
    };
    std::unordered_map<WinHandle, CachedFacts> facts_;
    uint64_t snapshotNo_ = 0;

    std::shared_ptr<const ScanIndex> index_;
    uint64_t indexVersion_ = ~0ull;
};

}  // namespace kv
