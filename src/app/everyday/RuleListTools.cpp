/*
 * Wires the rule list's header clicks and context menu to the session, and holds the import and
 * export commands. Sorting belongs to the session: after each click the arrow is drawn from its
 * SortColumn and SortDescending, not from the clicked column. Both file commands share one .txt
 * dialog setup.
 */
#include "app/everyday/RuleListTools.h"

#include "rules/RuleFile.h"
#include "ui/App.h"
#include "ui/Menu.h"
#include "win/FileDialog.h"

namespace kv {

namespace {
FileDialogArgs RuleFileDialog(HWND owner, const wchar_t* title) {
    FileDialogArgs a;
    a.owner = owner;
    a.title = title;
    a.filterName = L"规则文件 (*.txt)";
    a.filterPattern = L"*.txt";
    a.defaultExt = L"txt";
    return a;
}
}  // namespace

void AttachRuleListTools(ui::ListView* list, ProgramSession& session, HWND owner, RuleListCommands commands) {
    list->onColumnClick = [list, &session](int column) {
        session.SortRulesBy(column);
        list->ShowSortArrow(session.SortColumn(), session.SortDescending());
    };
    list->onContextMenu = [list, &session, owner, commands](POINT at) {
        // Modify and remove are enabled only while a row is selected; the other entries always
        // are.
        const bool row = list->SelectedIndex() >= 0;
        std::vector<ui::MenuItem> items = {
            {L"添加规则...", commands.add},
            {L"修改规则...", commands.modify, false, row},
            {L"删除规则", commands.remove, false, row},
            {L"-"},
            {L"导入规则...", [&session, owner] { ImportRulesCommand(session, owner); }},
            {L"导出我的规则...", [&session, owner] { ExportRulesCommand(session, owner); }},
            {L"-"},
            {L"白名单...", commands.neverTouch},
        };
        ui::ShowPopupMenu(owner, at, items);
    };
}

void ExportRulesCommand(ProgramSession& session, HWND owner) {
    FileDialogArgs a = RuleFileDialog(owner, L"导出我的规则");
    a.fileName = L"我的拦截规则.txt";
    const std::wstring file = AskSaveFileName(a);
    // An empty name ends the command without writing anything or showing a message.
    if (file.empty()) return;
    const OpResult r = session.ExportRules(std::filesystem::path(file));
    // Both outcomes end in a box: the path written, or the OpResult's error text.
    ui::MsgBox(owner, r ? L"已导出到 " + file : r.Error);
}

void ImportRulesCommand(ProgramSession& session, HWND owner) {
    const std::wstring file = AskOpenFileName(RuleFileDialog(owner, L"导入规则"));
    // Nothing is shown here; any report is left to ImportRules.
    if (!file.empty()) session.ImportRules(std::filesystem::path(file));
}

}  // namespace kv
