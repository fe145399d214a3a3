/*
 * An image control that acts as a button by swapping pictures on mouse events, and that can flash.
 * hover_ and pressed_ follow the mouse so each message picks the resting, hover or pressed
 * picture. A 500 ms timer, switched only through SetFlashed, alternates the hover and pressed
 * pictures while no button is held. When supported_ is false, mouse messages still reach the base
 * image but change no state and raise none of the mouse events.
 */
#include "common/ImgBtn.h"

#include <windowsx.h>

#include "ui/Form.h"

namespace kv {

TImgBtn::TImgBtn(ui::Container* parent) : ui::Image(parent, L"TImgBtn") {
    // The timer's callback captures this; the timer is owned by the button and reset in its
    // destructor.
    timer_ = std::make_unique<ui::Timer>(nullptr, 500);
    timer_->onTimer = [this](ui::Timer*) { FlashTick(); };
}

TImgBtn::~TImgBtn() {
    timer_.reset();
}

TImgBtn* TImgBtn::Create(const ImgBtnCreateArgs& a) {
    // The owner form takes the unique_ptr; the returned pointer is borrowed.
    auto* b = a.parent->OwnerForm()->Adopt(std::make_unique<TImgBtn>(a.parent));
    ui::ImageCreateArgs ia;
    // Copies the shared creation fields by slicing ImgBtnCreateArgs down to its base.
    static_cast<ui::CreateArgs&>(ia) = a;
    ia.autoSize = a.autoSize;
    b->Init(ia);
    b->supported_ = a.supported;
    // Empty pictures in the args are skipped. Only SetPic also displays its picture.
    if (!a.pic.Empty()) b->SetPic(a.pic);
    if (!a.picUp.Empty()) b->SetPicUp(a.picUp);
    if (!a.picDown.Empty()) b->SetPicDown(a.picDown);
    if (!a.picDisabled.Empty()) b->SetPicDisabled(a.picDisabled);
    return b;
}

void TImgBtn::SetPic(const ui::Picture& p) {
    SetPicture(p);
    pic_ = p;
}

void TImgBtn::SetPicUp(const ui::Picture& p) {
    picUp_ = p;
}
void TImgBtn::SetPicDown(const ui::Picture& p) {
    picDown_ = p;
}
void TImgBtn::SetPicDisabled(const ui::Picture& p) {
    picDisabled_ = p;
}

void TImgBtn::SetFlashed(bool v) {
    flashed_ = v;
    timer_->SetEnabled(v);
}

void TImgBtn::SetEnabled(bool v) {
    // Shows pic_, or picDisabled_ when disabling and one is set. The mouse state is cleared, so
    // the next hover starts fresh.
    SetPicture(v || picDisabled_.Empty() ? pic_ : picDisabled_);
    pressed_ = false;
    hover_ = false;
    Repaint();
    Image::SetEnabled(v);
}

void TImgBtn::FlashTick() {
    if (pressed_) return;  // never flash under a held button
    ++ticks_;
    // Odd ticks show picUp_ and even ones picDown_: tick 1 up, tick 2 down. ticks_ is never reset,
    // so a restarted flash continues the alternation.
    SetPicture(ticks_ % 2 ? picUp_ : picDown_);
}

LRESULT TImgBtn::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Enter and leave carry no key state, so keys is 0 for them.
    const MouseMsg m{msg, msg == CM_MOUSEENTER || msg == CM_MOUSELEAVE ? 0 : wp, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    switch (msg) {
        case CM_MOUSEENTER:
            if (!supported_) return 0;
            hover_ = true;
            // With no resting picture set, hovering leaves the display alone. Re-entering with the
            // button still held shows the pressed picture.
            if (!pic_.Empty()) SetPicture(pressed_ ? picDown_ : picUp_);
            if (onMouseEnter) onMouseEnter(this, m);
            return 0;
        case CM_MOUSELEAVE:
            if (!supported_) return 0;
            hover_ = false;
            if (!pic_.Empty()) SetPicture(pic_);
            if (onMouseLeave) onMouseLeave(this, m);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // The base handles the press before supported_ is checked, so the image's own handling
            // runs even when unsupported.
            Image::HandleMessage(msg, wp, lp);
            if (!supported_) return 0;
            pressed_ = true;
            // The pressed picture shows only while the mouse is over the button.
            if (hover_ && !picDown_.Empty()) SetPicture(picDown_);
            if (onMouseDown) onMouseDown(this, m);
            return 0;
        case WM_LBUTTONUP:
            Image::HandleMessage(msg, wp, lp);  // raises onClick for a click
            if (!supported_) return 0;
            pressed_ = false;
            if (hover_ && !picUp_.Empty()) SetPicture(picUp_);
            if (onMouseUp) onMouseUp(this, m);
            return 0;
        default:
            return Image::HandleMessage(msg, wp, lp);
    }
}

}  // namespace kv
