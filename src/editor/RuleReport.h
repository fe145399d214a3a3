// The text and address of a rule report ("上报该广告"): portable, so the exact wording is
// checked natively.
#pragma once

#include <string>

#include "online/UrlEncode.h"

namespace kv {

struct RuleReportFields {
    std::wstring Caption, ClassName, Size;
    bool ForceTerminate = false;
    std::wstring ProcName;
    bool MouseClk = false;
    std::wstring OffsetX, OffsetY;  // as typed: a report converts nothing
};

// "窗口标题:%s 类名:%s 宽高:%s 是否强制关闭进程:%d 进程名:%s 是否模拟鼠标点击关闭按钮:%d 鼠标X:%s Y:%s"
inline std::wstring RuleReportText(const RuleReportFields& f) {
    return L"窗口标题:" + f.Caption + L" 类名:" + f.ClassName + L" 宽高:" + f.Size + L" 是否强制关闭进程:" +
           (f.ForceTerminate ? L"1" : L"0") + L" 进程名:" + f.ProcName + L" 是否模拟鼠标点击关闭按钮:" +
           (f.MouseClk ? L"1" : L"0") + L" 鼠标X:" + f.OffsetX + L" Y:" + f.OffsetY;
}

// The report request: the text travels whole as the value of ruleinfo, each space as "+".
inline std::wstring RuleReportUrl(const std::wstring& serviceBaseUrl, const std::wstring& reportText) {
    return serviceBaseUrl + L"/checknew.php?act=uploadrule&ruleinfo=" + UrlEncode(reportText, true);
}

}  // namespace kv
