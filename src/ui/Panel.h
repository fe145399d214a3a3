// Containers placed on a form: the panel ("TPanel", white unless told otherwise) and the
// group box ("TGroupBox", an etched frame with a caption). Both host other controls.
#pragma once

#include "ui/Form.h"

namespace kv::ui {

struct PanelCreateArgs : CreateArgs {
    COLORREF color = RGB(255, 255, 255);
    bool border = false;  // a thin etched edge
};

class Panel : public Container {
public:
    static Panel* Create(const PanelCreateArgs& args);
    explicit Panel(Container* parent, std::wstring className = L"TPanel");

protected:
    void PaintBackground(HDC dc, const RECT& client) override;

private:
    bool border_ = false;
};

struct GroupBoxCreateArgs : CreateArgs {
    std::wstring text;
    Font font = DefaultFont();
    COLORREF color = GetSysColor(COLOR_BTNFACE);
};

class GroupBox : public Container {
public:
    static GroupBox* Create(const GroupBoxCreateArgs& args);
    explicit GroupBox(Container* parent);
    const std::wstring& Text() const { return text_; }
    void SetText(const std::wstring& t);

protected:
    void PaintBackground(HDC dc, const RECT& client) override;

private:
    std::wstring text_;
};

}  // namespace kv::ui
