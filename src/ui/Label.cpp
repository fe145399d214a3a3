/*
 * Implements text labels and their skin flavours. Init stores the text and drawing flags and
 * applies the font and the common arguments; AdjustSize then measures the text on the screen DC to
 * fit the control when autoSize is on. Paint fills the background only for opaque labels and draws
 * with DrawFont and DrawHfont. SkinLabel overrides both to use the skin's label font once skin
 * data is set. The skin factories differ only in class name, plus the arguments the link label
 * adjusts.
 */
#include "ui/Label.h"

#include <algorithm>

#include "ui/Form.h"
#include "ui/Skin.h"

namespace kv::ui {

Label::Label(Container* parent, std::wstring className) : Control(parent, std::move(className)) {}

Label* Label::Create(const LabelCreateArgs& a) {
    auto* l = a.parent->OwnerForm()->Adopt(std::make_unique<Label>(a.parent));
    l->Init(a);
    return l;
}

void Label::Init(const LabelCreateArgs& a) {
    text_ = a.text;
    transparent_ = a.transparent;
    color_ = a.color;
    wordWrap_ = a.wordWrap;
    autoSize_ = a.autoSize;
    align_ = a.align;
    SetHandCursor(a.handCursor);
    Control::SetFont(a.font);
    ApplyArgs(a);
    AdjustSize();
}

void Label::SetText(const std::wstring& text) {
    text_ = text;
    AdjustSize();
    Invalidate();
}

void Label::SetTextColor(COLORREF c) {
    Font f = GetFont();
    f.color = c;
    SetFont(f);
}

void Label::SetFont(const Font& f) {
    Control::SetFont(f);
    AdjustSize();
}

void Label::AdjustSize() {
    if (!autoSize_) return;
    // Word-wrapped labels keep their width, at least 1 so DT_CALCRECT has a width to break at, and
    // only the height is measured. Single-line labels take both sides from the text.
    RECT r{0, 0, wordWrap_ ? std::max(Width(), 1) : 0, 0};
    {
        ScreenDc dc;
        dc.Select(DrawHfont());
        // An empty text is measured as one space, so an empty auto-sized label keeps one line's
        // height.
        const std::wstring measured = text_.empty() ? std::wstring(L" ") : text_;
        DrawTextW(dc.get(), measured.c_str(), static_cast<int>(measured.size()), &r,
                  DT_CALCRECT | DT_NOPREFIX | (wordWrap_ ? DT_WORDBREAK : DT_SINGLELINE));
    }
    if (wordWrap_)
        SetSize(Width(), r.bottom);
    else
        SetSize(r.right, r.bottom);
}

void Label::Paint(HDC dc, const RECT& dst) {
    if (!transparent_) {
        SetDCBrushColor(dc, color_);
        FillRect(dc, &dst, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
    const Font& f = DrawFont();
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, Enabled() ? f.color : GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ old = SelectObject(dc, DrawHfont());
    RECT r = dst;
    DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &r,
              align_ | DT_NOPREFIX | (wordWrap_ ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
}

SkinLabel::SkinLabel(Container* parent, std::wstring className) : Label(parent, std::move(className)) {}

const Font& SkinLabel::DrawFont() const {
    return skinData_ ? skinData_->ActiveSkin().labelFont : GetFont();
}

// The HFONT is made once per process from the built-in skin's label font, whichever skin data is
// set.
HFONT SkinLabel::DrawHfont() const {
    if (!skinData_) return Hfont();
    // One font object per process for the skin's label font.
    static UniqueHfont skinFont = MakeFont(BuiltInSkin().labelFont);
    return skinFont.get();
}

static SkinLabel* MakeSkinLabel(const LabelCreateArgs& a, const wchar_t* cls) {
    auto* l = a.parent->OwnerForm()->Adopt(std::make_unique<SkinLabel>(a.parent, cls));
    l->Init(a);
    return l;
}

SkinLabel* CreateSkinLinkLabel(LabelCreateArgs a) {
    a.font.underline = true;
    // A black font colour is treated as no colour given and becomes the system hot-light colour.
    if (a.font.color == RGB(0, 0, 0)) a.font.color = GetSysColor(COLOR_HOTLIGHT);
    a.handCursor = true;
    return MakeSkinLabel(a, L"TbsSkinLinkLabel");
}

SkinLabel* CreateSkinStdLabel(const LabelCreateArgs& a) {
    return MakeSkinLabel(a, L"TbsSkinStdLabel");
}
SkinLabel* CreateSkinTextLabel(const LabelCreateArgs& a) {
    return MakeSkinLabel(a, L"TbsSkinTextLabel");
}

}  // namespace kv::ui
