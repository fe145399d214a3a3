// The program's small string functions. Positions are 1-based, comparisons are of
// UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

bool StrContains(std::wstring_view sub, std::wstring_view s);
bool StrContainsNoCase(std::wstring_view sub, std::wstring_view s);  // ASCII letters only
int CharPosN(wchar_t ch, std::wstring_view s, int n);
int PosFrom(std::wstring_view sub, std::wstring_view s, int start);
std::wstring TextBetween(std::wstring_view s, std::wstring_view startMark, std::wstring_view endMark);

// Splits text at every separator; N separators give N + 1 entries. An empty text leaves
// the list as it was.
void SplitString(std::vector<std::wstring>& list, std::wstring_view text, wchar_t sep);

// Strict UTF-8 to UTF-16: false on any byte sequence that is not valid UTF-8.
bool Utf8ToWide(std::string_view bytes, std::wstring& out);
// UTF-8 to UTF-16 that never fails: every byte that does not start a well-formed sequence
// reads as U+FFFD. Returns false when there was such a byte.
bool Utf8ToWideLenient(std::string_view bytes, std::wstring& out);
std::string WideToUtf8(std::wstring_view text);

// Splits text into lines: CR LF, lone LF and lone CR end a line; a break at the very end
// starts no further line; a NUL ends the text.
std::vector<std::wstring> SplitLines(std::wstring_view text);
// The same without the NUL rule: only line breaks end a line.
std::vector<std::wstring> SplitAtLineBreaks(std::wstring_view text);

// Signed 32-bit decimal conversion of the whole text (optional sign); false otherwise.
bool TryParseInt32(std::wstring_view text, int32_t& out);

}  // namespace kv
