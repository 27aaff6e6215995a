#pragma once

#include <cstdint>

#include "compiler/lower/hwstage/bindings/binding_tables.h"
#include "compiler/mc/isa/mc_op.h"
#include "compiler/mc/operand.h"

// Brings table addresses and the driver's own descriptors into scalar registers.

namespace yub::sc {

class HwStageLowering;
class McOperand;

// The descriptors in the internal table, by their offset in dwords.
enum class InternalDescriptor : uint32_t {
    Scratch = 0,
    ComputeScratch = 4,      // Of the thread-group stage.
    InputRingWrite = 8,      // Where the stage before a geometry shader writes its outputs.
    GeometryInputRing = 12,  // What a geometry shader reads its inputs through.
    OutputRingWrite = 16,    // One for each stream.
    TessFactorBuffer = 36,
    OffchipBuffer = 40,
    ParameterRing = 44,
    SamplePositions = 48,
};

// The descriptors in the table of the driver's own constant buffers, by their offset in dwords.
enum class InternalConstantDescriptor : uint32_t {
    ImmediateConstants = 0,
    TessParameters = 4,
    ResourceInfo = 8,
    FunctionTable = 12,
    InstanceData = 16,
    Others = 20,  // Those of the buffers that have no place of their own.
};

constexpr InternalDescriptor OutputRingWrite(uint32_t stream) {
    return InternalDescriptor{static_cast<uint32_t>(InternalDescriptor::OutputRingWrite) + 4 * stream};
}

// Goes behind `after` and the prologue pseudo-instructions that follow it; without one, to the end of the current
// block.
McInst* EmitScalarLoad(HwStageLowering& lowering, McOp opcode, uint32_t size, McOperand* base, uint32_t byteOffset,
                       McInst* after = nullptr);

// Loads `size` bytes at the offset in the register `offset` from the table at `base`; appended to the current block.
McInst* EmitScalarLoadRegOffset(HwStageLowering& lowering, uint32_t size, McOperand* base, const McValue& offset);

// Those that follow fail the compile when the client's layout lacks the entry.

// The value of a binding: the instruction that delivers it, or a load from the table that holds it, appended.
McInst* LoadEntryValue(HwStageLowering& lowering, const BindingRecord* record);

// The address of the table with this id.
McOperand* LoadDescriptorEntryById(HwStageLowering& lowering, uint32_t id, McInst* after = nullptr);
// The same; `after`, when there is one, moves to the last load made, behind which what reads the address goes.
McOperand* LoadDescriptorEntryBehind(HwStageLowering& lowering, uint32_t id, McInst*& after);
// Whether the layout gives a class that is bound as a whole a place, and its value.
bool IsClassBound(const HwStageLowering& lowering, ResourceClass id);
McInst* GetClassEntryValue(HwStageLowering& lowering, ResourceClass id);
// The value of a window of the global data share (the counter range or the shared range) where the layout places it;
// otherwise null.
McInst* GlobalShareRangeValue(HwStageLowering& lowering, ResourceClass id);
// One of the user values.
McInst* GetEntryValueById(HwStageLowering& lowering, uint32_t id);
// Appends the load to the current block. With `reuse`, a load of the same descriptor behind the table's value is
// taken, or the new one is placed there.
McInst* LoadInternalDescriptor(HwStageLowering& lowering, InternalDescriptor which, bool reuse = false);
// The ring that a geometry shader reads its inputs through, or that the stage before it writes; appended.
McInst* LoadStageInputRingDescriptor(HwStageLowering& lowering);
// The private memory of the shader, loaded once.
McInst* GetScratchDescriptor(HwStageLowering& lowering);
// Appended to the current block.
McInst* LoadInternalConstantDescriptor(HwStageLowering& lowering, InternalConstantDescriptor which);
// Loaded once.
McInst* LoadStreamOutDescriptor(HwStageLowering& lowering, uint32_t buffer);

}  // namespace yub::sc
