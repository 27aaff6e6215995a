#pragma once

#include <bit>
#include <cstdint>

#include "support/bits.h"

// The word of the depth metadata that the 32-bit-per-block layout keeps for each 8 x 8 block of a depth surface: the
// state of the block's depth and stencil, and the range of its depths. The clears write it, the expansions and the
// GPU's depth unit read it. It has two forms. Without stencil metadata:
//   bits 0-3   depth state
//   bits 4-17  lowest depth of the block, 14-bit unsigned normalised
//   bits 18-31 highest depth of the block
// With stencil metadata:
//   bits 0-3   depth state
//   bits 4-7   stencil state
//   bits 8-11  kept at 0
//   bits 12-17 highest less lowest depth
//   bits 18-31 highest depth
// A state of kStateExpanded says that the surface holds the block's values; kStateCleared that every texel of the
// block reads as the surface's clear value (of depth, or of stencil), whatever the surface holds there.
namespace yub::depth_meta {

// The fields of both forms.
constexpr BitField<0, 4> kDepthState{};
constexpr BitField<4, 4> kStencilState{};
constexpr BitField<4, 14> kLowDepth{};
constexpr BitField<18, 14> kHighDepth{};
constexpr BitField<12, 6> kDepthDelta{};
// Bits 8-9 of the stencil form, which a clear of stencil writes with the stencil state.
constexpr BitField<8, 2> kClearedWithStencilState{};
// Bits 8-11 of the stencil form, kept at 0.
constexpr BitField<8, 4> kStencilFormZeroBits{};

constexpr uint32_t kDepthStateMask = kDepthState.kMask;
constexpr uint32_t kStencilStateMask = kStencilState.kMask;
constexpr uint32_t kStateCleared = 0x0;
constexpr uint32_t kStateExpanded = 0xF;
// The bits that a clear of the depth range keeps in each form: the states.
constexpr uint32_t kRangeFormStateBits = kDepthStateMask;
constexpr uint32_t kStencilFormStateBits = kDepthStateMask | kStencilStateMask | kStencilFormZeroBits.kMask;

constexpr uint32_t kRangeBits = 14;
constexpr uint32_t kRangeMax = kHighDepth.kMax;
constexpr uint32_t kLowShift = kLowDepth.kFirst;
constexpr uint32_t kHighShift = kHighDepth.kFirst;
constexpr uint32_t kDeltaShift = kDepthDelta.kFirst;
constexpr uint32_t kDeltaMax = kDepthDelta.kMax;
static_assert(kLowDepth.kMax == kRangeMax && kRangeMax == LowMask(kRangeBits));

// The bits that a clear of depth and a clear of stencil write in the stencil form: all but the stencil state and
// bits 8-9, and the stencil state with bits 8-9.
constexpr uint32_t kStencilFormStencilClearBits = kStencilStateMask | kClearedWithStencilState.kMask;
constexpr uint32_t kStencilFormDepthClearBits = ~kStencilFormStencilClearBits;
// A clear that writes the whole metadata word, as a clear of the range form and a clear without a copy engine do.
constexpr uint32_t kWholeWordClearBits = ~uint32_t{0};

// The words of a block whose values the surface holds, with the widest range, in the two forms.
constexpr uint32_t kExpandedRangeWord = kHighDepth(kRangeMax) | kDepthState(kStateExpanded);
constexpr uint32_t kExpandedStencilWord =
    kHighDepth(kRangeMax) | kDepthDelta(kDeltaMax) | kStencilState(kStateExpanded) | kDepthState(kStateExpanded);

constexpr uint32_t DepthState(uint32_t word) {
    return kDepthState.Get(word);
}
constexpr uint32_t StencilState(uint32_t word) {
    return kStencilState.Get(word);
}

// The highest depth that the word allows, as a fraction of 1.
constexpr float HighDepth(uint32_t word) {
    return static_cast<float>(kHighDepth.Get(word)) / static_cast<float>(kRangeMax);
}

// The word of a block cleared to depth `depth` (in [0, 1]) in the range form: both ends at the depth, the state
// cleared.
constexpr uint32_t RangeClearWord(float depth) {
    const auto z = static_cast<uint32_t>(depth * static_cast<float>(kRangeMax) + 0.5f);
    return kLowDepth(z) | kHighDepth(z);
}

}  // namespace yub::depth_meta
