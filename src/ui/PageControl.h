// Tab (page) control ("TPageControl") with its pages ("TTabSheet", or "TbsSkinTabSheet"
// for the skin flavour). Each page is a container laid over the tab control's display
// area; only the active one is visible.
#pragma once

#include "ui/Form.h"

namespace kv::ui {

class PageControl;

class TabSheet : public Container {
public:
    TabSheet(PageControl* pages, std::wstring className);
    const std::wstring& Caption() const { return caption_; }
    int PageIndex() const;
    PageControl* Pages() const { return pages_; }
    SkinData** SkinDataProperty() override;

private:
    friend class PageControl;
    PageControl* pages_;
    std::wstring caption_;
    SkinData* skinData_ = nullptr;
    bool skinned_ = false;
};

struct PageControlCreateArgs : CreateArgs {
    Font font = DefaultFont();
    COLORREF pageColor = RGB(255, 255, 255);
};

class PageControl : public Control {
public:
    static PageControl* Create(const PageControlCreateArgs& args);
    explicit PageControl(Container* parent);

    // Adds a page at the end with this tab caption.
    TabSheet* AddPage(const std::wstring& caption, bool skinSheet = false);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TabSheet* Page(int i) const { return pages_[i]; }
    TabSheet* ActivePage() const;
    int ActivePageIndex() const { return active_; }
    void SetActivePage(TabSheet* page);
    void SetActivePageIndex(int i);

    NotifyEvent onChange;  // the user switched pages

    void SetBounds(const Bounds& b) override;
    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void LayoutPages();
    std::vector<TabSheet*> pages_;
    int active_ = -1;
    COLORREF pageColor_ = RGB(255, 255, 255);
};

}  // namespace kv::ui
