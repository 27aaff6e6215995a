#pragma once

#include <cstdint>

// The format that a typed buffer access names itself.

namespace yub::sc {

class McTbufferInst;
class ScInst;

// 1, 2 or 4; 0 for a packed format.
uint32_t BufferFormatComponentBytes(const ScInst& inst);
// The load reads from channel x on: because that is written, or because no format begins at its first channel.
bool DstStartsAtChannel0(const ScInst& inst);
// Gives `lowered` the format that has `count` components of the size that `inst` accesses.
void SetBufferFormat(const ScInst& inst, McTbufferInst& lowered, uint32_t count);

}  // namespace yub::sc
