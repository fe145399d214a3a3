// TImgBtn: an image control that swaps its picture between normal, hover, pressed and
// disabled as the mouse enters, leaves, presses and releases, and can flash by
// alternating the hover and pressed pictures every 500 ms.
#pragma once

#include <functional>
#include <memory>

#include "ui/Image.h"
#include "ui/Timer.h"

namespace kv {

// The mouse message that caused an event (for enter and leave: the notification with
// both parameters 0).
struct MouseMsg {
    UINT msg = 0;
    WPARAM keys = 0;
    int x = 0, y = 0;
};
using TOnMouseEvent = std::function<void(ui::Component* sender, const MouseMsg& Msg)>;

struct ImgBtnCreateArgs : ui::CreateArgs {
    ui::Picture pic, picUp, picDown, picDisabled;
    bool autoSize = true;
    bool supported = true;
};

class TImgBtn : public ui::Image {
public:
    static TImgBtn* Create(const ImgBtnCreateArgs& args);
    explicit TImgBtn(ui::Container* parent);
    ~TImgBtn() override;

    const ui::Picture& Pic() const { return pic_; }
    const ui::Picture& PicUp() const { return picUp_; }
    const ui::Picture& PicDown() const { return picDown_; }
    const ui::Picture& PicDisabled() const { return picDisabled_; }
    void SetPic(const ui::Picture& p);  // shown at once, then kept as Pic
    void SetPicUp(const ui::Picture& p);
    void SetPicDown(const ui::Picture& p);
    void SetPicDisabled(const ui::Picture& p);
    // The picture displayed now.
    const ui::Picture& ShownPicture() const { return GetPicture(); }

    bool Supported() const { return supported_; }
    void SetSupported(bool v) { supported_ = v; }
    bool Flashed() const { return flashed_; }
    void SetFlashed(bool v);
    void SetEnabled(bool v) override;

    bool Hovered() const { return hover_; }
    bool Pressed() const { return pressed_; }
    int TickCount() const { return ticks_; }
    ui::Timer& FlashTimer() { return *timer_; }

    // These replace the image control's events of the same names.
    TOnMouseEvent onMouseEnter, onMouseLeave, onMouseDown, onMouseUp;

    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void FlashTick();

    ui::Picture pic_, picUp_, picDown_, picDisabled_;
    std::unique_ptr<ui::Timer> timer_;
    bool hover_ = false, pressed_ = false, supported_ = true, flashed_ = false;
    int ticks_ = 0;
};

}  // namespace kv
