#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace yub {

template <typename E>
constexpr std::underlying_type_t<E> ToUnderlying(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

// The lowest `count` bits set; `count` may be the whole width.
template <std::unsigned_integral T = uint32_t>
constexpr T LowMask(unsigned count) {
    return count >= sizeof(T) * 8 ? static_cast<T>(~T{0}) : static_cast<T>((T{1} << count) - 1);
}

template <std::unsigned_integral T>
constexpr T ExtractBits(T word, unsigned first, unsigned count) {
    return (word >> first) & LowMask<T>(count);
}

constexpr bool TestBit(uint64_t word, unsigned bit) {
    return (word >> bit) & 1;
}

// Reads the lowest `count` bits (1 to 32) as a two's-complement number.
constexpr int32_t SignExtend(uint32_t value, unsigned count) {
    return static_cast<int32_t>(value << (32 - count)) >> (32 - count);
}

constexpr uint32_t Low32(uint64_t value) {
    return static_cast<uint32_t>(value);
}

constexpr uint32_t High32(uint64_t value) {
    return static_cast<uint32_t>(value >> 32);
}

// A dword of four copies of the low byte of `value`, or of two copies of its low half.
constexpr uint32_t RepeatByte(uint32_t value) {
    return (value & 0xFFu) * 0x01010101u;
}
constexpr uint32_t RepeatHalf(uint32_t value) {
    return (value & 0xFFFFu) * 0x00010001u;
}

constexpr uint64_t Join64(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

// A named field of a 32-bit word:
//     constexpr BitField<8, 4, TileMode> kTileMode;
//     word = kTileMode(TileMode::Linear) | kPitch(pitch - 1);
//     TileMode mode = kTileMode.Get(word);
template <unsigned First, unsigned Count, typename T = uint32_t>
struct BitField {
    static_assert(Count > 0 && First + Count <= 32);
    static constexpr unsigned kFirst = First;
    static constexpr uint32_t kMax = LowMask(Count);
    static constexpr uint32_t kMask = kMax << First;

    // The value in the field's position, cut to its width.
    constexpr uint32_t operator()(T value) const { return (static_cast<uint32_t>(value) << First) & kMask; }
    constexpr T Get(uint32_t word) const {
        if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(SignExtend(word >> First, Count));
        } else {
            return static_cast<T>((word & kMask) >> First);
        }
    }
    constexpr void Set(uint32_t& word, T value) const { word = With(word, value); }
    constexpr uint32_t With(uint32_t word, T value) const { return (word & ~kMask) | (*this)(value); }
};

template <unsigned Bit>
using BitFlag = BitField<Bit, 1, bool>;

}  // namespace yub
