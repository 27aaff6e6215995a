/*
 * Scales a flat thread index to a byte address and makes the exit block read it, or does nothing
 * without an index.
 */
#include "compiler/core/driver/special_input.h"

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {

void PrepareSpecialInput(McFunc& func) {
    if (!func.flatThreadIndex) {
        return;
    }
    // Index 5 gives address 20.
    const McValue byteAddress = McBuilder::After(func.flatThreadIndex).Shl(func.flatThreadIndex, 2);
    McBuilder atExit = McBuilder::BeforeTerminator(func.ExitBlock());
    func.SetTerminalOperand(atExit.EmitInst(McOp::TermOpnd, {McDst::Empty()}, {byteAddress}));
}

}  // namespace yub::sc
