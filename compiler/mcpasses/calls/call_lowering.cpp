#include "compiler/mcpasses/calls/call_lowering.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/stack_object.h"
#include "support/assert.h"

namespace yub::sc {

void LowerCalls(McFunc& func) {
    CallLowering calls(func);
    if (func.hasCalls) {
        calls.InsertCallCopies();
        calls.AssignArgRegisters();
    }
    calls.LayoutFrames();
    calls.LowerAddresses();
}

CallLowering::CallLowering(McFunc& func)
    : compiler_(func.Compiler()),
      func_(func),
      arena_(compiler_.GetPassArena()),
      tokens_(arena_),
      frames_(arena_),
      inputs_(arena_) {}

bool CallLowering::StackMode() const {
    return func_.hasCalls && compiler_.IsFlagOn(Option::CallStack);
}

McStackObject* CallLowering::ObjectOf(const McOperand* operand) const {
    if (!operand || !operand->Is(McOperandKind::StackObject)) {
        return nullptr;
    }
    return func_.stackObjects.ValueAt(static_cast<uint32_t>(operand->number));
}

// The stack lives in scratch memory: the lowering registers the main program's scratch descriptor and wave offset
// whenever the function has calls and the stack mode is on.
uint32_t CallLowering::ScratchRsrcBytes() const {
    YUB_ASSERT(func_.ScratchRsrcInst());
    return func_.ScratchRsrcInst()->GetDst()->size;
}

uint32_t CallLowering::ScratchOffsetBytes() const {
    YUB_ASSERT(func_.ScratchOffsetInst());
    return func_.ScratchOffsetInst()->GetDst()->size;
}

}  // namespace yub::sc
