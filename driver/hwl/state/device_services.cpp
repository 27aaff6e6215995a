#include "driver/hwl/state/device_services.h"

#include <cstring>

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/memory_manager.h"

namespace yub {
namespace {

// Memory that the device fills through the CPU before the GPU reads it.
bool ClearMemory(GpuMemoryObject& memory) {
    std::byte* bytes = memory.Map({});
    if (!bytes) {
        return false;
    }
    std::memset(bytes, 0, memory.GetSize());
    memory.Unmap();
    return true;
}

}  // namespace

HwlAppendCounters::~HwlAppendCounters() {
    if (holdsBudget_) {
        device_.Primary().ReleaseBudget(0, kBudgetDwords, kBudgetAllocations);
    }
}

HResult HwlAppendCounters::Init(uint32_t rangeBase, uint32_t rangeBytes) {
    computeRange_ = rangeBase;
    graphicsRange_ = rangeBase + kGroupBytes;
    graphicsOffset_ = 0;
    computeOffset_ = kGroupBytes;
    HResult result = kOk;
    if (rangeBytes < kMinRangeBytes) {
        result = static_cast<HResult>(1);
    } else if (!device_.Device().Flags().Has(DeviceFlag::Secondary)) {
        constexpr uint32_t kFenceDomains = 0x12;
        const GpuCreateDesc desc = {.size = 4,
                                    .alignment = 4,
                                    .options = MemoryOption::NoSubAllocation,
                                    .segments = UnpackNibbleList(kFenceDomains)};
        fenceBuffer_ = CreateObjectByType(device_.MemoryManager(), desc);
        if (!fenceBuffer_ || !ClearMemory(*fenceBuffer_)) {
            fenceBuffer_.reset();
            result = kOutOfMemory;
        }
    }
    device_.Primary().ReserveBudget(0, kBudgetDwords, kBudgetAllocations, 0);
    holdsBudget_ = true;
    device_.AddDrawReserve(device_.Queues().queueWord ? 7 : 6, 4);
    return result;
}

HResult HwlRegisterShadow::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.registerShadowMode != 0) {
        return kOk;
    }
    features_ = Second | Fourth | (s.IsGen110() ? First : Third);
    if (ToUnderlying(device_.Device().Tier()) >= ToUnderlying(FeatureTier::Level11_0)) {
        features_ |= Fifth;
    }
    constexpr std::pair<uint32_t, uint32_t> kRegions[] = {{First, 20480}, {Third, 32768}, {Second, 16384}};
    uint32_t size = 0;
    for (uint32_t region = 0; region < std::size(kRegions); ++region) {
        regionOffset_[region] = size;
        if (features_ & kRegions[region].first) {
            size += kRegions[region].second;
        }
    }
    regionOffset_[3] = size;
    if (features_ & (Fourth | Fifth)) {
        size += 4096;
    }
    GpuCreateDesc desc = {.size = size,
                          .alignment = 256,
                          .options = MemoryOption::NoSubAllocation,
                          .segments = UnpackNibbleList(s.registerShadowDomains)};
    desc.options.Set(MemoryOption::SpecialPlacement, s.compressionRequests & 1);
    buffer_ = CreateObjectByType(device_.MemoryManager(), desc);
    if (!buffer_ || !ClearMemory(*buffer_)) {
        buffer_.reset();
        features_ = 0;
        return kOutOfMemory;
    }
    return kOk;
}

HwlPerfExperimentPort::Version HwlPerfExperimentPort::GetVersion() const {
    return device_.ChipSettings().IsGen110() ? Version{1, 3} : Version{1, 7};
}

}  // namespace yub
