/*
 * Checks rules against the editor's refusals and turns the bytes of a rule file into an import
 * plan. The bytes are decoded and split into lines, and the first line must be a date. Every later
 * line is then counted as invalid or duplicate, or queued to add.
 */
#include "rules/RuleTransfer.h"

#include <unordered_set>

#include "rules/RuleFile.h"
#include "rules/StrUtil.h"

namespace kv {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}  // namespace

std::wstring RuleRefusal(const TRuleInfo& rule) {
    if (rule.Caption.empty()) return kEmptyTitleMessage;
    if (rule.Caption == L"开始") return kStartMenuMessage;
    if (!RuleFieldsStorable(rule)) return kRuleFieldBadMessage;
    return {};
}

ImportPlan PlanImport(std::string_view bytes, const std::vector<RulePtr>& held) {
    ImportPlan plan;
    // A leading UTF-8 byte order mark is dropped so that it does not spoil the date line.
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::wstring text;
    if (!Utf8ToWide(bytes, text)) {
        plan.Error = L"这不是规则文件: 文件不是 UTF-8 文本。";
        return plan;
    }
    const std::vector<std::wstring> lines = SplitAtLineBreaks(text);
    int32_t date = 0;
    // An empty file, a first line that is not a number, or a negative number refuses the whole
    // file.
    if (lines.empty() || !TryParseInt32(lines[0], date) || date < 0) {
        plan.Error = L"这不是规则文件: 第一行应为日期(例如 161215)。";
        return plan;
    }
    // Duplicates are found by comparing formatted rule lines. Each new rule from the file joins
    // the set, so a repeat later in the same file is counted too.
    std::unordered_set<std::string> known;
    for (const RulePtr& r : held)
        if (r) known.insert(FormatRuleLine(*r));
    for (size_t i = 1; i < lines.size(); ++i) {
        // Blank lines are skipped without counting as invalid.
        if (lines[i].empty()) continue;
        TRuleInfo rule;
        if (!ParseRuleFileLine(lines[i], rule) || !RuleRefusal(rule).empty()) {
            ++plan.Invalid;
            continue;
        }
        if (!known.insert(FormatRuleLine(rule)).second) {
            ++plan.Duplicates;
            continue;
        }
        plan.Add.push_back(std::move(rule));
    }
    plan.Ok = true;
    return plan;
}

std::wstring ImportSummary(const ImportPlan& plan) {
    if (!plan.Ok) return plan.Error + L"\r\n没有导入任何规则。";
    return L"已导入 " + std::to_wstring(plan.Add.size()) + L" 条规则; 跳过重复的 " + std::to_wstring(plan.Duplicates) +
           L" 条, 无效的 " + std::to_wstring(plan.Invalid) + L" 条。";
}

std::string FormatExport(const std::vector<RulePtr>& rules, int todayStamp) {
    return FormatPrivateRules(rules, todayStamp);
}

}  // namespace kv
