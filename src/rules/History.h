// The block history file "拦截记录.txt": one "title|exe|time" line per blocked window,
// oldest first. Portable: the system's ANSI code page comes in as an AnsiCodec.
//
// Reading: a UTF-16 LE, UTF-16 BE or UTF-8 byte-order mark selects that encoding, anything
// else is ANSI; CR LF, lone CR and lone LF each end a line; an empty line is a line.
// Writing: every line ends with CR LF; the file is in the ANSI code page without a mark,
// unless some line holds a character the code page cannot hold: then the whole file is
// UTF-8 with a mark, so no title turns into "?" (the next read picks the mark up).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleFile.h"

namespace kv {

inline constexpr wchar_t kHistoryFileName[] = L"拦截记录.txt";

// The three cells of one history entry as the history list shows them.
struct HistoryCells {
    std::wstring Title;
    std::wstring ExeName;
    std::wstring Time;
    bool operator==(const HistoryCells&) const = default;
};

// Splits at the first two "|": the time cell keeps any further "|"; with one "|" the
// process cell is empty; with none the whole entry is the time cell.
HistoryCells SplitHistoryEntry(std::wstring_view entry);

std::wstring FormatHistoryLine(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText);

// The block time text from the already formatted date and time: "date time", or the date
// alone at exactly 00:00:00.
std::wstring FormatBlockTime(std::wstring_view dateText, std::wstring_view timeText, int hour, int minute, int second);

struct AnsiCodec {
    std::function<std::wstring(std::string_view)> Decode;
    // Returns false when some character has no exact form in the code page.
    std::function<bool(std::wstring_view, std::string&)> Encode;
};

std::vector<std::wstring> DecodeHistory(std::string_view bytes, const AnsiCodec& codec);
std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec);

enum class HistoryWrite {
    Written,   // the file now equals HistoryLines()
    Failed,    // the write failed (Error says why); the line stays in memory for the next write
    Withheld,  // the file could not be read at start: it is left alone for the whole run
};

struct HistoryAppend {
    HistoryWrite Outcome = HistoryWrite::Written;
    std::wstring Error;
};

// HistoryLines and the file they mirror.
//
// A file that exists but could not be read at start is never written during this run:
// rewriting it from the (empty) list would drop every line that was never read. New
// entries are then only kept in memory and Append reports Withheld, which is not an error
// to show again (the failed load was already shown).
// The Windows program passes SystemAnsiCodec() and WriteFileReplacing (win/TextFile.h).
class HistoryStore {
public:
    explicit HistoryStore(AnsiCodec codec, WholeFileWriter write = WriteFileAtomically);

    // Reads `path` into HistoryLines. A missing file gives an empty list and succeeds; a file
    // that exists but cannot be read fails with an error text and an empty list.
    bool Load(const std::filesystem::path& path, std::wstring& error);

    // Adds "title|exe|time" to HistoryLines and rewrites the whole file from them (the file
    // given to Load, which comes first).
    HistoryAppend Append(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText);

    const std::vector<std::wstring>& HistoryLines() const { return lines_; }
    bool LoadFailed() const { return loadFailed_; }

private:
    AnsiCodec codec_;
    WholeFileWriter write_;
    std::filesystem::path path_;
    std::vector<std::wstring> lines_;
    bool loadFailed_ = false;
};

}  // namespace kv
