// "白名单": the dialog where the user keeps the programs no rule may close, kill or click.
#pragma once

#include "app/ProgramSession.h"
#include "ui/Button.h"
#include "ui/Edit.h"
#include "ui/Form.h"
#include "ui/Label.h"
#include "ui/ListView.h"

namespace kv {

class TFrmNeverTouch final : public ui::Form {
public:
    TFrmNeverTouch(ProgramSession& session, HWND owner);
    // Creates the window (hidden); ShowModal shows it.
    void CreateForm();

    ui::Label* lblInfo = nullptr;
    ui::ListView* lvNames = nullptr;
    ui::Edit* edtName = nullptr;
    ui::Button *btnAdd = nullptr, *btnRemove = nullptr, *btnClose = nullptr;

protected:
    void CreateControls() override;

private:
    void btnAddClick();
    void btnRemoveClick();
    void ShowNames();

    ProgramSession& session_;
    HWND owner_;
};

}  // namespace kv
