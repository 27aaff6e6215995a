#pragma once

#include <cstdint>

namespace yub {

// 64-bit FNV-1a: a hash starts from the offset basis and folds in each byte with the prime.
inline constexpr uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001B3ull;

constexpr uint64_t FnvStep(uint64_t hash, uint8_t byte) {
    return (hash ^ byte) * kFnvPrime;
}

}  // namespace yub
