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
    return std::to_wstring(static_cast<int64_t>(r.right) - r.left) + L'*' +
           std::to_wstring(static_cast<int64_t>(r.bottom) - r.top);
}
}  // namespace

ScanEngine::ScanEngine(Desktop& desktop, RuleList& rules, BlockRecorder& recorder)
    : desktop_(desktop), rules_(rules), recorder_(recorder) {}

ScanEngine::~ScanEngine() = default;

void ScanEngine::Tick() {
    Run(true, nullptr);
}

void ScanEngine::EventPass(const std::vector<WinHandle>& named) {
    if (inPass_) {
        missedNamed_.insert(missedNamed_.end(), named.begin(), named.end());
        missedRequest_ = true;
        return;
    }
    if (missedNamed_.empty()) {
        Run(false, &named);
        return;
    }
    std::vector<WinHandle> all = std::exchange(missedNamed_, {});
    all.insert(all.end(), named.begin(), named.end());
    Run(false, &all);
}

void ScanEngine::Run(bool timerTick, const std::vector<WinHandle>* named) {
    // The waits of a pass take no user commands, but a message another program sends us can
    // still ask for a pass inside a pass: it is not nested, the running pass goes on
    // undisturbed. A missed event pass is asked for again by the caller once this one is
    // over; a missed tick is not needed, the next one comes anyway.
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
    Snapshot(named);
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

void ScanEngine::Snapshot(const std::vector<WinHandle>* named) {
    {
        std::lock_guard lock(rules_.Lock());
        RefreshIndex(rules_.Snapshot());
    }
    capList_.clear();
    clsList_.clear();
    std::vector<WinHandle> windows;
    if (named == nullptr || named->size() > 1) desktop_.TopLevelWindows(windows);
    if (named != nullptr) {
        if (named->size() <= 1) {
            windows = *named;
        } else {
            // The named windows in Z order, once each (a window can be named by several
            // events); only what is still a top-level window.
            std::vector<WinHandle> wanted(*named);
            std::sort(wanted.begin(), wanted.end());
            std::erase_if(windows, [&](WinHandle w) { return !std::binary_search(wanted.begin(), wanted.end(), w); });
        }
    }
    // Only a snapshot of the whole desktop tells which windows are gone.
    if (named == nullptr) ++snapshotNo_;
    for (WinHandle w : windows) {
        if (w == 0 || w == main_ || (editor_ != 0 && w == editor_)) continue;
        std::wstring title = desktop_.SnapshotTitle(w);
        if (title.empty()) continue;

        auto [it, added] = facts_.try_emplace(w);
        CachedFacts& f = it->second;
        if (added) {
            f.exeName = desktop_.ExeName(w);
            f.className = desktop_.ClassName(w);
            f.seen = snapshotNo_;
        }
        if (named == nullptr) f.seen = snapshotNo_;

        capList_.push_back({std::move(title), f.exeName, w});
        if (!f.className.empty()) {
            // The size only matters where a "*" rule names this class; elsewhere it stays
            // unread (empty), which saves a query per window and changes no match.
            WinRect r;
            const bool wanted = linear_ || index_->WantsSize(f.className);
            clsList_.push_back(
                {f.className, wanted && desktop_.Rect(w, r) ? SizeText(r) : std::wstring(), f.exeName, w});
        }
    }
    // Forget windows that are gone (or untitled now) so the cache never outgrows the desktop.
    if (named == nullptr) std::erase_if(facts_, [this](const auto& entry) { return entry.second.seen != snapshotNo_; });
}

void ScanEngine::RunPass(bool timerTick) {
    std::unique_lock lock(rules_.Lock());
    // The pass works on the records as they were when it began: a rule deleted or changed
    // by a command that runs during an action stays alive (shared) until the pass is done.
    const std::vector<RulePtr> rules = rules_.Snapshot();
    RefreshIndex(rules);
    if (linear_) {
        // The reference: one plain search of the snapshot per rule.
        matches_.start.assign(rules.size() + 1, 0);
        matches_.hits.clear();
        std::vector<Hit> found;
        for (size_t i = 0; i < rules.size(); ++i) {
            const TRuleInfo& r = *rules[i];
            const std::wstring& proc = EffectiveProcName(r);
            found.clear();
            if (r.Caption == L"*")
                FindAllByClass(clsList_, r.ClassName, r.Size, proc, found);
            else if (!r.Caption.empty())
                FindAllByCaption(capList_, r.Caption, proc, found);
            matches_.start[i] = static_cast<uint32_t>(matches_.hits.size());
            matches_.hits.insert(matches_.hits.end(), found.begin(), found.end());
        }
        matches_.start[rules.size()] = static_cast<uint32_t>(matches_.hits.size());
    } else {
        index_->Match(capList_, clsList_, matches_);
    }
    if (matches_.hits.empty()) return;

    // Round by round, each rule acts on its next window that passes its tests: the ticks a
    // rule acting on one window at a time would have needed, in one pass.
    ended_.clear();
    std::vector<size_t> next(rules.size(), 0);
    // Only the rules that match something take part (a public database has thousands).
    std::vector<size_t> active;
    for (size_t i = 0; i < rules.size(); ++i)
        if (matches_.Count(i) != 0) active.push_back(i);
    for (round_ = 1; !active.empty(); ++round_) {
        bool acted = false;
        killedThisRound_ = false;
        for (size_t i : active) {
            const TRuleInfo& r = *rules[i];
            while (next[i] < matches_.Count(i)) {
                const Hit hit = matches_.At(i, next[i]++);
                if (!Eligible(r, hit, timerTick, round_)) continue;
                Act(hit.handle, r, hit.byProc);
                acted = true;
                break;
            }
        }
        if (!acted) break;
        std::erase_if(active, [&](size_t i) { return next[i] >= matches_.Count(i); });
        if (killedThisRound_) {
            // The other windows of an ended process are gone too; the next round, like the
            // next tick's snapshot, does not see them.
            for (const TWinCap& c : capList_)
                if (!ended_.count(c.Handle) && !desktop_.IsWindow(c.Handle)) ended_[c.Handle] = round_;
        }
    }
    Settle();
}

bool ScanEngine::Eligible(const TRuleInfo& r, const Hit& hit, bool timerTick, uint32_t round) {
    const WinHandle w = hit.handle;
    CachedFacts* f = FactsOf(w);
    // Met again while its close request is still open: what that request did decides.
    if (f && f->pending) Settle();
    if (r.Caption != L"*") {
        if (w == 0 || w == main_ || (editor_ != 0 && w == editor_)) return false;
        if (!r.ClassName.empty()) {
            // The class was read for the snapshot; a window never changes it.
            const CachedFacts* f = FactsOf(w);
            if ((f ? f->className : desktop_.ClassName(w)) != r.ClassName) return false;
        }
        if (!r.Size.empty() && !SizeMatches(w, r.Size)) return false;
    }
    // Gone in an earlier round: the next tick's snapshot would not have had it. (Gone in this
    // round, by another rule's action, it still takes this rule's turn, as within one tick.)
    if (const auto e = ended_.find(w); e != ended_.end() && e->second < round) return false;
    if (!MayMeet(f, timerTick)) return false;
    // Whatever the rule says: the rule is skipped for this window, nothing is recorded.
    if (ProtectionOf(w) != Protection::None) return false;
    // A window that hid itself on its close request was recorded then; it counts again only
    // once it shows again.
    if (f && f->hiddenByBlock) {
        if (!desktop_.IsVisible(w)) return false;
        f->hiddenByBlock = false;
    }
    return true;
}

ScanEngine::CachedFacts* ScanEngine::FactsOf(WinHandle w) {
    const auto f = facts_.find(w);
    return f != facts_.end() ? &f->second : nullptr;
}

bool ScanEngine::MayMeet(const CachedFacts* f, bool timerTick) const {
    if (f == nullptr || f->metPass == 0 || f->metPass == passNo_) return true;
    // Met by an earlier pass: again only on a tick, and not on the tick whose interval an
    // event pass already met it in.
    return timerTick && f->metCycle != cycle_;
}

bool ScanEngine::SurvivedClose(WinHandle w) const {
    const auto f = facts_.find(w);
    return f != facts_.end() && f->second.survivedClose;
}

std::wstring ScanEngine::ExeNameOf(WinHandle w) {
    // A window never changes its process: the name the snapshot read is the name now, and
    // reading it again would cost a process open per action.
    const CachedFacts* f = FactsOf(w);
    return f ? f->exeName : desktop_.ExeName(w);
}

Protection ScanEngine::ProtectionOf(WinHandle w) {
    // The user's list changes while the program runs: asked anew on every pass.
    if (neverTouch_ && !neverTouch_->Empty() && neverTouch_->Contains(ExeNameOf(w))) return Protection::NeverTouch;
    CachedFacts* f = FactsOf(w);
    if (f == nullptr) return desktop_.ClassifyProtection(w);
    if (!f->classified) {
        f->protection = desktop_.ClassifyProtection(w);
        f->classified = true;
    }
    return f->protection;
}

void ScanEngine::Act(WinHandle w, const TRuleInfo& rule, bool byProc) {
    // Gone, or hidden and recorded, earlier in this round: nothing left to do, as within one
    // tick.
    if (ended_.count(w)) return;
    CachedFacts* f = FactsOf(w);
    // A window that survived a close request is clicked first. One that the click already
    // made disappear is recorded once: a close request after it could find it still hidden
    // (being destroyed) and record it twice.
    bool clickedAway = false;
    if (f && f->survivedClose && rule.MouseClk) {
        Settle();  // the click's record must not come before the records of earlier requests
        clickedAway = ClickCloseAndRecord(w, rule);
    }
    if (!clickedAway) RequestClose(w, rule, byProc);
    if ((f = FactsOf(w)) != nullptr) {
        f->metPass = passNo_;
        f->metCycle = cycle_;
    }
}

bool ScanEngine::SizeMatches(WinHandle w, const std::wstring& sizeText) {
    const size_t star = sizeText.find(L'*');
    if (star == std::wstring::npos) return false;
    int32_t width = 0, height = 0;
    if (!TryParseInt32(sizeText.substr(0, star), width) || !TryParseInt32(sizeText.substr(star + 1), height))
        return false;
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

void ScanEngine::RequestClose(WinHandle w, const TRuleInfo& rule, bool kill) {
    if (!desktop_.IsWindow(w)) return;
    // Read before acting: afterwards the window, and after a kill its process, are gone.
    std::wstring title = desktop_.Caption(w);
    std::wstring exe = ExeNameOf(w);
    if (kill) {
        desktop_.KillProcess(w, exe);
        killedThisRound_ = true;
    }
    desktop_.SendGuarded(w, kWmClose, 0, 0);
    pending_.push_back({w, std::move(title), std::move(exe), &rule, round_});
    if (CachedFacts* f = FactsOf(w)) f->pending = true;
    lastRequestAt_ = desktop_.NowMs();
}

void ScanEngine::Settle() {
    if (pending_.empty()) return;
    // The send returns once the window handled the request, so most windows are gone at the
    // first look; a window that closes a moment later has until the deadline. One wait for
    // all the requests of a pass (unless a window is met again before its end), not one per
    // window.
    const uint64_t deadline = lastRequestAt_ + kCloseWaitMs;
    for (;;) {
        bool waiting = false;
        for (Pending& p : pending_)
            if (!p.gone && !(p.gone = !desktop_.IsVisible(p.w))) waiting = true;
        if (!waiting || desktop_.NowMs() >= deadline) break;
        desktop_.ProcessMessages();
        desktop_.Sleep(5);
    }
    std::vector<Pending> done = std::exchange(pending_, {});
    for (Pending& p : done) {
        CachedFacts* f = FactsOf(p.w);
        if (f) f->pending = false;
        if (p.gone)
            Record(p.w, p.title, p.exe, p.round, *p.rule);
        else if (f)
            f->survivedClose = true;
    }
}

void ScanEngine::Record(WinHandle w, const std::wstring& title, const std::wstring& exe, uint32_t round,
                        const TRuleInfo& rule) {
    ended_.try_emplace(w, round);
    // Still a window: it only hid. It is not met again until it shows again.
    if (desktop_.IsWindow(w))
        if (CachedFacts* f = FactsOf(w)) f->hiddenByBlock = true;
    recorder_.RuleBlocked(rule);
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

bool ScanEngine::MayClick(WinHandle w, WinPoint pt) {
    // A click where the cursor cannot go lands where the system puts it instead (the edge of
    // the screen, the taskbar); a minimised window is not where its rectangle says; the user's
    // own drag must not get a click in its middle; and input to a program above our integrity
    // level is dropped without a word, so the cursor would jump there on every tick for ever.
    if (desktop_.IsMinimized(w) || !desktop_.PointOnScreen(pt) || desktop_.MouseButtonsHeld() ||
        !desktop_.MayInjectInputTo(w))
        return false;
    // The click goes to whatever is on screen at the point, which may be the user's own
    // document over the popup.
    if (desktop_.TopLevelAt(pt) == w) return true;
    return desktop_.BringUpWithoutActivating(w) && desktop_.TopLevelAt(pt) == w;
}

bool ScanEngine::ClickCloseAndRecord(WinHandle w, const TRuleInfo& rule) {
    if (!desktop_.IsWindow(w)) return false;
    const std::wstring title = desktop_.Caption(w);
    const std::wstring exe = ExeNameOf(w);
    WinPoint pt;
    // No click unless it can land on the target; its close request still goes out.
    if (!ClickPoint(desktop_, w, rule.OffsetX, rule.OffsetY, pt) || !MayClick(w, pt)) return false;
    WinPoint saved;
    desktop_.Click(pt, desktop_.GetCursor(saved) ? saved : pt);
    WaitWhileVisible(w, 11);
    if (desktop_.IsVisible(w)) return false;
    Record(w, title, exe, round_, rule);
    return true;
}

void ScanEngine::HandleBuiltInTargets() {
    const auto target = [this](const wchar_t* cls, const wchar_t* title) {
        const WinHandle w = desktop_.FindTopLevel(cls, title);
        return w != 0 && ProtectionOf(w) == Protection::None ? w : 0;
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
