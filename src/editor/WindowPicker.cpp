#include "editor/WindowPicker.h"

#include <atomic>

#include "common/RegInfo.h"
#include "ui/Resources.h"
#include "win/Handles.h"
#include "win/Queries.h"

namespace kv {

namespace {

// OCR_NORMAL, the system's normal arrow (winuser.h hides it behind OEMRESOURCE).
constexpr DWORD kOcrNormal = 32512;
constexpr int kFrameThickness = 3;
const COLORREF kFrameColor = RGB(230, 30, 30);

// Set while this process has the crosshair in place of the arrow, for the crash filter: a
// crashing process must not leave the user with a crosshair for an arrow.
std::atomic<bool> g_crosshairInPlace{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI RestoreCursorsOnCrash(EXCEPTION_POINTERS* info) {
    // No SPIF_SENDCHANGE here: the broadcast could wait on windows of a dying process.
    if (g_crosshairInPlace.exchange(false)) SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0);
    return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallCrashFilterOnce() {
    static const bool installed = [] {
        g_previousFilter = SetUnhandledExceptionFilter(&RestoreCursorsOnCrash);
        return true;
    }();
    (void)installed;
}

}  // namespace

// The outline around the window a pick would take: a topmost popup shaped to a hollow
// rectangle that lets every click through and never takes the focus. It has no title, so the
// scan's snapshot never lists it.
class TargetFrame final : public ui::WindowBase {
public:
    explicit TargetFrame(HWND owner) {
        RegisterClassOnce(L"KvPickerFrame", 0);
        CreateWnd(L"KvPickerFrame", L"", WS_POPUP,
                  WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE, 0, 0, 0, 0,
                  owner);
        if (HWND w = WindowHandle()) SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA);
    }
    ~TargetFrame() override {
        if (HWND w = WindowHandle()) {
            SetWindowLongPtrW(w, GWLP_USERDATA, 0);
            DestroyWindow(w);
        }
    }

    void ShowAround(const RECT& r) {
        HWND w = WindowHandle();
        if (!w) return;
        const int width = r.right - r.left, height = r.bottom - r.top;
        if (width != shown_.right - shown_.left || height != shown_.bottom - shown_.top) {
            unique_hrgn outer(CreateRectRgn(0, 0, width, height));
            unique_hrgn inner(
                CreateRectRgn(kFrameThickness, kFrameThickness, width - kFrameThickness, height - kFrameThickness));
            if (outer && inner) CombineRgn(outer.get(), outer.get(), inner.get(), RGN_DIFF);
            if (outer && SetWindowRgn(w, outer.get(), TRUE)) outer.release();  // the window owns it now
        }
        shown_ = r;
        SetWindowPos(w, HWND_TOPMOST, r.left, r.top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }

    void Hide() {
        if (HWND w = WindowHandle()) ShowWindow(w, SW_HIDE);
    }

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_NCHITTEST:
                return HTTRANSPARENT;
            case WM_MOUSEACTIVATE:
                return MA_NOACTIVATE;
            case WM_ERASEBKGND:
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(WindowHandle(), &ps);
                SetDCBrushColor(dc, kFrameColor);
                FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
                EndPaint(WindowHandle(), &ps);
                return 0;
            }
            default:
                return DefaultProc(msg, wp, lp);
        }
    }

private:
    RECT shown_{};
};

void RestoreCursorsLeftByCrash(const std::wstring& settingsKey) {
    TRegSoftInfo store(HKEY_CURRENT_USER, settingsKey);
    if (!store.ReadBool(kPickCursorMarkerValue, false)) return;
    SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, SPIF_SENDCHANGE);
    store.DeleteValue(kPickCursorMarkerValue);
}

// ---- PickerImage ----

PickerImage* PickerImage::Create(const ui::ImageCreateArgs& a) {
    auto* image = a.parent->OwnerForm()->Adopt(std::make_unique<PickerImage>(a.parent));
    image->Init(a);
    return image;
}

HCURSOR PickerImage::Cursor() const {
    return captureCursor ? captureCursor : ui::Image::Cursor();
}

LRESULT PickerImage::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = ui::Image::HandleMessage(msg, wp, lp);
    // The container sends this when the capture it held for the press went to another window.
    if (msg == WM_CANCELMODE && onCaptureLost) onCaptureLost();
    return r;
}

// ---- WindowPicker ----

WindowPicker::WindowPicker(const WindowPickerCreateArgs& a) : settingsKey_(a.settingsKey) {
    InstallCrashFilterOnce();
    ui::Form* form = a.parent->OwnerForm();
    ui::ImageCreateArgs args;
    args.parent = a.parent;
    args.name = a.name;
    args.bounds = a.bounds;
    args.hint = a.hint;
    args.center = true;
    image_ = PickerImage::Create(args);
    image_->onCaptureLost = [this] { Cancel(); };
    timer_ = ui::Timer::Create(
        form, a.intervalMs, [this](ui::Timer*) { Tick(); }, false);
    timer_->name = L"tmrFocus";
    crosshair_ = LoadCursorW(GetModuleHandleW(nullptr), L"CurFocus");
    if (!crosshair_) crosshair_ = LoadCursorW(nullptr, IDC_CROSS);
}

WindowPicker::~WindowPicker() {
    if (Picking() || cursorSwapped_) StopPick(false);
}

HWND WindowPicker::FrameWindow() const {
    return frame_ ? frame_->WindowHandle() : nullptr;
}

void WindowPicker::SetMarker(bool on) {
    if (settingsKey_.empty()) return;
    TRegSoftInfo store(HKEY_CURRENT_USER, settingsKey_);
    if (on)
        store.WriteBool(kPickCursorMarkerValue, true);
    else
        store.DeleteValue(kPickCursorMarkerValue);
}

void WindowPicker::Begin() {
    if (Picking()) return;
    timer_->SetEnabled(true);
    // Marked before the swap: a crash right after it still finds the mark at the next start.
    SetMarker(true);
    g_crosshairInPlace = true;
    cursorSwapped_ = true;
    // SetSystemCursor takes the handle it is given (and destroys it later), so it gets a copy
    // of the shared resource cursor.
    if (HCURSOR copy = CopyCursor(crosshair_))
        if (!SetSystemCursor(copy, kOcrNormal)) DestroyCursor(copy);
    // The capture's own cursor too: the container holds the mouse, so this one shows over every
    // window until the release.
    image_->captureCursor = crosshair_;
    SetCursor(crosshair_);
    ui::ShowBitmapResource(image_, L"ImgDrag_Empty");
}

PickCandidate WindowPicker::CandidateAt(POINT pt) {
    PickCandidate c;
    c.cursor = pt;
    const HWND under = WindowFromPoint(pt);
    DWORD pid = 0;
    if (under) GetWindowThreadProcessId(under, &pid);
    // The program's topmost visible window, which can be another one than the window under
    // the cursor. Nothing is taken from our own windows: the dialog, the main window, and the
    // tooltips and frame that may lie above them.
    const HWND target = FindProcessMainWindow(pid);
    if (!target || pid == GetCurrentProcessId()) return c;
    c.window = target;
    c.size = GetWindowSizeText(target);
    c.className = GetWindowClassName(target);
    c.exeName = GetWindowExeName(target);
    c.title = GetWindowTextByMessage(target);
    if (c.title.empty()) c.title = GetWindowCaption(target);
    if (c.title.empty()) c.title = GetWindowTextByMessage(under);
    if (c.title.empty()) c.title = L"*";
    return c;
}

void WindowPicker::Tick() {
    POINT pt;
    if (!GetCursorPos(&pt)) return;
    PickCandidate c = CandidateAt(pt);
    // Where the cursor is now: the queries above can take a moment on a slow window.
    GetCursorPos(&c.cursor);
    ShowTarget(c.window);
    if (onCandidate) onCandidate(c);
}

void WindowPicker::End() {
    ui::PlayWaveResource(L"MusSelectTarget");
    try {
        Tick();
    } catch (...) {
        StopPick(false);  // the cursors come back even when the last tick fails
        throw;
    }
    StopPick(true);
}

void WindowPicker::Cancel() {
    if (!Picking() && !cursorSwapped_) return;
    StopPick(true);
    // A pick ended while the button is still held (the dialog closed under it): give the
    // mouse back. The pick is already over, so the capture-lost notice finds nothing to do.
    if (HWND holder = image_->Parent() ? image_->Parent()->WindowHandle() : nullptr)
        if (GetCapture() == holder) ReleaseCapture();
}

void WindowPicker::StopPick(bool showPicture) {
    SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, SPIF_SENDCHANGE);
    g_crosshairInPlace = false;
    cursorSwapped_ = false;
    timer_->SetEnabled(false);
    image_->captureCursor = nullptr;
    // The capture's crosshair goes too; the window under the mouse sets its own at the next move.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (frame_) frame_->Hide();
    SetMarker(false);
    if (showPicture) ui::ShowBitmapResource(image_, L"ImgDrag_Focus");
}

void WindowPicker::ShowTarget(HWND target) {
    RECT r;
    if (!Picking() || !target || !IsWindow(target) || !GetWindowRect(target, &r)) {
        if (frame_) frame_->Hide();
        return;
    }
    if (!frame_) frame_ = std::make_unique<TargetFrame>(image_->Owner()->Hwnd());
    frame_->ShowAround(r);
}

}  // namespace kv
