#include "driver/hwl/state/buffer_bindings.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"

namespace yub {

// The device has no dummy buffer yet, so unbound slots point nowhere.
void HwlConstantBuffers::SetUnbound(Record& record) const {
    record.allocation = nullptr;
    record.address = 0;
    record.descriptor.d0 = 0;
    record.descriptor.d1 = (record.descriptor.d1 & ~BufferDescriptor::kHighAddressMask);
    record.descriptor.d3 &= ~kUnboundClearedBits;
    record.size = 0;
    record.descriptor.d2 = 0;
}

uint32_t HwlConstantBuffers::Init() {
    recordShift_ = device_.ChipSettings().IsGen130() ? 0 : 4;
    for (Record& record : records_) {
        SetUnbound(record);
    }
    return 0;
}

uint32_t HwlInputAssembler::Init() {
    for (VertexBuffer& binding : vb_) {
        binding.descriptor.d1 &= ~BufferDescriptor::kTopBits;
    }
    restartIndex_ = 0xFFFF;
    restartDirty_ = true;
    return 0;
}

uint32_t HwlStreamOutTargets::Init() {
    for (Target& target : targets_) {
        target.descriptor = {.d0 = 0, .d1 = 0, .d2 = 0, .d3 = kDescriptorFormat};
    }
    device_.Primary().ReserveBudget(1, 120, 8, 0);
    return 0;
}

}  // namespace yub
