#include "compiler/patterns/half_pairing.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

// The halves of the packed operation take the modifiers of the scalar operations' sources: source 2j those of the low
// half's source j, source 2j + 1 those of the high half's. The match has carried them already; a constant took them
// into its value, and keeps it.
void PackSourceModifiers(PatternMatch& match, uint32_t sources) {
    McInst& packed = *match.DstInst(0);
    for (uint32_t j = 0; j < sources; ++j) {
        for (uint32_t half = 0; half < 2; ++half) {
            const McInst& scalar = *match.SrcInst(half);
            const uint32_t from = match.MapOperand(half, j);
            const uint32_t to = 2 * j + half;
            if (packed.GetSrc(to) && packed.GetSrc(to)->IsImmediateKind()) {
                continue;
            }
            packed.SetSrcAbs(to, scalar.SrcAbs(from));
            packed.SetSrcNegated(to, scalar.SrcNegated(from));
        }
    }
    Vop(&packed).halfMode = Vop(match.SrcInst(0)).halfMode;
}

// An unset mode asks nothing of the denormals.
bool Admits(DenormMode mode, DenormMode treatments) {
    bool ok = mode == DenormMode::Unset;
    if (!ok) {
        FloatModeFuse(mode, treatments, &ok);
    }
    return ok;
}

// The product is read as two halves from the add's sources first and first + 1.
bool FusionCheck(PatternMatch& match, uint32_t first) {
    const McVopInst& multiply = Vop(match.SrcInst(0));
    const McVopInst& add = Vop(match.SrcInst(1));
    return multiply.roundMode == add.roundMode && multiply.halfMode == add.halfMode &&
           Admits(multiply.denormMode, DenormMode::FlushInput) && Admits(add.denormMode, DenormMode::FlushBoth) &&
           !add.SrcAbs(first) && !add.SrcAbs(first + 1);
}

// The multiply-add has the multiply's sources with their modifiers and the add's other operand with its own, which
// the match carried. A negation with which the add reads a half of the product moves onto that half of the factor in
// sources `factor` and `factor` + 1.
void FusionApply(PatternMatch& match, uint32_t first, uint32_t factor) {
    const McVopInst& multiply = Vop(match.SrcInst(0));
    const McVopInst& add = Vop(match.SrcInst(1));
    McInst& fused = *match.DstInst(0);
    McVopInst& vop = Vop(&fused);
    vop.roundMode = multiply.roundMode;
    vop.denormMode = MergeDenormModes(multiply.denormMode, add.denormMode);
    vop.omod = add.omod;
    vop.clamp = add.clamp;
    vop.halfMode = add.halfMode;
    for (uint32_t j = 0; j < 2; ++j) {
        if (add.SrcNegated(first + j)) {
            fused.SetSrcNegated(factor + j, !fused.SrcNegated(factor + j));
        }
    }
    fused.FoldSrcModifiersToConst(factor);
    fused.FoldSrcModifiersToConst(factor + 1);
}

}  // namespace

DenormMode MergeDenormModes(DenormMode multiply, DenormMode add) {
    using enum DenormMode;
    return FloatModeFuse(ModeInputOnly(multiply == Unset ? Any : multiply), add == Unset ? Any : add);
}

bool PackedHalvesCheck(PatternMatch& match) {
    const McInst& pack = *match.SrcInst(2);
    return Vop(match.SrcInst(0)).halfMode == Vop(match.SrcInst(1)).halfMode && !pack.SrcNegated(0) &&
           !pack.SrcNegated(1) && !pack.SrcAbs(0) && !pack.SrcAbs(1);
}

void PackTwoSourceModifiers(PatternMatch& match) {
    PackSourceModifiers(match, 2);
}

void PackOneSourceModifiers(PatternMatch& match) {
    PackSourceModifiers(match, 1);
}

void PackThreeSourceModifiers(PatternMatch& match) {
    PackSourceModifiers(match, 3);
}

bool PairedHalfModesCheck(PatternMatch& match) {
    return Vop(match.SrcInst(0)).halfMode == Vop(match.SrcInst(1)).halfMode;
}

// The packed operation runs in the modes of the pattern's own, which the scalar operations admit, and the rebuilt
// root in those of the root.
void PairedHalfModesApply(PatternMatch& match) {
    McVopInst& paired = Vop(match.DstInst(0));
    const McVopInst& own = *match.pattern->dst[0]->inst->AsVectorAlu();
    paired.denormMode = own.denormMode;
    paired.roundMode = own.roundMode;
    paired.halfMode = Vop(match.SrcInst(0)).halfMode;
    McVopInst& root = Vop(match.DstInst(1));
    const McVopInst& matched = Vop(match.SrcInst(2));
    root.denormMode = matched.denormMode;
    root.roundMode = matched.roundMode;
    root.halfMode = matched.halfMode;
}

bool FuseProductFirstCheck(PatternMatch& match) {
    return FusionCheck(match, 0);
}

void FuseProductFirstApply(PatternMatch& match) {
    FusionApply(match, 0, 0);
}

bool FuseProductSecondCheck(PatternMatch& match) {
    return FusionCheck(match, 2);
}

void FuseProductSecondApply(PatternMatch& match) {
    FusionApply(match, 2, 2);
}

}  // namespace yub::sc
