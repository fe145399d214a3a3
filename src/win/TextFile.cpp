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
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), len, out.data(), n);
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
    const int n = WideCharToMultiByte(CP_ACP, flags, text.data(), len, nullptr, 0, nullptr, usedDefaultArg);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, flags, text.data(), len, out.data(), n, nullptr, usedDefaultArg);
    // The round trip also catches best-fit mappings ("ā" -> "a") that set no flag.
    return !usedDefault && AnsiToWide(out) == text;
}

AnsiCodec SystemAnsiCodec() { return AnsiCodec{&AnsiToWide, &WideToAnsi}; }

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
        unique_hfile f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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

}  // namespace kv
