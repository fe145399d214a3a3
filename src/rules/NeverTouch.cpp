/*
 * Keeps the never-touch list as two parallel vectors: the names as given and their case-folded
 * forms. Lookups compare folded text, while Format writes the names back unchanged. Add, Remove
 * and Contains fold their argument with FoldFileName first. Parse replaces the whole list from
 * file bytes, and Format produces those bytes again.
 */
#include "rules/NeverTouch.h"

#include <algorithm>

#include "rules/StrUtil.h"

namespace kv {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}  // namespace

std::wstring FoldFileName(std::wstring_view name) {
    std::wstring out(name);
    for (wchar_t& c : out) {
        // Only ASCII and the Latin-1 capital range are folded, one code unit each: L'Q' becomes
        // L'q' and 0xC9 becomes 0xE9.
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)  // Latin-1 capitals
            c = static_cast<wchar_t>(c + 0x20);
    }
    return out;
}

bool NeverTouchList::IsFileName(std::wstring_view name) {
    if (name.empty() || name.size() > 260) return false;
    // The explicit length 7 keeps the trailing NUL in the set; built from the bare literal, the
    // view would stop before it.
    if (name.find_first_of(std::wstring_view(L"\\/:|\r\n\0", 7)) != std::wstring_view::npos) return false;
    // Spaces around a name are a slip of the keyboard, not part of it.
    return name.front() != L' ' && name.back() != L' ';
}

bool NeverTouchList::Contains(std::wstring_view exeName) const {
    if (folded_.empty() || exeName.empty()) return false;
    const std::wstring f = FoldFileName(exeName);
    return std::find(folded_.begin(), folded_.end(), f) != folded_.end();
}

bool NeverTouchList::Add(std::wstring_view exeName) {
    if (!IsFileName(exeName) || Contains(exeName)) return false;
    names_.emplace_back(exeName);
    folded_.push_back(FoldFileName(exeName));
    return true;
}

bool NeverTouchList::Remove(std::wstring_view exeName) {
    const auto it = std::find(folded_.begin(), folded_.end(), FoldFileName(exeName));
    if (it == folded_.end()) return false;
    // The position found in folded_ is erased from names_ too, which keeps the two vectors in
    // step.
    names_.erase(names_.begin() + (it - folded_.begin()));
    folded_.erase(it);
    return true;
}

void NeverTouchList::Parse(std::string_view bytes) {
    names_.clear();
    folded_.clear();
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    std::wstring text;
    Utf8ToWideLenient(bytes, text);
    // Add silently skips blank, duplicate and invalid lines.
    for (const std::wstring& line : SplitAtLineBreaks(text)) Add(line);
}

std::string NeverTouchList::Format() const {
    std::string out(kUtf8Bom);
    for (const std::wstring& n : names_) out += WideToUtf8(n) + "\r\n";
    return out;
}

}  // namespace kv
