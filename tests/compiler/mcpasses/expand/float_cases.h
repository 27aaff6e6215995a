#pragma once

// Float values for the expansion tests: the edges of each format, random ones, and the distance of two results in
// units in the last place.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace yub::test {

// Zeros, denormals, the ends of the normal range, powers of two, one, infinities and a NaN, each with both signs.
inline std::vector<uint32_t> EdgeFloats() {
    std::vector<uint32_t> values;
    for (uint32_t magnitude :
         {0x00000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x0f800000u, 0x0f7fffffu, 0x2f800000u,
          0x3f000000u, 0x3f800000u, 0x3f800001u, 0x40000000u, 0x40400000u, 0x4b000001u, 0x6f800000u,
          0x6f800001u, 0x7e800000u, 0x7f000000u, 0x7f7fffffu, 0x7f800000u, 0x7fc00000u}) {
        values.push_back(magnitude);
        values.push_back(magnitude | 0x80000000u);
    }
    return values;
}

inline std::vector<uint64_t> EdgeDoubles() {
    std::vector<uint64_t> values;
    for (uint64_t magnitude :
         {0x0000000000000000ull, 0x0000000000000001ull, 0x000fffffffffffffull, 0x0010000000000000ull,
          0x1000000000000000ull, 0x0fffffffffffffffull, 0x3fe0000000000000ull, 0x3ff0000000000000ull,
          0x3ff0000000000001ull, 0x4000000000000000ull, 0x4008000000000000ull, 0x7fd0000000000000ull,
          0x7fe0000000000000ull, 0x7fefffffffffffffull, 0x7ff0000000000000ull, 0x7ff8000000000000ull}) {
        values.push_back(magnitude);
        values.push_back(magnitude | (uint64_t{1} << 63));
    }
    return values;
}

// Bit patterns spread over every exponent.
inline std::vector<uint32_t> RandomFloats(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> values(count);
    for (uint32_t& value : values) {
        value = random();
    }
    return values;
}

inline std::vector<uint64_t> RandomDoubles(size_t count, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> values(count);
    for (uint64_t& value : values) {
        value = random();
    }
    return values;
}

inline float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

inline double AsDouble(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// A denormal counts as the zero of its sign.
inline float Flushed(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

inline double Flushed(double x) {
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0, x) : x;
}

// How many representable values lie between two results of the same sign; NaNs are equal to NaNs only.
inline uint64_t UlpDistance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<uint64_t>::max();
    }
    const auto ordered = [](float x) {
        const int64_t bits = std::bit_cast<int32_t>(x);
        return bits < 0 ? int64_t{INT32_MIN} - bits : bits;
    };
    const int64_t distance = ordered(a) - ordered(b);
    return static_cast<uint64_t>(distance < 0 ? -distance : distance);
}

// The same bits, or two NaNs.
inline bool SameFloat(uint32_t a, uint32_t b) {
    return a == b || (std::isnan(AsFloat(a)) && std::isnan(AsFloat(b)));
}

inline bool SameDouble(uint64_t a, uint64_t b) {
    return a == b || (std::isnan(AsDouble(a)) && std::isnan(AsDouble(b)));
}

}  // namespace yub::test
