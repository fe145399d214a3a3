// The block history file 拦截记录.txt: any bytes, with or without a byte-order mark. Every
// line must split into its three cells, and the lines must read back unchanged after the
// program writes them.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "portable/Latin1.h"
#include "rules/History.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const AnsiCodec codec = test::Latin1();
    const std::vector<std::wstring> lines = DecodeHistory(bytes, codec);

    for (const std::wstring& line : lines) {
        KV_FUZZ_CHECK(line.find_first_of(L"\r\n") == std::wstring::npos);
        const HistoryCells cells = SplitHistoryEntry(line);
        // With two or more "|" the cells put together give the line back.
        if (std::count(line.begin(), line.end(), L'|') >= 2)
            KV_FUZZ_CHECK(FormatHistoryLine(cells.Title, cells.ExeName, cells.Time) == line);
        else
            KV_FUZZ_CHECK(cells.Time.size() <= line.size() && cells.ExeName.empty());
    }

    // Written and read again, the lines come back as they were. (A lone surrogate has no
    // UTF-8 form and is written as U+FFFD, so lines with one are left out of this check.)
    const bool writable = std::none_of(lines.begin(), lines.end(), [](const std::wstring& l) {
        for (size_t i = 0; i < l.size(); ++i) {
            const unsigned c = static_cast<uint16_t>(l[i]);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < l.size() &&
                (static_cast<uint16_t>(l[i + 1]) & 0xFC00) == 0xDC00) {
                ++i;
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) return true;
        }
        return false;
    });
    if (writable) KV_FUZZ_CHECK(DecodeHistory(EncodeHistory(lines, codec), codec) == lines);
    return 0;
}
