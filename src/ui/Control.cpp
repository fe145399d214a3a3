/*
 * Implements the shared control model: GDI fonts made from Font descriptions, components that join
 * their owning form, and controls that either own a child window or are painted and fed messages
 * by their container. Windowed controls keep text and check state in the HWND, while windowless
 * ones keep everything in fields and invalidate their rectangle of the parent window. The order of
 * calls matters: the constructor registers with the form and the parent, ApplyArgs sets the state,
 * and then CreateChildWindow builds the window from that state. HandleMessage turns raw mouse and
 * key messages into the virtual hooks that raise the public events.
 */
#include "ui/Control.h"

#include <windowsx.h>

namespace kv::ui {

Font DefaultFont() {
    return Font{};
}

Font DialogFont() {
    Font f;
    f.face = L"Tahoma";
    f.height = 11;
    return f;
}

UniqueHfont MakeFont(const Font& f) {
    LOGFONTW lf{};
    // A negative height asks GDI for the character height rather than the cell height, so height
    // 12 gives glyphs 12 pixels tall.
    lf.lfHeight = -f.height;
    lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = f.underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    // _TRUNCATE cuts a face name that is longer than the fixed LOGFONTW buffer instead of failing.
    wcsncpy_s(lf.lfFaceName, f.face.c_str(), _TRUNCATE);
    return UniqueHfont(CreateFontIndirectW(&lf));
}

// ---- Component ----

Component::Component(ComponentOwner* owner, std::wstring className) : owner_(owner), className_(std::move(className)) {
    // A null owner skips registration, which is the case for a control with no parent.
    if (owner_) owner_->RegisterComponent(this);
}

Component::~Component() {
    if (owner_) owner_->UnregisterComponent(this);
}

// ---- Control ----

Control::Control(ControlParent* parent, std::wstring className)
    : Component(parent ? parent->ChildOwner() : nullptr, std::move(className)), parent_(parent) {
    // The font is made at construction time, so Hfont is usable for painting before any SetFont
    // call.
    hfont_ = MakeFont(font_);
    // AddChild appends, so the container paints and hit-tests children in creation order.
    if (parent_) parent_->AddChild(this);
}

Control::~Control() {
    if (parent_) parent_->RemoveChild(this);
    // Container::WndProc finds the control behind a child window through this property, so the
    // property is removed together with the object.
    if (hwnd_) RemovePropW(hwnd_.get(), L"KvControl");
}

void Control::ApplyArgs(const CreateArgs& a) {
    name = a.name;
    tag = a.tag;
    // This runs before CreateChildWindow while hwnd_ is still null, so SetBounds takes the
    // windowless branch: it stores the bounds and invalidates, and the window is later created at
    // these bounds.
    SetBounds(a.bounds);
    if (!a.hint.empty()) SetHint(a.hint);
    if (!a.enabled) SetEnabled(false);
    if (!a.visible) SetVisible(false);
}

void Control::CreateChildWindow(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle) {
    HWND parentWnd = parent_ ? parent_->ParentHwnd() : nullptr;
    // The window style comes from the state that ApplyArgs has already set, so a control created
    // with visible=false never shows.
    style |= WS_CHILD | (visible_ ? WS_VISIBLE : 0) | (enabled_ ? 0 : WS_DISABLED);
    hwnd_.reset(CreateWindowExW(exStyle, cls, text.c_str(), style, bounds_.left, bounds_.top, bounds_.width,
                                bounds_.height, parentWnd, nullptr, GetModuleHandleW(nullptr), nullptr));
    if (hwnd_) {
        // Container::WndProc reads this property to hand notifications for this window back to the
        // object.
        SetPropW(hwnd_.get(), L"KvControl", this);
        HwndSetFont(hwnd_.get(), hfont_.get());
        // A hint set through ApplyArgs was registered while there was no HWND, so it is registered
        // again now that the window exists.
        if (!hint_.empty())
            if (ComponentOwner* f = OwnerSite()) f->UpdateHint(this);
    }
}

void Control::SetBounds(const Bounds& b) {
    if (Windowless()) {
        // Invalidating both before and after the move repaints the old and the new rectangle. For
        // example, moving left from 10 to 50 also clears the spot the control used to cover.
        Invalidate();
        bounds_ = b;
        Invalidate();
    } else {
        bounds_ = b;
        MoveWindow(hwnd_.get(), b.left, b.top, b.width, b.height, TRUE);
    }
    // For a windowless control the tooltip area is its bounds rectangle, so the tool is
    // re-registered after every move.
    if (!hint_.empty())
        if (ComponentOwner* f = OwnerSite()) f->UpdateHint(this);
}

void Control::SetLeft(int x) {
    SetBounds({x, bounds_.top, bounds_.width, bounds_.height});
}
void Control::SetTop(int y) {
    SetBounds({bounds_.left, y, bounds_.width, bounds_.height});
}
void Control::SetSize(int w, int h) {
    SetBounds({bounds_.left, bounds_.top, w, h});
}

void Control::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (Windowless()) {
        if (parent_) {
            InvalidateRect(parent_->ParentHwnd(), nullptr, FALSE);
            // ChildGone clears hover and capture, so a hidden control gets no further routed mouse
            // messages.
            if (!v) parent_->ChildGone(this);
        }
    } else {
        HwndSetVisible(hwnd_.get(), v);
    }
    if (!hint_.empty())
        if (ComponentOwner* f = OwnerSite()) f->UpdateHint(this);
}

void Control::SetEnabled(bool v) {
    enabled_ = v;
    if (Windowless()) {
        // A disabled windowless control also gives up hover and capture, because WindowlessAt
        // skips disabled controls.
        if (!v && parent_) parent_->ChildGone(this);
        Invalidate();
    } else {
        EnableWindow(hwnd_.get(), v);
    }
}

void Control::SetHint(const std::wstring& text) {
    hint_ = text;
    if (ComponentOwner* f = OwnerSite()) f->UpdateHint(this);
}

void Control::SetHandCursor(bool hand) {
    handCursor_ = hand;
}

HCURSOR Control::Cursor() const {
    return LoadCursorW(nullptr, handCursor_ ? IDC_HAND : IDC_ARROW);
}

void Control::SetFont(const Font& f) {
    font_ = f;
    hfont_ = MakeFont(f);
    // Windowed controls get the new handle through WM_SETFONT with redraw requested.
    if (hwnd_) HwndSetFont(hwnd_.get(), hfont_.get());
    Invalidate();
}

void Control::Invalidate() {
    if (hwnd_) {
        InvalidateRect(hwnd_.get(), nullptr, TRUE);
    } else if (parent_ && parent_->ParentHwnd()) {
        RECT r = bounds_.Rect();
        InvalidateRect(parent_->ParentHwnd(), &r, FALSE);
    }
}

void Control::Repaint() {
    Invalidate();
    // UpdateWindow must target the window that does the painting: the control's own window, or the
    // parent's for a windowless control.
    HWND w = hwnd_ ? hwnd_.get() : (parent_ ? parent_->ParentHwnd() : nullptr);
    if (w) UpdateWindow(w);
}

void Control::Paint(HDC, const RECT&) {}

static ShiftState KeyShift() {
    ShiftState s = 0;
    // A negative GetKeyState value means the key is currently down.
    if (GetKeyState(VK_SHIFT) < 0) s |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) s |= MK_CONTROL;
    return s;
}

LRESULT Control::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    const auto shift = static_cast<ShiftState>(wp);
    switch (msg) {
        case CM_MOUSEENTER:
            MouseEnter();
            return 0;
        case CM_MOUSELEAVE:
            MouseLeave();
            return 0;
        case WM_MOUSEMOVE:
            MouseMove(shift, x, y);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // clicked_ records that the press started here. Because the container captures the
            // mouse, the release still comes back even if it happens outside the control.
            clicked_ = true;
            MouseDown(MouseButton::Left, shift, x, y);
            return 0;
        case WM_LBUTTONUP:
            // As the toolkit does: the click comes first, then the release.
            if (clicked_) {
                clicked_ = false;
                // A click is raised only if the release point, relative to the control, lies
                // inside its size. For a 40x20 control, a release at (45,5) raises no click.
                if (x >= 0 && y >= 0 && x < bounds_.width && y < bounds_.height) Click();
            }
            MouseUp(MouseButton::Left, shift, x, y);
            return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            MouseDown(MouseButton::Right, shift, x, y);
            return 0;
        case WM_RBUTTONUP:
            MouseUp(MouseButton::Right, shift, x, y);
            return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            MouseDown(MouseButton::Middle, shift, x, y);
            return 0;
        case WM_MBUTTONUP:
            MouseUp(MouseButton::Middle, shift, x, y);
            return 0;
        case WM_CANCELMODE:
            // The container sends WM_CANCELMODE when capture is taken away, so the next release
            // does not count as a click.
            clicked_ = false;
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP: {
            WORD key = static_cast<WORD>(wp);
            if (msg == WM_KEYDOWN)
                KeyDown(key, KeyShift());
            else
                KeyUp(key, KeyShift());
            // Handlers receive the key by reference and may change it or set it to zero, and the
            // caller gets back the value they left.
            return key;  // the key code the handler left
        }
        default:
            return 0;
    }
}

bool Control::HandleReflected(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

void Control::MouseDown(MouseButton b, ShiftState shift, int x, int y) {
    if (onMouseDown) onMouseDown(this, b, shift, x, y);
}
void Control::MouseUp(MouseButton b, ShiftState shift, int x, int y) {
    if (onMouseUp) onMouseUp(this, b, shift, x, y);
}
void Control::MouseMove(ShiftState, int, int) {}
void Control::Click() {
    if (onClick) onClick(this);
}
void Control::MouseEnter() {
    if (onMouseEnter) onMouseEnter(this);
}
void Control::MouseLeave() {
    if (onMouseLeave) onMouseLeave(this);
}
void Control::KeyDown(WORD&, ShiftState) {}
void Control::KeyUp(WORD&, ShiftState) {}

// ---- HWND helpers ----

std::wstring HwndGetText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    // A zero or failed length gives an empty string without calling GetWindowTextW.
    if (n <= 0) return {};
    // The extra character leaves room for the terminator that GetWindowTextW writes.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(h, s.data(), n + 1);
    // The string is trimmed to the count actually copied, which can be smaller than the length
    // reported earlier.
    s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return s;
}

void HwndSetText(HWND h, const std::wstring& text) {
    SetWindowTextW(h, text.c_str());
}

void HwndSetVisible(HWND h, bool visible) {
    // SW_SHOWNA shows the window without activating it, so showing a control does not take the
    // focus.
    ShowWindow(h, visible ? SW_SHOWNA : SW_HIDE);
}

void HwndSetFont(HWND h, HFONT f) {
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
}

}  // namespace kv::ui
