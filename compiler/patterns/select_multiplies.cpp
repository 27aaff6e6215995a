#include "compiler/patterns/select_multiplies.h"

#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Whether the instruction's float results must follow the IEEE rules: unless the options allow otherwise, or it is
// marked precise.
bool IsFloatStrictInst(const PatternMatch& match, const McInst& inst) {
    const McVopInst* vop = inst.AsVectorAlu();
    return !match.compiler->IsFlagOn(Option::AllowNonIeee) || (vop && vop->precise);
}

// A multiply by 0.0, 1.0 or -1.0 becomes a select only where the results need not follow the IEEE rules: 0.0 times
// an infinity is a NaN, times a negative value -0.0, and 1.0 times a signalling NaN is a quiet one.
bool MultiplyIsRelaxed(const PatternMatch& match, uint32_t node) {
    return !IsFloatStrictInst(match, *match.SrcInst(node));
}

bool IsOrderedRelation(McCond cond) {
    return cond == McCond::Greater || cond == McCond::GreaterEqual || cond == McCond::Less || cond == McCond::LessEqual;
}

void MakeUnordered(PatternMatch& match) {
    const McInst& ordered = *match.SrcInst(0);
    McInst& compare = *match.DstInst(0);
    compare.SetConditionCode(CondOrUnordered(ordered.ConditionCode()));
    compare.AsVectorAlu()->denormMode = ordered.AsVectorAlu()->denormMode;
}

}  // namespace

McCond CondOrUnordered(McCond cond) {
    switch (cond) {
    case McCond::Greater: return McCond::NotLessEqual;
    case McCond::GreaterEqual: return McCond::NotLess;
    case McCond::Less: return McCond::NotGreaterEqual;
    case McCond::LessEqual: return McCond::NotGreater;
    default: return McCond::Never;
    }
}

bool CheckMulRelaxed(PatternMatch& match) {
    return MultiplyIsRelaxed(match, 1);
}

bool CheckMulRelaxedPair(PatternMatch& match) {
    return MultiplyIsRelaxed(match, 2);
}

bool CheckOrderedCompare(PatternMatch& match) {
    return IsOrderedRelation(match.SrcInst(0)->ConditionCode());
}

void ApplyUnorderedCompare(PatternMatch& match) {
    MakeUnordered(match);
}

bool CheckOrderedCompareConst(PatternMatch& match) {
    const McInst& compare = *match.SrcInst(0);
    const uint64_t k = compare.SrcImm64(match.MapOperand(0, 1));
    if (compare.Is(McOp::VCmpF32)) {
        if (std::isnan(std::bit_cast<float>(static_cast<uint32_t>(k)))) {
            return false;
        }
    } else if (!compare.Is(McOp::VCmpF64) || std::isnan(std::bit_cast<double>(k))) {
        return false;
    }
    return IsOrderedRelation(compare.ConditionCode());
}

void ApplyUnorderedCompareConst(PatternMatch& match) {
    MakeUnordered(match);
}

}  // namespace yub::sc
