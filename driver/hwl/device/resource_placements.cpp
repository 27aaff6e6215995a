#include <algorithm>

#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/internal_op_client.h"

namespace yub {
namespace {

// The primary buffer runs the copies that the placement queries wait for, through the internal operations.
class PrimaryCopier final : public PlacementCopier {
public:
    explicit PrimaryCopier(HwlDevice& device) : device_(device) {}

    void FlushMain(uint32_t reason) override { device_.Primary().Flush(reason); }
    bool Copy(GpuMemoryObject& source, GpuMemoryObject& destination) override {
        InternalOpClient* ops = device_.InternalOps();
        const uint64_t bytes = std::min(source.GetSize(), destination.GetSize());
        return ops && ops->BufferCopyViaSink(source, 0, destination, 0, static_cast<uint32_t>(bytes), 0, 0, 0, 0, 0);
    }
    void WaitMainIdle() override {
        HwlCmdBuf& primary = device_.Primary();
        primary.WaitIdle(primary.LastSubmittedId());
    }

private:
    HwlDevice& device_;
};

}  // namespace

HResult HwlDevice::QueryResourcePlacements(RingQueue<ResourceMemory>& resources,
                                           std::span<const std::span<uint32_t, 4>> placements) {
    GpuMemoryManager* manager = DeviceBase::MemoryManager();
    if (!manager) {
        return kFail;
    }
    // Nothing is copied for resources that do not fit in the budget together.
    if (const HResult budget = CheckResourceBudget(*this, resources); budget != kOk) {
        return budget;
    }
    PrimaryCopier copier(*this);
    return yub::QueryResourcePlacements(*manager, resources, placements, copier);
}

}  // namespace yub
