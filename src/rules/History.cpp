#include "rules/History.h"

#include <fstream>
#include <iterator>
#include <utility>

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
std::wstring DecodeUtf8Lenient(std::string_view bytes) {
    std::wstring out;
    Utf8ToWideLenient(bytes, out);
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

enum class TextKind { Ansi, Utf8WithMark, Utf16 };

struct DecodedText {
    std::wstring text;
    TextKind kind = TextKind::Ansi;
};

DecodedText DecodeHistoryText(std::string_view bytes, const AnsiCodec& codec) {
    DecodedText d;
    if (bytes.starts_with("\xFF\xFE")) {
        d.text = Utf16ToWide(bytes.substr(2), false);
        d.kind = TextKind::Utf16;
    } else if (bytes.starts_with("\xFE\xFF")) {
        d.text = Utf16ToWide(bytes.substr(2), true);
        d.kind = TextKind::Utf16;
    } else if (bytes.starts_with("\xEF\xBB\xBF")) {
        d.text = DecodeUtf8Lenient(bytes.substr(3));
        d.kind = TextKind::Utf8WithMark;
    } else {
        d.text = codec.Decode(bytes);
    }
    return d;
}

// True when the text's lines, each followed by CR LF, give the text back: every line break
// is CR LF, and the text is empty or ends with one.
bool CrLfThroughout(std::wstring_view text) {
    if (!text.empty() && !text.ends_with(L"\r\n")) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')) return false;
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) return false;
    }
    return true;
}

// Lines, each followed by CR LF, as the file holds them: in the ANSI code page, or in UTF-8
// with a mark when the code page cannot hold them; with `forceUtf8` (the tail of a file that
// is UTF-8 already) in UTF-8 without a mark.
std::string EncodeText(std::wstring_view text, const AnsiCodec& codec, bool forceUtf8, bool& utf8) {
    std::string out;
    // ANSI bytes that begin like a byte-order mark ("ÿþ" in code page 1252, say) would be
    // read back as UTF-16 or UTF-8: such text goes out in UTF-8 with a mark of its own.
    if (!forceUtf8 && codec.Encode(text, out) && !out.starts_with("\xFF\xFE") && !out.starts_with("\xFE\xFF") &&
        !out.starts_with("\xEF\xBB\xBF")) {
        utf8 = false;
        return out;
    }
    utf8 = true;
    return forceUtf8 ? WideToUtf8(text) : "\xEF\xBB\xBF" + WideToUtf8(text);
}

bool PortableStamp(const fs::path& path, FileStamp& stamp) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return false;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return false;
    stamp.Size = size;
    stamp.Time = static_cast<int64_t>(time.time_since_epoch().count());
    return true;
}

}  // namespace

HistoryCells SplitHistoryEntry(std::wstring_view entry) {
    const int p1 = PosFrom(L"|", entry, 1);
    const int p2 = PosFrom(L"|", entry, p1 + 1);
    return HistoryCells{Mid(entry, 1, p1 - 1), Mid(entry, p1 + 1, p2 - 1),
                        Mid(entry, p2 + 1, static_cast<int>(entry.size()))};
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
    // Unlike the rule files, a NUL does not end the text: a title may hold one, and cutting
    // there would drop every later line at the next block's rewrite.
    return SplitAtLineBreaks(DecodeHistoryText(bytes, codec).text);
}

std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec, bool& utf8) {
    std::wstring text;
    size_t chars = 0;
    for (const auto& l : lines) chars += l.size() + 2;
    text.reserve(chars);
    for (const auto& l : lines) text.append(l).append(L"\r\n");
    return EncodeText(text, codec, false, utf8);
}

std::string EncodeHistory(const std::vector<std::wstring>& lines, const AnsiCodec& codec) {
    bool utf8 = false;
    return EncodeHistory(lines, codec, utf8);
}

HistoryFileOps PortableHistoryFileOps() {
    HistoryFileOps ops;
    ops.Write = WriteFileAtomically;
    ops.Stamp = PortableStamp;
    ops.Append = [](const fs::path& path, const FileStamp& expected, std::string_view bytes, FileStamp& after,
                    std::wstring& error) {
        FileStamp now;
        if (!PortableStamp(path, now) || !(now == expected)) return FileAppend::Stale;
        {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            if (out) {
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                out.close();
            }
            if (!out) {
                std::error_code ignored;
                fs::resize_file(path, expected.Size, ignored);
                error = L"无法写入文件 \"" + PathText(path) + L"\"";
                return FileAppend::Failed;
            }
        }
        return PortableStamp(path, after) ? FileAppend::Appended : FileAppend::Stale;
    };
    return ops;
}

HistoryStore::HistoryStore(fs::path path, AnsiCodec codec, HistoryFileOps ops)
    : path_(std::move(path)), codec_(std::move(codec)), ops_(std::move(ops)) {}

HistoryStore::HistoryStore(fs::path path, AnsiCodec codec, WholeFileWriter write)
    : HistoryStore(std::move(path), std::move(codec)) {
    ops_.Write = std::move(write);
}

bool HistoryStore::Load(std::wstring& error) {
    loaded_ = true;
    loadFailed_ = false;
    diskKnown_ = false;
    text_.clear();
    starts_.clear();
    written_ = 0;
    FileStamp before;
    const bool stamped = ops_.Stamp(path_, before);
    std::string bytes;
    switch (ReadWholeFile(path_, bytes)) {
        case FileRead::Missing:
            return true;  // no history yet
        case FileRead::Failed:
            loadFailed_ = true;
            error = L"无法读取文件 \"" + PathText(path_) + L"\"";
            return false;
        case FileRead::Read:
            break;
    }
    DecodedText decoded = DecodeHistoryText(bytes, codec_);
    const bool crLf = CrLfThroughout(decoded.text);
    if (crLf) {
        // The usual file: its text is the buffer as it stands.
        text_ = std::move(decoded.text);
        for (size_t at = 0; at < text_.size(); at = text_.find(L"\r\n", at) + 2) starts_.push_back(at);
    } else {
        for (const std::wstring& line : SplitAtLineBreaks(decoded.text)) AddLine(line);
    }
    written_ = starts_.size();
    // Appending is safe only when the file holds exactly what a rewrite would write (a mark,
    // other line ends or bytes the code page reads differently are put right by the first
    // rewrite), and when nobody changed it while it was read. The lines joined by CR LF are
    // the decoded text itself, so the text is checked rather than the lines joined anew.
    FileStamp after;
    if (!crLf || !stamped || !ops_.Stamp(path_, after) || !(after == before) || after.Size != bytes.size()) return true;
    std::string encoded;
    const bool fits = codec_.Encode(text_, encoded);
    if (decoded.kind == TextKind::Ansi && fits && encoded == bytes) {
        diskUtf8_ = false;
    } else if (decoded.kind == TextKind::Utf8WithMark && !fits && bytes.substr(3) == WideToUtf8(text_)) {
        diskUtf8_ = true;
    } else {
        return true;
    }
    diskKnown_ = true;
    disk_ = after;
    return true;
}

HistoryAppend HistoryStore::Append(std::wstring_view title, std::wstring_view exeName, std::wstring_view timeText) {
    HistoryAppend r;
    if (!loaded_) {
        std::wstring error;
        if (!Load(error)) r.Error = error;  // the one report of a file this run never read
    }
    AddLine(FormatHistoryLine(title, exeName, timeText));
    if (loadFailed_) {
        r.Outcome = HistoryWrite::Withheld;
        return r;
    }
    if (diskKnown_) {
        // The lines not yet in the file, in the file's own encoding; a line that the ANSI code
        // page cannot hold turns the whole file UTF-8, which takes a rewrite.
        bool utf8 = diskUtf8_;
        const size_t from = written_ < starts_.size() ? starts_[written_] : text_.size();
        const std::string tail = EncodeText(std::wstring_view(text_).substr(from), codec_, diskUtf8_, utf8);
        if (utf8 == diskUtf8_) {
            FileStamp after;
            switch (ops_.Append(path_, disk_, tail, after, r.Error)) {
                case FileAppend::Appended:
                    disk_ = after;
                    written_ = starts_.size();
                    return r;
                case FileAppend::Failed:
                    r.Outcome = HistoryWrite::Failed;
                    return r;
                case FileAppend::Stale:
                    r.Error.clear();
                    break;
            }
        }
    }
    r.Outcome = Rewrite(r.Error);
    return r;
}

HistoryWrite HistoryStore::Rewrite(std::wstring& error) {
    bool utf8 = false;
    if (!ops_.Write(path_, EncodeText(text_, codec_, false, utf8), error)) return HistoryWrite::Failed;
    diskKnown_ = ops_.Stamp(path_, disk_);
    diskUtf8_ = utf8;
    written_ = starts_.size();
    return HistoryWrite::Written;
}

bool HistoryStore::Clear(std::wstring& error) {
    if (loadFailed_) {
        error = L"无法读取文件 \"" + PathText(path_) + L"\", 没有清空";
        return false;
    }
    std::wstring oldText = std::exchange(text_, {});
    std::vector<size_t> oldStarts = std::exchange(starts_, {});
    loaded_ = true;
    if (Rewrite(error) == HistoryWrite::Written) return true;
    // The file still holds the lines: so does the list.
    text_ = std::move(oldText);
    starts_ = std::move(oldStarts);
    return false;
}

void HistoryStore::AddLine(std::wstring_view line) {
    starts_.push_back(text_.size());
    text_.append(line).append(L"\r\n");
}

std::wstring_view HistoryStore::Line(size_t i) const {
    if (i >= starts_.size()) return {};
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::wstring_view(text_).substr(starts_[i], end - starts_[i] - 2);
}

std::vector<std::wstring> HistoryStore::HistoryLines() const {
    std::vector<std::wstring> lines;
    lines.reserve(starts_.size());
    for (size_t i = 0; i < starts_.size(); ++i) lines.emplace_back(Line(i));
    return lines;
}

}  // namespace kv
