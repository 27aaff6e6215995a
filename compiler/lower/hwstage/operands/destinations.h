#pragma once

#include <cstdint>
#include <optional>

#include "compiler/ir/operand_kind.h"
#include "compiler/lower/hwstage/lowered_values.h"
#include "compiler/mc/builder.h"

// The destination side of lowering an instruction. None of these inserts anything into a block.

namespace yub::sc {

class HwStageLowering;

inline constexpr int kWholeDst = LoweredValues::kWholeDst;

// A value of such a kind is the state of a memory or of the wave, and has no channels of its own.
bool IsResourceKind(OperandKind kind);
// None for a kind that no machine operand stands for.
McOperandKind MapRegKind(const HwStageLowering& lowering, OperandKind kind);

// The condition of a compare; Never for any other opcode, and for the class tests, which have none.
McCond IrOpcodeModeCode(IrOp opcode);
// The machine opcode that the target's table gives the instruction. Fails the compile when there is none.
McOp MachineOpcodeOf(const HwStageLowering& lowering, const ScInst& inst);

// Hands on the output modifiers, the flags and the condition, and marks `lowered` when `inst` is a root.
void CopyInstAttributes(HwStageLowering& lowering, const ScInst& inst, McInst& lowered);
// The same for an instruction that is only a step on the way to the result, which is not to be scaled or clamped.
void CopyAttributesToStep(HwStageLowering& lowering, const ScInst& inst, McInst& step);
// A machine instruction with the attributes of `inst`, without operands and in no block.
McInst& CreateLike(HwStageLowering& lowering, const ScInst& inst, McOp opcode);

// Gives `lowered` the destination that holds one channel of `inst`'s result or all of them, and records it for the
// readers. The size of a whole one depends on the status flags of an access, so these must be set first.
McOperand* LowerDst(HwStageLowering& lowering, const ScInst& inst, McInst& lowered, int channel = kWholeDst,
                    uint32_t index = 0);
// Records `operand` as one channel of the result; as all of it when it has no other.
void BindChannel(HwStageLowering& lowering, const ScInst& inst, int channel, McOperand* operand);

// Channel c of the result is element c of its register, whichever channels below it are written.
bool KeepsChannelPositions(const ScInst& inst);
// Which element of `operand`, a register of several, holds a channel of `def`'s result.
uint32_t ChannelIndexInOperand(const HwStageLowering& lowering, const ScInst& def, const McOperand& operand,
                               int channel);

// Lets `lowered` stand for `inst` in the tables of the interface elements that a shader touches; with `channels`, it
// touches those components of each element alone.
void CopyInterfaceRecords(HwStageLowering& lowering, const ScInst& inst, const McInst& lowered,
                          std::optional<uint32_t> channels = std::nullopt);

}  // namespace yub::sc
