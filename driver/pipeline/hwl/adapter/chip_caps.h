#pragma once

#include <array>
#include <cstdint>

#include "driver/hwl/chip/chip_table.h"
#include "driver/pipeline/layout/layout_limits.h"

namespace yub {

class SettingsStore;

namespace addr {
struct CreateInput;
}

namespace ddi {
struct ChipConfiguration;
struct GpuCaps;
struct GpuInfo;
}  // namespace ddi

// What a chip offers to Direct3D 12.
struct ChipFeatures {
    ChipFeatures SharedWith(const ChipFeatures& other) const;

    bool halfPrecision = false;
    uint32_t tiledResourcesTier = 0;
    // Counted from the lowest level that the runtime knows.
    uint32_t pipelineLevel = 0;
    bool pagedTiling = false;
};

// What the hardware layer needs of the kernel-mode driver's records of a GPU.
struct ChipIdentity {
    ChipId chip;
    uint32_t deviceId = 0;
    uint32_t familyCode = 0;
    uint32_t packetRevision = 0;
    uint32_t backendCount = 0;
    uint32_t backendMask = 0;
    uint32_t timestampFrequency = 0;
    uint64_t addressLimit = 0;
    uint32_t minPitchAlignment = 0;
    uint32_t constantRamDwords = 0;
    std::array<uint32_t, 5> reservedDwords{};
    const ddi::ChipConfiguration* configuration = nullptr;
};

// One GPU of an adapter, as its devices see it.
class HwlChipCaps {
public:
    // False for a chip that the driver does not know. The capability record and the store must outlive this.
    [[nodiscard]] bool Init(const ddi::GpuInfo& info, const ddi::GpuCaps& caps, const SettingsStore& store,
                            uint32_t gpuIndex);

    const ChipIdentity& Identity() const { return identity_; }
    const ChipDescription& Description() const { return *description_; }
    const ChipFeatures& Features() const { return features_; }
    // A record that was never initialised has no store.
    bool HasStore() const { return store_ != nullptr; }
    const SettingsStore& Store() const { return *store_; }
    uint32_t GpuIndex() const { return gpuIndex_; }

    LayoutLimits GetLimits() const;
    // Tells the surface address library about the chip's tiling registers, and how to work with them.
    void GetDescriptorTableInfo(addr::CreateInput& input) const;

private:
    ChipIdentity identity_;
    const ChipDescription* description_ = nullptr;
    ChipFeatures features_;
    const SettingsStore* store_ = nullptr;
    uint32_t gpuIndex_ = 0;
};

}  // namespace yub
