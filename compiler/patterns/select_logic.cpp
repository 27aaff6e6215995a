/*
 * Merges the constants of two matched instructions into one select value: 0xF0 and 0x3C give 0x30.
 */
#include "compiler/patterns/select_logic.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

void FoldSelectedConstants(PatternMatch& match) {
    const uint32_t b = match.SrcInst(0)->SrcImm(2);
    const uint32_t d = match.SrcInst(2)->SrcImm(match.MapOperand(2, 1));
    match.DstInst(1)->SetSrcImm(2, b & d);
}

}  // namespace yub::sc
