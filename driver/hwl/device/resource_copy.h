#pragma once

#include <cstdint>
#include <functional>

#include "driver/device/resources/resource_records.h"

namespace yub {

class GpuMemoryObject;

// How the hardware device copies a region between two subresources.
enum class ResourceCopyPath : uint32_t {
    // The main surface and each metadata part that both have, byte for byte; the destination takes over the source's
    // metadata state.
    Direct,
    // The source has no metadata: the destination's is dropped and the copy writes the memory alone.
    MetadataAware,
    // A copy that leaves the metadata to the operation writer.
    Metadata,
    // The operation writer's copy of the boxes, or the device base's CPU copy where it declines.
    Hardware,
};

// What the choice reads of the two subresources and the boxes.
struct ResourceCopyCase {
    uint32_t sourceSamples = 1;
    uint32_t destinationSamples = 1;
    CopyMetadata source;
    CopyMetadata destination;
    // The two surfaces lie in memory the same way, so that the bytes of one are the bytes of the other.
    bool sameLayout = false;
    bool equalBoxes = false;
    // Both boxes cover their whole surfaces.
    bool wholeSurfaces = false;
    bool wholeDestination = false;
    bool destinationIsDepth = false;
};

struct ResourceCopyPlan {
    ResourceCopyPath path = ResourceCopyPath::Hardware;
    // The destination's metadata state becomes the expanded one before the copy.
    bool expandDestination = false;
    // A depth destination whose metadata stays in use: the device's depth state is written again.
    bool depthDirty = false;
};

ResourceCopyPlan ChooseResourceCopy(const ResourceCopyCase& copy);

// Copies `size` bytes between two memory objects at their offsets; false when the bytes were not copied.
using ByteCopier = std::function<bool(GpuMemoryObject& from, uint64_t fromOffset, GpuMemoryObject& to,
                                      uint64_t toOffset, uint64_t size)>;
// The direct copy's metadata: each part that both sides have, the smaller of the two sizes. False when a part was not
// copied: the destination's metadata then does not hold the source's.
bool CopyMetadataParts(const CopyMetadata& source, const CopyMetadata& destination, const ByteCopier& copyBytes);

}  // namespace yub
