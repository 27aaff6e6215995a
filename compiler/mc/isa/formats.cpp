/*
 * Keeps the instruction formats as one compile-time table per layout and identifies a word's
 * format by its top bits. Layout B starts as a copy of A and replaces what differs, so a change to
 * A also reaches B unless B overrides it.
 */
#include "compiler/mc/isa/formats.h"

namespace yub::sc {
namespace {

using enum McEncoding;

constexpr McFormats MakeLayoutA() {
    McFormats f;
    f[Sop1] = {0xBE800000, 9, 1, InWord0(8, 8)};
    f[Sop2] = {0x80000000, 2, 1, InWord0(23, 7)};
    f[Sopk] = {0xB0000000, 4, 1, InWord0(23, 5)};
    f[Sopc] = {0xBF000000, 9, 1, InWord0(16, 7)};
    f[Sopp] = {0xBF800000, 9, 1, InWord0(16, 7)};
    f[Smem] = {0xC0000000, 5, 1, InWord0(22, 5)};
    f[Vop1] = {0x7E000000, 7, 1, InWord0(9, 8)};
    f[Vop2] = {0x00000000, 1, 1, InWord0(25, 6)};
    f[Vopc] = {0x7C000000, 7, 1, InWord0(17, 8)};
    f[Vop3] = {0xD0000000, 6, 2, InWord0(17, 9)};
    f[Vintrp] = {0xC8000000, 6, 1, InWord0(16, 2)};
    f[Ds] = {0xD8000000, 6, 2, InWord0(18, 8)};
    f[Mubuf] = {0xE0000000, 6, 2, InWord0(18, 7)};
    f[Mtbuf] = {0xE8000000, 6, 2, InWord0(16, 3)};
    f[Mimg] = {0xF0000000, 6, 2, InWord0(18, 7)};
    f[Flat] = {0xDC000000, 6, 2, InWord0(18, 7)};
    f[Exp] = {0xF8000000, 6, 2, {}};
    // The opcode fills bits 16 to 18 here, so the shared struct's field at bit 16 has to go.
    f.mtbuf.lds = {};
    f.mtbuf.dataFormat = InWord0(19, 4);
    f.mtbuf.numFormat = InWord0(23, 3);
    return f;
}

constexpr McFormats MakeLayoutB() {
    McFormats f = MakeLayoutA();
    f[Smem] = {0xC0000000, 6, 2, InWord0(18, 8)};
    f.smem = {.offset = InWord1(0, 20),
              .isImmediate = InWord0(17),
              .base = InWord0(0, 6),
              .data = InWord0(6, 7),
              .offsetUnit = 1};
    f[Vop3].op = InWord0(16, 10);
    // Bit 15 lies above the scalar destination in bits 8 to 14 and below the opcode, so one
    // position serves both forms.
    f.vop3.clamp = f.vop3.clampBesideScalarDst = InWord0(15);
    f[Vintrp].prefix = 0xD4000000;
    f[Ds].op = InWord0(17, 8);
    f.ds.gds = InWord0(16);
    f.mubuf.addr64 = f.mtbuf.addr64 = {};
    f.mubuf.slc = InWord0(17);
    f[Mtbuf].op = InWord0(15, 4);
    f.mimg.d16 = InWord1(31);
    f[Exp].prefix = 0xC4000000;
    return f;
}

// Indexed by McLayout, so the order must match that enum.
constexpr McFormats kLayouts[] = {MakeLayoutA(), MakeLayoutB()};

}  // namespace

const McFormats& FormatsOf(McLayout layout) {
    return kLayouts[ToUnderlying(layout)];
}

McEncoding McFormats::EncodingOfWord(uint32_t word) const {
    // A longer prefix takes the top opcodes of the shorter one that it extends.
    McEncoding best = None;
    for (uint32_t i = ToUnderlying(None) + 1; i < kMcEncodingCount; ++i) {
        // A word 0x7E000000 matches Vop2 by one bit and Vop1 by seven, so Vop1 wins whatever the
        // order. None has width 0 and loses to the first match.
        if (formats[i].Matches(word) && formats[i].prefixWidth > (*this)[best].prefixWidth) {
            best = static_cast<McEncoding>(i);
        }
    }
    return best;
}

}  // namespace yub::sc
