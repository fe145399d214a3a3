// Picture control ("TImage"): windowless, shows one picture, optionally stretched or
// centred; transparent parts show the parent's background and the controls below.
#pragma once

#include "ui/Control.h"
#include "ui/Picture.h"

namespace kv::ui {

struct ImageCreateArgs : CreateArgs {
    Picture picture;
    bool stretch = false;
    bool center = false;
    bool proportional = false;
    bool autoSize = false;  // take the picture's size whenever it changes
    bool handCursor = false;
};

class Image : public Control {
public:
    static Image* Create(const ImageCreateArgs& args);
    explicit Image(Container* parent, std::wstring className = L"TImage");

    const Picture& GetPicture() const { return picture_; }
    // Shows a copy of the picture (repaints; resizes when autoSize is on).
    virtual void SetPicture(const Picture& p);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    void SetCenter(bool v);
    void SetProportional(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);

    void Paint(HDC dc, const RECT& dst) override;

protected:
    void Init(const ImageCreateArgs& args);

private:
    Picture picture_;
    bool stretch_ = false, center_ = false, proportional_ = false, autoSize_ = false;
};

// Makes the image show the PNG stored among the program's resources under that name and
// type (both case-insensitive). Returns false (and leaves the image as it was) when the
// resource is missing or does not decode.
bool LoadPngResource(Image* image, std::wstring_view name, std::wstring_view type);
// The same for a bitmap (RT_BITMAP) resource.
bool LoadBitmapResource(Image* image, std::wstring_view name);

}  // namespace kv::ui
