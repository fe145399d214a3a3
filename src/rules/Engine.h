// The scan-and-block engine: one tick snapshots the top-level windows, walks the rules
// from top to bottom and acts on the first window each rule matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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

    // One timer tick. A tick that arrives while a pass is running (through the message
    // dispatch of an action) returns at once.
    void Tick();

    // Search every rule with the plain linear search instead of the index (the reference
    // for tests and benchmarks; same results).
    void UseLinearSearch(bool on) { linear_ = on; }

    void TakeWindowSnapshot();
    const std::vector<TWinCap>& WinCapList() const { return capList_; }
    const std::vector<TWinCls>& WinClsList() const { return clsList_; }
    WinHandle LastActedWindow() const { return lastActed_; }

    // The click point (right - offsetX, top + offsetY) of a window's outer rectangle.
    static bool ClickPoint(Desktop& desktop, WinHandle w, int32_t offsetX, int32_t offsetY, WinPoint& pt);

private:
    void RunPass();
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
    };
    std::unordered_map<WinHandle, CachedFacts> facts_;
    uint64_t snapshotNo_ = 0;

    std::shared_ptr<const ScanIndex> index_;
    uint64_t indexVersion_ = ~0ull;
};

}  // namespace kv
