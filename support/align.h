#pragma once

#include <concepts>
#include <type_traits>

namespace yub {

// The alignment or divisor may be any non-zero number, not only a power of two.

template <std::integral T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor) {
    return value / divisor + (value % divisor > 0);
}

template <std::integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
    return DivideRoundingUp(value, alignment) * alignment;
}

template <std::integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
    return value - value % alignment;
}

template <std::integral T>
constexpr bool IsAligned(T value, std::type_identity_t<T> alignment) {
    return value % alignment == 0;
}

}  // namespace yub
