// One-source instructions, lane reads and writes, selects, carries, multiply-adds with a constant, and the structured
// control instructions that compare values.

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

bool IsVector(const McInst& inst, uint32_t i) {
    return IsVectorKind(inst.SrcKind(i));
}

bool IsScalar(const McInst& inst, uint32_t i) {
    return IsScalarKind(inst.SrcKind(i));
}

// Where a select or a carry may find its lane mask without a copy.
bool IsMaskRegisterKind(McOperandKind kind) {
    return IsScalarKind(kind) || kind == McOperandKind::Vcc || kind == McOperandKind::Exec;
}

}  // namespace

// The order matters: register files are settled first, then partial reads and writes, and the form
// is chosen last, because extracting a part changes what the compact form can hold.
void McLoweringVisitor::VisitVop1(McVop1Inst& inst) {
    const McIsa& isa = Isa();
    if (lowerModifiedMoves) {
        const McOperandKind index = inst.SrcKind(1);
        // The relative moves take their index from M0. An opcode that the generation does not have
        // is left alone here.
        if (inst.Is(VMovreldB32, VMovrelsdB32, VMovrelsB32) && isa.HasHwOpcode(inst.Opcode()) &&
            index != McOperandKind::M0 && index != McOperandKind::VirtualM0) {
            MoveSrc1ToSpecialSgpr(inst);
        } else if (inst.Is(VReadfirstlaneB32)) {
            if (!IsScalarKind(inst.GetDstKind())) {
                // The value goes to the scalar register that the instruction writes, and a vector move takes it on
                // to where it was wanted.
                McInst* copy = Make(VMovB32);
                // The copy must take over the destination before the instruction gets its fresh
                // one, or the place where the value was wanted is lost.
                copy->SetDstOperand(0, inst.GetDst());
                McOperand* scalar = FreshDst(inst, 0, McOperandKind::VirtualScalar);
                copy->SetSrc(0, scalar);
                InsertInstAfter(&inst, copy);
            }
            if (legalizeOperands) {
                MoveUnlessVgpr(inst, 0);
            }
        }
    }

    bool modified = inst.NeedsFullFormForModifiers();
    const McExtension extension = inst.SrcPartialReadKind(0);
    // The source behind the fixed ones holds the old value of a destination that is written in
    // part. The bits outside the written part come from it, so a constant there needs a register.
    const uint32_t preserved = inst.FixedSrcCount();
    if (inst.HasNarrowDst() && inst.SrcIsImm(preserved)) {
        MoveSrcToVgpr(inst, preserved);
    }
    if (extension != McExtension::None || inst.HasNarrowDst()) {
        // An opcode without the sub-dword form (a conversion to or from a double) takes its part extracted.
        if (!isa.NeedsSliceExtract() && isa.HasFeature(McFeature::SubDword) && !modified &&
            inst.AllowsLaneModifiers()) {
            if (!IsVector(inst, 0) && !isa.HasFeature(McFeature::SubDwordScalarSources)) {
                MoveSrcToVgpr(inst, 0);
            }
            return LegalizeConstantBus(inst, false, true);
        }
        if (extension != McExtension::None) {
            ExtractSrcSlice(inst, 0, extension);
            // The modifiers that the sub-dword form would have held now want the three-operand form.
            modified = inst.NeedsFullFormForModifiers();
        }
    }
    if (modified) {
        LegalizeConstantBus(inst, true, true);
        if (inst.Is(VMovB32)) {
            LowerModifiedMove(inst);
        }
    } else {
        LegalizeConstantBus(inst, false, true);
    }
}

void McLoweringVisitor::VisitLaneOther(McLaneOtherInst& inst) {
    constexpr uint32_t kSecondValueSrc = 4;
    if (!legalizeOperands) {
        return;
    }
    MoveUnlessVgpr(inst, 0);
    if (inst.FixedSrcCount() > 1) {
        MoveUnlessVgpr(inst, kSecondValueSrc);
    }
}

void McLoweringVisitor::VisitVCndMask(McVCndMaskInst& inst) {
    const McIsa& isa = Isa();
    // Slices go first: extraction replaces sources and can thereby change which form the tests
    // below choose.
    LegalizeSrcSlices(inst);
    const bool compact = !inst.NeedsFullFormForModifiers() && !inst.NeedsFullFormForOperands(isa) &&
                         !inst.NeedsFullFormForSourceFiles(isa);
    if (compact) {
        if (legalizeOperands) {
            // The mask occupies the constant bus in the compact form, so a scalar register in
            // source 1 has to move. A constant may stay there, while source 2 takes nothing but a
            // vector register.
            if (IsScalar(inst, 1)) {
                MoveSrcToVgpr(inst, 1);
            }
            MoveUnlessVgpr(inst, 2);
        }
        return LegalizeConstantBus(inst, false, true);
    }
    // A constant mask, such as all ones, is put in a register first, as 64 bits with one bit for a
    // lane.
    if (legalizeOperands && inst.GetSrc(0) && !IsMaskRegisterKind(inst.SrcKind(0))) {
        MaterializeImm64Src(inst, 0);
    }
    LegalizeConstantBus(inst, true, true);
}

void McLoweringVisitor::VisitVCarry(McVCarryInst& inst) {
    const McIsa& isa = Isa();
    const bool threeOperand = inst.NeedsFullFormForOperands(isa) || inst.NeedsFullFormForSourceFiles(isa);
    bool compact = !threeOperand;
    if (inst.SrcPartialReadKind(0) != McExtension::None || inst.SrcPartialReadKind(1) != McExtension::None) {
        // Partial reads can stay if the generation has the sub-dword form and nothing else calls
        // for the three-operand form; both sources then have to be in vector registers. Otherwise
        // the parts are extracted.
        if (!isa.HasFeature(McFeature::SubDword) || threeOperand) {
            LegalizeSrcSlices(inst);
        } else {
            MoveUnlessVgpr(inst, 0);
            MoveUnlessVgpr(inst, 1);
            compact = true;
        }
    }
    if (!compact) {
        if (legalizeOperands && inst.GetSrc(2) && !IsMaskRegisterKind(inst.SrcKind(2))) {
            MaterializeImm64Src(inst, 2);
        }
        return LegalizeConstantBus(inst, true, true);
    }
    if (legalizeOperands) {
        // The carry comes over the constant bus already.
        if (IsScalar(inst, 0)) {
            MoveSrcToVgpr(inst, 0);
        }
        MoveUnlessVgpr(inst, 1);
    }
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::VisitReadLane(McReadLaneInst& inst) {
    if (legalizeOperands) {
        MoveUnlessVgpr(inst, 0);
    }
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::VisitWriteLane(McWriteLaneInst& inst) {
    LegalizeConstantBus(inst, false, true);
}

void McLoweringVisitor::VisitVMadK(McVMadKInst& inst) {
    const McIsa& isa = Isa();
    const bool half = inst.Is(VMadakF16, VMadmkF16);
    // These forms have no bits for clamp or output scaling, so the case is reported through the
    // flag, and the sources are still put in order.
    if (inst.clamp || inst.omod != 0) {
        changed = true;
    }
    LegalizeSrcSlices(inst);

    if (inst.SrcAbs(0) || inst.SrcNegated(0)) {
        MoveSrcToVgpr(inst, 0, true, true);
    } else if (!IsVector(inst, 0) && inst.GetSrc(0)) {
        const McOperand* src = inst.GetSrc(0);
        if (src->IsImmediate() && half) {
            // The constant is cut to 16 bits before the test, since the two widths have different
            // inline constants: 0x3c00 is 1.0 as a half and inline, but would be a literal at 32
            // bits.
            if (src->size > 2) {
                inst.SetSrcImm16(0, static_cast<uint16_t>(src->bits));
            }
            const uint16_t value = static_cast<uint16_t>(inst.SrcImm(0));
            // The one literal that fits in the encoding is already the constant of the
            // multiply-add, so a second one goes through a register.
            if (!isa.IsInlineConstant16(value)) {
                McInst* move = Make(VMovB32);
                move->flags.Set(McFlag::RemovableCopy);
                FreshDst(*move, 0, McOperandKind::VirtualVector);
                move->SetSrcImm16(0, value);
                InsertInstBefore(&inst, move);
                SetWholeSrc(inst, 0, move->GetDst());
            }
        } else if (src->IsImmediate()) {
            if (inst.SrcNeedsLiteral(0, isa)) {
                MoveSrcToVgpr(inst, 0);
            }
        } else {
            MoveSrcToVgpr(inst, 0);
        }
    }

    // The register operand beside the constant.
    const uint32_t registerSrc = inst.Is(VMadakF16, VMadakF32) ? 1 : 2;
    // With the constant as addend the register is source 1, with the constant as factor it is
    // source 2. Modifiers also force a move, as these forms cannot express them.
    if (inst.SrcAbs(registerSrc) || inst.SrcNegated(registerSrc) || !IsVector(inst, registerSrc)) {
        MoveSrcToVgpr(inst, registerSrc, true, true);
    }
}

void McLoweringVisitor::VisitControl(McControlInst& inst) {
    if (!inst.SrcIsImm(0) || !inst.SrcIsImm(1)) {
        return;
    }
    // With constants on both sides, one of them has to be in a register for the scalar comparison.
    // A 64-bit constant is split, as a scalar literal has 32 bits.
    if (inst.Is(IfWvF32, IfWvU32, IfWvI32)) {
        MoveSrcToSgpr(inst, 1);
    } else if (inst.Is(IfWvF64, IfWvU64, IfWvI64)) {
        SplitImm64ToScalarPair(inst, 1);
    }
}

}  // namespace yub::sc
