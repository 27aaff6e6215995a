#include "compiler/patterns/uniform_branches.h"

#include "compiler/mc/block.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/region.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// A branch that heads an if or a conditional break, which the wave can take as one where every lane goes one way;
// not one that the lowering was told to keep per lane.
bool IsUniformTwoWayBranch(PatternMatch& match, const McInst& branch) {
    McRegion* region = branch.Block() ? branch.Block()->region : nullptr;
    const McTwoWayRegion* twoWay = region ? region->TryAs<McTwoWayRegion>() : nullptr;
    return twoWay && !twoWay->forceDivergent && match.IsUniformInst(branch);
}

void TakeCompare(PatternMatch& match, McCond cond) {
    McControlInst& branch = *match.DstInst(0)->As<McControlInst>();
    branch.cond = cond;
    branch.denormMode = match.SrcInst(0)->AsVectorAlu()->denormMode;
}

// Whether the outer compare-select of two, comparing the inner one's result with a constant, holds for exactly one
// of the inner one's constants: for the first, or with `inverted` for the second.
bool OuterDecidedByInner(PatternMatch& match, bool swapped, bool inverted) {
    const McInst& inner = *match.SrcInst(0);
    const McInst& outer = *match.SrcInst(1);
    const uint64_t c = static_cast<uint32_t>(inner.SrcImm64(2));
    const uint64_t d = static_cast<uint32_t>(inner.SrcImm64(3));
    const uint64_t e = static_cast<uint32_t>(outer.SrcImm64(swapped ? 0 : 1));
    const McCond cond = swapped ? MirroredCond(outer.ConditionCode()) : outer.ConditionCode();
    const bool forC = PatternEvalCompare(outer.Opcode(), cond, c, e, false, false);
    const bool forD = PatternEvalCompare(outer.Opcode(), cond, d, e, false, false);
    return inverted ? !forC && forD : forC && !forD;
}

}  // namespace

bool UniformBranchCheck(PatternMatch& match) {
    return IsUniformTwoWayBranch(match, *match.SrcInst(1));
}

void BranchCondFromCompareApply(PatternMatch& match) {
    TakeCompare(match, match.SrcInst(0)->ConditionCode());
}

void BranchInvertedCondApply(PatternMatch& match) {
    TakeCompare(match, CondInvert(*match.SrcInst(0)));
}

bool UniformSingleBranchCheck(PatternMatch& match) {
    return IsUniformTwoWayBranch(match, *match.SrcInst(0));
}

bool CompareSelectCheck(PatternMatch& match) {
    return match.SrcInst(0)->ConditionCode() != McCond::NotEqual && HasNoVectorRegSrc(*match.SrcInst(0)) &&
           HasNoVectorRegSrc(*match.SrcInst(1));
}

void SelectCondFromCompareApply(PatternMatch& match) {
    match.DstInst(0)->SetConditionCode(match.SrcInst(0)->ConditionCode());
}

bool ScalarizablePairCheck(PatternMatch& match) {
    return HasNoVectorRegSrc(*match.SrcInst(0)) && HasNoVectorRegSrc(*match.SrcInst(1));
}

bool NestedSelectCheck(PatternMatch& match) {
    return OuterDecidedByInner(match, false, false);
}

void InnerSelectCondApply(PatternMatch& match) {
    match.DstInst(0)->SetConditionCode(match.SrcInst(0)->ConditionCode());
}

bool NestedSelectSwappedCheck(PatternMatch& match) {
    return OuterDecidedByInner(match, true, false);
}

void SwappedSelectCondApply(PatternMatch& match) {
    InnerSelectCondApply(match);
}

bool NestedSelectInvertedCheck(PatternMatch& match) {
    return OuterDecidedByInner(match, false, true);
}

bool NestedSelectSwappedInvertedCheck(PatternMatch& match) {
    return OuterDecidedByInner(match, true, true);
}

}  // namespace yub::sc
