// The block history file "拦截记录.txt": one "title|exe|time" line per blocked window,
// oldest first. Portable: the system's ANSI code page comes in as an AnsiCodec.
//
// Reading: a UTF-16 LE, UTF-16 BE or UTF-8 byte-order mark selects that encoding, anything
// else is ANSI; CR LF, lone CR and lone LF each end a line; an empty line is a line.
// Writing: every line ends with CR LF; the file is in the ANSI code page without a mark,
// unless some line holds a character the code page cannot hold: then the whole file is
// UTF-8 with a mark, so no title turns into "?" (the next read picks the mark up).
#pragma once

#include <cstdint>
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

// What the four-digit counter shows for a number of blocks: the number itself, and 9999 from
// 10,000 on (the digits never wrap round to a smaller number).
inline int ShownBlockCount(size_t blocks) {
    return blocks > 9999 ? 9999 : static_cast<int>(blocks);
}

std::wstring FormatHistoryLine(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText);

// The block time text from the already formatted date and time: "date time", or the date
// alone at exactly 00:00:00.
std::wstring FormatBlockTime(std::wstring_view dateText, std::wstring_view timeText, int hour, int minute, int second);

struct AnsiCodec {
    std::function<std::wstring(std::string_view)> Decode;
    // Returns false when some character has no exact form in the code page.
    std::function<bool(std::wstring_view, std::string&)> Encode;
};

// Only line breaks end a line: a NUL is an ordinary character of a history line.
std::vector<std::wstring> DecodeHistory(std::string_view bytes, const AnsiCodec& codec);
std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec);
// The same, telling whether the file had to turn UTF-8.
std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec, bool& utf8);

// Size and last-write time of a file as the file system reports them (the time in its own
// units). The history file is appended to only while it still has the stamp it had right
// after Kestrevo's own last read or write of it.
struct FileStamp {
    uint64_t Size = 0;
    int64_t Time = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class FileAppend {
    Appended,  // the bytes are at the end of the file; `after` is its new stamp
    Stale,     // the file's stamp is not the expected one (or it is gone): nothing written
    Failed,    // the write failed (error says why); the file was cut back to its old size
};

// How the history reaches its file; the Windows program passes Win32HistoryFileOps()
// (win/TextFile.h).
struct HistoryFileOps {
    WholeFileWriter Write;  // replaces the whole file
    std::function<FileAppend(const std::filesystem::path&, const FileStamp& expected, std::string_view bytes,
                             FileStamp& after, std::wstring& error)>
        Append;
    std::function<bool(const std::filesystem::path&, FileStamp&)> Stamp;  // false when it has none
};

// std::filesystem and streams.
HistoryFileOps PortableHistoryFileOps();

enum class HistoryWrite {
    Written,   // the file now equals HistoryLines()
    Failed,    // the write failed (Error says why); the line stays in memory for the next write
    Withheld,  // the file could not be read: it is left alone for the whole run
};

struct HistoryAppend {
    HistoryWrite Outcome = HistoryWrite::Written;
    std::wstring Error;  // for Failed; for Withheld, the read error the first time only
};

// HistoryLines and the file they mirror.
//
// The file always ends up holding EncodeHistory(HistoryLines()). While it is exactly what
// this store last read or wrote (same size and time stamp), a block only appends its line's
// bytes, which gives that same content at a cost that does not grow with the history;
// otherwise (changed from outside, an encoding change needed, written by nobody yet) the
// whole file is rewritten from memory.
//
// A file that exists but could not be read is never written during this run: rewriting it
// from the (empty) list would drop every line that was never read. New entries are then
// only kept in memory and Append reports Withheld.
class HistoryStore {
public:
    HistoryStore(std::filesystem::path path, AnsiCodec codec, HistoryFileOps ops = PortableHistoryFileOps());
    // The portable ops with another whole-file writer.
    HistoryStore(std::filesystem::path path, AnsiCodec codec, WholeFileWriter write);

    // Reads the file into HistoryLines. A missing file gives an empty list and succeeds; a
    // file that exists but cannot be read in full fails with an error text and an empty list.
    bool Load(std::wstring& error);

    // Adds "title|exe|time" to HistoryLines and brings the file up to date. A store that was
    // never loaded reads its file first, so a block never drops the lines already there.
    HistoryAppend Append(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText);

    // Empties HistoryLines and the file (the user's "清空记录"). A file that could not be read
    // is left alone (false, with the reason): what it holds was never shown.
    bool Clear(std::wstring& error);

    const std::filesystem::path& Path() const { return path_; }
    // HistoryLines, one by one (without their line break), and as a list.
    size_t LineCount() const { return starts_.size(); }
    std::wstring_view Line(size_t i) const;
    std::vector<std::wstring> HistoryLines() const;
    // Every line followed by CR LF, in one text, and where line i begins in it.
    std::wstring_view Text() const { return text_; }
    size_t LineStart(size_t i) const { return starts_[i]; }
    bool Loaded() const { return loaded_; }
    bool LoadFailed() const { return loadFailed_; }

private:
    HistoryWrite Rewrite(std::wstring& error);
    void AddLine(std::wstring_view line);

    std::filesystem::path path_;
    AnsiCodec codec_;
    HistoryFileOps ops_;
    // The lines as the file holds them, each followed by CR LF, in one buffer: no allocation
    // per line, and the text to encode for a rewrite or an append is a part of it.
    std::wstring text_;
    std::vector<size_t> starts_;  // where each line begins in text_
    bool loaded_ = false;
    bool loadFailed_ = false;
    // What the file holds, as far as this store knows: EncodeHistory of the first `written_`
    // lines, in UTF-8 with a mark when `diskUtf8_`, while it has the stamp `disk_`.
    bool diskKnown_ = false;
    FileStamp disk_;
    bool diskUtf8_ = false;
    size_t written_ = 0;
};

}  // namespace kv
