// The GPU path of copies and scaled blits: the request turned into one record, run once per selected sample, with
// YUV sources and destinations taken apart into their planes or viewed through their packed elements.

#include <algorithm>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// One row of a translation table: FillCopyRecord ORs `recordBit` into a word of the record when
// the request has `requestBit`.
struct FlagMove {
    uint32_t requestBit;
    uint32_t recordBit;
};

// Record flags 24 and 25, which nothing reads.
constexpr uint32_t kRecordPassedOn24 = 1 << 24;
constexpr uint32_t kRecordPassedOn25 = 1 << 25;

// Request bits and the record flags they become.
constexpr FlagMove kFlagMoves[] = {
    {copy_flag::kToSrgb, op_flag::kToSrgb},
    {copy_flag::kSourceFormatConstants, op_flag::kSourceFormatConstants},
    {copy_flag::kSourceAndDestination, op_flag::kSourceAndDestination},
    {copy_flag::kColorMatrix, op_flag::kColorMatrix},
    {copy_flag::kBilinear, op_flag::kBilinear},
    {copy_flag::kFromSrgb, op_flag::kFromSrgb},
    {copy_flag::kPrepareFirst, op_flag::kPrepareFirst},
    {copy_flag::kNoBufferShortcut, op_flag::kNoBufferShortcut},
    {copy_flag::kRotationTables, op_flag::kRotationTables},
    {copy_flag::kRotation, op_flag::kRotated},
    {copy_flag::kVertexSwitch, op_flag::kVertexSwitch},
    {copy_flag::kPassedOn13, kRecordPassedOn24},
    {copy_flag::kPassedOn14, kRecordPassedOn25},
    {copy_flag::kConstantBlend, op_flag::kConstantBlend},
    {copy_flag::kMirrorA, op_flag::kMirrorX},
    {copy_flag::kMirrorB, op_flag::kMirrorY},
};
// These bits land in the record's `options` and `runState` words rather than in `flags`, so they
// need tables of their own.
constexpr FlagMove kOptionMoves[] = {{copy_flag::kReducedRaster, op_option::kReducedRaster}};
constexpr FlagMove kRunStateMoves[] = {{copy_flag::kNotFirst, op_run::kNotFirst},
                                       {copy_flag::kNotLast, op_run::kNotLast}};

// A single rectangle is drawn with the constants of a downsample.
constexpr uint32_t kSingleRectFlag = op_flag::kDownsampleConstants;
// Bounds the sample loop of TranslateCopy, so mask bits from 4 upwards start no pass.
constexpr uint32_t kSamplesPerPass = 4;
constexpr uint32_t kMemoryCopySourceSrgb = 1 << 4;
constexpr uint32_t kSurfaceSrgbRead = 1 << 8;

// Every format but the three-plane one counts as two planes, including a packed source that
// reaches CopyFromYuv.
uint32_t PlanesOf(PixelFormat format) {
    return format == PixelFormat::Yuv420ThreePlanes ? 3 : 2;
}

// Rectangles that a YUV route rewrites, in a block of the library's allocator.
class RectCopy {
public:
    // A count of zero allocates nothing and leaves the pointer null, which Ok() tells apart from a
    // failed allocation. Otherwise `rects` must hold `count` readable entries.
    RectCopy(const InternalOpRect* rects, uint32_t count)
        : rects_(count ? static_cast<InternalOpRect*>(InternalOpAlloc(count * sizeof(InternalOpRect))) : nullptr),
          count_(count) {
        if (rects_) {
            std::copy_n(rects, count, rects_);
        }
    }
    ~RectCopy() { InternalOpFree(rects_); }
    // The block has one owner; a copied object would free it a second time.
    RectCopy(const RectCopy&) = delete;
    RectCopy& operator=(const RectCopy&) = delete;

    bool Ok() const { return rects_ != nullptr || count_ == 0; }
    InternalOpRect* Data() { return rects_; }
    // Empty after a failed allocation, so a loop over it never touches a null block.
    std::span<InternalOpRect> All() { return {rects_, rects_ ? count_ : 0}; }

private:
    InternalOpRect* rects_;
    uint32_t count_;
};

// Picks and runs the route for one sample pass. It owns nothing: the device, record and request
// must outlive it. The record and surfaces serve again for the next sample, so the planar routes
// put back what they change and keep only the count of rectangles done.
class CopyTranslation {
public:
    CopyTranslation(InternalOpDevice& device, InternalOpRecord& record, const CopyRequest& request)
        : device_(device), record_(record), request_(request) {}

    OpStatus RoutePass(SurfaceDesc& source, SurfaceDesc& destination);

private:
    OpStatus CopyFromYuv(SurfaceDesc& source);
    OpStatus CopyPackedToPacked(SurfaceDesc& source, SurfaceDesc& destination);
    OpStatus CopyPlanarToPacked(SurfaceDesc& source, SurfaceDesc& destination);
    OpStatus CopyPlanarToPlanar(SurfaceDesc& source, SurfaceDesc& destination);
    // The two ways of a planar copy: all planes at once, or the luma plane and then the chroma planes in turn. The
    // caller puts the record and the surfaces back.
    OpStatus CopyPlanesAsOneBlock(SurfaceDesc& source, SurfaceDesc& destination);
    OpStatus CopyPlanesInTurn(SurfaceDesc& source, SurfaceDesc& destination);
    // One operation of a sequence: the first, a middle one or the last.
    OpStatus ExecuteStep(bool first, bool last);
    // The planes of the source into the packed destination's planes, its rectangles counted in packed elements.
    OpStatus CopyIntoPackedPlanes(SurfaceDesc& source, SurfaceDesc& destination, uint32_t sourcePlanes,
                                  uint32_t pixelsPerElement);
    // Runs the record as `alter` changes it, then puts it back, but for the rectangles it did.
    template <typename F>
    OpStatus ExecuteAltered(F&& alter);

    InternalOpDevice& device_;
    InternalOpRecord& record_;
    const CopyRequest& request_;
};

// Writing YUV needs a YUV source, and a planar destination needs a planar one; the other pairings
// are refused before anything runs. The parameters must be the surfaces that the record points to,
// since some routes change them in place and expect Execute to see it.
OpStatus CopyTranslation::RoutePass(SurfaceDesc& source, SurfaceDesc& destination) {
    const bool sourceYuv = IsYuv(source.format);
    const bool destinationYuv = IsYuv(destination.format);
    if (!sourceYuv && !destinationYuv) {
        device_.UseDetailRects(record_);
        return device_.Execute(record_);
    }
    if (!sourceYuv) {
        return OpStatus::NotSupported;
    }
    if (!destinationYuv) {
        return CopyFromYuv(source);
    }
    const bool sourcePlanar = IsPlanarYuv(source.format);
    const bool destinationPlanar = IsPlanarYuv(destination.format);
    if (sourcePlanar && destinationPlanar) {
        return CopyPlanarToPlanar(source, destination);
    }
    if (sourcePlanar) {
        return CopyPlanarToPacked(source, destination);
    }
    if (destinationPlanar) {
        return OpStatus::NotSupported;
    }
    return CopyPackedToPacked(source, destination);
}

template <typename F>
OpStatus CopyTranslation::ExecuteAltered(F&& alter) {
    // This copies the record's pointers, not what they point to. Putting it back also drops the
    // pointers that `alter` set to the caller's local planes and rectangles, which end with that
    // caller.
    const InternalOpRecord saved = record_;
    alter(record_);
    const OpStatus status = device_.Execute(record_);
    // The count is read before the restore, which would otherwise wipe out the progress that
    // ReportRemaining needs.
    const uint32_t done = record_.nextRect;
    record_ = saved;
    record_.nextRect = done;
    return status;
}

// Turns YUV into a destination that is not YUV by reading the planes as separate surfaces and
// applying a color matrix.
OpStatus CopyTranslation::CopyFromYuv(SurfaceDesc& source) {
    std::array<SurfaceDesc, 3> planes;
    planes[0] = source;
    ExpandYuvPlanes(source.format, request_.srcOffset, planes, false);
    return ExecuteAltered([&](InternalOpRecord& record) {
        record.kind = OpKind::CopyFromYuv;
        record.srcCount = PlanesOf(source.format);
        // Without a matrix in the request the device's own is used, and the flag is set with it.
        // With one, the pointer from FillCopyRecord stays in place.
        if ((record.flags & op_flag::kColorMatrix) == 0) {
            record.flags |= op_flag::kColorMatrix;
            record.colorMatrix = &device_.colorMatrix.offset[0];
        }
        record.srcSurfaces = planes.data();
    });
}

// Equal sizes allow a raw copy of elements. A scaled copy into packed 4:2:2 has to go through the
// planes, because there one element carries samples of more than one pixel.
OpStatus CopyTranslation::CopyPackedToPacked(SurfaceDesc& source, SurfaceDesc& destination) {
    // Without source rectangles the source is addressed like the destination.
    const bool sameSize =
        !record_.srcRects || (record_.dstRects && record_.srcRects[0].Width() == record_.dstRects[0].Width() &&
                              record_.srcRects[0].Height() == record_.dstRects[0].Height());
    if (!sameSize && IsPackedYuv422(destination.format)) {
        // The lower bound of 1 keeps the divisor used on the rectangles from being zero.
        return CopyIntoPackedPlanes(source, destination, 2, std::max(PixelsPerElement(destination.format), 1u));
    }
    // The raw element follows from the destination's format alone and is given to both surfaces.
    // It is an integer format of the pixel's size: two bytes for packed 4:2:2, four for VUYA.
    PixelFormat element = PixelFormat::Unknown;
    if (IsPackedYuv422(destination.format)) {
        element = PixelFormat::R8G8Uint;
    } else if (destination.format == PixelFormat::Yuv444VUYA) {
        element = PixelFormat::B8G8R8A8Uint;
    } else {
        return OpStatus::NotSupported;
    }
    const PixelFormat sourceFormat = source.format;
    const PixelFormat destinationFormat = destination.format;
    // The record points to these same two objects, so the change reaches Execute without touching
    // the record. Both formats must be put back afterwards, or the next sample's pass would no
    // longer see YUV surfaces.
    source.format = destination.format = element;
    device_.UseDetailRects(record_);
    const OpStatus status = device_.Execute(record_);
    source.format = sourceFormat;
    destination.format = destinationFormat;
    return status;
}

// Only one packed layout is accepted as the destination. Its elements hold two pixels each, hence
// the 2 passed on.
OpStatus CopyTranslation::CopyPlanarToPacked(SurfaceDesc& source, SurfaceDesc& destination) {
    if (destination.format != PixelFormat::Yuv422Y0UY1V) {
        return OpStatus::NotSupported;
    }
    return CopyIntoPackedPlanes(source, destination, PlanesOf(source.format), 2);
}

OpStatus CopyTranslation::CopyIntoPackedPlanes(SurfaceDesc& source, SurfaceDesc& destination, uint32_t sourcePlanes,
                                               uint32_t pixelsPerElement) {
    // `sources`, `targets` and `rects` live on this stack frame or are owned by it. The record
    // refers to them only inside ExecuteAltered, which restores the old pointers before they go
    // away.
    std::array<SurfaceDesc, 3> sources;
    sources[0] = source;
    ExpandYuvPlanes(source.format, request_.srcOffset, sources, false);
    std::array<SurfaceDesc, 3> targets;
    targets[0] = destination;
    ExpandYuvPlanes(destination.format, request_.dstOffset, targets, true);
    // The rectangles are copied because they belong to the request, and dividing them in place
    // would divide them again on the next sample.
    RectCopy rects(record_.dstRects, record_.rectCount);
    if (!rects.Ok()) {
        return OpStatus::OutOfMemory;
    }
    for (InternalOpRect& rect : rects.All()) {
        // Only the horizontal edges shrink, as an element spans pixels of one row: with 2 pixels
        // per element, 10 to 110 becomes 5 to 55. The cast keeps the division signed; an unsigned
        // divisor would turn a negative edge into a huge value.
        rect.left /= static_cast<int32_t>(pixelsPerElement);
        rect.right /= static_cast<int32_t>(pixelsPerElement);
    }
    return ExecuteAltered([&](InternalOpRecord& record) {
        record.kind = OpKind::CopyToPackedYuv;
        record.srcSurfaces = sources.data();
        record.srcCount = sourcePlanes;
        record.dstSurfaces = targets.data();
        record.dstRects = rects.Data();
    });
}

// All planes at once, as one block of raw elements: the widest element that the source's alignment allows, over
// rows half as many again as the luma plane's.
OpStatus CopyTranslation::CopyPlanesAsOneBlock(SurfaceDesc& source, SurfaceDesc& destination) {
    PixelFormat element = PixelFormat::R8Uint;
    uint32_t packing = 1;
    // The bit is cleared first, so that it ends up set only when the elements are wider than a
    // byte.
    record_.runState &= ~op_run::kViewChanged;
    if (device_.IsViewAligned(source, 16)) {
        element = PixelFormat::R32G32B32A32Uint;
        packing = 16;
    } else if (device_.IsViewAligned(source, 4)) {
        element = PixelFormat::R8G8B8A8Uint;
        packing = 4;
    }
    if (packing > 1) {
        record_.runState |= op_run::kViewChanged;
    }
    for (SurfaceDesc* surface : {&source, &destination}) {
        // In 4:2:0 the chroma takes half as many bytes as the luma. With a pitch of 1024, 720 rows
        // and 16-byte elements, the block becomes 64 elements wide and 1080 rows high.
        surface->rowsPerSlice = surface->rowsPerSlice * 3 / 2;
        surface->format = element;
        surface->pitch /= packing;
        // The width is taken from the pitch, so the padding at the end of each row is copied too.
        // That keeps the chroma bytes in place, whatever their own row length.
        surface->width = surface->pitch;
        surface->height = surface->rowsPerSlice;
    }
    const InternalOpRect srcRect{0, 0, static_cast<int32_t>(source.width), static_cast<int32_t>(source.height)};
    const InternalOpRect dstRect{0, 0, static_cast<int32_t>(destination.width),
                                 static_cast<int32_t>(destination.height)};
    // One rectangle per surface replaces the request's list. Both are locals, valid only during
    // this Execute; CopyPlanarToPlanar puts the old pointers back.
    record_.rectCount = 1;
    record_.srcRects = &srcRect;
    record_.dstRects = &dstRect;
    return device_.Execute(record_);
}

// Both bits are rewritten on each call, replacing whatever the request had set. A first step
// carries only kNotLast, a middle one both bits, and a last one only kNotFirst.
OpStatus CopyTranslation::ExecuteStep(bool first, bool last) {
    record_.runState &= ~(op_run::kNotFirst | op_run::kNotLast);
    record_.runState |= (first ? 0 : op_run::kNotFirst) | (last ? 0 : op_run::kNotLast);
    return device_.Execute(record_);
}

// The luma plane in bytes, then over rectangles of half the size the chroma: one plane of byte pairs, or two of
// bytes, each after the luma plane.
OpStatus CopyTranslation::CopyPlanesInTurn(SurfaceDesc& source, SurfaceDesc& destination) {
    // The plane offsets and sizes below are worked out from these copies, since `source` and
    // `destination` are changed between the steps.
    const SurfaceDesc savedSource = source;
    const SurfaceDesc savedDestination = destination;
    // Missing source rectangles give an empty copy, which still passes Ok(), and the record then
    // keeps its null pointer.
    RectCopy srcRects(record_.srcRects, record_.srcRects ? record_.rectCount : 0);
    RectCopy dstRects(record_.dstRects, record_.rectCount);
    if (!srcRects.Ok() || !dstRects.Ok()) {
        return OpStatus::OutOfMemory;
    }
    if (record_.srcRects) {
        record_.srcRects = srcRects.Data();
    }
    record_.dstRects = dstRects.Data();
    source.format = destination.format = PixelFormat::R8Uint;
    // A step that does not end in Done stops the sequence, so the chroma is not started after an
    // unfinished luma plane.
    if (OpStatus status = ExecuteStep(true, false); status != OpStatus::Done) {
        return status;
    }
    // Each step goes through the whole list again, so the count from the luma plane must not carry
    // over.
    record_.nextRect = 0;
    for (std::span<InternalOpRect> rects : {srcRects.All(), dstRects.All()}) {
        for (InternalOpRect& rect : rects) {
            // Halves every edge for the chroma planes: {16, 8, 656, 488} becomes {8, 4, 328, 244}.
            // The shift rounds odd edges down, so 5 becomes 2.
            rect = {rect.left >> 1, rect.top >> 1, rect.right >> 1, rect.bottom >> 1};
        }
    }
    // The luma plane's size in bytes, at one byte per pixel. The 64-bit operand keeps a large
    // product from wrapping at 32 bits.
    const uint64_t sourceLuma = uint64_t{savedSource.height} * savedSource.pitch;
    const uint64_t destinationLuma = uint64_t{savedDestination.height} * savedDestination.pitch;
    for (SurfaceDesc* surface : {&source, &destination}) {
        surface->width /= 2;
        surface->pitch /= 2;
        surface->height /= 2;
        surface->rowsPerSlice = surface->height;
    }
    // With two planes, one step finishes the chroma: its elements are byte pairs, so half the
    // pitch in elements is still the luma's pitch in bytes.
    if (savedSource.format != PixelFormat::Yuv420ThreePlanes) {
        source.format = destination.format = PixelFormat::R8G8Uint;
        source.offset = savedSource.offset + sourceLuma;
        destination.offset = savedDestination.offset + destinationLuma;
        return ExecuteStep(false, true);
    }
    // The surface offset already holds the request's whole offset. Taking half of it off leaves
    // the other half, in keeping with chroma rows of half the length.
    source.offset = savedSource.offset + sourceLuma - (request_.srcOffset >> 1);
    destination.offset = savedDestination.offset + destinationLuma - (request_.dstOffset >> 1);
    if (OpStatus status = ExecuteStep(false, false); status != OpStatus::Done) {
        return status;
    }
    record_.nextRect = 0;
    // The first chroma plane has half the pitch and half the height, so the second starts a
    // quarter of the luma size later. For 1024 by 720 the luma takes 737280 bytes and this step
    // adds 184320.
    source.offset += sourceLuma / 4;
    destination.offset += destinationLuma / 4;
    return ExecuteStep(false, true);
}

// Chooses between the two ways and undoes their changes to the record and the surfaces, whichever
// status comes back.
OpStatus CopyTranslation::CopyPlanarToPlanar(SurfaceDesc& source, SurfaceDesc& destination) {
    const SurfaceDesc savedSource = source;
    const SurfaceDesc savedDestination = destination;
    const InternalOpRecord saved = record_;
    // Both lists must be present, and their first rectangles must cover the surfaces; a missing
    // list leads to the copy plane by plane.
    const bool whole = record_.srcRects && record_.dstRects && CoversWhole(record_.srcRects[0], source) &&
                       CoversWhole(record_.dstRects[0], destination);
    // Equal pitches are needed for the single block, because its rows are copied as they lie in
    // memory and would otherwise not line up.
    const OpStatus status = source.pitch == destination.pitch && whole ? CopyPlanesAsOneBlock(source, destination)
                                                                       : CopyPlanesInTurn(source, destination);
    // The record and the surfaces go back as they were, but for the rectangles done.
    const uint32_t done = record_.nextRect;
    record_ = saved;
    record_.nextRect = done;
    source = savedSource;
    destination = savedDestination;
    return status;
}

// The copy's record, reading `source` and writing `destination`. A single-rectangle request that the record cannot
// keep is not supported.
OpStatus FillCopyRecord(InternalOpDevice& device, InternalOpState* state, CopyRequest& request,
                        InternalOpRecord& record, SurfaceDesc& source, SurfaceDesc& destination) {
    const uint32_t flags = request.flags;
    InitInternalOpRecord(device, record);
    // Such a destination is attached as the depth surface and not as an ordinary target, and the
    // kFlagged bit then has no say in the record's kind.
    if (device.MicroTileModeIs2(destination)) {
        record.kind = OpKind::CopyToTileClassTarget;
        record.depthSurface = &destination;
    } else {
        record.kind = flags & copy_flag::kFlagged ? OpKind::FlaggedCopy : OpKind::Copy;
        record.dstSurfaces = &destination;
        record.dstCount = 1;
    }
    for (const FlagMove& move : kFlagMoves) {
        record.flags |= flags & move.requestBit ? move.recordBit : 0;
    }
    for (const FlagMove& move : kOptionMoves) {
        record.options |= flags & move.requestBit ? move.recordBit : 0;
    }
    for (const FlagMove& move : kRunStateMoves) {
        record.runState |= flags & move.requestBit ? move.recordBit : 0;
    }
    if (HasListedAlpha(source.format)) {
        record.flags |= op_flag::kSourceHasAlpha;
    }
    if (destination.flags & surface_flag::kPerPixelSamplePositions) {
        record.options |= op_option::kPerPixelPositions;
    }
    record.param = request.param;
    record.mode = request.mode;
    record.state = state;
    record.path = op_path::kDraw;

    OpStatus status = OpStatus::Done;
    if (flags & copy_flag::kSingleRect) {
        // A count of 0 passes as well, since the record raises it to 1 further down.
        if (!(flags & copy_flag::kBilinear) && request.rectCount <= 1) {
            record.flags |= kSingleRectFlag;
        } else {
            status = OpStatus::NotSupported;
        }
    }
    const uint32_t rotation = flags & copy_flag::kRotation ? request.rotation : 0;
    // The mirrors affect the source map alone; the destination map gets just the rotation. Without
    // the rotation flag both maps are built for 0, though `channelRotation` still carries the
    // request's value.
    BuildRotationMap(record.srcChannelMap, rotation, flags & copy_flag::kMirrorA, flags & copy_flag::kMirrorB);
    RotateChannelMap(record.dstChannelMap, rotation);
    record.channelRotation = request.rotation;
    record.colorMatrix = &request.colorMatrix.offset[0];

    record.srcSurfaces = &source;
    record.srcCount = 1;
    record.samples = destination.samples;
    record.maxSampleDistance = destination.layoutTail;
    record.targetLayout = destination.layout;
    record.rectCount = std::max(request.rectCount, 1u);
    record.srcRects = request.srcRects;
    record.dstRects = request.dstRects;
    record.clipRectCount = request.detailRectCount;
    record.clipRects = request.detailRects;
    record.sourcePackedColor = request.sourcePackedColor;
    record.targetPackedColor = request.targetPackedColor;
    record.copyBlockCountA = request.copyBlockCountA;
    record.copyBlockCountB = request.copyBlockCountB;
    record.copyBlock = request.copyBlock.data();
    record.logicOp = request.requestWord;
    CopyTail(request.tail, record);
    // A mask of zero stands for all channels, so a request cannot use it to write none.
    record.writeMask = request.writeMask != 0 ? request.writeMask : kAllChannels;
    return status;
}

// A copy between linear buffers as a copy of bytes; rectangles of different widths are not valid.
OpStatus CopyAsBytes(InternalOpDevice& device, InternalOpState& state, const CopyRequest& request,
                     InternalOpRecord& record, const SurfaceDesc& source, const SurfaceDesc& destination) {
    // Only the first rectangles are looked at, and of their sizes only the width matters, as the
    // data is treated as one run of bytes.
    if (!request.srcRects || !request.dstRects || request.srcRects[0].Width() != request.dstRects[0].Width()) {
        return OpStatus::InvalidRequest;
    }
    const uint32_t bytes = device.BytesOf(destination.format);
    MemoryCopyRequest memory;
    memory.mode = record.mode;
    memory.srcAllocation = source.allocation;
    // Edges count elements, so a left edge of 8 at 4 bytes each adds 32. Widening before the
    // multiplication keeps a large offset from wrapping at 32 bits.
    memory.srcOffset = source.offset + static_cast<uint64_t>(request.srcRects[0].left) * bytes;
    memory.srcAddressHigh = source.cpuAddressHigh;
    memory.dstAllocation = destination.allocation;
    memory.dstOffset = destination.offset + static_cast<uint64_t>(request.dstRects[0].left) * bytes;
    memory.dstAddressHigh = destination.cpuAddressHigh;
    // A rectangle with its edges the wrong way round has a negative width, which becomes zero
    // bytes here instead of a huge unsigned count.
    memory.byteCount = static_cast<uint32_t>(std::max(request.dstRects[0].Width(), 0)) * bytes;
    if (destination.flags & kSurfaceSrgbRead) {
        memory.flags |= kMemoryCopySourceSrgb;
    }
    const OpStatus status = device.CopyBuffer(state, memory);
    // The rectangle counts as done only when no bytes are left, because ReportRemaining draws its
    // answer from this count.
    if (status == OpStatus::Done && memory.remaining == 0) {
        record.nextRect = 1;
    }
    return status;
}

}  // namespace

OpStatus TranslateCopy(InternalOpDevice& device, InternalOpState* state, CopyRequest& request) {
    // Cleared first, so that the early return below does not leave an old count in the request.
    request.remaining = 0;
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    const uint32_t flags = request.flags;
    state->predicated = flags & copy_flag::kPredicated;

    InternalOpRecord record;
    // Working copies: the offsets added here and the formats changed by the routes do not reach
    // the caller's request. The record points to these locals, so it is of use only within this
    // call.
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    source.offset += request.srcOffset;
    destination.offset += request.dstOffset;
    OpStatus status = FillCopyRecord(device, state, request, record, source, destination);

    // A plain copy between linear buffers copies bytes; where the byte copy is not supported, the passes copy.
    bool shortcut = false;
    if (status == OpStatus::Done && device.IsLinearBufferOp(record) && flags == 0) {
        shortcut = true;
        status = CopyAsBytes(device, *state, request, record, source, destination);
        // Any result but NotSupported is final, errors included. NotSupported alone is turned back
        // into Done, so that the sample loop below can run.
        if (status != OpStatus::NotSupported) {
            return ReportRemaining(record, status, request.remaining);
        }
        status = OpStatus::Done;
    }
    // Refuses general linear surfaces with more than one row per slice, whether source or
    // destination. A request that already tried the byte copy skips this check, as does one with
    // kNoBufferShortcut.
    if (!shortcut && status == OpStatus::Done && !(flags & copy_flag::kNoBufferShortcut)) {
        const bool layeredLinear =
            (device.GetTilingMode(destination) == TileMode::LinearGeneral && destination.rowsPerSlice > 1) ||
            (device.GetTilingMode(source) == TileMode::LinearGeneral && source.rowsPerSlice > 1);
        if (layeredLinear) {
            status = OpStatus::NotSupported;
        }
    }

    CopyTranslation translation(device, record, request);
    // One pass runs per set bit: a mask of 5 selects samples 0 and 2. Without the per-sample flag
    // the mask is 1, giving a single pass with sample 0.
    const uint32_t sampleMask = destination.flags & surface_flag::kPerSample ? request.tail.sampleMask : 1;
    for (uint32_t sample = 0; status == OpStatus::Done && sample < kSamplesPerPass; ++sample) {
        if ((sampleMask >> sample & 1) == 0) {
            continue;
        }
        record.sampleIndex = sample;
        // Every sample goes through all the rectangles again. The counts reported at the end are
        // therefore those of the last pass that ran, and a pass that does not return Done ends the
        // loop.
        record.nextRect = 0;
        record.nextClipRect = 0;
        status = translation.RoutePass(source, destination);
    }
    return ReportRemaining(record, status, request.remaining);
}

}  // namespace yub::iop
