#include "driver/hwl/state/shader_state.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "support/not_built.h"

namespace yub {

HwlShaderState::HwlShaderState(HwlDevice& device) : device_(device) {
    standAloneRingMasks_ = {~0u, ~0u, 0, 0};
}

// The shader rings, the shader-object cache and the descriptor-table rings are made by the shader state's own work;
// until then the state that draws need is only reset here.
HResult HwlShaderState::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.offchipBuffers != 0) {
        tessellation_ = s.onChipPatches == 0 ? TessellationMode::OffChipOnly : TessellationMode::OffChip;
    }
    dirtyMask_ = ~0u;
    changeMask_ = ~0u;
    slotMasks_.fill(0xFF);
    return kOk;
}

void HwlShaderState::UpdateGroupForDraw(uint32_t, bool, uint32_t) {
    NOT_BUILT("the primitive-group update of draws");
}

}  // namespace yub
