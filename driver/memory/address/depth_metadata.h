#pragma once

#include <bit>
#include <cstdint>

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

constexpr uint32_t kDepthStateMask = 0xF;
constexpr uint32_t kStencilStateMask = 0xF0;
constexpr uint32_t kStateCleared = 0x0;
constexpr uint32_t kStateExpanded = 0xF;
// The bits that a clear of the depth range keeps in each form: the states.
constexpr uint32_t kRangeFormStateBits = kDepthStateMask;
constexpr uint32_t kStencilFormStateBits = 0xFFF;

constexpr uint32_t kRangeBits = 14;
constexpr uint32_t kRangeMax = (1u << kRangeBits) - 1;
constexpr uint32_t kLowShift = 4;
constexpr uint32_t kHighShift = 18;
constexpr uint32_t kDeltaShift = 12;
constexpr uint32_t kDeltaMax = 0x3F;

// The bits that a clear of depth and a clear of stencil write in the stencil form: all but the stencil state and
// bits 8-9, and the stencil state with bits 8-9.
constexpr uint32_t kStencilFormDepthClearBits = 0xFFFFFC0F;
// A clear that writes the whole metadata word, as a clear of the range form and a clear without a copy engine do.
constexpr uint32_t kWholeWordClearBits = 0xFFFFFFFF;
constexpr uint32_t kStencilFormStencilClearBits = 0x3F0;

// The words of a block whose values the surface holds, with the widest range, in the two forms.
constexpr uint32_t kExpandedRangeWord = kRangeMax << kHighShift | kStateExpanded;
constexpr uint32_t kExpandedStencilWord =
    kRangeMax << kHighShift | kDeltaMax << kDeltaShift | kStateExpanded << 4 | kStateExpanded;

constexpr uint32_t DepthState(uint32_t word) {
    return word & kDepthStateMask;
}
constexpr uint32_t StencilState(uint32_t word) {
    return (word & kStencilStateMask) >> 4;
}

// The highest depth that the word allows, as a fraction of 1.
constexpr float HighDepth(uint32_t word) {
    return static_cast<float>(word >> kHighShift) / static_cast<float>(kRangeMax);
}

// The word of a block cleared to depth `depth` (in [0, 1]) in the range form: both ends at the depth, the state
// cleared.
constexpr uint32_t RangeClearWord(float depth) {
    const auto z = static_cast<uint32_t>(depth * static_cast<float>(kRangeMax) + 0.5f);
    return ((z & kRangeMax) | z << kRangeBits) << kLowShift;
}

}  // namespace yub::depth_meta
