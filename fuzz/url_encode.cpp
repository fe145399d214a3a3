// Texts that go into the update service's query strings (rule fields from any window, the
// user's input): any UTF-16, lone surrogates included. The result must be plain URL text
// that decodes back to the text's UTF-8 bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "online/UrlEncode.h"
#include "rules/StrUtil.h"

using namespace kv;

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool spaceAsPlus = data[0] & 1;
    const std::wstring text = fuzz::WideUnits(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const std::wstring encoded = UrlEncode(text, spaceAsPlus);

    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const wchar_t c = encoded[i];
        if (c == L'%') {
            KV_FUZZ_CHECK(i + 2 < encoded.size());
            const int hi = HexValue(encoded[i + 1]), lo = HexValue(encoded[i + 2]);
            KV_FUZZ_CHECK(hi >= 0 && lo >= 0);
            decoded += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else if (c == L'+') {
            KV_FUZZ_CHECK(spaceAsPlus);
            decoded += ' ';
        } else {
            KV_FUZZ_CHECK((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                          c == L'-' || c == L'.' || c == L'_');
            decoded += static_cast<char>(c);
        }
    }
    KV_FUZZ_CHECK(decoded == WideToUtf8(text));
    return 0;
}
