#include "driver/hwl/state/hazard_tracker.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "support/not_built.h"

namespace yub {

bool HwlHazardTracker::Init() {
    const HwlChipSettings& chip = ChipSettingsOf(Device().GetAdapter());
    forcedMask_ = kForcedUsages;
    lateDevice_ = chip.chipWorkarounds && chip.IsGen130();
    constexpr uint32_t kFenceDomains = 0x12;
    fence_ = CreateObjectByType(*Device().MemoryManager(),
                                {.size = 4, .alignment = 4, .segments = UnpackNibbleList(kFenceDomains)});
    return fence_ != nullptr;
}

UsageRecord* HwlHazardTracker::NewRecord() {
    void* block = DrvHeapAlloc(sizeof(UsageRecord));
    return block ? ::new (block) UsageRecord : nullptr;
}

void HwlHazardTracker::AddUsage(Subresource*, UsageRecord&, UsageKind, uint32_t, uint32_t) {
    NOT_BUILT("the state bits that each use of a subresource requires");
}

void HwlHazardTracker::RemoveUsage(Subresource*, UsageRecord&, UsageKind, uint32_t) {
    NOT_BUILT("the state bits that each use of a subresource requires");
}

bool HwlHazardTracker::Resolve(Subresource*, UsageState&) {
    return NOT_BUILT("bringing a subresource into the state of its uses");
}

}  // namespace yub
