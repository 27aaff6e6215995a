/*
 * Guards the operand swap of a compare and completes the swapped instruction, so that 5 < x
 * becomes x > 5 under the same denormal mode.
 */
#include "compiler/patterns/compare_operands.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

bool SecondOperandInRegister(PatternMatch& match) {
    return !match.SrcInst(0)->SrcIsImm(match.MapOperand(0, 1));
}

void MirrorCompare(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(0);
    McInst& target = *match.DstInst(0);
    target.SetConditionCode(MirroredCond(compare.ConditionCode()));
    target.AsVectorAlu()->denormMode = compare.AsVectorAlu()->denormMode;
}

}  // namespace yub::sc
