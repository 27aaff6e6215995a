#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "driver/core/settings/driver_settings.h"
#include "driver/formats/op_record.h"
#include "driver/memory/internal_op_client.h"
#include "platform/ddi/dxgi_format.h"

namespace yub::iop {
struct MetadataRequest;
}  // namespace yub::iop

namespace yub {

class DeviceResource;
class HwlDevice;

// A subresource of a device resource that an internal operation reads or writes.
struct HwlOpSurface {
    const DeviceResource* resource = nullptr;
    uint32_t subresource = 0;
};

// A copy between two resources, as the device asks for it.
struct HwlCopyRegion {
    // Of `flags`.
    static constexpr uint32_t kBufferCopy = 1 << 1;
    static constexpr uint32_t kNotBufferA = 1 << 2;
    static constexpr uint32_t kImmediate = 1 << 6;
    static constexpr uint32_t kNotBufferB = 1 << 11;

    uint32_t flags = 0;
    HwlOpSurface source;
    HwlOpSurface destination;
    // A buffer copy moves bytes start to end of the source to the destination offset; immediate data comes from
    // `data` in place of the source.
    uint64_t startOffset = 0;
    uint64_t endOffset = 0;
    uint64_t destinationOffset = 0;
    const void* data = nullptr;
    // The boxes of a surface copy.
    iop::InternalOpRect sourceBox;
    iop::InternalOpRect destinationBox;
};

// What the choice of a resolve's method reads.
struct HwlResolveChoice {
    uint32_t setting = resolve_mode::kFixedFunction;  // The resolve setting.
    uint32_t filterSetting = DriverSettings::kNoAntiAliasingFilter;
    bool depthSource = false;
    bool formatsDiffer = false;
    uint32_t samples = 1;
    uint32_t quality = 0;
    uint32_t destinationWidth = 0;
    uint32_t destinationHeight = 0;
    // Bit 0 of the source layout's word: the source keeps the layout that the fixed-function resolve reads.
    bool sourceResolvable = true;
};

// The hardware layer's client of the internal operations: it describes the device's resources and its chip to the
// operation writer, and turns the device's copies, clears and resolves into the writer's requests.
class HwlInternalOpClient final : public InternalOpClient {
public:
    // The choice of a resolve whose source is a depth surface: it goes to the depth resolve, past the methods of a
    // request (resolve_mode).
    static constexpr uint32_t kDepthResolve = 6;

    explicit HwlInternalOpClient(HwlDevice& device);

    // The chip as the writer reads it: its masks of active units beside the words that every client gives, and the
    // device's surface address library.
    void DescribeChip(iop::InternalOpCreateInfo& info) const;
    // Names a memory object for the operation; 0 when no name is free.
    using MemoryNamer = std::function<uint32_t(GpuMemoryObject&)>;
    // Fills the writer's record of a subresource; `handle` names its memory for the operation, and `name` the memory
    // of the metadata surfaces of the resource's first level, which the record carries as its planes (none without
    // a namer). False when the resource has no such subresource or no memory, or a metadata surface got no name.
    bool DescribeSurface(const HwlOpSurface& surface, uint32_t handle, iop::SurfaceDesc& out,
                         const MemoryNamer& name = {}) const;

    // Between two resources: buffers by their byte range, other resources by their boxes. The writer's answer, or 1
    // when a resource cannot be described.
    uint32_t CopyRegion(const HwlCopyRegion& request, uint32_t index = 0);
    // A copy that reads and writes both surfaces in `format`.
    uint32_t CopyWithFormat(const HwlOpSurface& source, const HwlOpSurface& destination,
                            const iop::InternalOpRect& region, ddi::DxgiFormat format, uint32_t index = 0);
    // The device's copy of one region, in the destination's format.
    uint32_t RequestCopy(const HwlOpSurface& source, const HwlOpSurface& destination, const iop::InternalOpRect& region,
                         uint32_t index = 0);
    // A scaled copy between two boxes.
    uint32_t RequestBlit(const HwlOpSurface& source, const iop::InternalOpRect& sourceBox,
                         const HwlOpSurface& destination, const iop::InternalOpRect& destinationBox,
                         uint32_t index = 0);
    // Clears of rectangles of a colour and a depth-stencil target. Flags as the writer's clear flags; a clear that
    // tries the CPU first and finds it cannot goes to the GPU.
    uint32_t RequestColorClear(const HwlOpSurface& target, const std::array<float, 4>& color,
                               std::span<const iop::InternalOpRect> rects, uint32_t flags, uint32_t index = 0);
    uint32_t RequestDepthClear(const HwlOpSurface& target, uint32_t flags, float depth, uint32_t stencil,
                               const iop::InternalOpRect& rect, uint32_t index = 0);

    static uint32_t ChooseResolveMode(const HwlResolveChoice& choice);
    // Resolves the multi-sampled source into the destination by the method that the settings and the surfaces
    // choose; 0 when nothing is to be done or it was.
    uint32_t RequestResolve(const HwlOpSurface& source, const HwlOpSurface& destination, uint32_t index = 0);
    uint32_t RequestDepthResolve(const HwlOpSurface& source, const HwlOpSurface& destination, uint32_t index = 0);

    // Makes a surface's metadata describe its contents, slice by slice for a volume. For a depth surface of several
    // samples `planes` names the depth (1), the stencil (2) or both (15).
    uint32_t RequestMetadataInit(const HwlOpSurface& surface, uint32_t planes = 15, uint32_t index = 0);
    // Writes a compressed surface out in full, in place.
    uint32_t RequestDecompress(const HwlOpSurface& surface, uint32_t index = 0);
    // Of the metadata views of a resource: the fast-clear plane or the tile class of one surface made from another,
    // in a mode of 0, 1 or 2.
    uint32_t RequestSurfacePair(const HwlOpSurface& source, const HwlOpSurface& destination, uint32_t mode,
                                uint32_t index = 0);
    // Makes the mip levels below a subresource, of its slice, from it downward.
    uint32_t RequestSurfaceOp(const HwlOpSurface& surface, uint32_t index = 0);
    // The three special operations on one surface, each in place: its depth fast-clear plane written into it (as
    // one channel, or two with PlaneToSurfaceRequest::kTwoChannelVariant), a copy onto itself with a parameter, and the
    // multi-pass operation (its short form when asked).
    uint32_t RequestOpJ(const HwlOpSurface& surface, uint32_t variant, uint32_t index = 0);
    uint32_t RequestOpK(const HwlOpSurface& surface, uint32_t param, uint32_t index = 0);
    uint32_t RequestOpL(const HwlOpSurface& surface, bool shortForm, uint32_t index = 0);

protected:
    void FillCreateInfo(iop::InternalOpCreateInfo& info) const override;

private:
    // The tiling codes of a tiled surface of `bitsPerElement`, from the surface address library.
    void DescribeTiling(uint32_t bitsPerElement, iop::SurfaceDesc& out) const;
    // The tile split of a stencil plane tiled on its own, by its tile index.
    void DescribeStencilTiling(iop::SurfaceDesc& out) const;
    // The description of a depth surface turned into that of its stencil plane of its own, as a surface of bytes.
    void AsStencilPlane(iop::SurfaceDesc& surface) const;
    // The memory of up to two surfaces, named for one operation.
    class Borrowed;
    uint32_t Resolve(const HwlOpSurface& source, const HwlOpSurface& destination, uint32_t method, uint32_t index);
    // Clears the resource's metadata once, where it has any, so that it agrees with the resource's memory.
    static void MakeMetadataCoherent(const DeviceResource& resource);
    uint32_t RunCopy(iop::CopyRequest& request, uint32_t index);
    // CopyRegion's two roads: between surfaces by their descriptions, and the caller's bytes into a buffer.
    uint32_t CopySurfaceRegion(const HwlCopyRegion& request, uint32_t index);
    uint32_t CopyImmediateBytes(const HwlCopyRegion& request, GpuMemoryObject& target, uint64_t targetOffset,
                                uint32_t index);
    uint32_t RunClear(iop::ClearRequest& request, uint32_t index);
    uint32_t RunMetadataOp(iop::MetadataRequest& request, uint32_t index);
    // An operation on one surface that writes it in place: the surface is its source and its destination.
    template <typename Request>
    uint32_t RequestInPlace(const HwlOpSurface& surface, Request& request,
                            uint32_t (InternalOpClient::*dispatch)(uint32_t, Request&), uint32_t index);

    HwlDevice& hwl_;
};

}  // namespace yub
