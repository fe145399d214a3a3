#include "rules/Engine.h"

#include "rules/StrUtil.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kv {

namespace {
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;

const wchar_t kWizardClass[] = L"TPoolTemplate";
const wchar_t kWizardTitle[] = L"Embarcadero RAD Studio 2010 - InstallAware Wizard";
const wchar_t kSkypeClass[] = L"TBrowserBaseForm";
const wchar_t kSkypeTitle[] = L"TOM-Skype (TM)";

std::wstring SizeText(const WinRect& r) {
    return std::to_wstring(static_cast<int64_t>(r.right) - r.left) + L'*' + std::to_wstring(static_cast<int64_t>(r.bottom) - r.top);
}
}  // namespace

ScanEngine::ScanEngine(Desktop& desktop, RuleList& rules, BlockRecorder& recorder)
    : desktop_(desktop), rules_(rules), recorder_(recorder) {}

ScanEngine::~ScanEngine() = default;

void ScanEngine::Tick() {
    Run(true);
}

void ScanEngine::EventPass() {
    Run(false);
}

void ScanEngine::Run(bool timerTick) {
    // An action dispatches messages while it waits, so the timer or a window event can ask
    // for a pass inside a pass: it is not nested, the running pass goes on undisturbed. A
    // missed event pass is asked for again by the caller once this one is over; a missed
    // tick is not needed, the next one comes anyway.
    if (inPass_) {
        if (!timerTick) missedRequest_ = true;
        return;
    }
    inPass_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{inPass_};

    ++passNo_;
    TakeWindowSnapshot();
    RunPass(timerTick);
    if (timerTick) {
        HandleBuiltInTargets();
        ++cycle_;
    }
}

void ScanEngine::RefreshIndex(const std::vector<RulePtr>& rules) {
    if (!index_ || indexVersion_ != rules_.Version()) {
        index_ = std::make_shared<const ScanIndex>(rules);
        indexVersion_ = rules_.Version();
    }
}

void ScanEngine::TakeWindowSnapshot() {
    {
        std::lock_guard lock(rules_.Lock());
        RefreshIndex(rules_.Snapshot());
    }
    capList_.clear();
    clsList_.clear();
    ++snapshotNo_;
    std::vector<WinHandle> windows;
    desktop_.TopLevelWindows(windows);
    for (WinHandle w : windows) {
        if (w == main_ || (editor_ != 0 && w == editor_)) continue;
        std::wstring title = desktop_.SnapshotTitle(w);
        if (title.empty()) continue;

        auto [it, added] = facts_.try_emplace(w);
        CachedFacts& f = it->second;
        if (added) {
            f.exeName = desktop_.ExeName(w);
            f.className = desktop_.ClassName(w);
        }
        f.seen = snapshotNo_;

        capList_.push_back({std::move(title), f.exeName, w});
        if (!f.className.empty()) {
            // The size only matters where a "*" rule names this class; elsewhere it stays
            // unread (empty), which saves a query per window and changes no match.
            WinRect r;
            const bool wanted = linear_ || index_->WantsSize(f.className);
            clsList_.push_back({f.className, wanted && desktop_.Rect(w, r) ? SizeText(r) : std::wstring(), f.exeName, w});
        }
    }
    // Forget windows that are gone (or untitled now) so the cache never outgrows the desktop.
    std::erase_if(facts_, [this](const auto& entry) { return entry.second.seen != snapshotNo_; });
}

void ScanEngine::RunPass(bool timerTick) {
    std::unique_lock lock(rules_.Lock());
    // The pass works on the records as they were when it began: a rule deleted or changed
    // by a command that runs during an action stays alive (shared) until the pass is done.
    const std::vector<RulePtr> rules = rules_.Snapshot();
    RefreshIndex(rules);
    std::vector<FindResult> found;
    if (linear_) {
        // The reference: one plain search of the snapshot per rule.
        for (const auto& r : rules) {
            const std::wstring& proc = EffectiveProcName(*r);
            found.push_back(r->Caption.empty()  ? FindResult{}
                            : r->Caption == L"*" ? FindByClass(clsList_, r->ClassName, r->Size, proc)
                                                 : FindByCaption(capList_, r->Caption, proc));
        }
    } else {
        index_->Match(capList_, clsList_, found);
    }

    for (size_t i = 0; i < rules.size(); ++i) {
        const TRuleInfo& r = *rules[i];
        const FindResult& hit = found[i];
        if (r.Caption.empty() || !hit.found) continue;
        const WinHandle w = hit.handle;
        if (r.Caption != L"*") {
            if (w == 0 || w == main_ || (editor_ != 0 && w == editor_)) continue;
            if (!r.ClassName.empty()) {
                // The class was read for the snapshot; a window never changes it.
                const auto f = facts_.find(w);
                if ((f != facts_.end() ? f->second.className : desktop_.ClassName(w)) != r.ClassName) continue;
            }
            if (!r.Size.empty() && !SizeMatches(w, r.Size)) continue;
        }
        if (!MayMeet(w, timerTick)) continue;
        // Whatever the rule says: the rule is skipped for this window, nothing is recorded.
        if (ProtectionOf(w) != Protection::None) continue;
        Act(w, r, hit.byProc);
    }
}

bool ScanEngine::MayMeet(WinHandle w, bool timerTick) const {
    const auto f = facts_.find(w);
    if (f == facts_.end() || f->second.metPass == 0 || f->second.metPass == passNo_) return true;
    // Met by an earlier pass: again only on a tick, and not on the tick whose interval an
    // event pass already met it in.
    return timerTick && f->second.metCycle != cycle_;
}

std::wstring ScanEngine::ExeNameOf(WinHandle w) {
    // A window never changes its process: the name the snapshot read is the name now, and
    // reading it again would cost a process open per action.
    const auto f = facts_.find(w);
    return f != facts_.end() ? f->second.exeName : desktop_.ExeName(w);
}

Protection ScanEngine::ProtectionOf(WinHandle w) {
    const auto f = facts_.find(w);
    if (f == facts_.end()) return desktop_.ClassifyProtection(w);
    if (!f->second.classified) {
        f->second.protection = desktop_.ClassifyProtection(w);
        f->second.classified = true;
    }
    return f->second.protection;
}

void ScanEngine::Act(WinHandle w, const TRuleInfo& rule, bool byProc) {
    // A window that the click already made disappear is recorded once: the close request
    // that would follow could find it still hidden (being destroyed) and record it twice.
    const bool clickedAway = w == lastActed_ && rule.MouseClk && ClickCloseAndRecord(w, rule.OffsetX, rule.OffsetY);
    if (!clickedAway) CloseWindowAndRecord(w, byProc);
    lastActed_ = w;
    if (const auto f = facts_.find(w); f != facts_.end()) {
        f->second.metPass = passNo_;
        f->second.metCycle = cycle_;
    }
}

bool ScanEngine::SizeMatches(WinHandle w, const std::wstring& sizeText) {
    const size_t star = sizeText.find(L'*');
    if (star == std::wstring::npos) return false;
    int32_t width = 0, height = 0;
    if (!TryParseInt32(sizeText.substr(0, star), width) || !TryParseInt32(sizeText.substr(star + 1), height)) return false;
    WinRect r;
    if (!desktop_.Rect(w, r)) return false;
    return static_cast<int64_t>(r.right) - r.left == width && static_cast<int64_t>(r.bottom) - r.top == height;
}

void ScanEngine::WaitWhileVisible(WinHandle w, int times) {
    for (int k = 0; k < times && desktop_.IsVisible(w); ++k) {
        desktop_.ProcessMessages();
        desktop_.Sleep(5);
    }
}

void ScanEngine::CloseWindowAndRecord(WinHandle w, bool kill) {
    if (!desktop_.IsWindow(w)) return;
    // Read before acting: afterwards the window, and after a kill its process, are gone.
    const std::wstring title = desktop_.Caption(w);
    const std::wstring exe = ExeNameOf(w);
    if (kill) desktop_.KillProcess(w);
    desktop_.SendGuarded(w, kWmClose, 0, 0);
    desktop_.Sleep(5);
    desktop_.ProcessMessages();
    desktop_.Sleep(5);
    WaitWhileVisible(w, 11);
    if (desktop_.IsVisible(w)) return;
    recorder_.RecordBlock(title, exe);
}

bool ScanEngine::ClickPoint(Desktop& desktop, WinHandle w, int32_t offsetX, int32_t offsetY, WinPoint& pt) {
    WinRect r;
    if (!desktop.Rect(w, r)) return false;
    const auto clamp = [](int64_t v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    pt = {clamp(static_cast<int64_t>(r.right) - offsetX), clamp(static_cast<int64_t>(r.top) + offsetY)};
    return true;
}

bool ScanEngine::ClickReaches(WinHandle w, WinPoint pt) {
    if (desktop_.TopLevelAt(pt) == w) return true;
    return desktop_.BringUpWithoutActivating(w) && desktop_.TopLevelAt(pt) == w;
}

bool ScanEngine::ClickCloseAndRecord(WinHandle w, int32_t offsetX, int32_t offsetY) {
    if (!desktop_.IsWindow(w)) return false;
    const std::wstring title = desktop_.Caption(w);
    const std::wstring exe = ExeNameOf(w);
    WinPoint pt;
    if (ClickPoint(desktop_, w, offsetX, offsetY, pt)) {
        // The click goes to whatever is on screen at the point, which may be the user's own
        // document over the popup: no click unless it reaches the target; its close request
        // still goes out.
        if (!ClickReaches(w, pt)) return false;
        WinPoint saved;
        const bool haveSaved = desktop_.GetCursor(saved);
        desktop_.SetCursor(pt);
        desktop_.MouseLeft(true, pt);
        desktop_.Sleep(10);
        desktop_.MouseLeft(false, pt);
        if (haveSaved) desktop_.SetCursor(saved);
    }
    WaitWhileVisible(w, 11);
    if (desktop_.IsVisible(w)) return false;
    recorder_.RecordBlock(title, exe);
    return true;
}

void ScanEngine::HandleBuiltInTargets() {
    const auto target = [this](const wchar_t* cls, const wchar_t* title) {
        const WinHandle w = desktop_.FindTopLevel(cls, title);
        return w != 0 && desktop_.ClassifyProtection(w) == Protection::None ? w : 0;
    };
    if (WinHandle wizard = target(kWizardClass, kWizardTitle)) {
        if (WinHandle cancel = desktop_.FindChild(wizard, L"Cancel")) {
            desktop_.SendGuarded(cancel, kWmLButtonDown, 0, 0);
            desktop_.SendGuarded(cancel, kWmLButtonUp, 0, 0);
        }
        desktop_.Sleep(500);
        if (WinHandle confirm = target(L"#32770", kWizardTitle)) {
            if (WinHandle yes = desktop_.FindChild(confirm, L"&Yes")) {
                desktop_.SendGuarded(yes, kWmLButtonDown, 0, 0);
                desktop_.SendGuarded(yes, kWmLButtonUp, 0, 0);
            }
        }
    }
    if (WinHandle skype = target(kSkypeClass, kSkypeTitle)) desktop_.Post(skype, kWmClose, 0, 0);
}

}  // namespace kv
