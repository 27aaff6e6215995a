// The hardware device's copies between subresources. Every region that the device base copies comes here: the copy
// goes byte for byte where the two surfaces lie alike in memory, through the operation writer on the GPU where it can
// copy the boxes, and to the device base's CPU copy otherwise. The metadata of the destination is left in a state
// that says what its memory now holds.

#include "driver/hwl/device/resource_copy.h"

#include <algorithm>

#include "driver/core/sample_count.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/surface/hwl_device_resource.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/memory/memory_object.h"

namespace yub {
namespace {

bool BothHave(const CopyMetadata& a, const CopyMetadata& b) {
    return a.present && b.present;
}

// A box that reaches past the surface still counts as whole, because the far edges are compared
// with >=. A surface depth of 0 is read as 1, so a box from front 0 to back 1 covers it.
bool IsWhole(const ddi::Box& box, const SurfaceDesc& surface) {
    return box.left == 0 && box.top == 0 && box.front == 0 && box.right >= surface.width &&
           box.bottom >= surface.height && box.back >= std::max(surface.depth, 1u);
}

// Only the sizes are compared, not the places: a box from left 2 to right 6 matches one from left
// 10 to right 14, both 4 wide.
bool SameExtent(const ddi::Box& a, const ddi::Box& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top &&
           a.back - a.front == b.back - b.front;
}

// The fields that decide where each element of a surface lies in its memory.
bool SameLayout(const Subresource& a, const Subresource& b) {
    const SurfaceDesc& x = a.Surface();
    const SurfaceDesc& y = b.Surface();
    // The surfaces' own offsets and the second plane's offset are left out, because CopyDirectly
    // adds each side's own. The sample counts are compared as they are stored, so a count of 0 and
    // a count of 1 differ here although CopyRegionHook reads both as 1; such a pair merely loses
    // the direct path. Of the flags, only the tiled bit matters to the layout.
    return a.Resource().Description().sampleCount == b.Resource().Description().sampleCount && x.format == y.format &&
           x.bitsPerElement == y.bitsPerElement && x.width == y.width && x.height == y.height && x.depth == y.depth &&
           x.rowPitch == y.rowPitch && x.slicePitch == y.slicePitch && x.totalSize == y.totalSize &&
           x.tileIndex == y.tileIndex && x.layoutCode == y.layoutCode &&
           (x.flags & SurfaceDesc::kTiled) == (y.flags & SurfaceDesc::kTiled) &&
           x.secondPlaneSize == y.secondPlaneSize && x.secondPlaneRowPitch == y.secondPlaneRowPitch &&
           x.secondPlaneTileIndex == y.secondPlaneTileIndex;
}

// The subresource is found by its address, not by its contents, so it must be one that its own
// resource hands out. The search is linear in the number of subresources.
uint32_t IndexOf(const Subresource& subresource) {
    const DeviceResource& resource = subresource.Resource();
    for (uint32_t index = 0; index < resource.SubresourceCount(); ++index) {
        if (resource.GetSubresource(index) == &subresource) {
            return index;
        }
    }
    // An address that the resource does not list gives the same answer as its first subresource,
    // so a caller cannot tell the two apart.
    return 0;
}

// Null for a resource that is not the hardware layer's own kind, so callers check the result
// before they use it.
HwlResource* MetadataOf(const DeviceResource& resource) {
    const auto* hardware = dynamic_cast<const HwlDeviceResource*>(&resource);
    return hardware ? hardware->Metadata() : nullptr;
}

bool IsDepth(const DeviceResource& resource) {
    return resource.Description().bind & bind::kDepthStencil;
}

}  // namespace

// Decides from the case alone and touches no device state; CopyRegionHook carries the plan out.
// The tests run in order and the first that fits wins, so a later test may rely on the earlier
// ones having failed.
ResourceCopyPlan ChooseResourceCopy(const ResourceCopyCase& copy) {
    const bool differentKinds = copy.source.kind != copy.destination.kind;
    // A direct copy writes whole surfaces, so it takes only copies of whole surfaces that lie alike.
    const bool direct = copy.sameLayout && copy.wholeSurfaces;
    const ResourceCopyPlan directPlan = {.path = ResourceCopyPath::Direct,
                                         .expandDestination = differentKinds && copy.destination.present};
    // The two counts need not be equal here: 4 samples to 8 also enters this branch. Such a pair
    // does not become direct, because SameLayout has already compared the counts.
    if (IsMultisampled(copy.sourceSamples) && IsMultisampled(copy.destinationSamples) && copy.equalBoxes) {
        if (direct) {
            return directPlan;
        }
        // With no source metadata to carry over, the destination's own would describe its old
        // contents, so it is expanded if there is any.
        if (!copy.source.present) {
            return {.path = ResourceCopyPath::MetadataAware, .expandDestination = copy.destination.present};
        }
        // The destination's state is not expanded here, so a depth destination needs its depth
        // state written again.
        return {.path = ResourceCopyPath::Metadata, .depthDirty = copy.destinationIsDepth};
    }
    // Copies with a single-sampled side or with unequal boxes get this far. Here the direct path
    // also asks for metadata on both sides: two plain surfaces that lie alike still take the
    // Hardware path.
    if (BothHave(copy.source, copy.destination) && direct) {
        return directPlan;
    }
    // All of the destination is overwritten and its state is 0, so the state is left as it is. A
    // box that covers only a part falls through to the Hardware path.
    if (copy.destination.present && !copy.source.present && copy.destination.state == 0 && copy.wholeDestination) {
        return {.path = ResourceCopyPath::Metadata};
    }
    return {.path = ResourceCopyPath::Hardware,
            .expandDestination = copy.destination.present && !copy.destination.layoutKeepsMetadata};
}

// Parts are paired by index, and a part that lacks memory on either side is passed over. With no
// pair at all the result is true, since nothing failed.
bool CopyMetadataParts(const CopyMetadata& source, const CopyMetadata& destination, const ByteCopier& copyBytes) {
    bool copied = true;
    for (uint32_t part = 0; part < CopyMetadata::kPartCount; ++part) {
        const CopyMetadata::Part& a = source.parts[part];
        const CopyMetadata::Part& b = destination.parts[part];
        if (a.memory && b.memory) {
            // The &= does not short-circuit, so a failed part does not keep the later ones from
            // being copied; one failure still makes the whole result false. For parts of 4096 and
            // 1024 bytes, 1024 are copied.
            copied &= copyBytes(*a.memory, a.offset, *b.memory, b.offset, std::min(a.size, b.size));
        }
    }
    return copied;
}

// Gathers the facts, asks ChooseResourceCopy for a plan, applies its metadata changes, and then
// tries the ways from the most exact to the most general: CopyDirectly, CopyOnGpu, CpuCopyRegion.
// The stencil step comes last and is not reached after a direct copy, which has already moved the
// second plane.
void HwlDevice::CopyRegionHook(const CopyDesc& copy) {
    // This test must stay ahead of the references below, which dereference the source.
    if (!copy.source || (copy.flags & CopyDesc::kFromCpu)) {
        CpuCopyRegion(copy);
        return;
    }
    const Subresource& from = *copy.source;
    Subresource& to = *copy.destination;
    const uint32_t fromIndex = IndexOf(from);
    const uint32_t toIndex = IndexOf(to);
    DeviceResource& destination = to.Resource();
    // The metadata is taken before the plan changes the destination's state, and the steps after a
    // direct copy still read the source's state from here. Sample counts of 0 are raised to 1.
    const ResourceCopyCase copyCase = {
        .sourceSamples = std::max(from.Resource().Description().sampleCount, 1u),
        .destinationSamples = std::max(destination.Description().sampleCount, 1u),
        .source = from.Resource().CopyMetadataOf(fromIndex),
        .destination = destination.CopyMetadataOf(toIndex),
        .sameLayout = SameLayout(from, to),
        .equalBoxes = copy.sourceBox == copy.destinationBox,
        .wholeSurfaces = IsWhole(copy.sourceBox, from.Surface()) && IsWhole(copy.destinationBox, to.Surface()),
        .wholeDestination = IsWhole(copy.destinationBox, to.Surface()),
        .destinationIsDepth = IsDepth(destination),
    };
    const ResourceCopyPlan plan = ChooseResourceCopy(copyCase);
    if (plan.expandDestination) {
        destination.SetSubresourceMetadataState(toIndex, CopyMetadata::kExpanded);
    }
    if (plan.depthDirty) {
        dirtyA_ |= ToUnderlying(DirtyA::DepthStencilView);
    }
    // A copy within one subresource does not go direct, even if the plan says so. CopyDirectly
    // runs only when the first two tests hold, so nothing has been written when they fail.
    if (plan.path == ResourceCopyPath::Direct && &from != &to && CopyDirectly(copy, copyCase)) {
        // Set only after the bytes have arrived, and it replaces the expanded state that the plan
        // may have set above.
        destination.SetSubresourceMetadataState(toIndex, copyCase.source.state);
        // The copied metadata names the source's clear values.
        HwlResource* sourceMetadata = MetadataOf(from.Resource());
        HwlResource* destinationMetadata = MetadataOf(destination);
        if (sourceMetadata && destinationMetadata && BothHave(copyCase.source, copyCase.destination)) {
            HwlResource::CopyMetadataState(*destinationMetadata, *sourceMetadata);
        }
        // Metadata that arrives in a state other than expanded stays in use, so the depth view has
        // to be written again to match it.
        if (copyCase.destinationIsDepth && copyCase.destination.present &&
            copyCase.source.state != CopyMetadata::kExpanded) {
            dirtyA_ |= ToUnderlying(DirtyA::DepthStencilView);
        }
        return;
    }
    // A direct copy that failed part way leaves the destination's metadata unlike its memory: the other ways copy
    // into memory that the metadata no longer speaks for.
    if (plan.path == ResourceCopyPath::Direct && copyCase.destination.present) {
        destination.SetSubresourceMetadataState(toIndex, CopyMetadata::kExpanded);
    }
    // The MetadataAware, Metadata and Hardware paths all end here. CopyOnGpu is not told which was
    // chosen; they differ only in the state changes made above.
    if (!CopyOnGpu(copy, fromIndex, toIndex)) {
        CpuCopyRegion(copy);
    }
    const FormatTable& formats = *Device().Formats();
    const bool stencils = HwlHasStencil(formats, from.Surface().format) && HwlHasStencil(formats, to.Surface().format);
    // The comparison holds when exactly one side keeps its stencil in a second plane. Two planes,
    // or two interleaved surfaces, need no conversion. The step follows the main copy, so its
    // stencil bytes are the last to be written.
    if (stencils && (from.Surface().secondPlaneSize != 0) != (to.Surface().secondPlaneSize != 0) &&
        !CopyStencilBetweenPlaneAndElements(copy)) {
        ReportError(kOutOfMemory);
    }
}

// Moves one stencil byte per texel on the CPU, in either direction. False means that a lock failed
// and nothing was written.
bool HwlDevice::CopyStencilBetweenPlaneAndElements(const CopyDesc& copy) {
    Subresource& from = *copy.source;
    Subresource& to = *copy.destination;
    // The copy before this may still be queued on the GPU, so it has to finish before the CPU
    // reads or writes the same memory.
    FlushAndWaitIdle();
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    const std::byte* source = from.Lock(Subresource::kLockTiled | Subresource::kLockRead, rowPitch, slicePitch);
    // The target is locked only once the source is. The second lock overwrites both pitches, which
    // does no harm: the offsets below come from the surface descriptions.
    std::byte* target = source ? to.Lock(Subresource::kLockTiled, rowPitch, slicePitch) : nullptr;
    if (!source || !target) {
        // Only the target's lock can have failed here, so the source's must be given back before
        // leaving.
        if (source) {
            from.UnlockUnlessKept();
        }
        return false;
    }
    // Both locks give the subresource's own first byte; the plane lies at its offset from it.
    const bool fromPlane = from.Surface().secondPlaneSize != 0;
    const SurfaceDesc& sourceSurface = from.Surface();
    const SurfaceDesc& targetSurface = to.Surface();
    // The plane is described from whichever side has one, and the elements from the other. The
    // loop then works the same way in both directions.
    const SurfaceDesc plane = StencilPlaneOf(fromPlane ? sourceSurface : targetSurface);
    const SurfaceDesc& elements = fromPlane ? targetSurface : sourceSurface;
    const uint32_t byte = StencilByteOfElement(elements.bitsPerElement);
    const ddi::Box& a = copy.sourceBox;
    const ddi::Box& b = copy.destinationBox;
    // Boxes of unlike size are cut to the smaller: 16 texels against 12 copies 12. Only slice 0 is
    // walked.
    const uint32_t width = std::min(a.right - a.left, b.right - b.left);
    const uint32_t height = std::min(a.bottom - a.top, b.bottom - b.top);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const SurfaceDesc& fromPlace = fromPlane ? plane : elements;
            const SurfaceDesc& toPlace = fromPlane ? elements : plane;
            uint64_t read = 0;
            uint64_t written = 0;
            // A texel with no offset on either side is skipped: its stencil keeps its old value
            // and the result is still true.
            if (!ElementOffsetInSurface(fromPlace, a.left + x, a.top + y, 0, read) ||
                !ElementOffsetInSurface(toPlace, b.left + x, b.top + y, 0, written)) {
                continue;
            }
            // The plane's side adds the plane's offset, the elements' side the stencil's place
            // within an element. If the plane starts at 65536, plane offset 10 reads byte 65546;
            // if the stencil is byte 3 of an element at 40, it is written to byte 43.
            read += fromPlane ? sourceSurface.secondPlaneOffset : byte;
            written += fromPlane ? byte : targetSurface.secondPlaneOffset;
            target[written] = source[read];
        }
    }
    to.UnlockUnlessKept();
    from.UnlockUnlessKept();
    return true;
}

// False can come after some bytes have already been written. The caller therefore expands the
// destination's metadata and copies the region again by another way.
bool HwlDevice::CopyDirectly(const CopyDesc& copy, const ResourceCopyCase& copyCase) {
    InternalOpClient* ops = InternalOps();
    GpuMemoryObject* sourceMemory = copy.source->Allocation();
    GpuMemoryObject* destinationMemory = copy.destination->Allocation();
    const SurfaceDesc& surface = copy.source->Surface();
    if (!ops || !sourceMemory || !destinationMemory) {
        return false;
    }
    auto copyBytes = [&](GpuMemoryObject& from, uint64_t fromOffset, GpuMemoryObject& to, uint64_t toOffset,
                         uint64_t size) {
        // The writer takes a 32-bit size. Without this test, 4294967296 bytes would be cast to 0
        // and the copy would seem to succeed.
        return size <= UINT32_MAX &&
               ops->BufferCopyViaSink(from, fromOffset, to, toOffset, static_cast<uint32_t>(size), 0, 0, 0, 0, 0);
    };
    // The main surface first: a refused copy leaves the rest to the other paths.
    const SurfaceDesc& target = copy.destination->Surface();
    if (!copyBytes(*sourceMemory, surface.offset, *destinationMemory, target.offset,
                   std::min(surface.totalSize, target.totalSize))) {
        return false;
    }
    // A stencil plane of its own lies apart from the depth; the layouts are alike, so both have one or neither.
    if (surface.secondPlaneSize != 0 && !copyBytes(*sourceMemory, surface.offset + surface.secondPlaneOffset,
                                                   *destinationMemory, target.offset + target.secondPlaneOffset,
                                                   std::min(surface.secondPlaneSize, target.secondPlaneSize))) {
        return false;
    }
    // The metadata goes last, once the memory that it describes has been copied.
    return CopyMetadataParts(copyCase.source, copyCase.destination, copyBytes);
}

// The writer copies rectangles of one slice, texels to texels; it declines what else a copy may ask.
void HwlDevice::ResolveHook(const ResolveRecord& record) {
    auto* ops = dynamic_cast<HwlInternalOpClient*>(InternalOps());
    if (!ops || !record.source || !record.destination) {
        return;
    }
    const uint32_t status = ops->RequestResolve({&record.source->Resource(), IndexOf(*record.source)},
                                                {&record.destination->Resource(), IndexOf(*record.destination)});
    // The hook answers nothing: the runtime hears of a resolve that the writer did not make.
    if (status != 0) {
        // Two of the writer's answers count as lack of memory; every other nonzero one is reported
        // as a plain failure.
        const bool memory =
            status == ToUnderlying(iop::OpStatus::OutOfMemory) || status == ToUnderlying(iop::OpStatus::NoRoom);
        ReportError(memory ? kOutOfMemory : kFail);
    }
}

// False hands the copy to the CPU, so whatever the writer cannot express is declined here, not
// reported as an error.
bool HwlDevice::CopyOnGpu(const CopyDesc& copy, uint32_t sourceIndex, uint32_t destinationIndex) {
    constexpr uint32_t kCpuOnly =
        CopyDesc::kOverlapping | CopyDesc::kFiltered | CopyDesc::kSourceFloat | CopyDesc::kDestinationFloat;
    auto* ops = dynamic_cast<HwlInternalOpClient*>(InternalOps());
    const ddi::Box& from = copy.sourceBox;
    const ddi::Box& to = copy.destinationBox;
    // The extents must match because this copy does not scale. They also let the code below check
    // or pass on the size of one side alone.
    if (!ops || (copy.flags & kCpuOnly) || copy.source == copy.destination || !SameExtent(from, to)) {
        return false;
    }
    const DeviceResource& source = copy.source->Resource();
    const DeviceResource& destination = copy.destination->Resource();
    HwlCopyRegion request{.source = {&source, sourceIndex}, .destination = {&destination, destinationIndex}};
    // For buffers the box's left and right are the range: left 256 and right 768 copied to left 0
    // fill 0 to 512. The destination's end follows from the equal extents.
    if (copy.source->IsBuffer() && copy.destination->IsBuffer()) {
        request.flags = HwlCopyRegion::kBufferCopy;
        request.startOffset = from.left;
        request.endOffset = from.right;
        request.destinationOffset = to.left;
    } else {
        const bool oneSlice = from.back - from.front == 1 && from.front == 0 && to.front == 0;
        // Sides of unlike element sizes (a packed depth-stencil format's depth plane and its interleaved elements)
        // are copied on the CPU, which splits the elements into the planes or joins them.
        const FormatRecord& format = (*Device().Formats())[copy.destination->Surface().format];
        // The format record is the destination's alone, which is enough because unlike formats are
        // declined in the same test.
        if (copy.source->IsBuffer() || copy.destination->IsBuffer() || !oneSlice ||
            format.flags.Has(FormatFlag::Compressed) ||
            copy.source->Surface().format != copy.destination->Surface().format ||
            copy.source->Surface().bitsPerElement != copy.destination->Surface().bitsPerElement) {
            return false;
        }
        auto rect = [](const ddi::Box& box) {
            return iop::InternalOpRect{static_cast<int32_t>(box.left), static_cast<int32_t>(box.top),
                                       static_cast<int32_t>(box.right), static_cast<int32_t>(box.bottom)};
        };
        request.sourceBox = rect(from);
        request.destinationBox = rect(to);
    }
    // Any answer but 0 counts as declined, and the caller falls back to the CPU.
    return ops->CopyRegion(request) == 0;
}

}  // namespace yub
