/*
 * Decides when two chained operations may become one three-operand instruction, and picks the
 * scalar shift-add opcode that matches a constant amount.
 */
#include "compiler/patterns/three_operand_fusion.h"

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

// A uniform root is refused, and so is an inner result with other uses, since the inner
// instruction would still be needed for them.
bool ThreeOperandFuseCheck(PatternMatch& match) {
    const McInst& inner = *match.SrcInst(0);
    const McInst& root = *match.SrcInst(1);
    if (match.IsUniformInst(root) || match.UseCount(inner.GetDst(0)) > 1) {
        return false;
    }
    const McOperand* operands[] = {inner.GetSrc(match.MapOperand(0, 0)), inner.GetSrc(match.MapOperand(0, 1)),
                                   root.GetSrc(match.MapOperand(1, 1))};
    // Immediates must be inline constants; registers and absent operands pass.
    for (const McOperand* operand : operands) {
        if (operand && operand->IsImmediate() && !match.Isa().IsInlineConstant(static_cast<uint32_t>(operand->bits))) {
            return false;
        }
    }
    return true;
}

bool ScalarShiftAddAmountCheck(PatternMatch& match) {
    return match.SrcInst(0)->SrcImm(match.MapOperand(0, 1)) - 1 <= 3;
}

// An amount of 1 keeps the opcode that the replacement already has.
void ScalarShiftAddAmountApply(PatternMatch& match) {
    switch (match.SrcInst(0)->SrcImm(match.MapOperand(0, 1))) {
    case 2: match.DstInst(0)->SetOpcode(McOp::SLshl2AddU32); break;
    case 3: match.DstInst(0)->SetOpcode(McOp::SLshl3AddU32); break;
    case 4: match.DstInst(0)->SetOpcode(McOp::SLshl4AddU32); break;
    default: break;
    }
}

}  // namespace yub::sc
