// The hardware device's answers to the operations that the device base passes on: they run the device's control slots.

#include "driver/core/heap.h"
#include "driver/hwl/device/hwl_device.h"

namespace yub {

HResult HwlDevice::EnterCommandModeHook(uint32_t value, uint32_t mode) {
    const uint32_t result = PushCommandMode(value, mode);
    SetCommandModeEnabled(true);
    return static_cast<HResult>(result);
}

void HwlDevice::LeaveCommandModeHook() {
    PopCommandMode();
    SetCommandModeEnabled(false);
}

// The register-list mode's actions are the cases of the device's register sequences: 0 at each present while the
// mode is on, 1 as it goes on, 2 as it goes off, 3 at a marked frame.
void HwlDevice::RegisterListAction(uint32_t action) {
    ApplyWorkaroundSequence(action);
}

HResult HwlDevice::CommandModeAllocationsHook(const ExtraAllocations& allocations) {
    return static_cast<HResult>(SetExtraAllocations(allocations));
}

HResult HwlDevice::ShaderDebugElfHook(const uint32_t* request, ShaderDebugImage* result) {
    return GetShaderDebugElf(request, result);
}

void HwlDevice::FreeDriverBlockHook(void* block) {
    DrvHeapFree(block);
}

// The two hooks that answer 1 here; the others keep the device base's answers.
uint32_t HwlDevice::HardwareOperationHook(HardwareHook hook, void* arguments) {
    switch (hook) {
    case HardwareHook::Hook378:
    case HardwareHook::Hook416: return 1;
    default: return DeviceBase::HardwareOperationHook(hook, arguments);
    }
}

void HwlDevice::AuxiliaryTripleChanged() {
    dirtyA_ |= ToUnderlying(DirtyA::DepthStencilState);
}

}  // namespace yub
