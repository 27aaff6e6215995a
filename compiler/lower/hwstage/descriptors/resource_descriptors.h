#pragma once

#include <cstdint>

#include "compiler/lower/hwstage/bindings/binding_tables.h"
#include "compiler/mc/operand.h"

// The descriptors of the bindings of a class: by a number that is known when the shader is compiled, by an index that
// is computed while it runs, and for the resource that an access names.

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

// The bytes that one descriptor of the class takes: 32 for those of five to eight dwords.
uint32_t ClassDescriptorBytes(const HwStageLowering& lowering, ResourceClass id);

// The instruction that defines the descriptor of `binding`, loaded behind `after` or at the end of the current block.
// Null for a constant buffer whose constants the client supplies one by one.
McInst* LoadResourceDescriptor(HwStageLowering& lowering, ResourceClass id, uint32_t binding, McInst* after = nullptr);
McInst* LoadConstantBufferDescriptor(HwStageLowering& lowering, uint32_t binding, McInst* after = nullptr);

// The descriptor at `index`, less `rangeBase`, of the class's table, of `bytes` or else of the class's size; appended.
McInst* LoadIndexedResourceDescriptor(HwStageLowering& lowering, ResourceClass id, McValue index, uint32_t rangeBase,
                                      uint32_t bytes = 0);

// For an index that differs between lanes: the table of the class's descriptors, whose address is the same in all
// lanes, and in `offset` the byte offset of each lane's descriptor in it, which the access loops over. Null where the
// class's entry is the descriptor itself, which no index picks.
McOperand* LaneIndexedResourceTable(HwStageLowering& lowering, ResourceClass id, const McValue& index, McValue& offset);
// The position of the one set bit; 32 for anything that is no power of two.
uint32_t Log2IfPowerOfTwo(uint32_t value);

// The descriptor of the resource or sampler that source `bindingSrc` of `inst` names, at the index of `indexSrc`
// (either may be 0 for none), written into the matching operand of `access` when that is given. Null when the index
// differs between lanes, in which case `access` takes the table and the offset into it, and when the binding has no
// descriptor.
McInst* GetResourceDescriptor(HwStageLowering& lowering, const ScInst& inst, int bindingSrc, int indexSrc,
                              McInst* access);

// A buffer descriptor in scalar registers, for the raw address that `address` defines; made behind `after`.
McInst* BuildBufferDescriptor(HwStageLowering& lowering, const BindingRecord& entry, McInst* address, McInst* after,
                              const ScInst& inst);

}  // namespace yub::sc
