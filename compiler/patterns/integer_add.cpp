/*
 * Decides whether a carry-out can be dropped and whether a multiply and an add can merge, without
 * changing either instruction.
 */
#include "compiler/patterns/integer_add.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

bool CarryOutUnused(PatternMatch& match) {
    const McInst& add = *match.SrcInst(0);
    return add.NumDsts() < 2 || !add.Dsts()[1] || match.UseCount(add.Dsts()[1]) == 0;
}

bool AddendInRegister(PatternMatch& match) {
    return !match.SrcInst(1)->SrcIsImm(match.MapOperand(1, 1));
}

}  // namespace yub::sc
