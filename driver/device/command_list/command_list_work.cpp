// The work a command list records that moves data or changes layouts: barriers with the expansions some transitions
// need, clears, copies, queries and presentation. The hardware layer's internal operations do the work; the list
// enters internal-operation mode around them, flushes caches once, moves the view into the state the operation needs
// and back, and sends again the state the operation disturbed.

#include <algorithm>

#include "driver/device/command_list/command_list.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/query_writer.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/objects/query_heap.h"
#include "support/bits.h"

namespace yub {
namespace {

// The runtime's resource states.
enum State : uint32_t {
    RenderTarget = 0x4,
    UnorderedAccess = 0x8,
    DepthWrite = 0x10,
    DepthRead = 0x20,
    NonPixelShaderResource = 0x40,
    PixelShaderResource = 0x80,
    CopyDestination = 0x400,
    CopySource = 0x800,
    // The driver's own.
    FragmentExpand = 0x4000,
    ColorMetadataClear = 0x8000,
    DepthMetadataClear = 0x10000,
    MetadataPass = 0x20000,
};

constexpr uint32_t kCopyStates = CopyDestination | CopySource;
constexpr uint32_t kShaderResourceStates = NonPixelShaderResource | PixelShaderResource;
constexpr uint32_t kDepthStates = DepthWrite | DepthRead;

// Any other value of the setting takes the default branches in EmitTransition and UavBarrier,
// which record targeted transitions and cache events.
enum BarrierMode : uint32_t { NoBarriers = 0, FullFlushes = 1 };

using enum HwlInternalOps::ClearPath;

bool Includes(uint32_t states, uint32_t any) {
    return (states & any) != 0;
}

// Leaves a state that the expansion must happen before: nothing after it, or one of `readers`.
bool LeavesFor(uint32_t after, uint32_t readers) {
    // One shared bit is enough: for after = 0x840 and readers = kCopyStates (0xC00), the overlap
    // is 0x800 and the result is true. A zero after state matches whatever the readers are.
    return after == 0 || Includes(after, readers);
}

// Types 0 to 7 index the table, so 4 gives StreamOut0 and 7 gives StreamOut3; 8 and above give
// Other rather than reading past its end. The result is a plain integer, which the callers cast
// back to HwlQueryKind.
uint32_t QueryKindOf(uint32_t type) {
    constexpr uint32_t kMapped = 8;
    constexpr HwlQueryKind kKinds[kMapped] = {
        HwlQueryKind::Occlusion,          HwlQueryKind::BinaryOcclusion, HwlQueryKind::Timestamp,
        HwlQueryKind::PipelineStatistics, HwlQueryKind::StreamOut0,      HwlQueryKind::StreamOut1,
        HwlQueryKind::StreamOut2,         HwlQueryKind::StreamOut3,
    };
    return ToUnderlying(type < kMapped ? kKinds[type] : HwlQueryKind::Other);
}

}  // namespace

// Copy lists skip the mode switch, so callers need not test the list type first. Every caller must
// finish with RestoreComputeState, RestoreGraphicsState or both, depending on what its operation
// used.
void CommandList::EnterInternalOp() {
    if (!IsCopyList()) {
        gpuDevice_->SetInternalOpMode(*hwList_, true);
    }
}

void CommandList::TransitionBarrier(const HwlSurface& surface, bool allSubresources, uint32_t slice, uint32_t mip,
                                    uint32_t plane, uint32_t before, uint32_t after) {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t aspects = 0;
    if (allSubresources) {
        last = surface.SubresourceCount() - 1;
        aspects = 3;
    } else {
        // Subresources are numbered mip first within each slice: with mipCount 10, slice 2 and mip
        // 3 give 23. Aspects is a bit mask, 1 for plane 0 and 2 for plane 1, so the 3 used for all
        // subresources covers both.
        first = last = slice * surface.mipCount + mip;
        aspects = plane == 1 ? 2 : 1;
    }
    if (IsCopyList()) {
        return;
    }
    const HwlDeviceSettings& settings = context_.Settings();
    // Setting flushDone_ lets the next internal operation leave out its own cache event. That
    // happens under FullFlushes, where EmitTransition flushes everything anyway, and, when
    // flushAfterCopyBarriers is off, on leaving a copy state for a nonzero state, such as 0x400 to
    // 0x80.
    if (settings.barrierMode == FullFlushes ||
        (!settings.flushAfterCopyBarriers && Includes(before, kCopyStates) && after != 0)) {
        flushDone_ = true;
    }
    // The expansion has to be recorded before the transition, while the surface is still in its
    // before state and its metadata still describes the data.
    ExpandOnTransition(surface, first, last, aspects, before, after);
    EmitTransition(surface, first, last, before, after);
}

void CommandList::EmitTransition(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t before,
                                 uint32_t after) {
    switch (context_.Settings().barrierMode) {
    case NoBarriers: break;
    // A full flush takes no surface or range, so a caller that loops over slices, as
    // TransitionView does, records one flush per slice in this mode.
    case FullFlushes: gpuDevice_->FullFlush(*hwList_); break;
    default: gpuDevice_->Transition(*hwList_, surface, first, last, before, after); break;
    }
}

void CommandList::UavBarrier() {
    switch (context_.Settings().barrierMode) {
    case NoBarriers: break;
    case FullFlushes: gpuDevice_->FullFlush(*hwList_); break;
    default: gpuDevice_->EmitCacheEvent(*hwList_, HwlCacheEvent::UnorderedAccess); break;
    }
}

// Decides from the surface's metadata and the two states whether compressed data must be expanded
// before its next use. Colour metadata takes precedence; the depth path runs only for surfaces
// without it. Once EnterInternalOp has been called, every path restores the state before
// returning.
void CommandList::ExpandOnTransition(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t aspects,
                                     uint32_t before, uint32_t after) {
    HwlInternalOps& ops = InternalOps();
    const bool colorMetadata =
        surface.Has(HwlSurface::MetadataCompression) || surface.Has(HwlSurface::MetadataColorMask);
    if (!colorMetadata) {
        if (!surface.Has(HwlSurface::MetadataDepth)) {
            return;
        }
        uint32_t operations = 0;
        if (surface.isDepthStencil) {
            // Shader-read states count as a starting point too. Going from depth to shader reading
            // usually leaves a depth-stencil surface compressed, so a later move from reading to a
            // copy or unordered access still has to expand it.
            if (Includes(before, kDepthStates | kShaderResourceStates)) {
                if (LeavesFor(after, kCopyStates | UnorderedAccess)) {
                    operations = 3;
                } else if (!surface.HasFlag(HwlSurface::SingleSampleExpand) && surface.sampleCount == 2 &&
                           Includes(before, kDepthStates) && Includes(after, kShaderResourceStates)) {
                    // The bits match those of aspects, so 2 expands plane 1 alone. Going from 0x10
                    // to 0x80 with two samples, a barrier on plane 0 has aspects 1, and 2 & 1 is
                    // 0, so nothing is recorded; a barrier on plane 1 or on all subresources does
                    // expand.
                    operations = 2;
                }
            }
        } else if (Includes(before, kDepthStates) &&
                   LeavesFor(after, kCopyStates | UnorderedAccess | kShaderResourceStates)) {
            // Surfaces that are not depth-stencil are expanded already on the way to shader
            // reading, which is why only the depth states are tested as the starting point here.
            operations = 3;
        }
        if ((operations & aspects) == 0) {
            return;
        }
        EnterInternalOp();
        ops.ExpandDepth(surface, first, last, operations & aspects, *hwList_);
        RestoreGraphicsState();
        return;
    }

    // A depth-stencil surface may stay compressed while shaders read it, so RenderTarget to
    // PixelShaderResource returns here, and the shader-read states are accepted as a start for a
    // later expansion. Other surfaces expand on that first transition.
    if (surface.isDepthStencil) {
        if (!(Includes(before, RenderTarget | kShaderResourceStates) &&
              LeavesFor(after, kCopyStates | UnorderedAccess))) {
            return;
        }
    } else if (!(Includes(before, RenderTarget) &&
                 LeavesFor(after, kCopyStates | UnorderedAccess | kShaderResourceStates))) {
        return;
    }
    EnterInternalOp();
    // Runs after an ExpandSurface pass and restores both kinds of state: graphics for that pass,
    // compute for the fragment expansion. Callers must therefore not restore graphics state again.
    auto fragments = [&] {
        gpuDevice_->Transition(*hwList_, surface, first, last, RenderTarget, FragmentExpand);
        ops.ExpandFragments(surface, first, last, *hwList_);
        RestoreComputeState();
        RestoreGraphicsState();
    };
    if (surface.Has(HwlSurface::MetadataCompression)) {
        // Before and after are the same state, so this changes no layout; it only puts a barrier
        // on each side of the compression pass, keeping it ordered against the work around it.
        gpuDevice_->Transition(*hwList_, surface, first, last, MetadataPass, MetadataPass);
        ops.ExpandSurface(ToUnderlying(HwlExpandPass::Compression), surface, first, last, *hwList_);
        gpuDevice_->Transition(*hwList_, surface, first, last, MetadataPass, MetadataPass);
        if (surface.Has(HwlSurface::MetadataFragments)) {
            fragments();
        } else {
            RestoreGraphicsState();
        }
    } else if (surface.HasFlag(HwlSurface::ExpandsFragments)) {
        ops.ExpandSurface(ToUnderlying(HwlExpandPass::Fragments), surface, first, last, *hwList_);
        fragments();
    } else if (surface.HasFlag(HwlSurface::ExpandsColorMask)) {
        ops.ExpandSurface(ToUnderlying(HwlExpandPass::ColorMask), surface, first, last, *hwList_);
        RestoreGraphicsState();
    } else {
        // Nothing was expanded, but internal-operation mode has already been entered, so the state
        // is still restored.
        RestoreGraphicsState();
    }
}

// Uses up flushDone_: after a barrier that set it, the first internal operation skips the event
// and the second emits it again. Copy lists return without touching the flag.
void CommandList::FlushBeforeInternalOp() {
    if (IsCopyList()) {
        return;
    }
    if (!flushDone_) {
        gpuDevice_->EmitCacheEvent(*hwList_, HwlCacheEvent::BeforeInternalOp);
    }
    flushDone_ = false;
}

// Transitions the view's single mip in each of its slices, one subresource at a time, because the
// slices of one mip are not adjacent. With mipCount 4, mip 1 and slices 2 to 4, the subresources
// are 9, 13 and 17.
void CommandList::TransitionView(const HwlDescribedView& view, uint32_t before, uint32_t after) {
    const HwlSurface& surface = *view.surface;
    uint32_t firstSlice = view.firstSlice;
    uint32_t slices = view.sliceCount;
    uint32_t mip = view.mip;
    if (view.singleSliceResource) {
        firstSlice = 0;
        slices = 1;
    }
    // Unlike the single-slice case, which keeps the view's mip, this also resets the mip, so only
    // subresource 0 is transitioned.
    if (view.flags & HwlDescribedView::kFirstSubresourceOnly) {
        firstSlice = 0;
        slices = 1;
        mip = 0;
    }
    for (uint32_t slice = firstSlice; slice < firstSlice + slices; ++slice) {
        const uint32_t subresource = slice * surface.mipCount + mip;
        EmitTransition(surface, subresource, subresource, before, after);
    }
}

void CommandList::ClearRenderTargetView(ddi::CpuDescriptor descriptor, const float* color,
                                        std::span<const ddi::Rect> rectangles) {
    const HwlDescribedView view = gpuDevice_->LookUpRenderTargetView(descriptor);
    // A descriptor with no surface behind it is ignored before internal-operation mode is entered,
    // so there is nothing to restore.
    if (!view.surface) {
        return;
    }
    std::array<float, 4> value{};
    std::copy_n(color, 4, value.begin());
    HwlInternalOps& ops = InternalOps();
    EnterInternalOp();
    const uint32_t path = ops.ChooseColorClearPath(view, value, rectangles);
    // A draw clear writes the view as a render target, the state it is already in, so it needs no
    // transition and restores graphics state. The remaining paths leave that state and restore
    // compute state instead.
    if (path == kDrawClear) {
        ops.ClearColor(path, view, value, rectangles, *hwList_);
        RestoreGraphicsState();
        return;
    }
    FlushBeforeInternalOp();
    // The same value is the after state of the first transition and the before state of the
    // second; the two must agree for the view to return to RenderTarget.
    const uint32_t state = path == kMetadataClear ? ColorMetadataClear : UnorderedAccess;
    TransitionView(view, RenderTarget, state);
    ops.ClearColor(path, view, value, rectangles, *hwList_);
    TransitionView(view, state, RenderTarget);
    RestoreComputeState();
}

void CommandList::ClearDepthStencilView(ddi::CpuDescriptor descriptor, uint32_t flags, float depth, uint8_t stencil,
                                        std::span<const ddi::Rect> rectangles) {
    const HwlDescribedView view = gpuDevice_->LookUpDepthStencilView(descriptor);
    if (!view.surface) {
        return;
    }
    // The clear flags that name the aspects: the depth, and the stencil.
    constexpr uint32_t kClearDepth = 1 << 0;
    constexpr uint32_t kClearStencil = 1 << 1;
    // Drops all other flag bits, so the path choice and the clear see only the two aspects.
    const uint32_t aspects = flags & (kClearDepth | kClearStencil);
    HwlInternalOps& ops = InternalOps();
    EnterInternalOp();
    const uint32_t path = ops.ChooseDepthClearPath(view, aspects, depth, stencil, rectangles);
    if (path == kDrawClear || path == kDrawMetadataClear) {
        ops.ClearDepthStencil(path, view, aspects, depth, stencil, rectangles, *hwList_);
        RestoreGraphicsState();
        return;
    }
    FlushBeforeInternalOp();
    const uint32_t state = path == kMetadataClear ? DepthMetadataClear : UnorderedAccess;
    TransitionView(view, DepthWrite, state);
    ops.ClearDepthStencil(path, view, aspects, depth, stencil, rectangles, *hwList_);
    TransitionView(view, state, DepthWrite);
    // In this mode the transition back to DepthWrite was itself a full flush, so the next internal
    // operation can skip its cache event.
    if (context_.Settings().barrierMode == FullFlushes) {
        flushDone_ = true;
    }
    RestoreComputeState();
}

void CommandList::ClearUavFloat(const HwlSurface* surface, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu,
                                const float* values, std::span<const ddi::Rect> rectangles) {
    const HwlDescribedView view = gpuDevice_->DescribeUnorderedAccessView(surface, gpu, cpu);
    if (!view.surface) {
        return;
    }
    std::array<float, 4> floats{};
    std::copy_n(values, 4, floats.begin());
    // The conversion depends on the view, so it can only happen once the descriptor has been
    // resolved to one.
    const HwlUavClearValue value = {.kind = HwlUavClearValue::Float,
                                    .values = InternalOps().ConvertClearValue(view, floats)};
    EnterInternalOp();
    // The view stays in UnorderedAccess; the pair of transitions orders the clear against accesses
    // before and after it. FlushBeforeInternalOp is not called here, so flushDone_ keeps its
    // value.
    TransitionView(view, UnorderedAccess, UnorderedAccess);
    InternalOps().ClearUnorderedAccess(view, value, rectangles, *hwList_);
    TransitionView(view, UnorderedAccess, UnorderedAccess);
    RestoreComputeState();
}

void CommandList::ClearUavUint(const HwlSurface* surface, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu,
                               const uint32_t* values, std::span<const ddi::Rect> rectangles) {
    const HwlDescribedView view = gpuDevice_->DescribeUnorderedAccessView(surface, gpu, cpu);
    if (!view.surface) {
        return;
    }
    HwlUavClearValue value = {.kind = HwlUavClearValue::Integer};
    // Integer values go in unconverted, and the kind tells the clear not to treat them as floats.
    std::copy_n(values, 4, value.values.begin());
    EnterInternalOp();
    TransitionView(view, UnorderedAccess, UnorderedAccess);
    InternalOps().ClearUnorderedAccess(view, value, rectangles, *hwList_);
    TransitionView(view, UnorderedAccess, UnorderedAccess);
    RestoreComputeState();
}

void CommandList::CopyResource(const HwlSurface& destination, const HwlSurface& source, bool followUp) {
    HwlInternalOps& ops = InternalOps();
    EnterInternalOp();
    FlushBeforeInternalOp();
    if (destination.kind == HwlSurfaceKind::Special) {
        // The internal operations take the source first, the reverse of this method's own
        // parameters. Only the destination's kind selects the path.
        ops.CopyDepthStencilResource(source, destination, *hwList_);
    } else {
        ops.CopyResource(source, destination, *hwList_);
    }
    // The destination now holds the source's data, so its metadata must say so too.
    if (followUp) {
        context_.InternalOps(0)->FillMetadata(destination, kWholeSurfaceMetadata, 0, 0, *hwList_);
    }
    RestoreComputeState();
}

void CommandList::CopyRegion(const CopyLocation& destination, const CopyPoint& point, const CopyLocation& source,
                             const CopyBox& box, bool followUp) {
    HwlInternalOps& ops = InternalOps();
    EnterInternalOp();
    FlushBeforeInternalOp();
    auto mixes = [](const CopyLocation& location) {
        // The location keeps its kind as a plain integer, hence the cast. The surface may be null,
        // so it is tested before its flag is read.
        return location.kind == ToUnderlying(HwlSurfaceKind::Special) && location.surface &&
               location.surface->HasFlag(HwlSurface::MixedCopies);
    };
    // One such end is enough, and this test comes before the list type, so a copy list also takes
    // CopyPlane for these surfaces.
    if (mixes(source) || mixes(destination)) {
        ops.CopyPlane(source, box, destination, point, *hwList_);
    } else if (hwList_->ListType() == HwlListType::Copy) {
        ops.CopyOnDma(source, box, destination, point, *hwList_);
    } else {
        ops.CopyRegion(source, box, destination, point, *hwList_);
    }
    // Only the one slice and mip that were written are filled, unlike CopyResource, which covers
    // the whole surface. A destination without a surface has no metadata to fill.
    if (followUp && destination.surface) {
        context_.InternalOps(0)->FillMetadata(*destination.surface, destination.mip, destination.slice, 1, *hwList_);
    }
    RestoreComputeState();
}

void CommandList::BeginQuery(const QueryHeap& heap, uint32_t index, uint32_t type) {
    HwlQueryWriter* handler = gpuDevice_->QueryHandler(static_cast<HwlQueryKind>(QueryKindOf(type)));
    if (handler) {
        // The index is widened to 64 bits before the multiplication so that a large heap offset
        // cannot wrap at 32 bits. With 16-byte elements, index 3 lies 48 bytes into the heap.
        handler->Begin(*hwList_, heap.GpuAddress() + uint64_t{index} * heap.ElementSize());
    }
}

void CommandList::EndQuery(const QueryHeap& heap, uint32_t index, uint32_t type) {
    HwlQueryWriter* handler = gpuDevice_->QueryHandler(static_cast<HwlQueryKind>(QueryKindOf(type)));
    if (handler) {
        // The slot address is computed exactly as in BeginQuery, so both ends of a query with the
        // same index reach the same element.
        handler->End(*hwList_, heap.GpuAddress() + uint64_t{index} * heap.ElementSize());
    }
}

void CommandList::ResolveQueryData(const QueryHeap& heap, uint32_t type, uint32_t first, uint32_t count,
                                   uint64_t destinationAddress) {
    HwlQueryWriter* handler = gpuDevice_->QueryHandler(static_cast<HwlQueryKind>(QueryKindOf(type)));
    if (!handler) {
        return;
    }
    // Asked once, so that the setup before the resolve and the restore after it always match. A
    // resolve without a shader leaves the mode, flushDone_ and compute state alone.
    const bool needsShader = handler->ResolveNeedsShader(count);
    if (needsShader) {
        EnterInternalOp();
        if (!IsCopyList()) {
            if (!flushDone_) {
                gpuDevice_->EmitCacheEvent(*hwList_, HwlCacheEvent::BeforeInternalOp);
            }
            flushDone_ = false;
        }
    }
    handler->Resolve(*hwList_, heap.GpuAddress() + uint64_t{first} * heap.ElementSize(), count, destinationAddress,
                     InternalOps());
    if (needsShader) {
        // Only a shader resolve needs this event, which follows the writes it made to the
        // destination.
        gpuDevice_->EmitCacheEvent(*hwList_, HwlCacheEvent::AfterQueryResolve);
        RestoreComputeState();
    }
}

void CommandList::PreparePresent(uint32_t sourceWord, ddi::AllocationHandle allocation, ddi::AllocationHandle second,
                                 ddi::PresentTargets& out) {
    // Assigns the whole structure, so nothing the caller left in it survives. The handles are
    // passed on as given.
    out = {.allocation = allocation, .secondAllocation = second, .sourceWord = sourceWord, .reserved = 0};
    // No work is recorded here; the list and its recorder are both marked, so the two must be kept
    // in step.
    presenting_ = true;
    hwList_->AddFlags(HwlListRecorder::kFlagPresenting);
}

}  // namespace yub
