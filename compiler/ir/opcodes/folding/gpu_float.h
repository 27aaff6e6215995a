#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>

// What the folds need to give the bits that the GPU computes, not only what IEEE arithmetic on the host gives.

namespace yub::sc {

class ScCompiler;

namespace f32 {

inline constexpr uint32_t kSignBit = 0x80000000;
inline constexpr uint32_t kExponentMask = 0x7F800000;
inline constexpr uint32_t kMantissaMask = 0x007FFFFF;
inline constexpr uint32_t kQuietBit = 0x00400000;
inline constexpr uint32_t kPositiveZero = 0x00000000;
inline constexpr uint32_t kNegativeZero = 0x80000000;
inline constexpr uint32_t kOne = 0x3F800000;
inline constexpr uint32_t kMinusOne = 0xBF800000;
inline constexpr uint32_t kInfinity = 0x7F800000;
inline constexpr uint32_t kLargestBelowOne = 0x3F7FFFFF;
// What the GPU writes for an invalid operation of numbers.
inline constexpr uint32_t kDefaultNan = 0xFFC00000;

constexpr bool IsNan(uint32_t bits) {
    return (bits & ~kSignBit) > kInfinity;
}
constexpr bool IsDenormal(uint32_t bits) {
    return (bits & kExponentMask) == 0 && (bits & kMantissaMask) != 0;
}
// Infinities and NaNs.
constexpr bool IsSpecial(uint32_t bits) {
    return (bits & kExponentMask) == kExponentMask;
}
constexpr bool IsZero(uint32_t bits) {
    return (bits & ~kSignBit) == 0;
}
constexpr float Value(uint32_t bits) {
    return std::bit_cast<float>(bits);
}
constexpr uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The NaN that an operation of these operands writes: the NaN among them goes through, and without one the
// operation was invalid. A signalling NaN is quietened in one float mode and not in the other, and of two different
// NaNs one GPU passes the first on and the other either, so they give none.
std::optional<uint32_t> NanResult(std::initializer_list<uint32_t> operands);

}  // namespace f32

// Whether the compile keeps single-precision denormals; without that the GPU reads and writes them as zero.
bool KeepsF32Denormals(const ScCompiler& compiler);
// A double denormal read as the GPU reads it: zero with its sign, unless the compile keeps them.
uint64_t FlushDoubleDenorm(uint64_t bits, const ScCompiler& compiler);

}  // namespace yub::sc
