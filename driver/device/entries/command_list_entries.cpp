// The entries of the command-list table, and those of the device table that make and destroy command lists,
// allocators and signatures. Each list entry finds its CommandList and unpacks the runtime's arguments for it.

#include <algorithm>

#include "driver/core/descriptor_locks.h"
#include "driver/device/command_list/command_list.h"
#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/tiles/tile_mapping.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/objects/command_allocator.h"
#include "driver/pipeline/objects/command_signature.h"
#include "driver/pipeline/objects/descriptor_heap.h"
#include "driver/pipeline/objects/query_heap.h"
#include "driver/pipeline/pipeline_record.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/tiles.h"
#include "support/bits.h"

namespace yub {
namespace {

using BindPoint = CommandList::BindPoint;

// Device entries.

HResult YUB_DDI_CALL CreateCommandAllocator(ddi::DeviceHandle device, const ddi::CreateCommandAllocatorArgs* args) {
    // The handle refers to storage for a single pointer, the size that FillCommandListEntries
    // reports. Clearing it first means that a failed creation leaves null, which
    // DestroyCommandAllocator and ResetCommandAllocator then ignore.
    CommandAllocator*& storage = StorageOf<CommandAllocator>(args->allocator);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    UniquePtr<CommandAllocator> allocator;
    if (!context || Failed(CommandAllocator::Create(*context, args->queueFlags, args->bundle, allocator))) {
        return kFail;
    }
    // Ownership passes to the handle's storage only after creation has succeeded; until then the
    // unique pointer frees the allocator on any early return.
    storage = allocator.release();
    return kOk;
}

void YUB_DDI_CALL DestroyCommandAllocator(ddi::DeviceHandle, ddi::CommandAllocatorHandle handle) {
    if (CommandAllocator* allocator = ObjectOf<CommandAllocator>(handle)) {
        // The guard is released after the allocator is gone, so the lock has to come from the
        // context, which outlives it, and not from the allocator itself.
        LockGuard guard(allocator->Context().LockA());
        Delete(allocator);
    }
}

void YUB_DDI_CALL ResetCommandAllocator(ddi::DeviceHandle, ddi::CommandAllocatorHandle handle) {
    if (CommandAllocator* allocator = ObjectOf<CommandAllocator>(handle)) {
        allocator->Reset();
    }
}

HResult YUB_DDI_CALL CreateCommandList(ddi::DeviceHandle device, const ddi::CreateCommandListArgs* args) {
    CommandList*& storage = StorageOf<CommandList>(args->list);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    if (!context) {
        return kFail;
    }
    // The result is stored before it is tested, so a list that could not be made leaves null in
    // the handle and kFail for the caller.
    storage = CreateCommandListObject(*context, *args);
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyCommandList(ddi::DeviceHandle, ddi::CommandListHandle handle) {
    if (CommandList* list = CommandList::From(handle)) {
        // The list takes itself down through its own Destroy, unlike allocators and signatures,
        // which are deleted here directly.
        list->Destroy();
    }
}

HResult YUB_DDI_CALL CreateCommandSignature(ddi::DeviceHandle device, const ddi::CommandSignatureDesc* desc,
                                            ddi::CommandSignatureHandle handle) {
    CommandSignature*& storage = StorageOf<CommandSignature>(handle);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    if (!context) {
        return kFail;
    }
    UniquePtr<CommandSignature> signature;
    const HResult result =
        CommandSignature::Create(*context, *desc, ObjectOf<DescriptorLayout>(desc->rootSignature), signature);
    // The storage takes whatever Create produced: if it left the pointer empty, release gives
    // null. The result is returned separately and is not changed here.
    storage = signature.release();
    return result;
}

void YUB_DDI_CALL DestroyCommandSignature(ddi::DeviceHandle, ddi::CommandSignatureHandle handle) {
    Delete(ObjectOf<CommandSignature>(handle));
}

// List entries.

void YUB_DDI_CALL Close(ddi::CommandListHandle handle) {
    if (CommandList* list = CommandList::From(handle)) {
        list->Close();
    }
}

// Without arguments or without an allocator the call does nothing, and no error is set on the
// list.
void YUB_DDI_CALL Reset(ddi::CommandListHandle handle, const ddi::ResetCommandListArgs* args) {
    CommandList* list = CommandList::From(handle);
    CommandAllocator* allocator = args ? ObjectOf<CommandAllocator>(args->allocator) : nullptr;
    if (list && allocator) {
        list->Reset(allocator, args->keptWord, args->flags);
    }
}

// A draw needs a bound pipeline with a graphics part for the list's GPU node, and a list without a
// sticky error. Otherwise the draw entries drop the call without recording anything.
bool CanDraw(const CommandList& list) {
    return list.Pipeline() && list.Pipeline()->Graphics(list.Node()) && list.StickyError() == kOk;
}

// The same test for the compute part, so a list with a graphics pipeline bound drops its
// dispatches.
bool CanDispatch(const CommandList& list) {
    return list.Pipeline() && list.Pipeline()->Compute(list.Node()) && list.StickyError() == kOk;
}

// From here on, the recording entries use the list without a null check, so the handle must name a
// live list; the create, destroy, close and reset entries above do tolerate null.
void YUB_DDI_CALL Draw(ddi::CommandListHandle handle, uint32_t vertices, uint32_t instances, uint32_t firstVertex,
                       uint32_t firstInstance) {
    CommandList& list = *CommandList::From(handle);
    if (CanDraw(list)) {
        // PrepareDraw has to come before the draw, since it brings the hardware list up to date
        // with the state the draw will use. It runs after CanDraw, so a dropped draw leaves the
        // list as it was.
        list.PrepareDraw();
        list.HardwareList()->Draw(vertices, instances, firstVertex, firstInstance, true);
    }
}

void YUB_DDI_CALL DrawIndexed(ddi::CommandListHandle handle, uint32_t indices, uint32_t instances, uint32_t firstIndex,
                              int32_t baseVertex, uint32_t firstInstance) {
    CommandList& list = *CommandList::From(handle);
    if (CanDraw(list)) {
        list.PrepareDraw();
        list.HardwareList()->DrawIndexed(indices, instances, firstIndex, baseVertex, firstInstance, true);
    }
}

void YUB_DDI_CALL Dispatch(ddi::CommandListHandle handle, uint32_t x, uint32_t y, uint32_t z) {
    CommandList& list = *CommandList::From(handle);
    if (CanDispatch(list)) {
        // A dispatch needs just the compute root arguments, so the draw preparation is not run
        // here.
        list.ApplyComputeRootArguments();
        list.HardwareList()->Dispatch(x, y, z, true);
    }
}

template <bool kLocked>
void YUB_DDI_CALL ClearUavUint(ddi::CommandListHandle handle, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu,
                               ddi::ResourceHandle resource, const uint32_t* values, uint32_t count,
                               const ddi::Rect* rects) {
    // kLocked is fixed when the table is filled, from the serializeDescriptors setting, so the
    // choice costs nothing per call. The guard lives to the end of the entry and so covers the
    // reading of the descriptor.
    DescriptorGuard<kLocked> guard(ddi::DescriptorHeapType::View);
    // A null rectangle pointer gives an empty span, whatever count says.
    CommandList::From(handle)->ClearUavUint(SurfaceOf(resource), gpu, cpu, values, std::span(rects, rects ? count : 0));
}

template <bool kLocked>
void YUB_DDI_CALL ClearUavFloat(ddi::CommandListHandle handle, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu,
                                ddi::ResourceHandle resource, const float* values, uint32_t count,
                                const ddi::Rect* rects) {
    DescriptorGuard<kLocked> guard(ddi::DescriptorHeapType::View);
    CommandList::From(handle)->ClearUavFloat(SurfaceOf(resource), gpu, cpu, values,
                                             std::span(rects, rects ? count : 0));
}

template <bool kLocked>
void YUB_DDI_CALL ClearRenderTargetView(ddi::CommandListHandle handle, ddi::CpuDescriptor view, const float* color,
                                        uint32_t count, const ddi::Rect* rects) {
    // The guard's heap type has to match the heap that the view comes from: render-target
    // descriptors here, depth-stencil ones in the next entry, and shader-visible views in the two
    // clears above.
    DescriptorGuard<kLocked> guard(ddi::DescriptorHeapType::RenderTarget);
    CommandList::From(handle)->ClearRenderTargetView(view, color, std::span(rects, rects ? count : 0));
}

template <bool kLocked>
void YUB_DDI_CALL ClearDepthStencilView(ddi::CommandListHandle handle, ddi::CpuDescriptor view, uint32_t flags,
                                        float depth, uint8_t stencil, uint32_t count, const ddi::Rect* rects) {
    DescriptorGuard<kLocked> guard(ddi::DescriptorHeapType::DepthStencil);
    CommandList::From(handle)->ClearDepthStencilView(view, flags, depth, stencil, std::span(rects, rects ? count : 0));
}

// Copies.

// The size of a subresource at a mip.
CopyBox WholeSubresource(const CopyLocation& location) {
    return CopyBox::Make(location, nullptr);
}

// Shared by the single-region entry and by CopySlices. Both ends become a CopyLocation, the source
// box is derived from the source location, and the destination point is converted to the units of
// the destination format before the copy is recorded.
void CopyTextureRegion(CommandList& list, const ddi::TextureCopyLocation& to, uint32_t x, uint32_t y, uint32_t z,
                       const ddi::TextureCopyLocation& from, const ddi::Box* box) {
    const HwlSurface* source = SurfaceOf(from.resource);
    const HwlSurface* destination = SurfaceOf(to.resource);
    // Both surfaces are checked before either is dereferenced. The failure is kept as the list's
    // error, since recording entries return nothing to the runtime.
    if (!source || !destination) {
        list.SetError(kInvalidArg);
        return;
    }
    const CopyLocation sourceLocation = CopyLocation::FromRuntime(*source, from);
    const CopyBox sourceBox = CopyBox::Make(sourceLocation, box);
    const CopyLocation destinationLocation = CopyLocation::FromRuntime(*destination, to);
    // Block-compressed formats store blocks of 4 by 4 texels, so the destination point is counted
    // in blocks: texel (64, 32) becomes block (16, 8). Depth is not divided, as a block is one
    // slice deep.
    const bool blocks = IsBlockCompressed(destinationLocation.dataFormat);
    const CopyPoint point = {blocks ? x / 4 : x, blocks ? y / 4 : y, z};
    // An empty box is a valid request to copy nothing, so it returns without setting an error.
    if (sourceBox.Volume() == 0) {
        return;
    }
    const CopyBox whole = WholeSubresource(destinationLocation);
    // True when the copy starts at the origin and the source box is as large as the destination
    // subresource. A 64 by 64 box copied to (0, 0, 0) of a 64 by 64 mip qualifies; the same mip
    // reached at x = 16, or with a box 32 wide, does not.
    const bool wholeSubresource = point == CopyPoint{} && sourceBox.width == whole.width &&
                                  sourceBox.height == whole.height && sourceBox.depth == whole.depth;
    list.CopyRegion(destinationLocation, point, sourceLocation, sourceBox, wholeSubresource);
}

void YUB_DDI_CALL CopyTextureRegionEntry(ddi::CommandListHandle handle, const ddi::TextureCopyLocation* to, uint32_t x,
                                         uint32_t y, uint32_t z, const ddi::TextureCopyLocation* from,
                                         const ddi::Box* box) {
    // The two locations are required, while box may be null, which CopyBox::Make accepts as it
    // does for a whole subresource.
    CopyTextureRegion(*CommandList::From(handle), *to, x, y, z, *from, box);
}

void YUB_DDI_CALL CopyResource(ddi::CommandListHandle handle, ddi::ResourceHandle first, ddi::ResourceHandle second) {
    CommandList& list = *CommandList::From(handle);
    // The destination comes first in the argument list and the source second.
    const DdiResource* destination = ObjectOf<DdiResource>(first);
    const DdiResource* source = ObjectOf<DdiResource>(second);
    if (!destination || !source || !destination->Surface() || !source->Surface()) {
        list.SetError(kInvalidArg);
        return;
    }
    // False only when the destination is the first resource of its heap. A destination without a
    // heap, or one that shares a heap in which another resource is first, gets true.
    const bool followUp = !destination->Heap() || destination->Heap()->FirstResource() != destination;
    list.CopyResource(*destination->Surface(), *source->Surface(), followUp);
}

void YUB_DDI_CALL CopyTiles(ddi::CommandListHandle handle, ddi::ResourceHandle tiled, const ddi::TileCoordinate* start,
                            const ddi::TileRegionSize* size, ddi::ResourceHandle buffer, uint64_t offset,
                            uint32_t flags) {
    CommandList& list = *CommandList::From(handle);
    const DdiResource* resource = ObjectOf<DdiResource>(tiled);
    const DdiResource* linear = ObjectOf<DdiResource>(buffer);
    if (!resource || !linear || !start || !size) {
        list.SetError(kInvalidArg);
        return;
    }
    // The flag sets the direction: with it set, data moves from the buffer to the tiled resource,
    // and without it the other way.
    TileMapping::CopyTiles(list, *resource, *start, *size, *linear, offset, (flags & ddi::kTileCopyFromBuffer) != 0);
}

void YUB_DDI_CALL CopyBufferRegion(ddi::CommandListHandle handle, ddi::ResourceHandle to, uint64_t toOffset,
                                   ddi::ResourceHandle from, uint64_t fromOffset, uint64_t bytes) {
    CommandList& list = *CommandList::From(handle);
    const HwlSurface* destination = SurfaceOf(to);
    const HwlSurface* source = SurfaceOf(from);
    if (!destination || !source) {
        list.SetError(kInvalidArg);
        return;
    }
    const CopyLocation sourceLocation = CopyLocation::FromSubresource(*source, 0);
    const CopyLocation destinationLocation = CopyLocation::FromSubresource(*destination, 0);
    // A buffer is treated as a surface one row high and one slice deep, with byte offsets as x.
    // Copying 1024 bytes from offset 256 gives the box {256, 0, 0, 1024, 1, 1}.
    const CopyBox box = {static_cast<uint32_t>(fromOffset), 0, 0, static_cast<uint32_t>(bytes), 1, 1};
    if (box.Volume() == 0) {
        // A copy of zero bytes has no volume and ends here without an error.
        return;
    }
    // The last argument is plain false: a buffer region is not tested for covering its whole
    // destination.
    list.CopyRegion(destinationLocation, {static_cast<uint32_t>(toOffset), 0, 0}, sourceLocation, box, false);
}

void YUB_DDI_CALL ResolveSubresource(ddi::CommandListHandle handle, ddi::ResourceHandle to, uint32_t toSubresource,
                                     ddi::ResourceHandle from, uint32_t fromSubresource, ddi::DxgiFormat format) {
    CommandList& list = *CommandList::From(handle);
    const HwlSurface* destination = SurfaceOf(to);
    const HwlSurface* source = SurfaceOf(from);
    if (!destination || !source) {
        list.SetError(kInvalidArg);
        return;
    }
    CopyLocation sourceLocation = CopyLocation::FromSubresource(*source, fromSubresource);
    CopyLocation destinationLocation = CopyLocation::FromSubresource(*destination, toSubresource);
    // Both ends are read in the format that the caller names and not in those of the resources,
    // which may be typeless. The number type is taken from the same format, so that the two sides
    // agree on how samples are averaged.
    sourceLocation.TakeCopyFormat(ToUnderlying(format));
    destinationLocation.TakeCopyFormat(ToUnderlying(format));
    sourceLocation.numberType = destinationLocation.numberType = HwFormatOf(ToUnderlying(format)).numberFormat;
    // The resolve is an internal operation recorded into the application's own list. The mode has
    // to be set before it, and the graphics state restored after it, or later draws would run with
    // the state that the resolve left behind.
    list.GpuDevice().SetInternalOpMode(*list.HardwareList(), true);
    list.InternalOps().ResolveColor(sourceLocation, destinationLocation, *list.HardwareList());
    list.RestoreGraphicsState();
}

void YUB_DDI_CALL CopySlices(ddi::CommandListHandle handle, const ddi::CopySlicesArgs* args) {
    CommandList& list = *CommandList::From(handle);
    const DdiResource* destination = ObjectOf<DdiResource>(args->destination);
    const DdiResource* source = ObjectOf<DdiResource>(args->source);
    if (!destination || !source) {
        list.SetError(kInvalidArg);
        return;
    }
    // The loop runs over the slices of the destination, so the source needs at least as many.
    for (uint32_t slice = 0; slice < destination->ArraySize(); ++slice) {
        ddi::TextureCopyLocation to = {.resource = args->destination, .type = ddi::CopyLocationType::SubresourceIndex};
        // Each side uses its own mip count, as the two resources may have mip chains of different
        // length. For slice 2 and mip 1, a destination with 5 mips gives subresource 11 and a
        // source with 3 mips gives 7.
        to.subresource = slice * destination->MipCount() + args->mip;
        ddi::TextureCopyLocation from = {.resource = args->source, .type = ddi::CopyLocationType::SubresourceIndex};
        from.subresource = slice * source->MipCount() + args->mip;
        // The null box takes the whole source subresource of each slice. If a surface is absent,
        // every pass sets the same error on the list and copies nothing.
        CopyTextureRegion(list, to, args->x, args->y, args->z, from, nullptr);
    }
}

void YUB_DDI_CALL ExecuteBundle(ddi::CommandListHandle handle, ddi::CommandListHandle bundleHandle) {
    CommandList& list = *CommandList::From(handle);
    CommandList* bundle = CommandList::From(bundleHandle);
    if (!bundle) {
        list.SetError(kInvalidArg);
        return;
    }
    // The list has to be prepared before the bundle runs and to take over its state afterwards,
    // because state set inside a bundle stays in effect for the calls that follow in the list.
    list.PrepareBundleExecution(*bundle);
    // Markers are passed on only if both the list and the bundle carry the flag.
    const bool markers = (list.Flags() & bundle->Flags() & ddi::kListFlagMarkers) != 0;
    list.HardwareList()->ExecuteBundle(*bundle->HardwareList(), markers);
    list.AdoptBundleState(*bundle);
}

void YUB_DDI_CALL ExecuteIndirect(ddi::CommandListHandle handle, ddi::CommandSignatureHandle signatureHandle,
                                  uint32_t maxCount, ddi::ResourceHandle arguments, uint64_t argumentOffset,
                                  ddi::ResourceHandle count, uint64_t countOffset) {
    CommandList& list = *CommandList::From(handle);
    const CommandSignature* signature = ObjectOf<CommandSignature>(signatureHandle);
    if (!signature) {
        list.SetError(kInvalidArg);
        return;
    }
    // Checked before any state is applied, so an indirect call with no commands leaves the list
    // untouched.
    if (maxCount == 0) {
        return;
    }
    // The signature decides which state the GPU will need: compute root arguments for dispatches,
    // the full draw preparation for the rest. The direct entries' checks, CanDraw and CanDispatch,
    // are not used here.
    if (signature->Dispatches()) {
        list.ApplyComputeRootArguments();
    } else if (list.Pipeline()) {
        list.PrepareDraw();
    }
    // A signature has one hardware object per GPU, picked by the list's node. If there is none for
    // that node, nothing is recorded.
    if (HwlCommandSignature* hardware = signature->ForGpu(list.Node())) {
        hardware->Execute(*list.HardwareList(), maxCount, SurfaceOf(arguments), argumentOffset, SurfaceOf(count),
                          countOffset);
    }
}

void YUB_DDI_CALL ResourceBarriers(ddi::CommandListHandle handle, uint32_t count,
                                   const ddi::ResourceBarrier* barriers) {
    CommandList& list = *CommandList::From(handle);
    // The barriers are handled one by one in the order given. A bad one sets the list's error but
    // does not stop those after it, as the breaks leave only the switch.
    for (uint32_t i = 0; i < count; ++i) {
        const ddi::ResourceBarrier& barrier = barriers[i];
        // Only the end of a split barrier does the work.
        if (barrier.flags == ddi::kBarrierBeginOnly) {
            continue;
        }
        switch (barrier.type) {
        case ddi::BarrierType::Transition: {
            const DdiResource* resource = ObjectOf<DdiResource>(barrier.resource);
            if (!resource || !resource->Surface()) {
                list.SetError(kInvalidArg);
                break;
            }
            const uint32_t mips = resource->MipCount();
            // Subresources are numbered by mip, then array slice, then plane. With 4 mips and 3
            // slices a plane holds 12, so index 18 is plane 18 / 12 = 1, slice (18 % 12) / 4 = 1
            // and mip 18 % 4 = 2. The mip needs no reduction by plane first, because perPlane is a
            // multiple of mips.
            const uint32_t perPlane = mips * resource->ArraySize();
            const uint32_t index = barrier.subresource;
            // The special index for all subresources must not go through the division, so the
            // three positions are passed as 0 with the flag set.
            const bool all = index == ddi::kAllSubresources;
            list.TransitionBarrier(*resource->Surface(), all, all ? 0 : (index % perPlane) / mips,
                                   all ? 0 : index % mips, all ? 0 : index / perPlane, barrier.stateBefore,
                                   barrier.stateAfter);
            break;
        }
        // The barrier's resource is not looked at: this one applies to unordered access in the
        // list as a whole.
        case ddi::BarrierType::UnorderedAccess: list.UavBarrier(); break;
        case ddi::BarrierType::Aliasing:
            list.GpuDevice().AliasingBarrier(SurfaceOf(barrier.resource), *list.HardwareList());
            break;
        default: list.SetError(kInvalidArg); break;
        }
    }
}

void YUB_DDI_CALL PreparePresent(ddi::CommandListHandle handle, ddi::QueueHandle, const ddi::PreparePresentArgs* args,
                                 ddi::PresentTargets* out) {
    CommandList& list = *CommandList::From(handle);
    // Gives 0 for a null resource and for one without memory of its own, so the second resource
    // may be left out.
    auto allocationOf = [](ddi::ResourceHandle resourceHandle) -> ddi::AllocationHandle {
        const DdiResource* resource = ObjectOf<DdiResource>(resourceHandle);
        return resource && resource->Memory() ? resource->Memory()->Handle() : 0;
    };
    list.PreparePresent(args->sourceWord, allocationOf(args->resource), allocationOf(args->secondResource), *out);
}

// The heap that holds query `index`; none, with the list's error set, for a heap that is not one or an index past it.
const QueryHeap* QueryHeapOf(CommandList& list, ddi::QueryHeapHandle heap, uint32_t index) {
    const QueryHeap* queries = ObjectOf<QueryHeap>(heap);
    // Valid indices run from 0 to Count() - 1. The null test has to come first, as the count is
    // read from the heap.
    if (!queries || index >= queries->Count()) {
        list.SetError(kInvalidArg);
        return nullptr;
    }
    return queries;
}

void YUB_DDI_CALL BeginQuery(ddi::CommandListHandle handle, ddi::QueryHeapHandle heap, uint32_t index,
                             ddi::QueryType type) {
    CommandList& list = *CommandList::From(handle);
    // On a bad heap or index QueryHeapOf has already set the error, so nothing is left to do but
    // skip the query.
    if (const QueryHeap* queries = QueryHeapOf(list, heap, index)) {
        list.BeginQuery(*queries, index, static_cast<uint32_t>(type));
    }
}

void YUB_DDI_CALL EndQuery(ddi::CommandListHandle handle, ddi::QueryHeapHandle heap, uint32_t index,
                           ddi::QueryType type) {
    CommandList& list = *CommandList::From(handle);
    if (const QueryHeap* queries = QueryHeapOf(list, heap, index)) {
        list.EndQuery(*queries, index, static_cast<uint32_t>(type));
    }
}

void YUB_DDI_CALL ResolveQueryData(ddi::CommandListHandle handle, ddi::QueryHeapHandle heap, ddi::QueryType type,
                                   uint32_t first, uint32_t count, ddi::ResourceHandle destination, uint64_t offset) {
    CommandList& list = *CommandList::From(handle);
    const QueryHeap* queries = ObjectOf<QueryHeap>(heap);
    const DdiResource* target = ObjectOf<DdiResource>(destination);
    // Written as a subtraction because first + count could wrap around in 32 bits. The test of
    // first comes before it and keeps the difference from going below zero. In a heap of 100
    // queries, first 90 with count 20 fails, as 20 > 10, while first 100 with count 0 passes.
    if (!queries || !target || first > queries->Count() || count > queries->Count() - first) {
        list.SetError(kInvalidArg);
        return;
    }
    // The hardware side gets one final GPU address, so the offset is added here.
    list.ResolveQueryData(*queries, static_cast<uint32_t>(type), first, count, target->GpuAddress() + offset);
}

void YUB_DDI_CALL SetPredication(ddi::CommandListHandle handle, ddi::ResourceHandle resource, uint64_t offset,
                                 ddi::PredicationOp operation) {
    CommandList& list = *CommandList::From(handle);
    // No error is set for a null resource; it is passed on with the operation.
    list.GpuDevice().SetPredication(SurfaceOf(resource), offset, static_cast<uint32_t>(operation),
                                    *list.HardwareList());
}

void YUB_DDI_CALL SetPrimitiveTopology(ddi::CommandListHandle handle, ddi::PrimitiveTopology topology) {
    CommandList::From(handle)->SetPrimitiveTopology(static_cast<uint32_t>(topology));
}

void YUB_DDI_CALL SetViewports(ddi::CommandListHandle handle, uint32_t count, const ddi::Viewport* viewports) {
    // As with the clear rectangles, a null pointer is turned into an empty span and count is
    // ignored.
    CommandList::From(handle)->SetViewports(std::span(viewports, viewports ? count : 0));
}

void YUB_DDI_CALL SetScissors(ddi::CommandListHandle handle, uint32_t count, const ddi::Rect* rects) {
    CommandList::From(handle)->SetScissors(std::span(rects, rects ? count : 0));
}

void YUB_DDI_CALL SetBlendFactor(ddi::CommandListHandle handle, const float* factor) {
    CommandList::From(handle)->SetBlendFactor(factor);
}

void YUB_DDI_CALL SetStencilReference(ddi::CommandListHandle handle, uint32_t reference) {
    CommandList::From(handle)->SetStencilReference(reference);
}

void YUB_DDI_CALL SetPipelineState(ddi::CommandListHandle handle, ddi::PipelineHandle pipeline) {
    CommandList::From(handle)->SetPipelineState(ObjectOf<PipelineRecord>(pipeline));
}

template <bool kLocked>
void YUB_DDI_CALL SetDescriptorHeaps(ddi::CommandListHandle handle, uint32_t count,
                                     const ddi::DescriptorHeapHandle* heaps) {
    CommandList& list = *CommandList::From(handle);
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorHeap* heap = ObjectOf<DescriptorHeap>(heaps[i]);
        // A null heap is skipped, so the list is not told of any change for it.
        if (!heap) {
            continue;
        }
        // The guard depends on the type of the heap at hand and is scoped to one pass of the loop.
        // It is released before the next one is taken, so two types are not held at once.
        DescriptorGuard<kLocked> guard(heap->Type());
        list.SetDescriptorHeap(heap->Type(), heap);
    }
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootSignature(ddi::CommandListHandle handle, ddi::RootSignatureHandle signature) {
    CommandList& list = *CommandList::From(handle);
    // kBindPoint is a template argument, so the branch is settled at compile time and each table
    // entry goes straight to its own setter.
    if (kBindPoint == BindPoint::Compute) {
        list.SetComputeRootSignature(ObjectOf<DescriptorLayout>(signature));
    } else {
        list.SetGraphicsRootSignature(ObjectOf<DescriptorLayout>(signature));
    }
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootTable(ddi::CommandListHandle handle, uint32_t parameter, ddi::GpuDescriptor table) {
    CommandList::From(handle)->SetRootTable(kBindPoint, parameter, table);
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootConstant(ddi::CommandListHandle handle, uint32_t parameter, uint32_t value, uint32_t offset) {
    // The span points at the parameter on this function's stack, so it is valid only until the
    // call returns.
    CommandList::From(handle)->SetRootConstants(kBindPoint, parameter, std::span(&value, 1), offset);
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootConstants(ddi::CommandListHandle handle, uint32_t parameter, const uint32_t* values,
                                   uint32_t count, uint32_t offset) {
    CommandList& list = *CommandList::From(handle);
    // Null values are an error only when there is something to read; null with a count of 0
    // becomes an empty span.
    if (!values && count != 0) {
        list.SetError(kInvalidArg);
        return;
    }
    // offset is the position of the first value within the parameter's constants, counted in
    // 32-bit values as in the runtime's interface.
    list.SetRootConstants(kBindPoint, parameter, std::span(values, count), offset);
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootConstantBuffer(ddi::CommandListHandle handle, uint32_t parameter, ddi::GpuAddress address) {
    CommandList::From(handle)->SetRootConstantBufferView(kBindPoint, parameter, address);
}

template <BindPoint kBindPoint>
void YUB_DDI_CALL SetRootBufferView(ddi::CommandListHandle handle, uint32_t parameter, ddi::GpuAddress address) {
    // Serves both shader-resource and unordered-access root views, while constant buffers have
    // their own entry above.
    CommandList::From(handle)->SetRootBufferView(kBindPoint, parameter, address);
}

void YUB_DDI_CALL SetIndexBuffer(ddi::CommandListHandle handle, const ddi::IndexBufferView* view) {
    CommandList::From(handle)->SetIndexBuffer(view);
}

void YUB_DDI_CALL SetVertexBuffers(ddi::CommandListHandle handle, const ddi::VertexBufferView* views, uint32_t first,
                                   uint32_t count) {
    CommandList::From(handle)->SetVertexBuffers(views, first, count);
}

void YUB_DDI_CALL SetStreamOutputTargets(ddi::CommandListHandle handle, const ddi::StreamOutputBufferView* views,
                                         uint32_t first, uint32_t count) {
    CommandList::From(handle)->SetStreamOutputTargets(views, first, count);
}

void YUB_DDI_CALL SetRenderTargets(ddi::CommandListHandle handle, const ddi::CpuDescriptor* targets, uint32_t count,
                                   uint32_t singleRange, const ddi::CpuDescriptor* depthStencil) {
    CommandList& list = *CommandList::From(handle);
    // singleRange arrives as an integer flag; any value but 0 means that targets points to the
    // first descriptor of a contiguous range.
    list.SetRenderTargets(count, targets, singleRange != 0);
    // The depth-stencil view is absent if the pointer is null or the descriptor it points to is
    // zero. The list must then forget the earlier view, or it would stay bound beside the new
    // render targets.
    if (depthStencil && *depthStencil) {
        list.SetDepthStencilView(*depthStencil);
    } else {
        list.ForgetDepthStencilView();
    }
}

void YUB_DDI_CALL ResetRootArguments(ddi::CommandListHandle handle) {
    CommandList::From(handle)->ResetRootArguments();
}

// Sets the entries that come in a guarded and an unguarded version. A new entry that takes a
// DescriptorGuard belongs here, so that it follows the setting with the others.
template <bool kLocked>
void FillRecording(ddi::CommandListTable& table) {
    table.clearUavUint = ClearUavUint<kLocked>;
    table.clearUavFloat = ClearUavFloat<kLocked>;
    table.clearRenderTargetView = ClearRenderTargetView<kLocked>;
    table.clearDepthStencilView = ClearDepthStencilView<kLocked>;
    table.setDescriptorHeaps = SetDescriptorHeaps<kLocked>;
}

}  // namespace

void FillCommandListEntries(ddi::DeviceTable& table) {
    // The runtime allocates the storage behind each handle from these sizes. One pointer is
    // enough, since the create entries store just the address of the object there.
    table.calcCommandAllocatorSize = SizeOfPointer;
    table.calcCommandListSize = SizeOfPointer;
    table.calcCommandSignatureSize = SizeOfPointer;
    table.createCommandAllocator = CreateCommandAllocator;
    table.destroyCommandAllocator = DestroyCommandAllocator;
    table.resetCommandAllocator = ResetCommandAllocator;
    table.createCommandList = CreateCommandList;
    table.destroyCommandList = DestroyCommandList;
    table.createCommandSignature = CreateCommandSignature;
    table.destroyCommandSignature = DestroyCommandSignature;
}

void FillCommandListTable(ddi::CommandListTable& table, const HwlDeviceSettings& settings) {
    table.close = Close;
    table.reset = Reset;
    table.draw = Draw;
    table.drawIndexed = DrawIndexed;
    table.dispatch = Dispatch;
    // The setting is read once, as the table is filled; a later change to it has no effect on a
    // table already handed out.
    if (settings.serializeDescriptors) {
        FillRecording<true>(table);
    } else {
        FillRecording<false>(table);
    }
    // Discarding tells the driver that the contents need not be kept, so ignoring it is correct
    // and costs only a possible saving.
    table.discardResource = ddi::NoOp;
    table.copyTextureRegion = CopyTextureRegionEntry;
    table.copyResource = CopyResource;
    table.copyTiles = CopyTiles;
    table.copyBufferRegion = CopyBufferRegion;
    table.resolveSubresource = ResolveSubresource;
    table.executeBundle = ExecuteBundle;
    table.executeIndirect = ExecuteIndirect;
    table.resourceBarriers = ResourceBarriers;
    table.copySlices = CopySlices;
    table.preparePresent = PreparePresent;
    table.beginQuery = BeginQuery;
    table.endQuery = EndQuery;
    table.resolveQueryData = ResolveQueryData;
    table.setPredication = SetPredication;
    table.setPrimitiveTopology = SetPrimitiveTopology;
    table.setViewports = SetViewports;
    table.setScissors = SetScissors;
    table.setBlendFactor = SetBlendFactor;
    table.setStencilReference = SetStencilReference;
    table.setPipelineState = SetPipelineState;
    table.setComputeRootSignature = SetRootSignature<BindPoint::Compute>;
    table.setGraphicsRootSignature = SetRootSignature<BindPoint::Graphics>;
    table.setComputeRootTable = SetRootTable<BindPoint::Compute>;
    table.setGraphicsRootTable = SetRootTable<BindPoint::Graphics>;
    table.setComputeRootConstant = SetRootConstant<BindPoint::Compute>;
    table.setGraphicsRootConstant = SetRootConstant<BindPoint::Graphics>;
    table.setComputeRootConstants = SetRootConstants<BindPoint::Compute>;
    table.setGraphicsRootConstants = SetRootConstants<BindPoint::Graphics>;
    table.setComputeRootConstantBuffer = SetRootConstantBuffer<BindPoint::Compute>;
    table.setGraphicsRootConstantBuffer = SetRootConstantBuffer<BindPoint::Graphics>;
    // The four entries for shader-resource and unordered-access views share one template, so they
    // differ only in their bind point.
    table.setComputeRootShaderResource = SetRootBufferView<BindPoint::Compute>;
    table.setGraphicsRootShaderResource = SetRootBufferView<BindPoint::Graphics>;
    table.setComputeRootUnorderedAccess = SetRootBufferView<BindPoint::Compute>;
    table.setGraphicsRootUnorderedAccess = SetRootBufferView<BindPoint::Graphics>;
    table.setIndexBuffer = SetIndexBuffer;
    table.setVertexBuffers = SetVertexBuffers;
    table.setStreamOutputTargets = SetStreamOutputTargets;
    table.setRenderTargets = SetRenderTargets;
    // Markers annotate the list for tools that read it; the GPU has nothing to do for them.
    table.setMarker = ddi::NoOp;
    table.resetRootArguments = ResetRootArguments;
}

}  // namespace yub
