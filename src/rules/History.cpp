#include "rules/History.h"

#include <fstream>
#include <iterator>

#include "rules/StrUtil.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// s[from..to], 1-based and inclusive; empty when the range ends before it begins.
std::wstring Mid(std::wstring_view s, int from, int to) {
    if (from < 1) from = 1;
    if (to > static_cast<int>(s.size())) to = static_cast<int>(s.size());
    if (to < from) return {};
    return std::wstring(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
}

// UTF-8 after a mark, with each bad byte read as U+FFFD: a damaged history line should
// still show, and must not make the whole file read as empty (the next block rewrites it).
std::wstring Utf8ToWideLenient(std::string_view bytes) {
    std::wstring out;
    if (Utf8ToWide(bytes, out)) return out;
    out.clear();
    size_t i = 0;
    while (i < bytes.size()) {
        // Try the longest valid sequence at i (at most 4 bytes).
        size_t len = 0;
        std::wstring piece;
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (Utf8ToWide(bytes.substr(i, n), piece)) {
                len = n;
                break;
            }
        }
        if (len == 0) {
            out += L'\uFFFD';
            ++i;
        } else {
            out += piece;
            i += len;
        }
    }
    return out;
}

std::wstring Utf16ToWide(std::string_view bytes, bool bigEndian) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {  // an odd last byte is dropped
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out += static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return out;
}

}  // namespace

HistoryCells SplitHistoryEntry(std::wstring_view entry) {
    const int p1 = PosFrom(L"|", entry, 1);
    const int p2 = PosFrom(L"|", entry, p1 + 1);
    return HistoryCells{Mid(entry, 1, p1 - 1), Mid(entry, p1 + 1, p2 - 1), Mid(entry, p2 + 1, static_cast<int>(entry.size()))};
}

std::wstring FormatHistoryLine(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText) {
    std::wstring line;
    line.reserve(title.size() + exeName.size() + timeText.size() + 2);
    line.append(title).append(L"|").append(exeName).append(L"|").append(timeText);
    return line;
}

std::wstring FormatBlockTime(std::wstring_view dateText, std::wstring_view timeText, int hour, int minute, int second) {
    std::wstring s(dateText);
    if (hour != 0 || minute != 0 || second != 0) s.append(L" ").append(timeText);
    return s;
}

std::vector<std::wstring> DecodeHistory(std::string_view bytes, const AnsiCodec& codec) {
    std::wstring text;
    if (bytes.starts_with("\xFF\xFE")) {
        text = Utf16ToWide(bytes.substr(2), false);
    } else if (bytes.starts_with("\xFE\xFF")) {
        text = Utf16ToWide(bytes.substr(2), true);
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        text = Utf8ToWideLenient(bytes.substr(3));
    } else {
        text = codec.Decode(bytes);
    }
    return SplitLines(text);
}

std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec) {
    std::wstring text;
    for (const auto& l : lines) text.append(l).append(L"\r\n");
    std::string out;
    if (codec.Encode(text, out)) return out;
    return "\xEF\xBB\xBF" + WideToUtf8(text);
}

HistoryStore::HistoryStore(AnsiCodec codec, WholeFileWriter write) : codec_(std::move(codec)), write_(std::move(write)) {}

bool HistoryStore::Load(const fs::path& path, std::wstring& error) {
    path_ = path;
    lines_.clear();
    loadFailed_ = false;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st) || fs::is_directory(st)) return true;  // no history yet

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        loadFailed_ = true;
        error = L"无法读取文件 \"" + PathText(path) + L"\"";
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    lines_ = DecodeHistory(bytes, codec_);
    return true;
}

HistoryAppend HistoryStore::Append(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText) {
    lines_.push_back(FormatHistoryLine(title, exeName, timeText));
    HistoryAppend r;
    if (loadFailed_) {
        r.Outcome = HistoryWrite::Withheld;
        return r;
    }
    if (!write_(path_, EncodeHistory(lines_, codec_), r.Error)) r.Outcome = HistoryWrite::Failed;
    return r;
}

}  // namespace kv
