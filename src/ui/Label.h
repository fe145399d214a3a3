// Text labels: windowless, drawn over the parent's background ("TLabel"), and the
// flavours of the skin layer: link label ("TbsSkinLinkLabel", underlined, hand cursor),
// std label ("TbsSkinStdLabel") and text label ("TbsSkinTextLabel"). Skin flavours take
// their font and colour from the skin data once they have one.
#pragma once

#include "ui/Control.h"

namespace kv::ui {

struct LabelCreateArgs : CreateArgs {
    std::wstring text;
    Font font = DefaultFont();
    bool transparent = true;  // false: fill with `color` first
    COLORREF color = RGB(255, 255, 255);
    bool wordWrap = false;
    bool autoSize = true;  // size follows the text (height only when word-wrapped)
    bool handCursor = false;
    UINT align = DT_LEFT;  // DT_LEFT, DT_CENTER or DT_RIGHT
};

class Label : public Control {
public:
    static Label* Create(const LabelCreateArgs& args);
    explicit Label(Container* parent, std::wstring className = L"TLabel");

    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& text);
    // Text colour (the font's colour).
    void SetTextColor(COLORREF c);
    COLORREF TextColor() const { return GetFont().color; }
    void SetFont(const Font& f) override;

    void Paint(HDC dc, const RECT& dst) override;

    // Applies the creation arguments (used by the Create functions).
    void Init(const LabelCreateArgs& args);

protected:
    void AdjustSize();
    // The font actually drawn with (skin labels may use the skin's).
    virtual const Font& DrawFont() const { return GetFont(); }
    virtual HFONT DrawHfont() const { return Hfont(); }

private:
    std::wstring text_;
    bool transparent_ = true, wordWrap_ = false, autoSize_ = true;
    COLORREF color_ = RGB(255, 255, 255);
    UINT align_ = DT_LEFT;
};

// A label of the skin layer: answers its skin-pack class name and has a "SkinData"
// property; with skin data set it draws with the skin's label font and colour.
class SkinLabel : public Label {
public:
    SkinLabel(Container* parent, std::wstring className);
    SkinData** SkinDataProperty() override { return &skinData_; }
    SkinData* GetSkinData() const { return skinData_; }

protected:
    const Font& DrawFont() const override;
    HFONT DrawHfont() const override;

private:
    SkinData* skinData_ = nullptr;
};

// "TbsSkinLinkLabel": underlined, hand cursor, hot-light colour unless given one.
SkinLabel* CreateSkinLinkLabel(LabelCreateArgs args);
// "TbsSkinStdLabel" and "TbsSkinTextLabel".
SkinLabel* CreateSkinStdLabel(const LabelCreateArgs& args);
SkinLabel* CreateSkinTextLabel(const LabelCreateArgs& args);

}  // namespace kv::ui
