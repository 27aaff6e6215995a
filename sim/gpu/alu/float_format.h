#pragma once

#include <cstdint>

#include "sim/gpu/alu/float_mode.h"

namespace yub::sim {

// A binary floating-point format. The simulator computes in doubles, which hold every value of every format.
struct FloatFormat {
    constexpr FloatFormat(uint32_t exponentWidth, uint32_t mantissaWidth)
        : mantissaBits(mantissaWidth),
          bias((1 << (exponentWidth - 1)) - 1),
          signBit(uint64_t{1} << (exponentWidth + mantissaWidth)),
          smallestNormal(uint64_t{1} << mantissaWidth),
          infinity(signBit - smallestNormal),
          quietBit(smallestNormal >> 1),
          one(static_cast<uint64_t>(bias) << mantissaWidth) {}

    // Of 2, 4 or 8 bytes.
    static const FloatFormat& OfSize(uint32_t bytes);

    bool IsNan(uint64_t bits) const { return (bits & (signBit - 1)) > infinity; }
    bool IsSignallingNan(uint64_t bits) const { return IsNan(bits) && !(bits & quietBit); }
    int ExponentField(uint64_t bits) const { return static_cast<int>((bits & infinity) >> mantissaBits); }
    uint64_t Flushed(uint64_t bits) const { return bits & infinity ? bits : bits & signBit; }
    uint64_t DefaultNan() const { return signBit | infinity | quietBit; }
    double Largest() const { return Value(infinity - 1); }

    double Value(uint64_t bits, bool keepDenormals = true) const;
    // Rounds as the host does at the moment; see HostRounding.
    uint64_t Bits(double value, bool keepDenormals = true) const;

    uint32_t mantissaBits;
    int bias;
    uint64_t signBit;
    // Bit patterns.
    uint64_t smallestNormal;
    uint64_t infinity;
    uint64_t quietBit;
    uint64_t one;
};

inline constexpr FloatFormat kHalf(5, 10);
inline constexpr FloatFormat kSingle(8, 23);
inline constexpr FloatFormat kDouble(11, 52);

// Sets the host's rounding for as long as it lives.
class HostRounding {
public:
    explicit HostRounding(Rounding rounding);
    ~HostRounding();
    HostRounding(const HostRounding&) = delete;
    HostRounding& operator=(const HostRounding&) = delete;

private:
    int previous_;
    int current_;
};

}  // namespace yub::sim
