#include "compiler/mcpasses/calls/call_lowering.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/stack_object.h"
#include "support/not_built.h"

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

// The stack needs the main program's scratch descriptor and wave offset, which the lowering registers.
uint32_t CallLowering::ScratchRsrcBytes() const {
    if (!func_.ScratchRsrcInst()) {
        NOT_BUILT("registration of the scratch descriptor by the lowering");
    }
    return func_.ScratchRsrcInst()->GetDst()->size;
}

uint32_t CallLowering::ScratchOffsetBytes() const {
    if (!func_.ScratchOffsetInst()) {
        NOT_BUILT("registration of the scratch wave offset by the lowering");
    }
    return func_.ScratchOffsetInst()->GetDst()->size;
}

}  // namespace yub::sc
