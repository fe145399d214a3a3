/*
 * Draws a picture button whose displayed picture, shown_, is swapped among the normal, hover,
 * pressed and disabled pictures by the mouse handlers, with an optional small icon and a centred
 * caption painted over it. The setters store a picture and repaint; SetBitmap and ShowPicture also
 * resize the button to the picture. DestRect decides where shown_ lands under the Stretch and
 * Proportional settings, and both Paint and PictureChanged rely on it. With AutoSize on, the
 * SetBounds override makes every resize take the normal picture's size.
 */
#include "common/TextImageButton.h"

#include "ui/Form.h"

namespace kv {

// Starts at 75 by 25; a normal picture set later replaces that size.
TTextImageButton::TTextImageButton(ui::Container* parent) : ui::Control(parent, L"TTextImageButton") {
    SetBoundsRaw({0, 0, 75, 25});
}

TTextImageButton* TTextImageButton::Create(const TextImageButtonCreateArgs& a) {
    // Adopt hands the new button to the parent's form; the caller gets a plain pointer back.
    auto* b = a.parent->OwnerForm()->Adopt(std::make_unique<TTextImageButton>(a.parent));
    b->ApplyArgs(a);
    b->SetFont(a.font);
    b->SetHandCursor(a.handCursor);
    // Same order as the stored properties load: AutoSize first, then the pictures.
    b->autoSize_ = a.autoSize;
    if (!a.bitmapOver.Empty()) b->SetBitmapOver(a.bitmapOver);
    if (!a.bitmapDown.Empty()) b->SetBitmapDown(a.bitmapDown);
    if (!a.bitmapDisabled.Empty()) b->SetBitmapDisabled(a.bitmapDisabled);
    // The normal picture goes after the other three because SetBitmap is the setter that also
    // makes it the shown picture and sizes the button to it.
    if (!a.bitmap.Empty()) b->SetBitmap(a.bitmap);
    if (!a.smallIcon.Empty()) b->SetaSmallIcon(a.smallIcon);
    b->caption_ = a.caption;
    return b;
}

void TTextImageButton::SetBitmap(const ui::Picture& p) {
    bitmap_ = p;
    shown_ = p;
    SetSize(bitmap_.Width(), bitmap_.Height());
    Repaint();
}

void TTextImageButton::SetBitmapOver(const ui::Picture& p) {
    bitmapOver_ = p;
    Repaint();
}

void TTextImageButton::SetBitmapDown(const ui::Picture& p) {
    bitmapDown_ = p;
    Repaint();
}

void TTextImageButton::SetBitmapDisabled(const ui::Picture& p) {
    bitmapDisabled_ = p;
    Repaint();
}

void TTextImageButton::SetaSmallIcon(const ui::Picture& p) {
    smallIcon_ = p;
    Repaint();
}

void TTextImageButton::SetSpacing(int v) {
    spacing_ = v;
    Invalidate();
}

void TTextImageButton::SetStretch(bool v) {
    // Only a real change recomputes; SetProportional recomputes on every call.
    if (v == stretch_) return;
    stretch_ = v;
    PictureChanged();
}

void TTextImageButton::SetProportional(bool v) {
    proportional_ = v;
    PictureChanged();
}

void TTextImageButton::SetAutoSize(bool v) {
    autoSize_ = v;
    // Re-applying the current bounds lets the SetBounds override snap the size to the normal
    // picture at once; turning AutoSize off leaves the size as it is.
    if (v) SetBounds(GetBounds());
}

void TTextImageButton::SetCaption(const std::wstring& text) {
    caption_ = text;
    Invalidate();
}

// Replaces the requested size only when the normal picture has a positive width and height;
// otherwise the caller's values stay. It answers true in every case.
bool TTextImageButton::CanAutoSize(int& w, int& h) const {
    if (bitmap_.Width() > 0 && bitmap_.Height() > 0) {
        w = bitmap_.Width();
        h = bitmap_.Height();
    }
    return true;
}

void TTextImageButton::SetBounds(const ui::Bounds& b) {
    ui::Bounds nb = b;
    // Example: a request for 100 by 40 with a 64 by 32 normal picture becomes 64 by 32 at the
    // requested position.
    if (autoSize_) CanAutoSize(nb.width, nb.height);
    Control::SetBounds(nb);
}

void TTextImageButton::ShowPicture(const ui::Picture& p) {
    shown_ = p;
    SetSize(p.Width(), p.Height());
    Repaint();
}

// Example: a 200 by 100 picture in a 100 by 100 button with Proportional on is wider than the
// button, aspect 2, so w = 100, h = 50 and the result is {0, 25, 100, 75}. With neither Stretch
// nor Proportional a 50 by 20 picture in 75 by 25 keeps its size and is centred at {12, 2, 62,
// 22}, halves truncated.
RECT TTextImageButton::DestRect() const {
    int w = shown_.Width(), h = shown_.Height();
    const int cw = Width(), ch = Height();
    // Proportional alone only shrinks a picture larger than the button; Stretch fits or fills it
    // whatever its size.
    if (stretch_ || (proportional_ && (w > cw || h > ch))) {
        if (proportional_ && w > 0 && h > 0) {
            const double aspect = static_cast<double>(w) / h;
            if (w > h) {
                w = cw;
                h = static_cast<int>(cw / aspect);
                if (h > ch) {
                    h = ch;
                    w = static_cast<int>(ch * aspect);
                }
            } else {
                h = ch;
                w = static_cast<int>(ch * aspect);
                if (w > cw) {
                    w = cw;
                    h = static_cast<int>(cw / aspect);
                }
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    const int dx = (cw - w) / 2, dy = (ch - h) / 2;
    return RECT{dx, dy, dx + w, dy + h};
}

void TTextImageButton::PictureChanged() {
    // The SetBounds override then uses the normal picture's size when it has one, not shown_'s.
    if (autoSize_ && shown_.Width() > 0 && shown_.Height() > 0)
        SetBounds({Left(), Top(), shown_.Width(), shown_.Height()});
    if (!shown_.Empty()) {
        const RECT r = DestRect();
        // Opaque only when the picture has no alpha and its destination covers the whole button.
        opaque_ = !shown_.HasAlpha() && r.left <= 0 && r.top <= 0 && r.right >= Width() && r.bottom >= Height();
    } else {
        opaque_ = false;
    }
    // Our pictures are 32-bit and carry no palette, so there is no palette to realise.
    if (!drawing_) Invalidate();
}

void TTextImageButton::Paint(HDC dc, const RECT& dst) {
    const int ox = dst.left, oy = dst.top;
    // Before any mouse event has chosen a picture, the normal one is shown.
    if (shown_.Empty()) shown_ = bitmap_;
    // A button with pictures lets their transparent parts show what lies beneath; only
    // a button with nothing to show gets the solid face (see the report on the fill).
    if (bitmap_.Empty() && shown_.Empty() && !brushClear_) {
        RECT r{ox, oy, ox + Width(), oy + Height()};
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    }
    drawing_ = true;
    const bool hasIcon = !smallIcon_.Empty();
    try {
        if (Enabled() || bitmapDisabled_.Empty()) {
            RECT r = DestRect();
            OffsetRect(&r, ox, oy);
            shown_.Draw(dc, r);
            if (hasIcon) {
                // Centred vertically on the shown picture, one pixel lower, never above the top: a
                // 25 high picture with a 16 high icon gives y = 5. The icon sits 10 pixels from
                // the left edge.
                int y = (shown_.Height() - smallIcon_.Height()) / 2 + 1;
                if (y < 0) y = 0;
                smallIcon_.DrawAt(dc, ox + 10, oy + y);
            }
            paintedDisabled_ = false;
        } else {
            // Disabled with a disabled picture: the button takes that picture's size and draws it
            // unscaled at the origin, without DestRect.
            if (Width() != bitmapDisabled_.Width() || Height() != bitmapDisabled_.Height())
                SetSize(bitmapDisabled_.Width(), bitmapDisabled_.Height());
            bitmapDisabled_.DrawAt(dc, ox, oy);
            paintedDisabled_ = true;
        }
    } catch (...) {
        // drawing_ is reset before the exception goes on, so PictureChanged does not stay muted.
        drawing_ = false;
        throw;
    }
    drawing_ = false;

    HGDIOBJ oldFont = SelectObject(dc, Hfont());
    ::SetTextColor(dc, Enabled() ? GetFont().color : GetSysColor(COLOR_BTNSHADOW));
    RECT calc{0, 0, 0, 0};
    // Measures the single-line caption first; this happens even when the caption is empty.
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &calc, DT_CALCRECT | DT_SINGLELINE);
    const int tw = calc.right, th = calc.bottom;
    const int top = (Height() - th) / 2;
    int left = (Width() - tw) / 2;
    // With an icon the text starts at least the icon's width plus 16 from the left: a 75 wide
    // button, 40 wide text and a 16 wide icon give left = max(17, 32) = 32.
    if (hasIcon && left < smallIcon_.Width() + 16) left = smallIcon_.Width() + 16;
    if (!caption_.empty()) {
        // From the first caption paint on, the face fill above is no longer done.
        brushClear_ = true;
        SetBkMode(dc, TRANSPARENT);
        // Only a drawn caption updates captionRect_; an empty caption leaves the last rectangle.
        captionRect_ = RECT{left, top, left + tw, top + th};
        RECT r = captionRect_;
        OffsetRect(&r, ox, oy);
        DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP);
    }
    SelectObject(dc, oldFont);
}

LRESULT TTextImageButton::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    return Control::HandleMessage(msg, wp, lp);
}

void TTextImageButton::MouseEnter() {
    if (!Enabled()) return;
    if (onMouseEnter) onMouseEnter(this);
    // The event fires first; the hover picture replaces the shown one only when set.
    if (!bitmapOver_.Empty()) ShowPicture(bitmapOver_);
}

void TTextImageButton::MouseLeave() {
    if (!Enabled()) return;
    if (onMouseLeave) onMouseLeave(this);
    if (!bitmap_.Empty()) ShowPicture(bitmap_);
}

void TTextImageButton::MouseDown(ui::MouseButton b, ui::ShiftState shift, int x, int y) {
    if (!Enabled() || b != ui::MouseButton::Left) return;
    if (onMouseDown) onMouseDown(this, b, shift, x, y);
    if (!bitmapDown_.Empty()) ShowPicture(bitmapDown_);
}

void TTextImageButton::MouseUp(ui::MouseButton b, ui::ShiftState shift, int x, int y) {
    if (!Enabled() || b != ui::MouseButton::Left) return;
    if (onMouseUp) onMouseUp(this, b, shift, x, y);
    // After a release the pointer is still over the button, so the hover picture comes back rather
    // than the normal one.
    if (!bitmapOver_.Empty()) ShowPicture(bitmapOver_);
}

void TTextImageButton::Click() {
    // Repaints even when disabled; onClick fires only while enabled.
    Repaint();
    if (Enabled() && onClick) onClick(this);
}

void TTextImageButton::KeyDown(WORD& key, ui::ShiftState shift) {
    // Key events run whether or not the button is enabled, and a handler may change the key
    // through the reference.
    if (onKeyDown) onKeyDown(this, key, shift);
}

void TTextImageButton::KeyUp(WORD& key, ui::ShiftState shift) {
    if (onKeyUp) onKeyUp(this, key, shift);
}

}  // namespace kv
