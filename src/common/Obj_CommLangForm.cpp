#include "common/Obj_CommLangForm.h"

#include <array>
#include <string_view>

namespace kv {

namespace {
// Passive controls that move the window when pressed. Exact class names: descendants
// of these classes do not qualify.
constexpr std::array<std::wstring_view, 6> kMoveClasses = {L"TbsSkinTextLabel", L"TbsSkinTabSheet", L"TbsSkinStdLabel",
                                                           L"TPanel",           L"TGroupBox",       L"TLabel"};
}  // namespace

void TCommLangForm::bMouseDownToMoveClient(bool v) {
    mouseDownToMoveClient_ = v;
    ui::MouseEvent handler;
    if (v)
        handler = [this](ui::Component* sender, ui::MouseButton b, ui::ShiftState s, int x, int y) {
            ClientMouseDown(sender, b, s, x, y);
        };
    onMouseDown = handler;
    for (int i = 0; i < ComponentCount(); ++i) {
        ui::Component* c = ComponentAt(i);
        const std::wstring& cls = c->ClassName();
        bool match = false;
        if (cls == L"TImage") {
            match = !c->HasClickHandler();  // a clickable image keeps its own behaviour
        } else {
            for (auto name : kMoveClasses)
                if (cls == name) match = true;
        }
        if (match) c->onMouseDown = handler;
    }
}

void TCommLangForm::ClientMouseDown(ui::Component*, ui::MouseButton, ui::ShiftState, int, int) {
    // The system's move loop, as if the caption had been pressed (SC_MOVE | HTCAPTION).
    ReleaseCapture();
    SendMessageW(Hwnd(), WM_SYSCOMMAND, 0xF012, 0);
}

}  // namespace kv
