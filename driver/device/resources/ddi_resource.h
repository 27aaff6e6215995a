#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/resources/hw_formats.h"
#include "driver/device/resources/resource_object.h"
#include "driver/device/tiles/tiling_info.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/resource_layout.h"
#include "platform/ddi/records/resources.h"

namespace yub {

class DdiResource;

// GPU memory of the runtime's, in which resources are placed.
class DdiHeap {
public:
    enum Flag : uint32_t { CountsAgainstBudget = 1 << 0, Shared = 1 << 1 };

    // A shared heap leaves its open data with its allocation: its size and the description of `resource`, the
    // resource made with it, if any.
    static HResult Create(HwlContextServices& context, const ddi::HeapDesc& desc, const HwlResourceLayout* layout,
                          UniquePtr<DdiHeap>& out, const ddi::ResourceDesc* resource = nullptr);
    // The heap of another device's shared allocation, from the allocation's handle and its open data.
    static HResult Open(HwlContextServices& context, uint32_t handle, std::span<const std::byte> data, uint32_t gpu,
                        UniquePtr<DdiHeap>& out);

    explicit DdiHeap(HwlContextServices& context) : context_(context) {}
    ~DdiHeap();
    DdiHeap(const DdiHeap&) = delete;
    DdiHeap& operator=(const DdiHeap&) = delete;

    HResult Init(const ddi::HeapDesc& desc, const HwlResourceLayout* layout,
                 const ddi::ResourceDesc* resource = nullptr);

    HwlContextServices& Context() const { return context_; }
    HwlGpuMemory* Memory() const { return memory_.get(); }
    const DdiResource* FirstResource() const { return firstResource_; }
    void SetFirstResource(const DdiResource* resource) { firstResource_ = resource; }
    uint32_t Node() const { return node_; }
    uint32_t Flags() const { return flags_; }

private:
    HwlContextServices& context_;
    UniquePtr<HwlGpuMemory> memory_;
    const DdiResource* firstResource_ = nullptr;
    uint32_t node_ = 0;
    uint32_t flags_ = 0;
    uint64_t reservedSize_ = 0;
};

// A resource of the runtime: its surface, and the memory it lies in.
class DdiResource : public ResourceObject {
public:
    enum Flag : uint32_t { OwnMemory = 1 << 0, OwnsMemory = 1 << 1, OwnsHeap = 1 << 2, Reserved = 1 << 3 };

    // The description's format is beyond the table.
    static constexpr HwlStatus kUnsupportedFormat = HwlStatus::Unsupported;

    static HwlStatus BuildLayoutInput(const HwlLayoutService* addressing, const ddi::ResourceDesc& desc,
                                      const HwlDeviceSettings& settings, HwlLayoutInput& out);
    static HwlStatus GetAllocationInfo(HwlContextServices& context, const ddi::ResourceDesc& desc,
                                       ddi::ResourceAllocationInfo& out);
    // Makes what the runtime asks: a heap alone, a committed, placed or reserved resource. Both out storages
    // get null on failure.
    static HResult Create(HwlContextServices& context, const ddi::HeapDesc* heapDesc, const ddi::ResourceDesc* desc,
                          ddi::RuntimeResourceHandle runtimeResource, DdiHeap*& outHeap, DdiResource*& outResource);

    // The resource made together with an opened heap, its layout computed again from the heap's open data.
    static HResult Open(HwlContextServices& context, DdiHeap& heap, std::span<const std::byte> data, uint32_t gpu,
                        UniquePtr<DdiResource>& out);

    explicit DdiResource(HwlContextServices& context) : ResourceObject(Kind::Direct3D12), context_(context) {}
    ~DdiResource();
    DdiResource(const DdiResource&) = delete;
    DdiResource& operator=(const DdiResource&) = delete;

    // Takes the layout's address.
    HResult Init(HwlResourceLayout& layout, DdiHeap* heap, uint32_t gpu);
    void GetSubresourceLayout(uint32_t slice, uint32_t mip, uint32_t plane, ddi::SubresourceLayout& out) const;

    HwlContextServices& Context() const { return context_; }
    const HwlSurface* Surface() const { return surface_; }
    DdiHeap* Heap() const { return heap_; }
    HwlGpuMemory* Memory() const { return memory_; }
    const TilingInfo* Tiling() const { return tiling_.get(); }
    uint64_t GpuAddress() const { return gpuAddress_; }
    const ddi::ResourceAllocationInfo& AllocationInfo() const { return allocationInfo_; }
    uint32_t Flags() const { return flags_; }
    uint32_t MipCount() const { return mipCount_; }
    uint32_t ArraySize() const { return arraySize_; }
    void TakeHeap(DdiHeap* heap) {
        heap_ = heap;
        flags_ |= OwnsHeap;
    }

private:
    HwlContextServices& context_;
    UniquePtr<TilingInfo> tiling_;
    DdiHeap* heap_ = nullptr;
    HwlSurface* surface_ = nullptr;
    HwlGpuMemory* memory_ = nullptr;
    UniquePtr<HwlGpuMemory> ownMemory_;
    ddi::ResourceAllocationInfo allocationInfo_{};
    uint64_t gpuAddress_ = 0;
    uint32_t flags_ = 0;
    uint32_t mipCount_ = 1;
    uint32_t arraySize_ = 1;
    uint32_t layoutFlags_ = 0;
    HeapVector<HwlSubresourceRecord> subresources_;

    // Fills the records that the runtime reads back from the layout and the description.
    void Describe(const HwlResourceLayout& layout, const ddi::ResourceDesc& desc);
};

}  // namespace yub
