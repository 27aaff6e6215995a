#pragma once

#include <cstdint>

namespace yub::sc {

// The unsigned 128-bit integer in which the double-precision fused multiply-add and the 2/pi window keep their exact
// intermediate values. Every shift count is valid: a count past the width gives zero.
struct Uint128 {
    uint64_t hi = 0;
    uint64_t lo = 0;

    constexpr bool Greater(const Uint128& other) const { return hi != other.hi ? hi > other.hi : lo > other.lo; }

    constexpr void ShiftRight(uint32_t n) {
        if (n >= 64) {
            lo = n - 64 >= 64 ? 0 : hi >> (n - 64);
            hi = 0;
        } else if (n > 0) {
            lo = lo >> n | hi << (64 - n);
            hi >>= n;
        }
    }

    constexpr Uint128& ShiftRightCopy(Uint128& out, uint32_t n) const {
        out = n >= 128 ? Uint128{} : *this;
        if (n < 128) {
            out.ShiftRight(n);
        }
        return out;
    }

    constexpr void ShiftLeft(uint32_t n) {
        if (n >= 128) {
            hi = lo = 0;
        } else if (n >= 64) {
            hi = lo << (n - 64);
            lo = 0;
        } else if (n > 0) {
            hi = hi << n | lo >> (64 - n);
            lo <<= n;
        }
    }

    // The low halves are added as 63-bit numbers so that the carry out of bit 63 can be counted without a wider type.
    constexpr Uint128& Add(Uint128& out, const Uint128& other) const {
        constexpr uint64_t kLow63 = ~uint64_t{0} >> 1;
        uint64_t low = (lo & kLow63) + (other.lo & kLow63);
        uint64_t count = (low >> 63) + (lo >> 63) + (other.lo >> 63);
        uint64_t high = hi + other.hi + (count >> 1);
        out.lo = (low & kLow63) | (count & 1) << 63;
        out.hi = high;
        return out;
    }

    constexpr void AddU64(uint64_t x) { Add(*this, Uint128{0, x}); }

    constexpr bool operator==(const Uint128&) const = default;
};

}  // namespace yub::sc
