#pragma once

#include <array>
#include <cstdint>

namespace yub::sim {

inline constexpr uint32_t kWaveLanes = 64;
inline constexpr uint32_t kQuadLanes = 4;

// Bit i stands for lane i.
using LaneMask = uint64_t;
inline constexpr LaneMask kAllLanes = ~LaneMask{0};

using LaneWords = std::array<uint32_t, kWaveLanes>;

// The lanes of a mask, in rising order. Inlined by force, since the tests run the simulator unoptimised.
struct LanesOf {
    LaneMask rest;

    [[gnu::always_inline]] LanesOf begin() const { return *this; }
    [[gnu::always_inline]] LaneMask end() const { return 0; }
    [[gnu::always_inline]] bool operator!=(LaneMask end) const { return rest != end; }
    [[gnu::always_inline]] uint32_t operator*() const { return __builtin_ctzll(rest); }
    [[gnu::always_inline]] void operator++() { rest &= rest - 1; }
};

}  // namespace yub::sim
