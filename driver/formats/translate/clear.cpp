// The GPU path of clears: the request checked and turned into one record of kind Clear, run once per pass of a
// repeated clear. YUV targets are cleared plane by plane, or through their packed elements.

#include <algorithm>
#include <bit>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// These request bits go into the record's flag word unshifted, so each must sit at the same
// position in both words. The remaining request flags are translated one by one in
// FillClearRecord.
constexpr uint32_t kRecordFlagsFromRequest = 0x3F | clear_flag::kToSrgb;
constexpr uint32_t kRepeatedTailCount = 2;
// The size of the rectangle arrays that the YUV paths keep on the stack. A request with more
// rectangles is refused before anything in the record changes.
constexpr uint32_t kMaxYuvRects = 8;
constexpr uint32_t kFourWide = 4;

// Puts back what a YUV clear changes in the record and its destination, keeping the progress that was made.
class YuvClearScope {
public:
    // The record only points at its destination surface, so copying the record does not save the
    // surface; it gets a copy of its own. dstSurfaces must therefore be set before a scope is
    // made.
    explicit YuvClearScope(InternalOpRecord& record)
        : record_(record), surface_(record.dstSurfaces[0]), saved_(record), savedSurface_(record.dstSurfaces[0]) {}
    // The YUV paths point the record's rectangles and colours at local arrays. Restoring the whole
    // record puts the caller's pointers back, so the next pass of a repeated clear starts from the
    // original request. The two progress counters are carried over because TranslateClear reports
    // the remaining work from them.
    ~YuvClearScope() {
        const uint32_t done = record_.nextRect;
        const uint32_t altDone = record_.nextClipRect;
        record_ = saved_;
        record_.nextRect = done;
        record_.nextClipRect = altDone;
        surface_ = savedSurface_;
    }
    YuvClearScope(const YuvClearScope&) = delete;
    YuvClearScope& operator=(const YuvClearScope&) = delete;

    const InternalOpRecord& Saved() const { return saved_; }
    const SurfaceDesc& SavedSurface() const { return savedSurface_; }

private:
    InternalOpRecord& record_;
    SurfaceDesc& surface_;
    const InternalOpRecord saved_;
    const SurfaceDesc savedSurface_;
};

// One plane of a planar clear: the eight-bit view, or four pixels to the element when a whole aligned plane is
// cleared.
OpStatus ClearPlane(InternalOpDevice& device, InternalOpRecord& record, SurfaceDesc& plane, bool wholePlane,
                    uint32_t value, InternalOpRect& rect) {
    // The record still points at this array after the function returns. A caller has to read the
    // colours it needs beforehand, and set the pointers again or let YuvClearScope restore them.
    std::array<uint32_t, 4> color = {value, 0, 0, 0};
    // An earlier plane may have set this bit; it must hold only when this plane is widened below.
    record.runState &= ~op_run::kViewChanged;
    plane.format = PixelFormat::R8Unorm;
    if (wholePlane && plane.width % kFourWide == 0 && device.IsViewAligned(plane, kFourWide)) {
        plane.format = PixelFormat::R8G8B8A8Unorm;
        // A 1920 by 1080 plane becomes 480 by 1080 elements of four bytes, each holding the value
        // four times. The caller's rectangles no longer fit that view, so one rectangle over the
        // whole view replaces them.
        plane.width /= kFourWide;
        plane.pitch /= kFourWide;
        color = {value, value, value, value};
        rect = {0, 0, static_cast<int32_t>(plane.width), static_cast<int32_t>(plane.height)};
        record.dstRects = &rect;
        record.rectCount = 1;
        record.runState |= op_run::kViewChanged;
    }
    record.color = record.convertedColor = color.data();
    return device.Execute(record);
}

}  // namespace

// Takes the colour as luma, Cb, Cr and puts it in the channel order of one two-pixel element, with
// luma twice. For example (16, 100, 200) becomes (16, 100, 16, 200) for Y0UY1V and (100, 16, 200,
// 16) for UY0VY1. The fourth value is dropped, and any other index leaves the array as it is.
void PermuteYuvClearColor(std::array<uint32_t, 4>& values, uint32_t yuvIndex) {
    // The binding holds a copy, so the assignments below can overwrite the array while still
    // reading the old values.
    const auto [a, b, c, d] = values;
    (void)d;
    constexpr auto index = [](PixelFormat format) { return IndexOf(format) - IndexOf(kFirstYuvFormat); };
    switch (yuvIndex) {
    case index(PixelFormat::Yuv422Y0UY1V): values = {a, b, a, c}; break;
    case index(PixelFormat::Yuv422UY0VY1): values = {b, a, c, a}; break;
    case index(PixelFormat::Yuv422Y0VY1U): values = {a, c, a, b}; break;
    case index(PixelFormat::Yuv422VY0UY1): values = {c, a, b, a}; break;
    default: break;
    }
}

// Derives the plane descriptors from planes[0], which the caller fills in. Planes that a format
// does not use stay plain copies of the first one.
void ExpandYuvPlanes(PixelFormat format, uint64_t adjustment, std::array<SurfaceDesc, 3>& planes, bool inPlace) {
    using enum PixelFormat;
    planes[1] = planes[2] = planes[0];
    auto halve = [](SurfaceDesc& plane, const SurfaceDesc& base) {
        plane.width = base.width / 2;
        plane.height = base.height / 2;
        plane.pitch = base.pitch / 2;
        plane.rowsPerSlice = base.rowsPerSlice / 2;
    };
    switch (format) {
    case Yuv422Y0UY1V:
    case Yuv422UY0VY1:
    case Yuv422Y0VY1U:
    case Yuv422VY0UY1: {
        // In place, the surface itself is turned into one of two-pixel elements, as ClearPackedYuv
        // needs; otherwise planes[0] keeps its size and the half-width view goes to planes[1].
        SurfaceDesc& halved = inPlace ? planes[0] : planes[1];
        halved.width = planes[0].width / 2;
        halved.pitch = planes[0].pitch / 2;
        break;
    }
    case Yuv420ThreePlanes: {
        const uint64_t size = uint64_t{planes[0].height} * planes[0].pitch;
        // The plane with index 2 comes first in memory. With a pitch and height of 64, offset 0
        // and no adjustment, it starts at 4096 and plane 1 follows at 5120, a quarter of the luma
        // size later.
        planes[2].offset = planes[0].offset - (adjustment >> 1) + size;
        planes[1].offset = planes[2].offset + size / 4;
        halve(planes[1], planes[0]);
        halve(planes[2], planes[0]);
        break;
    }
    case Yuv420PlanesUV:
    case Yuv420PlanesUVSecond:
    case Yuv420PlanesVU:
        planes[1].offset = planes[0].offset + uint64_t{planes[0].height} * planes[0].pitch;
        halve(planes[1], planes[0]);
        break;
    default: break;
    }
}

OpStatus ClearPlanarYuv(InternalOpDevice& device, InternalOpRecord& record) {
    if (record.rectCount > kMaxYuvRects) {
        return OpStatus::NotSupported;
    }
    YuvClearScope scope(record);
    const SurfaceDesc& original = scope.SavedSurface();
    SurfaceDesc& plane = record.dstSurfaces[0];
    // The colours are read now because ClearPlane points the record at its own array.
    const uint32_t luma = record.color[0];
    const uint32_t cb = record.color[1];
    const uint32_t cr = record.color[2];
    const bool whole = record.rectCount == 1 && CoversWhole(record.dstRects[0], original);
    InternalOpRect wholeRect;
    if (OpStatus status = ClearPlane(device, record, plane, whole, luma, wholeRect); status != OpStatus::Done) {
        return status;
    }

    // The chroma planes are half as wide and high, and follow the luma plane.
    record.nextRect = 0;
    std::array<InternalOpRect, kMaxYuvRects> halved{};
    // The rectangles come from the saved record, since a widened luma clear has replaced the
    // record's own list. For example (2, 2, 10, 6) becomes (1, 1, 5, 3).
    for (uint32_t i = 0; i < scope.Saved().rectCount; ++i) {
        const InternalOpRect& rect = scope.Saved().dstRects[i];
        halved[i] = {rect.left >> 1, rect.top >> 1, rect.right >> 1, rect.bottom >> 1};
    }
    // Starts over from the original surface, undoing the format and the quartered width of the
    // previous plane. The offset is the luma plane's again, so each use must set the chroma offset
    // after this call.
    auto resetChroma = [&] {
        plane = original;
        plane.width /= 2;
        plane.height /= 2;
        plane.pitch /= 2;
        plane.rowsPerSlice /= 2;
        record.dstRects = halved.data();
        record.rectCount = scope.Saved().rectCount;
    };
    resetChroma();
    // Luma takes one byte per pixel, so pitch times height is its size in bytes; the product is
    // widened first so that it cannot overflow 32 bits.
    const uint64_t lumaBytes = uint64_t{original.pitch} * original.height;
    const uint64_t chromaOffset = original.offset + lumaBytes;

    if (original.format != PixelFormat::Yuv420ThreePlanes) {
        const bool swapped = original.format == PixelFormat::Yuv420PlanesVU;
        // Both chroma values share one two-byte element here, so a single clear writes them; the
        // VU format only exchanges the channels.
        std::array<uint32_t, 4> color = {swapped ? cr : cb, swapped ? cb : cr, 0, 0};
        plane.offset = chromaOffset;
        plane.format = PixelFormat::R8G8Unorm;
        record.runState &= ~op_run::kViewChanged;
        record.color = record.convertedColor = color.data();
        return device.Execute(record);
    }
    // The planes can be merged only if the clear covers everything and both values are equal.
    // Otherwise Cr is cleared first and Cb a quarter of the luma size later, the same order as in
    // ExpandYuvPlanes.
    if (!whole || cb != cr) {
        plane.offset = chromaOffset;
        if (OpStatus status = ClearPlane(device, record, plane, false, cr, wholeRect); status != OpStatus::Done) {
            return status;
        }
        // Progress counts the rectangles of one plane, so it starts again for the second chroma
        // plane.
        record.nextRect = 0;
        resetChroma();
        plane.offset = chromaOffset + lumaBytes / 4;
        return ClearPlane(device, record, plane, false, cb, wholeRect);
    }
    // The two quarter planes lie one after the other: one clear of twice the height covers both.
    plane.offset = chromaOffset;
    // For a 1920 by 1080 image with a pitch of 1920, the two 960 by 540 planes become one of 960
    // by 1080 at byte 2073600. As it is cleared whole, ClearPlane may widen it further.
    plane.height *= 2;
    plane.rowsPerSlice *= 2;
    halved[0] = {0, 0, static_cast<int32_t>(plane.width), static_cast<int32_t>(plane.height)};
    return ClearPlane(device, record, plane, true, cr, wholeRect);
}

OpStatus ClearPackedYuv(InternalOpDevice& device, InternalOpRecord& record) {
    if (record.rectCount > kMaxYuvRects) {
        return OpStatus::NotSupported;
    }
    YuvClearScope scope(record);
    const PixelFormat format = record.dstSurfaces[0].format;
    std::array<SurfaceDesc, 3> planes;
    planes[0] = record.dstSurfaces[0];
    // For the 4:2:2 formats this halves the width and pitch, so that one element stands for two
    // pixels; other formats pass through unchanged.
    ExpandYuvPlanes(format, 0, planes, true);
    record.dstSurfaces[0] = planes[0];
    const bool twoPixels = IsPackedYuv422(format);
    std::array<InternalOpRect, kMaxYuvRects> rects{};
    for (uint32_t i = 0; i < record.rectCount; ++i) {
        InternalOpRect rect = record.dstRects[i];
        if (twoPixels) {
            // Horizontal edges are counted in two-pixel elements to match the halved surface: 4 to
            // 10 becomes 2 to 5. Rows are not affected.
            rect.left = static_cast<int32_t>(static_cast<uint32_t>(rect.left) / 2);
            rect.right = static_cast<int32_t>(static_cast<uint32_t>(rect.right) / 2);
        }
        rects[i] = rect;
    }
    record.dstRects = rects.data();
    // The permutation works on a copy. Reordering the request's own colour would scramble it again
    // on the next pass of a repeated clear.
    std::array<uint32_t, 4> color = {record.color[0], record.color[1], record.color[2], record.color[3]};
    PermuteYuvClearColor(color, IndexOf(format) - IndexOf(kFirstYuvFormat));
    record.color = record.convertedColor = color.data();
    return device.Execute(record);
}

namespace {

// The clear's record, but for its targets.
void FillClearRecord(InternalOpDevice& device, InternalOpState* state, const ClearRequest& request,
                     InternalOpRecord& record) {
    const uint32_t flags = request.flags;
    // Must come first: the options and run state below are added to what it sets.
    InitInternalOpRecord(device, record);
    record.kind = OpKind::Clear;
    record.state = state;
    record.mode = request.mode;
    record.flags = (flags & kRecordFlagsFromRequest) |
                   (flags & clear_flag::kRotationTables ? op_flag::kRotationTables : 0) |
                   (request.rotation != 0 ? op_flag::kRotated : 0);
    record.options |= (flags & clear_flag::kRepeated ? op_option::kRepeatedClear : 0) |
                      (flags & clear_flag::kReducedRaster ? op_option::kReducedRaster : 0);
    record.runState |= (flags & clear_flag::kZeroColor ? op_run::kConvertedColor : 0) |
                       (flags & clear_flag::kNotFirst ? op_run::kNotFirst : 0) |
                       (flags & clear_flag::kNotLast ? op_run::kNotLast : 0);
    // Clip rectangles, rectangles and colour are borrowed from the request, which has to outlive
    // the record.
    record.clipRectCount = request.detailRectCount;
    record.clipRects = request.detailRects;
    CopyTail(request.tail, record);
    record.writeMask = request.writeMask != 0 ? request.writeMask : kAllChannels;
    // A count of 0 is treated as one rectangle, so the rectangle pointer is needed even then.
    record.rectCount = std::max(request.rectCount, 1u);
    record.dstRects = request.rects;
    record.depthValue = request.depthValue;
    record.stencilValue = request.stencilValue;
    record.color = record.convertedColor = request.color.data();
    record.channelRotation = request.rotation;
    record.logicOp = request.requestWord;
}

// Refuses rectangles that are missing or not valid, targets whose samples disagree, a repeat count below two, and a
// partial clear that asks for the stored values it would change. Otherwise gives the number of passes.
OpStatus ValidateClear(const ClearRequest& request, const InternalOpRecord& record, const SurfaceDesc& colorTarget,
                       const SurfaceDesc& depthTarget, uint32_t& passes) {
    const uint32_t flags = request.flags;
    const bool color = flags & clear_flag::kColor;
    const bool depthOrStencil = flags & (clear_flag::kDepth | clear_flag::kStencil);
    // The checks do not return early. When several fail, the last one decides the status: a bad
    // rectangle together with differing sample counts gives NotSupported.
    OpStatus status = OpStatus::Done;
    if (!request.rects) {
        status = OpStatus::InvalidRequest;
    } else if (std::any_of(request.rects, request.rects + record.rectCount,
                           [](const InternalOpRect& rect) { return !rect.IsValid(); })) {
        status = OpStatus::InvalidRequest;
    }
    if (color && depthOrStencil && colorTarget.samples > 1 && depthTarget.samples > 1 &&
        colorTarget.samples != depthTarget.samples) {
        status = OpStatus::NotSupported;
    }
    // A fragment count of 0 means as many fragments as samples. A colour target where the two
    // differ cannot be cleared together with depth or stencil.
    const uint32_t fragments = colorTarget.fragments != 0 ? colorTarget.fragments : colorTarget.samples;
    if (color && depthOrStencil && fragments != colorTarget.samples) {
        status = OpStatus::NotSupported;
    }
    passes = 1;
    if (request.tail.count == kRepeatedTailCount && (flags & clear_flag::kRepeated)) {
        if (request.tail.word < 2) {
            status = OpStatus::InvalidRequest;
        } else {
            // The pass count is one less than the tail's word: 4 gives three passes, and 2, the
            // smallest accepted, gives one.
            passes = request.tail.word - 1;
        }
    }
    if (request.rects) {
        const InternalOpRect& first = request.rects[0];
        // Only the first rectangle is compared, and against the depth target's extent.
        const bool partial = first.left > 0 || first.top > 0 || first.right < static_cast<int32_t>(depthTarget.width) ||
                             first.bottom < static_cast<int32_t>(depthTarget.height);
        if (partial && (flags & clear_flag::kMatchStoredDepth) && !(request.depthValue == depthTarget.storedDepth)) {
            status = OpStatus::InvalidRequest;
        }
        if (partial && (flags & clear_flag::kMatchStoredStencil) && request.stencilValue != depthTarget.storedStencil) {
            status = OpStatus::InvalidRequest;
        }
    }
    return status;
}

// The sample count, layout and sample-position option of the target that the clear takes them from.
void TakeLayout(const SurfaceDesc& target, InternalOpRecord& record) {
    record.samples = target.samples;
    record.targetLayout = target.layout;
    record.maxSampleDistance = target.layoutTail;
    // The option is replaced rather than added, so a second call for the depth target also removes
    // what the colour target set.
    record.options = (record.options & ~op_option::kPerPixelPositions) |
                     (target.flags & surface_flag::kPerPixelSamplePositions ? op_option::kPerPixelPositions : 0);
}

// The colour target with the slices asked for, then the depth target, whose layout wins when both are cleared.
void TakeTargets(const ClearRequest& request, SurfaceDesc& colorTarget, SurfaceDesc& depthTarget,
                 InternalOpRecord& record) {
    if (request.flags & clear_flag::kColor) {
        record.dstSurfaces = &colorTarget;
        record.dstCount = 1;
        TakeLayout(colorTarget, record);
        // An end slice of 0 means no range was given, and the record keeps its initial slices.
        if (request.endSlice != 0) {
            record.firstSlice = request.firstSlice;
            record.endSlice = request.endSlice;
        }
    }
    if (request.flags & (clear_flag::kDepth | clear_flag::kStencil)) {
        record.depthSurface = &depthTarget;
        TakeLayout(depthTarget, record);
        if (depthTarget.flags & surface_flag::kFourPatternSets) {
            record.flags |= op_flag::kFourPatternSets;
        }
    }
}

// A rectangle of a linear target of one row is cleared as a line of its own: the target starts at the rectangle's
// left edge and is as wide as the part of the rectangle inside it. A left edge before the target counts from the
// target's first element, so that the line ends where the rectangle does.
void NarrowToLine(InternalOpDevice& device, const InternalOpRect& rect, SurfaceDesc& colorTarget,
                  InternalOpRect& lineRect) {
    // With a target 25 wide, a rectangle from 10 to 30 gives a line of 15 starting at element 10,
    // and one from -5 to 10 gives a line of 10 starting at 0. A rectangle wholly outside gives
    // width 0.
    const int32_t left = std::max(rect.left, 0);
    const auto width =
        static_cast<uint32_t>(std::max(std::min(rect.right - left, static_cast<int32_t>(colorTarget.width) - left), 0));
    // The offset is in bytes, so the left edge is scaled by the element size.
    colorTarget.offset += static_cast<uint64_t>(left) * device.BytesOf(colorTarget.format);
    colorTarget.width = colorTarget.pitch = width;
    lineRect = {0, 0, static_cast<int32_t>(width), 1};
}

}  // namespace

OpStatus TranslateClear(InternalOpDevice& device, InternalOpState* state, ClearRequest& request) {
    // Set before any return, so a refused request also reports a defined value.
    request.remaining = 0;
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    const uint32_t flags = request.flags;
    state->predicated = flags & clear_flag::kPredicated;

    InternalOpRecord record;
    FillClearRecord(device, state, request, record);
    // The targets are copied because narrowing and the YUV paths modify them; the request's
    // descriptors stay as they were. The record points at these locals.
    SurfaceDesc colorTarget = request.colorTarget;
    SurfaceDesc depthTarget = request.depthTarget;
    const bool color = flags & clear_flag::kColor;
    TakeTargets(request, colorTarget, depthTarget, record);
    RotateChannelMap(record.dstChannelMap, request.rotation);

    uint32_t passes = 1;
    OpStatus status = ValidateClear(request, record, colorTarget, depthTarget, passes);

    InternalOpRect lineRect;
    // The status is tested first because validation has then ensured that the rectangle pointer is
    // not null.
    if (status == OpStatus::Done && color && device.GetTilingMode(colorTarget) == TileMode::LinearGeneral &&
        colorTarget.rowsPerSlice == 1 && request.rectCount == 1) {
        NarrowToLine(device, request.rects[0], colorTarget, lineRect);
        record.dstRects = &lineRect;
    }

    // Each pass repeats the full clear from its first rectangle. The loop stops at the first
    // status other than Done, leaving that pass's progress in the record for ReportRemaining.
    for (uint32_t pass = 0; status == OpStatus::Done && pass < passes; ++pass) {
        record.nextRect = 0;
        record.nextClipRect = 0;
        if (flags & clear_flag::kRepeated) {
            record.passNumber = pass + 1;
        }
        const PixelFormat format = color ? colorTarget.format : PixelFormat::Unknown;
        // The planar test comes first, so only the other YUV formats reach the packed path. A
        // clear without colour has format Unknown and takes the general path.
        if (IsPlanarYuv(format)) {
            status = ClearPlanarYuv(device, record);
        } else if (IsYuv(format)) {
            status = ClearPackedYuv(device, record);
        } else {
            device.UseDetailRects(record);
            status = device.Execute(record);
        }
    }
    return ReportRemaining(record, status, request.remaining);
}

}  // namespace yub::iop
