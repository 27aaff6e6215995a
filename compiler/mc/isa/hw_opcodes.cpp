// Hardware opcode numbers. Those in kFixedNumbers and in the families of hw_opcode_families.cpp are fixed. Every
// other number is our own choice: in opcode order, each takes the lowest free number of its encoding.

#include "compiler/mc/isa/hw_opcodes.h"

#include <array>
#include <bitset>

#include "compiler/mc/isa/mc_op_table.h"
#include "support/assert.h"

namespace yub::sc {
namespace {

using enum McOp;

// One opcode with its hardware number in each layout, counted in the opcode's home encoding.
// VReadlaneB32 is 1 on layout A because HomeEncoding puts it in VOP2 there, while VInterpP1llF16
// has a VOP3 number.
struct FixedNumber {
    McOp op;
    int16_t layoutA;
    int16_t layoutB;
};

constexpr int16_t kAny = kNoHwOpcode;  // Chosen, if the layout has the instruction at all.

// clang-format off
constexpr FixedNumber kFixedNumbers[] = {
    // SOP1
    {SMovB32, 3, 0}, {SMovB64, 4, 1}, {SCmovB32, 5, 2}, {SSetGprIdxIdx, kAny, 50},
    // SOP2
    {SAddU32, 0, 0}, {SAddI32, 2, 2}, {SAndB64, 15, 13}, {SMulI32, 38, 36},
    // SOPK, SOPC
    {SGetregB32, 18, kAny}, {SSetGprIdxOn, kAny, 17},
    // SOPP
    {SNop, 0, 0}, {SWakeup, kAny, 3}, {SBarrier, 10, 10}, {SSetGprIdxOff, kAny, 28}, {SSetGprIdxMode, kAny, 29},
    // Scalar memory
    {SDcacheInvVol, 29, kAny}, {SDcacheWb, kAny, 33}, {SDcacheWbVol, kAny, 35}, {SMemrealtime, kAny, 37},
    // VOP1
    {VNop, 0, 0}, {VMovB32, 1, 1}, {VCvtF16F32, 10, 10}, {VTruncF64, 23, 23}, {VCeilF64, 24, 24}, {VRndneF64, 25, 25},
    {VFloorF64, 26, 26}, {VLogLegacyF32, 69, kAny}, {VExpLegacyF32, 70, kAny}, {VCvtNormI16F16, kAny, 77},
    {VCvtNormU16F16, kAny, 78},
    // VOP2
    {VReadlaneB32, 1, kAny}, {VAddF32, 3, kAny}, {VLshlB32, 25, kAny}, {VLshlrevB32, 26, kAny}, {VAddF16, kAny, 31},
    {VMacF16, kAny, 35},
    // VOP3
    {VMbcntHiU32B32, 292, 653}, {VCvtPkrtzF16F32, 303, 662}, {VAddU16, kAny, 294}, {VMulLoU16, kAny, 297},
    {VLshlrevB16, kAny, 298}, {VMadF32, 321, 449}, {VBfeU32, 328, kAny}, {VMax3F32, 340, kAny}, {VLshlB64, 353, kAny},
    {VAddF64, 356, 640}, {VMulLoU32, 361, kAny}, {VMqsadU32U8, 373, kAny}, {VMadU64U32, 374, kAny},
    {VMadI64I32, 375, kAny}, {VMadF16, kAny, 490}, {VPermB32, kAny, 493}, {VFmaF16, kAny, 494},
    {VInterpP1llF16, kAny, 628}, {VInterpP1lvF16, kAny, 629}, {VInterpP2F16, kAny, 630}, {VLshlrevB64, kAny, 655},
    {VLshrrevB64, kAny, 656}, {VAshrrevI64, kAny, 657}, {VCvtPknormI16F16, kAny, 665}, {VCvtPknormU16F16, kAny, 666},
    // Interpolation and export
    {VInterpMovF32, 2, 2}, {Exp, 0, 0},
    // Data share
    {DsWrapRtnB32, 52, 52}, {DsReadB32, 54, 54}, {DsBpermuteB32, kAny, 63}, {DsCondxchg32RtnB64, 126, 126},
    // MUBUF
    {BufferLoadDword, 12, 20}, {BufferLoadDwordx3, 15, kAny}, {BufferStoreDwordx3, 31, kAny},
    {BufferWbinvl1Vol, 112, 63}, {BufferWbinvl1, 113, 62},
    {BufferLoadFormatD16X, kAny, 8}, {BufferLoadFormatD16Xy, kAny, 9}, {BufferLoadFormatD16Xyz, kAny, 10},
    {BufferLoadFormatD16Xyzw, kAny, 11}, {BufferStoreFormatD16X, kAny, 12}, {BufferStoreFormatD16Xy, kAny, 13},
    {BufferStoreFormatD16Xyz, kAny, 14}, {BufferStoreFormatD16Xyzw, kAny, 15},
    // MTBUF
    {TbufferLoadFormatD16X, kAny, 8}, {TbufferLoadFormatD16Xy, kAny, 9}, {TbufferLoadFormatD16Xyz, kAny, 10},
    {TbufferLoadFormatD16Xyzw, kAny, 11}, {TbufferStoreFormatD16X, kAny, 12}, {TbufferStoreFormatD16Xy, kAny, 13},
    {TbufferStoreFormatD16Xyz, kAny, 14}, {TbufferStoreFormatD16Xyzw, kAny, 15},
    // MIMG
    {ImageSample, 32, 32}, {ImageSampleD, 34, 34}, {ImageSampleL, 36, 36}, {ImageSampleLz, 39, 39},
    {ImageGather4, 64, 64}, {ImageGather4L, 68, 68}, {ImageGather4Lz, 71, 71}, {ImageGetLod, 96, 96},
    {ImageSampleCd, 104, 104},
    // FLAT
    {FlatLoadUbyte, 8, kAny}, {FlatLoadSbyte, 9, kAny}, {FlatLoadUshort, 10, kAny}, {FlatLoadSshort, 11, kAny},
    {FlatLoadDword, 12, 20}, {FlatLoadDwordx2, 13, kAny}, {FlatLoadDwordx4, 14, kAny}, {FlatLoadDwordx3, 15, kAny},
    {FlatStoreByte, 24, kAny}, {FlatStoreShort, 26, kAny}, {FlatStoreDword, 28, kAny}, {FlatStoreDwordx2, 29, kAny},
    {FlatStoreDwordx4, 30, kAny}, {FlatStoreDwordx3, 31, kAny}, {FlatAtomicCmpswap, 49, kAny},
    {FlatAtomicFcmpswap, 62, kAny}, {FlatAtomicCmpswapX2, 81, kAny}, {FlatAtomicFcmpswapX2, 94, kAny},
};

// The scalar operations that have a form with a 16-bit immediate.
constexpr FixedNumber kSopkForms[] = {{SMovB32, 0, 0}, {SCmovB32, 2, 1}, {SAddI32, 15, 14}, {SMulI32, 16, 15}};
// clang-format on

HwOp NumberOn(McLayout layout, const FixedNumber& row) {
    // Also reads kSopkForms, whose rows hold SOPK numbers rather than home numbers.
    return layout == McLayout::A ? row.layoutA : row.layoutB;
}

// Whether an opcode of the kind Vop3Binary has a one-word form. The export sequences count on it for the packing
// conversions of layout A.
bool HasVop2Form(McLayout layout, const McOpInfo& info) {
    // The layouts differ in which results qualify: a dstSize of 2 on B, a dstSize of 4 at cost 1
    // on A. A yes makes the search for a number start at 256, inside the window that HwOpcodeIn
    // can turn back into VOP2 numbers.
    if (layout == McLayout::B) {
        return info.kind == McKind::Vop3Binary && info.dstSize == 2;
    }
    return info.kind == McKind::Vop3Binary && info.dstSize == 4 && info.cost == 1;
}

// Where the search for a free number starts, so that it stays clear of the encoding's families.
HwOp FirstChosenNumber(McLayout layout, McEncoding encoding, const McOpInfo& info) {
    switch (encoding) {
    case McEncoding::Sopc: return 12;
    // The numbers of kSopkForms are not entered in the taken sets, so only this start keeps chosen
    // numbers off them. The highest is 16, for SMulI32 on layout A.
    case McEncoding::Sopk: return 17;
    case McEncoding::Smem: return 27;
    case McEncoding::Ds: return 160;
    // On layout A, 320 is the first number past the one-word window of 256 to 319. On layout B
    // that place belongs to the VOP1 opcodes, which ToVop3 moves up by 320, so the search starts
    // 128 numbers later.
    case McEncoding::Vop3: return HasVop2Form(layout, info) ? kVop2InVop3 : layout == McLayout::A ? 320 : 448;
    default: return 0;
    }
}

// The hardware opcodes of one layout.
class Numbering {
public:
    // The order of the steps matters. Reserved and fixed numbers must be marked before the search
    // runs, or a chosen number could land on one of them. Chosen numbers follow the order of
    // McOpcodeTable, so a new opcode in its middle can shift those after it in the same encoding.
    explicit Numbering(McLayout layout) : layout_(layout) {
        // NeedsNumber takes this value to mean that an opcode has no number yet, so it has to be
        // in place before the first lookup.
        numbers_.fill(kNoHwOpcode);
        // Blocks 192 to 223 without giving them to an opcode. The data-share search starts at 160
        // and would reach 192 after 32 choices; with the block it goes on at 224.
        for (HwOp number = kFirstWideSrc2Atomic; number < kEndOfWideSrc2Atomics; ++number) {
            Taken(McEncoding::Ds, number) = true;
        }
        for (const FixedNumber& row : kFixedNumbers) {
            if (NumberOn(layout, row) != kAny) {
                Assign(row.op, NumberOn(layout, row));
            }
        }
        for (const McOpInfo& info : McOpcodeTable) {
            if (NeedsNumber(info)) {
                Assign(info.opcode, LowestFreeNumber(info));
            }
        }
    }

    // An opcode that borrows another's instruction has no entry of its own and gives kNoHwOpcode,
    // so callers pass the result of HwOpcodeOwner.
    HwOp operator[](McOp op) const { return numbers_[ToUnderlying(op)]; }

private:
    static constexpr HwOp kFirstWideSrc2Atomic = 192;
    static constexpr HwOp kEndOfWideSrc2Atomics = 224;
    using NumberSet = std::bitset<1024>;

    // One generation of the layout having the opcode is enough, so generations that share a layout
    // agree on its number. Borrowed names are left out, as are opcodes that a fixed row has
    // already numbered.
    bool NeedsNumber(const McOpInfo& info) const {
        bool inLayout = false;
        for (McGeneration generation : kMcGenerations) {
            inLayout |= LayoutOf(generation) == layout_ && info.nativeOn.Contains(generation);
        }
        return inLayout && HwOpcodeOwner(info.opcode) == info.opcode && (*this)[info.opcode] == kNoHwOpcode;
    }

    // Only finds the number; Assign must mark it before the next search, or the same one would be
    // found again. On layout A, where SOP1 has 3, 4 and 5 fixed, the first three choices are 0, 1
    // and 2 and the fourth is 6.
    HwOp LowestFreeNumber(const McOpInfo& info) {
        McEncoding encoding = HomeEncoding(layout_, info.opcode);
        HwOp number = FirstChosenNumber(layout_, encoding, info);
        while (Taken(encoding, number)) {
            ++number;
        }
        return number;
    }

    void Assign(McOp op, HwOp number) {
        // This is a proxy for the bit in the set, not a copy of it, so the assignment below marks
        // the number as taken. The assertion before it catches two opcodes with the same number,
        // including a VOP2 opcode that meets a VOP3 one.
        NumberSet::reference taken = Taken(HomeEncoding(layout_, op), number);
        YUB_ASSERT(!taken);
        taken = true;
        numbers_[ToUnderlying(op)] = static_cast<int16_t>(number);
    }

    // Two-operand opcodes share their numbers with the three-operand opcodes that have a one-word form.
    NumberSet::reference Taken(McEncoding encoding, HwOp number) {
        // VAddF32, number 3 in VOP2 on layout A, therefore marks 259 in VOP3. In the other
        // direction, VMbcntHiU32B32 at 292 keeps VOP2 number 36 from being chosen.
        if (encoding == McEncoding::Vop2) {
            return Taken(McEncoding::Vop3, number + kVop2InVop3);
        }
        return taken_[ToUnderlying(encoding)][number];
    }

    McLayout layout_;
    // Indexed by McOp, and the only member that lookups read once construction is over.
    std::array<int16_t, kMcOpCount> numbers_;
    // One set for each encoding. That of VOP2 stays empty, since Taken sends its numbers to the
    // VOP3 set.
    std::array<NumberSet, kMcEncodingCount> taken_;
};

// Moves a one-word number to its place among the three-operand opcodes. VMovB32, number 1, becomes
// 385 on layout A and 321 on B; VInterpMovF32, number 2, becomes 626 on B and has no such form on
// A.
HwOp ToVop3(McLayout layout, McEncoding home, HwOp number) {
    switch (home) {
    case McEncoding::Vop1: return number + Vop1InVop3(layout);
    case McEncoding::Vop2: return number + kVop2InVop3;
    case McEncoding::Vintrp: return layout == McLayout::B ? number + kVintrpInVop3 : kNoHwOpcode;
    default: return kNoHwOpcode;
    }
}

// The 16-bit-immediate form of the instruction numbered `number` among those of the encoding `from`.
HwOp SopkFormOf(McGeneration generation, McEncoding from, HwOp number) {
    const McLayout layout = LayoutOf(generation);
    for (const FixedNumber& row : kSopkForms) {
        // The encoding has to match as well, because numbers repeat between encodings: on layout
        // B, 2 is SCmovB32 in SOP1, with form 1, and SAddI32 in SOP2, with form 14. The test for
        // kNoHwOpcode keeps a missing instruction from matching a row whose opcode the generation
        // lacks.
        if (number != kNoHwOpcode && HomeEncoding(layout, row.op) == from && HwOpcode(generation, row.op) == number) {
            return NumberOn(layout, row);
        }
    }
    return kNoHwOpcode;
}

// The opcodes whose encoding is not that of their kind.
McEncoding ExceptionalEncoding(McOp op) {
    switch (op) {
    case SCbranchFork: return McEncoding::Sopk;
    case SCbranchGFork: return McEncoding::Sop2;
    case SMemtime:
    case SMemrealtime: return McEncoding::Smem;
    case VInterpP1llF16:
    case VInterpP1lvF16:
    case VInterpP2F16: return McEncoding::Vop3;
    default: return McEncoding::None;
    }
}

// Lane reads and writes are the only kinds whose encoding depends on the layout. Their fixed
// numbers are counted accordingly, so a change here must go together with the rows of
// kFixedNumbers.
McEncoding EncodingOfKind(McLayout layout, McKind kind) {
    using K = McKind;
    // clang-format off
    switch (kind) {
    case K::Sop1: case K::ScalarPc: return McEncoding::Sop1;
    case K::Sop2: return McEncoding::Sop2;
    case K::Sopk: return McEncoding::Sopk;
    case K::Sopc: return McEncoding::Sopc;
    case K::Sopp: case K::ScalarBranch: case K::SoppMisc: return McEncoding::Sopp;
    case K::SmemLoad: case K::SmemStore: case K::SmemCache: return McEncoding::Smem;
    case K::Vop1: return McEncoding::Vop1;
    case K::Vop2: case K::VCarry: case K::VCndMask: case K::VMadK: return McEncoding::Vop2;
    case K::ReadLane: case K::WriteLane: return layout == McLayout::A ? McEncoding::Vop2 : McEncoding::Vop3;
    case K::Vopx: return McEncoding::Vopc;
    case K::Vop3: case K::Vop3Binary: case K::Vop3Wide: case K::DivFmas: return McEncoding::Vop3;
    case K::Interp: return McEncoding::Vintrp;
    case K::DsAtomic: case K::DsGws: case K::DsRead: case K::DsWrite: case K::DsWriteSrc2: return McEncoding::Ds;
    case K::BufferAtomic: case K::BufferLoad: case K::BufferStore: case K::CacheInv: return McEncoding::Mubuf;
    case K::TbufferLoad: case K::TbufferStore: return McEncoding::Mtbuf;
    case K::ImageAtomic: case K::ImageGather: case K::ImageLoad: case K::ImageResInfo: case K::ImageSample:
    case K::ImageStore: return McEncoding::Mimg;
    case K::FlatAtomic: case K::FlatLoad: case K::FlatStore: return McEncoding::Flat;
    case K::Export: return McEncoding::Exp;
    default: return McEncoding::None;
    }
    // clang-format on
}

}  // namespace

// Exceptions are looked up first, since the kind would give those opcodes another encoding. The
// kind is taken from the owner, so Fence gets the encoding of SBarrier. The constructor of
// Numbering calls this, so it must not depend on HwOpcode.
McEncoding HomeEncoding(McLayout layout, McOp op) {
    McEncoding exception = ExceptionalEncoding(op);
    return exception != McEncoding::None ? exception : EncodingOfKind(layout, OpInfo(HwOpcodeOwner(op)).kind);
}

HwOp HwOpcode(McGeneration generation, McOp op) {
    // Built once, on the first call. The order must follow the values of McLayout, which index the
    // array below.
    static const Numbering numberings[] = {Numbering(McLayout::A), Numbering(McLayout::B)};
    // Numbers are kept by layout, so an opcode may have one that came from another generation.
    // This test on the opcode itself, not on its owner, is what limits the answer to the
    // generation asked for.
    if (!OpInfo(op).nativeOn.Contains(generation)) {
        return kNoHwOpcode;
    }
    return numberings[ToUnderlying(LayoutOf(generation))][HwOpcodeOwner(op)];
}

HwOp Sop1ToSopkOpcode(McGeneration generation, HwOp move) {
    return SopkFormOf(generation, McEncoding::Sop1, move);
}

HwOp Sop2ToSopkOpcode(McGeneration generation, HwOp arithmetic) {
    return SopkFormOf(generation, McEncoding::Sop2, arithmetic);
}

HwOp HwOpcodeIn(McGeneration generation, McOp op, McEncoding encoding) {
    McLayout layout = LayoutOf(generation);
    McEncoding home = HomeEncoding(layout, op);
    HwOp number = HwOpcode(generation, op);
    // Past this point the number is a real one and a different encoding is wanted, so the cases
    // below only convert.
    if (number == kNoHwOpcode || encoding == home) {
        return number;
    }
    switch (encoding) {
    case McEncoding::Sopk:
        return home == McEncoding::Sop1   ? Sop1ToSopkOpcode(generation, number)
               : home == McEncoding::Sop2 ? Sop2ToSopkOpcode(generation, number)
                                          : kNoHwOpcode;
    // The number alone tells whether there is a one-word form. VMbcntHiU32B32 is 292 on layout A
    // and gives 36; on layout B it is 653, outside the window, and gives none.
    case McEncoding::Vop2: return IsVop2OpcodeInVop3(number) ? number - kVop2InVop3 : kNoHwOpcode;
    // The constant of a multiply-add with a constant is a literal, which no two-word instruction has.
    case McEncoding::Vop3: return OpInfo(op).kind == McKind::VMadK ? kNoHwOpcode : ToVop3(layout, home, number);
    default: return kNoHwOpcode;
    }
}

}  // namespace yub::sc
