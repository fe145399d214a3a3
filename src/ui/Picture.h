// Pictures: immutable GDI+ bitmaps shared between copies. Assigning a picture copies it;
// because the pixels never change after loading, copies share one bitmap, and
// ContentId() tells which load a picture came from (tests use it to see what a
// control shows).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Gdiplus {
class Bitmap;
}

namespace kv::ui {

// Starts GDI+ once for the process (the Application does it too; pictures made before
// it, as in tests, start it themselves).
void EnsureGdiplus();

// Bytes of one of the program's own resources; names and types match case-insensitively
// as FindResourceW does. Empty when there is no such resource.
std::string_view ResourceBytes(std::wstring_view name, std::wstring_view type, HMODULE module = nullptr);

class Picture {
public:
    Picture() = default;  // empty

    // Decoders; each returns an empty picture on any failure.
    static Picture FromMemory(const void* data, size_t size);                     // PNG, BMP, JPEG...
    static Picture FromResource(std::wstring_view name, std::wstring_view type);  // e.g. ("NUM0", "PNG")
    static Picture FromBitmapResource(std::wstring_view name);                    // RT_BITMAP
    static Picture FromHbitmap(HBITMAP bmp);
    // A picture filled with one colour (0xAARRGGBB); for tests and placeholders.
    static Picture Solid(int width, int height, uint32_t argb);

    bool Empty() const { return Width() == 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Same value for a picture and all its copies; 0 for an empty picture.
    uint64_t ContentId() const { return id_; }
    // Colour of one pixel as 0xAARRGGBB (0 outside or empty).
    uint32_t PixelAt(int x, int y) const;
    bool HasAlpha() const { return hasAlpha_; }

    // Draws scaled into dst (alpha blended over what is there).
    void Draw(HDC dc, const RECT& dst) const;
    // Draws at its own size with its top-left corner at (x, y).
    void DrawAt(HDC dc, int x, int y) const;

    Gdiplus::Bitmap* Bitmap() const { return bmp_.get(); }

private:
    explicit Picture(std::shared_ptr<Gdiplus::Bitmap> bmp);
    std::shared_ptr<Gdiplus::Bitmap> bmp_;
    int width_ = 0, height_ = 0;
    uint64_t id_ = 0;
    bool hasAlpha_ = false;
};

}  // namespace kv::ui
