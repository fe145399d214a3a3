/*
 * Paints the panel and group box backgrounds over the base container fill: the panel adds an
 * optional sunken edge, and the group box adds an etched frame with its caption set into the top
 * edge. Both are adopted by the owner form and apply their arguments before their window is
 * created.
 */
#include "ui/Panel.h"

namespace kv::ui {

Panel::Panel(Container* parent, std::wstring className) : Container(parent, std::move(className)) {}

Panel* Panel::Create(const PanelCreateArgs& a) {
    auto* p = a.parent->OwnerForm()->Adopt(std::make_unique<Panel>(a.parent));
    p->ApplyArgs(a);
    p->SetColor(a.color);
    p->border_ = a.border;
    p->CreateContainerWindow(0, 0, L"");
    return p;
}

void Panel::PaintBackground(HDC dc, const RECT& client) {
    Container::PaintBackground(dc, client);
    if (border_) {
        RECT r = client;
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    }
}

GroupBox::GroupBox(Container* parent) : Container(parent, L"TGroupBox") {}

GroupBox* GroupBox::Create(const GroupBoxCreateArgs& a) {
    auto* g = a.parent->OwnerForm()->Adopt(std::make_unique<GroupBox>(a.parent));
    g->Control::SetFont(a.font);
    g->ApplyArgs(a);
    g->SetColor(a.color);
    g->text_ = a.text;
    g->CreateContainerWindow(0, 0, a.text);
    return g;
}

void GroupBox::SetText(const std::wstring& t) {
    text_ = t;
    // Only the text is stored and a repaint requested, because PaintBackground draws the frame and
    // caption from text_.
    InvalidateRect(WindowHandle(), nullptr, FALSE);
}

void GroupBox::PaintBackground(HDC dc, const RECT& client) {
    Container::PaintBackground(dc, client);
    HGDIOBJ old = SelectObject(dc, Hfont());
    SIZE sz{};
    GetTextExtentPoint32W(dc, text_.c_str(), static_cast<int>(text_.size()), &sz);
    RECT frame = client;
    // The frame starts half a text height down, so its top edge runs through the middle of the
    // caption.
    frame.top += sz.cy / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (!text_.empty()) {
        // The backdrop is filled in the box colour from x=8, two pixels before the text at x=10
        // and two pixels past its end, which hides the frame line behind the caption.
        RECT t{8, 0, 8 + sz.cx + 4, sz.cy};
        SetDCBrushColor(dc, Color());
        FillRect(dc, &t, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        TextOutW(dc, 10, 0, text_.c_str(), static_cast<int>(text_.size()));
    }
    SelectObject(dc, old);
}

}  // namespace kv::ui
