// Where the history and rule files meet Win32: the system's ANSI code page, the block time
// text in the user's date and time formats, a file write that replaces the old file in one
// step, and the history's cheap append.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "rules/History.h"

namespace kv {

// ANSI code page (CP_ACP) to UTF-16.
std::wstring AnsiToWide(std::string_view bytes);
// UTF-16 to the ANSI code page. Returns false when some character has no exact form there
// (it was replaced by the default character or a best-fit look-alike); `out` is still filled.
bool WideToAnsi(std::wstring_view text, std::string& out);
// The two above, for HistoryStore.
AnsiCodec SystemAnsiCodec();

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and moves it over
// `path` (MoveFileExW, replacing, write-through). On failure the old file is untouched and
// `error` says why. Fits WholeFileWriter.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, std::wstring& error);

// The size and last-write time of a file; false when it has none (missing).
bool FileStampOf(const std::filesystem::path& path, FileStamp& stamp);

// Appends `bytes` to `path` when the file still has the stamp `expected` (checked on the
// open file), and gives its stamp afterwards. A write that fails part-way cuts the file back
// to its old size. Fits HistoryFileOps::Append.
FileAppend AppendIfUnchanged(const std::filesystem::path& path, const FileStamp& expected, std::string_view bytes,
                             FileStamp& after, std::wstring& error);

// WriteFileReplacing, AppendIfUnchanged and FileStampOf, for HistoryStore.
HistoryFileOps Win32HistoryFileOps();

// "short date" or "short date long time" of `st` in the user's formats.
std::wstring BlockTimeText(const SYSTEMTIME& st);
// The same for the current local time.
std::wstring BlockTimeTextNow();
// A wall-clock time (seconds since 1970, UTC) in the user's time zone; false when it has none.
bool LocalSystemTime(int64_t unixSeconds, SYSTEMTIME& local);
// A wall-clock time as the user's local date and time, written as a block time is.
std::wstring LocalTimeText(int64_t unixSeconds);

}  // namespace kv
