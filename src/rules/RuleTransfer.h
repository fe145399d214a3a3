// Export and import of the user's own rules, in the rule file format (a yymmdd date line,
// then one rule per line).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleInfo.h"

namespace kv {

// The rule editor's refusals: a title is required, and "开始" (the Start button) is refused.
inline constexpr wchar_t kEmptyTitleMessage[] = L"标题内容不能为空!";
inline constexpr wchar_t kStartMenuMessage[] = L"大哥,添加开始菜单会导致不断弹出关机窗口的,别乱来!";

// Why the rule editor refuses a rule, or empty: a title is required, "开始" (the Start
// button) is refused, and no field may hold "|" or a line break.
std::wstring RuleRefusal(const TRuleInfo& rule);

struct ImportPlan {
    bool Ok = false;
    std::wstring Error;          // why the file as a whole was refused (nothing is imported)
    std::vector<TRuleInfo> Add;  // new rules, in file order
    size_t Duplicates = 0;       // all eight fields equal to a rule held or met earlier in the file
    size_t Invalid = 0;          // lines that are not rules, or rules the editor would refuse
};

// What importing the bytes of a rule file would do beside the rules held now. A file that is
// not a rule file at all (not UTF-8, empty, no date line) is refused as a whole.
ImportPlan PlanImport(std::string_view bytes, const std::vector<RulePtr>& held);

// The text that tells the user what an import did.
std::wstring ImportSummary(const ImportPlan& plan);

// The bytes of an export of the non-public rules: the same as PrivateData.txt.
std::string FormatExport(const std::vector<RulePtr>& rules, int todayStamp);

}  // namespace kv
