// Push button ("TButton"); onClick on BN_CLICKED.
#pragma once

#include "ui/Control.h"

namespace kv::ui {

struct ButtonCreateArgs : CreateArgs {
    std::wstring text;
    Font font = DefaultFont();
    bool isDefault = false;  // BS_DEFPUSHBUTTON
    bool noFocus = false;    // never takes the keyboard focus when clicked
};

class Button : public Control {
public:
    static Button* Create(const ButtonCreateArgs& args);
    explicit Button(Container* parent);

    std::wstring Text() const;
    void SetText(const std::wstring& text);
    // Raises onClick as a click would (BM_CLICK).
    void PerformClick();

    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace kv::ui
