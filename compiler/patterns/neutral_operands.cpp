#include "compiler/patterns/neutral_operands.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

// The new instruction flushes denormals on input and output, as the matched ones do.
void NeutralRootRoundingApply(PatternMatch& match) {
    McVopInst& made = *match.DstInst(0)->AsVectorAlu();
    made.roundMode = match.SrcInst(1)->AsVectorAlu()->roundMode;
    made.denormMode = DenormMode::FlushBoth;
}

bool AddZeroBeforeMinMaxCheck(PatternMatch& match) {
    return McIsa::CanDropAddZeroBeforeMinMax(match.SrcInst(1)->Is(McOp::VMaxF16, McOp::VMinF16));
}

void NeutralMinMaxApply(PatternMatch& match) {
    McVopInst& made = *match.DstInst(0)->AsVectorAlu();
    made.minMaxMode = match.SrcInst(1)->AsVectorAlu()->minMaxMode;
    made.denormMode = DenormMode::FlushBoth;
}

}  // namespace yub::sc
