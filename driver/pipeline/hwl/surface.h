#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/ddi/handles.h"

namespace yub {

// Where one subresource lies in its surface's memory.
struct HwlSubresourceRecord {
    uint64_t offset = 0;
    // The second plane's, for surfaces with the second-plane flag.
    uint64_t secondOffset = 0;
    uint32_t rowPitch = 0;
    uint32_t secondRowPitch = 0;
    uint32_t rows = 0;
};

// The kinds of surface that copies tell apart.
enum class HwlSurfaceKind : uint32_t { Image = 0, Depth = 3, Special = 7, Buffer = 8 };

// The hardware surface behind a resource, as the resource's surface factory made it from the layout.
class HwlSurface {
public:
    enum Flag : uint32_t {
        // The dimension of a texture's subresources; buffers have none.
        OneDimensional = 1 << 1,
        TwoDimensional = 1 << 2,
        ThreeDimensional = 1 << 3,
        // The surface can take a mixed copy.
        MixedCopies = 1 << 5,
        // Of colour surfaces: transitions expand the colour mask, or the fragment masks.
        ExpandsColorMask = 1 << 12,
        // Of depth surfaces: clears may go to the metadata, whose clear values lie in memory.
        FastClears = 1 << 12,
        ExpandsFragments = 1 << 13,
        LinearLayout = 1 << 14,
        SingleSampleExpand = 1 << 15,
    };
    // The metadata that decide the expansions of a transition, each a part of the surface's metadata.
    enum Metadata : uint32_t {
        MetadataCompression,
        MetadataColorMask,
        MetadataDepth,
        MetadataFragments,
        kMetadataCount
    };

    virtual ~HwlSurface() = default;

    uint32_t dataFormat = 0;
    HwlSurfaceKind kind = HwlSurfaceKind::Image;
    uint32_t elementCount = 1;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t sampleCount = 1;
    uint32_t flags = 0;
    bool isDepthStencil = false;
    // Its subresources have records of a second plane.
    bool hasSecondPlane = false;
    std::array<const void*, kMetadataCount> metadata{};
    ddi::AllocationHandle allocation = 0;
    uint64_t gpuAddress = 0;
    std::span<const HwlSubresourceRecord> subresources;

    uint32_t SubresourceCount() const { return mipCount * arraySize; }
    bool Has(Metadata which) const { return metadata[which] != nullptr; }
    bool HasFlag(Flag flag) const { return (flags & flag) == flag; }
};

}  // namespace yub
