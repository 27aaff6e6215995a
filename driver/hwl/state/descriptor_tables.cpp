#include "driver/hwl/state/descriptor_tables.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"

namespace yub {
namespace {

// Stages of the kind codes.
enum Stage : uint32_t { Compute = 0, Vertex = 1, Geometry = 2, Pixel = 3, Hull = 4, Domain = 5 };

}  // namespace

HwlDescriptorTables::HwlDescriptorTables(HwlDevice& device) : device_(device) {
    const HwlChipSettings& s = device.ChipSettings();
    stageCount_ = {20, 128, 16, 32, s.resourceTableSlots};
    entrySize_ = {16, 32, 16, 16, 32, 0, 0, 0, 16, 16, 32, 32, 0, 0, 0, 0};
}

void HwlDescriptorTables::ComputeLayout() {
    regionOffset_.fill(kAbsent);
    globalOffset_.fill(kAbsent);
    const uint32_t s = slotSize_;
    const uint32_t w = device_.ChipSettings().resourceTableSlots;
    auto set = [&](uint32_t stage, uint32_t kind, uint32_t offset) {
        regionOffset_[stage * kKindsPerStage + kind] = offset;
    };
    set(Vertex, 0, 0);
    set(Vertex, 1, 320);
    set(Vertex, 2, 320 + 128 * s);
    set(Vertex, 3, 576 + 128 * s);
    set(Hull, 0, 1088 + 128 * s);
    set(Hull, 1, 1408 + 128 * s);
    set(Hull, 2, 1408 + 256 * s);
    set(Domain, 0, 1664 + 256 * s);
    set(Domain, 1, 1984 + 256 * s);
    set(Domain, 2, 1984 + 384 * s);
    set(Geometry, 0, 2240 + 384 * s);
    set(Geometry, 1, 2560 + 384 * s);
    set(Geometry, 2, 2560 + 512 * s);
    set(Pixel, 0, 2816 + 512 * s);
    set(Pixel, 1, 3136 + 512 * s);
    set(Pixel, 2, 3136 + 640 * s);
    set(Pixel, 4, 3392 + 640 * s);
    const uint32_t computeBase = 3392 + 640 * s + w * s;
    set(Compute, 0, computeBase);
    set(Compute, 1, computeBase + 320);
    set(Compute, 2, computeBase + 320 + 128 * s);
    const uint32_t computeViews = computeBase + 576 + 128 * s;
    set(Compute, 4, computeViews);
    const uint32_t global = computeViews + w * s;
    globalOffset_ = {global, global + 176, global + 240, global + 240 + 64 * s};
    layoutSize_ = global + 240 + 128 * s;
}

HResult HwlDescriptorTables::Init(const InitArgs& args) {
    ramSize_ = args.ramSize;
    cpuOnly_ = args.cpuOnly;
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.compactImageDescriptors) {
        slotSize_ = 28;
        for (uint32_t code : {1u, 4u, 10u, 11u}) {
            entrySize_[code] = 28;
        }
    }
    ComputeLayout();
    if (!cpuOnly_) {
        const GpuCreateDesc desc = {.size = ramSize_,
                                    .alignment = 64,
                                    .options = MemoryOption::NoSubAllocation,
                                    .purpose = MemoryPurpose::Descriptors,
                                    .segments = UnpackNibbleList(s.constantRamBackupDomains)};
        backup_ = CreateObjectByType(device_.MemoryManager(), desc);
        if (!backup_) {
            return kOutOfMemory;
        }
    }
    if (!shadow_.Resize(layoutSize_)) {
        return kOutOfMemory;
    }
    if (!cpuOnly_) {
        HwlCmdBuf& buffer = device_.Primary();
        buffer.ReserveBudget(0, 4, 0, 0);
        buffer.ReserveBudget(0, 2, 0, 1);
        buffer.ReserveBudget(0, 5, 2, 1);
    }
    return kOk;
}

}  // namespace yub
