/*
 * Builds the update service's request addresses, reads values from its key=value; answers, and
 * checks a service address and a downloaded rule database. The address check strips the scheme,
 * refuses blanks and other forbidden characters, and then tests an optional port for digits and
 * range. The database check reads DecodeResponseBody's flags first, then parses the very bytes
 * TextFileBytes would write.
 */
#include "online/ServiceProtocol.h"

#include <cstdint>

#include "rules/RuleFile.h"
#include "rules/StrUtil.h"

namespace kv {

std::wstring GetResponseValue(std::wstring_view answer, std::wstring_view key) {
    std::wstring start(key);
    start += L'=';
    return TextBetween(answer, start, L";");
}

std::wstring TrimAnswer(std::wstring_view text) {
    // An all-blank text ends with a equal to b and gives an empty string.
    size_t a = 0, b = text.size();
    while (a < b && static_cast<uint32_t>(text[a]) <= 32) ++a;
    while (b > a && static_cast<uint32_t>(text[b - 1]) <= 32) --b;
    return std::wstring(text.substr(a, b - a));
}

std::wstring CheckNewUrl(std::wstring_view base, int softBuildDate) {
    // The date goes in as decimal text: 123 gives builddate=123.
    return std::wstring(base) + L"/checknew.php?act=chknew&builddate=" + std::to_wstring(softBuildDate);
}

std::wstring CheckLibUrl(std::wstring_view base, int libBuildDate) {
    return std::wstring(base) + L"/checknew.php?act=chklib&builddate=" + std::to_wstring(libBuildDate);
}

std::wstring UploadRuleUrl(std::wstring_view base, std::wstring_view encodedRuleInfo) {
    return std::wstring(base) + L"/checknew.php?act=uploadrule&ruleinfo=" + std::wstring(encodedRuleInfo);
}

namespace {

// prefix must be lower case; only ASCII A to Z are folded.
bool StartsWithNoCase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        wchar_t c = s[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsValidServiceBaseUrl(std::wstring_view url) {
    std::wstring_view rest;
    if (StartsWithNoCase(url, L"http://"))
        rest = url.substr(7);
    else if (StartsWithNoCase(url, L"https://"))
        rest = url.substr(8);
    else
        return false;
    // The request builders append "/checknew.php", so a trailing slash would double it.
    if (rest.empty() || rest.back() == L'/') return false;
    for (wchar_t c : rest)
        if (static_cast<uint32_t>(c) <= 32 || c == 0x7F || c == L'?' || c == L'#' || c == L'\\') return false;
    // A host must come before any port or path.
    const size_t hostEnd = rest.find_first_of(L":/");
    // Zero means ':' or '/' comes first, as in ":80" with no host.
    if (hostEnd == 0) return false;
    if (hostEnd != std::wstring_view::npos && rest[hostEnd] == L':') {
        // For "h:8080/p", hostEnd is 1 and '/' is at 6, so the length is 4 and port is "8080";
        // with no '/', the length runs past the end.
        const std::wstring_view port = rest.substr(hostEnd + 1, rest.find(L'/', hostEnd) - hostEnd - 1);
        // Five digits at most keep n small; 99999 still fails the range test below.
        if (port.empty() || port.size() > 5) return false;
        uint32_t n = 0;
        for (wchar_t c : port) {
            if (c < L'0' || c > L'9') return false;
            n = n * 10 + static_cast<uint32_t>(c - L'0');
        }
        if (n == 0 || n > 65535) return false;
    }
    return true;
}

std::string TextFileBytes(std::wstring_view content) {
    std::string out("\xEF\xBB\xBF");
    for (const std::wstring& line : SplitLines(content)) {
        out += WideToUtf8(line);
        out += "\r\n";
    }
    return out;
}

DatabaseCheck CheckDatabaseBody(const ResponseText& body) {
    // Cut is tested first, so a body cut inside a character reports Cut, not NotUtf8.
    if (body.Cut) return DatabaseCheck::Cut;
    if (!body.Utf8Valid) return DatabaseCheck::NotUtf8;
    if (body.Text.empty()) return DatabaseCheck::Empty;
    const std::string bytes = TextFileBytes(body.Text);
    const RuleFileParse parsed = ParseRuleFile(bytes, true);
    if (parsed.Outcome == RuleFileOutcome::NoLines) return DatabaseCheck::Empty;
    int32_t date = 0;
    // The build date is read before the outcome, so a first line that is not a number reports
    // BadBuildDate.
    if (!TryParseInt32(parsed.BuildDate, date)) return DatabaseCheck::BadBuildDate;
    if (parsed.Outcome != RuleFileOutcome::Loaded) return DatabaseCheck::BadRuleLine;
    // The loader reads an empty line as a copy of the rule before it; a database has none.
    const std::vector<std::wstring> lines = SplitLines(body.Text);
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].empty()) return DatabaseCheck::BadRuleLine;
    return DatabaseCheck::Ok;
}

}  // namespace kv
