/*
 * Computes which lane another lane reads from, for the shuffle of vector instructions and for the
 * data share's swizzle. Nothing here touches registers; the functions map lane numbers, and the
 * caller decides what an inactive source means.
 */
#include "sim/gpu/wave/lane_shuffle.h"

namespace yub::sim {
namespace {

constexpr uint32_t kRowLanes = 16;

// Two bits per lane of the quad, from the lowest up. Permutation 0x1b reverses a quad, so lane 5
// reads lane 6.
uint32_t QuadSource(uint32_t permutation, uint32_t lane) {
    return lane - lane % kQuadLanes + ExtractBits(permutation, 2 * (lane % kQuadLanes), 2);
}

std::optional<uint32_t> If(bool exists, uint32_t lane) {
    return exists ? std::optional(lane) : std::nullopt;
}

}  // namespace

std::optional<uint32_t> ShuffleSource(uint32_t control, uint32_t lane) {
    using namespace sc::shuffle_control;
    const uint32_t inRow = lane % kRowLanes;
    const uint32_t rowStart = lane - inRow;
    const uint32_t count = control % kRowLanes;
    // Whole codes are tested first, then the families that carry a count in their low four bits.
    // What remains is a quad permutation.
    switch (control) {
    case kWaveShiftLeft: return If(lane + 1 < kWaveLanes, lane + 1);
    case kWaveShiftRight: return If(lane > 0, lane - 1);
    case kWaveRotateLeft: return (lane + 1) % kWaveLanes;
    case kWaveRotateRight: return (lane - 1) % kWaveLanes;
    // Flipping the low four bits mirrors within the row: lane 18 reads lane 29.
    case kRowMirror: return lane ^ (kRowLanes - 1);
    case kRowHalfMirror: return lane ^ (kRowLanes / 2 - 1);
    case kRowBroadcast15: return If(rowStart > 0, rowStart - 1);
    case kRowBroadcast31: return If(lane >= 2 * kRowLanes, 2 * kRowLanes - 1);
    }
    switch (control - count) {
    case kRowShiftLeft: return If(inRow + count < kRowLanes, lane + count);
    case kRowShiftRight: return If(inRow >= count, lane - count);
    // The unsigned difference may wrap, which the remainder by 16 puts right: 1 - 3 gives 14.
    case kRowRotateRight: return rowStart + (inRow - count) % kRowLanes;
    default: return QuadSource(control, lane);
    }
}

LaneMask ShuffleEnabledLanes(const sc::LaneShuffleControl& shuffle) {
    LaneMask enabled = 0;
    for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
        bool on =
            TestBit(shuffle.rowMask, lane / kRowLanes) && TestBit(shuffle.bankMask, lane % kRowLanes / kQuadLanes);
        enabled |= LaneMask{on} << lane;
    }
    return enabled;
}

// All modes stay within the lane's half of the wave.
uint32_t SwizzleSource(uint32_t pattern, uint32_t lane, bool hasRotate) {
    constexpr BitFlag<15> kQuadMode;
    constexpr BitFlag<14> kRotateMode;
    constexpr BitField<0, 5> kAnd, kFixedBits;
    constexpr BitField<5, 5> kOr, kDistance;
    constexpr BitField<10, 5> kXor;
    constexpr BitFlag<10> kDownward;

    if (!kQuadMode.Get(pattern)) {
        // The bits above the low five pass through. Pattern 0x041f keeps all bits and flips the
        // lowest, so lane 5 reads lane 4.
        return ((lane & (kAnd.Get(pattern) | ~kAnd.kMax)) | kOr.Get(pattern)) ^ kXor.Get(pattern);
    }
    if (!hasRotate || !kRotateMode.Get(pattern)) {
        return QuadSource(pattern, lane);
    }
    // Set bits of the field stay fixed and the others rotate. With 0b11000 fixed and a distance of
    // 3 upward, lane 6 becomes 9, of which the low three bits are kept: lane 1.
    uint32_t moving = kFixedBits.Get(~pattern);
    uint32_t rotated = kDownward.Get(pattern) ? lane - kDistance.Get(pattern) : lane + kDistance.Get(pattern);
    return (lane & ~moving) | (rotated & moving);
}

}  // namespace yub::sim
