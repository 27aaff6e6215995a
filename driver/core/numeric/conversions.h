#pragma once

#include <cstdint>
#include <span>

namespace yub {

enum class FixedRounding { Truncate, Nearest };

// The unsigned fixed-point code of a value, saturated; 0 for a NaN. Without integer bits the code is normalised, so
// that 1.0 gives the largest. The two widths add up to at most 32; with 32 integer bits the fraction bits are ignored.
uint32_t FloatToUFixed(unsigned integerBits, unsigned fractionBits, FixedRounding rounding, float value);

// The fixed-point fields of descriptors: FloatToUFixed that rounds for any non-zero flag, masked to the field's
// integerBits + fractionBits bits.
uint32_t FloatToUFixedField(unsigned integerBits, unsigned fractionBits, uint32_t rounding, float value);
// Its signed twin: two's complement in the field. Without integer bits the range is [-1, 1]; with 32 the value is
// only saturated.
uint32_t FloatToSFixedField(unsigned integerBits, unsigned fractionBits, uint32_t rounding, float value);

// The floor of the base-2 logarithm; 0 below 2.
uint32_t Log2Floor64(uint32_t low, uint32_t high);

// A small floating-point format with five exponent bits.
struct FloatFormat {
    // Truncates the mantissa. What is too large becomes the largest finite value, never infinity; in a format without
    // a sign what is negative becomes 0.
    uint32_t Encode(float value) const;
    // The width of the encoded value.
    constexpr unsigned Bits() const { return (isSigned ? 1 : 0) + kExponentBits + mantissaBits; }

    static constexpr unsigned kExponentBits = 5;
    unsigned mantissaBits;
    bool isSigned;
};

constexpr FloatFormat kFloat16 = {10, true};
constexpr FloatFormat kFloat11 = {6, false};
constexpr FloatFormat kFloat10 = {5, false};
static_assert(kFloat16.Bits() == 16 && kFloat11.Bits() == 11 && kFloat10.Bits() == 10);

// Exact; a NaN keeps its payload.
float HalfToFloat(uint16_t half);

// Bit i of the result tells whether the i-th two-bit field of the words is not zero.
uint64_t NonZeroPairMask(std::span<const uint32_t, 4> words);

}  // namespace yub
