#pragma once

#include <cstdint>
#include <span>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap.h"

namespace yub {

class DeviceBase;
class DeviceResource;
class Subresource;
class View;

// What one subresource, or one whole resource, is used for and in which state its memory is. The tracker's derived
// class gives the state bits their meaning and keeps its own counts of the uses.
struct UsageRecord {
    uint64_t current = 0;
    uint64_t required = 0;
    // While the owner is in one of the tracker's queues.
    bool queued = false;
    uint32_t counters[5] = {};
};

// The state that resolving brings a subresource from and to.
struct UsageState {
    uint64_t current = 0;
    uint64_t required = 0;
};

// The uses of a binding, as the device's setters report them.
enum class UsageKind : uint32_t {
    IndexBuffer = 0,
    VertexBuffer = 1,
    StreamOutput = 2,
    // Shader-resource views of the six stages, in stage order.
    StageViews = 3,
    // Constant buffers of the six stages, in stage order.
    StageConstants = 9,
    DepthStencil = 15,
    RenderTarget = 16,
    ComputeUav = 17,
    OutputUav = 18,
    IndirectArguments = 19,
    // The batch codes 5 to 8 and 11 to 13 of the memory objects, which have no binding of their own, named for what
    // the hardware layer's tracker asks of the memory for them: read as index buffers are, or written, by the command
    // processor; read or written through the fetch caches by the engines; rendered with every metadata surface,
    // whether the resource has it or not; rendered and read through the fetch cache, with the metadata surfaces
    // that it has; the same, with the colour metadata always.
    CommandRead = 20,
    CommandWrite = 21,
    EngineFetchRead = 22,
    EngineFetchWrite = 23,
    RenderEverySurface = 24,
    RenderAndFetch = 25,
    RenderAndFetchColorMeta = 26,
};

// The subresources that a view covers, as a walk over slices and mips.
struct SubresourceRange {
    bool wholeResource = false;
    uint32_t firstMip = 0;
    uint32_t mipCount = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 0;
};

// One use in a batch of the memory objects.
struct UsageBatchEntry {
    static constexpr uint32_t kMaxEntries = 8;

    Subresource* subresource = nullptr;
    uint32_t identity = 0;
    uint32_t code = 0;
    uint32_t slot = 0;
};

// Knows, for every subresource, which bindings use it and in which state its memory must be for them, and queues the
// subresources whose state does not satisfy their uses until the device resolves them before its work. The hardware
// layer derives its tracker from it. It takes no lock: the device serialises its calls.
class UsageTracker {
public:
    // Null when the hardware layer makes none, or it cannot start.
    static UniquePtr<UsageTracker> Create(DeviceBase& device);

    explicit UsageTracker(DeviceBase& device) : device_(device) {}
    virtual ~UsageTracker();
    UsageTracker(const UsageTracker&) = delete;
    UsageTracker& operator=(const UsageTracker&) = delete;

    virtual bool Init() = 0;
    // A zeroed record, or null.
    virtual UsageRecord* NewRecord() = 0;
    virtual void AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                          uint32_t identity) = 0;
    virtual void RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) = 0;
    // Brings the subresource from the current to the required bits and writes the new current bits back; true when
    // that is done.
    virtual bool Resolve(Subresource* subresource, UsageState& state) = 0;
    // The memory that `before` used is `after`'s from now on; the hardware layer's tracker brings it to the state
    // that `after` needs.
    virtual void AliasResources(DeviceResource& /*before*/, DeviceResource& /*after*/) {}

    void AddSubresourceUsage(Subresource& subresource, UsageKind kind, uint32_t slot);
    void RemoveSubresourceUsage(Subresource& subresource, UsageKind kind, uint32_t slot);
    void AddViewUsage(const View& view, UsageKind kind, uint32_t slot);
    void RemoveViewUsage(const View& view, UsageKind kind, uint32_t slot);
    void AddRangeUsage(DeviceResource& resource, const SubresourceRange& range, UsageKind kind, uint32_t slot);
    void RemoveRangeUsage(DeviceResource& resource, const SubresourceRange& range, UsageKind kind, uint32_t slot);
    void QueueSubresource(Subresource& subresource);
    void QueueResource(DeviceResource& resource);
    void ResolvePending();
    void AddUsageBatch(std::span<const UsageBatchEntry> entries);
    // Takes the record out of the queues and frees it.
    void ForgetRecord(UsageRecord* record);
    // True when the record is not queued and its state does not satisfy its uses.
    bool NeedsResolving(const UsageRecord& record) const;

    DeviceBase& Device() const { return device_; }
    const NodeList<DeviceResource*>& QueuedResources() const { return resourceQueue_; }
    const NodeList<Subresource*>& QueuedSubresources() const { return subresourceQueue_; }

protected:
    // A subresource whose current state has any of these bits is queued even when its uses are satisfied.
    uint64_t alwaysResolve_ = 0;

private:
    UsageState StateOf(const Subresource& subresource) const;
    void Settle(Subresource& subresource, const UsageState& state);

    DeviceBase& device_;
    NodeList<DeviceResource*> resourceQueue_;
    NodeList<Subresource*> subresourceQueue_;
};

}  // namespace yub
