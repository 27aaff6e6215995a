/*
 * Resolves scalar selects on constants. The arm checks evaluate the select's own compare to learn
 * which arm it takes, while the apply functions merge a following AND, OR or add with a constant
 * into both arms.
 */
#include "compiler/patterns/select_constants.h"

#include <functional>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

bool ComparesConstants(PatternMatch& match) {
    const McInst& select = *match.SrcInst(0);
    return PatternEvalCompare(select.Opcode(), select.ConditionCode(), static_cast<uint32_t>(select.SrcImm64(0)),
                              static_cast<uint32_t>(select.SrcImm64(1)), false, false);
}

// Source 2 and source 3 are the arms and e is the constant of the following operation: arms 12 and
// 3 under AND with 6 become 4 and 2. The condition code is copied so that the new select picks the
// same arm.
template <typename Operation>
void FoldIntoArms(PatternMatch& match, Operation operation) {
    const McInst& select = *match.SrcInst(0);
    const uint32_t e = static_cast<uint32_t>(match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1)));
    McInst& folded = *match.DstInst(0);
    folded.SetConditionCode(select.ConditionCode());
    folded.SetSrcImm(2, operation(static_cast<uint32_t>(select.SrcImm64(2)), e));
    folded.SetSrcImm(3, operation(static_cast<uint32_t>(select.SrcImm64(3)), e));
}

}  // namespace

bool SelectTrueArmCheck(PatternMatch& match) {
    return ComparesConstants(match);
}

bool SelectFalseArmCheck(PatternMatch& match) {
    return !ComparesConstants(match);
}

bool SelectArmsAreWords(PatternMatch& match) {
    // The operation reads one dword of the select's result; a select of two-dword values would write two into it.
    return !match.SrcInst(0)->Is(McOp::SCmpselI32B64, McOp::SCmpselU32B64);
}

void SelectAndConstApply(PatternMatch& match) {
    FoldIntoArms(match, std::bit_and<uint32_t>());
}

void SelectOrConstApply(PatternMatch& match) {
    FoldIntoArms(match, std::bit_or<uint32_t>());
}

void SelectAddConstApply(PatternMatch& match) {
    FoldIntoArms(match, std::plus<uint32_t>());
}

}  // namespace yub::sc
