// The block history's everyday tools: a find box above the list that filters it as the user
// types, and the list's right-click menu: "不再拦截此程序" (the row's program goes on the
// never-touch list), the never-touch list itself, and "清空记录" behind a confirmation.
#pragma once

#include <functional>

#include "app/ProgramSession.h"
#include "ui/Edit.h"
#include "ui/ListView.h"

namespace kv {

// The find box at `bounds` on the list's page; typing in it filters the session's history.
ui::Edit* CreateHistoryFindBox(ui::Container* page, ui::Bounds bounds);
void AttachHistoryFindBox(ui::Edit* box, ProgramSession& session);

void AttachHistoryMenu(ui::ListView* list, ProgramSession& session, HWND owner, std::function<void()> neverTouch);

}  // namespace kv
