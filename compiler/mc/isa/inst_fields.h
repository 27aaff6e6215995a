#pragma once

#include <array>
#include <cstdint>

#include "compiler/mc/isa/operand_codes.h"

// The values of an instruction's fields, format by format: what the encoder takes and a decoder gives back.
// Registers are plain numbers unless a field is said to hold a source code.

namespace yub::sc {

// Bit i of a mask is for source i. The absolute value is taken first.
struct VopModifiers {
    uint32_t absMask = 0;
    uint32_t negMask = 0;
    bool clamp = false;
    OutputModifier outputModifier = OutputModifier::None;

    bool operator==(const VopModifiers&) const = default;
};

struct SubDwordControl {
    std::array<SubDwordSelect, 2> srcSelect{SubDwordSelect::Whole, SubDwordSelect::Whole};
    uint32_t signExtendMask = 0;
    SubDwordSelect dstSelect = SubDwordSelect::Whole;
    SubDwordUnused dstUnused = SubDwordUnused::Zero;

    bool operator==(const SubDwordControl&) const = default;
};

struct LaneShuffleControl {
    uint32_t control = 0;       // See shuffle_control.
    bool boundControl = false;  // A lane without a source lane reads zero; otherwise it is not written.
    uint32_t bankMask = 0xF;
    uint32_t rowMask = 0xF;

    bool operator==(const LaneShuffleControl&) const = default;
};

struct SmemAccess {
    uint32_t data = 0;      // A scalar code.
    uint32_t basePair = 0;  // The first register, halved.
    bool isImmediate = true;
    uint32_t offset = 0;  // In bytes if immediate, else a scalar source code.

    bool operator==(const SmemAccess&) const = default;
};

struct DsAccess {
    bool gds = false;
    uint32_t dst = 0;
    uint32_t address = 0;
    uint32_t offset = 0;  // In bytes, or two offsets joined by Pair.
    uint32_t data0 = 0;
    uint32_t data1 = 0;

    static constexpr uint32_t Pair(uint32_t offset0, uint32_t offset1) {
        return (offset0 & 0xFF) | (offset1 & 0xFF) << 8;
    }
    constexpr uint32_t Offset0() const { return offset & 0xFF; }
    constexpr uint32_t Offset1() const { return offset >> 8; }
    bool operator==(const DsAccess&) const = default;
};

struct BufferAccess {
    uint32_t data = 0;
    uint32_t address = 0;
    uint32_t resourceQuad = 0;                // The descriptor's first register, quartered.
    uint32_t scalarOffset = kInlineZeroCode;  // A scalar source code.
    uint32_t offset = 0;
    bool offen = false;
    bool idxen = false;
    bool addr64 = false;
    bool glc = false;
    bool slc = false;
    bool tfe = false;
    bool lds = false;         // Untyped only.
    uint32_t dataFormat = 0;  // Typed only, as is the next.
    uint32_t numFormat = 0;

    bool operator==(const BufferAccess&) const = default;
};

struct ImageAccess {
    uint32_t data = 0;
    uint32_t address = 0;
    uint32_t resourceQuad = 0;  // The descriptor's first register, quartered.
    uint32_t samplerQuad = 0;
    uint32_t dmask = 0;
    bool unorm = false;
    bool da = false;    // The image is an array.
    bool r128 = false;  // The descriptor has four dwords, not eight.
    bool glc = false;
    bool slc = false;
    bool tfe = false;
    bool lwe = false;
    bool d16 = false;

    bool operator==(const ImageAccess&) const = default;
};

struct FlatAccess {
    uint32_t dst = 0;
    uint32_t address = 0;
    uint32_t data = 0;
    bool glc = false;
    bool slc = false;
    bool tfe = false;

    bool operator==(const FlatAccess&) const = default;
};

struct ExportAccess {
    uint32_t target = 0;
    uint32_t enableMask = 0;
    std::array<uint32_t, 4> src{};
    bool compressed = false;
    bool validMask = false;
    bool done = false;

    bool operator==(const ExportAccess&) const = default;
};

}  // namespace yub::sc
