#pragma once

#include <cstdint>

#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlDevice;

// The counters of unordered-access views, kept in the chip's global data store and moved to and from memory.
class HwlAppendCounters {
public:
    // The two groups of counters lie this far apart in the store.
    static constexpr uint32_t kGroupBytes = 256;
    // A smaller range has no room for both groups, and so no fence.
    static constexpr uint32_t kMinRangeBytes = 512;
    static constexpr uint32_t kBudgetDwords = 7;
    static constexpr uint32_t kBudgetAllocations = 2;

    explicit HwlAppendCounters(HwlDevice& device) : device_(device) {}
    ~HwlAppendCounters();

    // S_OK, E_OUTOFMEMORY, or 1 when the range is too small for a fence.
    HResult Init(uint32_t rangeBase, uint32_t rangeBytes);

    uint32_t ComputeRange() const { return computeRange_; }
    uint32_t GraphicsRange() const { return graphicsRange_; }
    GpuMemoryObject* FenceBuffer() const { return fenceBuffer_.get(); }

private:
    HwlDevice& device_;
    GpuMemoryPtr fenceBuffer_;
    uint32_t fenceValue_ = 0;
    bool waitPending_ = false;
    uint32_t computeRange_ = 0;
    uint32_t graphicsRange_ = 0;
    uint32_t graphicsOffset_ = 0;
    uint32_t computeOffset_ = 0;
    bool holdsBudget_ = false;
};

// The memory that register-reload packets read, in up to five regions.
class HwlRegisterShadow {
public:
    enum Feature : uint32_t {
        First = 1 << 0,
        Second = 1 << 1,
        Third = 1 << 15,
        Fourth = 1 << 16,
        Fifth = 1 << 24,
    };

    explicit HwlRegisterShadow(HwlDevice& device) : device_(device) {}

    HResult Init();

    uint32_t Features() const { return features_; }
    uint32_t RegionOffset(uint32_t region) const { return regionOffset_[region]; }
    GpuMemoryObject* Buffer() const { return buffer_.get(); }

private:
    HwlDevice& device_;
    std::array<uint32_t, 4> regionOffset_{};
    uint32_t features_ = 0;
    GpuMemoryPtr buffer_;
};

// Gives the profiling code its sample objects; made on devices that run performance experiments.
class HwlPerfExperimentPort {
public:
    struct Version {
        uint32_t major = 0;
        uint32_t minor = 0;
    };

    explicit HwlPerfExperimentPort(HwlDevice& device) : device_(device) {}
    virtual ~HwlPerfExperimentPort() = default;

    Version GetVersion() const;

private:
    HwlDevice& device_;
    uint32_t useCount_ = 0;
};

}  // namespace yub
