// The routes of execution that run more than one pass: clears that only fill metadata planes, the in-place
// expansion of a multi-sampled surface, depth-stencil operations run once per plane, and the buffer fills and
// copies that the host's resource code builds on internal operations.

#include <algorithm>
#include <bit>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/surface_cache.h"
#include "driver/memory/address/metadata_codes.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// Builds larger operations out of smaller ones by filling in or rewriting a record and passing it
// to the draw, compute or general execution path. A metadata-only clear becomes at most two calls
// of FillBuffer, which itself runs a Clear record on a one-row linear surface. The in-place
// expansion takes a cached mask view, processes the metadata, then runs either a dispatch or a
// draw followed by a clear of the mask. Depth-stencil work is split by write mask. The steps of a
// route run in order, and a status other than Done ends the route and is returned.
constexpr uint32_t kWideElementBytes = 16;
constexpr uint32_t kFastClearBytesPerUnit = 128;
// The fast-clear plane's reset values.
constexpr uint32_t kMultisampleFastClearValue = 204;
constexpr uint32_t kCompressedFastClearValue = 255;
// The fragment mask is reset by a clear of the colour bit with raw words.
constexpr uint32_t kFragmentResetClearFlags = clear_flag::kColor | clear_flag::kZeroColor;
// For depth-stencil surfaces the record's write mask holds these two bits instead of colour
// channels.
constexpr uint32_t kDepthWriteBit = 1 << 0;
constexpr uint32_t kStencilWriteBit = 1 << 1;

// Bits of the memory requests beside memory_flag.
constexpr uint32_t kFillPathOneBit = 1 << 4;
// Fill and copy requests number their private bits differently: 1 << 4 is a path choice in a fill
// but the source's sRGB mark in a copy. A flag word must not be carried over from one to the
// other.
constexpr uint32_t kFillKeepsSubmit = 1 << 6;
constexpr uint32_t kCopySourceSrgbBit = 1 << 4;
constexpr uint32_t kCopyPathOneBit = 1 << 3;
constexpr uint32_t kCopyKeepsSubmit = 1 << 7;
// Record bits of memory operations.
constexpr uint32_t kMemoryPredicatedFlag = 1 << 28;
constexpr uint32_t kSurfaceFromSrgb = 1 << 8;

// A one-row linear buffer: no tile-mode table entry.
SurfaceDesc LinearBuffer(uint32_t allocation, uint64_t offset, uint32_t elements, PixelFormat format,
                         uint32_t addressHigh) {
    // Pitch equals width and there is one row and one sample, so an element's index is its
    // distance from the offset in elements.
    SurfaceDesc surface;
    surface.allocation = allocation;
    surface.offset = offset;
    surface.width = surface.pitch = elements;
    surface.height = surface.rowsPerSlice = 1;
    surface.samples = 1;
    surface.format = format;
    surface.cpuAddressHigh = addressHigh;
    surface.tilingMode = TileMode::LinearGeneral;
    surface.tileModeIndex = SurfaceDesc::kNoTableEntry;
    return surface;
}

}  // namespace

// Decides whether filling metadata can replace drawing the clear. It changes nothing, so a caller
// that gets NotSupported can still take another route with the same record.
OpStatus InternalOpDevice::CheckFastClear(const InternalOpRecord& record) const {
    if (!record.dstSurfaces || !record.dstRects) {
        return OpStatus::NotSupported;
    }
    const SurfaceDesc& target = record.dstSurfaces[0];
    const TileMode mode = GetTilingMode(target);
    // Metadata describes whole surfaces, so partial work is refused: a second rectangle, clip
    // rectangles, a rectangle smaller than the target, masked channels or a logic operation. The
    // surface also needs a plane to fill, a tiled layout, elements under 16 bytes and, if
    // multisampled, a fragment mask.
    const bool refused = (target.fastClearPlane.allocation == 0 && target.compressionPlane.allocation == 0) ||
                         (target.samples > 1 && (target.flags & surface_flag::kFragmentMask) == 0) ||
                         mode == TileMode::LinearGeneral || mode == TileMode::LinearAligned ||
                         BytesOf(target.format) >= kWideElementBytes || record.rectCount != 1 ||
                         record.clipRectCount != 0 || !CoversWhole(record.dstRects[0], target) ||
                         (record.flags & (op_flag::kClearDepth | op_flag::kClearStencil)) ||
                         record.writeMask != kAllChannels || record.logicOp != 0;
    return refused ? OpStatus::NotSupported : OpStatus::Done;
}

// The plane holds (sliceSize + 1) x 128 bytes per slice. The cleared slices are those a drawn clear draws: the
// record's range when it spans several slices, else the descriptor's own slice.
OpStatus InternalOpDevice::FastClearWithMetadata(InternalOpRecord& record) {
    if (OpStatus status = CheckFastClear(record); status != OpStatus::Done) {
        return status;
    }
    InternalOpState& state = *record.state;
    const SurfaceDesc target = record.dstSurfaces[0];
    auto fill = [&](uint32_t allocation, uint64_t offset, uint32_t bytes, uint32_t value) {
        MemoryFillRequest request;
        request.allocation = allocation;
        request.offset = offset;
        // The request leaves kWords unset, so elements are bytes here and the value is a byte
        // pattern.
        request.elementCount = bytes;
        request.fillValue = value;
        request.cpuAddressHigh = target.cpuAddressHigh;
        OpStatus status = FillBuffer(state, request);
        // FillBuffer can report Done with elements left over; a partly filled plane must not pass
        // for a finished clear.
        if (status == OpStatus::Done && request.remaining != 0) {
            status = OpStatus::Incomplete;
        }
        if (status == OpStatus::Done) {
            // Marks the record's rectangles as consumed, since the fill stands in for drawing
            // them.
            record.nextRect = record.rectCount;
        }
        return status;
    };
    const bool compressed = target.compressionPlane.allocation != 0 && target.compressionPlane.sliceSize != 0;
    if (const MetadataPlane& plane = target.fastClearPlane; plane.allocation != 0) {
        // The stored size is one less than the number of 128-byte units. A sliceSize of 7 gives
        // 1024 bytes per slice, so slices 2 up to but not including 5 are 3072 bytes from plane
        // offset 2048.
        const uint64_t sliceBytes = (uint64_t{plane.sliceSize} + 1) * kFastClearBytesPerUnit;
        // An empty or reversed range gives zero instead of a wrapped unsigned difference.
        const uint32_t slices = record.endSlice > record.firstSlice ? record.endSlice - record.firstSlice : 0;
        const auto bytes = static_cast<uint32_t>(slices * sliceBytes);
        const uint32_t firstSlice = slices > 1 ? record.firstSlice : target.slice;
        const uint64_t offset = plane.offset + uint64_t{firstSlice} * sliceBytes;
        uint32_t value = 0;
        // Multisampling is tested first, so a multisampled target gets its own value even when it
        // is also compressed.
        if (target.samples > 1) {
            value = kMultisampleFastClearValue;
        } else if (HasChipFlag(chip_flag::kPacketFiller) && compressed) {
            value = kCompressedFastClearValue;
        }
        if (OpStatus status = fill(plane.allocation, offset, bytes, value); status != OpStatus::Done) {
            return status;
        }
    }
    if (HasChipFlag(chip_flag::kPacketFiller) && target.compressionPlane.allocation != 0) {
        const MetadataPlane& plane = target.compressionPlane;
        // The fill value depends on the clear colour, unlike the fast-clear plane's, which depends
        // on the surface and chip alone.
        const auto value = static_cast<uint32_t>(ClassifyOpClearColor(record));
        if (OpStatus status = fill(plane.allocation, plane.offset, plane.sliceSize, value); status != OpStatus::Done) {
            return status;
        }
    }
    return OpStatus::Done;
}

uint32_t InternalOpDevice::FragmentBitsOf(const SurfaceDesc& surface) const {
    // A fragment count that no fragment mask has gives no field.
    constexpr uint32_t kMostFragments = 8;
    const uint32_t fragments = FragmentsOf(surface);
    // Zero has no single bit set, so it is rejected together with 3 or 16 before the width is
    // asked for.
    return std::has_single_bit(fragments) && fragments <= kMostFragments
               ? colormeta::FragmentFieldBits(surface.samples, fragments)
               : 0;
}

// A sample may only name a fragment that exists: past the last fragment, samples keep naming the last one.
uint64_t InternalOpDevice::IdentityFragmentMask(const SurfaceDesc& surface) const {
    const uint32_t bits = FragmentBitsOf(surface);
    // At least one fragment is assumed, since the subtraction below would wrap for zero.
    const uint32_t fragments = std::max(FragmentsOf(surface), 1u);
    uint64_t mask = 0;
    // The second condition keeps the shift below 64, the width of the mask. With 4-bit fields,
    // four samples of two fragments name 0, 1, 1, 1, which packs to 0x1110.
    for (uint32_t sample = 0; sample < surface.samples && sample * bits < 64; ++sample) {
        mask |= uint64_t{std::min(sample, fragments - 1)} << (sample * bits);
    }
    return mask;
}

// Tells whether ExpandInPlace may use a dispatch. Samples and fragments must be equal, and an
// option or mode that forbids compute sends the work to the draw route.
bool InternalOpDevice::CanResolveInPlace(const InternalOpRecord& record, const SurfaceDesc& surface) const {
    if ((record.options & op_option::kNoInPlaceResolve) || record.mode == op_mode::kNoCompute ||
        surface.samples != FragmentsOf(surface)) {
        return false;
    }
    const uint32_t fragments = FragmentsOf(surface);
    // Two or four fragments need elements of at most 4 bytes, while eight fragments have no size
    // limit. Other counts, 1 and 16 among them, do not fit.
    const bool fits = ((fragments == 2 || fragments == 4) && BytesOf(surface.format) < 5) || fragments == 8;
    if (!fits) {
        return false;
    }
    // On wide chips these two depth-stencil formats are left to the draw route even when the
    // counts fit.
    return !IsWideChip() ||
           (surface.format != PixelFormat::D32FloatS8Uint && surface.format != PixelFormat::D24UnormS8Uint);
}

OpStatus InternalOpDevice::ExpandInPlace(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    if (!state.surfaceCache) {
        return OpStatus::NotSupported;
    }
    // Copied because the record's destination pointer is redirected further down, while the
    // original description is still needed.
    const SurfaceDesc target = record.dstSurfaces[0];
    CacheEntry* aux = nullptr;
    // The mask view is acquired first, so a failure here returns before the record or the
    // surface's metadata has been touched.
    if (OpStatus status = state.surfaceCache->Acquire(CacheKind::FragmentMaskView, {.request = &target}, aux);
        status != OpStatus::Done) {
        return status;
    }
    constexpr uint32_t kDecompressSubOp = 3;
    constexpr uint32_t kCompressionSubOp = 4;
    MetadataRequest metadata;
    metadata.flags = MetadataRequest::kInPlace;
    // The metadata step differs for surfaces that have a compression plane.
    metadata.subOp = target.compressionPlane.allocation != 0 ? kCompressionSubOp : kDecompressSubOp;
    metadata.surface = target;
    if (OpStatus status = TranslateMetadataOp(*this, &state, metadata); status != OpStatus::Done) {
        return status;
    }
    SurfaceDesc expanded = target;
    // Once the metadata step has succeeded, the surface is described without fragment mask or fast
    // clear, so the passes below address its samples directly.
    expanded.flags &= ~(surface_flag::kFragmentMask | surface_flag::kHoldsFastClear);
    if (record.srcCount > 0) {
        return OpStatus::Incomplete;
    }
    const bool inPlace = CanResolveInPlace(record, expanded);
    record.runState |= op_run::kNotFirst;
    // The surface is expanded onto itself, so source and destination rectangles are the same.
    record.srcRects = record.dstRects;
    state.descCopies = {expanded, aux->surface};
    if (inPlace) {
        // The dispatch writes through both descriptors, the surface and its mask, so they are
        // bound as destinations and the sources are emptied.
        record.dstSurfaces = state.DescCopies();
        record.dstCount = 2;
        record.srcSurfaces = nullptr;
        record.srcCount = 0;
        record.path = op_path::kCompute;
        return RunComputeOp(record);
    }
    // The draw reads the surface and its mask as sources and writes only the expanded surface, so
    // the mask still has to be reset afterwards.
    record.srcSurfaces = state.DescCopies();
    record.srcCount = 2;
    record.dstSurfaces = &expanded;
    if (OpStatus status = RunDrawOp(record); status != OpStatus::Done) {
        return status;
    }
    // After the expansion sample n lies in fragment n, so the mask must say exactly that. It is
    // written as two raw colour words, low half first, over the whole mask surface.
    const uint64_t identity = IdentityFragmentMask(expanded);
    const InternalOpRect whole{0, 0, static_cast<int32_t>(aux->surface.width),
                               static_cast<int32_t>(aux->surface.height)};
    ClearRequest clear;
    clear.flags = kFragmentResetClearFlags;
    clear.rectCount = 1;
    clear.rects = &whole;
    clear.colorTarget = aux->surface;
    clear.writeMask = kAllChannels;
    clear.color = {Low32(identity), High32(identity), 0, 0};
    return TranslateClear(*this, &state, clear);
}

OpStatus InternalOpDevice::SplitDepthStencil(InternalOpRecord& record) {
    // Surfaces outside micro class 1 need no split and are drawn in one pass.
    if (!record.dstSurfaces || GetMicroClass(record.dstSurfaces[0]) != 1) {
        return ExecuteDraw(record);
    }
    cachedModeWord = 0;
    // One descriptor copy per plane, because PrepareDepthStencilPlane rewrites format, address and
    // tile mode in the descriptor it is given. A shared copy would carry the stencil plane's
    // values into the depth pass.
    std::array<SurfaceDesc, 2> planes = {record.dstSurfaces[0], record.dstSurfaces[0]};
    if (IsWideChip() && GetTilingMode(planes[0]) == TileMode::Thin2D) {
        record.writeMask &= ~kStencilWriteBit;
    }
    // Taken after the stencil bit may have been dropped, so the tests below see the reduced mask.
    // A mask of 3 runs both passes, and an empty one returns Done without a draw.
    const InternalOpRecord saved = record;
    if (saved.writeMask & kStencilWriteBit) {
        record.writeMask = kStencilWriteBit;
        record.dstSurfaces = &planes[0];
        const OpStatus status = ExecuteDraw(record);
        // Undoes the mask, the descriptor pointer and whatever the stencil pass changed in the
        // record, so the depth pass starts afresh. It comes before the status test so that a
        // failed stencil pass also hands back the caller's values.
        record = saved;
        if (status != OpStatus::Done) {
            return status;
        }
    }
    if (saved.writeMask & kDepthWriteBit) {
        record.writeMask = kDepthWriteBit;
        record.dstSurfaces = &planes[1];
        return ExecuteDraw(record);
    }
    return OpStatus::Done;
}

// Turns the destination into a view of the one plane the write mask selects. Depth wins if both
// bits are set, so the stencil plane is reached only by a mask without the depth bit, as
// SplitDepthStencil sets it.
void InternalOpDevice::PrepareDepthStencilPlane(InternalOpRecord& record) {
    if (!record.dstSurfaces || GetMicroClass(record.dstSurfaces[0]) != 1) {
        return;
    }
    SurfaceDesc& target = record.dstSurfaces[0];
    if (record.writeMask & kDepthWriteBit) {
        if (target.format == PixelFormat::D32FloatS8Packed) {
            target.format = PixelFormat::D32Float;
        }
        target.tileModeIndex = SelectModeWord(*record.state, record, target.tileModeIndex);
    } else if (record.writeMask & kStencilWriteBit) {
        StencilPlaneView(*record.state, record, target);
    }
}

// Redirects a descriptor in place to its stencil plane. The listed combined formats become 8-bit
// integers, others keep their format, and the main plane's address is overwritten, so a caller
// that still needs it must pass a copy.
void InternalOpDevice::StencilPlaneView(InternalOpState& state, const InternalOpRecord& record, SurfaceDesc& surface) {
    using enum PixelFormat;
    if (surface.format == D32FloatS8Packed || surface.format == D24UnormS8Uint || surface.format == D16UnormS8Uint) {
        surface.format = R8Uint;
    }
    surface.allocation = surface.stencilPlane.allocation;
    surface.offset = surface.stencilPlane.offset;
    surface.addressKey = surface.stencilPlane.addressKey;
    surface.tileModeIndex = SelectModeWord(state, record, surface.stencilTileModeIndex);
}

OpStatus InternalOpDevice::FillBuffer(InternalOpState& state, MemoryFillRequest& request) {
    // Cleared before the early returns, so a refused request does not keep an old count.
    request.remaining = 0;
    const bool words = request.flags & memory_flag::kWords;
    const uint64_t bytes = uint64_t{request.elementCount} * (words ? 4 : 1);
    if (request.flags & memory_flag::kCpuSource) {
        return OpStatus::NotSupported;
    }
    // Only word fills need alignment: offset 6 is refused for words but accepted for bytes.
    if ((bytes % 4 != 0 || Low32(request.offset) % 4 != 0) && words) {
        return OpStatus::NotSupported;
    }
    SurfaceDesc target = LinearBuffer(request.allocation, request.offset, request.elementCount,
                                      words ? PixelFormat::R32Uint : PixelFormat::R8Uint, request.cpuAddressHigh);
    const InternalOpRect rect{0, 0, static_cast<int32_t>(request.elementCount), 1};

    InternalOpRecord record;
    InitInternalOpRecord(*this, record);
    record.kind = OpKind::Clear;
    record.state = &state;
    record.writeMask = kAllChannels;
    // A path number above kDmaEngine falls back to 0.
    record.path = request.path <= op_path::kDmaEngine ? request.path : 0;
    record.mode = request.mode;
    record.flags = op_flag::kClearColor | (request.flags & memory_flag::kPredicated ? kMemoryPredicatedFlag : 0);
    record.runState |= op_run::kConvertedColor;
    record.dstSurfaces = &target;
    record.dstCount = 1;
    record.rectCount = 1;
    record.dstRects = &rect;
    // The two DMA paths get a byte value through RepeatByte, while the other paths take it as it
    // stands, for an 8-bit target.
    const bool repeatByte = (record.path == op_path::kCpDma || record.path == op_path::kDmaEngine) && !words;
    std::array<uint32_t, 4> value;
    value.fill(repeatByte ? RepeatByte(request.fillValue) : request.fillValue);
    // The record keeps a pointer, so the array has to live until Execute returns.
    record.convertedColor = value.data();
    // The destination's reference attribute travels in the tail's count word.
    record.tailCount = request.extra;
    // Only the kCpDma path accepts the extra word. On another path a nonzero one skips Execute,
    // and remaining stays 0.
    OpStatus status = request.extra != 0 && record.path != op_path::kCpDma ? OpStatus::InvalidRequest : OpStatus::Done;
    if (record.path == op_path::kDmaEngine && !(request.flags & kFillKeepsSubmit)) {
        record.options |= op_option::kLeadingZeroDword;
    }
    if (record.path == op_path::kCpDma && (request.flags & kFillPathOneBit)) {
        record.options |= op_option::kOtherEngine;
    }
    state.predicated = request.flags & memory_flag::kPredicated;
    if (status == OpStatus::Done) {
        status = Execute(record);
        // Converted from the target's elements back to the request's unit, so a word fill reports
        // words and a byte fill bytes.
        request.remaining = record.remaining * BytesOf(target.format) / (words ? 4 : 1);
    }
    return status;
}

// Copies bytes between two allocations with the same setup as FillBuffer: two linear surfaces of
// 8-bit elements, and one rectangle that serves as both source and destination. Requests with a
// CPU-side end are refused.
OpStatus InternalOpDevice::CopyBuffer(InternalOpState& state, MemoryCopyRequest& request) {
    request.remaining = 0;
    if (request.flags & (memory_flag::kCpuSource | memory_flag::kCpuDestination)) {
        return OpStatus::NotSupported;
    }
    SurfaceDesc source = LinearBuffer(request.srcAllocation, request.srcOffset, request.byteCount, PixelFormat::R8Uint,
                                      request.srcAddressHigh);
    SurfaceDesc target = LinearBuffer(request.dstAllocation, request.dstOffset, request.byteCount, PixelFormat::R8Uint,
                                      request.dstAddressHigh);
    if (request.flags & kCopySourceSrgbBit) {
        source.flags |= kSurfaceFromSrgb;
    }
    const InternalOpRect rect{0, 0, static_cast<int32_t>(request.byteCount), 1};

    InternalOpRecord record;
    InitInternalOpRecord(*this, record);
    record.kind = OpKind::Copy;
    record.state = &state;
    record.writeMask = kAllChannels;
    record.path = request.path <= op_path::kDmaEngine ? request.path : 0;
    record.mode = request.mode;
    record.flags = request.flags & memory_flag::kPredicated ? kMemoryPredicatedFlag : 0;
    record.srcSurfaces = &source;
    record.srcCount = 1;
    record.dstSurfaces = &target;
    record.dstCount = 1;
    record.rectCount = 1;
    record.srcRects = &rect;
    record.dstRects = &rect;
    record.tailCount = request.extra;
    // The same rule as for fills: a nonzero extra word is valid on the kCpDma path alone.
    OpStatus status = request.extra != 0 && record.path != op_path::kCpDma ? OpStatus::InvalidRequest : OpStatus::Done;
    if (record.path == op_path::kDmaEngine && !(request.flags & kCopyKeepsSubmit)) {
        record.options |= op_option::kLeadingZeroDword;
    }
    if (record.path == op_path::kCpDma && (request.flags & kCopyPathOneBit)) {
        record.options |= op_option::kOtherEngine;
    }
    state.predicated = request.flags & memory_flag::kPredicated;
    if (status == OpStatus::Done) {
        status = Execute(record);
        // One element is one byte here, so the caller reads the rest as a byte count.
        request.remaining = record.remaining * BytesOf(target.format);
    }
    return status;
}

}  // namespace yub::iop
