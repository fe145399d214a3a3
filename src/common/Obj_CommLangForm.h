// A form that can be dragged by its background and passive controls: borderless
// windows have no caption to drag.
#pragma once

#include "common/Obj_CommForm.h"

namespace kv {

class TCommLangForm : public TCommForm {
public:
    bool bMouseDownToMoveClient() const { return mouseDownToMoveClient_; }
    // Assigns (true) or removes (false) ClientMouseDown as the mouse-down handler of the
    // form and of every owned component whose class name is exactly one of "TImage"
    // (only without a click handler), "TbsSkinTextLabel", "TbsSkinTabSheet",
    // "TbsSkinStdLabel", "TPanel", "TGroupBox", "TLabel". Every write walks again.
    void bMouseDownToMoveClient(bool v);

    // Starts the system's move loop for this form (any button; arguments unused).
    void ClientMouseDown(ui::Component* sender, ui::MouseButton button, ui::ShiftState shift, int x, int y);

private:
    bool mouseDownToMoveClient_ = false;
};

}  // namespace kv
