// The rule editor dialog "添加/修改内容": makes a new private rule or changes one, fills its
// fields from a window on the screen with the crosshair picker, and reports a rule to the
// update service. One instance lives from start-up to the end of the program.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "editor/WindowPicker.h"
#include "online/RequestRunner.h"
#include "rules/RuleInfo.h"
#include "ui/Button.h"
#include "ui/CheckBox.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/Timer.h"

namespace kv {

struct NewItemFormArgs {
    RuleList* rules = nullptr;          // the main window's rule list
    HWND mainWindow = nullptr;          // owner of the dialog; never taken by the picker
    std::wstring settingsKey;           // HKCU key of the program's settings (the picker's mid-pick mark)
    RequestRunner* requests = nullptr;  // the main window's: a report is one of its requests
};

class TFrmNewItem final : public ui::Form {
public:
    explicit TFrmNewItem(NewItemFormArgs args);
    ~TFrmNewItem() override;

    // Creates the hidden dialog and its controls; FormCreate runs inside.
    void CreateForm();

    // Sets the dialog up for a new rule (index -1, no rule) or for the rule of that row.
    void PrepareEdit(int32_t index, const TRuleInfo* rule);

    int32_t EditIndex = -1;
    HWND PickedWindow = nullptr;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void chkForceTerminateClick();
    void chkMouseClkClick();
    void btn1Click();
    void btnUploadRuleClick();
    void btnTestClick();
    void imgFocusMouseDown();
    void imgFocusMouseUp();
    // Shows what the picker would take (nothing changes for no window).
    void ShowCandidate(const PickCandidate& candidate);

    WindowPicker& Picker() { return *picker_; }

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Controls, named as in the dialog's design.
    ui::GroupBox* grp1 = nullptr;
    ui::Label *lbl1 = nullptr, *lbl4 = nullptr, *lbl2 = nullptr, *lbl3 = nullptr;
    ui::Edit *edtCaption = nullptr, *edtClass = nullptr, *edtSize = nullptr;
    ui::CheckBox* chkForceTerminate = nullptr;
    ui::Label* lbl6 = nullptr;
    ui::Edit* edtProcName = nullptr;
    ui::CheckBox* chkMouseClk = nullptr;
    ui::Label *lbl5 = nullptr, *lbl7 = nullptr, *Label2 = nullptr;
    ui::Edit *edtOffsetX = nullptr, *edtOffsetY = nullptr;
    ui::Button* btnTest = nullptr;
    ui::Button* btn1 = nullptr;
    ui::Label* Label1 = nullptr;
    ui::Panel* pnl1 = nullptr;
    PickerImage* imgFocus = nullptr;
    ui::Button* btnUploadRule = nullptr;
    ui::Label *lblX = nullptr, *lblY = nullptr;
    ui::Timer* tmrFocus = nullptr;

protected:
    void CreateControls() override;

private:
    // Sets a check box from code; when its state changes its handler runs, as for a click.
    void SetCheckedFromCode(ui::CheckBox* box, bool checked, void (TFrmNewItem::*handler)());
    // Converts an offset box's text; on failure shows the conversion error and returns false.
    bool ReadOffset(ui::Edit* box, int32_t& out);
    void ShowConversionError(const std::wstring& text);
    void FixTabOrder();
    bool AnswerLabelQuery(HWND replyTo, LPARAM which);

    NewItemFormArgs args_;
    std::unique_ptr<WindowPicker> picker_;
};

}  // namespace kv
