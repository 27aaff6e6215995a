#pragma once

// How an ALU word names a source: a 9-bit select code and a 2-bit channel.

#include <cstdint>

namespace yub::vliw {

struct VliwSelect {
    static constexpr uint32_t kFirstRegister = 0;  // 0 to 127: a general register.
    static constexpr uint32_t kRegisterCount = 128;
    // A constant-cache bank covers 32 selects. Banks 2 and 3 share their selects with the constant file.
    static constexpr uint32_t kKcacheBank0 = 128;
    static constexpr uint32_t kKcacheBank1 = 160;
    static constexpr uint32_t kKcacheBank2 = 256;
    static constexpr uint32_t kKcacheBank3 = 288;
    static constexpr uint32_t kKcacheBankSize = 32;
    // 256 + n: constant-file register n, 0 to 255.
    static constexpr uint32_t kConstantFile = 256;
    static constexpr uint32_t kConstantFileSize = 256;
    // The LDS result queue: the first read of channel x, of the other channels, then both again popping the queue.
    static constexpr uint32_t kLdsQueueX = 219;
    static constexpr uint32_t kLdsQueueOther = 220;
    static constexpr uint32_t kLdsQueuePopX = 221;
    static constexpr uint32_t kLdsQueuePopOther = 222;
    static constexpr uint32_t kTimerHigh = 227;  // Channels y to w of the timer.
    static constexpr uint32_t kTimerLow = 228;   // Channel x.
    static constexpr uint32_t kActiveMaskHigh = 229;
    static constexpr uint32_t kActiveMaskLow = 230;
    static constexpr uint32_t kWaveId = 231;
    static constexpr uint32_t kSimdId = 232;
    static constexpr uint32_t kShaderEngineId = 233;
    static constexpr uint32_t kLdsParameterBase = 240;
    static constexpr uint32_t kNewPrimMaskQuad = 241;
    static constexpr uint32_t kNewPrimMaskPixelHigh = 242;  // Channels y to w.
    static constexpr uint32_t kNewPrimMaskPixelLow = 243;   // Channel x.
    // Inline constants. Zero is also the select of every source a word does not use.
    static constexpr uint32_t kZero = 248;
    static constexpr uint32_t kOne = 249;
    static constexpr uint32_t kIntOne = 250;
    static constexpr uint32_t kIntMinusOne = 251;
    static constexpr uint32_t kHalf = 252;
    // The literal dword after the group that the channel names, 0 to 3.
    static constexpr uint32_t kLiteral = 253;
    // The previous group's result of the vector slot that the channel names, and of its scalar slot.
    static constexpr uint32_t kPreviousVector = 254;
    static constexpr uint32_t kPreviousScalar = 255;
    static constexpr uint32_t kSelectLimit = 512;
};

// The bits of the inline constants that a float source may take without a literal. -0.5 and -1.0 are 0.5 and 1.0
// with the source's negate bit.
inline constexpr uint32_t kFloatZeroBits = 0x00000000;
inline constexpr uint32_t kFloatHalfBits = 0x3F000000;
inline constexpr uint32_t kFloatOneBits = 0x3F800000;
inline constexpr uint32_t kFloatMinusHalfBits = 0xBF000000;
inline constexpr uint32_t kFloatMinusOneBits = 0xBF800000;

}  // namespace yub::vliw
