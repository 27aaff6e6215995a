#pragma once

#include <cstdint>

namespace yub::sc {

// Two channels with one number hold the same 32 bits. Negative numbers stand for constants.
using ValueNumber = int32_t;

inline constexpr ValueNumber kNoNumber = 0;
inline constexpr ValueNumber kUndefinedNumber = 1;
inline constexpr ValueNumber kUnwrittenNumber = 2;  // Also of a source whose definition has not been numbered.
inline constexpr ValueNumber kAnyNumber = 3;        // Not known yet: equals every number in a destination.
inline constexpr ValueNumber kFirstValueNumber = 5;
inline constexpr ValueNumber kFirstConstantNumber = -3;

constexpr bool IsConstantNumber(ValueNumber number) {
    return number < 0;
}

enum class SignClass : uint8_t { Unknown, Negative, NonPositive, Zero, NonZero, NonNegative, Positive };

enum class RangeClass : uint8_t { Unknown, One, Zero, MinusOne, ZeroToOne, MinusOneToZero };

// What is known about a value besides its identity.
struct ValueClasses {
    SignClass sign = SignClass::Unknown;
    RangeClass range = RangeClass::Unknown;

    bool operator==(const ValueClasses&) const = default;
};

}  // namespace yub::sc
