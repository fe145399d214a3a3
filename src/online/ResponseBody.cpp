/*
 * Caps a response body's length, stops it at its first zero byte, decodes it as UTF-8 and strips
 * leading byte-order marks.
 */
#include "online/ResponseBody.h"

#include "rules/StrUtil.h"

namespace kv {

ResponseText DecodeResponseBody(std::string_view bytes) {
    ResponseText r;
    if (bytes.size() > kMaxResponseBytes) {
        bytes = bytes.substr(0, kMaxResponseBytes);
        r.Cut = true;
    }
    // Runs after the cap, so a zero byte past kMaxResponseBytes is never looked for.
    if (size_t zero = bytes.find('\0'); zero != std::string_view::npos) {
        bytes = bytes.substr(0, zero);
        r.Cut = true;
    }
    r.Utf8Valid = Utf8ToWideLenient(bytes, r.Text);
    size_t bom = 0;
    while (bom < r.Text.size() && r.Text[bom] == static_cast<wchar_t>(0xFEFF)) ++bom;
    r.Text.erase(0, bom);
    return r;
}

}  // namespace kv
