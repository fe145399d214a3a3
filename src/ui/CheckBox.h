// Check box ("TCheckBox"); onClick runs after the check state has flipped.
#pragma once

#include "ui/Control.h"

namespace kv::ui {

struct CheckBoxCreateArgs : CreateArgs {
    std::wstring text;
    bool checked = false;
    Font font = DefaultFont();
};

class CheckBox : public Control {
public:
    static CheckBox* Create(const CheckBoxCreateArgs& args);
    explicit CheckBox(Container* parent);

    bool Checked() const;
    void SetChecked(bool v);  // does not raise onClick
    std::wstring Text() const;
    void SetText(const std::wstring& text);

    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

}  // namespace kv::ui
