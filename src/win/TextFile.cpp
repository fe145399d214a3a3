#include "win/TextFile.h"

#include <algorithm>
#include <iterator>

#include "win/Handles.h"

namespace kv {

namespace {

std::wstring SystemErrorText(DWORD code) {
    wchar_t buf[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             static_cast<DWORD>(std::size(buf)), nullptr);
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    if (n == 0) return L"错误代码 " + std::to_wstring(code);
    return std::wstring(buf, n);
}

std::wstring WriteError(const std::filesystem::path& path, DWORD code) {
    return L"无法写入文件 \"" + path.native() + L"\": " + SystemErrorText(code);
}

}  // namespace

std::wstring AnsiToWide(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int len = static_cast<int>(bytes.size());
    // No code page makes more UTF-16 units than bytes: one call, no sizing pass.
    std::wstring out(bytes.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, out.data(), len);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool WideToAnsi(std::wstring_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    const int len = static_cast<int>(text.size());
    // The UTF-8 code page takes neither flag nor default-character report.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultArg = utf8 ? nullptr : &usedDefault;
    // At most three bytes for one UTF-16 unit (UTF-8; a double-byte code page takes two).
    out.resize(text.size() * 3);
    const int n = WideCharToMultiByte(CP_ACP, flags, text.data(), len, out.data(), static_cast<int>(out.size()),
                                      nullptr, usedDefaultArg);
    if (n <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n));
    // The round trip also catches best-fit mappings ("ā" -> "a") that set no flag.
    return !usedDefault && AnsiToWide(out) == text;
}

AnsiCodec SystemAnsiCodec() {
    return AnsiCodec{&AnsiToWide, &WideToAnsi};
}

bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, std::wstring& error) {
    // A read-only file must stay as it is, as when it is written in place. (Windows refuses
    // to move over it anyway; Wine replaces it.)
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
        error = WriteError(path, ERROR_ACCESS_DENIED);
        return false;
    }
    // Beside the target, so the move stays on one volume and replaces in one step.
    std::filesystem::path tmp = path;
    tmp += L".tmp";
    {
        unique_hfile f(
            CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f) {
            error = WriteError(path, GetLastError());
            return false;
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
            DWORD written = 0;
            if (!WriteFile(f.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
                const DWORD code = GetLastError();
                f.reset();
                DeleteFileW(tmp.c_str());
                error = WriteError(path, code);
                return false;
            }
            done += written;
        }
        // The data must be on disk before the name points at it, or a power cut could
        // leave an empty file where the old one was.
        if (!FlushFileBuffers(f.get())) {
            const DWORD code = GetLastError();
            f.reset();
            DeleteFileW(tmp.c_str());
            error = WriteError(path, code);
            return false;
        }
    }
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(tmp.c_str());
        error = WriteError(path, code);
        return false;
    }
    return true;
}

namespace {

FileStamp StampFrom(DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
    FileStamp s;
    s.Size = static_cast<uint64_t>(sizeHigh) << 32 | sizeLow;
    s.Time = static_cast<int64_t>(static_cast<uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime);
    return s;
}

}  // namespace

bool FileStampOf(const std::filesystem::path& path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    stamp = StampFrom(a.nFileSizeHigh, a.nFileSizeLow, a.ftLastWriteTime);
    return true;
}

FileAppend AppendIfUnchanged(const std::filesystem::path& path, const FileStamp& expected, std::string_view bytes,
                             FileStamp& after, std::wstring& error) {
    unique_hfile f(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileAppend::Stale;
        error = WriteError(path, code);
        return FileAppend::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(f.get(), &info) ||
        !(StampFrom(info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime) == expected))
        return FileAppend::Stale;
    // A read-only file stays as it is, as WriteFileReplacing leaves it. (Windows refuses to
    // open it for writing anyway; Wine run as root does not.)
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        error = WriteError(path, ERROR_ACCESS_DENIED);
        return FileAppend::Failed;
    }
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(expected.Size);
    bool ok = SetFilePointerEx(f.get(), end, nullptr, FILE_BEGIN) != FALSE;
    DWORD code = ok ? 0 : GetLastError();
    for (size_t done = 0; ok && done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(f.get(), bytes.data() + done, chunk, &written, nullptr) && written > 0;
        if (!ok) code = GetLastError();
        done += written;
    }
    if (!ok) {
        // No half line stays behind: the file is as it was, and the line is written later.
        SetFilePointerEx(f.get(), end, nullptr, FILE_BEGIN);
        SetEndOfFile(f.get());
        error = WriteError(path, code);
        return FileAppend::Failed;
    }
    // Unlike the whole-file replace there is no flush: the old lines are never at risk from
    // an append, and a power cut can only lose the newest ones.
    f.reset();
    // The stamp after closing: some file systems set the write time when the handle closes.
    // Without one the next block rewrites, which gives the same bytes.
    return FileStampOf(path, after) ? FileAppend::Appended : FileAppend::Stale;
}

HistoryFileOps Win32HistoryFileOps() {
    HistoryFileOps ops;
    ops.Write = WriteFileReplacing;
    ops.Append = AppendIfUnchanged;
    ops.Stamp = FileStampOf;
    return ops;
}

std::wstring BlockTimeText(const SYSTEMTIME& st) {
    wchar_t date[128] = L"";
    wchar_t time[128] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, static_cast<int>(std::size(date)));
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, static_cast<int>(std::size(time)));
    return FormatBlockTime(date, time, st.wHour, st.wMinute, st.wSecond);
}

std::wstring BlockTimeTextNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return BlockTimeText(st);
}

bool LocalSystemTime(int64_t unixSeconds, SYSTEMTIME& local) {
    // FILETIME counts 100 ns steps from 1601.
    ULARGE_INTEGER t;
    t.QuadPart = (static_cast<uint64_t>(unixSeconds) + 11644473600ULL) * 10000000ULL;
    const FILETIME ft{t.LowPart, t.HighPart};
    SYSTEMTIME utc{};
    return FileTimeToSystemTime(&ft, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

std::wstring LocalTimeText(int64_t unixSeconds) {
    SYSTEMTIME local{};
    return LocalSystemTime(unixSeconds, local) ? BlockTimeText(local) : std::wstring();
}

}  // namespace kv
