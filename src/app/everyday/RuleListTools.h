// The rule list's everyday tools: sorting by a column (the view only: the scan keeps the
// rules' order) and its right-click menu, with import and export of the user's own rules
// through the standard file dialogs.
#pragma once

#include <functional>

#include "app/ProgramSession.h"
#include "ui/ListView.h"

namespace kv {

struct RuleListCommands {
    std::function<void()> add, modify, remove, neverTouch;
};

// Wires the list: a header click sorts by that column, a right click opens the menu.
void AttachRuleListTools(ui::ListView* list, ProgramSession& session, HWND owner, RuleListCommands commands);

// "导出我的规则..." and "导入规则...".
void ExportRulesCommand(ProgramSession& session, HWND owner);
void ImportRulesCommand(ProgramSession& session, HWND owner);

}  // namespace kv
