// The crosshair window picker of the rule editor: a picture that the user presses and drags
// onto another program's window, in the manner of the classic window finder tools.
//
// Contract
//   begin    Begin(), called from the picture's mouse-down handler: unless a pick already runs,
//            the tick timer starts (300 ms), the system-wide arrow cursor becomes the crosshair
//            (the capture's cursor too), and the picture shows its empty frame. The picture's
//            container holds the mouse capture from the press until the last button is up.
//   changed  At every timer tick while the pick runs, and once more at End(), the picker finds
//            the window the pick would take (CandidateAt: the topmost visible window of the
//            program under the cursor, never one of ours), outlines it with a click-through,
//            topmost frame, so the user sees what will be taken even when it is another window
//            of the process than the one under the cursor, and hands it with its title, class,
//            size, process name and the cursor's position to onCandidate. The dialog only
//            shows what it receives.
//   end      End(), called from the picture's mouse-up handler (a release over the picture, or
//            anywhere while the capture is held), whether or not a pick runs: the pick sound,
//            one more tick, the system cursors restored, the timer stopped, the crosshair
//            picture back, the frame removed. Cancel() does the same without the sound and the
//            last tick; it runs by itself when the capture is lost to another window, and when
//            the picker goes (dialog closed, program ending).
//
// The system cursors come back in every case: while a pick runs a registry value says so, and
// RestoreCursorsLeftByCrash() at the next start finds a value that a crash mid-pick left and
// restores them; an unhandled exception restores them on the way down.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Timer.h"

namespace kv {

// The registry value (under the program's settings key) that marks a pick in progress.
inline constexpr wchar_t kPickCursorMarkerValue[] = L"PickCursorActive";

// Restores the system cursors when a pick of an earlier run never ended (the program died
// mid-pick), and clears the mark. Call once at start.
void RestoreCursorsLeftByCrash(const std::wstring& settingsKey);

class TargetFrame;

// What a pick would take.
struct PickCandidate {
    HWND window = nullptr;  // none: nothing there, or one of our own windows
    std::wstring title, className, size, exeName;
    POINT cursor{};  // the cursor's screen position
};

// The pressed picture: a plain picture that tells its picker when the capture it holds is
// taken away, and shows the crosshair as its cursor while a pick runs.
class PickerImage final : public ui::Image {
public:
    static PickerImage* Create(const ui::ImageCreateArgs& args);
    explicit PickerImage(ui::Container* parent) : ui::Image(parent) {}
    std::function<void()> onCaptureLost;
    HCURSOR captureCursor = nullptr;  // while set, the cursor over and during the capture
    HCURSOR Cursor() const override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
};

struct WindowPickerCreateArgs {
    ui::Container* parent = nullptr;  // the panel the picture sits on
    ui::Bounds bounds;
    std::wstring name = L"imgFocus";
    std::wstring hint;
    std::wstring settingsKey;  // HKCU key for the mid-pick mark
    UINT intervalMs = 300;
};

class WindowPicker {
public:
    explicit WindowPicker(const WindowPickerCreateArgs& args);
    ~WindowPicker();
    WindowPicker(const WindowPicker&) = delete;
    WindowPicker& operator=(const WindowPicker&) = delete;

    PickerImage* Image() const { return image_; }
    ui::Timer* Timer() const { return timer_; }
    // A pick runs exactly while the timer is enabled.
    bool Picking() const { return timer_->Enabled(); }

    void Begin();
    void End();
    void Cancel();
    // Outlines this window (null or gone: no frame).
    void ShowTarget(HWND target);
    HWND FrameWindow() const;
    // The window a pick at this screen point would take, with its facts.
    static PickCandidate CandidateAt(POINT pt);

    std::function<void(const PickCandidate&)> onCandidate;

private:
    void Tick();
    void StopPick(bool showPicture);
    void SetMarker(bool on);

    PickerImage* image_ = nullptr;
    ui::Timer* timer_ = nullptr;
    std::unique_ptr<TargetFrame> frame_;
    std::wstring settingsKey_;
    HCURSOR crosshair_ = nullptr;  // shared resource cursor: never destroyed
    bool cursorSwapped_ = false;
};

}  // namespace kv
