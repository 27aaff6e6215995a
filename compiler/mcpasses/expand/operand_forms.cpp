// Instructions that become a sibling of another operand form: a shift whose forward form the generation lacks takes
// the count first, and the 16-bit multiplies into 32 bits are multiply-adds of zero.

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {

// The shift and its reversed form share the class, so the instruction keeps its destination, id and debug records.
// Each source takes its slice and modifiers to the other position; a sign-extending read stays one only where it is
// still narrower than the position.
bool RewriteToReversedShift(McExpandVisitor&, McInst& inst, McOp reversed) {
    const McValue value = inst.Src(0);
    const McValue count = inst.Src(1);
    inst.SetOpcode(reversed);
    inst.AssignSrc(0, count);
    inst.AssignSrc(1, value);
    return true;
}

bool RewriteMulAsMad(McExpandVisitor&, McInst& inst, McOp mad) {
    McBuilder b = McBuilder::Before(&inst);
    McInst* madInst = b.Create(mad);
    madInst->SetDstOperand(0, inst.GetDst());
    madInst->CopySrcFrom(0, inst, 0);
    madInst->CopySrcFrom(1, inst, 1);
    madInst->SetSrcImm(2, 0);
    madInst->AsVectorAlu()->clamp = inst.AsVectorAlu()->clamp;
    b.Insert(madInst);
    return CloseWith(inst, *madInst);
}

}  // namespace yub::sc
