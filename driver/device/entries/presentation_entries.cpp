// The presentation entries turn the runtime's records into the arguments of one device operation each, and call it
// at the top of the device's chain of layers. Their resources must be the device base's: a Direct3D 12 resource is
// refused before anything is called. Only the entry that shows a subresource is answered here, for either kind.

#include <algorithm>
#include <array>
#include <optional>

#include "driver/core/heap.h"
#include "driver/device/ddi_device.h"
#include "driver/device/entries/entries.h"
#include "driver/device/layers/marker_layer.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/resource_object.h"
#include "driver/device/resources/subresource.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {
namespace {

constexpr uint32_t kStackBatch = 32;
constexpr uint32_t kStackObjects = 16;

template <DeviceOp kOp>
DeviceLayer* Top(ddi::DeviceHandle device) {
    return DdiDevice::From(device).EntryLayer(kOp);
}

// False, with nothing written past the mismatch, when a handle holds another kind of resource.
bool GatherObjects(const ddi::ResourceHandle* handles, uint32_t count, ResourceObject** out) {
    for (uint32_t index = 0; index < count; ++index) {
        ResourceObject* object = ResourceObject::FromHandle(handles[index]);
        if (object && !object->IsDeviceResource()) {
            return false;
        }
        out[index] = object;
    }
    return true;
}

// Up to 16 on the stack, more from the heap.
class ObjectArray {
public:
    explicit ObjectArray(uint32_t count) {
        if (count > kStackObjects) {
            heap_ = static_cast<ResourceObject**>(DrvHeapAlloc(size_t{count} * sizeof(ResourceObject*)));
        }
        data_ = count > kStackObjects ? heap_ : local_.data();
    }
    ~ObjectArray() { DrvHeapFree(heap_); }
    ObjectArray(const ObjectArray&) = delete;
    ObjectArray& operator=(const ObjectArray&) = delete;

    ResourceObject** Data() const { return data_; }

private:
    std::array<ResourceObject*, kStackObjects> local_{};
    ResourceObject** heap_ = nullptr;
    ResourceObject** data_;
};

// The allocation that holds a subresource, or none when the resource has no memory or no such subresource.
std::optional<ddi::AllocationHandle> AllocationOf(ResourceObject& object, uint32_t subresource) {
    if (const DeviceResource* resource = DeviceResource::From(&object)) {
        const Subresource* part = resource->GetSubresource(subresource);
        return part && part->Allocation() ? std::optional(part->Allocation()->GetAllocationHandle()) : std::nullopt;
    }
    // Every subresource of a Direct3D 12 resource lies in the resource's one piece of memory.
    const auto& resource = static_cast<const DdiResource&>(object);
    const HwlSurface* surface = resource.Surface();
    if (!surface || !resource.Memory() || subresource >= surface->SubresourceCount()) {
        return std::nullopt;
    }
    return resource.Memory()->Handle();
}

// The kernel-mode driver is told which allocation to show, on behalf of the device that asks.
HResult YUB_DDI_CALL SetDisplayMode(ddi::DisplayModeArgs* args) {
    const DdiDevice& device = DdiDevice::From(args->device);
    ResourceObject* object = ResourceObject::FromHandle(args->resource);
    const std::optional<ddi::AllocationHandle> allocation =
        object ? AllocationOf(*object, args->subresource) : std::nullopt;
    if (!allocation) {
        return kInvalidArg;
    }
    ddi::SetDisplayModeArgs display = {.primary = *allocation};
    return device.Callbacks().setDisplayMode(device.RuntimeHandle(), &display);
}

HResult YUB_DDI_CALL GetGammaCaps(ddi::GammaCapsArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::GetGammaCaps>(args->device);
    const GammaCapsRequest request = {.caps = args->caps};
    return layer ? layer->GetGammaCaps(&request) : kFail;
}

HResult YUB_DDI_CALL SetResourcePriority(ddi::ResourcePriorityArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::ReportMemoryResource>(args->device);
    // A marker call carries a value where a resource would be, which the marker layer takes.
    const void* object = args->resource ? *static_cast<const void* const*>(args->resource.pointer) : nullptr;
    if (args->priority != MarkerLayer::kMarkerWord && object &&
        !static_cast<const ResourceObject*>(object)->IsDeviceResource()) {
        return kInvalidArg;
    }
    return layer ? layer->ReportMemoryResource(object, args->priority) : kFail;
}

HResult YUB_DDI_CALL QueryResourceResidency(ddi::ResourceResidencyArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::ReportMemoryList>(args->device);
    HResult result = kOk;
    for (uint32_t first = 0; first < args->count; first += kStackBatch) {
        const uint32_t count = std::min(kStackBatch, args->count - first);
        std::array<ResourceObject*, kStackBatch> objects{};
        if (!GatherObjects(args->resources + first, count, objects.data())) {
            return kInvalidArg;
        }
        const ResourceWordsRecord record = {
            .resources = objects.data(), .words = args->statuses + first, .count = count};
        result = layer ? layer->ReportMemoryList(&record) : kFail;
        if (result != kOk) {
            break;
        }
    }
    return result;
}

HResult YUB_DDI_CALL RotateResourceIdentities(ddi::RotateIdentitiesArgs* args) {
    if (args->count > kStackBatch) {
        return kOk;
    }
    std::array<ResourceObject*, kStackBatch> objects{};
    if (!GatherObjects(args->resources, args->count, objects.data())) {
        return kInvalidArg;
    }
    DeviceLayer* layer = Top<DeviceOp::RotateResourceIdentities>(args->device);
    const ResourceArrayRecord record = {.resources = objects.data(), .count = args->count};
    return layer ? layer->RotateResourceIdentities(&record) : kFail;
}

HResult YUB_DDI_CALL ResolveSharedResource(ddi::ResolveSharedArgs* args) {
    // The operation takes no notice of the resource.
    DeviceLayer* layer = Top<DeviceOp::FlushMain>(args->device);
    return layer ? static_cast<HResult>(layer->FlushMain(0)) : kFail;
}

HResult YUB_DDI_CALL OfferResources(ddi::OfferResourcesArgs* args) {
    ObjectArray objects(args->count);
    if (!objects.Data()) {
        return kOutOfMemory;
    }
    if (!GatherObjects(args->resources, args->count, objects.Data())) {
        return kInvalidArg;
    }
    DeviceLayer* layer = Top<DeviceOp::SubmitMemoryListA>(args->device);
    return layer ? layer->SubmitMemoryListA(objects.Data(), args->count, args->priority) : kFail;
}

HResult YUB_DDI_CALL ReclaimResources(ddi::ReclaimResourcesArgs* args) {
    ObjectArray objects(args->count);
    if (!objects.Data()) {
        return kOutOfMemory;
    }
    if (!GatherObjects(args->resources, args->count, objects.Data())) {
        return kInvalidArg;
    }
    if (args->discarded) {
        std::fill_n(args->discarded, args->count, 1u);
    }
    DeviceLayer* layer = Top<DeviceOp::SubmitMemoryListB>(args->device);
    return layer ? layer->SubmitMemoryListB(objects.Data(), args->discarded, args->count) : kFail;
}

HResult YUB_DDI_CALL GetDefaultPair(ddi::DefaultPairArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::DefaultPair>(args->device);
    DefaultPairRecord record = {.request = args->request};
    const HResult result = layer ? static_cast<HResult>(layer->DefaultPair(record)) : kFail;
    if (result == kOk) {
        std::ranges::copy(record.pair, args->pair);
    }
    return result;
}

HResult YUB_DDI_CALL GetDefaultLevels(ddi::DefaultLevelsArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::DefaultLevels>(args->device);
    DefaultLevelsRecord record{};
    std::ranges::copy(args->request, record.request);
    const HResult result = layer ? static_cast<HResult>(layer->DefaultLevels(record)) : kFail;
    if (result == kOk) {
        std::ranges::copy(record.levels, args->levels);
    }
    return result;
}

HResult YUB_DDI_CALL QueryDeviceInfo(ddi::DeviceQueryArgs* args) {
    DeviceLayer* layer = Top<DeviceOp::QueryDeviceInfo>(args->device);
    DeviceQueryRecord record{};
    std::ranges::copy(args->request, record.request);
    const HResult result = layer ? layer->QueryDeviceInfo(&record) : kFail;
    if (result == kOk) {
        std::ranges::copy(record.answer, args->answer);
    }
    return result;
}

}  // namespace

void FillDxgiTable(ddi::PresentationTable& table) {
    table.setDisplayMode = SetDisplayMode;
    table.getGammaCaps = GetGammaCaps;
    table.setResourcePriority = SetResourcePriority;
    table.queryResourceResidency = QueryResourceResidency;
    table.rotateResourceIdentities = RotateResourceIdentities;
    table.resolveSharedResource = ResolveSharedResource;
    table.offerResources = OfferResources;
    table.reclaimResources = ReclaimResources;
    table.getDefaultPair = GetDefaultPair;
    table.getDefaultLevels = GetDefaultLevels;
    table.queryDeviceInfo = QueryDeviceInfo;
}

}  // namespace yub
