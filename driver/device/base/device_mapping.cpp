// CPU access to the subresources of a resource: maps, renames and updates. A staged resource is reached through a
// second resource of the same shape that the CPU can reach, filled from it before a map and copied back after.

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"

namespace yub {
namespace {

bool IsFlagged(const DeviceResource& resource) {
    return resource.Flags() & resource_flag::kFlagged;
}

CopyDesc WholeSubresourceCopy(Subresource& destination, Subresource& source, const SurfaceDesc& shape) {
    CopyDesc copy;
    copy.destination = &destination;
    copy.source = &source;
    copy.destinationBox = {0, 0, 0, shape.width, shape.height, 1};
    copy.sourceBox = copy.destinationBox;
    copy.flags = CopyDesc::kRegularPath;
    copy.word = 1;
    return copy;
}

}  // namespace

// A resource of the Direct3D 12 entries is refused: no mapping.
void DeviceBase::MapSubresource(ResourceObject* resource, uint32_t index, uint32_t type, uint32_t flags,
                                MappedSubresource* out) {
    if (out) {
        *out = {};
    }
    Map(DeviceResource::From(resource), index, type, flags, out);
}

void DeviceBase::MapSubresourceWithWord(ResourceObject* resource, uint32_t index, uint32_t type, uint32_t flags,
                                        MappedSubresource* out, uint32_t word) {
    if (out) {
        *out = {};
    }
    MapForWrite(DeviceResource::From(resource), index, type, flags, out, word);
}

void DeviceBase::Map(DeviceResource* resource, uint32_t index, uint32_t type, uint32_t flags, MappedSubresource* out) {
    if (!out) {
        return;
    }
    // Every way out that maps nothing leaves a null mapping.
    *out = {};
    if (!resource) {
        return;
    }
    if (policies_.Has(ResourcePolicy::KeepFlaggedFromDraws) && IsFlagged(*resource)) {
        return;
    }
    if (resource->State() & DeviceResource::kMultimedia) {
        // The library maps its own resources when it can; a map makes no library device.
        KwoDevice* kwo = MadeKwoDevice();
        if (kwo && kwo->QueryResource(*resource, index, type, out)) {
            return;
        }
    }
    MapResource(*resource, index, static_cast<MapType>(type), flags, *out);
}

void DeviceBase::MapResource(DeviceResource& resource, uint32_t index, MapType type, uint32_t flags,
                             MappedSubresource& out) {
    out = {};
    if (resource.State() & DeviceResource::kStaged) {
        MapViaStaging(resource, index, type, flags, out);
    } else if (Subresource* subresource = resource.GetSubresource(index)) {
        subresource->Map(type, flags, out);
    }
}

void DeviceBase::Unmap(DeviceResource* resource, uint32_t index) {
    if (!resource) {
        return;
    }
    if (resource->State() & DeviceResource::kMultimedia) {
        // As with the map: a map made without a library device is the device's own to undo.
        KwoDevice* kwo = MadeKwoDevice();
        if (kwo && kwo->NotifyResource(*resource, index)) {
            return;
        }
    }
    UnmapResource(*resource, index);
}

void DeviceBase::UnmapResource(DeviceResource& resource, uint32_t index) {
    if (resource.State() & DeviceResource::kStaged) {
        UnmapViaStaging(resource, index);
    } else if (Subresource* subresource = resource.GetSubresource(index)) {
        subresource->UnlockUnlessKept();
    }
}

void DeviceBase::UnmapDirect(DeviceResource* resource, uint32_t index, uint32_t) {
    if (resource) {
        UnmapResource(*resource, index);
    }
}

void DeviceBase::MapForWrite(DeviceResource* resource, uint32_t index, uint32_t type, uint32_t, MappedSubresource* out,
                             uint32_t) {
    if (!out) {
        return;
    }
    *out = {};
    const MapType mapType = static_cast<MapType>(type);
    if (!resource || (resource->State() & DeviceResource::kStaged) ||
        (mapType != MapType::WriteDiscard && mapType != MapType::WriteNoOverwrite)) {
        return;
    }
    if (Subresource* subresource = resource->GetSubresource(index)) {
        subresource->MapForCpu(mapType, *out);
    }
}

void DeviceBase::RenameIfDiscard(DeviceResource* resource, uint32_t index, const RenameRecord* record) {
    if (!resource || !record || !(record->flags & RenameRecord::kRename)) {
        return;
    }
    if (Subresource* subresource = resource->GetSubresource(index)) {
        subresource->Discard(record->advance);
    }
}

// A map that discards needs nothing of the old contents, so nothing is copied into the staging copy for it.
void DeviceBase::MapViaStaging(DeviceResource& resource, uint32_t index, MapType type, uint32_t flags,
                               MappedSubresource& out) {
    DeviceResource*& staging = resource.CompanionOf(DeviceResource::Companion::Staging);
    const ResourceDescription& description = resource.Description();
    const size_t subresources = size_t{description.arraySize} * description.mipLevels;
    if (!staging && subresources != 0) {
        HeapVector<SubresourceExtent> extents;
        if (extents.Resize(subresources)) {
            FillSubresourceExtents(description.arraySize, description.mipLevels, description.width, description.height,
                                   description.depth, extents.data());
            ResourceRequest request = {
                .extents = extents.data(),
                .cpuAccess =
                    cpu_access::kWrite | (type == MapType::Read || type == MapType::ReadWrite ? cpu_access::kRead : 0),
                .mipLevels = description.mipLevels,
                .arraySize = description.arraySize,
                .format = description.format,
                .sampleCount = description.sampleCount,
                .sampleQuality = description.sampleQuality};
            staging = CreateResourceFromDesc(&request);
        }
    }
    if (!staging) {
        return;
    }
    Subresource* source = resource.GetSubresource(index);
    Subresource* copy = staging->GetSubresource(index);
    if (!source || !copy) {
        return;
    }
    if (type != MapType::WriteDiscard) {
        CopyDesc fill = WholeSubresourceCopy(*copy, *source, source->Surface());
        CopyRegion(fill);
    }
    // The staging copy is the CPU's own: it is mapped as it lies, also where its layout too is tiled.
    copy->Map(type, flags, out);
}

// Whatever the map type was, the staging copy goes back into the resource.
void DeviceBase::UnmapViaStaging(DeviceResource& resource, uint32_t index) {
    DeviceResource* staging = resource.CompanionOf(DeviceResource::Companion::Staging);
    if (!staging) {
        return;
    }
    Subresource* destination = resource.GetSubresource(index);
    Subresource* copy = staging->GetSubresource(index);
    if (copy) {
        copy->UnlockUnlessKept();
    }
    if (destination && copy) {
        CopyDesc back = WholeSubresourceCopy(*destination, *copy, destination->Surface());
        CopyRegion(back);
    }
}

void DeviceBase::UpdateSubresource(DeviceResource* resource, uint32_t index, const ddi::Box* box, const void* data,
                                   uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) {
    if (resource && resource->LacksBacking()) {
        return;
    }
    UpdateSubresourceDirect(resource, index, box, data, rowPitch, depthPitch, flags);
}

void DeviceBase::UpdateSubresourceDirect(DeviceResource* resource, uint32_t index, const ddi::Box* box,
                                         const void* data, uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) {
    Subresource* subresource = resource ? resource->GetSubresource(index) : nullptr;
    if (!subresource || !data) {
        return;
    }
    const ddi::Box whole = subresource->FullExtents();
    subresource->Update(box ? *box : whole, data, rowPitch, depthPitch, 1, flags);
}

}  // namespace yub
