// What the program and its update service say to each other, without any network: the request
// addresses, the answer grammar (flat "key=value;" items), the check of a service address from
// the settings, and the check of a downloaded rule database before it may replace
// PublicData.txt. Portable, so all of it is tested (and fuzzed) natively.
#pragma once

#include <string>
#include <string_view>

#include "online/ResponseBody.h"

namespace kv {

// The service this build talks to unless the settings name another one.
inline constexpr wchar_t kDefaultUpdateServiceBaseUrl[] = L"http://kestrevo.example";

// Read time-outs: the three service requests, and the database file.
inline constexpr unsigned kServiceReadTimeoutMs = 5000;
inline constexpr unsigned kDatabaseReadTimeoutMs = 8000;

// The value of `key` in an answer: the text between the first "key=" and the ";" after it
// (to the end of the answer when an earlier ";" exists but none follows; "" when the answer
// has no ";" at all). Case-sensitive, no escaping, not trimmed.
std::wstring GetResponseValue(std::wstring_view answer, std::wstring_view key);

// The answer without leading and trailing characters of code 32 or below.
std::wstring TrimAnswer(std::wstring_view text);

// base + "/checknew.php?act=chknew&builddate=N" (and the other two requests). ruleInfo must
// already be URL-encoded.
std::wstring CheckNewUrl(std::wstring_view base, int softBuildDate);
std::wstring CheckLibUrl(std::wstring_view base, int libBuildDate);
std::wstring UploadRuleUrl(std::wstring_view base, std::wstring_view encodedRuleInfo);

// True for "http://" or "https://" (any case) followed by a host, optionally a port and a
// path, with no trailing "/", no query or fragment, no white space or control characters.
bool IsValidServiceBaseUrl(std::wstring_view url);

// The bytes SaveTextFile writes for content: UTF-8 with a byte-order mark, the content split
// at CR LF, lone CR and lone LF (a break at the very end makes no extra line), every line
// ended with CR LF.
std::string TextFileBytes(std::wstring_view content);

// Why a downloaded database may not replace PublicData.txt.
enum class DatabaseCheck {
    Ok,
    Empty,         // nothing came
    Cut,           // longer than the size limit, or a zero byte inside
    NotUtf8,       // malformed UTF-8 (garbled, or another encoding)
    BadBuildDate,  // the first line is not an integer (an HTML page, an error text)
    BadRuleLine,   // a later line is not a well-formed rule, or is empty
};

// Checks a downloaded body by the rules the program itself loads PublicData.txt with, on the
// very bytes TextFileBytes would write. Only Ok may replace the file.
DatabaseCheck CheckDatabaseBody(const ResponseText& body);

}  // namespace kv
