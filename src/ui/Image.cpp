/*
 * Implements the windowless picture control. Create hands the new image to its parent's owner
 * form. Init then stores the layout flags before any picture is set, so autoSize can take effect.
 * Paint fits the picture into the rectangle it is given. The two loaders build a Picture from a
 * program resource and pass it to SetPicture only when it is not empty.
 */
#include "ui/Image.h"

#include "ui/Form.h"

namespace kv::ui {

Image::Image(Container* parent, std::wstring className) : Control(parent, std::move(className)) {}

Image* Image::Create(const ImageCreateArgs& a) {
    auto* img = a.parent->OwnerForm()->Adopt(std::make_unique<Image>(a.parent));
    img->Init(a);
    return img;
}

void Image::Init(const ImageCreateArgs& a) {
    ApplyArgs(a);
    stretch_ = a.stretch;
    center_ = a.center;
    proportional_ = a.proportional;
    autoSize_ = a.autoSize;
    SetHandCursor(a.handCursor);
    // The flags are already stored here, so an auto-sized image takes the picture's size at
    // creation.
    if (!a.picture.Empty()) SetPicture(a.picture);
}

void Image::SetPicture(const Picture& p) {
    picture_ = p;
    if (autoSize_ && !p.Empty()) SetSize(p.Width(), p.Height());
    Repaint();
}

void Image::SetStretch(bool v) {
    stretch_ = v;
    Invalidate();
}
void Image::SetCenter(bool v) {
    center_ = v;
    Invalidate();
}
void Image::SetProportional(bool v) {
    proportional_ = v;
    Invalidate();
}
void Image::SetAutoSize(bool v) {
    autoSize_ = v;
    if (v && !picture_.Empty()) SetSize(picture_.Width(), picture_.Height());
}

// Scaling happens when stretch is on, or when proportional is on and the picture is larger than
// the destination. Proportional scaling keeps the aspect ratio. Example: a 200x100 picture in
// 150x150 has aspect 2.0; 150/2=75 <= 150, so it is drawn at 150x75, and with center it starts
// (150-75)/2=37 px down. A picture with a zero side falls to the plain stretch branch.
void Image::Paint(HDC dc, const RECT& dst) {
    if (picture_.Empty()) return;
    const int cw = dst.right - dst.left, ch = dst.bottom - dst.top;
    int w = picture_.Width(), h = picture_.Height();
    if (stretch_ || (proportional_ && (w > cw || h > ch))) {
        if (proportional_ && w > 0 && h > 0) {
            const double aspect = static_cast<double>(w) / h;
            if (cw / aspect <= ch) {
                w = cw;
                h = static_cast<int>(cw / aspect);
            } else {
                h = ch;
                w = static_cast<int>(ch * aspect);
            }
        } else {
            w = cw;
            h = ch;
        }
    }
    int x = dst.left, y = dst.top;
    if (center_) {
        x += (cw - w) / 2;
        y += (ch - h) / 2;
    }
    picture_.Draw(dc, RECT{x, y, x + w, y + h});
}

bool LoadPngResource(Image* image, std::wstring_view name, std::wstring_view type) {
    Picture p = Picture::FromResource(name, type);  // stream and decoder are released inside
    if (p.Empty() || !image) return false;
    image->SetPicture(p);
    return true;
}

bool LoadBitmapResource(Image* image, std::wstring_view name) {
    Picture p = Picture::FromBitmapResource(name);
    if (p.Empty() || !image) return false;
    image->SetPicture(p);
    return true;
}

}  // namespace kv::ui
