/*
 * Tests whether constants and users allow an add or shift chain to be regrouped, and folds the
 * constants. The checks read only the matched source nodes; each apply function writes one
 * immediate into a replacement instruction.
 */
#include "compiler/patterns/add_reassociation.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint64_t Const64(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

uint32_t Const(const PatternMatch& match, uint32_t node, uint32_t k) {
    return static_cast<uint32_t>(Const64(match, node, k));
}

}  // namespace

bool AddImmReassocCheck(PatternMatch& match) {
    return !match.SrcInst(1)->SrcIsImm(match.MapOperand(1, 1)) &&
           match.AllUsersHaveOpcode(*match.SrcInst(0), McOp::SAddU64) && Const64(match, 0, 1) < 0x1000;
}

// The constant may only have bits below the shift amount, where the shifted value is zero, so no
// carry arises: with shift 4, 0xF passes and 0x10 fails.
bool OrAsAddCheck(PatternMatch& match) {
    return (Const(match, 1, 1) & (0xFFFFFFFFu << (Const(match, 0, 1) % 32))) == 0;
}

bool AddShlUsersCheck(PatternMatch& match) {
    return match.AllUsersHaveOpcode(*match.SrcInst(1), McOp::VAddCoU64);
}

// (x + k) << s equals (x << s) + (k << s), so k = 3 with s = 4 stores 48.
void ShiftedConstApply(PatternMatch& match) {
    match.DstInst(1)->SetSrcImm64(1, Const64(match, 0, 1) << (Const64(match, 1, 1) % 64));
}

bool AddAddShlCheck(PatternMatch& match) {
    return !match.SrcInst(1)->SrcIsImm(match.MapOperand(1, 1)) &&
           match.AllUsersHaveOpcode(*match.SrcInst(2), McOp::VAddCoU64);
}

void ShiftedConst3Apply(PatternMatch& match) {
    match.DstInst(2)->SetSrcImm64(1, Const64(match, 0, 1) << (Const64(match, 2, 1) % 64));
}

void ImmSumFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, Const(match, 0, 0) + Const(match, 0, 1));
}

void ImmDiffFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, Const(match, 0, 0) - Const(match, 0, 1));
}

// Since ~x is -x - 1, ~x + k equals (k - 1) - x: k = 5 stores 4, and k = 0 wraps to 0xFFFFFFFF.
void NotAddFoldApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, Const(match, 1, 1) - 1);
}

}  // namespace yub::sc
