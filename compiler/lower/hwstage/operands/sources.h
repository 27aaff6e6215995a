#pragma once

#include <cstdint>

#include "compiler/ir/swizzle.h"
#include "compiler/mc/operand.h"

// The source side of lowering an instruction. Sources of the IR count from 1, and `channel` is a position in the
// source's swizzle. What it takes to bring a value into the form that its reader needs is appended to the current
// block, so the reader is inserted afterwards.

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

struct ChannelDef {
    ScInst* def = nullptr;  // Null when nothing has written the channel.
    int channel = 0;
};

// The instruction that supplies a channel of a source. Steps back over partial writes, but not through moves.
ChannelDef FindChannelDef(const ScInst& inst, int src, int channel);

// Where the channel lies, without the source's modifiers: a constant, a lane mask, or some bytes of a register. Empty
// when its definition has not been lowered yet.
McValue LocateSrc(HwStageLowering& lowering, const ScInst& inst, int src, int channel);
// The channel as a number, with the source's modifiers, which only the vector ALU takes.
McValue SrcValue(HwStageLowering& lowering, const ScInst& inst, int src, int channel);
// The channel as a number that any instruction can read.
McValue PlainSrcValue(HwStageLowering& lowering, const ScInst& inst, int src, int channel);
// Those of `channels` that the swizzle uses, side by side in one register or constant, without modifiers.
McValue SrcVector(HwStageLowering& lowering, const ScInst& inst, int src, ChannelFlags channels = kAllChannels);

// Makes source `index` of `lowered` read one channel, as a number or as a lane mask, whichever it takes there. It stays
// empty when the definition has not been lowered yet.
void LowerSrc(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered, uint32_t index, int channel);
// Makes it read SrcVector.
void LowerSrcVector(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered, uint32_t index,
                    ChannelFlags channels = kAllChannels);
// Appends to `lowered` a source of as many of the channels that the swizzle uses as the opcode takes there.
void LowerNextSrc(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered);

// A lane mask whose set lanes stand for 1, where those of a compare stand for all ones.
bool IsCarryMask(const McValue& mask);
// One register for all that is read without having been written.
McInst* GetUndefinedValue(HwStageLowering& lowering);

// In a pixel shader, makes source `index` the lanes that are still alive, if `inst` is ordered after a kill.
void AddFirstConstantSrc(HwStageLowering& lowering, const ScInst& inst, McInst& lowered, uint32_t index);

}  // namespace yub::sc
