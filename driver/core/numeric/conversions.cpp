/*
 * Converts between floats and the narrower codes of descriptors and texels, and adds two small bit
 * helpers. The fixed-point functions scale, round and saturate in float arithmetic, the signed one
 * working out its own range. FloatFormat::Encode and HalfToFloat mostly work on the float's bit
 * pattern, moving the exponent from one bias to the other.
 */
#include "driver/core/numeric/conversions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "support/assert.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr unsigned kFloatMantissaBits = 23;
constexpr BitField<0, kFloatMantissaBits> kFloatMantissa;
constexpr BitField<kFloatMantissaBits, 8> kFloatExponent;
constexpr BitFlag<31> kFloatSign;
constexpr uint32_t kFloatInfinity = kFloatExponent.kMask;
constexpr uint32_t kFloatHiddenBit = 1 << kFloatMantissaBits;

constexpr unsigned kSmallExponentBits = FloatFormat::kExponentBits;
constexpr uint32_t kSmallInfinityExponent = LowMask(kSmallExponentBits);
// What a float's exponent field exceeds a small format's by.
constexpr uint32_t kBiasDifference = 127 - 15;

}  // namespace

uint32_t FloatToUFixed(unsigned integerBits, unsigned fractionBits, FixedRounding rounding, float value) {
    if (integerBits == 32) {
        fractionBits = 0;
    }
    YUB_ASSERT(integerBits + fractionBits <= 32);
    // Written as a negation so that a NaN, which fails every ordered comparison, also gives 0.
    if (!(value > 0.0f)) {
        return 0;
    }
    const uint32_t largest = LowMask(integerBits + fractionBits);
    // Eight fraction bits alone scale by 255: 0.5 becomes 127.5, and 128 after rounding. With four
    // integer bits added the scale is 256, and 1.5 becomes 384.
    const float scale = static_cast<float>(integerBits == 0 ? largest : uint32_t{1} << fractionBits);
    const float scaled = value * scale + (rounding == FixedRounding::Nearest ? 0.5f : 0.0f);
    // Tested before the cast, as casting a float that the integer cannot hold is undefined;
    // infinity ends here as the largest code.
    return scaled < static_cast<float>(largest) ? static_cast<uint32_t>(scaled) : largest;
}

uint32_t FloatToUFixedField(unsigned integerBits, unsigned fractionBits, uint32_t rounding, float value) {
    const uint32_t code = FloatToUFixed(integerBits, fractionBits,
                                        rounding != 0 ? FixedRounding::Nearest : FixedRounding::Truncate, value);
    return integerBits + fractionBits >= 32 ? code : code & LowMask(integerBits + fractionBits);
}

uint32_t FloatToSFixedField(unsigned integerBits, unsigned fractionBits, uint32_t rounding, float value) {
    const unsigned width = integerBits == 32 ? 32 : integerBits + fractionBits;
    YUB_ASSERT(width <= 32 && width > 0);
    float low = 0;
    float high = 0;
    float scale = 1;
    int64_t largest = 0;
    int64_t smallest = 0;
    bool clamps = true;
    if (integerBits == 32) {
        clamps = false;
        largest = INT32_MAX;
        smallest = INT32_MIN;
    } else if (integerBits == 0) {
        low = -1.0f;
        high = 1.0f;
        largest = (int64_t{1} << (fractionBits - 1)) - 1;
        smallest = -largest;
        scale = static_cast<float>(largest);
    } else {
        low = -std::ldexp(1.0f, static_cast<int>(integerBits) - 1);
        // Four integer and four fraction bits range from -8 to 7.9375, which at scale 16 are the
        // codes -128 to 127.
        high = std::ldexp(1.0f, static_cast<int>(integerBits) - 1) - std::ldexp(1.0f, -static_cast<int>(fractionBits));
        scale = std::ldexp(1.0f, static_cast<int>(fractionBits));
        largest = static_cast<int64_t>(high * scale);
        smallest = static_cast<int64_t>(low * scale);
    }
    // Has to come before the cast below: a NaN passes through the clamp and fails both limit
    // tests.
    if (std::isnan(value)) {
        return 0;
    }
    if (clamps) {
        value = std::clamp(value, low, high);
    }
    float product = value * scale;
    if (rounding != 0) {
        // The cast drops the fraction towards zero, so the half is added away from zero: -2.6
        // becomes -3.1, then -3.
        product += product > 0 ? 0.5f : -0.5f;
    }
    int64_t code = 0;
    if (product >= static_cast<float>(largest)) {
        code = largest;
    } else if (product <= static_cast<float>(smallest)) {
        code = smallest;
    } else {
        code = static_cast<int64_t>(product);
    }
    const auto bits = static_cast<uint32_t>(code);
    return width >= 32 ? bits : bits & LowMask(width);
}

uint32_t Log2Floor64(uint32_t low, uint32_t high) {
    const uint64_t value = Join64(low, high);
    return value < 2 ? 0 : static_cast<uint32_t>(std::bit_width(value) - 1);
}

uint32_t FloatFormat::Encode(float value) const {
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t magnitude = kFloatSign.With(bits, false);
    const uint32_t infinity = kSmallInfinityExponent << mantissaBits;
    // Patterns above infinity's are NaNs. They are handled before the sign test, so a negative NaN
    // stays a NaN in an unsigned format.
    if (magnitude > kFloatInfinity) {
        return infinity | LowMask(mantissaBits);
    }
    if (kFloatSign.Get(bits) && !isSigned) {
        return 0;
    }
    const uint32_t sign = uint32_t{kFloatSign.Get(bits)} << (kSmallExponentBits + mantissaBits);
    if (magnitude == kFloatInfinity) {
        return sign | infinity;
    }
    const unsigned droppedBits = kFloatMantissaBits - mantissaBits;
    const uint32_t exponent = kFloatExponent.Get(bits);
    if (exponent > kBiasDifference) {
        // For 1.0 in kFloat16, 0x3F800000 less 0x38000000 is 0x07800000, and dropping 13 bits
        // leaves 0x3C00. The cap is the code just below infinity, 0x7BFF.
        return sign | std::min((magnitude - kFloatExponent(kBiasDifference)) >> droppedBits, infinity - 1);
    }
    // Below the smallest normal exponent the hidden bit is written out and shifted down: 2^-15 has
    // exponent 112, shifts by 1 and gives 0x200 in kFloat16.
    const uint32_t denormalShift = kBiasDifference + 1 - exponent;
    if (denormalShift > kFloatMantissaBits) {
        return sign;
    }
    return sign | (kFloatHiddenBit | kFloatMantissa.Get(bits)) >> denormalShift >> droppedBits;
}

float HalfToFloat(uint16_t half) {
    constexpr unsigned kMantissaBits = kFloat16.mantissaBits;
    // The value of a denormal's lowest mantissa bit.
    constexpr float kDenormalStep = 0x1p-24f;
    const bool negative = TestBit(half, kMantissaBits + kSmallExponentBits);
    const uint32_t exponent = ExtractBits<uint32_t>(half, kMantissaBits, kSmallExponentBits);
    const uint32_t mantissa = half & LowMask(kMantissaBits);
    if (exponent == 0) {
        return static_cast<float>(mantissa) * (negative ? -kDenormalStep : kDenormalStep);
    }
    // Exponent 31 maps to 255 so that infinities and NaNs stay what they are; others gain 112, so
    // 15 becomes 127.
    const uint32_t floatExponent =
        exponent == kSmallInfinityExponent ? kFloatExponent.kMax : exponent + kBiasDifference;
    return std::bit_cast<float>(kFloatSign(negative) | kFloatExponent(floatExponent) |
                                mantissa << (kFloatMantissaBits - kMantissaBits));
}

uint64_t NonZeroPairMask(std::span<const uint32_t, 4> words) {
    constexpr unsigned kPairsPerWord = 16;
    uint64_t mask = 0;
    for (unsigned pair = 0; pair < 64; ++pair) {
        // Pair 17 is bits 2 and 3 of word 1.
        mask |= uint64_t{ExtractBits(words[pair / kPairsPerWord], pair % kPairsPerWord * 2, 2) != 0} << pair;
    }
    return mask;
}

}  // namespace yub
