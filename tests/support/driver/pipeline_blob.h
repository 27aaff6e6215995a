/*
 * Finds a section of a 32-bit little-endian ELF image by walking its section headers, and copies
 * its bytes out.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace yub::test {

// The bytes of a section of a pipeline blob, found by name; none when it is missing.
inline std::optional<std::vector<uint8_t>> ElfSection(const std::vector<uint8_t>& blob, std::string_view name) {
    auto u32 = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, blob.data() + at, 4);
        return value;
    };
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(blob[at] | blob[at + 1] << 8); };
    const uint32_t sections = u32(32);
    // The halfword at 50 indexes the header of the table of section names: for index 3, the
    // table's offset is read at sections + 120 + 16.
    const uint32_t names = u32(sections + 40 * u16(50) + 16);
    for (uint32_t i = 0; i < u16(48); ++i) {
        const size_t header = sections + 40 * size_t{i};
        // A header's first word is an offset into that table, where each name ends in a zero byte.
        if (reinterpret_cast<const char*>(blob.data() + names + u32(header)) == name) {
            const uint32_t offset = u32(header + 16);
            return std::vector<uint8_t>(blob.begin() + offset, blob.begin() + offset + u32(header + 20));
        }
    }
    return std::nullopt;
}

}  // namespace yub::test
