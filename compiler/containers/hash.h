#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yub::sc {

// Thomas Wang's 32-bit integer hash.
constexpr uint32_t Hash32Shift(uint32_t x) {
    x = (x << 15) + ~x;
    x ^= x >> 12;
    x *= 5;
    x ^= x >> 4;
    x *= 2057;
    return x ^ (x >> 16);
}

// The bucket count of a chained hash map that is to hold n entries: the smallest of a fixed rising list of primes
// that is not below n. Past the largest, the largest.
uint32_t NextBucketCount(uint32_t n);

// Bob Jenkins's lookup3, except that the key's bytes count as signed.
uint32_t HashLittle(std::span<const std::byte> key, uint32_t initial);

}  // namespace yub::sc
