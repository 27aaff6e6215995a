#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/resources/resource_object.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/memory_object.h"

namespace yub {

class DeviceBase;
class TileRecord;
struct FormatRecord;
struct OpenedAllocationRecord;
struct OpenedSubresourceRecord;
struct UsageRecord;

// An object that follows a resource, and is told when the resource's memory changes.
class ResourceAttachment {
public:
    virtual DeviceResource* AttachedResource() const = 0;
    virtual void SetAttachedResource(DeviceResource& resource) = 0;
    virtual void OnResourceChanged() = 0;

protected:
    ~ResourceAttachment() = default;
};

// A buffer or texture of the device interface, with its subresources and their memory. The hardware layer derives
// its resource classes from it; the device base creates, initialises and destroys them.
class DeviceResource : public ResourceObject, public MemoryResource {
public:
    // Of `State()`.
    static constexpr uint32_t kFromAllocations = 1 << 0;
    static constexpr uint32_t kPendingWork = 1 << 1;
    static constexpr uint32_t kUseRegistered = 1 << 2;
    static constexpr uint32_t kWrittenRegistered = 1 << 3;
    static constexpr uint32_t kDeferredWork = 1 << 4;
    static constexpr uint32_t kMultimedia = 1 << 5;
    static constexpr uint32_t kStaged = 1 << 6;
    static constexpr uint32_t kBorrowedDescription = 1 << 7;
    static constexpr uint32_t kKnownShape = 1 << 8;

    // The companions that a resource may own.
    enum class Companion : uint32_t { Resolve, Staging, Region, Present, Count };

    // Null for no object, and for an object of the Direct3D 12 entries.
    static DeviceResource* From(ResourceObject* object) {
        return object && object->IsDeviceResource() ? static_cast<DeviceResource*>(object) : nullptr;
    }

    DeviceResource(DeviceBase& device, ResourceDescription& description);
    virtual ~DeviceResource();
    DeviceResource(const DeviceResource&) = delete;
    DeviceResource& operator=(const DeviceResource&) = delete;

    // Completes the resource from its description.
    virtual HResult CompleteFromDescription() { return kOk; }
    // The layout of one subresource.
    virtual HResult ComputeLayout(const LayoutRequest& request, SubresourceLayout& layout) = 0;
    // The compression metadata of a subresource's memory, for copies between resources: its metadata state, and
    // no metadata unless the resource's class keeps it.
    virtual CopyMetadata CopyMetadataOf(uint32_t subresource) const {
        return {.state = SubresourceMetadataState(subresource)};
    }
    // Of the `metadata_state` values; a subresource that the resource does not have is left alone, and reads unset.
    void SetSubresourceMetadataState(uint32_t subresource, uint32_t state) {
        if (Subresource* s = GetSubresource(subresource)) {
            s->SetMetadataState(state);
        }
    }
    uint32_t SubresourceMetadataState(uint32_t subresource) const {
        const Subresource* s = GetSubresource(subresource);
        return s ? s->MetadataState() : metadata_state::kUnset;
    }
    // After the first plane of a subresource is laid out.
    virtual HResult SetUpSubresource(Subresource&, const LayoutRequest&, const SubresourceLayout&, uint32_t /*index*/,
                                     uint64_t /*offset*/) {
        return kOk;
    }

    HResult InitDesc(const ResourceRequest& request);
    HResult AllocSubresources();
    HResult Init(const ResourceRequest& request);
    HResult InitOpened();
    // Over the allocations that the open arguments list, laid out as their private records say.
    HResult InitFromAllocations(const ResourceRequest& request, const AllocationOpenArgs& args);
    void UploadInitialData(const ResourceRequest& request);
    DeviceResource* CreateChildSurface();

    Subresource* GetSubresource(uint32_t index) const {
        return index < subresources_.size() ? subresources_[index].get() : nullptr;
    }
    const SurfaceDesc* GetSurface(uint32_t index) const {
        const Subresource* subresource = GetSubresource(index);
        return subresource ? &subresource->Surface() : nullptr;
    }
    // The position of a subresource in the memory order.
    uint32_t OrderIndex(uint32_t subresource) const;
    uint32_t SubresourceCount() const { return static_cast<uint32_t>(subresources_.size()); }
    // The memory units that a whole-resource operation counts.
    uint32_t MemoryUnitCount() const;

    DeviceBase& Device() const { return device_; }
    ResourceDescription& Description() const { return *description_; }
    uint32_t Flags() const { return flags_; }
    uint32_t State() const { return state_; }
    void SetState(uint32_t bit, bool on) { state_ = on ? state_ | bit : state_ & ~bit; }
    uint32_t Sharing() const { return sharing_; }
    DeviceResource* Opened() const { return opened_; }
    ddi::RuntimeResourceHandle RuntimeResource() const { return runtimeResource_; }
    uint32_t RuntimeWord() const { return runtimeWord_; }
    bool IsRuntimeVisible() const { return static_cast<bool>(runtimeResource_) || (sharing_ & sharing::kOpensShared); }
    bool NeedsBacking() const { return flags_ & resource_flag::kNeedsBacking; }
    // A tiled resource has its backing once its tiling record has a pool to map into; copies and updates of one
    // without skip it.
    bool LacksBacking() const;
    SegmentList Domains() const { return domains_; }
    // What the kernel-mode driver is told of the resource when the memory of one of its units is made.
    Traits MemoryTraits() const override;
    ddi::ResourceSummary Summary() const override;
    ddi::SubresourceInfo DescribeSubresource(uint32_t position) const override;
    DeviceResource*& CompanionOf(Companion companion) { return companions_[static_cast<uint32_t>(companion)]; }
    DeviceResource*& Child() { return child_; }
    HeapVector<ResourceAttachment*>& Attachments() { return attachments_; }
    uint32_t PendingCount() const { return pendingCount_; }
    // What the device's usage tracker knows of the resource as a whole; null without a tracker.
    UsageRecord* Usage() const { return usage_; }
    // The number of bound output views of the resource, counted while the device has no usage tracker.
    uint32_t& OutputUses() { return outputUses_; }
    // The resource's handle in the multimedia library; 0 while the library does not know it.
    // The smallest level of detail that views of the resource sample, for resources that accept one.
    float& MinLod() { return minLod_; }
    uint32_t MultimediaHandle() const { return multimediaHandle_; }
    void SetMultimediaHandle(uint32_t handle) { multimediaHandle_ = handle; }

    // The tiles of a resource that needs a backing object, and their mappings; null for others.
    TileRecord* Tiling() const { return tiling_; }
    void SetTiling(TileRecord* record) { tiling_ = record; }

private:
    friend class DeviceBase;

    HResult BuildMemoryRecord(const ResourceRequest& request, ResourceMemoryRecord& record);
    bool WantsCompression() const;
    // The memory options that the description, the creation flags and the adapter give the resource's memory.
    uint32_t MemoryOptionBits(uint32_t creation) const;
    uint32_t ChooseCompressionMask(const ResourceRequest& request) const;
    bool NeedsSpecialPlacement() const;
    uint32_t QueryPrimaryCompression(const PrimaryDesc& primary) const;
    HResult InitSubresource(const SubresourceExtent* extents, uint32_t position, uint32_t plane,
                            const ResourceMemoryRecord& model, ResourceMemoryRecord& record, uint32_t mask);
    HResult PlaceSubresource(Subresource& subresource, const LayoutRequest& request, const SubresourceLayout& layout,
                             uint32_t index, uint32_t position, uint64_t offset, ResourceMemoryRecord& record);
    HResult BindUnitMemory(uint32_t position, const ResourceMemoryRecord& model, ResourceMemoryRecord& record);
    HResult LayoutSubresource(const LayoutRequest& request, uint32_t index, SubresourceLayout& layout);
    SubresourceLayout OpenedLayout(const OpenedAllocationRecord& record, const OpenedSubresourceRecord& sub,
                                   const FormatRecord& format, const ResourceRequest& request) const;
    GpuMemoryPtr OpenUnitMemory(const OpenedAllocationRecord& record, ddi::AllocationHandle allocation) const;
    HResult BindOpenedUnit(const OpenedAllocationRecord& record, const AllocationOpenArgs& args, uint32_t unitStart,
                           uint32_t last, uint32_t perAllocation);
    void SetPlaneRow(uint32_t slice);
    uintptr_t LibraryArgument() const;
    HResult BindMemory(uint32_t first, uint32_t last, GpuMemoryPtr owned, GpuMemoryObject* memory);
    GpuMemoryObject* SharedUnitMemory(uint32_t position) const;

    DeviceBase& device_;
    ResourceDescription* description_;
    uint32_t flags_ = 0;
    uint32_t state_ = 0;
    uint32_t sharing_ = 0;
    DeviceResource* opened_ = nullptr;
    ddi::RuntimeResourceHandle runtimeResource_{};
    uint32_t runtimeWord_ = 0;
    SegmentList domains_;
    HeapVector<UniquePtr<Subresource>> subresources_;
    // The surface descriptions of the subresources, unless they share those of the opened resource.
    HeapVector<SurfaceDesc> surfaces_;
    std::array<DeviceResource*, static_cast<uint32_t>(Companion::Count)> companions_{};
    DeviceResource* child_ = nullptr;
    HeapVector<ResourceAttachment*> attachments_;
    uint32_t pendingCount_ = 0;
    TileRecord* tiling_ = nullptr;
    UsageRecord* usage_ = nullptr;
    uint32_t outputUses_ = 0;
    uint32_t multimediaHandle_ = 0;
    float minLod_ = 0;
};

}  // namespace yub
