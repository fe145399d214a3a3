// TTextImageButton: a windowless picture button that shows its normal, hover, pressed
// or disabled picture, an optional small icon near its left edge and a caption centred
// over the picture. It takes the size of the picture it shows.
#pragma once

#include <string>

#include "ui/Control.h"
#include "ui/Picture.h"

namespace kv {

struct TextImageButtonCreateArgs : ui::CreateArgs {
    ui::Picture bitmap, bitmapOver, bitmapDown, bitmapDisabled, smallIcon;
    std::wstring caption;
    ui::Font font = ui::DefaultFont();
    bool autoSize = false;
    bool handCursor = false;
};

class TTextImageButton : public ui::Control {
public:
    static TTextImageButton* Create(const TextImageButtonCreateArgs& args);
    // Width 75, height 25, Spacing 4, hints on.
    explicit TTextImageButton(ui::Container* parent);

    const ui::Picture& Bitmap() const { return bitmap_; }
    const ui::Picture& BitmapOver() const { return bitmapOver_; }
    const ui::Picture& BitmapDown() const { return bitmapDown_; }
    const ui::Picture& BitmapDisabled() const { return bitmapDisabled_; }
    const ui::Picture& aSmallIcon() const { return smallIcon_; }
    // Normal picture: also shown now, and the button takes its size.
    void SetBitmap(const ui::Picture& p);
    void SetBitmapOver(const ui::Picture& p);
    void SetBitmapDown(const ui::Picture& p);
    void SetBitmapDisabled(const ui::Picture& p);
    void SetaSmallIcon(const ui::Picture& p);
    // The picture currently displayed (a copy of one of the above).
    const ui::Picture& ShownPicture() const { return shown_; }

    int Spacing() const { return spacing_; }
    void SetSpacing(int v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Proportional() const { return proportional_; }
    void SetProportional(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& text);

    // The rectangle the shown picture is drawn into, relative to the button.
    RECT DestRect() const;
    // Caption rectangle of the last paint (relative to the button); empty before.
    RECT LastCaptionRect() const { return captionRect_; }
    // Whether a paint drew the disabled picture last time.
    bool LastPaintDisabledPicture() const { return paintedDisabled_; }

    // Events: onClick, onMouseDown / onMouseUp (left button only), onMouseEnter,
    // onMouseLeave (all while enabled), and the key events below.
    // Key events: (sender, key code in/out, shift state).
    std::function<void(ui::Component*, WORD&key, ui::ShiftState)> onKeyDown, onKeyUp;

    // With AutoSize on, the size always follows the normal picture (when it has one).
    void SetBounds(const ui::Bounds& b) override;
    void Paint(HDC dc, const RECT& dst) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void MouseDown(ui::MouseButton b, ui::ShiftState shift, int x, int y) override;
    void MouseUp(ui::MouseButton b, ui::ShiftState shift, int x, int y) override;
    void Click() override;
    void MouseEnter() override;
    void MouseLeave() override;
    void KeyDown(WORD& key, ui::ShiftState shift) override;
    void KeyUp(WORD& key, ui::ShiftState shift) override;

private:
    void ShowPicture(const ui::Picture& p);  // shown := p, resize to it, repaint at once
    void PictureChanged();
    bool CanAutoSize(int& w, int& h) const;

    ui::Picture bitmapOver_, bitmapDown_, bitmap_, bitmapDisabled_, shown_, smallIcon_;
    int spacing_ = 4;
    bool stretch_ = false, proportional_ = false, autoSize_ = false;
    bool drawing_ = false;
    bool paintedDisabled_ = false;
    bool opaque_ = false;
    bool brushClear_ = false;  // the caption made the canvas brush clear
    std::wstring caption_;
    RECT captionRect_{};
};

}  // namespace kv
