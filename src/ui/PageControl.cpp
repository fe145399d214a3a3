/*
 * Drives a tab control whose pages are separate containers created under the same parent as the
 * control and laid over its display area. AddPage adds a tab, sizes every page to the area that
 * TCM_ADJUSTRECT computes and raises the new page above the tab control. SetActivePageIndex is the
 * one place that updates active_, the tab selection and page visibility together, so a click
 * reflected back as TCN_SELCHANGE and a call from code end in the same state. The form owns the
 * pages through Adopt, and pages_ holds only pointers in tab order.
 */
#include "ui/PageControl.h"

#include <commctrl.h>

namespace kv::ui {

TabSheet::TabSheet(PageControl* pages, std::wstring className)
    : Container(pages->Parent(), std::move(className)), pages_(pages) {}

// Searches the owner's page list and returns -1 for a sheet that is not in it.
int TabSheet::PageIndex() const {
    for (int i = 0; i < pages_->PageCount(); ++i)
        if (pages_->Page(i) == this) return i;
    return -1;
}

SkinData** TabSheet::SkinDataProperty() {
    // Only skin-flavoured sheets offer a slot for skin data; plain sheets return null.
    return skinned_ ? &skinData_ : nullptr;
}

PageControl::PageControl(Container* parent) : Control(parent, L"TPageControl") {}

PageControl* PageControl::Create(const PageControlCreateArgs& a) {
    auto* p = a.parent->OwnerForm()->Adopt(std::make_unique<PageControl>(a.parent));
    p->Control::SetFont(a.font);
    p->pageColor_ = a.pageColor;
    p->ApplyArgs(a);
    p->CreateChildWindow(WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS);
    return p;
}

TabSheet* PageControl::AddPage(const std::wstring& caption, bool skinSheet) {
    // Pages are siblings laid over the tab control's display area, so their children's
    // notifications reach our own container code.
    auto* page =
        Parent()->OwnerForm()->Adopt(std::make_unique<TabSheet>(this, skinSheet ? L"TbsSkinTabSheet" : L"TTabSheet"));
    page->skinned_ = skinSheet;
    page->caption_ = caption;
    page->SetColor(pageColor_);
    // The page starts hidden and is shown only when SetActivePageIndex makes it the active page.
    page->SetVisible(false);
    pages_.push_back(page);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(page->caption_.c_str());
    // The new tab's index equals the page's position in pages_, so tab indexes and page indexes
    // stay the same.
    SendMessageW(Hwnd(), TCM_INSERTITEMW, pages_.size() - 1, reinterpret_cast<LPARAM>(&item));
    // Every page, the new one included, is given the display-area bounds before the new page's
    // window is created.
    LayoutPages();
    page->CreateContainerWindow(0, 0, caption);
    // Above the tab control in Z order, so the page is drawn over its display area.
    SetWindowPos(page->Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The first page added becomes active, and later pages stay hidden until they are chosen.
    if (active_ < 0) SetActivePageIndex(0);
    return page;
}

TabSheet* PageControl::ActivePage() const {
    return active_ >= 0 ? pages_[active_] : nullptr;
}

void PageControl::SetActivePage(TabSheet* page) {
    for (int i = 0; i < PageCount(); ++i)
        if (pages_[i] == page) SetActivePageIndex(i);
}

void PageControl::SetActivePageIndex(int i) {
    // Indexes out of range are ignored, including the -1 that TCM_GETCURSEL returns when no tab is
    // selected.
    if (i < 0 || i >= PageCount()) return;
    active_ = i;
    SendMessageW(Hwnd(), TCM_SETCURSEL, i, 0);
    for (int k = 0; k < PageCount(); ++k) pages_[k]->SetVisible(k == i);
}

void PageControl::SetBounds(const Bounds& b) {
    Control::SetBounds(b);
    LayoutPages();
}

void PageControl::LayoutPages() {
    if (!Hwnd()) return;
    RECT r{0, 0, Width(), Height()};
    SendMessageW(Hwnd(), TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    // With FALSE, TCM_ADJUSTRECT shrinks the client rectangle to the display area, which is then
    // shifted by the control's own position because pages sit in the parent's coordinates. For
    // example, a control at (10,20) whose display area starts at (2,24) places its pages at
    // (12,44).
    const Bounds pb{Left() + r.left, Top() + r.top, r.right - r.left, r.bottom - r.top};
    for (TabSheet* p : pages_) p->SetBounds(pb);
}

bool PageControl::HandleReflected(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
    // By now the tab control has already moved its selection, so reading it back keeps active_ and
    // page visibility in step before onChange runs.
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TCN_SELCHANGE) {
        SetActivePageIndex(static_cast<int>(SendMessageW(Hwnd(), TCM_GETCURSEL, 0, 0)));
        if (onChange) onChange(this);
        result = 0;
        return true;
    }
    return false;
}

}  // namespace kv::ui
