/*
 * Converts between the raw bits of a floating-point format and a host double, and switches the
 * host's rounding mode for a scope. Singles and doubles go through the host's own types, while
 * other formats are taken apart and built with integer steps. Narrowing rounds in whatever mode
 * the host has at that moment, so a HostRounding has to be alive around Bits for another mode to
 * count.
 */
#include "sim/gpu/alu/float_format.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

namespace yub::sim {
namespace {

// For the formats that the host does not have.
double SmallValue(const FloatFormat& format, uint64_t bits) {
    uint64_t mantissa = bits & (format.smallestNormal - 1);
    int exponent = format.ExponentField(bits);
    // A zero exponent field has no hidden bit but shares the scale of field 1.
    double magnitude = std::ldexp(exponent ? format.smallestNormal + mantissa : mantissa,
                                  std::max(exponent, 1) - format.bias - static_cast<int>(format.mantissaBits));
    if ((bits & format.infinity) == format.infinity) {
        magnitude = mantissa ? NAN : INFINITY;
    }
    return bits & format.signBit ? -magnitude : magnitude;
}

uint64_t SmallBits(const FloatFormat& format, double value) {
    uint64_t sign = std::signbit(value) ? format.signBit : 0;
    if (!std::isfinite(value)) {
        return sign | format.infinity | (std::isnan(value) ? format.quietBit : 0);
    }
    int exponent = std::max(value == 0 ? 0 : std::ilogb(value) + format.bias, 1);
    // The signed value is rounded, not its magnitude, so that upward and downward modes go the
    // right way.
    double steps = std::nearbyint(std::ldexp(value, format.mantissaBits + format.bias - exponent));
    // The hidden bit carries into the exponent field.
    uint64_t magnitude = (exponent - 1) * format.smallestNormal + static_cast<uint64_t>(std::abs(steps));
    if (magnitude < format.infinity) {
        return sign | magnitude;
    }
    int rounding = std::fegetround();
    bool roundsAway = rounding == FE_TONEAREST || rounding == (sign ? FE_DOWNWARD : FE_UPWARD);
    // A mode that rounds toward zero for this sign stops at the largest finite value, one below
    // infinity's bits.
    return sign | (roundsAway ? format.infinity : format.infinity - 1);
}

// Whether it would stay below the smallest normal if it were rounded with an unbounded exponent.
bool IsTinySingle(double value) {
    // Doubling lifts the value out of the single's denormals, so the cast rounds at full
    // precision.
    return std::abs(static_cast<float>(value * 2)) < 2 * std::numeric_limits<float>::min();
}

}  // namespace

const FloatFormat& FloatFormat::OfSize(uint32_t bytes) {
    return bytes == 2 ? kHalf : bytes == 8 ? kDouble : kSingle;
}

double FloatFormat::Value(uint64_t bits, bool keepDenormals) const {
    if (!keepDenormals && !(bits & infinity)) {
        bits &= signBit;
    }
    switch (mantissaBits) {
    case kSingle.mantissaBits: return std::bit_cast<float>(static_cast<uint32_t>(bits));
    case kDouble.mantissaBits: return std::bit_cast<double>(bits);
    default: return SmallValue(*this, bits);
    }
}

uint64_t FloatFormat::Bits(double value, bool keepDenormals) const {
    uint64_t bits;
    switch (mantissaBits) {
    case kSingle.mantissaBits:
        bits = std::bit_cast<uint32_t>(static_cast<float>(value));
        // 2^-126 - 2^-150 rounds up to the smallest normal, yet is tiny and must flush to a signed
        // zero.
        if (!keepDenormals && (bits & ~signBit) == smallestNormal && IsTinySingle(value)) {
            return bits & signBit;
        }
        break;
    case kDouble.mantissaBits: bits = std::bit_cast<uint64_t>(value); break;
    default: bits = SmallBits(*this, value); break;
    }
    return keepDenormals || bits & infinity ? bits : bits & signBit;
}

HostRounding::HostRounding(Rounding rounding) : previous_(std::fegetround()) {
    constexpr int kHostModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    // The table follows the order of Rounding's enumerators.
    current_ = kHostModes[ToUnderlying(rounding)];
    if (current_ != previous_) {
        std::fesetround(current_);
    }
}

HostRounding::~HostRounding() {
    if (current_ != previous_) {
        std::fesetround(previous_);
    }
}

}  // namespace yub::sim
