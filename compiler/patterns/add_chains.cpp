/*
 * Supplies the checks and the constant arithmetic for patterns that merge chains of adds,
 * multiplies and shifts. A check only inspects the matched source instructions, while an apply
 * function fills in the operands of the replacements. Constants are read through MapOperand, which
 * turns a pattern's operand number into the position in the matched instruction.
 */
#include "compiler/patterns/add_chains.h"

#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint64_t Const64(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

uint32_t Const(const PatternMatch& match, uint32_t node, uint32_t k) {
    return static_cast<uint32_t>(Const64(match, node, k));
}

// Demands that the second add's operand 1 is no immediate and that the first add's result is used
// by `opcode` instructions alone.
bool ReassociateAddCheck(PatternMatch& match, McOp opcode) {
    const McInst& root = *match.SrcInst(1);
    return !root.SrcIsImm(match.MapOperand(1, 1)) && match.AllUsersHaveOpcode(*match.SrcInst(0), opcode);
}

}  // namespace

void AbsMoveApply(PatternMatch& match) {
    // The move reads |a|, negated where the pattern says so; a constant takes both at once.
    McInst& move = *match.DstInst(0);
    // The source's own modifiers can go, as |-a| equals |a|.
    McValue value = match.SrcInst(0)->Src(match.MapOperand(0, 0)).WithoutModifiers();
    value.abs = true;
    value.negate = match.pattern->dst[0]->inst->SrcNegated(0);
    move.AssignSrc(0, value);
    move.FoldSrcModifiersToConst(0);
}

bool AddConstantsCancelCheck(PatternMatch& match) {
    // The sum wraps at 32 bits, so 5 and 0xFFFFFFFB cancel.
    return Const(match, 0, 1) + Const(match, 1, 1) == 0;
}

bool AddConstantsFoldCheck(PatternMatch& match) {
    const McOperand* value = match.SrcInst(0)->GetSrc(match.MapOperand(0, 0));
    if (!value || !IsScalarKind(value->kind)) {
        return true;
    }
    // A scalar operand reads a literal where the sum is no inline constant.
    const uint32_t b = Const(match, 0, 1);
    // If 60 is an inline constant and 70 is not, 60 + 10 is refused. Where b is a literal already,
    // the fold costs no new one.
    return !match.Isa().IsInlineConstant(b) || match.Isa().IsInlineConstant(b + Const(match, 1, 1));
}

void AddConstantsFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, Const(match, 0, 1) + Const(match, 1, 1));
}

void AddConstants64FoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm64(1, Const64(match, 0, 1) + Const64(match, 1, 1));
}

void AddOrMulConstantsFoldApply(PatternMatch& match) {
    const uint32_t b = Const(match, 0, 1), c = Const(match, 1, 1);
    match.DstInst(0)->SetSrcImm(1, match.SrcInst(0)->Is(McOp::SAddI32) ? b + c : b * c);
}

bool ShiftAddShiftCheck(PatternMatch& match) {
    // Shift counts are taken modulo 32. Counts of 20 and 12 would add up to 32, which acts as a
    // shift by 0, though the two shifts together push out every bit.
    return Const(match, 0, 1) % 32 + Const(match, 2, 1) % 32 < 32;
}

void ShiftAddShiftApply(PatternMatch& match) {
    const uint32_t b = Const(match, 0, 1) % 32, d = Const(match, 2, 1) % 32;
    match.DstInst(0)->SetSrcImm(1, b + d);
    // ((a << b) + c) << d becomes (a << (b + d)) + (c << d): b = 2, c = 3, d = 4 give a shift of 6
    // and an addend of 48.
    match.DstInst(1)->SetSrcImm(1, Const(match, 1, 1) << d);
}

bool ReassociateAddCheck(PatternMatch& match) {
    return ReassociateAddCheck(match, McOp::VAddU32);
}

bool ReassociateAdd64Check(PatternMatch& match) {
    // The 64-bit form also limits the first add's constant to 12 bits: 0xFFF passes, 0x1000 does
    // not.
    return ReassociateAddCheck(match, McOp::VAddCoU64) && Const64(match, 0, 1) < 0x1000;
}

bool ReassociateScalarAddCheck(PatternMatch& match) {
    return ReassociateAddCheck(match, McOp::SAddU32);
}

}  // namespace yub::sc
