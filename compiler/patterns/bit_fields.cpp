#include "compiler/patterns/bit_fields.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint32_t Const(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm(match.MapOperand(node, k));
}

// The low 32 bits of 2^n - 1 for n below 64: all ones from 32 on.
uint32_t LowOnes(uint64_t n) {
    return static_cast<uint32_t>((uint64_t{1} << (n % 64)) - 1);
}

}  // namespace

bool DisjointMasksCheck(PatternMatch& match) {
    return (Const(match, 0, 1) & Const(match, 1, 1)) == 0;
}

bool InsertMaskInsideAndCheck(PatternMatch& match) {
    return (Const(match, 1, 0) & ~Const(match, 0, 1)) == 0;
}

bool AndCoversInsertGapCheck(PatternMatch& match) {
    return (Const(match, 0, 1) | Const(match, 1, 0)) == 0xFFFFFFFF;
}

bool FinalMaskInsideFirstCheck(PatternMatch& match) {
    const uint32_t final = Const(match, 2, 1);
    return (final & Const(match, 0, 1)) == final;
}

bool FinalMaskInsideFieldCheck(PatternMatch& match) {
    const uint32_t final = Const(match, 2, 1);
    // The extract takes its width modulo 32, and a width of 0 gives 0.
    return (final & LowOnes(match.SrcInst(0)->SrcImm64(2) % 32)) == final;
}

// A right shift by R and a left shift by L, then a mask: one shift by the difference gives the same bits wherever
// the mask keeps them.
bool ShiftPairMaskCheck(PatternMatch& match, uint32_t maskOperand) {
    const uint64_t b = match.SrcInst(0)->SrcImm64(1), c = match.SrcInst(1)->SrcImm64(1);
    const uint32_t mask = Const(match, 2, maskOperand);
    const uint32_t right = static_cast<uint32_t>(b % 32), left = static_cast<uint32_t>(c % 32);
    if (right >= left) {
        return (mask & LowOnes(c)) == 0;
    }
    const uint32_t lost = static_cast<uint32_t>(((uint64_t{1} << (b % 64)) - 1) << (left - right));
    return (mask & lost) == 0;
}

bool ShiftPairAndMaskCheck(PatternMatch& match) {
    return ShiftPairMaskCheck(match, 1);
}

bool ShiftPairInsertMaskCheck(PatternMatch& match) {
    return ShiftPairMaskCheck(match, 0);
}

void ShiftPairApply(PatternMatch& match) {
    const uint32_t right = match.SrcInst(0)->SrcImm(1) % 32, left = match.SrcInst(1)->SrcImm(1) % 32;
    McInst& shift = *match.DstInst(0);
    if (right >= left) {
        shift.SetSrcImm(1, right - left);
    } else {
        shift.SetOpcode(McOp::VLshlB32);
        shift.SetSrcImm(1, left - right);
    }
}

}  // namespace yub::sc
