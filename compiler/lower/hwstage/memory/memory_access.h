#pragma once

#include <cstdint>

#include "compiler/mc/isa/mc_attributes.h"
#include "compiler/mc/isa/mc_op.h"

// The lowerings of the instructions that access images, buffers, views, scratch memory and the global wave-sync
// counters. Each appends what it makes to the current block and records the result.

namespace yub::sc {

class HwStageLowering;
class McBufferInst;
class McInst;
class ScInst;

// Samples, gathers, loads and queries of images, the fields of their descriptors, and the derivatives of a quad.
void LowerImageInst(HwStageLowering& lowering, const ScInst& inst);
// Loads of buffers in a format, of stage inputs from their ring, of the immediate constants, and buffer queries.
void LowerBufferLoadInst(HwStageLowering& lowering, const ScInst& inst);
// Reads of a constant buffer, and of descriptors from the driver's tables.
void LowerConstantLoad(HwStageLowering& lowering, const ScInst& inst);
void LowerGwsInst(HwStageLowering& lowering, const ScInst& inst);

// Reads and writes of unordered-access views, atomics included.
void LowerUavLoad(HwStageLowering& lowering, const ScInst& inst);
void LowerUavStore(HwStageLowering& lowering, const ScInst& inst);
// The opcode for a view access, and the operation that an atomic of a generic opcode performs.
McOp SelectUavOpcode(HwStageLowering& lowering, const ScInst& inst, McAtomicOp& operation);

// Where the bounds of an indexed access go by its element alone, an access of `buffer` whose offset (component
// `offsetPosition` of source `src` of `inst`, plus the immediate offset) reaches past the element's stride would reach
// past the buffer at its last element: it is given an element that no buffer has, so that it reads 0 and writes
// nothing, as it does on the generations that bound the bytes it reaches. An offset that is not a constant is
// compared in the shader. Called once the address, stride and immediate offset of the access are set.
void DropAccessPastStride(HwStageLowering& lowering, const ScInst& inst, int src, int offsetPosition,
                          McBufferInst& buffer);
// Where the bounds go by the element alone, a read of several words that starts inside the stride may end past it:
// such a read of `read`'s operands is made one read per word, the words inside the element read and those past the
// stride 0, and it is inserted in place of `read`, which takes no place in the block. Returns whether it was; `read`
// must be whole, with the element dropped as above for its first word.
bool InsertReadWithinStride(HwStageLowering& lowering, const ScInst& inst, int src, int offsetPosition,
                            McBufferInst& read);

// The scratch descriptor and the wave's scratch offset, made once and registered with the function: for the arrays
// in scratch memory, and for whatever the register allocator may spill there.
void SetUpScratchMemory(HwStageLowering& lowering);
// Elements of the register arrays in scratch memory, and of the memory of the tessellation stages.
void LowerIndexedLoad(HwStageLowering& lowering, const ScInst& inst);
void LowerIndexedStore(HwStageLowering& lowering, const ScInst& inst);
void LoadMemoryArray(HwStageLowering& lowering, const ScInst& inst);
void StoreMemoryArray(HwStageLowering& lowering, const ScInst& inst);
void LoadStageMemory(HwStageLowering& lowering, const ScInst& inst);
void StoreStageMemory(HwStageLowering& lowering, const ScInst& inst);

// Adds the texel offsets of `inst`: as source `position` of `image`, or to its coordinates.
void LowerTexelOffset(HwStageLowering& lowering, const ScInst& inst, McInst& image, uint32_t position);

// Where memory holds 16-bit data two to a dword, these convert from and to one channel in each dword.
void PackD16Source(HwStageLowering& lowering, McInst& access, uint32_t src);
void UnpackD16Result(HwStageLowering& lowering, McInst& load);

}  // namespace yub::sc
