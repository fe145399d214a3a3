/*
 * Loads pictures through GDI+ and keeps each one as a private 32 bpp premultiplied bitmap, so the
 * stream, decoder or HBITMAP it came from can go as soon as loading ends. FromMemory and
 * FromHbitmap copy the decoded source with OwnCopy, the resource loaders go through them, and
 * Solid fills a fresh bitmap. Building a Picture from a non-null bitmap takes a new id from a
 * process-wide counter, and copies of that Picture share both the bitmap and the id. Each path
 * that makes a bitmap starts GDI+ first if needed.
 */
#include "ui/Picture.h"

#include <objidl.h>
#include <shlwapi.h>

#include <gdiplus.h>

#include <atomic>

#include "win/GdiplusHandles.h"

namespace kv::ui {

namespace {

// The counter starts at 1 so that 0 is left for empty pictures.
std::atomic<uint64_t> nextId{1};

struct ComRelease {
    void operator()(IUnknown* p) const {
        if (p) p->Release();
    }
};

// Copies any decoded bitmap into one of our own (32 bpp, premultiplied alpha), so the
// stream and decoder behind the source can be released at once.
std::shared_ptr<Gdiplus::Bitmap> OwnCopy(Gdiplus::Bitmap& src) {
    const int w = static_cast<int>(src.GetWidth()), h = static_cast<int>(src.GetHeight());
    // A failed or zero-sized source gives a null result, which the Picture constructor turns into
    // an empty picture.
    if (src.GetLastStatus() != Gdiplus::Ok || w <= 0 || h <= 0) return {};
    auto copy = std::make_shared<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
    if (copy->GetLastStatus() != Gdiplus::Ok) return {};
    Gdiplus::Graphics g(copy.get());
    // SourceCopy writes the source pixels, alpha included, as they are instead of blending them
    // over the new bitmap.
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    if (g.DrawImage(&src, 0, 0, w, h) != Gdiplus::Ok) return {};
    return copy;
}

}  // namespace

void EnsureGdiplus() {
    // As a function-local static, the token is initialised once, even with concurrent callers, and
    // lives until static destruction.
    static kv::unique_gdiplus_token token = [] {
        kv::unique_gdiplus_token t;
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(t.put(), &input, nullptr);
        return t;
    }();
}

std::string_view ResourceBytes(std::wstring_view name, std::wstring_view type, HMODULE module) {
    if (!module) module = GetModuleHandleW(nullptr);
    const std::wstring n(name), t(type);
    HRSRC res = FindResourceW(module, n.c_str(), t.c_str());
    if (!res) return {};
    HGLOBAL data = LoadResource(module, res);  // resources need no freeing
    const void* p = data ? LockResource(data) : nullptr;
    const DWORD size = SizeofResource(module, res);
    if (!p || size == 0) return {};
    return {static_cast<const char*>(p), size};
}

Picture::Picture(std::shared_ptr<Gdiplus::Bitmap> bmp) : bmp_(std::move(bmp)) {
    // A null bitmap leaves width, height and id at 0, so the picture is empty.
    if (!bmp_) return;
    width_ = static_cast<int>(bmp_->GetWidth());
    height_ = static_cast<int>(bmp_->GetHeight());
    id_ = nextId++;
}

Picture Picture::FromMemory(const void* data, size_t size) {
    // The upper limit keeps the cast to UINT for SHCreateMemStream in range.
    if (!data || size == 0 || size > 0x7FFFFFFF) return {};
    EnsureGdiplus();
    std::unique_ptr<IStream, ComRelease> stream(
        SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
    if (!stream) return {};
    std::shared_ptr<Gdiplus::Bitmap> own;
    bool alpha = false;
    {
        // The decoded bitmap may keep reading from the stream, so it is copied and destroyed
        // inside this scope while the stream is still alive.
        Gdiplus::Bitmap decoded(stream.get());
        if (decoded.GetLastStatus() != Gdiplus::Ok) return {};
        // Alpha is judged from the source's pixel format, because the copy is always PARGB.
        alpha = Gdiplus::IsAlphaPixelFormat(decoded.GetPixelFormat());
        own = OwnCopy(decoded);
    }
    Picture p(std::move(own));
    p.hasAlpha_ = alpha;
    return p;
}

Picture Picture::FromResource(std::wstring_view name, std::wstring_view type) {
    const auto bytes = ResourceBytes(name, type);
    return FromMemory(bytes.data(), bytes.size());
}

Picture Picture::FromHbitmap(HBITMAP bmp) {
    if (!bmp) return {};
    EnsureGdiplus();
    // The temporary GDI+ bitmap is deleted here, while the caller keeps ownership of the HBITMAP.
    std::unique_ptr<Gdiplus::Bitmap> src(Gdiplus::Bitmap::FromHBITMAP(bmp, nullptr));
    if (!src) return {};
    return Picture(OwnCopy(*src));
}

Picture Picture::FromBitmapResource(std::wstring_view name) {
    const std::wstring n(name);
    kv::unique_hbitmap bmp(static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), n.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    // The loaded HBITMAP is released when bmp leaves scope, after FromHbitmap has made its own
    // copy.
    return FromHbitmap(bmp.get());
}

Picture Picture::Solid(int width, int height, uint32_t argb) {
    if (width <= 0 || height <= 0) return {};
    EnsureGdiplus();
    auto bmp = std::make_shared<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
    if (bmp->GetLastStatus() != Gdiplus::Ok) return {};
    {
        Gdiplus::Graphics g(bmp.get());
        g.Clear(Gdiplus::Color(argb));
    }
    Picture p(std::move(bmp));
    // Only a fully opaque colour counts as having no alpha: 0xFF336699 gives false and 0x80336699
    // gives true.
    p.hasAlpha_ = (argb >> 24) != 0xFF;
    return p;
}

uint32_t Picture::PixelAt(int x, int y) const {
    // Outside the bitmap, or on an empty picture, the result is 0, the same value as a fully
    // transparent black pixel.
    if (!bmp_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    Gdiplus::Color c;
    if (bmp_->GetPixel(x, y, &c) != Gdiplus::Ok) return 0;
    return c.GetValue();
}

void Picture::Draw(HDC dc, const RECT& dst) const {
    if (!bmp_ || dst.right <= dst.left || dst.bottom <= dst.top) return;
    Gdiplus::Graphics g(dc);
    const int w = dst.right - dst.left, h = dst.bottom - dst.top;
    // At native size, nearest neighbour copies the pixels without smoothing, while any scaling
    // uses bicubic filtering with a half-pixel offset.
    if (w == width_ && h == height_) {
        g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    } else {
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    }
    g.DrawImage(bmp_.get(), Gdiplus::Rect(dst.left, dst.top, w, h), 0, 0, width_, height_, Gdiplus::UnitPixel);
}

void Picture::DrawAt(HDC dc, int x, int y) const {
    // Draw then sees w and h equal to the picture's own size, so it takes the unscaled path.
    Draw(dc, RECT{x, y, x + width_, y + height_});
}

}  // namespace kv::ui
