// What the runtime learns of a resource's memory: display, priority, residency, offers and reclaims; and the
// operations that move memory between resources.

#include <algorithm>
#include <array>

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/tiles/tile_record.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"

namespace yub {
namespace {

// The status of a list submission that could not get its array.
constexpr HResult kListOutOfMemory = 14;
constexpr size_t kLocalUnits = 128;
constexpr size_t kLocalResources = 16;
constexpr size_t kLocalReclaims = 32;

uint32_t UnitCount(const DeviceResource& resource) {
    return resource.Description().flags & desc_flag::kWholeResourceMemory ? 1 : resource.MemoryUnitCount();
}

// The memory units of a resource: its first unit alone when it has one memory for the whole resource.
template <typename Visit>
bool ForEachUnit(DeviceResource& resource, Visit visit) {
    const ResourceDescription& description = resource.Description();
    for (uint32_t unit = 0, units = UnitCount(resource); unit < units; ++unit) {
        Subresource* subresource = resource.GetSubresource(description.Ordered(unit));
        if (subresource && subresource->Allocation() && !visit(*subresource->Allocation())) {
            return false;
        }
    }
    return true;
}

// The arrays of a submission: in local storage up to `Local` entries, past that in one block of the private heap.
template <typename T, size_t Local>
class SubmissionArray {
public:
    bool Init(size_t capacity) {
        if (capacity > Local) {
            if (!heap_.Resize(capacity)) {
                return false;
            }
            data_ = heap_.data();
        }
        capacity_ = capacity;
        return true;
    }
    void Add(T value) {
        if (size_ < capacity_) {
            data_[size_++] = value;
        }
    }
    T* data() { return data_; }
    T& operator[](size_t index) { return data_[index]; }
    uint32_t size() const { return size_; }

private:
    std::array<T, Local> local_{};
    HeapVector<T> heap_;
    T* data_ = local_.data();
    size_t capacity_ = 0;
    uint32_t size_ = 0;
};

}  // namespace

uint32_t DeviceBase::GatherHandles(DeviceResource& resource, HeapVector<ddi::AllocationHandle>& handles) const {
    uint32_t gathered = 0;
    ForEachUnit(resource, [&](GpuMemoryObject& memory) {
        if (!handles.PushBack(memory.GetAllocationHandle())) {
            return false;
        }
        ++gathered;
        return true;
    });
    return gathered;
}

HResult DeviceBase::ReportMemoryOne(DeviceResource* resource, uint32_t index) {
    Subresource* subresource = resource ? resource->GetSubresource(index) : nullptr;
    if (!subresource || !subresource->Allocation()) {
        return kInvalidArg;
    }
    ddi::SetDisplayModeArgs args = {.primary = subresource->Allocation()->GetAllocationHandle()};
    const ddi::DeviceCallbacks& callbacks = Device().Callbacks();
    return callbacks.setDisplayMode ? callbacks.setDisplayMode(Device().RuntimeHandle(), &args) : kFail;
}

HResult DeviceBase::ReportMemoryResource(const void* object, uint32_t word) {
    DeviceResource* resource =
        DeviceResource::From(const_cast<ResourceObject*>(static_cast<const ResourceObject*>(object)));
    if (!resource) {
        return kInvalidArg;
    }
    HeapVector<ddi::AllocationHandle> handles;
    ForEachUnit(*resource, [&](GpuMemoryObject& memory) {
        memory.SetPriority(word);
        return handles.PushBack(memory.GetAllocationHandle());
    });
    HeapVector<uint32_t> priorities;
    if (!priorities.Resize(handles.size())) {
        return kOutOfMemory;
    }
    std::ranges::fill(priorities, word);
    const ddi::SetPriorityArgs args = {
        .set = {.count = static_cast<uint32_t>(handles.size()), .allocations = handles.data()},
        .priorities = priorities.data()};
    const ddi::DeviceCallbacks& callbacks = Device().Callbacks();
    return callbacks.setPriority ? callbacks.setPriority(Device().RuntimeHandle(), &args) : kFail;
}

// Each resource's word becomes the least resident state of its memory units.
HResult DeviceBase::ReportMemoryList(const ResourceWordsRecord* record) {
    if (!record || (record->count != 0 && !record->resources)) {
        return kInvalidArg;
    }
    const ddi::DeviceCallbacks& callbacks = Device().Callbacks();
    for (uint32_t index = 0; index < record->count; ++index) {
        DeviceResource* resource = DeviceResource::From(record->resources[index]);
        if (!resource) {
            return kInvalidArg;
        }
        HeapVector<ddi::AllocationHandle> handles;
        GatherHandles(*resource, handles);
        HeapVector<ddi::Residency> residencies;
        if (!residencies.Resize(handles.size())) {
            return kOutOfMemory;
        }
        const ddi::QueryResidencyArgs args = {
            .set = {.count = static_cast<uint32_t>(handles.size()), .allocations = handles.data()},
            .residencies = residencies.data()};
        const HResult result =
            callbacks.queryResidency ? callbacks.queryResidency(Device().RuntimeHandle(), &args) : kFail;
        YUB_RETURN_IF_FAILED(result);
        if (record->words) {
            uint32_t worst = static_cast<uint32_t>(ddi::Residency::InGpuMemory);
            for (ddi::Residency residency : residencies) {
                worst = std::max(worst, static_cast<uint32_t>(residency));
            }
            record->words[index] = worst;
        }
    }
    return kOk;
}

HResult DeviceBase::SubmitMemoryListA(ResourceObject* const* resources, uint32_t count, uint32_t flags) {
    DeviceResource* head = count != 0 && resources ? DeviceResource::From(resources[0]) : nullptr;
    if (!head) {
        return count == 0 ? kOk : kInvalidArg;
    }
    const bool wholeResources = head->Description().flags & desc_flag::kWholeResourceMemory;
    size_t units = 0;
    for (uint32_t index = 0; index < count; ++index) {
        DeviceResource* resource = DeviceResource::From(resources[index]);
        if (!resource) {
            return kInvalidArg;
        }
        units += UnitCount(*resource);
    }
    if (wholeResources) {
        SubmissionArray<ddi::AllocationHandle, kLocalResources> handles;
        if (!handles.Init(count)) {
            return kListOutOfMemory;
        }
        for (uint32_t index = 0; index < count; ++index) {
            DeviceResource& resource = *DeviceResource::From(resources[index]);
            bool all = true;
            ForEachUnit(resource, [&](GpuMemoryObject& memory) {
                all = memory.MarkOffered(flags) && all;
                return true;
            });
            Subresource* first = resource.GetSubresource(resource.Description().Ordered(0));
            if (all && first && first->Allocation()) {
                handles.Add(first->Allocation()->GetAllocationHandle());
            }
        }
        return OfferHandles(handles.data(), handles.size(), flags);
    }
    SubmissionArray<ddi::AllocationHandle, kLocalUnits> handles;
    if (!handles.Init(units)) {
        return kListOutOfMemory;
    }
    for (uint32_t index = 0; index < count; ++index) {
        ForEachUnit(*DeviceResource::From(resources[index]), [&](GpuMemoryObject& memory) {
            if (memory.MarkOffered(flags)) {
                handles.Add(memory.GetAllocationHandle());
            }
            return true;
        });
    }
    return OfferHandles(handles.data(), handles.size(), flags);
}

HResult DeviceBase::OfferHandles(ddi::AllocationHandle* handles, uint32_t count, uint32_t flags) {
    if (count == 0) {
        return 0;
    }
    const ddi::OfferArgs args = {.allocations = handles, .count = count, .priority = flags};
    // The memory is the memory manager's, which a secondary device shares with its parent: its handle speaks for it.
    GpuMemoryManager* manager = MemoryManager();
    return manager && manager->Environment().callbacks.offer ? manager->Call(&ddi::DeviceCallbacks::offer, args)
                                                             : kFail;
}

// The answers go back to the words of the resources whose memory was passed: each such resource's word becomes the
// answer for its memory, or for any of its units when they went one by one.
HResult DeviceBase::SubmitMemoryListB(ResourceObject* const* resources, uint32_t* out, uint32_t count) {
    DeviceResource* head = count != 0 && resources ? DeviceResource::From(resources[0]) : nullptr;
    if (!head) {
        return count == 0 || !resources ? kOk : kInvalidArg;
    }
    const bool wholeResources = head->Description().flags & desc_flag::kWholeResourceMemory;
    size_t units = 0;
    for (uint32_t index = 0; index < count; ++index) {
        DeviceResource* resource = DeviceResource::From(resources[index]);
        if (!resource) {
            return kInvalidArg;
        }
        units += UnitCount(*resource);
    }
    SubmissionArray<ddi::AllocationHandle, kLocalReclaims> handles;
    SubmissionArray<uint32_t, kLocalReclaims> owners;
    if (wholeResources) {
        SubmissionArray<ddi::AllocationHandle, kLocalResources> wholeHandles;
        SubmissionArray<uint32_t, kLocalResources> wholeOwners;
        if (!wholeHandles.Init(count) || !wholeOwners.Init(count)) {
            return kListOutOfMemory;
        }
        for (uint32_t index = 0; index < count; ++index) {
            DeviceResource& resource = *DeviceResource::From(resources[index]);
            bool all = true;
            ForEachUnit(resource, [&](GpuMemoryObject& memory) {
                all = memory.MarkReclaimed() && all;
                return true;
            });
            Subresource* first = resource.GetSubresource(resource.Description().Ordered(0));
            if (all && first && first->Allocation()) {
                wholeHandles.Add(first->Allocation()->GetAllocationHandle());
                wholeOwners.Add(index);
            }
        }
        return ReclaimHandles(wholeHandles.data(), wholeOwners.data(), wholeHandles.size(), out);
    }
    if (!handles.Init(units) || !owners.Init(units)) {
        return kListOutOfMemory;
    }
    for (uint32_t index = 0; index < count; ++index) {
        ForEachUnit(*DeviceResource::From(resources[index]), [&](GpuMemoryObject& memory) {
            if (memory.MarkReclaimed()) {
                handles.Add(memory.GetAllocationHandle());
                owners.Add(index);
            }
            return true;
        });
    }
    return ReclaimHandles(handles.data(), owners.data(), handles.size(), out);
}

HResult DeviceBase::ReclaimHandles(ddi::AllocationHandle* handles, const uint32_t* owners, uint32_t count,
                                   uint32_t* out) {
    if (count == 0) {
        return kOk;
    }
    SubmissionArray<uint32_t, kLocalReclaims> discarded;
    if (!discarded.Init(count)) {
        return kListOutOfMemory;
    }
    for (uint32_t position = 0; position < count; ++position) {
        discarded.Add(0);
    }
    ddi::ReclaimArgs args = {.allocations = handles, .discarded = discarded.data(), .count = count};
    GpuMemoryManager* manager = MemoryManager();
    const HResult result = manager && manager->Environment().callbacks.reclaim
                               ? manager->Call(&ddi::DeviceCallbacks::reclaim, args)
                               : kFail;
    if (out && Succeeded(result)) {
        for (uint32_t position = 0; position < count; ++position) {
            out[owners[position]] = 0;
        }
        for (uint32_t position = 0; position < count; ++position) {
            out[owners[position]] |= discarded[position];
        }
    }
    return result;
}

uint32_t DeviceBase::IsResourceBusy(DeviceResource* resource) {
    bool busy = false;
    if (resource) {
        ForEachUnit(*resource, [&](GpuMemoryObject& memory) {
            busy = busy || memory.IsBusy();
            return true;
        });
    }
    return busy ? 1 : 0;
}

uint32_t DeviceBase::MatchPresentResources(DeviceResource* first, DeviceResource* second, uint32_t, uint32_t* out) {
    uint32_t answer = 0;
    if (first && second) {
        const ResourceDescription& a = first->Description();
        const ResourceDescription& b = second->Description();
        const bool agree = a.format == b.format && a.refreshNumerator == b.refreshNumerator &&
                           a.refreshDenominator == b.refreshDenominator && a.primarySource == b.primarySource &&
                           a.width == b.width && a.height == b.height && a.depth == b.depth;
        answer = agree ? uint32_t{Settings().matchingResourcesAnswer} : 0;
    }
    if (out) {
        *out = answer;
    }
    return answer;
}

void DeviceBase::GetCounterInfo(uint32_t* info) {
    if (!info) {
        return;
    }
    if (Settings().counters) {
        CounterInfoHook(info);
    } else {
        std::copy_n(kNoCounters, 3, info);
    }
}

HResult DeviceBase::CheckCounter(const void* counter, uint32_t* type, uint32_t* activeCounters) {
    return Settings().counters && type && activeCounters ? CheckCounterHook(counter, type, activeCounters) : kOk;
}

// Each resource takes the memory of the next; the runtime's references follow the memory they name.
HResult DeviceBase::RotateResourceIdentities(const ResourceArrayRecord* record) {
    if (!record || record->count < 2 || !record->resources) {
        return kOk;
    }
    for (uint32_t index = 0; index + 1 < record->count; ++index) {
        DeviceResource* first = DeviceResource::From(record->resources[index]);
        DeviceResource* second = DeviceResource::From(record->resources[index + 1]);
        if (!first || !second) {
            continue;
        }
        // Every subresource moves, also where the two counts differ: one left behind would name a resource that no
        // longer holds it. Each allocation follows the subresource that owns it, whatever the other side owns.
        auto moveTo = [](DeviceResource& from, DeviceResource& to) {
            for (uint32_t sub = 0; sub < from.SubresourceCount(); ++sub) {
                Subresource& subresource = *from.GetSubresource(sub);
                if ((subresource.Flags() & Subresource::kOwnsAllocation) && subresource.Allocation()) {
                    subresource.Allocation()->SetOwner(to.RuntimeResource());
                }
                subresource.SetResource(to);
            }
        };
        moveTo(*first, *second);
        moveTo(*second, *first);
        if (first->Description().IsPlanar() == second->Description().IsPlanar()) {
            std::swap(first->description_, second->description_);
        }
        std::swap(first->subresources_, second->subresources_);
        std::swap(first->surfaces_, second->surfaces_);
    }
    for (uint32_t index = 0; index < record->count; ++index) {
        if (DeviceResource* resource = DeviceResource::From(record->resources[index])) {
            RebindAttachments(*resource);
        }
    }
    return kOk;
}

void DeviceBase::RebindAttachments(DeviceResource& resource) {
    if (!(resource.Description().bind & bind::kUnorderedAccess)) {
        return;
    }
    LockGuard guard(attachmentLock_);
    for (ResourceAttachment* object : resource.Attachments()) {
        DeviceResource* old = object->AttachedResource();
        if (old && old != &resource) {
            HeapVector<ResourceAttachment*>& list = old->Attachments();
            for (size_t at = list.size(); at-- > 0;) {
                if (list[at] == object) {
                    list.Erase(at);
                }
            }
            object->SetAttachedResource(resource);
        }
        object->OnResourceChanged();
    }
}

void DeviceBase::SetCpuWriteMark(DeviceResource* resource, uint32_t on) {
    if (!resource) {
        return;
    }
    for (uint32_t index = 0; index < resource->SubresourceCount(); ++index) {
        Subresource& subresource = *resource->GetSubresource(index);
        if (on == 0 && (subresource.Flags() & Subresource::kCpuWriteMark) &&
            (subresource.Surface().flags & SurfaceDesc::kPostWriteHook)) {
            subresource.PostWrite();
        }
        subresource.SetFlag(Subresource::kCpuWriteMark, on != 0);
    }
}

HResult DeviceBase::ExportToKwo(DeviceResource& resource) {
    if (resource.State() & DeviceResource::kMultimedia) {
        return kOk;
    }
    KwoDevice* kwo = GetKwoDevice();
    if (!kwo) {
        return kFail;
    }
    GpuCreateDesc desc{.segments = resource.Domains()};
    uint32_t handle = 0;
    YUB_RETURN_IF_FAILED(
        kwo->CreateResource(resource, ToUnderlying(resource.Description().format), false, desc, handle));
    resource.SetMultimediaHandle(handle);
    for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
        Subresource* subresource = resource.GetSubresource(index);
        const SurfaceDesc& surface = subresource->Surface();
        LayoutRequest request = {.width = surface.allocatedWidth,
                                 .height = surface.allocatedHeight,
                                 .depth = surface.allocatedDepth,
                                 .mip = surface.mip,
                                 .slice = surface.slice};
        YUB_RETURN_IF_FAILED(kwo->OpenResource(resource, index, false, request));
        YUB_RETURN_IF_FAILED(kwo->CreateSubresourceView(resource, index, subresource));
    }
    resource.SetState(DeviceResource::kMultimedia, true);
    return kOk;
}

DeviceResource* DeviceBase::GetRegionCompanion(DeviceResource& resource, const ddi::Box& box) {
    DeviceResource*& companion = resource.CompanionOf(DeviceResource::Companion::Region);
    const ResourceDescription& description = resource.Description();
    uint32_t width = description.width;
    uint32_t height = description.height;
    uint32_t depth = description.depth;
    if (!Device().Flags().Has(DeviceFlag::MarkSomeShaderVisible)) {
        width = box.right - box.left;
        height = box.bottom - box.top;
        depth = box.back - box.front;
        if (companion) {
            const ResourceDescription& existing = companion->Description();
            if (existing.width < width || existing.height < height || existing.depth < depth) {
                DestroyResourceObject(std::exchange(companion, nullptr));
            }
        }
    }
    if (!companion) {
        SubresourceExtent extent;
        FillSubresourceExtents(1, 1, width, height, depth, &extent);
        ResourceRequest request = {.extents = &extent,
                                   .placement = description.placement,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = description.format,
                                   .sampleCount = description.sampleCount,
                                   .sampleQuality = description.sampleQuality};
        if (DeviceResource* opened = resource.Opened()) {
            request.sharing = sharing::kOpensShared;
            request.opened = opened->CompanionOf(DeviceResource::Companion::Region);
        }
        companion = CreateResourceFromDesc(&request);
    }
    return companion;
}

// Without one side, every other reserved resource over the same heap may have used the memory; without either, any
// reserved resource may have.
void DeviceBase::AliasingBarrier(DeviceResource* before, View* beforeView, DeviceResource* after, View* afterView) {
    UsageTracker* tracker = Tracker();
    if (!tracker) {
        return;
    }
    DeviceResource* first = before ? before : ResourceOfView(beforeView);
    DeviceResource* second = after ? after : ResourceOfView(afterView);
    if (first && second) {
        tracker->AliasResources(*first, *second);
        return;
    }
    if (first || second) {
        DeviceResource& given = first ? *first : *second;
        const TilePool* heap = given.Tiling() ? given.Tiling()->Pool() : nullptr;
        for (TileRecord* record = tiledResources_; record && heap; record = record->Next()) {
            DeviceResource& other = record->Resource();
            if (&other == &given || record->Pool() != heap) {
                continue;
            }
            if (first) {
                tracker->AliasResources(given, other);
            } else {
                tracker->AliasResources(other, given);
            }
        }
        return;
    }
    for (TileRecord* record = tiledResources_; record; record = record->Next()) {
        for (TileRecord* later = record->Next(); later; later = later->Next()) {
            tracker->AliasResources(record->Resource(), later->Resource());
        }
    }
}

// The staging buffers of the upload objects hold CPU data on its way to the GPU; each piece is a copy from CPU memory
// into the box, and so is the whole record here.
void DeviceBase::UploadThroughCopy(const UploadRecord& record) {
    if (!record.subresource || !record.data) {
        return;
    }
    const CopyDesc::CpuSource source = {
        .data = record.data, .rowPitch = record.rowPitch, .depthPitch = record.depthPitch};
    CopyDesc copy = {
        .destination = record.subresource,
        .destinationBox = record.box,
        .sourceBox = record.box,
        .flags = CopyDesc::kRegularPath | CopyDesc::kFromCpu | (record.conditional ? CopyDesc::kConditional : 0u),
        .cpuSource = &source};
    // The CPU rows start at the box.
    copy.sourceBox = {0,
                      0,
                      0,
                      record.box.right - record.box.left,
                      record.box.bottom - record.box.top,
                      record.box.back - record.box.front};
    CopyRegion(copy);
}

void DeviceBase::UploadThroughA(const UploadRecord& record) {
    UploadThroughCopy(record);
    noDrawSincePresent_ = false;
}

void DeviceBase::UploadThroughB(const UploadRecord& record) {
    UploadThroughCopy(record);
}

}  // namespace yub
