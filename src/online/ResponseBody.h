// The bytes of an HTTP response body turned into the text the program works with. Portable,
// so the decoding can be tested and fuzzed without Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

// A body is used up to this many bytes; this bounds the size of a downloadable database.
inline constexpr size_t kMaxResponseBytes = 999001;

struct ResponseText {
    std::wstring Text;
    bool Cut = false;       // the body ran past kMaxResponseBytes or held a zero byte
    bool Utf8Valid = true;  // the used bytes were well-formed UTF-8
};

// At most the first kMaxResponseBytes bytes, ended at the first zero byte, decoded as UTF-8
// (each malformed byte reads as U+FFFD), with every byte-order mark at the start removed.
ResponseText DecodeResponseBody(std::string_view bytes);

}  // namespace kv
