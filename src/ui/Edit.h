// Single-line edit box ("TEdit").
#pragma once

#include "ui/Control.h"

namespace kv::ui {

// text and readOnly set the window's initial content and style, and font is applied before the
// window is created.
struct EditCreateArgs : CreateArgs {
    std::wstring text;
    bool readOnly = false;
    Font font = DefaultFont();
};

class Edit : public Control {
public:
    static Edit* Create(const EditCreateArgs& args);
    explicit Edit(Container* parent);

    std::wstring Text() const;
    void SetText(const std::wstring& text);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);

    // Raised from HandleReflected on each EN_CHANGE from the edit window.
    NotifyEvent onChange;  // EN_CHANGE
    bool HandleReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    // A cached flag, kept in step with the window by Create and SetReadOnly.
    bool readOnly_ = false;
};

}  // namespace kv::ui
