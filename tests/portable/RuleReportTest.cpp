// The rule report's text and request address, exactly as the update service receives them.
#include <gtest/gtest.h>

#include "editor/RuleReport.h"

namespace {

TEST(RuleReport, TextKeepsEveryLabelAndTheSpacesOfEmptyValues) {
    kv::RuleReportFields f;
    f.Caption = L"今日推荐";
    f.OffsetX = L"12";
    f.OffsetY = L"x7";  // offsets travel as typed, not converted
    EXPECT_EQ(kv::RuleReportText(f),
              L"窗口标题:今日推荐 类名: 宽高: 是否强制关闭进程:0 进程名: 是否模拟鼠标点击关闭按钮:0 鼠标X:12 Y:x7");
    f.ClassName = L"AdWnd";
    f.Size = L"400*300";
    f.ForceTerminate = true;
    f.ProcName = L"ad.exe";
    f.MouseClk = true;
    EXPECT_EQ(kv::RuleReportText(f),
              L"窗口标题:今日推荐 类名:AdWnd 宽高:400*300 是否强制关闭进程:1 进程名:ad.exe "
              L"是否模拟鼠标点击关闭按钮:1 鼠标X:12 Y:x7");
}

TEST(RuleReport, UrlCarriesTheWholeTextAsOneUtf8ValueWithSpacesAsPlus) {
    EXPECT_EQ(kv::RuleReportUrl(L"http://127.0.0.1:8080", L"窗口标题:a&b=c 类名:*"),
              L"http://127.0.0.1:8080/checknew.php?act=uploadrule&ruleinfo="
              L"%E7%AA%97%E5%8F%A3%E6%A0%87%E9%A2%98%3Aa%26b%3Dc+%E7%B1%BB%E5%90%8D%3A%2A");
}

}  // namespace
