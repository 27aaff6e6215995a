#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "tests/compiler/mcanalysis/alu_emu/host_flags.h"

// Halves from the host's doubles, for the tests that check the ALU model against host arithmetic.

namespace yub::sc {

inline constexpr int kHostModes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

// The host's floor in any rounding mode. With optimisation the compiler expands floor into arithmetic that follows
// the mode, which rounding down gives -0 for a positive fraction; a whole number has the sign of its value.
template <typename T>
T HostFloor(T v) {
    return std::copysign(std::floor(v), v);
}

inline double HalfValue(uint32_t h) {
    const int exp = (h >> 10) & 31;
    const double mant = h & 0x3FF;
    // A zero is not scaled: the 32-bit C library's scaling gives -0 for +0 rounding downward.
    double magnitude = exp == 0 ? (mant == 0 ? 0.0 : std::ldexp(mant, -24)) : std::ldexp(1024 + mant, exp - 25);
    if (exp == 31) {
        magnitude = mant != 0 ? NAN : INFINITY;
    }
    return h & 0x8000 ? -magnitude : magnitude;
}

inline bool IsHalfNan(uint32_t h) {
    return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}

// A finite double rounded to a half in the host's current mode, with the exceptions IEEE 754 raises for it.
inline uint32_t HalfOf(double v, uint32_t& word) {
    using namespace alu_exception;
    const uint32_t sign = std::signbit(v) ? 0x8000 : 0;
    if (v == 0 || std::isinf(v)) {
        return sign | (v == 0 ? 0 : 0x7C00);
    }
    const int e = std::ilogb(v);
    // With an unbounded exponent, for tininess; then on the grid of the format.
    const double unbounded = std::ldexp(std::nearbyint(std::ldexp(v, 10 - e)), e - 10);
    const double rounded = e < -14 ? std::ldexp(std::nearbyint(std::ldexp(v, 24)), -24) : unbounded;
    const bool inexact = rounded != v;
    word |= inexact ? kInexact : 0;
    if (std::abs(rounded) > 65504) {
        word |= kOverflowInexact;
        const int mode = std::fegetround();
        const bool toInfinity = mode == FE_TONEAREST || mode == (sign ? FE_DOWNWARD : FE_UPWARD);
        return sign | (toInfinity ? 0x7C00 : 0x7BFF);
    }
    if (std::abs(unbounded) < 0x1p-14 && inexact) {
        word |= kUnderflow;
    }
    const double magnitude = std::abs(rounded);
    if (magnitude < 0x1p-14) {
        return sign | static_cast<uint32_t>(std::ldexp(magnitude, 24));
    }
    const int re = std::ilogb(magnitude);
    return sign | static_cast<uint32_t>(re + 15) << 10 |
           (static_cast<uint32_t>(std::ldexp(magnitude, 10 - re)) & 0x3FF);
}

// Doubles hold no signalling NaN: a signalling half among the operands raises invalid on the host here.
inline void RaiseForSignallingHalves(std::initializer_list<uint64_t> operands) {
    for (uint64_t h : operands) {
        if (IsHalfNan(static_cast<uint32_t>(h)) && !(h & 0x200)) {
            RaiseHostFlags(FE_INVALID);
        }
    }
}

// The same, with the exceptions raised on the host, beside those of the double arithmetic that gave `v`.
inline uint64_t HostHalf(double v) {
    if (std::isnan(v)) {
        return 0x7E00;
    }
    uint32_t word = 0;
    const uint32_t bits = HalfOf(v, word);
    using namespace alu_exception;
    RaiseHostFlags((word & kInexact ? FE_INEXACT : 0) | (word & kOverflow ? FE_OVERFLOW : 0) |
                   (word & kUnderflow ? FE_UNDERFLOW : 0));
    return bits;
}

}  // namespace yub::sc
