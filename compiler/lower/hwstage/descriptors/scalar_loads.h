#pragma once

#include <cstdint>

#include "compiler/lower/hwstage/bindings/binding_tables.h"
#include "compiler/mc/isa/mc_op.h"

// Brings table addresses and the driver's own descriptors into scalar registers.

namespace yub::sc {

class HwStageLowering;
class McOperand;

// The descriptors in the internal table, by their offset in dwords.
enum class InternalDescriptor : uint32_t {
    InputRingWrite = 8,
    OutputRingWrite = 16,  // One for each stream.
    ParameterRing = 44,
};

constexpr InternalDescriptor OutputRingWrite(uint32_t stream) {
    return InternalDescriptor{static_cast<uint32_t>(InternalDescriptor::OutputRingWrite) + 4 * stream};
}

// Goes behind `after` and the prologue pseudo-instructions that follow it; without one, to the end of the current
// block.
McInst* EmitScalarLoad(HwStageLowering& lowering, McOp opcode, uint32_t size, McOperand* base, uint32_t byteOffset,
                       McInst* after = nullptr);

// Those that follow fail the compile when the client's layout lacks the entry.

// The address of the table with this id.
McOperand* LoadDescriptorEntryById(HwStageLowering& lowering, uint32_t id, McInst* after = nullptr);
// The value of a class that is bound as a whole.
McInst* GetClassEntryValue(HwStageLowering& lowering, ResourceClass id);
// One of the user values.
McInst* GetEntryValueById(HwStageLowering& lowering, uint32_t id);
// Appends the load to the current block.
McInst* LoadInternalDescriptor(HwStageLowering& lowering, InternalDescriptor which);
// Loaded once.
McInst* LoadStreamOutDescriptor(HwStageLowering& lowering, uint32_t buffer);

}  // namespace yub::sc
