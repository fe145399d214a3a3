/*
 * Reads, parses, writes and edits the rule files and the shared RuleList. Loading reads the whole
 * file and parses it into a vector of rules without holding any lock, and only then appends them
 * under the list's lock. Saving takes a snapshot under the lock, formats it and writes outside the
 * lock through the given writer. AddRule and ModifyRule check that the text fields can be stored
 * before touching the list, so a refused rule changes nothing.
 */
#include "rules/RuleFile.h"

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <type_traits>

#include "rules/StrUtil.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// System error texts come in whatever narrow encoding the C library uses.
std::wstring NarrowText(const std::string& s) {
    std::wstring w;
    // Tries UTF-8 first; otherwise each byte becomes the code unit of the same value, so any byte
    // string gives some text.
    if (Utf8ToWide(s, w)) return w;
    w.clear();
    for (unsigned char c : s) w += static_cast<wchar_t>(c);
    return w;
}

std::wstring WriteError(const fs::path& path, const std::string& detail) {
    return L"无法写入文件 \"" + PathText(path) + L"\": " + NarrowText(detail);
}

bool ParseRuleLine(const std::vector<std::wstring>& f, bool isPublic, TRuleInfo& rule) {
    // Fields past the eighth are ignored, and a flag is true only for exactly "1". The text fields
    // are already written into rule when an offset then fails to parse.
    if (f.size() < 8) return false;
    rule.Caption = f[0];
    rule.ClassName = f[1];
    rule.Size = f[2];
    rule.ProcName = f[3];
    rule.ForceTerminate = f[4] == L"1";
    rule.MouseClk = f[5] == L"1";
    rule.IsPublic = isPublic;
    return TryParseInt32(f[6], rule.OffsetX) && TryParseInt32(f[7], rule.OffsetY);
}

bool Storable(std::wstring_view s) {
    return s.find_first_of(std::wstring_view(L"|\r\n\0", 4)) == std::wstring_view::npos;
}

}  // namespace

std::wstring PathText(const fs::path& path) {
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        return path.wstring();  // the native form: no conversion
    } else {
        const std::u8string u8 = path.u8string();
        return NarrowText(std::string(u8.begin(), u8.end()));
    }
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, std::wstring& error) {
    // Beside the target, so the rename stays on one volume and replaces in one step.
    fs::path tmp = path;
    // A leftover .tmp from an earlier failed write is truncated by the open below and reused.
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            // errno from the failed open supplies the system's reason text.
            error = WriteError(path, std::generic_category().message(errno));
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flush and close come before the check, so a failure in either shows in the stream state
        // tested next.
        out.flush();
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            error = WriteError(path, "write failed");
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    // On any failure once the temporary file exists, it is removed and path keeps its old content.
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        error = WriteError(path, ec.message());
        return false;
    }
    return true;
}

FileRead ReadWholeFile(const fs::path& path, std::string& bytes) {
    bytes.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // fs::status with an error code reports a path it cannot inspect with an unknown type, which
    // exists() rejects, so such a path counts as Missing rather than Failed.
    if (!fs::exists(st) || fs::is_directory(st)) return FileRead::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in) return FileRead::Failed;
    // The size of the open file, not of the name: the stream's own end position.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in) return FileRead::Failed;
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    // Example: a file opened at 5000 bytes that yields only 4096 gives Failed with bytes emptied,
    // never a short buffer.
    if (in.gcount() != size) {
        bytes.clear();
        return FileRead::Failed;
    }
    return FileRead::Read;
}

RuleFileParse ParseRuleFile(std::string_view bytes, bool isPublic) {
    RuleFileParse r;
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::wstring text;
    if (!Utf8ToWide(bytes, text)) text.clear();  // not UTF-8: reads as an empty file
    const std::vector<std::wstring> lines = SplitLines(text);
    if (lines.empty()) {
        r.Outcome = RuleFileOutcome::NoLines;
        return r;
    }
    r.BuildDate = lines[0];
    // One field list for the whole load: SplitString leaves it alone for an empty line, so
    // an empty line repeats the rule before it (and is malformed right after the date).
    std::vector<std::wstring> fields;
    for (size_t i = 1; i < lines.size(); ++i) {
        SplitString(fields, lines[i], L'|');
        TRuleInfo rule;
        if (!ParseRuleLine(fields, isPublic, rule)) {
            r.Outcome = RuleFileOutcome::Malformed;
            r.BadLine = i + 1;
            return r;
        }
        r.Rules.push_back(std::move(rule));
    }
    return r;
}

RuleFileLoad LoadRuleFile(RuleList& list, const fs::path& path, bool isPublic) {
    RuleFileLoad r;
    std::string bytes;
    switch (ReadWholeFile(path, bytes)) {
        case FileRead::Missing:
            return r;
        case FileRead::Failed:
            r.Outcome = RuleFileOutcome::Unreadable;
            r.Message = L"无法读取文件 \"" + PathText(path) + L"\"";
            return r;
        case FileRead::Read:
            break;
    }

    RuleFileParse parsed = ParseRuleFile(bytes, isPublic);
    r.Outcome = parsed.Outcome;
    r.BuildDate = std::move(parsed.BuildDate);
    if (parsed.Outcome == RuleFileOutcome::NoLines) {
        r.Message = L"文件 \"" + PathText(path) + L"\" 没有内容或不是 UTF-8 文本";
        return r;
    }
    // A Malformed file still appends the rules parsed before the bad line, and RowsAdded counts
    // them.
    if (parsed.Outcome == RuleFileOutcome::Malformed) r.Message = kRuleDataBadMessage;
    {
        std::lock_guard g(list.Lock());
        for (auto& rule : parsed.Rules) list.Append(std::move(rule));
    }
    r.RowsAdded = parsed.Rules.size();
    return r;
}

std::string FormatRuleLine(const TRuleInfo& r) {
    // Example: caption Ad, empty class and size, proc x.exe, ForceTerminate set, MouseClk clear
    // and offsets 10 and -5 give Ad|||x.exe|1|0|10|-5.
    return WideToUtf8(r.Caption) + '|' + WideToUtf8(r.ClassName) + '|' + WideToUtf8(r.Size) + '|' +
           WideToUtf8(r.ProcName) + '|' + (r.ForceTerminate ? '1' : '0') + '|' + (r.MouseClk ? '1' : '0') + '|' +
           std::to_string(r.OffsetX) + '|' + std::to_string(r.OffsetY);
}

bool ParseRuleFileLine(std::wstring_view line, TRuleInfo& rule) {
    std::vector<std::wstring> fields;
    SplitString(fields, line, L'|');
    // An empty line is never a rule. Passing isPublic as false makes any parsed line a private
    // rule.
    return !line.empty() && ParseRuleLine(fields, false, rule);
}

bool SameRule(const TRuleInfo& a, const TRuleInfo& b) {
    return a.Caption == b.Caption && a.ClassName == b.ClassName && a.Size == b.Size && a.ProcName == b.ProcName &&
           a.ForceTerminate == b.ForceTerminate && a.MouseClk == b.MouseClk && a.OffsetX == b.OffsetX &&
           a.OffsetY == b.OffsetY;
}

std::string FormatPrivateRules(const std::vector<RulePtr>& rules, int todayStamp) {
    std::string out(kUtf8Bom);
    out += std::to_string(todayStamp);
    out += "\r\n";
    for (const RulePtr& p : rules) {
        // Null entries and public rules are left out; the date line is the stamp passed in.
        if (!p || p->IsPublic) continue;
        out += FormatRuleLine(*p);
        out += "\r\n";
    }
    return out;
}

OpResult SavePrivateRules(RuleList& list, const fs::path& path, int todayStamp, const WholeFileWriter& write) {
    std::vector<RulePtr> rules;
    {
        std::lock_guard g(list.Lock());
        rules = list.Snapshot();
    }
    // The write happens outside the lock: the scan must not wait for the disk.
    OpResult r;
    r.Ok = write(path, FormatPrivateRules(rules, todayStamp), r.Error);
    return r;
}

bool RuleFieldsStorable(const TRuleInfo& rule) {
    return Storable(rule.Caption) && Storable(rule.ClassName) && Storable(rule.Size) && Storable(rule.ProcName);
}

OpResult AddRule(RuleList& list, TRuleInfo rule) {
    // Checked before the lock is taken, so a refused rule neither waits for nor changes the list.
    if (!RuleFieldsStorable(rule)) return {false, kRuleFieldBadMessage};
    // AddRule always stores a private rule, whatever IsPublic the caller set.
    rule.IsPublic = false;
    std::lock_guard g(list.Lock());
    list.Append(std::move(rule));
    return {};
}

OpResult ModifyRule(RuleList& list, int32_t index, TRuleInfo rule) {
    if (!RuleFieldsStorable(rule)) return {false, kRuleFieldBadMessage};
    std::lock_guard g(list.Lock());
    // The index is checked under the same lock as the replace, so the row count cannot change
    // between the two.
    if (index < 0 || static_cast<size_t>(index) >= list.Count()) return {false, L"没有这条规则"};
    list.Replace(static_cast<size_t>(index), std::move(rule));
    return {};
}

int TodayStamp(int year, int month, int day) {
    // The year is taken mod 100, so years a century apart give the same stamp, and years ending 00
    // to 09 give fewer than six digits.
    return (year % 100) * 10000 + month * 100 + day;
}

int TodayStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    return TodayStamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace kv
