#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/surface/surface_companion.h"
#include "driver/memory/address/records.h"

namespace yub {

class HwlDevice;
class HwlDepthMetadata;
class HwlResource;
class HwlSurfaceLayout;
struct ClearRecord;

// A buffer or texture of the device interface on this hardware: its subresources laid out by the surface address
// library in the tile mode that its shape and bindings choose.
class HwlDeviceResource final : public DeviceResource {
public:
    // Buffers start their elements at this alignment.
    static constexpr uint32_t kBufferAlignment = 256;

    HwlDeviceResource(HwlDevice& device, ResourceDescription& description);
    ~HwlDeviceResource() override;

    // Chooses the tile mode of the texture's subresources.
    HResult CompleteFromDescription() override;
    // A subresource that the device layer wants linear is laid out linear aligned.
    HResult ComputeLayout(const LayoutRequest& request, SubresourceLayout& layout) override;
    // A depth resource of one level, one slice and one sample gets its depth metadata with its first subresource,
    // when the chip and the library give it one; E_OUTOFMEMORY when its memory cannot be had.
    HResult SetUpSubresource(Subresource& subresource, const LayoutRequest& request, const SubresourceLayout& layout,
                             uint32_t index, uint64_t offset) override;
    // A clear of a level of a depth resource: the depth metadata takes it where it can; otherwise a clear of the
    // whole level whose format fills alike in every element writes the level's memory on the GPU, and any other
    // clear writes the cleared part of the elements of its rectangles. False when that part could not be written, on
    // the CPU or on the GPU.
    bool ClearDepth(Subresource& subresource, const ClearRecord& record);
    // A clear of a colour level laid out in tiles: the device's internal operations write the texels of its
    // rectangles where the layout places them, on the CPU or else on the GPU. False when the level is not such a
    // one, no client of the operations can write it, or neither way wrote it; the caller then writes the level
    // itself.
    bool ClearTiledColour(Subresource& subresource, const ClearRecord& record);
    // The clear of any other tiled level, a volume's or a compressed one's, of a tiled level that the internal
    // operations did not write, and the fill of a tiled level from a buffer: each element of the boxes, in the
    // format's units, is written where the surface address library places it. False for a level that is not tiled,
    // one whose elements are not whole bytes, or one that it cannot lock with its buffer.
    bool ClearTiledElements(Subresource& subresource, const ClearRecord& record);

    uint32_t TileMode() const { return tileMode_; }
    // What the hardware layer reads of the description.
    HwlSurfaceDesc SurfaceDesc() const;
    // The surface address library's code of the resource's format by its use: of the depth kind for a depth
    // resource, of the colour class for a target, of the data format for a texture; 0 for a format it has none for.
    uint32_t LibraryFormatCode() const;
    // The bits of an element of a plane: of the plane's own format where the resource lays out its planes one after
    // the other (a packed depth-stencil format's depth and stencil), otherwise of the resource's format.
    uint32_t PlaneBits(uint32_t plane) const;
    // The resource's metadata surfaces; null for a resource without metadata.
    HwlResource* Metadata() const { return metadata_.get(); }
    // The metadata of the first subresource, which alone has any: its depth metadata, colour mask, fragment metadata
    // and colour compression, in that order, where the resource keeps them active.
    CopyMetadata CopyMetadataOf(uint32_t subresource) const override;

private:
    const HwlSurfaceLayout* Layout() const;
    HResult MakeDepthMetadata();
    // A clear of rectangles of the level, or of only the depth or only the stencil of a format that packs both: the
    // cleared part of each element of the rectangles is written in memory, and nothing else. False when a rectangle,
    // or a block that the metadata held cleared, could not be written.
    bool ClearPartInMemory(Subresource& subresource, const ClearRecord& record, HwlDepthMetadata* c);
    // Writes the clear values of the blocks that the depth metadata holds as cleared into memory; false when a block
    // could not be written, and the metadata then keeps every block as it was.
    bool ExpandClearedBlocks(Subresource& subresource, HwlDepthMetadata& c);

    HwlDevice& hwl_;
    uint32_t tileMode_ = 1;
    // The swizzle of the first slice, which the others turn.
    uint32_t baseSwizzle_ = 0;
    // The library's layout of the first subresource, from which the metadata is laid out.
    addr::LayoutOutput firstLayout_;
    bool firstLaidOut_ = false;
    UniquePtr<HwlResource> metadata_;
};

// The hardware layer's subresource: its clears of depth go to its resource.
class HwlSubresource final : public Subresource {
public:
    using Subresource::Subresource;

    bool CpuClear(const ClearRecord& record) override;
};

// The bytes of a buffer's one subresource: with the buffer-like flag, rounded up to 8 and 8 more.
uint64_t BufferLayoutBytes(const HwlSurfaceDesc& desc, uint64_t bytes);

}  // namespace yub
