#pragma once

#include <array>
#include <cstdint>

namespace yub::sc {

// A set of slot or register numbers in a client record. Numbers beyond it are never members.
template <uint32_t Size>
struct ScBitMask {
    std::array<uint32_t, Size / 32> words{};

    constexpr bool Test(uint32_t n) const { return n < Size && ((words[n / 32] >> (n % 32)) & 1); }
    constexpr void Set(uint32_t n) {
        if (n < Size) {
            words[n / 32] |= 1u << (n % 32);
        }
    }
    constexpr void Clear(uint32_t n) {
        if (n < Size) {
            words[n / 32] &= ~(1u << (n % 32));
        }
    }
    constexpr bool operator==(const ScBitMask&) const = default;
};

}  // namespace yub::sc
