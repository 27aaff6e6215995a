/*
 * Turns the register rules of one instruction into marks on its record, adding copies where a mark
 * alone is not enough. There are three strengths: a source kept through the definition may not
 * share the destination's register, a tied source must share it, and a preferred source should
 * share it if possible. ApplyConstraints settles the ties first and marks memory sources last,
 * because that step passes over tied sources.
 */
#include "compiler/mcpasses/regalloc/prepare/constraints.h"

#include "compiler/include/client_hw_info.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// The extra status result of these accesses goes with loads that may leave data dwords unwritten.
bool MayWritePartially(const McInst& inst) {
    const auto* image = inst.TryAs<McImageInst>();
    const auto* buffer = inst.TryAs<McBufferInst>();
    return (image && (image->tfe || image->lwe)) || (buffer && buffer->tfe);
}

// Of instructions that write a destination before they have read all their sources.
void KeepSourcesApart(McRegAllocator& ra, const McInst& inst) {
    const McHwInfo& hw = ra.compiler.GetHwInfo();
    McRaInstInfo& info = RaInfo(inst);
    if (inst.Is(McOp::VInterpP1F32) &&
        ra.compiler.ClientHwInfo().flags.Has(ShaderFlag::FetchBefore16BitInterpolation)) {
        info.MarkKeepThroughDef(1);
    } else if (inst.Is(McOp::VQsadPkU16U8, McOp::VMqsadPkU16U8, McOp::VMqsadU32U8) && hw.SadNeedsNoOverlap()) {
        // Only the first two sources are kept apart; source 2 may still share the destination's
        // register.
        info.MarkKeepThroughDef(0);
        info.MarkKeepThroughDef(1);
    } else if (inst.IsVectorAlu() && inst.NumDsts() > 1 && IsScalarKind(inst.GetDstKind(1))) {
        // The second destination is a scalar, such as a carry-out, so only scalar sources could
        // collide with it.
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (IsScalarKind(inst.SrcKind(i))) {
                info.MarkKeepThroughDef(i);
            }
        }
    } else if (inst.IsExport() && inst.As<McExportInst>()->halfSources && !hw.IsOpcodeAvailable(McOp::VLshlOrB32)) {
        info.MarkKeepThroughDef(0);
        info.MarkKeepThroughDef(2);
    }
}

std::optional<uint32_t> OverwrittenSrc(const McInst& inst) {
    if (inst.Is(McOp::VInterpP2F32)) {
        return 3;
    }
    // Image and buffer atomics return the old value in the register that held their data, which is
    // source 2. DS and flat instructions name a separate destination register, so they need no
    // tie.
    const bool returnsInData = inst.IsAtomic() && inst.NumDsts() > 1 && !inst.IsDs() && !inst.IsFlatFamily();
    return inst.Is(McOp::VMacF16) || returnsInData ? std::optional<uint32_t>(2) : std::nullopt;
}

// True for a constant that needs a literal but fits in 16 signed bits. 1000 qualifies; 64 does
// not, being an inline constant; 0x8000 does not either, as its low half extends to -32768.
bool IsShortLiteral(const McRegAllocator& ra, const McInst& inst, uint32_t src) {
    if (!inst.SrcIsImm(src)) {
        return false;
    }
    const uint32_t value = inst.SrcImm(src);
    return !ra.compiler.GetHwInfo().IsInlineConstant(value) && SignExtend(value, 16) == static_cast<int32_t>(value);
}

// The source with which the destination must share its register for the instruction to have a shorter form.
std::optional<uint32_t> SrcOfShortForm(const McRegAllocator& ra, const McInst& inst) {
    // A multiply-add becomes a multiply-accumulate when the addend, source 2, already sits in the
    // destination. The legacy form treats zero times anything as zero, so it counts only with an
    // accumulate opcode of its own or with that rule relaxed.
    const bool canAccumulate =
        inst.Is(McOp::VMadF32) ||
        (inst.Is(McOp::VMadLegacyF32) &&
         (ra.compiler.GetHwInfo().IsOpcodeAvailable(McOp::VMacLegacyF32) || ra.IsOn(Option::RelaxedMultiplyByZero)));
    if (canAccumulate && IsVectorKind(inst.SrcKind(2))) {
        return 2;
    }
    // The forms with a 16-bit constant have no field for the other operand: they read it from the
    // destination register.
    if (inst.Is(McOp::SAddI32, McOp::SMulI32) && IsScalarKind(inst.SrcKind(0)) && IsShortLiteral(ra, inst, 1)) {
        return 0;
    }
    if (inst.Is(McOp::SCmpselI32, McOp::SCmpselU32) && IsScalarKind(inst.SrcKind(3)) && IsShortLiteral(ra, inst, 2)) {
        return 3;
    }
    return std::nullopt;
}

// Sources beyond the fixed ones carry the old contents of the destination, of which a narrow write
// replaces only a part. With two fixed sources and three in all, that is source 2.
bool KeepsPartOfDst(const McInst& inst) {
    return inst.IsVectorAlu() && inst.AsVectorAlu()->HasNarrowDst() && inst.FixedSrcCount() < inst.NumSrcs();
}

bool IsCopyWithinFile(const McInst& inst) {
    const bool sameKind = inst.GetDstKind() == inst.SrcKind(0);
    if (!inst.Is(McOp::Merge)) {
        return sameKind && inst.Is(McOp::VMovB32, McOp::VMovB64, McOp::SMovB32, McOp::SMovB64);
    }
    if (inst.NumSrcs() != 1 || VirtualFormOf(inst.GetDstKind()) != VirtualFormOf(inst.SrcKind(0))) {
        return false;
    }
    // A virtual source must be read whole: taking dword 1 of a two-dword value is no plain copy,
    // since the two could not share one register range. A physical source has no such condition.
    return IsPhysicalReg(inst.SrcKind(0)) || (sameKind && inst.NumDsts() == 1 && inst.GetSrcByteOffset(0) == 0 &&
                                              inst.GetDst()->size == inst.GetSrcAccessSize(0));
}

// Only one source can be preferred, so the order ranks them: a shorter encoding, then the kept
// part of the destination, then a copy that could vanish.
std::optional<uint32_t> PreferredSrc(const McRegAllocator& ra, const McInst& inst) {
    if (const auto src = SrcOfShortForm(ra, inst)) {
        return src;
    }
    if (KeepsPartOfDst(inst)) {
        return inst.FixedSrcCount();
    }
    return ra.prefersCopySources && IsCopyWithinFile(inst) ? std::optional<uint32_t>(0) : std::nullopt;
}

RaValue FreshLikeDst(McRegAllocator& ra, const McInst& inst) {
    return FreshValue(ra, VirtualFormOf(inst.GetDstKind()), inst.GetDst()->Dwords());
}

}  // namespace

void ApplyConstraints(McRegAllocator& ra, McInst& inst) {
    // Atomics are left out here because those that return data in place tie the destination to
    // source 2, and it can be tied to one source only.
    if (MayWritePartially(inst) && !inst.IsAtomic()) {
        ZeroInitPartialDst(ra, inst);
    } else {
        KeepSourcesApart(ra, inst);
    }
    if (const auto src = OverwrittenSrc(inst)) {
        TieDstToSrc(ra, inst, *src);
    }
    if (const auto src = PreferredSrc(ra, inst)) {
        RaInfo(inst).Constraint().Prefer(*src);
    }
    MarkMemorySources(ra, inst);
}

// If the source's value is still needed later, it is the copy made here that gets overwritten, not
// the value itself.
void TieDstToSrc(McRegAllocator& ra, McInst& inst, uint32_t src) {
    // Also a constant or a scalar has to be in the register that is written.
    IsolateSrc(ra, inst, src, VirtualFormOf(inst.GetDstKind()), &inst);
    RaInfo(inst).Constraint().TieTo(src);
    SplitDst(ra, inst, 0, FreshLikeDst(ra, inst));
}

void ZeroInitPartialDst(McRegAllocator& ra, McInst& inst) {
    const RaValue cleared = FreshLikeDst(ra, inst);
    McInst* zeros =
        McBuilder::Before(&inst).EmitInst(McOp::Merge, {{cleared.kind, 4 * cleared.dwords, cleared.number}});
    // One zero for each dword, to match the size given in bytes: a three-dword result takes 12
    // bytes and three zeros.
    for (uint32_t i = 0; i < cleared.dwords; ++i) {
        zeros->AppendSrc(0);
    }
    NewInstInfo(ra.compiler, *zeros).flags.Set(RaFlag::Pinned);
    ListMerge(*zeros);

    // The zeros become the last source, so the marks are built again for the longer list before
    // the tie names that index. Dwords that the load does not write then read as 0.
    inst.AppendSrc(zeros);
    RaInfo(inst).BuildSrcMarks(inst);
    SplitDst(ra, inst, 0, FreshLikeDst(ra, inst));
    RaInfo(inst).Constraint().TieTo(inst.NumSrcs() - 1);
}

void MarkMemorySources(McRegAllocator& ra, const McInst& inst) {
    McRaInstInfo& info = RaInfo(inst);
    if (!ra.IsOn(Option::ReplayableMemoryAccess) || info.Has(RaFlag::NoRegisterDst)) {
        return;
    }
    const bool vectorAccess = inst.IsVectorUnit() && inst.IsMemoryAccess() && !inst.IsAtomic();
    const bool scalarAccess = inst.IsScalarUnit() && (inst.IsLoad() || inst.IsStore() || inst.IsAtomic());
    if (!vectorAccess && !scalarAccess) {
        return;
    }
    // Only sources in the file of the loaded data can overlap it. A replay reads the sources
    // again, so they must survive the first try; a tied source is exempt because it has to share
    // the register.
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (FileOf(inst.SrcKind(i)) == (vectorAccess ? RegFile::Vector : RegFile::Scalar) && !info.IsSourceTied(i)) {
            info.MarkKeepThroughDef(i);
        }
    }
}

}  // namespace yub::sc
