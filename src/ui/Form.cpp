/*
 * Supplies the window procedure shared by every window class the toolkit registers, the containers
 * that paint windowless children and route mouse input to them, and the top-level Form that owns
 * its components. Trampoline binds the object to its HWND at WM_NCCREATE, forwards each message to
 * the virtual WndProc while catching exceptions, and unbinds at WM_NCDESTROY. Container::WndProc
 * paints double-buffered, keeps hover and capture state in RouteMouse, and hands notifications
 * from child windows to the control found in the "KvControl" property. Form adds ownership of
 * components, a lazily made tooltip for hints, close handling, a modal message loop, and an
 * optional skin frame that sees messages first.
 */
#include "ui/Form.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <set>

#include "ui/FormHost.h"

namespace kv::ui {

// ---- WindowBase: the one trampoline ----

LRESULT CALLBACK WindowBase::Trampoline(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WindowBase* self;
    // CreateWnd passes this as lpCreateParams, and it is stored in GWLP_USERDATA so that later
    // messages find the object. Any message that arrives before WM_NCCREATE finds null user data.
    if (msg == WM_NCCREATE) {
        self = static_cast<WindowBase*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->wnd_ = h;
    } else {
        self = reinterpret_cast<WindowBase*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    }
    // Null also follows once a destructor has zeroed the user data, so such a window falls back to
    // the default procedure.
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    LRESULT r = 0;
    // Handlers never throw into the system: a failure ends the handler and is shown.
    try {
        // If the handler throws, r stays 0 and the exception is shown through the form host, if
        // there is one.
        r = self->WndProc(msg, wp, lp);
    } catch (const std::exception& e) {
        if (auto* a = CurrentFormHost()) a->ShowException(e);
    } catch (...) {
        if (auto* a = CurrentFormHost()) a->ShowException(std::wstring(L"Unknown error"));
    }
    // After the last message the window is unbound, and WindowGone lets the object drop a handle
    // that no longer exists.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        self->wnd_ = nullptr;
        self->WindowGone();
    }
    return r;
}

LRESULT WindowBase::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    return DefaultProc(msg, wp, lp);
}

LRESULT WindowBase::DefaultProc(UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(wnd_, msg, wp, lp);
}

void WindowBase::RegisterClassOnce(const wchar_t* className, UINT style) {
    static std::set<std::wstring> registered;
    // The static set makes each class name register only once per process; a later call stops at
    // the failed insert.
    if (!registered.insert(className).second) return;
    WNDCLASSEXW wc{sizeof(wc)};
    wc.style = style;
    wc.lpfnWndProc = &WindowBase::Trampoline;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
}

HWND WindowBase::CreateWnd(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, int x, int y,
                           int w, int h, HWND parent) {
    // this travels as the creation parameter that Trampoline picks up at WM_NCCREATE.
    return CreateWindowExW(exStyle, className, text.c_str(), style, x, y, w, h, parent, nullptr,
                           GetModuleHandleW(nullptr), this);
}

// ---- Container ----

Container::Container(Container* parent, std::wstring className) : Control(parent, std::move(className)) {}

Container::~Container() {
    if (HWND w = WindowHandle()) {
        // Detach first: the object is half gone, so no message may reach WndProc now.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
        // release, not reset, because DestroyWindow has already destroyed the window.
        hwnd_.release();
        // Child windows are destroyed with their parent, so each child drops its handle instead of
        // destroying it a second time.
        for (Control* c : children_) c->ForgetWindow();
    }
}

Form* Container::OwnerForm() {
    // Only a form has no owner, so a container without an owner is taken to be the form itself.
    return Owner() ? Owner() : static_cast<Form*>(this);
}

ComponentOwner* Container::ChildOwner() {
    return OwnerForm();
}

void Container::CreateContainerWindow(DWORD style, DWORD exStyle, const std::wstring& text) {
    RegisterClassOnce(L"KvContainer");
    HWND parentWnd = Parent() ? Parent()->WindowHandle() : nullptr;
    const Bounds& b = GetBounds();
    style |= WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (Visible() ? WS_VISIBLE : 0);
    HWND h = CreateWnd(L"KvContainer", text, style, exStyle | WS_EX_CONTROLPARENT, b.left, b.top, b.width, b.height,
                       parentWnd);
    hwnd_.reset(h);
    // The property lets the parent's WndProc reflect this container's notifications to it.
    if (h) SetPropW(h, L"KvControl", static_cast<Control*>(this));
}

void Container::SetColor(COLORREF c) {
    color_ = c;
    // The whole client area is invalidated with erase, so it repaints in the new colour.
    InvalidateRect(WindowHandle(), nullptr, TRUE);
}

void Container::AddChild(Control* c) {
    children_.push_back(c);
}

void Container::RemoveChild(Control* c) {
    // Hover and capture are cleared first, so no pointer to the leaving child is kept.
    ChildGone(c);
    children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
}

void Container::ChildGone(Control* c) {
    if (hover_ == c) hover_ = nullptr;
    if (captured_ == c) {
        captured_ = nullptr;
        // Capture is released only if this window holds it, so another window's capture is left
        // alone.
        if (GetCapture() == WindowHandle()) ReleaseCapture();
    }
}

void Container::WindowGone() {
    // The system destroyed the window, so the handles are released without destroying anything
    // again.
    hwnd_.release();
    for (Control* c : children_) c->ForgetWindow();
}

Control* Container::WindowlessAt(int x, int y) const {
    // The walk goes newest first, because later children are painted on top. Of two overlapping
    // pictures, the later one gets the mouse.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        Control* c = *it;
        // Like the toolkit: hidden and disabled windowless controls take no mouse input.
        if (c->Windowless() && c->Visible() && c->Enabled() && c->GetBounds().Contains(x, y)) return c;
    }
    return nullptr;
}

void Container::PaintBackground(HDC dc, const RECT& client) {
    // The DC brush takes the colour without creating and freeing a brush object.
    SetDCBrushColor(dc, color_);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void Container::PaintAll(HDC dc) {
    RECT client;
    GetClientRect(WindowHandle(), &client);
    PaintBackground(dc, client);
    for (Control* c : children_) {
        // Windowed children paint themselves, and hidden windowless ones are skipped.
        if (!c->Windowless() || !c->Visible()) continue;
        RECT r = c->GetBounds().Rect();
        // Each child is clipped to its own rectangle, and RestoreDC removes that clip before the
        // next child.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        c->Paint(dc, r);
        RestoreDC(dc, saved);
    }
    // The overlay is drawn last, on top of every windowless child.
    PaintOverlay(dc, client);
}

void Container::SetHover(Control* c) {
    if (c == hover_) return;
    Control* old = hover_;
    hover_ = c;
    if (old) old->HandleMessage(CM_MOUSELEAVE, 0, 0);
    // The leave handler may call SetHover again, so the enter message goes out only if c is still
    // the hover control.
    if (c && hover_ == c) c->HandleMessage(CM_MOUSEENTER, 0, 0);
}

void Container::ContainerMouseDown(MouseButton b, ShiftState shift, int x, int y) {
    if (onMouseDown) onMouseDown(this, b, shift, x, y);
}

void Container::RouteMouse(UINT msg, WPARAM wp, LPARAM lp) {
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    Control* hit = WindowlessAt(x, y);
    auto local = [&](Control* c) {
        // The casts through SHORT keep negative offsets through MAKELPARAM and GET_X_LPARAM. For x
        // 5 over a control at left 20, the control receives -15.
        return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x - c->Left())),
                          static_cast<WORD>(static_cast<SHORT>(y - c->Top())));
    };
    switch (msg) {
        case WM_MOUSEMOVE: {
            // TrackMouseEvent reports one leave only, so it is armed again on the first move after
            // WM_MOUSELEAVE resets tracking_.
            if (!tracking_) {
                TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, WindowHandle(), 0};
                tracking_ = TrackMouseEvent(&t) != FALSE;
            }
            SetHover(hit);
            // A captured control keeps getting moves even outside its rectangle or over other
            // children.
            Control* target = captured_ ? captured_ : hit;
            if (target) target->HandleMessage(WM_MOUSEMOVE, wp, local(target));
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: {
            const MouseButton b = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)   ? MouseButton::Left
                                  : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK) ? MouseButton::Right
                                                                                       : MouseButton::Middle;
            if (!hit) {
                // A press on the bare background goes to the container's onMouseDown, in container
                // coordinates.
                ContainerMouseDown(b, static_cast<ShiftState>(wp), x, y);
                return;
            }
            SetHover(hit);
            // Only the first press of a chord takes capture. Later presses go to the control under
            // the mouse, but capture stays with the first one.
            if (!captured_) {
                captured_ = hit;
                SetCapture(WindowHandle());
            }
            hit->HandleMessage(msg, wp, local(hit));
            return;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            Control* target = captured_ ? captured_ : hit;
            // The wp of a button-up no longer includes the released button. A left release while
            // the right button is held keeps MK_RBUTTON set, so capture stays.
            const bool lastButton = (wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0;
            // captured_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it triggers
            // finds no pressed control and sends no WM_CANCELMODE.
            if (lastButton) captured_ = nullptr;
            if (target) target->HandleMessage(msg, wp, local(target));
            if (lastButton && GetCapture() == WindowHandle()) ReleaseCapture();
            return;
        }
        default:
            return;
    }
}

LRESULT Container::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            // Returning 1 skips the erase, because WM_PAINT fills the background itself in the
            // off-screen bitmap.
            return 1;
        case WM_PAINT: {
            // EndPaint runs however the painting ends (a handler may throw).
            struct PaintScope {
                HWND w;
                PAINTSTRUCT ps{};
                HDC dc;
                explicit PaintScope(HWND h) : w(h), dc(BeginPaint(h, &ps)) {}
                ~PaintScope() { EndPaint(w, &ps); }
            } paint(WindowHandle());
            HDC dc = paint.dc;
            RECT client;
            GetClientRect(WindowHandle(), &client);
            // Drawn off screen first so pictures layered over the background never flicker.
            UniqueHdc mem(CreateCompatibleDC(dc));
            UniqueHbitmap bmp(
                CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1)));
            if (mem && bmp) {
                HGDIOBJ old = SelectObject(mem.get(), bmp.get());
                PaintAll(mem.get());
                BitBlt(dc, 0, 0, client.right, client.bottom, mem.get(), 0, 0, SRCCOPY);
                // The old bitmap is selected back so that bmp is no longer selected into the DC
                // when it is freed.
                SelectObject(mem.get(), old);
            } else {
                // If the memory DC or bitmap cannot be made, painting goes straight to the screen.
                PaintAll(dc);
            }
            return 0;
        }
        case WM_PRINTCLIENT:
            // For WM_PRINTCLIENT, wp carries the DC to draw into.
            PaintAll(reinterpret_cast<HDC>(wp));
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_MBUTTONUP:
            RouteMouse(msg, wp, lp);
            return 0;
        case WM_MOUSELEAVE:
            tracking_ = false;
            // While a control holds capture it keeps the hover until the buttons are released.
            if (!captured_) SetHover(nullptr);
            return 0;
        case WM_CAPTURECHANGED:
            // Capture taken away (a move loop, a menu): the pressed control gets no release.
            if (captured_) {
                // WM_CANCELMODE clears the control's clicked_ flag, so a later release raises no
                // click.
                captured_->HandleMessage(WM_CANCELMODE, 0, 0);
                captured_ = nullptr;
            }
            return 0;
        case WM_SETCURSOR:
            // Only the container's own client area is handled here; other hit-test areas and child
            // windows go to the default procedure.
            if (reinterpret_cast<HWND>(wp) == WindowHandle() && LOWORD(lp) == HTCLIENT) {
                POINT pt;
                GetCursorPos(&pt);
                ScreenToClient(WindowHandle(), &pt);
                // The pressed control keeps its cursor during a drag, even away from its
                // rectangle.
                Control* c = captured_ ? captured_ : WindowlessAt(pt.x, pt.y);
                SetCursor(c ? c->Cursor() : LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            // WM_NOTIFY names the sender in its NMHDR, while the other messages carry the child
            // HWND in lp.
            HWND from = msg == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lp)->hwndFrom : reinterpret_cast<HWND>(lp);
            if (from) {
                if (auto* c = static_cast<Control*>(GetPropW(from, L"KvControl"))) {
                    LRESULT r = 0;
                    if (c->HandleReflected(msg, wp, lp, r)) return r;
                }
            }
            // When the control does not handle the colour message, check boxes and static texts
            // get the container colour.
            if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
                // Check boxes and static texts take the container's colour.
                HDC dc = reinterpret_cast<HDC>(wp);
                SetBkColor(dc, color_);
                SetDCBrushColor(dc, color_);
                return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
            }
            break;
        }
        default:
            break;
    }
    return DefaultProc(msg, wp, lp);
}

// ---- Form ----

Form::Form() : Container(nullptr, L"TForm") {}

Form::~Form() {
    // destroying_ makes UnregisterComponent return at once, so the lists are not changed while
    // components are being freed below.
    destroying_ = true;
    tooltip_.reset();
    if (HWND w = WindowHandle()) {
        // The window is detached before DestroyWindow, so no message reaches the half-destroyed
        // form.
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
        hwnd_.release();
    }
    // Every child window went with the form's window.
    for (Component* c : componentOrder_)
        if (auto* ctl = dynamic_cast<Control*>(c)) ctl->ForgetWindow();
    // Later components may be children of earlier ones: free in reverse order.
    while (!owned_.empty()) owned_.pop_back();
    // The host stops pointing at a form that is gone.
    if (auto* a = CurrentFormHost())
        if (a->MainForm() == this) a->SetMainForm(nullptr);
}

void Form::AdoptComponent(std::unique_ptr<Component> c) {
    owned_.push_back(std::move(c));
}

void Form::RegisterComponent(Component* c) {
    componentOrder_.push_back(c);
}

void Form::UnregisterComponent(Component* c) {
    if (destroying_) return;
    componentOrder_.erase(std::remove(componentOrder_.begin(), componentOrder_.end(), c), componentOrder_.end());
    // A component deleted elsewhere is taken out of owned_, so the form never deletes it a second
    // time.
    for (auto it = owned_.begin(); it != owned_.end(); ++it)
        if (it->get() == c) {
            it->release();  // being destroyed by someone else already
            owned_.erase(it);
            break;
        }
}

Component* Form::FindComponent(const std::wstring& n) const {
    // Searches in creation order, so with duplicate names the first-created component is returned.
    for (Component* c : componentOrder_)
        if (c->name == n) return c;
    return nullptr;
}

void Form::Create(const FormCreateArgs& a) {
    RegisterClassOnce(a.windowClass.c_str());
    SetColor(a.color);
    DWORD style = WS_CLIPCHILDREN, ex = a.taskbarButton ? WS_EX_APPWINDOW : 0;
    if (a.style == FormStyle::Borderless) {
        style |= WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    } else {
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        ex |= WS_EX_DLGMODALFRAME;
    }
    ex |= WS_EX_CONTROLPARENT;
    // AdjustWindowRectEx turns the client size into the outer window size for this style, so the
    // client area comes out at exactly clientWidth by clientHeight.
    RECT r{0, 0, a.clientWidth, a.clientHeight};
    AdjustWindowRectEx(&r, style, FALSE, ex);
    HWND h =
        CreateWnd(a.windowClass.c_str(), a.caption, style, ex, 0, 0, r.right - r.left, r.bottom - r.top, a.ownerWindow);
    hwnd_.reset(h);
    // The bounds hold the client size at position 0,0, not the outer window size.
    SetBoundsRaw({0, 0, a.clientWidth, a.clientHeight});
    // If window creation fails, the form has no window and no controls are created.
    if (!h) return;
    if (a.icon) {
        SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(a.icon));
        SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(a.icon));
    }
    if (a.centered) CenterOnScreen();
    if (auto* app = CurrentFormHost()) SetHintPause(app->HintPause());
    // Controls are built only once the window, icon, position and hint delay are in place, and
    // onCreate runs after them.
    CreateControls();
    if (onCreate) Guarded([&] { onCreate(this); });
}

std::wstring Form::Caption() const {
    return HwndGetText(WindowHandle());
}
void Form::SetCaption(const std::wstring& text) {
    HwndSetText(WindowHandle(), text);
}

void Form::Show() {
    ShowWindow(WindowHandle(), SW_SHOW);
}
void Form::Hide() {
    ShowWindow(WindowHandle(), SW_HIDE);
}
void Form::Restore() {
    ShowWindow(WindowHandle(), SW_RESTORE);
}
void Form::SetForeground() {
    SetForegroundWindow(WindowHandle());
}
void Form::Close() {
    SendMessageW(WindowHandle(), WM_CLOSE, 0, 0);
}
bool Form::IsShown() const {
    return IsWindowVisible(WindowHandle()) != FALSE;
}
bool Form::Minimized() const {
    return IsIconic(WindowHandle()) != FALSE;
}

void Form::CenterOnScreen() {
    RECT wr, work;
    GetWindowRect(WindowHandle(), &wr);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    // Centers the window in the work area. For a work area 1920 wide and a window 400 wide, left
    // becomes 760. SWP_NOSIZE keeps the size.
    SetWindowPos(WindowHandle(), nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::ShowModal() {
    HWND self = WindowHandle();
    HWND owner = GetWindow(self, GW_OWNER);
    // A form with no owner window uses the main form as its owner, unless it is the main form
    // itself.
    if (!owner)
        if (auto* a = CurrentFormHost())
            if (a->MainForm() && a->MainForm() != this) owner = a->MainForm()->Hwnd();
    // The owner is re-enabled afterwards only if this call was the one that disabled it.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    modalResult_ = mrNone;
    inModal_ = true;
    ShowWindow(self, SW_SHOW);
    SetForegroundWindow(self);
    MSG m;
    // The loop ends when a result is set by SetModalResult or WM_CLOSE, or when the window is
    // destroyed.
    while (modalResult_ == mrNone && IsWindow(self)) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again so the main loop also sees it and ends.
            PostQuitMessage(static_cast<int>(m.wParam));  // leave the quit for the main loop
            if (modalResult_ == mrNone) modalResult_ = mrCancel;
            break;
        }
        // A negative return from GetMessageW is an error and ends the loop.
        if (got < 0) break;
        // IsDialogMessageW gives Tab navigation and turns Esc into the IDCANCEL command that
        // WndProc handles.
        if (!IsDialogMessageW(self, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    inModal_ = false;
    // The owner comes back before the dialog hides, so activation returns to it.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    ShowWindow(self, SW_HIDE);
    if (owner) SetActiveWindow(owner);
    // A loop ended without a result, for example because the window was destroyed, reports
    // mrCancel.
    return modalResult_ == mrNone ? mrCancel : modalResult_;
}

void Form::SetModalResult(int r) {
    modalResult_ = r;
    // WM_NULL wakes GetMessageW in ShowModal, so the loop checks modalResult_ again at once.
    PostMessageW(WindowHandle(), WM_NULL, 0, 0);
}

void Form::SetSkinFrame(SkinFrame* f) {
    skinFrame_ = f;
    InvalidateRect(WindowHandle(), nullptr, FALSE);
}

void Form::PaintOverlay(HDC dc, const RECT& client) {
    if (skinFrame_) skinFrame_->PaintFrame(dc, client);
}

void Form::SetHintPause(int ms) {
    // Only the initial delay before a tip appears is changed, and only once the tooltip exists.
    if (tooltip_) SendMessageW(tooltip_.get(), TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(ms, 0));
}

void Form::UpdateHint(Control* c) {
    // A tool needs both the form window and the parent window; before they exist nothing is
    // registered, and the hint is registered again when the control's window is created.
    if (!WindowHandle() || !c->Parent() || !c->Parent()->WindowHandle()) return;
    if (!tooltip_) {
        // The tooltip window is created on the first hint and is owned by the form window.
        tooltip_.reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, WindowHandle(),
                                       nullptr, GetModuleHandleW(nullptr), nullptr));
        if (!tooltip_) return;
        // A maximum width makes long hints wrap onto several lines.
        SendMessageW(tooltip_.get(), TTM_SETMAXTIPWIDTH, 0, 400);
        if (auto* a = CurrentFormHost()) SetHintPause(a->HintPause());
    }
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = c->Parent()->WindowHandle();
    // Both possible registrations are deleted: the rectangle tool keyed by the control pointer and
    // the window tool keyed by its HWND. This way a change of hint, bounds or kind leaves no stale
    // tool.
    ti.uId = reinterpret_cast<UINT_PTR>(c);
    SendMessageW(tooltip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    if (c->Hwnd()) {
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(c->Hwnd());
        SendMessageW(tooltip_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // An empty hint or a hidden control ends with the tool removed and nothing added.
    if (c->Hint().empty() || !c->Visible()) return;
    std::wstring text = c->Hint();
    ti.lpszText = text.data();
    if (c->Hwnd()) {
        // TTF_SUBCLASS lets the tooltip watch the tool window's mouse messages by itself.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    } else {
        ti.uFlags = TTF_SUBCLASS;
        ti.uId = reinterpret_cast<UINT_PTR>(c);
        // The rectangle is in the parent's client coordinates, matching ti.hwnd.
        ti.rect = c->GetBounds().Rect();
    }
    SendMessageW(tooltip_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

LRESULT Form::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (skinFrame_) {
        LRESULT r = 0;
        // The skin frame sees every message first and can consume it with its own result.
        if (skinFrame_->FilterMessage(msg, wp, lp, r)) return r;
    }
    switch (msg) {
        case WM_CLOSE:
            // onClose runs in both cases, before the form is hidden or the modal loop ends.
            if (onClose) onClose(this);
            // In a modal loop a close only sets the result, and ShowModal hides the form.
            if (inModal_) {
                if (modalResult_ == mrNone) modalResult_ = mrCancel;
                return 0;
            }
            // A modeless form is hidden, not destroyed; closing the main form terminates the
            // application.
            Hide();
            if (auto* a = CurrentFormHost())
                if (a->MainForm() == this) a->Terminate();
            return 0;
        case WM_SHOWWINDOW:
            if (wp && onShow) onShow(this);
            break;
        case WM_SIZE:
            // With hideOnMinimize, a minimized form is hidden entirely instead of staying
            // minimized.
            if (wp == SIZE_MINIMIZED && hideOnMinimize) ShowWindow(WindowHandle(), SW_HIDE);
            break;
        case WM_COMMAND:
            // lp 0 means the command came from no control; this is the IDCANCEL that
            // IsDialogMessageW produces for Esc.
            if (lp == 0 && LOWORD(wp) == IDCANCEL && inModal_) {  // Esc in a modal form
                SendMessageW(WindowHandle(), WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        default:
            break;
    }
    return Container::WndProc(msg, wp, lp);
}

}  // namespace kv::ui
