// Windows of our own classes: the one window-procedure trampoline, containers that host
// controls (forms, panels, group boxes, tab sheets) and the form itself.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Gdi.h"
#include "ui/SkinFrame.h"

namespace kv::ui {

// Base of every window whose procedure is ours. WindowBase::Trampoline is the only
// window procedure of the toolkit: it stores the object pointer at WM_NCCREATE, calls
// the virtual WndProc, and keeps exceptions from crossing into the system.
class WindowBase {
public:
    virtual ~WindowBase() = default;
    // Override to handle messages; pass everything else on to DefaultProc once.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp);
    HWND WindowHandle() const { return wnd_; }

    static LRESULT CALLBACK Trampoline(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    // Registers (once) a window class of that name that uses the trampoline.
    static void RegisterClassOnce(const wchar_t* className, UINT style = CS_DBLCLKS);

protected:
    // Creates the window; `this` reaches WndProc from WM_NCCREATE on.
    HWND CreateWnd(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, int x, int y, int w,
                   int h, HWND parent);
    virtual void WindowGone() {}  // after WM_NCDESTROY

private:
    HWND wnd_ = nullptr;
};

// A control that is a window of ours and hosts other controls: it paints its windowless
// children (in creation order, later ones on top), routes the mouse to them (hit test,
// enter/leave, capture while a button is held), and passes the notifications of its
// windowed children back to them.
class Container : public Control, public WindowBase, public ControlParent {
public:
    // parent null: the container is a form (its own owner).
    Container(Container* parent, std::wstring className);
    ~Container() override;

    // The form that owns this container and its children.
    Form* OwnerForm();

    COLORREF Color() const { return color_; }
    void SetColor(COLORREF c);
    const std::vector<Control*>& Children() const { return children_; }
    // The windowless child under a point (client coordinates), topmost first.
    Control* WindowlessAt(int x, int y) const;
    // Windowless child the mouse is over, and the one holding the mouse (pressed).
    Control* HoverControl() const { return hover_; }
    Control* CaptureControl() const { return captured_; }

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void CreateContainerWindow(DWORD style, DWORD exStyle, const std::wstring& text);
    // Draws the container's own background (default: fill with Color()).
    virtual void PaintBackground(HDC dc, const RECT& client);
    // Drawn over everything (the skinned frame uses it).
    virtual void PaintOverlay(HDC, const RECT&) {}
    // The mouse pressed on the bare container (no windowless child hit).
    virtual void ContainerMouseDown(MouseButton b, ShiftState shift, int x, int y);
    void WindowGone() override;

private:
    HWND ParentHwnd() const override { return WindowHandle(); }
    ComponentOwner* ChildOwner() override;
    void AddChild(Control* c) override;
    void RemoveChild(Control* c) override;
    void ChildGone(Control* c) override;
    Container* AsContainer() override { return this; }
    void PaintAll(HDC dc);
    void RouteMouse(UINT msg, WPARAM wp, LPARAM lp);
    void SetHover(Control* c);

    std::vector<Control*> children_;
    COLORREF color_ = GetSysColor(COLOR_BTNFACE);
    Control* hover_ = nullptr;
    Control* captured_ = nullptr;
    bool tracking_ = false;
};

enum class FormStyle {
    Borderless,   // popup, no system border or caption (the skinned main window)
    FixedDialog,  // fixed single border, caption with the close box only
};

struct FormCreateArgs {
    std::wstring windowClass = L"KvForm";  // the window class name, e.g. "TFrmDizedAV"
    std::wstring caption;
    int clientWidth = 400, clientHeight = 300;
    FormStyle style = FormStyle::Borderless;
    bool centered = true;       // centred on the screen (work area)
    bool taskbarButton = true;  // WS_EX_APPWINDOW: the form owns a taskbar button
    COLORREF color = GetSysColor(COLOR_BTNFACE);
    HICON icon = nullptr;  // not owned
    HWND ownerWindow = nullptr;
};

enum ModalResult { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL };

// A top-level form. It owns every component made on it (at any nesting depth), listed
// in creation order. Derive from it, override WndProc (and pass on to Form::WndProc),
// and build controls after Create.
class Form : public Container, public ComponentOwner {
public:
    Form();
    ~Form() override;

    // Creates the window (hidden), then runs CreateControls and raises onCreate.
    void Create(const FormCreateArgs& args);

    // Owned components in creation order (controls and non-visual components alike).
    const std::vector<Component*>& Components() const { return componentOrder_; }
    int ComponentCount() const { return static_cast<int>(componentOrder_.size()); }
    Component* ComponentAt(int i) const { return componentOrder_[i]; }
    // Takes ownership of a component made on this form; returns it.
    template <typename T>
    T* Adopt(std::unique_ptr<T> c) {
        T* raw = c.get();
        AdoptComponent(std::unique_ptr<Component>(std::move(c)));
        return raw;
    }
    Component* FindComponent(const std::wstring& name) const;

    HWND Hwnd() const { return WindowHandle(); }
    std::wstring Caption() const;
    void SetCaption(const std::wstring& text);

    void Show();             // SW_SHOW
    void Hide();             // SW_HIDE
    void Restore();          // SW_RESTORE (un-minimise, show)
    void SetForeground();    // SetForegroundWindow
    void Close();            // sends WM_CLOSE: raises onClose, hides; the main form ends the app
    bool IsShown() const;    // IsWindowVisible
    bool Minimized() const;  // IsIconic
    void CenterOnScreen();
    // Shows the form modally (its owner disabled) until SetModalResult is called or
    // the form is closed; returns the result (mrCancel when closed).
    int ShowModal();
    void SetModalResult(int r);
    int GetModalResult() const { return modalResult_; }

    // Minimising hides the form (and with it its taskbar button); the tray icon sets it.
    bool hideOnMinimize = false;

    NotifyEvent onCreate;  // after the window and CreateControls
    NotifyEvent onShow;    // each time the form becomes visible
    NotifyEvent onClose;   // on WM_CLOSE, before the form hides
    // onMouseDown (from Component) is raised for a press on the form's bare client area.

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // The skinned frame drawn over the form's edges (set by the skin layer).
    void SetSkinFrame(SkinFrame* f);
    SkinFrame* GetSkinFrame() const { return skinFrame_; }

    // Tooltip support: (re)registers a control's hint with the form's tooltip.
    void UpdateHint(Control* c) override;
    void SetHintPause(int ms);

protected:
    virtual void CreateControls() {}
    void PaintOverlay(HDC dc, const RECT& client) override;

private:
    void AdoptComponent(std::unique_ptr<Component> c);
    void RegisterComponent(Component* c) override;
    void UnregisterComponent(Component* c) override;
    Form* AsForm() override { return this; }

    std::vector<std::unique_ptr<Component>> owned_;
    std::vector<Component*> componentOrder_;
    SkinFrame* skinFrame_ = nullptr;
    UniqueHwnd tooltip_;
    int modalResult_ = mrNone;
    bool inModal_ = false;
    bool destroying_ = false;
};

}  // namespace kv::ui
