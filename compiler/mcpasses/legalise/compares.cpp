// Vector compares. The short form writes the condition register, wants a vector register in source 1, has no
// modifiers and reads parts of registers only where the generation can; unlike the three-operand form it takes a
// literal. Exchanging the operands, with the condition mirrored, often reaches it.

#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::sc {

void McLoweringVisitor::VisitVopx(McVopxInst& inst) {
    const McIsa& isa = Isa();
    if (!lowerModifiedMoves) {
        if (!legalizeOperands) {
            return;
        }
        const bool full = inst.NeedsFullFormForOperands(isa) || inst.NeedsFullFormForModifiers() ||
                          inst.NeedsFullFormForSourceFiles(isa);
        return LegalizeConstantBus(inst, full, true);
    }
    const bool wideDst = inst.NeedsFullFormForOperands(isa);
    const auto needsFullForm = [&] {
        return wideDst || inst.NeedsFullFormForModifiers() || inst.NeedsFullFormForSourceFiles(isa) ||
               inst.GetDstKind() != McOperandKind::Vcc;
    };
    const bool partial =
        inst.SrcPartialReadKind(0) != McExtension::None || inst.SrcPartialReadKind(1) != McExtension::None;
    if (partial && isa.HasFeature(McFeature::SubDword)) {
        if (wideDst) {
            LegalizeSrcSlices(inst);
            return LegalizeConstantBus(inst, true, true);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            MoveUnlessVgpr(inst, i);
        }
    } else {
        if (partial) {
            LegalizeSrcSlices(inst);
        }
        if (needsFullForm()) {
            return LegalizeConstantBus(inst, true, true);
        }
    }

    if (!IsVectorKind(inst.SrcKind(1)) && IsVectorKind(inst.SrcKind(0)) &&
        isa.CanSwapCompare(inst.Opcode(), inst.cond)) {
        // The modifiers and the extensions go with their operands.
        inst.SwapSrcs(0, 1);
        inst.cond = MirroredCond(inst.cond);
    }
    LegalizeConstantBus(inst, false, true);
}

}  // namespace yub::sc
