// Source and output modifiers, applied to constants.

#include <bit>
#include <cmath>

#include "compiler/ir/inst.h"

namespace yub::sc {

// Clamps to 0 through 1: 2.5 gives 1, -3 gives 0, 0.25 stays. Without saturation the bits pass
// unchanged, a NaN too.
uint32_t ScInst::ApplySaturate(uint32_t bits) const {
    const float value = std::bit_cast<float>(bits);
    if (!Saturates()) {
        return bits;
    }
    // A NaN becomes 0.
    return std::bit_cast<uint32_t>(value > 0.0f ? std::fmin(value, 1.0f) : 0.0f);
}

// Scales by a power of two: 1.5 with a shift of 2 gives 6.
uint32_t ScInst::ApplyOutputShift(uint32_t bits) const {
    return outShift == 0 ? bits : std::bit_cast<uint32_t>(std::ldexp(std::bit_cast<float>(bits), outShift));
}

uint32_t ScInst::ApplySrcNegate(int index, uint32_t bits) const {
    constexpr uint32_t kSignBit = 0x80000000;
    return SrcNegate(index) ? bits ^ kSignBit : bits;
}

bool PowerOfTwoExponent(int32_t& exponent, float scale) {
    constexpr int32_t kMaxShift = 3;
    // 2 to the power of each shift from -kMaxShift up, each exact.
    constexpr float kPowers[2 * kMaxShift + 1] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    // Only exact matches count: 0.25 is found at shift -2. On failure exponent is not written.
    for (int32_t shift = -kMaxShift; shift <= kMaxShift; ++shift) {
        if (scale == kPowers[shift + kMaxShift]) {
            exponent = shift;
            return true;
        }
    }
    return false;
}

int16_t ScaleToShift(float scale) {
    // The initial 0 is the result for a scale that is no listed power, such as 3.
    int32_t shift = 0;
    PowerOfTwoExponent(shift, scale);
    return static_cast<int16_t>(shift);
}

}  // namespace yub::sc
