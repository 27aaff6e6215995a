#pragma once

#include "support/bits.h"

namespace yub::sim {

enum class Rounding : uint8_t { NearestEven, Up, Down, TowardZero };

// The mode register. From generation 15 on, 16-bit floats follow the fields of the doubles.
namespace mode_field {
inline constexpr BitField<0, 2, Rounding> kSingleRounding;
inline constexpr BitField<2, 2, Rounding> kDoubleRounding;
inline constexpr BitFlag<4> kSingleDenormalInputs;
inline constexpr BitFlag<5> kSingleDenormalResults;
inline constexpr BitFlag<6> kDoubleDenormalInputs;
inline constexpr BitFlag<7> kDoubleDenormalResults;
inline constexpr BitFlag<8> kClampNanToZero;
inline constexpr BitFlag<9> kIeee;
}  // namespace mode_field

// `floatMode` holds the rounding and denormal fields, as a compile reports them.
constexpr uint32_t ModeWord(uint32_t floatMode, bool clampNanToZero, bool ieee) {
    return floatMode | mode_field::kClampNanToZero(clampNanToZero) | mode_field::kIeee(ieee);
}

}  // namespace yub::sim
