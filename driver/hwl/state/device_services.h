#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/query/perf_block_table.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlDevice;
class HwlPerfExperiment;

// What an unordered-access view with a counter holds of it: the memory the counter is kept in between command
// buffers, and where in the global data store it was last loaded.
struct HwlCounterView {
    GpuMemoryObject* memory = nullptr;
    uint64_t offset = 0;
    uint32_t slot = 0;
    bool compute = false;
};

// The counters of unordered-access views, kept in the chip's global data store and moved to and from memory.
class HwlAppendCounters {
public:
    // LoadCounter's value that loads the counter from the view's memory.
    static constexpr uint32_t kFromMemory = 0xFFFFFFFF;

    // The two groups of counters lie this far apart in the store.
    static constexpr uint32_t kGroupBytes = 256;
    // A smaller range has no room for both groups, and so no fence.
    static constexpr uint32_t kMinRangeBytes = 512;
    static constexpr uint32_t kBudgetDwords = 7;
    static constexpr uint32_t kBudgetAllocations = 2;
    // The room that saving one counter takes, and loading one: a dword more where a second queue takes part.
    static constexpr uint32_t kSaveDwords = 10;
    static constexpr uint32_t kSaveAllocations = 4;
    static constexpr uint32_t kLoadDwords = 13;
    static constexpr uint32_t kLoadAllocations = 6;

    // The room that one save and one load of a counter take: in the constant engine's stream, and in the main
    // stream with its allocations.
    struct CopySizes {
        uint32_t secondStreamDwords = 0;
        uint32_t dwords = 0;
        uint32_t allocations = 0;
    };
    static CopySizes CounterCopySizes();

    explicit HwlAppendCounters(HwlDevice& device) : device_(device) {}
    ~HwlAppendCounters();

    // S_OK, E_OUTOFMEMORY, or 1 when the range is too small for a fence.
    HResult Init(uint32_t rangeBase, uint32_t rangeBytes);

    // The shader register that tells the shaders of the graphics or compute stages where their counters lie.
    void WriteRangeRegister(bool compute, uint32_t reg);
    // Copies the counter of `slot` into the view's memory.
    void SaveCounter(const HwlCounterView& view, uint32_t slot, bool compute);
    // Loads the counter of `slot` from the view's memory, or sets it to `value`.
    void LoadCounter(HwlCounterView& view, uint32_t slot, uint32_t value, bool compute);
    // Saves the counter when the view is the one bound at the slot; then waits for what was saved.
    void UnbindCounter(const HwlCounterView& view, uint32_t slot, bool compute, const HwlCounterView* bound);
    // At the end of a command buffer, and at the start of the next, for the bound views with counters.
    void SaveAll(std::span<const HwlCounterView* const> graphics, std::span<const HwlCounterView* const> compute);
    void RestoreAll(std::span<HwlCounterView* const> graphics, std::span<HwlCounterView* const> compute);

    uint32_t FenceValue() const { return fenceValue_; }
    bool IsWaitPending() const { return waitPending_; }
    uint32_t ComputeRange() const { return computeRange_; }
    uint32_t GraphicsRange() const { return graphicsRange_; }
    GpuMemoryObject* FenceBuffer() const { return fenceBuffer_.get(); }

private:
    uint32_t GroupOffset(bool compute) const { return compute ? computeOffset_ : graphicsOffset_; }
    void WaitForSaves();
    bool ClearFence();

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

// The memory that register-reload packets read, in up to four regions.
class HwlRegisterShadow {
public:
    // The register groups that the reloads bring back, as the context-control packet names them.
    enum Feature : uint32_t {
        Config = ToUnderlying(packets::RegisterGroup::Config),
        Context = ToUnderlying(packets::RegisterGroup::Context),
        UConfig = ToUnderlying(packets::RegisterGroup::UConfig),
        GraphicsShader = ToUnderlying(packets::RegisterGroup::GraphicsShader),
        ComputeShader = ToUnderlying(packets::RegisterGroup::ComputeShader),
    };
    // The regions of the memory in their order; the shader region serves both shader groups.
    enum Region : uint32_t { kConfigRegion, kUConfigRegion, kContextRegion, kShaderRegion, kRegionCount };

    explicit HwlRegisterShadow(HwlDevice& device) : device_(device) {}

    HResult Init();

    // At the start of a command buffer: the reloads of the first regions, then of the others.
    void EmitReload();
    void EmitReloadRest();
    // The compute stage's shader registers alone, for a chunk that takes up compute state.
    void EmitComputeReload();

    uint32_t Features() const { return features_; }
    uint32_t RegionOffset(Region region) const { return regionOffset_[region]; }
    GpuMemoryObject* Buffer() const { return buffer_.get(); }

private:
    HwlDevice& device_;
    std::array<uint32_t, kRegionCount> regionOffset_{};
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

    // What SetCounter answers for an index or a value it does not take.
    static constexpr uint32_t kRefused = 2;
    static constexpr uint32_t kMaxCounters = 28;

    explicit HwlPerfExperimentPort(HwlDevice& device);
    virtual ~HwlPerfExperimentPort();

    // The experiment that a sample records into, made with the chip's counter block table on first use. 0, or the
    // block table's answer (4 on chips without counters the driver reaches).
    uint32_t CreateSample(HwlPerfExperiment*& out);
    // The experiment goes when its last sample does.
    void ReleaseSample();
    uint32_t UseCount() const { return useCount_; }
    const HwlPerfBlockTable* BlockTable() const { return table_.get(); }

    Version GetVersion() const;
    // 0, or kRefused.
    uint32_t SetCounter(uint32_t index, const uint32_t* value);
    uint32_t Counter(uint32_t index) const { return index < kMaxCounters ? counters_[index] : 0; }

private:
    HwlDevice& device_;
    uint32_t useCount_ = 0;
    std::array<uint32_t, kMaxCounters> counters_{};
    UniquePtr<HwlPerfBlockTable> table_;
    UniquePtr<HwlPerfExperiment> experiment_;
};

// Answers which private-data keys the hardware layer handles.
struct HwlEscapeFilter {
    static bool HandlesKeyA(uint32_t key);
    static bool HandlesKeyB(uint32_t key);
};

}  // namespace yub
