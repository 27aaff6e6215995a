#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/memory_object.h"

namespace yub {

class DeviceBase;
class HwlCmdBuf;

// The usage bits of the tracker's masks. Each use sets an access bit (who reads or writes the surface) and a cache bit
// (the caches its data passes through). Resolving replaces the access bits with the new ones and keeps the cache bits
// until a flush clears them. The low word is of the main surface, of the colour metadata (the colour mask and the
// colour compression, which the tracker treats alike) as targets, and of the sample metadata; the high word of the
// depth metadata and of the reads of the colour metadata.
namespace hwl_usage {

// Low word, the main surface: accesses.
constexpr uint32_t kColorTarget = 1u << 0;
constexpr uint32_t kComputeRead = 1u << 1;
constexpr uint32_t kComputeWrite = 1u << 2;
constexpr uint32_t kDepthTarget = 1u << 3;
// Reads and writes through the fetch caches by the engines, which the synchronisation waits for.
constexpr uint32_t kEngineFetchRead = 1u << 4;
constexpr uint32_t kEngineFetchWrite = 1u << 5;
// Index buffers and indirect arguments, read by the command processor, and the command processor's own writes.
constexpr uint32_t kIndexFetch = 1u << 6;
constexpr uint32_t kCommandWrite = 1u << 7;
constexpr uint32_t kPixelRead = 1u << 8;
constexpr uint32_t kPixelWrite = 1u << 9;
constexpr uint32_t kStreamOutWrite = 1u << 10;
// The stages before the pixel stage.
constexpr uint32_t kVertexRead = 1u << 11;
constexpr uint32_t kVertexWrite = 1u << 12;
// Low word, the main surface: caches. The two command-processor bits last one resolve.
constexpr uint32_t kColorCache = 1u << 13;
constexpr uint32_t kDepthCache = 1u << 14;
constexpr uint32_t kFetchRead = 1u << 15;
constexpr uint32_t kFetchWrite = 1u << 16;
constexpr uint32_t kShaderCacheRead = 1u << 17;
constexpr uint32_t kShaderCacheWrite = 1u << 18;
// Low word, the colour metadata: bound as a colour target itself, or written beside the main surface's colour target.
constexpr uint32_t kColorMetaTarget = 1u << 19;
constexpr uint32_t kColorMetaRendered = 1u << 20;
constexpr uint32_t kColorMetaTargetCache = 1u << 21;
constexpr uint32_t kColorMetaRenderedCache = 1u << 22;
// Low word, the sample metadata, which also takes the multisample reads of the main surface.
constexpr uint32_t kSampleMetaTarget = 1u << 23;
constexpr uint32_t kSampleMetaComputeRead = 1u << 24;
constexpr uint32_t kSampleMetaComputeWrite = 1u << 25;
constexpr uint32_t kSampleMetaRendered = 1u << 26;
constexpr uint32_t kSampleMetaPixelRead = 1u << 27;
constexpr uint32_t kSampleMetaTargetCache = 1u << 28;
constexpr uint32_t kSampleMetaRenderedCache = 1u << 29;
// Lasts one resolve.
constexpr uint32_t kSampleMetaRenderedOnce = 1u << 30;
constexpr uint32_t kSampleMetaShaderCacheRead = 1u << 31;

// High word: the sample metadata's shader writes, the depth metadata, and the reads of the colour metadata.
constexpr uint32_t kSampleMetaShaderCacheWrite = 1u << 0;
constexpr uint32_t kDepthMetaTarget = 1u << 1;
constexpr uint32_t kDepthMetaDepth = 1u << 2;
constexpr uint32_t kDepthMetaPixelRead = 1u << 3;
constexpr uint32_t kDepthMetaTargetCache = 1u << 4;
constexpr uint32_t kDepthMetaDepthCache = 1u << 5;
constexpr uint32_t kDepthMetaShaderCacheRead = 1u << 6;
constexpr uint32_t kColorMetaPixelRead = 1u << 7;
constexpr uint32_t kColorMetaVertexRead = 1u << 8;
constexpr uint32_t kColorMetaComputeRead = 1u << 9;
constexpr uint32_t kColorMetaShaderCacheRead = 1u << 10;
constexpr uint32_t kDepthMetaVertexRead = 1u << 11;
constexpr uint32_t kDepthMetaComputeRead = 1u << 12;

// The accesses of the main surface, and those of every surface.
constexpr uint32_t kMainAccesses = kColorTarget | kComputeRead | kComputeWrite | kDepthTarget | kEngineFetchRead |
                                   kEngineFetchWrite | kIndexFetch | kCommandWrite | kPixelRead | kPixelWrite |
                                   kStreamOutWrite | kVertexRead | kVertexWrite;
constexpr uint32_t kAccesses = kMainAccesses | kColorMetaTarget | kColorMetaRendered | kSampleMetaTarget |
                               kSampleMetaComputeRead | kSampleMetaComputeWrite | kSampleMetaRendered |
                               kSampleMetaPixelRead;
constexpr uint32_t kHiAccesses = kDepthMetaTarget | kDepthMetaDepth | kDepthMetaPixelRead | kColorMetaPixelRead |
                                 kColorMetaVertexRead | kColorMetaComputeRead | kDepthMetaVertexRead |
                                 kDepthMetaComputeRead;
constexpr uint32_t kCaches = kColorCache | kDepthCache | kFetchRead | kFetchWrite | kShaderCacheRead |
                             kShaderCacheWrite | kColorMetaTargetCache | kColorMetaRenderedCache |
                             kSampleMetaTargetCache | kSampleMetaRenderedCache | kSampleMetaRenderedOnce |
                             kSampleMetaShaderCacheRead;
constexpr uint32_t kHiCaches = kSampleMetaShaderCacheWrite | kDepthMetaTargetCache | kDepthMetaDepthCache |
                               kDepthMetaShaderCacheRead | kColorMetaShaderCacheRead;
// The writes of the shaders, and with them those of the command processor.
constexpr uint32_t kShaderWrites = kComputeWrite | kPixelWrite | kStreamOutWrite | kVertexWrite;
constexpr uint32_t kWrites = kShaderWrites | kEngineFetchWrite | kCommandWrite;

// Every bit is one of an access or a cache, once.
static_assert((kAccesses & kCaches) == 0 && (kAccesses | kCaches) == ~0u);
static_assert((kHiAccesses & kHiCaches) == 0 && (kHiAccesses | kHiCaches) == (1u << 13) - 1);
static_assert(std::popcount(kMainAccesses) == 13 && kMainAccesses == (1u << 13) - 1);

}  // namespace hwl_usage

// A usage mask: the low word and the high word are tested apart, so both halves are kept by name.
struct HwlUsageMask {
    uint32_t lo = 0;
    uint32_t hi = 0;

    bool Any() const { return lo != 0 || hi != 0; }
    bool operator==(const HwlUsageMask&) const = default;
};

// What a subresource has been used for since it was last made coherent, and what has been asked of it since.
struct HwlUsageRecord {
    // The counters that keep a usage wanted while more than one binding holds it, named for the usage each keeps.
    // An unordered view of the output stages counts the vertex writes, the pixel reads and the pixel writes.
    enum Counter : uint32_t {
        VertexWrites,
        ComputeReads,
        ComputeWrites,
        PixelReads,
        SampleMetaComputeReads,
        PixelWrites,
        SampleMetaPixelReads,
        StreamOutWrites,
        Renders,
        kCounters
    };

    HwlUsageMask done;
    HwlUsageMask want;
    bool queued = false;
    uint16_t readViews = 0;
    std::array<uint8_t, kCounters> counters{};

    // A wanted usage that is not yet coherent.
    bool LacksWanted() const { return (want.lo & ~done.lo) != 0 || (want.hi & ~done.hi) != 0; }
};

// The parts of a resource that the tracker flushes: the main surface and up to four metadata surfaces, A to D, each
// named for its metadata class: the colour mask (A, one for each target), the sample metadata (B: of a multi-sampled
// colour resource, or the stencil of a depth resource), the depth metadata (C) and the colour compression (D).
enum class HwlSurfacePart : uint32_t { Main, ColorMask, Sample, Depth, Compression };

struct HwlTrackedSurface {
    GpuMemoryObject* allocation = nullptr;
    uint64_t offset = 0;
    uint64_t size = 0;

    bool Present() const { return allocation != nullptr; }
};

// A resource as the tracker sees it. A resource whose layout has two parts (depth and stencil) has the second either
// inside the main range, after it, or in an allocation of its own.
struct HwlTrackedResource {
    HwlTrackedSurface main;
    bool hasSecondPart = false;
    bool secondPartSeparate = false;
    HwlTrackedSurface secondPart;
    // The colour mask, the sample metadata, the depth metadata and the colour compression, in HwlSurfacePart's order.
    std::array<HwlTrackedSurface, 4> aux{};
    // The auxiliary data is in use.
    bool auxInUse = false;
    bool multiSample = false;

    HwlUsageRecord* record = nullptr;
    // One per subresource.
    std::span<HwlUsageRecord* const> subrecords;

    const HwlTrackedSurface& Aux(HwlSurfacePart part) const { return aux[ToUnderlying(part) - 1]; }
    bool Has(HwlSurfacePart part) const { return part == HwlSurfacePart::Main || Aux(part).Present(); }
    // The part that an allocation is; the main surface for one that is none of them.
    HwlSurfacePart PartOf(const GpuMemoryObject* handle) const;
};

// Follows how the device's operations use resources, and writes the flushes, events and waits that a resource needs
// before it is used in a new way.
class HwlHazardTracker final : public UsageTracker {
public:
    // Usages after which ResolveHazards reports the resource as still busy.
    static constexpr uint32_t kBusyUsages = hwl_usage::kShaderWrites;
    // Usages that always need a flush before another use, beside those that the chip's settings add.
    static constexpr uint32_t kForcedUsages = hwl_usage::kWrites;
    // The usage kinds that AddUsage knows; larger ones change nothing.
    static constexpr uint32_t kUsageKinds = 27;

    explicit HwlHazardTracker(DeviceBase& device) : UsageTracker(device), device_(device) {
        alwaysResolve_ = kBusyUsages;
    }
    ~HwlHazardTracker() override;

    bool Init() override;
    // The device base's uses of subresources.
    UsageRecord* NewRecord() override;
    void AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                  uint32_t identity) override;
    void RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) override;
    bool Resolve(Subresource* subresource, UsageState& state) override;

    // Null without memory.
    static UniquePtr<HwlUsageRecord> CreateUsageRecord() { return New<HwlUsageRecord>(); }

    // `handle` names the surface of the resource being bound or unbound; `index` is the binding slot.
    void AddUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind, uint32_t index,
                  const GpuMemoryObject* handle);
    void RemoveUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind, uint32_t index,
                     const GpuMemoryObject* handle);
    // Writes what the wanted usages need into the primary command buffer and makes them the record's done usages.
    // False while a usage that keeps the resource busy is wanted.
    bool ResolveHazards(const HwlTrackedResource& resource, HwlUsageRecord& record);
    // The contents of two resources changed places.
    void SwapUsage(const HwlTrackedResource& a, const HwlTrackedResource& b);
    // `to` now holds what `from` held.
    void PropagateUsage(const HwlTrackedResource& from, const HwlTrackedResource& to);
    // Bit 0 forces a flush after a colour target, bit 1 after a depth target.
    void AddForcedFlushBits(uint32_t flags);

    uint32_t ForcedMask() const { return forcedMask_; }
    bool IsLateDevice() const { return lateDevice_; }
    GpuMemoryObject* Fence() const { return fence_.get(); }
    uint32_t FenceValue() const { return fenceValue_; }
    // Records that gained a wanted usage that is not coherent: main records, and subresource records.
    const NodeList<HwlUsageRecord*>& DirtyRecords() const { return dirty_; }
    const NodeList<HwlUsageRecord*>& PendingRecords() const { return pending_; }

private:
    HwlCmdBuf& Buffer() const;
    uint32_t SyncAction() const;
    void WaitEndOfPipe(HwlCmdBuf& buffer);
    void SyncRange(HwlCmdBuf& buffer, const HwlTrackedResource& resource, uint32_t action, bool engine);
    // Appends a record that lacks a wanted usage and is not queued; a list without memory leaves it unqueued.
    void Enqueue(NodeList<HwlUsageRecord*>& list, HwlUsageRecord& record);

    DeviceBase& device_;
    NodeList<HwlUsageRecord*> pending_;
    NodeList<HwlUsageRecord*> dirty_;
    GpuMemoryPtr fence_;
    uint32_t fenceValue_ = 0;
    bool lateDevice_ = false;
    uint32_t forcedMask_ = 0;
};

}  // namespace yub
