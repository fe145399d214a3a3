// The component model shared by every control of the toolkit.
//
// A Component belongs to a Form (which owns it and lists it in creation order) and
// answers the run-time class name of the toolkit control it stands for ("TLabel",
// "TImage", ...), which the skinned form base matches on. A Control adds a place on a
// parent container. Controls are either windowed (a child HWND of a system class) or
// windowless (drawn and fed with mouse messages by their parent container, so that
// pictures with transparent parts look right over the background picture).
//
// Forms and containers (Form.h) are built on controls, so a control reaches its form and
// its container only through the two small interfaces below, which they implement.
//
// Handlers are plain std::function slots. They run inside a window procedure or timer
// callback; a std::exception thrown by one ends that handler and is shown in the
// application's error box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/Gdi.h"
#include "win/MessageIds.h"

namespace kv::ui {

class Container;
class Form;
class SkinData;
class Component;
class Control;

enum class MouseButton { Left, Right, Middle };

// Shift state: the MK_... flags of the mouse message (MK_SHIFT, MK_CONTROL, MK_LBUTTON...).
using ShiftState = UINT;

using NotifyEvent = std::function<void(Component* sender)>;
using MouseEvent = std::function<void(Component* sender, MouseButton button, ShiftState shift, int x, int y)>;

// A font description; each control makes its own GDI font from it.
struct Font {
    std::wstring face = L"Microsoft YaHei";  // Wine maps it to the CJK font of the bench
    int height = 12;                         // character height in pixels
    bool bold = false;
    bool underline = false;
    COLORREF color = RGB(0, 0, 0);
};
// The default font used by forms and controls that are given none.
Font DefaultFont();
// The font of the program's small dialogs (the rule editor, the never-touch list).
Font DialogFont();
UniqueHfont MakeFont(const Font& f);

// What a component asks of the form that owns it (Form implements it).
class ComponentOwner {
public:
    // The component joins / leaves the form's list in creation order.
    virtual void RegisterComponent(Component* c) = 0;
    virtual void UnregisterComponent(Component* c) = 0;
    // (Re)registers a control's hint with the form's tooltip.
    virtual void UpdateHint(Control* c) = 0;
    virtual Form* AsForm() = 0;

protected:
    ~ComponentOwner() = default;
};

// What a control asks of the container it sits on (Container implements it).
class ControlParent {
public:
    // The window that the control's window is a child of, and that paints it if windowless.
    virtual HWND ParentHwnd() const = 0;
    // The form that owns the container's children.
    virtual ComponentOwner* ChildOwner() = 0;
    virtual void AddChild(Control* c) = 0;
    virtual void RemoveChild(Control* c) = 0;
    // The child is hidden, disabled or going: it no longer holds the mouse.
    virtual void ChildGone(Control* c) = 0;
    virtual Container* AsContainer() = 0;

protected:
    ~ControlParent() = default;
};

class Component {
public:
    Component(ComponentOwner* owner, std::wstring className);
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Run-time class name of the toolkit control this stands for.
    const std::wstring& ClassName() const { return className_; }
    Form* Owner() const { return owner_ ? owner_->AsForm() : nullptr; }

    std::wstring name;
    int tag = 0;
    // Mouse press on the component (any button); the skinned form base assigns it.
    MouseEvent onMouseDown;

    // Click handler presence; images with one are left alone by drag-to-move.
    virtual bool HasClickHandler() const { return false; }

    // Published object properties "SkinData" and "CtrlSkinData": the address of the
    // slot, or null when the component has no such property.
    virtual SkinData** SkinDataProperty() { return nullptr; }
    virtual SkinData** CtrlSkinDataProperty() { return nullptr; }

protected:
    ComponentOwner* OwnerSite() const { return owner_; }

private:
    ComponentOwner* owner_;
    std::wstring className_;
};

struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    RECT Rect() const { return RECT{left, top, left + width, top + height}; }
    bool Contains(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
};

// Common creation arguments; each control's CreateArgs derives from it.
struct CreateArgs {
    Container* parent = nullptr;  // required
    Bounds bounds;
    std::wstring name;
    bool visible = true;
    bool enabled = true;
    std::wstring hint;  // tooltip text; empty = none
    int tag = 0;
};

class Control : public Component {
public:
    Control(ControlParent* parent, std::wstring className);
    ~Control() override;

    Container* Parent() const { return parent_ ? parent_->AsContainer() : nullptr; }
    HWND Hwnd() const { return hwnd_.get(); }  // null for windowless controls
    bool Windowless() const { return !hwnd_; }

    const Bounds& GetBounds() const { return bounds_; }
    int Left() const { return bounds_.left; }
    int Top() const { return bounds_.top; }
    int Width() const { return bounds_.width; }
    int Height() const { return bounds_.height; }
    virtual void SetBounds(const Bounds& b);
    void SetLeft(int x);
    void SetTop(int y);
    void SetSize(int width, int height);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);

    const std::wstring& Hint() const { return hint_; }
    void SetHint(const std::wstring& text);
    void SetHandCursor(bool hand);
    // The cursor over the control (and while it holds the mouse pressed).
    virtual HCURSOR Cursor() const;

    const Font& GetFont() const { return font_; }
    virtual void SetFont(const Font& f);
    HFONT Hfont() const { return hfont_.get(); }

    // Schedules a repaint / repaints now (windowless: the control's part of the parent).
    void Invalidate();
    void Repaint();

    NotifyEvent onClick;
    MouseEvent onMouseUp;
    NotifyEvent onMouseEnter;
    NotifyEvent onMouseLeave;
    bool HasClickHandler() const override { return static_cast<bool>(onClick); }

    // Windowless controls: the parent container draws them in creation order; dst is
    // the control's rectangle in the parent's client coordinates.
    virtual void Paint(HDC dc, const RECT& dst);
    // Windowless controls receive mouse and key messages through here, with
    // coordinates relative to the control: WM_xBUTTONDOWN/UP, WM_MOUSEMOVE,
    // WM_KEYDOWN/UP, and the enter/leave notifications below. Tests drive controls
    // through it as well.
    static constexpr UINT CM_MOUSEENTER = WM_KVMOUSEENTER;
    static constexpr UINT CM_MOUSELEAVE = WM_KVMOUSELEAVE;
    virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

    // Windowed controls: WM_COMMAND / WM_NOTIFY / WM_CTLCOLOR... sent to the parent
    // about this control are passed here. Return true when handled (result set).
    virtual bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    // The parent window was destroyed and took this control's window with it.
    void ForgetWindow() { hwnd_.release(); }

protected:
    // Toolkit mouse handling that the picture buttons override. The defaults raise
    // onMouseDown / onMouseUp / onClick / onMouseEnter / onMouseLeave.
    virtual void MouseDown(MouseButton b, ShiftState shift, int x, int y);
    virtual void MouseUp(MouseButton b, ShiftState shift, int x, int y);
    virtual void MouseMove(ShiftState shift, int x, int y);
    virtual void Click();
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void KeyDown(WORD& key, ShiftState shift);
    virtual void KeyUp(WORD& key, ShiftState shift);

    // Makes the child window of a system class (windowed controls call it once).
    void CreateChildWindow(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle = 0);
    // Applies the common creation arguments (bounds, name, visibility...).
    void ApplyArgs(const CreateArgs& a);
    void SetBoundsRaw(const Bounds& b) { bounds_ = b; }

    UniqueHwnd hwnd_;

private:
    ControlParent* parent_;
    Bounds bounds_;
    bool visible_ = true;
    bool enabled_ = true;
    bool clicked_ = false;  // a left press started on this control
    bool handCursor_ = false;
    std::wstring hint_;
    Font font_;
    UniqueHfont hfont_;
};

// Small free helpers over HWNDs.
std::wstring HwndGetText(HWND h);
void HwndSetText(HWND h, const std::wstring& text);
void HwndSetVisible(HWND h, bool visible);
void HwndSetFont(HWND h, HFONT f);

}  // namespace kv::ui
