#include "compiler/patterns/neutral_operands.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

// The new instruction flushes denormals on input and output, which the matched ones admit.
void NeutralRootRoundingApply(PatternMatch& match) {
    McVopInst& made = *match.DstInst(0)->AsVectorAlu();
    made.roundMode = match.SrcInst(1)->AsVectorAlu()->roundMode;
    made.denormMode = DenormMode::FlushBoth;
}

// The new instruction flushes denormals on input and on output: each matched instruction whose result follows the
// mode must admit that. The nodes free the mode, so that a mode with a side left open fits as well.
bool NeutralFlushesCheck(PatternMatch& match) {
    for (uint32_t i = 0; i < 2; ++i) {
        const McInst& inst = *match.SrcInst(i);
        bool admits = !match.Isa().IsDenormSensitive(inst.Opcode());
        if (!admits) {
            FloatModeFuse(inst.AsVectorAlu()->denormMode, DenormMode::FlushBoth, &admits);
        }
        if (!admits) {
            return false;
        }
    }
    return true;
}

bool AddZeroBeforeMinMaxCheck(PatternMatch& match) {
    return McIsa::CanDropAddZeroBeforeMinMax(match.SrcInst(1)->Is(McOp::VMaxF16, McOp::VMinF16)) &&
           NeutralFlushesCheck(match);
}

void NeutralMinMaxApply(PatternMatch& match) {
    McVopInst& made = *match.DstInst(0)->AsVectorAlu();
    made.minMaxMode = match.SrcInst(1)->AsVectorAlu()->minMaxMode;
    made.denormMode = DenormMode::FlushBoth;
}

}  // namespace yub::sc
