/*
 * Takes one byte at a time through a table computed at compile time, so each byte costs one
 * lookup, one shift and two exclusive-ors.
 */
#include "driver/device/tiles/crc64.h"

#include <array>

namespace yub {
namespace {

constexpr uint64_t kReflectedPolynomial = 0xE060034000F0D50B;

constexpr std::array<uint64_t, 256> MakeTable() {
    std::array<uint64_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint64_t remainder = byte;
        for (int bit = 0; bit < 8; ++bit) {
            remainder = remainder & 1 ? remainder >> 1 ^ kReflectedPolynomial : remainder >> 1;
        }
        table[byte] = remainder;
    }
    return table;
}

constexpr std::array<uint64_t, 256> kTable = MakeTable();
// Byte 0x80 shifts down to 1 in seven steps, and the eighth step turns it into the polynomial
// itself.
static_assert(kTable[128] == kReflectedPolynomial);

}  // namespace

// A null pointer counts as no data, whatever the length.
uint64_t Crc64(const void* data, size_t length) {
    uint64_t remainder = ~uint64_t{0};
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t index = 0; bytes && index < length; ++index) {
        remainder = kTable[(remainder ^ bytes[index]) & 0xFF] ^ remainder >> 8;
    }
    return remainder;
}

}  // namespace yub
