// Running one operation record: the preparation that rewrites the record into what a pass of the GPU family can
// take (metadata fills for whole depth clears, linear ranges folded into addresses, widened and split, private
// copies of descriptors), then the choice of the pass.

#include <algorithm>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// Takes one operation record from the path it asks for to the pass that runs it. Execute sends DMA
// records straight to their passes and draw records on to ExecuteDraw, depth and stencil splits
// excepted. ExecuteDraw has PrepareRecord rewrite the record in place, then picks the pass from
// the path, kind and flags that this leaves. A linear range is folded, widened and split in that
// order, and the sources are rewritten last. The rewritten rectangles and descriptor copies live
// in the record's InternalOpState and the record points into them, so the state must outlive the
// pass.
constexpr uint32_t kMetadataClearBit = 1 << 0;
constexpr uint32_t kMatchStoredDepth = 1 << 1;
constexpr uint32_t kMatchStoredStencil = 1 << 2;
// Longest clip list that UseDetailRects turns into drawn rectangles; a longer one stays a clip
// list.
constexpr uint32_t kMaxDetailRects = 1024;
// An operation kind that the translators of this library do not make; the hosts' requests may.
constexpr auto kLuminanceSourceKind = OpKind::SmallParameterBlockDraw;
constexpr auto kHighFlagsExemptKind = OpKind::LargeParameterBlockDraw;
// Bit 12 lies within kHighFlagBits, so CheckHighFlagsOp returns 1 for a record of this kind that
// carries it.
constexpr uint32_t kLuminanceSourceFlag = 1 << 12;
// Bits 7 and up: flags of 0x7F pass CheckHighFlagsOp for every kind, flags of 0x80 do not.
constexpr uint32_t kHighFlagBits = ~0x7Fu;

constexpr uint32_t kWideElementBytes = 16;
constexpr uint32_t kWordBytes = 4;

bool IsStencilDepthSource(PixelFormat format) {
    using enum PixelFormat;
    return format == D32FloatS8Uint || format == D32FloatS8Packed || format == D24UnormS8Uint || format == D24FloatS8 ||
           format == D16UnormS8Uint;
}

// The element value repeated over 32 bits.
uint32_t RepeatElement(uint32_t value, uint32_t bytes) {
    // The byte 0x5A becomes 0x5A5A5A5A and the half 0x1234 becomes 0x12341234; an element of any
    // other size comes back unchanged.
    switch (bytes) {
    case 1: return RepeatByte(value);
    case 2: return RepeatHalf(value);
    default: return value;
    }
}

}  // namespace

uint32_t CheckHighFlagsOp(const InternalOpRecord& record) {
    if ((record.flags & kHighFlagBits) == 0) {
        return 0;
    }
    return record.kind == kHighFlagsExemptKind ? 0 : 1;
}

// Only the draw path goes on past the switch. A record that arrives with the compute path already
// set gets NotSupported, because that path is chosen later, by PrepareRecord.
OpStatus InternalOpDevice::Execute(InternalOpRecord& record) {
    switch (record.path) {
    case op_path::kDraw: break;
    case op_path::kCpDma: return RunCpDmaOp(record);
    case op_path::kDmaEngine: return RunDmaCopyOp(record);
    default: return OpStatus::NotSupported;
    }
    // A dithered copy reads the dither surface as its second source: without the surface it would sample memory
    // at address 0, so the failure ends the copy before anything is written, and the next one tries again.
    if ((record.flags & op_flag::kPrepareFirst) && record.kind == OpKind::Copy) {
        if (OpStatus status = PrepareDitherSurface(record); status != OpStatus::Done) {
            return status;
        }
    }
    return record.kind == OpKind::SplitDepthStencil ? SplitDepthStencil(record) : ExecuteDraw(record);
}

OpStatus InternalOpDevice::ExecuteDraw(InternalOpRecord& record) {
    OpStatus status = PrepareRecord(record);
    // A MetadataPlaneCopy takes the compute path without a look at the mode, so the ban on compute
    // is enforced here for it.
    if (record.path == op_path::kCompute && record.mode == op_mode::kNoCompute) {
        status = OpStatus::NotSupported;
    }
    // This returns before the status is examined, so a compute-only record still on the draw path
    // yields NotSupported even when its preparation failed for another reason.
    if (record.path == op_path::kDraw && record.mode == op_mode::kComputeOnly) {
        return OpStatus::NotSupported;
    }
    if (status != OpStatus::Done) {
        return status;
    }
    if (record.path == op_path::kCompute) {
        return RunComputeOp(record);
    }
    if (record.path != op_path::kDraw) {
        return status;
    }
    // From here on the special passes are tried in turn. A resolve in another mode, or a color
    // clear without the metadata bit, matches none of them and ends in RunDrawOp.
    if (record.kind == OpKind::Resolve && record.resolveMode == resolve_mode::kFixedFunction) {
        return RunResolveOp(record);
    }
    if (record.kind == OpKind::Clear && (record.flags & kMetadataClearBit) && (record.flags & op_flag::kClearColor)) {
        return FastClearWithMetadata(record);
    }
    if (record.kind == OpKind::ExpandInPlace) {
        return ExpandInPlace(record);
    }
    return RunDrawOp(record);
}

// A count of 0 or a null array reads as not linear, so the first descriptor is touched only when
// there is one.
bool InternalOpDevice::IsSourceLinear(const InternalOpRecord& record) const {
    return record.srcCount > 0 && record.srcSurfaces && GetTilingMode(record.srcSurfaces[0]) == TileMode::LinearGeneral;
}

bool InternalOpDevice::IsDestinationLinear(const InternalOpRecord& record) const {
    return record.dstCount > 0 && record.dstSurfaces && GetTilingMode(record.dstSurfaces[0]) == TileMode::LinearGeneral;
}

// True for ranges of a single row in linear memory. The source is examined only when there is
// exactly one: a clear without sources qualifies on its destination alone.
bool InternalOpDevice::IsLinearBufferOp(const InternalOpRecord& record) const {
    if ((record.flags & op_flag::kNoBufferShortcut) || record.dstCount != 1 || !IsDestinationLinear(record) ||
        record.dstSurfaces[0].rowsPerSlice != 1) {
        return false;
    }
    return record.srcCount != 1 || (IsSourceLinear(record) && record.srcSurfaces[0].rowsPerSlice == 1);
}

OpStatus InternalOpDevice::PrepareRecord(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    OpStatus status = OpStatus::Done;
    // A refusal is stored in status instead of being returned, so the remaining steps still run
    // and the caller learns of it at the end.
    auto takeComputePath = [&] {
        if (record.mode == op_mode::kNoCompute) {
            status = OpStatus::NotSupported;
        } else {
            record.path = op_path::kCompute;
        }
    };

    const bool isClear = record.kind == OpKind::Clear;
    // This comes before the color conversion because a match points dstSurfaces at the depth
    // descriptor, and the conversion is skipped while dstSurfaces is null.
    if (isClear && HasOption(option_flag::kDepthMetadataClear) && record.depthSurface && record.dstRects &&
        ClearsDepthMetadataAsBuffer(record)) {
        takeComputePath();
    }
    if (isClear && (record.flags & op_flag::kClearColor) && !(record.runState & op_run::kConvertedColor) &&
        record.dstSurfaces && record.color) {
        ConvertClearColor(record);
    }

    if (record.kind == OpKind::MetadataPlaneCopy) {
        record.path = op_path::kCompute;
    } else if (record.kind == OpKind::SplitDepthStencil) {
        PrepareDepthStencilPlane(record);
    }

    // The rectangle is copied into the state, so only a single one can be folded.
    if (IsLinearBufferOp(record) && record.dstRects && record.rectCount <= 1 && FoldLinearRanges(record)) {
        takeComputePath();
    }

    // The same flag makes IsLinearBufferOp false, so a record sent to compute here has not been
    // folded.
    if (record.flags & op_flag::kNoBufferShortcut) {
        takeComputePath();
    }

    // The sources wait until now because folding and widening edit srcSurfaces[0] itself; copies
    // taken earlier would miss the new offset and format.
    if (record.srcCount > 0 && record.srcSurfaces) {
        PrepareSources(record);
    }
    return status;
}

// A clear of a whole depth surface that matches its stored values fills the depth metadata as a buffer.
bool InternalOpDevice::ClearsDepthMetadataAsBuffer(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    SurfaceDesc& depth = *record.depthSurface;
    const InternalOpRect& first = record.dstRects[0];
    // One of the two match flags is enough. The first rectangle must reach both far edges: on a
    // surface of 1920 by 1080, one that ends at column 1919 is refused.
    if ((depth.metaFlags & meta_flag::kStoreDepthMetadata) != 0 ||
        !(record.flags & (kMatchStoredDepth | kMatchStoredStencil)) ||
        first.right < static_cast<int32_t>(depth.width) || first.bottom < static_cast<int32_t>(depth.height)) {
        return false;
    }
    state.descCopies[0] = depth;
    // A plane the library cannot describe is not filled in place of the surface: the clear draws.
    if (!DescribeAsBuffer(state.descCopies[0], depth)) {
        return false;
    }
    // The record's fields change only after DescribeAsBuffer has succeeded, so a false return
    // leaves them fit for the ordinary clear. The rectangle and the depth descriptor now come from
    // the state, while dstSurfaces refers to the descriptor that the record came with.
    state.dstRectCopy = {0, 0, static_cast<int32_t>(depth.width), static_cast<int32_t>(depth.height)};
    record.dstRects = &state.dstRectCopy;
    record.dstSurfaces = &depth;
    record.writeMask = kAllChannels;
    record.rectCount = 1;
    record.dstCount = 1;
    record.depthSurface = &state.descCopies[0];
    return true;
}

// A buffer operation's rectangles start at the buffer's first element: their left edges move into the offsets. The
// range is then split into pieces that the draw path takes, or it takes the compute path.
bool InternalOpDevice::FoldLinearRanges(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    const bool isClear = record.kind == OpKind::Clear;
    SurfaceDesc& destination = record.dstSurfaces[0];
    const uint32_t bytes = BytesOf(destination.format);
    // Saved before any widening, so that the state still knows the element format the operation
    // started with.
    state.dstFormat = destination.format;
    state.dstRectCopy = record.dstRects[0];
    record.dstRects = &state.dstRectCopy;
    // With 4-byte elements, a rectangle from 16 to 80 adds 64 bytes to the offset and becomes 0 to
    // 64. The right edge has to move before the left is zeroed, and the widening cast keeps a
    // large product from overflowing 32 bits. The rectangle is a copy in the state, but the offset
    // changes in the record's own descriptor.
    auto fold = [bytes](SurfaceDesc& surface, InternalOpRect& rect) {
        if (rect.left != 0) {
            surface.offset += static_cast<uint64_t>(rect.left) * bytes;
            rect.right -= rect.left;
            rect.left = 0;
        }
    };
    fold(destination, state.dstRectCopy);
    if (record.srcCount == 1 && record.srcRects) {
        state.srcFormat = record.srcSurfaces[0].format;
        state.srcRectCopy = record.srcRects[0];
        record.srcRects = &state.srcRectCopy;
        fold(record.srcSurfaces[0], state.srcRectCopy);
    }
    // The color must be in the state before WidenLinearFormat runs, since that builds its repeated
    // value from the state's first word. With neither pointer set, the state's words stay as they
    // are.
    if (isClear && (record.runState & op_run::kConvertedColor)) {
        const uint32_t* words = record.convertedColor ? record.convertedColor : record.color;
        if (words) {
            std::copy_n(words, 4, state.convertedColor.begin());
        }
        record.convertedColor = state.convertedColor.data();
    }
    // Widening goes before the split so that fewer elements have to be laid out: 4096 elements of
    // one byte can become 256 of sixteen.
    WidenLinearFormat(record);
    bool compute = false;
    if (record.mode == op_mode::kComputeOnly) {
        record.path = op_path::kCompute;
    } else {
        // A refused split is no error here; it asks PrepareRecord for the compute path, which
        // fails only if the mode forbids compute.
        compute = SplitLinearRange(record) != OpStatus::Done;
    }
    // The split pieces stack down the rows, so an area counts its own rows only.
    uint32_t elements = 0;
    // A count of 0 is still read as one rectangle, and a negative width or height counts as 0.
    // With an extent of 100, a range of 250 elements was split into 100 by 2 and 50 by 1, which
    // gives 200 + 50 = 250 again.
    for (uint32_t i = 0; i < std::max(record.rectCount, 1u); ++i) {
        const InternalOpRect& rect = record.dstRects[i];
        elements +=
            static_cast<uint32_t>(std::max(rect.Width(), 0)) * static_cast<uint32_t>(std::max(rect.Height(), 0));
    }
    record.remaining = elements;
    return compute;
}

// The sources that an operation reads beside its first, or in place of it: the destination, the prepared surface,
// a luminance source read as two channels, or the depth and the stencil of a depth source.
void InternalOpDevice::PrepareSources(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    // When both flags are set, this branch wins and the prepared surface is not bound. A record
    // without a destination gets an empty second descriptor.
    if (record.flags & op_flag::kSourceAndDestination) {
        state.descCopies = {record.srcSurfaces[0], record.dstSurfaces ? record.dstSurfaces[0] : SurfaceDesc{}};
        record.srcSurfaces = state.DescCopies();
        record.srcCount = 2;
    } else if (record.flags & op_flag::kPrepareFirst) {
        state.descCopies = {record.srcSurfaces[0], state.prepDesc};
        record.srcSurfaces = state.DescCopies();
        record.srcCount = 2;
    }

    if (record.kind == kLuminanceSourceKind && (record.flags & kLuminanceSourceFlag) &&
        record.srcSurfaces[0].format == PixelFormat::L8A8Unorm) {
        state.descCopies[0] = record.srcSurfaces[0];
        if (record.srcCount > 1) {
            state.descCopies[1] = record.srcSurfaces[1];
        }
        // The format has to be saved before the copy is retyped below. Only the copy changes, so
        // the caller's descriptor keeps L8A8Unorm.
        state.srcFormat = state.descCopies[0].format;
        record.srcSurfaces = state.DescCopies();
        state.descCopies[0].format = PixelFormat::R8G8Unorm;
    }

    // Records that were given a second source above have a count of 2 and so skip this pairing.
    if (record.srcCount == 1 && IsStencilDepthSource(record.srcSurfaces[0].format)) {
        state.descCopies = {record.srcSurfaces[0], record.srcSurfaces[0]};
        SurfaceDesc& depth = state.descCopies[0];
        SurfaceDesc& stencil = state.descCopies[1];
        // When this holds, the second copy moves to the stencil plane and reads as I8Uint.
        // Otherwise both copies stay identical, and BuildImageDescriptor can still tell them apart
        // by slot: it reads a depth-stencil format in slot 1 as unsigned integers.
        if (MicroTileModeIs2(depth)) {
            stencil.allocation = stencil.stencilPlane.allocation;
            stencil.offset = stencil.stencilPlane.offset;
            stencil.addressKey = stencil.stencilPlane.addressKey;
            stencil.format = PixelFormat::I8Uint;
            if (depth.format == PixelFormat::D32FloatS8Uint || depth.format == PixelFormat::D32FloatS8Packed) {
                depth.format = PixelFormat::D32Float;
            }
        }
        record.srcSurfaces = state.DescCopies();
        record.srcCount = 2;
    }
}

// Covers the same bytes with fewer, larger elements. It relies on FoldLinearRanges having filled
// the state's rectangles and moved the left edges into the offsets, because the alignment tests
// look at the offsets alone. A record that fits neither case stays as it was.
void InternalOpDevice::WidenLinearFormat(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    SurfaceDesc& destination = record.dstSurfaces[0];
    InternalOpRect& dstRect = state.dstRectCopy;
    const uint32_t bytes = BytesOf(destination.format);
    const auto n = static_cast<uint64_t>(std::max(dstRect.Width(), 0)) * bytes;

    if (record.kind == OpKind::Clear && (record.runState & op_run::kConvertedColor)) {
        const FormatRecord* format = RecordOf(destination.format);
        // Only the first color word is repeated over the wide element, so a format with several
        // components cannot be widened for a clear.
        if (!format || format->componentCount != 1 || bytes == 0) {
            return;
        }
        PixelFormat widened = destination.format;
        // 48 bytes at offset 32 become 3 elements of 16 bytes. 20 bytes of R8Uint at offset 4 fail
        // that test but pass the next and become 5 of R32Uint; 18 bytes keep their format.
        if (n % kWideElementBytes == 0 && destination.offset % kWideElementBytes == 0) {
            widened = PixelFormat::R32G32B32A32Uint;
        } else if (n % kWordBytes == 0 && destination.offset % kWordBytes == 0 &&
                   state.dstFormat == PixelFormat::R8Uint) {
            widened = PixelFormat::R32Uint;
        }
        if (widened == state.dstFormat || widened == destination.format) {
            return;
        }
        const uint32_t newBytes = BytesOf(widened);
        const auto elements = static_cast<uint32_t>(n / newBytes);
        dstRect.right = dstRect.left + static_cast<int32_t>(elements);
        destination.width = destination.pitch = elements;
        destination.format = widened;
        // Every byte of a widened element must repeat the old element, whatever its width.
        state.convertedColor.fill(RepeatElement(state.convertedColor[0], bytes));
        record.convertedColor = state.convertedColor.data();
        record.runState |= op_run::kViewChanged;
        return;
    }

    if (record.kind != OpKind::Copy || record.srcCount != 1 || !record.srcRects) {
        return;
    }
    SurfaceDesc& source = record.srcSurfaces[0];
    const bool bothWide =
        source.format == PixelFormat::R32G32B32A32Uint && destination.format == PixelFormat::R32G32B32A32Uint;
    // Raw wide elements only keep a copy exact when the two sides share their format.
    if (bothWide || source.format != destination.format || n % kWideElementBytes != 0 ||
        source.offset % kWideElementBytes != 0 || destination.offset % kWideElementBytes != 0) {
        return;
    }
    const auto elements = static_cast<uint32_t>(n / kWideElementBytes);
    for (SurfaceDesc* surface : {&source, &destination}) {
        surface->format = PixelFormat::R32G32B32A32Uint;
        surface->width = surface->pitch = elements;
    }
    // Both rectangles get the same element count, which also meets the equal-width test in
    // SplitLinearRange.
    dstRect.right = dstRect.left + static_cast<int32_t>(elements);
    state.srcRectCopy.right = state.srcRectCopy.left + static_cast<int32_t>(elements);
    record.runState |= op_run::kViewChanged;
}

// Lays a one-row range over the rows of a view that is GetMaxExtent wide: element k lands in
// column k % extent of row k / extent. The extent divides the length, so it must not be 0. Both
// refusals come before the first write, which leaves the record intact for the compute path.
OpStatus InternalOpDevice::SplitLinearRange(InternalOpRecord& record) {
    const auto extent = static_cast<uint32_t>(GetMaxExtent());
    InternalOpState& state = *record.state;
    SurfaceDesc& destination = record.dstSurfaces[0];
    SurfaceDesc* source = record.srcCount == 1 && record.srcRects ? &record.srcSurfaces[0] : nullptr;
    // Source and destination must be equally wide because one list of split rectangles will serve
    // both.
    if (record.path == op_path::kCompute || Low32(destination.offset) != 0 || (source && Low32(source->offset) != 0) ||
        record.rectCount != 1 || (source && record.srcRects[0].Width() != record.dstRects[0].Width())) {
        return OpStatus::NotSupported;
    }
    const auto n = static_cast<uint32_t>(std::max(record.dstRects[0].Width(), 0));
    const uint32_t fullRows = n / extent;
    const uint32_t rest = n % extent;
    // With an extent of 100, 25050 elements make 250 full rows and a rest of 50. That is 2 full
    // squares, 1 shorter block and 1 partial row, so 4 rectangles.
    const uint32_t count = fullRows / extent + (fullRows % extent != 0 ? 1 : 0) + (rest != 0 ? 1 : 0);
    if (count > InternalOpState::kMaxSplitRects) {
        return OpStatus::Incomplete;
    }
    record.runState |= op_run::kSplitLinearRange;
    record.rectCount = count;
    // The pieces stack down the rows of an extent-wide view, so the view is as high as they need.
    const uint32_t rows = std::max(extent, fullRows + (rest != 0 ? 1 : 0));
    // The list holds a null pointer when there is no source to reshape. With more than one row per
    // slice, IsBufferView no longer holds for the view, and it is bound as an image.
    for (SurfaceDesc* surface : {&destination, source}) {
        if (surface) {
            surface->width = surface->pitch = extent;
            surface->height = surface->rowsPerSlice = rows;
            SetModeIndex(*surface, TileMode::LinearAligned, 0, 0, nullptr);
        }
    }
    const auto side = static_cast<int32_t>(extent);
    uint32_t rowsLeft = fullRows;
    int32_t top = 0;
    uint32_t written = 0;
    // The comparison is strict so that the last block falls to the test below: 200 rows at an
    // extent of 100 give one square here and one there, matching the count of 2.
    while (rowsLeft > extent) {
        state.splitRects[written++] = {0, top, side, top + side};
        top += side;
        rowsLeft -= extent;
    }
    if (rowsLeft > 0) {
        state.splitRects[written++] = {0, top, side, top + static_cast<int32_t>(rowsLeft)};
        top += static_cast<int32_t>(rowsLeft);
    }
    // The leftover elements take a single row under the full ones; in the example of 25050
    // elements it is {0, 250, 50, 251}.
    if (rest != 0) {
        state.splitRects[written++] = {0, top, static_cast<int32_t>(rest), top + 1};
    }
    record.dstRects = state.splitRects.data();
    if (source) {
        record.srcRects = state.splitRects.data();
    }
    PromoteToTiledLayout(record);
    return OpStatus::Done;
}

// Swaps the roles of one drawn rectangle and its clip list: the clips are drawn, and the old
// rectangle becomes the only clip. The covered area is the same either way, since an intersection
// does not depend on order. Source and destination rectangles must match, because the clips then
// serve as source rectangles too.
void InternalOpDevice::UseDetailRects(InternalOpRecord& record) const {
    const bool sameRect = !record.srcRects || (record.dstRects && record.srcRects[0] == record.dstRects[0]);
    const bool rotationBitsAgree =
        ((record.flags & op_flag::kRotated) != 0) == ((record.flags & op_flag::kVertexSwitch) != 0);
    if (record.rectCount != 1 || !sameRect || !rotationBitsAgree || record.clipRectCount < 1 ||
        record.clipRectCount > kMaxDetailRects || !record.clipRects) {
        return;
    }
    // Saved first, because dstRects is overwritten before the old rectangle is stored as the clip.
    const InternalOpRect* single = record.dstRects;
    record.rectCount = record.clipRectCount;
    record.dstRects = record.clipRects;
    if (record.srcRects) {
        record.srcRects = record.clipRects;
    }
    record.clipRects = single;
    record.clipRectCount = 1;
}

}  // namespace yub::iop
