// The two rule files (PublicData.txt, PrivateData.txt) and the operations that load, add,
// change and write rules. Portable: the Win32 build hands in its own file writer.
//
// File format: UTF-8 (an optional BOM is skipped; any invalid byte sequence reads as an
// empty file), line 1 the yymmdd date, then one rule per line as eight "|"-separated fields
// Caption|ClassName|Size|ProcName|ForceTerminate|MouseClk|OffsetX|OffsetY.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleInfo.h"

namespace kv {

// The two rule files, beside the program (its folder is the current one).
inline constexpr wchar_t kPublicFile[] = L"PublicData.txt";
inline constexpr wchar_t kPrivateFile[] = L"PrivateData.txt";

// Shown when a rule line cannot be read; the caller then asks the program to end.
inline constexpr wchar_t kRuleDataBadMessage[] = L"数据异常! 请重新更新软件!";
// Returned by AddRule and ModifyRule for text the file format cannot hold.
inline constexpr wchar_t kRuleFieldBadMessage[] = L"窗口标题、类名、窗口大小和进程名不能包含字符“|”或换行符!";

struct OpResult {
    bool Ok = true;
    std::wstring Error;  // for the user, when !Ok
    explicit operator bool() const { return Ok; }
};

// Writes a whole file so that it holds either its old or its complete new content, never a
// part. Returns false with an error text; the old file is then untouched.
using WholeFileWriter = std::function<bool(const std::filesystem::path&, std::string_view, std::wstring&)>;

// The portable writer: a temporary file beside the target, then a rename over it.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::wstring& error);

enum class FileRead {
    Missing,  // no such file (or a folder of that name)
    Failed,   // it exists but could not be read in full
    Read,
};

// Reads a whole file. A read that stops before the size the file had when it was opened
// fails: a read error part-way must not pass for the whole file (which would then be
// written back without its tail).
FileRead ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

enum class RuleFileOutcome {
    Missing,     // no such file: nothing loaded, nothing to report
    Unreadable,  // the file exists but could not be read: show Message (standard error box)
    NoLines,     // empty or not UTF-8: there is no date line; show Message (standard error box)
    Malformed,   // a bad rule line: show Message and end the program; earlier rules stay
    Loaded,
};

struct RuleFileParse {
    RuleFileOutcome Outcome = RuleFileOutcome::Loaded;
    std::wstring BuildDate;        // line 1, when there is one
    std::vector<TRuleInfo> Rules;  // in file order; when Malformed, those before the bad line
    size_t BadLine = 0;            // 1-based line number, when Malformed
};

// Reads rule-file bytes. Outcome is NoLines, Malformed or Loaded.
RuleFileParse ParseRuleFile(std::string_view bytes, bool isPublic);

struct RuleFileLoad {
    RuleFileOutcome Outcome = RuleFileOutcome::Missing;
    std::wstring BuildDate;
    std::wstring Message;  // what to show for Unreadable, NoLines and Malformed
    size_t RowsAdded = 0;
};

// Appends the rules of one file to the list (under its lock); see RuleFileOutcome.
RuleFileLoad LoadRuleFile(RuleList& list, const std::filesystem::path& path, bool isPublic);

// One rule as its line in a rule file, in UTF-8, without the line break. The line names the
// rule: two rules with the same eight stored fields have the same line.
std::string FormatRuleLine(const TRuleInfo& rule);
// The rule of one rule-file line (eight "|"-separated fields); false when it is not one.
bool ParseRuleFileLine(std::wstring_view line, TRuleInfo& rule);
// The same eight stored fields (IsPublic aside).
bool SameRule(const TRuleInfo& a, const TRuleInfo& b);

// The bytes of PrivateData.txt for the given non-public rules: BOM, date line, one line per
// rule, each line ending CR LF.
std::string FormatPrivateRules(const std::vector<RulePtr>& rules, int todayStamp);

// Writes every non-public rule, in row order, to `path`, replacing the file as a whole.
// The Windows program passes WriteFileReplacing (win/TextFile.h), which also flushes the
// data to disk and leaves a read-only file alone.
OpResult SavePrivateRules(RuleList& list, const std::filesystem::path& path, int todayStamp,
                          const WholeFileWriter& write = WriteFileAtomically);

// True when none of the four text fields holds "|", CR, LF or NUL, which the file format
// cannot carry (they would split the rule or end the text when read back).
bool RuleFieldsStorable(const TRuleInfo& rule);

// Appends `rule` as a private rule. Refuses unstorable text and then changes nothing.
OpResult AddRule(RuleList& list, TRuleInfo rule);
// Replaces the eight stored fields of row `index` (0-based); the row keeps its number, its
// place and IsPublic. Refuses unstorable text or a bad index and then changes nothing.
OpResult ModifyRule(RuleList& list, int32_t index, TRuleInfo rule);

// Today's local date written yymmdd as a number (2009-07-06 gives 90706).
int TodayStamp();
int TodayStamp(int year, int month, int day);

// Lenient text of a file name for messages.
std::wstring PathText(const std::filesystem::path& path);

}  // namespace kv
