#include "driver/hwl/state/hazard_tracker.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/hwl/chip/hwl_chip.h"

namespace yub {

bool HwlHazardTracker::Init() {
    const HwlChipSettings& chip = ChipSettingsOf(device_.GetAdapter());
    forcedMask_ = kForcedUsages;
    lateDevice_ = chip.chipWorkarounds && chip.IsGen130();
    constexpr uint32_t kFenceDomains = 0x12;
    fence_ = CreateObjectByType(*device_.MemoryManager(),
                                {.size = 4, .alignment = 4, .segments = UnpackNibbleList(kFenceDomains)});
    return fence_ != nullptr;
}

}  // namespace yub
