#include "compiler/patterns/constant_masks.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Every lane gets the compare's value of the two constants. Where the mask is read as a number, the bits of idle lanes
// count, which a compare leaves clear.
bool ConstantsCompare(PatternMatch& match, bool outcome) {
    const McInst& compare = *match.SrcInst(0);
    if (compare.Has(McFlag::Ballot)) {
        return false;
    }
    const std::optional<bool> holds =
        PatternEvalCompareInst(compare, compare.ConditionCode(), compare.SrcImm64(0), compare.SrcImm64(1));
    return holds == outcome;
}

}  // namespace

bool ConstantsCompareFalse(PatternMatch& match) {
    return ConstantsCompare(match, false);
}

bool ConstantsCompareTrue(PatternMatch& match) {
    return ConstantsCompare(match, true);
}

}  // namespace yub::sc
