#include "driver/core/numeric/conversions.h"

#include <algorithm>
#include <bit>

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

constexpr unsigned kSmallExponentBits = 5;
constexpr uint32_t kSmallInfinityExponent = LowMask(kSmallExponentBits);
// What a float's exponent field exceeds a small format's by.
constexpr uint32_t kBiasDifference = 127 - 15;

}  // namespace

uint32_t FloatToUFixed(unsigned integerBits, unsigned fractionBits, FixedRounding rounding, float value) {
    if (integerBits == 32) {
        fractionBits = 0;
    }
    YUB_ASSERT(integerBits + fractionBits <= 32);
    if (!(value > 0.0f)) {
        return 0;
    }
    const uint32_t largest = LowMask(integerBits + fractionBits);
    const float scale = static_cast<float>(integerBits == 0 ? largest : uint32_t{1} << fractionBits);
    const float scaled = value * scale + (rounding == FixedRounding::Nearest ? 0.5f : 0.0f);
    return scaled < static_cast<float>(largest) ? static_cast<uint32_t>(scaled) : largest;
}

uint32_t FloatFormat::Encode(float value) const {
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t magnitude = kFloatSign.With(bits, false);
    const uint32_t infinity = kSmallInfinityExponent << mantissaBits;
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
        return sign | std::min((magnitude - kFloatExponent(kBiasDifference)) >> droppedBits, infinity - 1);
    }
    const uint32_t denormalShift = kBiasDifference + 1 - exponent;
    if (denormalShift > kFloatMantissaBits) {
        return sign;
    }
    return sign | (kFloatHiddenBit | kFloatMantissa.Get(bits)) >> denormalShift >> droppedBits;
}

float HalfToFloat(uint16_t half) {
    constexpr unsigned kMantissaBits = kFloat16.mantissaBits;
    const bool negative = TestBit(half, kMantissaBits + kSmallExponentBits);
    const uint32_t exponent = ExtractBits<uint32_t>(half, kMantissaBits, kSmallExponentBits);
    const uint32_t mantissa = half & LowMask(kMantissaBits);
    if (exponent == 0) {
        return static_cast<float>(mantissa) * (negative ? -0x1p-24f : 0x1p-24f);
    }
    const uint32_t floatExponent =
        exponent == kSmallInfinityExponent ? kFloatExponent.kMax : exponent + kBiasDifference;
    return std::bit_cast<float>(kFloatSign(negative) | kFloatExponent(floatExponent) |
                                mantissa << (kFloatMantissaBits - kMantissaBits));
}

uint64_t NonZeroPairMask(std::span<const uint32_t, 4> words) {
    constexpr unsigned kPairsPerWord = 16;
    uint64_t mask = 0;
    for (unsigned pair = 0; pair < 64; ++pair) {
        mask |= uint64_t{ExtractBits(words[pair / kPairsPerWord], pair % kPairsPerWord * 2, 2) != 0} << pair;
    }
    return mask;
}

}  // namespace yub
