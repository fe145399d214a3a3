// Helpers shared by the fuzz targets: turning the fuzzer's bytes into the inputs the
// parsers take, and a check that stops the run with a message when a property fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv::fuzz {

// A failed property is a finding like a crash: libFuzzer saves the input that caused it.
#define KV_FUZZ_CHECK(cond)                                                                  \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// Reads the input front to back; past the end every read yields zeros or empty text.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    bool Empty() const { return n_ == 0; }
    uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    int32_t Int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    // Text of UTF-16 code units (two bytes each, any value, lone surrogates included), up to
    // a length that the next byte gives.
    std::wstring Wide() {
        const size_t len = Byte();
        std::wstring s;
        for (size_t i = 0; i < len && n_ >= 2; ++i) {
            const uint16_t hi = Byte();
            s += static_cast<wchar_t>(hi << 8 | Byte());
        }
        return s;
    }
    // Narrow text, up to a length that the next byte gives.
    std::string Narrow() {
        const size_t len = std::min<size_t>(Byte(), n_);
        std::string s(reinterpret_cast<const char*>(p_), len);
        p_ += len;
        n_ -= len;
        return s;
    }
    std::string_view Rest() {
        std::string_view s(reinterpret_cast<const char*>(p_), n_);
        p_ += n_;
        n_ = 0;
        return s;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// All the input as UTF-16 code units, two bytes each (an odd last byte is dropped).
inline std::wstring WideUnits(std::string_view bytes) {
    std::wstring s;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        s += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]));
    return s;
}

}  // namespace kv::fuzz
