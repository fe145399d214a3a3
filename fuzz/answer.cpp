// The update service's answers and the rule database it serves: any bytes, as a server, a
// proxy or a captive portal might send them. The body decodes to text, the answer grammar
// gives values that are really in the answer, and a database that passes the check is one
// the program loads without an error after it has written it.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "online/ResponseBody.h"
#include "online/ServiceProtocol.h"
#include "rules/RuleFile.h"
#include "rules/StrUtil.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ResponseText body = DecodeResponseBody(bytes);

    // Well-formed UTF-8 without a zero byte decodes exactly as the strict decoder reads it.
    std::wstring strict;
    const bool strictOk = Utf8ToWide(bytes.substr(0, bytes.find('\0')), strict);
    KV_FUZZ_CHECK(body.Utf8Valid == strictOk);
    if (strictOk) {
        size_t marks = 0;
        while (marks < strict.size() && strict[marks] == static_cast<wchar_t>(0xFEFF)) ++marks;
        KV_FUZZ_CHECK(body.Text == strict.substr(marks));
    }
    KV_FUZZ_CHECK(body.Cut == (bytes.find('\0') != std::string_view::npos || bytes.size() > kMaxResponseBytes));

    // The answer grammar: a value is always the text right after "key=" in the answer.
    const std::wstring answer = TrimAnswer(body.Text);
    KV_FUZZ_CHECK(answer.empty() || (answer.front() > 32 && answer.back() > 32));
    for (const wchar_t* key : {L"shouldupdate", L"version", L"downpage", L"whatsnew", L"result", L"url", L""}) {
        const std::wstring value = GetResponseValue(answer, key);
        if (!value.empty()) KV_FUZZ_CHECK(answer.find(std::wstring(key) + L'=' + value) != std::wstring::npos);
    }

    // A service address from the settings: whatever passes makes well-formed request lines.
    if (IsValidServiceBaseUrl(answer)) {
        KV_FUZZ_CHECK(answer.find_first_of(L" \t\r\n?#") == std::wstring::npos);
        KV_FUZZ_CHECK(CheckNewUrl(answer, 160706).starts_with(answer + L"/checknew.php?"));
    }

    // A database that passes the check loads from the very bytes that are written for it.
    if (CheckDatabaseBody(body) == DatabaseCheck::Ok) {
        const RuleFileParse parsed = ParseRuleFile(TextFileBytes(body.Text), true);
        KV_FUZZ_CHECK(parsed.Outcome == RuleFileOutcome::Loaded);
        int32_t date = 0;
        KV_FUZZ_CHECK(TryParseInt32(parsed.BuildDate, date));
        KV_FUZZ_CHECK(parsed.Rules.size() + 1 == SplitLines(body.Text).size());
    }
    return 0;
}
