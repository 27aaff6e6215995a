#include "compiler/patterns/select_masks.h"

#include <initializer_list>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

using enum McOp;

uint64_t ConstAt(PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

// A compare writes zeros into the bits of idle lanes; the mask operations that stand for it here keep what their
// operands hold there, or set them. Where the compare's result is read as a number, those bits count.
bool ReadAsNumber(PatternMatch& match, uint32_t node) {
    return match.SrcInst(node)->Has(McFlag::Ballot);
}

// The compare of the select's two constants with the compare's own: where the mask is clear and where it is set.
bool SelectComparesAs(PatternMatch& match, bool whenClear, bool whenSet) {
    if (ReadAsNumber(match, 1)) {
        return false;
    }
    const McInst& compare = *match.SrcInst(1);
    const uint64_t d = ConstAt(match, 1, 1);
    const std::optional<bool> clear = PatternEvalCompareInst(compare, compare.ConditionCode(), ConstAt(match, 0, 1), d);
    const std::optional<bool> set = PatternEvalCompareInst(compare, compare.ConditionCode(), ConstAt(match, 0, 2), d);
    return clear && set && *clear == whenClear && *set == whenSet;
}

// Whether the single-precision value is zero, after the flush that the mode may ask for.
bool IsZeroF32(uint32_t bits, bool flush) {
    const bool denormal = (bits & 0x7F800000) == 0;
    return (bits & 0x7FFFFFFF) == 0 || (flush && denormal);
}

// Pattern 34 and 36: the inner select's value for set lanes of its mask (c) is non-zero and the three others are
// zeros, whatever the compare's mode does with denormals.
bool OnlyInnerSetNonZero(PatternMatch& match, uint32_t outerConstant) {
    if (ReadAsNumber(match, 2)) {
        return false;
    }
    const McInst& compare = *match.SrcInst(2);
    const uint32_t b = static_cast<uint32_t>(ConstAt(match, 0, 1));
    const uint32_t c = static_cast<uint32_t>(ConstAt(match, 0, 2));
    const uint32_t e = static_cast<uint32_t>(ConstAt(match, 1, outerConstant));
    const uint32_t f = static_cast<uint32_t>(ConstAt(match, 2, 1));
    const std::optional<bool> flushes = FlushesInputs(compare.AsVectorAlu()->denormMode);
    for (const bool flush : {false, true}) {
        if (flushes && *flushes != flush) {
            continue;
        }
        // A NaN c is not equal to zero, and passes.
        if (!IsZeroF32(b, flush) || !IsZeroF32(e, flush) || !IsZeroF32(f, flush) || IsZeroF32(c, flush)) {
            return false;
        }
    }
    return true;
}

std::optional<uint32_t> TruthTable(PatternMatch& match) {
    return PatternCompareTruthTable(*match.SrcInst(2), ConstAt(match, 0, 1), ConstAt(match, 0, 2), ConstAt(match, 1, 1),
                                    ConstAt(match, 1, 2));
}

bool TruthTableIn(PatternMatch& match, std::initializer_list<uint32_t> tables) {
    if (ReadAsNumber(match, 2)) {
        return false;
    }
    const std::optional<uint32_t> table = TruthTable(match);
    return table && std::ranges::find(tables, *table) != tables.end();
}

}  // namespace

bool ComparesLikeMask(PatternMatch& match) {
    return SelectComparesAs(match, false, true);
}

bool ComparesLikeComplement(PatternMatch& match) {
    return SelectComparesAs(match, true, false);
}

bool ComparesTrueBoth(PatternMatch& match) {
    return SelectComparesAs(match, true, true);
}

bool ComparesFalseBoth(PatternMatch& match) {
    return SelectComparesAs(match, false, false);
}

bool SelectedConstantNonZero(PatternMatch& match) {
    return !ReadAsNumber(match, 2) && static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(2)) != 0;
}

bool OnlyInnerSetValueNonZero(PatternMatch& match) {
    return OnlyInnerSetNonZero(match, 1);
}

bool OnlyInnerSetValueNonZeroOuterClear(PatternMatch& match) {
    return OnlyInnerSetNonZero(match, 2);
}

bool ResultNotReadAsNumber(PatternMatch& match) {
    return !ReadAsNumber(match, 1);
}

void KeepSecondCompareMode(PatternMatch& match) {
    match.DstInst(0)->AsVectorAlu()->denormMode = match.SrcInst(1)->AsVectorAlu()->denormMode;
}

bool TruthTableIsMaskOperation(PatternMatch& match) {
    return TruthTableIn(match, {1, 4, 6, 7, 8, 9, 13, 14});
}

void ChooseMaskOperation(PatternMatch& match) {
    McOp opcode = ScOpUnknown;
    switch (TruthTable(match).value_or(0)) {
    case 1: opcode = SNorB64; break;
    case 4: opcode = SAndn2B64; break;
    case 6: opcode = SXorB64; break;
    case 7: opcode = SNandB64; break;
    case 8: opcode = SAndB64; break;
    case 9: opcode = SXnorB64; break;
    case 13: opcode = SOrn2B64; break;
    case 14: opcode = SOrB64; break;
    default: break;
    }
    match.DstInst(0)->SetOpcode(opcode);
}

bool TruthTableIsReversedMaskOperation(PatternMatch& match) {
    return TruthTableIn(match, {2, 11});
}

void ChooseReversedMaskOperation(PatternMatch& match) {
    const std::optional<uint32_t> table = TruthTable(match);
    match.DstInst(0)->SetOpcode(table == 2 ? SAndn2B64 : table == 11 ? SOrn2B64 : ScOpUnknown);
}

bool TruthTableIsFalse(PatternMatch& match) {
    return TruthTableIn(match, {0});
}

bool TruthTableIsTrue(PatternMatch& match) {
    return TruthTableIn(match, {15});
}

bool TruthTableIsFirstMask(PatternMatch& match) {
    return TruthTableIn(match, {12});
}

bool TruthTableIsSecondMask(PatternMatch& match) {
    return TruthTableIn(match, {10});
}

bool TruthTableIsFirstMaskClear(PatternMatch& match) {
    return TruthTableIn(match, {3});
}

bool TruthTableIsSecondMaskClear(PatternMatch& match) {
    return TruthTableIn(match, {5});
}

}  // namespace yub::sc
