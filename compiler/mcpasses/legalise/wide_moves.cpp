// Moves of 16 and 64 bits, the scaled fused multiply-add of a division, and the three-operand instructions with a
// second, scalar destination.

#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::sc {

void McLoweringVisitor::VisitVMovWide(McVMovWideInst& inst) {
    LegalizeConstantBus(inst, true, true);
    LowerModifiedMove(inst);
}

void McLoweringVisitor::VisitDivFmas(McDivFmasInst& inst) {
    constexpr uint32_t kConditionSrc = 3;
    VisitVop3(inst);
    if (inst.SrcKind(kConditionSrc) != McOperandKind::Vcc && inst.NumDsts() == 1) {
        // The hardware takes the condition from the condition register; naming it among the destinations keeps
        // other values out of it here.
        inst.SetDst(1, McOperandKind::Vcc, 0, TypeSizeInBytes(McOperandKind::Vcc));
    }
}

void McLoweringVisitor::VisitVop3Wide(McVop3WideInst& inst) {
    if (legalizeOperands) {
        for (uint32_t i = 0; i < 3; ++i) {
            if (inst.SrcAbs(i)) {
                MoveSrcToVgpr(inst, i, true, false);
            }
        }
    }
    VisitVop3(inst);
}

}  // namespace yub::sc
