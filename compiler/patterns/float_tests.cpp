/*
 * Copies the denormal mode of one matched compare, source node 0 or 2, to target node 0, so that
 * the replacement treats denormals as that compare did.
 */
#include "compiler/patterns/float_tests.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

void KeepCompareMode(PatternMatch& match, uint32_t node) {
    match.DstInst(0)->AsVectorAlu()->denormMode = match.SrcInst(node)->AsVectorAlu()->denormMode;
}

}  // namespace

void KeepFirstCompareMode(PatternMatch& match) {
    KeepCompareMode(match, 0);
}

void KeepThirdCompareMode(PatternMatch& match) {
    KeepCompareMode(match, 2);
}

}  // namespace yub::sc
