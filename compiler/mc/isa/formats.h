#pragma once

#include <cstdint>

#include "compiler/mc/isa/generation.h"
#include "support/bits.h"

// The bit fields of every machine-word format. An instruction is held in 64 bits with its first word in the low half.

namespace yub::sc {

enum class McEncoding : uint8_t {
    None,
    Sop1,
    Sop2,
    Sopk,
    Sopc,
    Sopp,
    Smem,
    Vop1,
    Vop2,
    Vopc,
    Vop3,
    Vintrp,
    Ds,
    Mubuf,
    Mtbuf,
    Mimg,
    Flat,
    Exp,
};

inline constexpr uint32_t kMcEncodingCount = ToUnderlying(McEncoding::Exp) + 1;

// A field of an instruction. One that a layout lacks has no bits.
struct InstField {
    uint8_t first = 0;
    uint8_t width = 0;

    constexpr bool Exists() const { return width != 0; }
    constexpr uint32_t Max() const { return LowMask(width); }
    constexpr uint64_t Mask() const { return uint64_t{Max()} << first; }
    // The value in the field's position, cut to its width.
    constexpr uint64_t operator()(uint32_t value) const { return uint64_t{value & Max()} << first; }
    constexpr uint32_t Get(uint64_t bits) const { return Low32(bits >> first) & Max(); }
};

constexpr InstField InWord0(uint8_t first, uint8_t width = 1) {
    return {first, width};
}

constexpr InstField InWord1(uint8_t first, uint8_t width = 1) {
    return {static_cast<uint8_t>(32 + first), width};
}

// What all formats have: the top bits of the first word that identify them, and an opcode.
struct InstFormat {
    uint32_t prefix;
    uint32_t prefixWidth;
    uint32_t wordCount;  // Without a literal or extension word.
    InstField op;

    constexpr uint32_t PrefixMask() const { return ~LowMask(32 - prefixWidth); }
    constexpr bool Matches(uint32_t word) const { return (word & PrefixMask()) == prefix; }
};

struct ScalarAluFields {
    InstField src0 = InWord0(0, 8), src1 = InWord0(8, 8), dst = InWord0(16, 7), imm16 = InWord0(0, 16);
};

struct SmemFields {
    InstField offset = InWord0(0, 8), isImmediate = InWord0(8), base = InWord0(9, 6), data = InWord0(15, 7);
    uint32_t offsetUnit = 4;  // Bytes per step of an immediate or literal offset.
};

// VOP1, VOP2 and VOPC.
struct VectorAluFields {
    InstField src0 = InWord0(0, 9), src1 = InWord0(9, 8), dst = InWord0(17, 8);
};

// An opcode with a second destination has `scalarDst` in the place of `abs`.
struct Vop3Fields {
    InstField dst = InWord0(0, 8), abs = InWord0(8, 3), clamp = InWord0(11);
    InstField scalarDst = InWord0(8, 7), clampBesideScalarDst;
    InstField src[3] = {InWord1(0, 9), InWord1(9, 9), InWord1(18, 9)};
    InstField outputModifier = InWord1(27, 2), neg = InWord1(29, 3);
};

// What a three-operand interpolation holds in the place of source 0.
struct InterpSourceFields {
    static constexpr BitField<0, 6> kAttribute{};
    static constexpr BitField<6, 2> kChannel{};
    static constexpr BitFlag<8> kHighHalf{};
};

// The sub-dword word that follows a one-word vector instruction (layout B).
struct SubDwordFields {
    struct Source {
        InstField select, signExtend, neg, abs;
    };
    InstField src0 = InWord1(0, 8), dstSelect = InWord1(8, 3), dstUnused = InWord1(11, 2), clamp = InWord1(13);
    Source src[2] = {{InWord1(16, 3), InWord1(19), InWord1(20), InWord1(21)},
                     {InWord1(24, 3), InWord1(27), InWord1(28), InWord1(29)}};
};

// The lane-shuffle word that follows a one-word vector instruction (layout B).
struct LaneShuffleFields {
    InstField src0 = InWord1(0, 8), control = InWord1(8, 9), boundControl = InWord1(19);
    InstField neg[2] = {InWord1(20), InWord1(22)}, abs[2] = {InWord1(21), InWord1(23)};
    InstField bankMask = InWord1(24, 4), rowMask = InWord1(28, 4);
};

struct VintrpFields {
    InstField src = InWord0(0, 8), channel = InWord0(8, 2), attribute = InWord0(10, 6), dst = InWord0(18, 8);
};

struct DsFields {
    InstField offset = InWord0(0, 16), gds = InWord0(17);
    InstField address = InWord1(0, 8), data0 = InWord1(8, 8), data1 = InWord1(16, 8), dst = InWord1(24, 8);
};

// MUBUF and MTBUF.
struct BufferFields {
    InstField offset = InWord0(0, 12), offen = InWord0(12), idxen = InWord0(13), glc = InWord0(14);
    InstField addr64 = InWord0(15), lds = InWord0(16), dataFormat, numFormat;
    InstField address = InWord1(0, 8), data = InWord1(8, 8), resource = InWord1(16, 5), slc = InWord1(22);
    InstField tfe = InWord1(23), scalarOffset = InWord1(24, 8);
};

struct ImageFields {
    InstField dmask = InWord0(8, 4), unorm = InWord0(12), glc = InWord0(13), da = InWord0(14), r128 = InWord0(15);
    InstField tfe = InWord0(16), lwe = InWord0(17), slc = InWord0(25);
    InstField address = InWord1(0, 8), data = InWord1(8, 8), resource = InWord1(16, 5), sampler = InWord1(21, 5), d16;
};

struct FlatFields {
    InstField glc = InWord0(16), slc = InWord0(17);
    InstField address = InWord1(0, 8), data = InWord1(8, 8), tfe = InWord1(23), dst = InWord1(24, 8);
};

struct ExportFields {
    InstField enableMask = InWord0(0, 4), target = InWord0(4, 6), compressed = InWord0(10), done = InWord0(11);
    InstField validMask = InWord0(12);
    InstField src[4] = {InWord1(0, 8), InWord1(8, 8), InWord1(16, 8), InWord1(24, 8)};
};

// All formats of one layout.
struct McFormats {
    InstFormat formats[kMcEncodingCount] = {};
    ScalarAluFields scalarAlu;
    SmemFields smem;
    VectorAluFields vectorAlu;
    Vop3Fields vop3;
    SubDwordFields subDword;
    LaneShuffleFields laneShuffle;
    VintrpFields vintrp;
    DsFields ds;
    BufferFields mubuf;
    BufferFields mtbuf;
    ImageFields mimg;
    FlatFields flat;
    ExportFields exp;

    constexpr InstFormat& operator[](McEncoding encoding) { return formats[ToUnderlying(encoding)]; }
    constexpr const InstFormat& operator[](McEncoding encoding) const { return formats[ToUnderlying(encoding)]; }

    // The format of the instruction that begins with `word`, or None.
    McEncoding EncodingOfWord(uint32_t word) const;
};

const McFormats& FormatsOf(McLayout layout);

}  // namespace yub::sc
