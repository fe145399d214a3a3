// The user's own programs that no rule may close, kill or click, by process file name
// (compared without regard to case, as Windows compares file names). Kept in a file beside
// the rule files ("白名单.txt"): UTF-8 with a byte-order mark, one file name per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr wchar_t kNeverTouchFileName[] = L"白名单.txt";
// Why a rule left a window alone, when its program is on the list.
inline constexpr wchar_t kNeverTouchReason[] = L"白名单中的程序";

class NeverTouchList {
public:
    bool Contains(std::wstring_view exeName) const;
    // Adds a file name; false when it is already there or is not a file name (empty, a
    // folder separator, a line break or "|" in it).
    bool Add(std::wstring_view exeName);
    bool Remove(std::wstring_view exeName);
    const std::vector<std::wstring>& Names() const { return names_; }
    bool Empty() const { return names_.empty(); }

    // Reads the file's bytes (lines that are not file names are skipped).
    void Parse(std::string_view bytes);
    std::string Format() const;

    static bool IsFileName(std::wstring_view name);

private:
    std::vector<std::wstring> names_;   // as the user gave them, in the order added
    std::vector<std::wstring> folded_;  // the same, folded for comparison
};

// A file name folded for comparison without regard to case (ASCII and Latin letters; other
// scripts have no case).
std::wstring FoldFileName(std::wstring_view name);

}  // namespace kv
