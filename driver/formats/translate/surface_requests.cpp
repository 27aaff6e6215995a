// Whole-surface copies, copies of a band of rows, conversions between packed YUV layouts and ordinary surfaces,
// and the metadata step of a resolve.

#include <algorithm>
#include <bit>
#include <cstddef>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/surface_cache.h"
#include "driver/formats/yuv_layouts.h"

namespace yub::iop {
namespace {

using addr::TileMode;

constexpr uint32_t kSurfaceCopyFromSrgb = 1 << 1;
constexpr uint32_t kSurfaceCopyKeepsSubmit = 1 << 2;
constexpr uint32_t kSamplesPerPass = 4;
constexpr uint32_t kSecondPlaneFlag = 1u << 31;

// A copy of one format into the same, of single samples, on a path that copies whole surfaces.
bool IsPlainCopy(uint32_t path, const SurfaceDesc& source, const SurfaceDesc& destination) {
    return path != op_path::kCpDma && source.format == destination.format && source.samples <= 1 &&
           destination.samples <= 1;
}

bool LayeredLinear(const InternalOpDevice& device, const SurfaceDesc& surface) {
    return device.GetTilingMode(surface) == TileMode::LinearGeneral && surface.rowsPerSlice > 1;
}

// The record of a copy of `source` into `destination`, every channel, on the request's path.
template <typename Request>
void StartCopy(InternalOpState& state, const Request& request, SurfaceDesc& source, SurfaceDesc& destination,
               InternalOpRecord& record) {
    InitInternalOpRecord(*state.device, record);
    record.kind = OpKind::Copy;
    record.state = &state;
    record.path = request.path;
    record.mode = request.mode;
    record.writeMask = kAllChannels;
    SetOneToOne(record, source, destination);
}

// What is left of a copy on the path that ran it: rectangles on the draw path, elements on the DMA path.
OpStatus PartialWork(const InternalOpRecord& record, OpStatus status) {
    if (status != OpStatus::Done) {
        return status;
    }
    if (record.path == op_path::kDraw) {
        uint32_t total = record.rectCount;
        uint32_t done = record.nextRect;
        if (record.rectCount == 1 && record.clipRectCount != 0) {
            total = record.clipRectCount;
            done = record.nextClipRect;
        }
        return std::min(done, total) != total ? OpStatus::NoRoom : status;
    }
    if (record.path == op_path::kDmaEngine && record.remaining != 0) {
        return OpStatus::NoRoom;
    }
    return status;
}

}  // namespace

OpStatus TranslateSurfaceCopy(InternalOpState* state, const SurfaceCopyRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    InternalOpDevice& device = *state->device;
    OpStatus status =
        IsPlainCopy(request.path, request.source, request.destination) ? OpStatus::Done : OpStatus::NotSupported;
    if (request.rectCount != 0) {
        if (request.path != op_path::kDmaEngine) {
            status = OpStatus::NotSupported;
        } else if (request.rectCount > SurfaceCopyRequest::kMaxRectsOnDmaPath) {
            status = OpStatus::InvalidRequest;
        }
    }
    if (LayeredLinear(device, request.destination) || LayeredLinear(device, request.source)) {
        status = OpStatus::NotSupported;
    }
    if (status != OpStatus::Done) {
        return status;
    }

    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    InternalOpRecord record;
    StartCopy(*state, request, source, destination, record);
    if (request.flags & kSurfaceCopyFromSrgb) {
        record.flags |= op_flag::kFromSrgb;
    }
    if (request.path == op_path::kDmaEngine && !(request.flags & kSurfaceCopyKeepsSubmit)) {
        record.options |= op_option::kLeadingZeroDword;
    }
    record.sourcePackedColor = request.sourcePackedColor;
    record.targetPackedColor = request.targetPackedColor;
    CopyTail(request.tail, record);
    const InternalOpRect whole = WholeRect(source);
    if (request.rectCount == 0) {
        record.rectCount = 1;
        record.srcRects = record.dstRects = &whole;
    } else {
        record.options |= op_option::kRectangleCopy;
        record.rectCount = request.rectCount;
        record.srcRects = request.srcRects;
        record.dstRects = request.dstRects;
    }
    const bool perSample = destination.flags & surface_flag::kPerSample;
    const uint32_t mask = perSample ? request.sampleMask : 1;
    for (uint32_t sample = 0; status == OpStatus::Done && sample < kSamplesPerPass; ++sample) {
        if ((mask >> sample & 1) == 0) {
            continue;
        }
        record.sampleIndex = sample;
        record.nextRect = 0;
        record.nextClipRect = 0;
        status = device.Execute(record);
    }
    return PartialWork(record, status);
}

OpStatus TranslateBandCopy(InternalOpState* state, const BandCopyRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    InternalOpDevice& device = *state->device;
    OpStatus status =
        IsPlainCopy(request.path, request.source, request.destination) ? OpStatus::Done : OpStatus::NotSupported;
    if (request.rowCount > request.source.height ||
        uint64_t{request.firstRow} + request.rowCount > request.destination.height) {
        status = OpStatus::InvalidRequest;
    }
    if (status != OpStatus::Done) {
        return status;
    }
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    InternalOpRecord record;
    StartCopy(*state, request, source, destination, record);
    const auto rows = static_cast<int32_t>(request.rowCount);
    const auto first = static_cast<int32_t>(request.firstRow);
    const InternalOpRect srcRect{0, 0, static_cast<int32_t>(source.width), rows};
    const InternalOpRect dstRect{0, first, static_cast<int32_t>(destination.width), first + rows};
    record.rectCount = 1;
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;
    return PartialWork(record, device.Execute(record));
}

namespace {

// Quarter turns one way in the request are quarter turns the other way on the surface.
uint32_t SurfaceRotation(uint32_t requested) {
    uint32_t rotation = requested & 3;
    if (rotation == 1 || rotation == 3) {
        rotation ^= 2;
    }
    return rotation;
}

// The planes, the second of which is the first again when there is none; then, unless one source serves, the two
// further sources and a one-texel view of the offsets (at the alternative address where the request asks).
void ListYuvSources(const YuvConversionRequest& request, bool alternative, std::array<SurfaceDesc, 5>& sources,
                    InternalOpRecord& record) {
    using Request = YuvConversionRequest;
    const SurfaceDesc& first = request.sources[0];
    sources[0] = first;
    sources[1] = request.flags & Request::kSecondPlane ? request.sources[1] : first;
    record.srcCount = 2;
    if (request.flags & Request::kSingleSource) {
        return;
    }
    sources[2] = request.sources[2];
    sources[3] = request.sources[3];
    SurfaceDesc& view = sources[4];
    view.allocation = alternative ? request.altAllocation : request.sources[3].allocation;
    view.offset = alternative ? request.altOffset : request.sources[3].offset;
    view.width = view.height = view.pitch = view.rowsPerSlice = 1;
    view.samples = 1;
    view.format = PixelFormat::R32G32B32A32Uint;
    view.tileModeIndex = SurfaceDesc::kNoTableEntry;
    record.srcCount = 5;
}

// The conversion's layout, offsets, the normalised edges of the source (and of the second plane unless the pass
// runs on four), and its matrix: the luma weights, the request's own, or the identity.
YuvConversionParams ConversionParams(const YuvConversionRequest& request, const YuvLayout* layout,
                                     const SurfaceDesc& first, const SurfaceDesc& plane, bool oneSurface) {
    using Request = YuvConversionRequest;
    YuvConversionParams params;
    params.layout = layout;
    if (!(request.flags & Request::kNoOffsets)) {
        params.offsets = request.offsets;
    }
    ComputeNormalizedEdges({first.width, first.height, 0, 0, first.width, first.height, false, false},
                           params.sourceEdges);
    if (!oneSurface) {
        ComputeNormalizedEdges({plane.width, plane.height, 0, 0, plane.width, plane.height, false, false},
                               params.planeEdges);
    }
    constexpr std::array<float, 3> kLumaWeights = {0.2126f, 0.7152f, 0.0722f};
    if (!layout->identity || (request.flags & Request::kUseWeights)) {
        const std::array<float, 3> weights = request.flags & Request::kCustomWeights ? request.weights : kLumaWeights;
        params.matrix = {weights, weights, weights};
    } else {
        params.matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    }
    return params;
}

// What the filtered scaling of the draw reads of a conversion: a filter block through the kind's first word, the
// matrix rows inline in words 75 to 86, the step blocks of the first source and of the plane through words 87 and 99,
// the plane's size in words 103 and 104, and the source's edges in words 107 to 110.
struct YuvFilterBlock {
    // 1 for one tap; 2 and 3 average two taps half an element, or a whole one, either side of the centre.
    uint32_t type = 1;
    // 0: the coefficient rows below are given.
    uint32_t rowsAbsent = 0;
    // 0: the steps are whole texels of the step blocks' sizes.
    uint32_t taps = 0;
    std::array<uint32_t, 2> offsets{};
    uint32_t fullScale = 0;
    uint32_t inverseFullScale = 0;
    // The edges of the source and of the plane, twice, so that each filter type finds both at the rows it reads.
    std::array<std::array<float, 4>, 4> edges{};
};
static_assert(offsetof(YuvFilterBlock, taps) == 2 * 4);
static_assert(offsetof(YuvFilterBlock, offsets) == 3 * 4);
static_assert(offsetof(YuvFilterBlock, edges) == 7 * 4);
static_assert(offsetof(YuvFilterBlock, edges) + 8 * 4 == 15 * 4);

// Words 0 and 1 unused, 2 and 3 the offsets, 4 and 5 the width and height that the steps divide.
using YuvStepBlock = std::array<uint32_t, 6>;

struct YuvConversionWords {
    YuvFilterBlock filter;
    YuvStepBlock sourceSteps{};
    YuvStepBlock planeSteps{};
};

void PutConversionWords(const YuvConversionParams& params, const SurfaceDesc& first, const SurfaceDesc& plane,
                        YuvConversionWords& words, InternalOpRecord& record) {
    YuvFilterBlock& filter = words.filter;
    filter.type = params.layout->elementFactor;
    filter.offsets = params.offsets;
    filter.fullScale = std::bit_cast<uint32_t>(params.layout->fullScale);
    filter.inverseFullScale = std::bit_cast<uint32_t>(params.layout->inverseFullScale);
    filter.edges = {params.sourceEdges, params.planeEdges, params.sourceEdges, params.planeEdges};
    words.sourceSteps = {0, 0, 0, 0, first.width, first.height};
    words.planeSteps = {0, 0, 0, 0, plane.width, plane.height};
    using Record = InternalOpRecord;
    record.KindParam(Record::kYuvFilterBlock) = reinterpret_cast<uintptr_t>(&filter);
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t k = 0; k < 3; ++k) {
            record.KindParam(Record::kYuvColorMatrix + Record::kColorMatrixRowWords * row + k) =
                std::bit_cast<uint32_t>(params.matrix[row][k]);
        }
    }
    record.KindParam(Record::kYuvSourceSteps) = reinterpret_cast<uintptr_t>(words.sourceSteps.data());
    record.KindParam(Record::kYuvPlaneSteps) = reinterpret_cast<uintptr_t>(words.planeSteps.data());
    record.KindParam(Record::kYuvPlaneWidth) = plane.width;
    record.KindParam(Record::kYuvPlaneHeight) = plane.height;
    for (uint32_t i = 0; i < 4; ++i) {
        record.KindParam(Record::kSourceEdges + i) = std::bit_cast<uint32_t>(params.sourceEdges[i]);
    }
}

}  // namespace

OpStatus TranslateYuvConversion(InternalOpState* state, const YuvConversionRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    InternalOpDevice& device = *state->device;
    using Request = YuvConversionRequest;
    const uint32_t flags = request.flags;
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.kind = OpKind::YuvConversion;
    record.state = state;
    record.mode = request.mode;
    record.path = op_path::kDraw;
    record.writeMask = kAllChannels;
    record.flags |= flags & Request::kSecondPlane ? kSecondPlaneFlag : 0;
    record.options |= (flags & Request::kOneSurface ? op_option::kYuvOneSurface : 0) |
                      (flags & Request::kNoOffsets ? op_option::kYuvNoOffsets : 0) |
                      (flags & Request::kAlternativeAddress ? op_option::kYuvAlternativeAddress : 0);

    const YuvLayout* layout = YuvLayoutOf(request.layout);
    if (!layout) {
        return OpStatus::InvalidRequest;
    }
    const uint32_t rotation = SurfaceRotation(request.rotation);
    if (rotation != 0) {
        record.flags |= op_flag::kRotated;
        RotateChannelMap(record.srcChannelMap, rotation);
    }
    const SurfaceDesc& first = request.sources[0];
    const SurfaceDesc& second = request.sources[1];
    const bool hasSecond = flags & Request::kSecondPlane;
    const uint32_t expected = layout->elementFactor * request.destination.width;
    const uint32_t across = rotation == 0 || rotation == 2 ? first.width : first.height;
    if ((hasSecond && (second.width != first.width || second.height != first.height)) || across != expected ||
        ((flags & Request::kSingleSource) && (flags & Request::kNoOffsets))) {
        return OpStatus::InvalidRequest;
    }

    std::array<SurfaceDesc, 5> sources;
    ListYuvSources(request, record.options & op_option::kYuvAlternativeAddress, sources, record);
    SurfaceDesc destination = request.destination;
    record.srcSurfaces = sources.data();
    record.dstSurfaces = &destination;
    record.dstCount = 1;
    const InternalOpRect srcRect = WholeRect(first);
    const InternalOpRect dstRect = WholeRect(destination);
    record.rectCount = 1;
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;

    const bool oneSurface = record.options & op_option::kYuvOneSurface;
    YuvConversionParams params = ConversionParams(request, layout, first, sources[1], oneSurface);
    if (!oneSurface) {
        // The planes are read in the turned frame, so the channels written turn with them, as in a rotated copy.
        RotateChannelMap(record.dstChannelMap, rotation);
    }
    record.channelRotation = rotation;
    YuvConversionWords words;
    PutConversionWords(params, first, sources[1], words, record);
    return device.Execute(record);
}

OpStatus InternalOpDevice::ResolveMetadata(InternalOpRecord& record) {
    if (!CheckDstTiling(record)) {
        return OpStatus::NotSupported;
    }
    InternalOpState& state = *record.state;
    const SurfaceDesc& source = record.srcSurfaces[0];
    const SurfaceDesc& destination = record.dstSurfaces[0];
    constexpr uint32_t kSplitSubOp = 2;
    // The split copies its depth surface into its target: the resolve's source is the depth surface, and the
    // destination the target, in its own format.
    MetadataRequest metadata;
    metadata.subOp = kSplitSubOp;
    metadata.mode = record.mode;
    metadata.surface = destination;
    metadata.second = source;
    metadata.writeMask = record.writeMask;
    const OpStatus status = TranslateMetadataOp(*this, &state, metadata);
    if (source.fastClearPlane.allocation == 0 || destination.fastClearPlane.allocation == 0) {
        record.options |= op_option::kMetadataOnly;
    }
    if (status != OpStatus::Done || (record.options & op_option::kMetadataOnly)) {
        return status;
    }

    std::array<SurfaceDesc, 2> sources;
    SurfaceDesc target;
    // Planes that cannot be described are not copied: the copy would address their allocations from offset 0.
    if (!DescribeAsBuffer(source, sources[0]) || !DescribeAsBuffer(destination, target)) {
        return OpStatus::NotSupported;
    }
    InternalOpRecord copy;
    InitInternalOpRecord(*this, copy);
    copy.kind = OpKind::MetadataPlaneCopy;
    copy.state = &state;
    copy.mode = record.mode;
    copy.writeMask = kAllChannels;
    copy.srcSurfaces = sources.data();
    copy.srcCount = 1;
    copy.dstSurfaces = &target;
    copy.dstCount = 1;
    const InternalOpRect srcRect = WholeRect(sources[0]);
    const InternalOpRect dstRect = WholeRect(target);
    copy.rectCount = 1;
    copy.srcRects = &srcRect;
    copy.dstRects = &dstRect;
    CacheEntry* aux = nullptr;
    if (state.surfaceCache &&
        state.surfaceCache->Acquire(CacheKind::PairedSurface, {.request = &source, .second = &destination}, aux) ==
            OpStatus::Done) {
        sources[1] = aux->surface;
        copy.srcCount = 2;
    }
    return Execute(copy);
}

}  // namespace yub::iop
