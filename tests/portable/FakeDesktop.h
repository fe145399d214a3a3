// A desktop in memory for engine tests: windows in Z order with titles, classes, outer
// rectangles and processes, and a log of every action the engine takes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rules/Desktop.h"
#include "rules/Engine.h"
#include "rules/Protection.h"

namespace kv::test {

// One fake window's state. By default it is a live, visible window of process 1 that closes when
// sent message 0x0010, with no protection and no point that reacts to clicks.
struct FakeWindow {
    WinHandle handle = 0;
    std::wstring title;
    std::wstring cls = L"Popup";
    WinRect rect{100, 100, 500, 400};
    uint32_t pid = 1;
    std::wstring exe = L"app.exe";
    bool visible = true;
    // Sets what SendGuarded does on message 0x0010: Close marks the window dead, Hide makes it
    // invisible, and Ignore leaves it as it is.
    enum class OnClose { Close, Ignore, Hide } onClose = OnClose::Close;
    bool closeOnClick = false;    // a click within 2 px of clickPoint closes it
    bool clickOnlyHides = false;  // ... or only hides it (as a window being destroyed is, for a moment)
    WinPoint clickPoint;
    std::map<std::wstring, WinHandle> children;  // child title -> handle
    // Goes false once the window is closed or killed. The entry stays in windows, but Find skips
    // it, so every query then treats the handle as gone.
    bool alive = true;
    Protection protection = Protection::None;
    bool onTop = false;         // always on top: bringing another window up does not cover it
    bool ignoresRaise = false;  // bringing it up is refused (as for a hung window)
    bool minimized = false;
    bool inputBlocked = false;  // injected input cannot reach it (a higher integrity level)
};

// A Desktop built over the windows vector, with virtual time kept in sleptMs. Each raise, send,
// post, kill, click and long sleep the engine makes appends a text line to log for tests to
// compare.
class FakeDesktop : public Desktop {
public:
    // Index 0 is the topmost window. TopLevelAt and Click scan in this order, so earlier entries
    // win where windows overlap.
    std::vector<FakeWindow> windows;  // topmost first
    std::vector<std::string> log;
    WinPoint cursor{5, 5};
    // Runs on each ProcessMessages call, so a test can change windows between the engine's waits.
    std::function<void()> onProcessMessages;
    // Each counter goes up on every ExeName, ClassName or ClassifyProtection call, whether the
    // handle is live or not.
    int exeQueries = 0, classQueries = 0, protectionQueries = 0;
    WinHandle raised = 0;  // the window last brought up: above all but the always-on-top ones
    uint32_t sleptMs = 0;
    WinRect screen{0, 0, 1280, 800};  // where the cursor can go
    bool buttonsHeld = false;         // the user holds a mouse button

    // A window without a handle gets 0x100 plus four for each window already added, dead ones
    // included: the third window added gets 0x108. The returned reference lives only until the
    // next Add, since push_back may move the vector.
    FakeWindow& Add(FakeWindow w) {
        if (w.handle == 0) w.handle = 0x100 + windows.size() * 4;
        windows.push_back(std::move(w));
        return windows.back();
    }
    // Returns only live windows, so a closed or killed handle reads as absent in every override
    // that uses Find.
    FakeWindow* Find(WinHandle h) {
        for (auto& w : windows)
            if (w.handle == h && w.alive) return &w;
        return nullptr;
    }

    void TopLevelWindows(std::vector<WinHandle>& out) override {
        out.clear();
        for (auto& w : windows)
            if (w.alive) out.push_back(w.handle);
    }
    // Titles are cut to 254 characters here and to 249 in Caption, so a 300-character title gives
    // 254 and 249 characters. A dead handle gives an empty string.
    std::wstring SnapshotTitle(WinHandle h) override { return Find(h) ? Find(h)->title.substr(0, 254) : L""; }
    std::wstring Caption(WinHandle h) override { return Find(h) ? Find(h)->title.substr(0, 249) : L""; }
    std::wstring ClassName(WinHandle h) override {
        ++classQueries;
        return Find(h) ? Find(h)->cls : L"";
    }
    bool Rect(WinHandle h, WinRect& r) override {
        if (!Find(h)) return false;
        r = Find(h)->rect;
        return true;
    }
    std::wstring ExeName(WinHandle h) override {
        ++exeQueries;
        return Find(h) ? Find(h)->exe : L"";
    }
    bool IsWindow(WinHandle h) override { return Find(h) != nullptr; }
    bool IsVisible(WinHandle h) override { return Find(h) && Find(h)->visible; }
    Protection ClassifyProtection(WinHandle h) override {
        ++protectionQueries;
        return Find(h) ? Find(h)->protection : Protection::None;
    }
    // Picks the window under p in three passes: any always-on-top window first, then the window
    // last raised, then the first one in Z order. A window counts only if it is live and visible,
    // and its right and bottom edges lie outside it.
    WinHandle TopLevelAt(WinPoint p) override {
        const auto at = [&](const FakeWindow& w) {
            return w.alive && w.visible && p.x >= w.rect.left && p.x < w.rect.right && p.y >= w.rect.top &&
                   p.y < w.rect.bottom;
        };
        for (auto& w : windows)
            if (w.onTop && at(w)) return w.handle;
        if (FakeWindow* r = Find(raised); r && at(*r)) return raised;
        for (auto& w : windows)
            if (at(w)) return w.handle;
        return 0;
    }
    // A refused raise logs nothing and leaves raised as it was. A successful one logs the handle
    // in decimal.
    bool BringUpWithoutActivating(WinHandle h) override {
        FakeWindow* w = Find(h);
        if (!w || w->ignoresRaise) return false;
        log.push_back("raise " + std::to_string(h));
        raised = h;
        return true;
    }

    // Every message is logged, but only 0x0010 changes state, as the window's onClose says. The
    // two message parameters are ignored.
    void SendGuarded(WinHandle h, uint32_t msg, uintptr_t, intptr_t) override {
        log.push_back("send " + std::to_string(h) + " " + std::to_string(msg));
        if (msg != 0x0010) return;
        if (FakeWindow* w = Find(h)) {
            if (w->onClose == FakeWindow::OnClose::Close) w->alive = false;
            if (w->onClose == FakeWindow::OnClose::Hide) w->visible = false;
        }
    }
    // Only logs; a posted message never changes a window.
    void Post(WinHandle h, uint32_t msg, uintptr_t, intptr_t) override {
        log.push_back("post " + std::to_string(h) + " " + std::to_string(msg));
    }
    bool IsMinimized(WinHandle h) override { return Find(h) && Find(h)->minimized; }
    bool PointOnScreen(WinPoint p) override {
        return p.x >= screen.left && p.x < screen.right && p.y >= screen.top && p.y < screen.bottom;
    }
    bool MouseButtonsHeld() override { return buttonsHeld; }
    bool MayInjectInputTo(WinHandle h) override { return Find(h) && !Find(h)->inputBlocked; }
    // Does nothing unless the handle is live and its exe matches. Otherwise it logs the pid and
    // marks every window of that pid dead, the given one included.
    void KillProcess(WinHandle h, const std::wstring& exe) override {
        FakeWindow* w = Find(h);
        if (!w || w->exe != exe) return;
        const uint32_t pid = w->pid;
        log.push_back("kill " + std::to_string(pid));
        for (auto& x : windows)
            if (x.pid == pid) x.alive = false;
    }
    bool GetCursor(WinPoint& p) override {
        p = cursor;
        return true;
    }
    // Closes or hides at most one window: the first live one in Z order whose clickPoint lies
    // within 2 px on both axes. With clickPoint (50,50), a click at (52,48) hits and one at
    // (53,50) does not. The cursor then moves to back.
    void Click(WinPoint at, WinPoint back) override {
        log.push_back("click " + std::to_string(at.x) + "," + std::to_string(at.y) + " back " + std::to_string(back.x) +
                      "," + std::to_string(back.y));
        for (auto& w : windows) {
            if (w.alive && w.closeOnClick && std::abs(w.clickPoint.x - at.x) <= 2 &&
                std::abs(w.clickPoint.y - at.y) <= 2) {
                (w.clickOnlyHides ? w.visible : w.alive) = false;
                break;
            }
        }
        cursor = back;
    }
    // Needs an exact match on both class and title, among live windows only.
    WinHandle FindTopLevel(const std::wstring& cls, const std::wstring& title) override {
        for (auto& w : windows)
            if (w.alive && w.cls == cls && w.title == title) return w.handle;
        return 0;
    }
    // Only the parent must be live; the child handle taken from the map is returned without any
    // check.
    WinHandle FindChild(WinHandle parent, const std::wstring& title) override {
        FakeWindow* w = Find(parent);
        if (!w) return 0;
        auto it = w->children.find(title);
        return it == w->children.end() ? 0 : it->second;
    }
    // Time moves only through Sleep, so NowMs is the sum of all sleeps so far.
    uint64_t NowMs() override { return sleptMs; }
    // A wait under 100 ms advances the clock without adding a log line, which keeps short waits
    // out of the log.
    void Sleep(uint32_t ms) override {
        sleptMs += ms;
        if (ms >= 100) log.push_back("sleep " + std::to_string(ms));
    }
    void ProcessMessages() override {
        if (onProcessMessages) onProcessMessages();
    }
};

// Collects what the engine reports as blocked, in call order: each block's title and exe, and in
// byRule the caption of each rule.
struct Recorder : BlockRecorder {
    std::vector<std::pair<std::wstring, std::wstring>> blocks;
    std::vector<std::wstring> byRule;  // the caption of the rule behind each block
    void RecordBlock(const std::wstring& title, const std::wstring& exe) override { blocks.emplace_back(title, exe); }
    void RuleBlocked(const TRuleInfo& rule) override { byRule.push_back(rule.Caption); }
};

}  // namespace kv::test
