#pragma once

#include <cstdint>

#include "compiler/mc/inst.h"

namespace yub::sc {

// The fields of the kinds' classes that a pattern can leave open.
enum class McField : uint64_t {
    Condition = 1ull << 0,
    InputKind = 1ull << 1,
    InputRole = 1ull << 2,
    Barrier = 1ull << 3,
    Omod = 1ull << 4,
    DenormMode = 1ull << 5,
    RoundMode = 1ull << 6,
    Clamp = 1ull << 7,  // Of a result, or of the level of detail.
    Precise = 1ull << 8,
    Message = 1ull << 9,
    Stream = 1ull << 10,
    Gds = 1ull << 11,
    DsOffset = 1ull << 12,
    DsPairOffset0 = 1ull << 13,
    DsPairOffset1 = 1ull << 14,
    QuadSwizzle = 1ull << 15,
    Glc = 1ull << 16,
    Slc = 1ull << 17,
    IndexEnable = 1ull << 18,
    OffsetEnable = 1ull << 19,
    Addr64 = 1ull << 20,
    Offset = 1ull << 21,
    Lds = 1ull << 22,
    DataFormat = 1ull << 23,
    NumberFormat = 1ull << 24,
    Dimension = 1ull << 25,
    SamplerOverride = 1ull << 26,
    Unorm = 1ull << 27,
    Tfe = 1ull << 28,
    Lwe = 1ull << 29,
    HalfData = 1ull << 30,
    HalfAddress = 1ull << 31,
    SkipsActiveTest = 1ull << 32,
    LaneShift = 1ull << 33,
    LanePattern = 1ull << 34,
    BoundCtrl = 1ull << 35,
    HighHalf = 1ull << 36,
    Compare = 1ull << 37,
    Bias = 1ull << 38,
    TexelOffset = 1ull << 39,
    AtomicOp = 1ull << 40,
    DescriptorBytes = 1ull << 41,
    DescriptorDword = 1ull << 42,
    DescriptorFirstBit = 1ull << 43,
    DescriptorBitCount = 1ull << 44,
    Note = 1ull << 45,
    MemoryOrder = 1ull << 46,
    MemoryScope = 1ull << 47,
    AluOpcode = 1ull << 48,
    ScalarGlc = 1ull << 49,  // Of a scalar memory access.
    ExportFormat = 1ull << 50,
    HalfMode = 1ull << 51,
    SampleControl = 1ull << 52,
};

enum class McSrcField : uint8_t { ChannelEnable, Negate, Abs, PartialRead };

// In what an instruction may differ from an instruction of a pattern and still match it.
struct McPatternLeeway {
    FlagSet<McField> fields;
    uint32_t srcFields = 0;  // Four bits for each of the first eight sources.
    FlagSet<McFlag> flags;

    static constexpr uint32_t SrcBit(uint32_t src, McSrcField field) {
        return src < 8 ? 1u << (4 * src + static_cast<uint32_t>(field)) : 0;
    }
    constexpr bool Allows(uint32_t src, McSrcField field) const { return (srcFields & SrcBit(src, field)) != 0; }
    constexpr void Allow(uint32_t src, McSrcField field) { srcFields |= SrcBit(src, field); }
};

}  // namespace yub::sc
