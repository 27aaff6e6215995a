#pragma once

#include <cstdint>

namespace yub::iop {

// The signed fixed-point code of a value with that many integer bits (the sign included) and fraction bits,
// saturated, as a two's-complement number; 0 for a NaN. Without integer bits the code is normalised: 1.0 gives
// 2^(fraction bits - 1) - 1 and the most negative code is never produced. With 32 integer bits the value is only
// saturated and truncated.
int32_t ConvertFloatToFixed(uint32_t integerBits, uint32_t fractionBits, bool round, float value);

// All ones in the lowest n bits.
uint32_t MaskOfBits(uint32_t n);
// The largest value of an n-bit two's-complement number; 0 below two bits.
uint32_t MaxSignedOfBits(uint32_t n);

}  // namespace yub::iop
