#pragma once

#include <cstdint>

// The resource and sampler operands of the machine instructions that access memory.

namespace yub::sc {

class HwStageLowering;
class McInst;
class ScInst;

// A read of a table of descriptors by register at an index that differs between lanes: the accesses that take its
// descriptor load it themselves, each in a loop over the values that its lanes hold.
bool ReadsDescriptorPerLane(HwStageLowering& lowering, const ScInst& read);
// The client's descriptor layout says where the descriptors are, and `inst` names its resource by binding.
bool UseDescriptorLayout(const HwStageLowering& lowering, const ScInst& inst);

// Fills the resource and sampler operands of `access` from what `inst` names: descriptors given as values, descriptor
// instructions, or the descriptors that the instruction reads after its own sources, which go to `firstSrc` on.
void SetResourceOperands(HwStageLowering& lowering, const ScInst& inst, McInst& access, uint32_t firstSrc);

// The descriptor of the unordered-access view that `inst` names, without a descriptor layout.
McInst* LoadInstResourceDescriptor(HwStageLowering& lowering, const ScInst& inst);
// Gives `access` the descriptor of the unordered-access view that `inst` names.
void SetResourceFromIrValue(HwStageLowering& lowering, const ScInst& inst, McInst& access);
// Loads `size` bytes at the 64-bit address that `address` computes, in its first two written channels.
McInst* LoadDescriptorFromAddressValue(HwStageLowering& lowering, const ScInst& address, uint32_t size);

// A literal that names a constant buffer or a value that the driver supplies.
void LowerConstantBufferRef(HwStageLowering& lowering, const ScInst& inst);

}  // namespace yub::sc
