/*
 * Builds the history page's find box and wires it, and the history list's right-click menu, to the
 * session. Every change to the box passes its whole text to FilterHistory. The menu is built anew
 * on each right click from the selected row's program name, so its labels and enabled states match
 * the session at that moment.
 */
#include "app/everyday/HistoryTools.h"

#include "ui/App.h"
#include "ui/Menu.h"

namespace kv {

ui::Edit* CreateHistoryFindBox(ui::Container* page, ui::Bounds bounds) {
    ui::EditCreateArgs a;
    a.parent = page;
    a.name = L"edtFindHistory";
    a.bounds = bounds;
    ui::Edit* box = ui::Edit::Create(a);
    // TRUE keeps the cue banner shown while the empty box has focus.
    SendMessageW(box->Hwnd(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"查找记录 (标题、进程名或时间)"));
    return box;
}

void AttachHistoryFindBox(ui::Edit* box, ProgramSession& session) {
    box->onChange = [box, &session](ui::Component*) { session.FilterHistory(box->Text()); };
}

void AttachHistoryMenu(ui::ListView* list, ProgramSession& session, HWND owner, std::function<void()> neverTouch) {
    list->onContextMenu = [list, &session, owner, neverTouch](POINT at) {
        const std::wstring exe = session.HistoryExeOfRow(list->SelectedIndex());
        // An empty name greys the entry and drops the name from its label. A name already on the
        // list greys it too, so it cannot be added twice.
        const bool listed = !exe.empty() && session.NeverTouch().Contains(exe);
        ui::MenuItem never{exe.empty() ? std::wstring(L"不再拦截此程序") : L"不再拦截此程序 (" + exe + L")"};
        never.enabled = !exe.empty() && !listed;
        never.onClick = [&session, owner, exe] {
            // Nothing is shown here when AddNeverTouch returns false.
            if (session.AddNeverTouch(exe))
                ui::MsgBox(owner, L"已将 " + exe + L" 加入白名单, 以后不会再拦截它的窗口。");
        };
        std::vector<ui::MenuItem> items = {never, {L"白名单...", neverTouch}, {L"-"}};
        ui::MenuItem clear{L"清空记录", [&session] { session.ClearHistory(); }};
        // Clearing is offered only while the history has at least one line.
        clear.enabled = session.History().LineCount() > 0;
        items.push_back(clear);
        ui::ShowPopupMenu(owner, at, items);
    };
}

}  // namespace kv
