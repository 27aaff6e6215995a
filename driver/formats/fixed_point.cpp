/*
 * Turns floats into saturated signed fixed-point codes and supplies the bit-width limits that the
 * conversion and the clear-colour test use.
 */
#include "driver/formats/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/bits.h"

namespace yub::iop {

int32_t ConvertFloatToFixed(uint32_t integerBits, uint32_t fractionBits, bool round, float value) {
    if (std::isnan(value)) {
        return 0;
    }
    int32_t lowest = std::numeric_limits<int32_t>::min();
    int32_t highest = std::numeric_limits<int32_t>::max();
    float x = value;
    if (integerBits == 0) {
        const auto scale = static_cast<int32_t>(MaxSignedOfBits(fractionBits));
        highest = scale;
        lowest = -scale;
        x = static_cast<float>(scale) * std::clamp(value, -1.0f, 1.0f);
    } else if (integerBits < 32) {
        // With 8 integer and 8 fraction bits, scale is 256 and top 128, so codes run from -32768
        // to 32767.
        const double scale = std::ldexp(1.0, static_cast<int>(fractionBits));
        const double top = std::ldexp(1.0, static_cast<int>(integerBits) - 1);
        const double upper = top - 1.0 / scale;
        lowest = static_cast<int32_t>(scale * -top);
        highest = static_cast<int32_t>(scale * upper);
        x = static_cast<float>(scale) * std::clamp(value, static_cast<float>(-top), static_cast<float>(upper));
    }
    // The final cast truncates, so half is added away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (round) {
        x = x > 0.0f ? x + 0.5f : x - 0.5f;
    }
    // Tested before the cast, because converting a float outside int32_t is undefined; the float
    // of the largest int32_t is already 2^31.
    if (x >= static_cast<float>(highest)) {
        return highest;
    }
    if (x <= static_cast<float>(lowest)) {
        return lowest;
    }
    return static_cast<int32_t>(x);
}

uint32_t MaskOfBits(uint32_t n) {
    return LowMask(n);
}

uint32_t MaxSignedOfBits(uint32_t n) {
    if (n >= 32) {
        return std::numeric_limits<int32_t>::max();
    }
    return n < 2 ? 0 : LowMask(n - 1);
}

}  // namespace yub::iop
