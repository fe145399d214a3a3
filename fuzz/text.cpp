// The string functions every reader above builds on, over any input: strict UTF-8
// decoding, line and field splitting, number conversion and the search helpers.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "rules/StrUtil.h"

using namespace kv;

namespace {

// The reference for TryParseInt32: an optional sign, then decimal digits only.
bool ReferenceInt32(std::wstring_view w, int32_t& out) {
    std::string s;
    for (wchar_t c : w) {
        if (c > 0x7F) return false;
        s += static_cast<char>(c);
    }
    std::string_view v = s;
    if (v.starts_with('+')) {
        v.remove_prefix(1);
        if (v.starts_with('-')) return false;
    }
    if (v.empty() || v == "-") return false;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && end == v.data() + v.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();

    if (mode % 3 == 0) {
        // Strict UTF-8: what it accepts is exactly what encoding the result gives back.
        const std::string_view bytes = in.Rest();
        std::wstring wide;
        if (Utf8ToWide(bytes, wide))
            KV_FUZZ_CHECK(WideToUtf8(wide) == bytes);
        else
            KV_FUZZ_CHECK(wide.empty());
        for (const std::wstring& line : SplitLines(wide))
            KV_FUZZ_CHECK(line.find_first_of(L"\r\n") == std::wstring::npos);
        return 0;
    }

    if (mode % 3 == 1) {
        const std::wstring text = in.Wide();
        int32_t got = 0, want = 0;
        const bool ok = TryParseInt32(text, got);
        KV_FUZZ_CHECK(ok == ReferenceInt32(text, want));
        if (ok) KV_FUZZ_CHECK(got == want);

        const wchar_t sep = static_cast<wchar_t>(in.Byte() % 4 == 0 ? L'|' : in.Byte());
        std::vector<std::wstring> fields{L"untouched"};
        SplitString(fields, text, sep);
        if (text.empty()) {
            KV_FUZZ_CHECK(fields.size() == 1 && fields[0] == L"untouched");
        } else {
            std::wstring joined;
            for (size_t i = 0; i < fields.size(); ++i) joined += (i ? std::wstring(1, sep) : L"") + fields[i];
            KV_FUZZ_CHECK(joined == text);
        }
        return 0;
    }

    // The search helpers: any text, any marks, any position.
    const std::wstring s = in.Wide(), a = in.Wide(), b = in.Wide();
    const int n = static_cast<int8_t>(in.Byte());
    const int pos = PosFrom(a, s, n);
    const int start = std::max(n, 1);  // not found: start - 1
    KV_FUZZ_CHECK(pos >= start - 1 && pos <= std::max(static_cast<int>(s.size()), start - 1));
    const int at = CharPosN(a.empty() ? L'|' : a[0], s, n);
    KV_FUZZ_CHECK(at >= 0 && at <= static_cast<int>(s.size()));
    KV_FUZZ_CHECK(StrContains(a, s) == (!a.empty() && s.find(a) != std::wstring::npos));
    if (StrContains(a, s)) KV_FUZZ_CHECK(StrContainsNoCase(a, s));
    KV_FUZZ_CHECK(TextBetween(s, a, b).size() <= s.size());
    return 0;
}
