/*
 * Keeps the tray icon in step with the session's pause and builds the tray menu's pause commands.
 * The constructor makes a grey copy of the program icon once. Show swaps between the original and
 * that copy and sets the matching hint, turning the pause's end on the monotonic clock into a
 * local time of day. MenuItems reads Paused and Scanning when the menu is built, and its commands
 * call Pause with minutes (0: no end) or Resume.
 */
#include "app/everyday/PauseTray.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <vector>

#include "win/TextFile.h"

namespace kv {

namespace {

// A grey copy of an icon (the paused look), made from its colour and mask bitmaps.
HICON GreyIcon(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return nullptr;
    // GetIconInfo hands over bitmaps the caller must delete; these owners free them on every
    // return path. A monochrome icon has no colour bitmap and gets no grey copy.
    ui::UniqueHbitmap color(info.hbmColor), mask(info.hbmMask);
    if (!color) return nullptr;
    BITMAP bm{};
    GetObjectW(color.get(), sizeof bm, &bm);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for top-down rows, so px keeps screen order and matches the DIB
    // section built below from the same header.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> px(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight));
    ui::UniqueHdc dc(CreateCompatibleDC(nullptr));
    if (!dc || !GetDIBits(dc.get(), color.get(), 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS)) return nullptr;
    for (uint32_t& p : px) {
        // Weighted luminance, halved and lifted by 110. Black gives 110; white gives 25500/100 =
        // 255, /2 = 127, +110 = 237; pure red gives 7650/100 = 76, /2 = 38, +110 = 148. The alpha
        // byte is kept.
        const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Lighter than a plain grey: a paused icon looks switched off, not dirty.
        const uint32_t y = std::min<uint32_t>(255, (r * 30 + g * 59 + b * 11) / 100 / 2 + 110);
        p = (p & 0xFF000000u) | (y << 16) | (y << 8) | y;
    }
    void* bits = nullptr;
    ui::UniqueHbitmap grey(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!grey || !bits) return nullptr;
    std::copy(px.begin(), px.end(), static_cast<uint32_t*>(bits));
    // The rest of info, such as fIcon and the hotspot, carries over, and the original mask is
    // reused, so transparency stays the same.
    ICONINFO out = info;
    out.hbmColor = grey.get();
    out.hbmMask = mask.get();
    return CreateIconIndirect(&out);  // copies the bitmaps: ours are freed with their owners
}

}  // namespace

PauseTray::PauseTray(ui::TrayIcon* tray, HICON icon, std::wstring hint)
    : tray_(tray), icon_(icon), hint_(std::move(hint)), grey_(GreyIcon(icon)) {}

std::vector<ui::MenuItem> PauseTray::MenuItems(ProgramSession& session) const {
    // Paused is checked first: while paused, the menu offers only resume.
    if (session.Paused()) return {{L"恢复拦截", [&session] { session.Resume(); }}};
    ui::MenuItem pause{L"暂停拦截"};
    // Greying the parent item also makes its submenu unreachable.
    pause.enabled = session.Scanning();
    pause.items = {{L"15 分钟", [&session] { session.Pause(15); }},
                   {L"1 小时", [&session] { session.Pause(60); }},
                   {L"直到手动恢复", [&session] { session.Pause(0); }}};
    return {pause};
}

std::wstring PauseTray::PausedHint(const std::wstring& untilText) {
    return untilText.empty() ? L"Kestrevo已暂停拦截, 直到手动恢复"
                             : L"Kestrevo已暂停拦截, 将于 " + untilText + L" 恢复";
}

void PauseTray::Show(bool paused, uint64_t untilMs, uint64_t nowMs) {
    if (!tray_) return;
    if (!paused) {
        tray_->SetIcon(icon_);
        tray_->SetHint(hint_);
        return;
    }
    std::wstring until;
    // An untilMs of 0, or an end already passed, leaves until empty, and the hint then reads as
    // until resumed.
    if (untilMs > nowMs) {
        // The local time of day the pause ends, as the user writes times.
        const int64_t at = static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>((untilMs - nowMs) / 1000);
        SYSTEMTIME local{};
        wchar_t text[64] = L"";
        // If the conversion fails, text stays empty and the hint falls back to the until-resumed
        // wording.
        if (LocalSystemTime(at, local))
            GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text,
                           static_cast<int>(std::size(text)));
        until = text;
    }
    // Without a grey copy the normal icon stays, and only the hint shows the pause.
    tray_->SetIcon(grey_ ? grey_.get() : icon_);
    tray_->SetHint(PausedHint(until));
}

}  // namespace kv
