/*
 * Points a buffer access at one dword of a vertex's parameters and gives it the descriptor of the
 * parameter ring.
 */
#include "compiler/lower/hwstage/parameter_memory.h"

#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"

namespace yub::sc {

void AddressParameter(HwStageLowering& lowering, McBufferInst& access, const McValue& vertex, uint32_t slot,
                      uint32_t component) {
    // Component y of slot 3 lies at 4 * (4 * 3 + 1) = 52. An offset too large for the instruction
    // goes into the scalar offset instead.
    const uint32_t offset = 4 * (kNumChannels * slot + component);
    const bool fits = offset <= McBufferInst::kMaxImmOffset;
    access.glc = true;
    access.offset = fits ? offset : 0;
    access.AssignSrc(McBufferInst::kAddressSrc, vertex);
    access.AssignSrc(McBufferInst::kScalarOffsetSrc, fits ? 0 : offset);
    access.AssignSrc(access.ResourceSrcIndex(), LoadInternalDescriptor(lowering, InternalDescriptor::ParameterRing));
}

}  // namespace yub::sc
