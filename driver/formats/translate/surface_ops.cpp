// Mip generation, resolves, operations on a surface's metadata planes, and the special surface operations: each
// request checked, turned into records and run through Execute or the resolve sequences.

#include <algorithm>
#include <optional>

#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/resolve_passes.h"
#include "driver/formats/surface_cache.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// Bits of MipRequest::flags. FillMipRecord turns the three below into op_flag bits of the record;
// kMipPredicated goes to the state instead, in TranslateGenerateMips.
constexpr uint32_t kMipBilinear = 1 << 1;
constexpr uint32_t kMipToSrgb = 1 << 2;
constexpr uint32_t kMipFromSrgb = 1 << 3;
constexpr uint32_t kMipPredicated = 1 << 0;

// Bits of ResolveRequest::flags. FillResolveRecord passes on the sRGB bit and the two pass bits,
// while TranslateResolve itself handles the predicate and the metadata-only bit.
constexpr uint32_t kResolveSrgb = 1 << 0;
constexpr uint32_t kResolvePredicated = 1 << 1;
constexpr uint32_t kResolvePassOnA = 1 << 2;
constexpr uint32_t kResolvePassOnB = 1 << 3;
// The metadata resolve ends once the metadata is split.
constexpr uint32_t kResolveMetadataOnly = 1 << 4;
// Where the request's bits 2 and 3 travel in the record's flags: bit 2 moves to bit 29 and bit 3
// to bit 30.
constexpr uint32_t kResolvePassOnAFlag = 1 << 29;
constexpr uint32_t kResolvePassOnBFlag = 1 << 30;
// The filter value that sends a kPass or kCoverage resolve through ExecuteMultiPassResolve.
constexpr uint32_t kFilterMultiPass = 3;
// Taken out of a metadata resolve's write mask when either surface has no stencil plane.
constexpr uint32_t kStencilWriteBit = 1 << 1;

using namespace resolve_mode;

// Copies the sample layout that a draw on `surface` has to match. The per-pixel option is cleared
// as well as set, so the record ends up agreeing with this surface whatever it held before.
void TakeLayout(InternalOpRecord& record, const SurfaceDesc& surface) {
    record.samples = surface.samples;
    record.targetLayout = surface.layout;
    record.maxSampleDistance = surface.layoutTail;
    if (surface.flags & surface_flag::kPerPixelSamplePositions) {
        record.options |= op_option::kPerPixelPositions;
    } else {
        record.options &= ~op_option::kPerPixelPositions;
    }
}

// Equal counts of 4 or 8 pass in either mode; kCoverage also takes twice as many samples as
// fragments. For example, 8 samples on 4 fragments passes for kCoverage and fails for kPass.
bool ResolvableFilterCombination(uint32_t mode, uint32_t samples, uint32_t fragments) {
    return (samples == 4 && fragments == 4) || (samples == 8 && fragments == 8) ||
           (mode == kCoverage && ((samples == 8 && fragments == 4) || (samples == 16 && fragments == 8)));
}

// The copy that every level and slice of a mip generation runs, from `source` to `destination` through one
// rectangle pair, as one sequence.
void FillMipRecord(InternalOpDevice& device, InternalOpState* state, const MipRequest& request, SurfaceDesc& source,
                   SurfaceDesc& destination, InternalOpRect& srcRect, InternalOpRect& dstRect,
                   InternalOpRecord& record) {
    // The record keeps pointers to the caller's surfaces and rectangles, which are still blank
    // here. The caller rewrites them before each Execute, so they must outlive the record and stay
    // at the same addresses.
    InitInternalOpRecord(device, record);
    record.kind = OpKind::Copy;
    record.mode = request.mode;
    record.state = state;
    record.writeMask = kAllChannels;
    record.flags = (request.flags & kMipBilinear ? op_flag::kBilinear : 0) |
                   (request.flags & kMipToSrgb ? op_flag::kToSrgb : 0) |
                   (request.flags & kMipFromSrgb ? op_flag::kFromSrgb : 0) |
                   (HasListedAlpha(request.levels[0].format) ? op_flag::kSourceHasAlpha : 0);
    // Both marks start set, as for a copy in the middle of a sequence; the caller clears one at
    // each end.
    record.runState |= op_run::kNotFirst | op_run::kNotLast;
    SetOneToOne(record, source, destination);
    record.rectCount = 1;
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;
    record.samples = 1;
    record.maxSampleDistance = 0;
}

}  // namespace

// Builds each level from the one before it, so levels must run in ascending order. Array slices
// come from separate descriptors, volume slices from one descriptor per level whose slice index is
// changed.
OpStatus TranslateGenerateMips(InternalOpDevice& device, InternalOpState* state, MipRequest& request) {
    // Written back into the request, before any check, so the caller sees the 1 even when the
    // request is then refused.
    if (request.sliceCount == 0) {
        request.sliceCount = 1;
    }
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    // The predicate is the request's even when there is nothing to generate: later operations on the state that
    // do not set it run under it.
    state->predicated = request.flags & kMipPredicated;
    // Fewer than two levels leave nothing to generate.
    if (request.levelCount < 2) {
        return OpStatus::Done;
    }
    if (!request.levels) {
        return OpStatus::InvalidRequest;
    }
    InternalOpRecord record;
    SurfaceDesc source;
    SurfaceDesc destination;
    InternalOpRect srcRect;
    InternalOpRect dstRect;
    FillMipRecord(device, state, request, source, destination, srcRect, dstRect, record);

    // Level 0 decides for the whole chain: a volume's later levels may shrink to a depth of 1 and
    // are still treated as volume levels.
    const bool volume = request.levels[0].depth >= 2;
    const uint32_t levels = request.levelCount;
    for (uint32_t level = 0; level + 1 < levels; ++level) {
        // A volume runs one copy per slice of the destination level, and its sliceCount is
        // ignored. Depths 8, 4, 2, 1 give 4, then 2, then 1 copies.
        const uint32_t slices = volume ? request.levels[level + 1].depth : request.sliceCount;
        // Each level is a sequence of its own: its first slice opens it and its last slice closes
        // it before the next level reads the result. With a single slice both marks are clear and
        // the one copy is the whole sequence.
        record.runState &= ~op_run::kNotFirst;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            if (volume) {
                source = request.levels[level];
                destination = request.levels[level + 1];
                destination.slice = slice;
                // Depth halves from level to level, so destination slice n starts at source slice
                // 2n: four destination slices read source slices 0, 2, 4 and 6.
                source.slice = 2 * slice;
            } else {
                // Descriptors are grouped by slice, with all levels of a slice together, so the
                // array must hold levelCount * sliceCount of them. With 3 levels, slice 2 at level
                // 1 reads entry 3 * 2 + 1 = 7 and writes entry 8.
                source = request.levels[levels * slice + level];
                destination = request.levels[levels * slice + level + 1];
            }
            if (slice + 1 == slices) {
                record.runState &= ~op_run::kNotLast;
            }
            srcRect = WholeRect(source);
            dstRect = WholeRect(destination);
            // The record is reused, so the progress left by the previous copy has to be cleared
            // for its single rectangle to be drawn again.
            record.nextRect = 0;
            record.nextClipRect = 0;
            // A failure stops the chain at once; the copies before it have already been executed.
            if (OpStatus status = device.Execute(record); status != OpStatus::Done) {
                return status;
            }
            // Puts both marks back to the middle of a sequence for the next slice. The host-chain
            // mark is settled here too, so it follows the callback from the second copy onwards.
            record.runState |= op_run::kNotFirst | op_run::kNotLast;
            if (device.callbacks.reserveInChain) {
                record.runState |= op_run::kHostChain;
            } else {
                record.runState &= ~op_run::kHostChain;
            }
        }
    }
    return OpStatus::Done;
}

namespace {

// Whether the device can resolve the request at all, with the source's samples and the filter that stands for them.
bool ResolveIsSupported(const InternalOpDevice& device, const ResolveRequest& request, uint32_t samples,
                        uint32_t filter) {
    const uint32_t mode = request.resolveMode;
    const SurfaceDesc& source = request.source;
    const SurfaceDesc& destination = request.destination;
    // A fragment count of zero means that every sample has its own fragment, so the resolve's
    // sample count stands in for it.
    const uint32_t fragments = source.fragments != 0 ? source.fragments : samples;
    if (filter == kFilterMultiPass && (mode == kPass || mode == kCoverage) &&
        !ResolvableFilterCombination(mode, samples, fragments)) {
        return false;
    }
    // A partial mask is accepted for metadata alone; a mask of zero counts as all channels.
    if (request.writeMask != 0 && request.writeMask != kAllChannels && mode != kMetadata) {
        return false;
    }
    if ((mode == kFixedFunction || mode == kTwoPass) && !device.CanResolveDirectly(source, destination)) {
        return false;
    }
    // A depth format at either end leaves two ways: the metadata resolve, or a pass whose request
    // names exactly one sample. The request's own field is tested, so a zero there does not
    // qualify even if the surface has one sample.
    const bool depth = IsDepthFormat(source.format) || IsDepthFormat(destination.format);
    return !depth || mode == kMetadata || (mode == kPass && request.srcSamples == 1);
}

// The resolve record over the request's copies of its surfaces, with one rectangle, the destination's whole.
void FillResolveRecord(InternalOpDevice& device, InternalOpState* state, const ResolveRequest& request,
                       uint32_t samples, uint32_t filter, SurfaceDesc& source, SurfaceDesc& destination,
                       const InternalOpRect& rect, InternalOpRecord& record) {
    const uint32_t mode = request.resolveMode;
    InitInternalOpRecord(device, record);
    record.kind = OpKind::Resolve;
    record.mode = request.mode;
    record.state = state;
    // The record points at the caller's copies and rectangle, which must stay alive until the
    // resolve has run.
    record.srcSurfaces = &source;
    record.srcCount = 1;
    // One request bit asks for both conversions: the source is decoded before the samples are
    // combined and the result is encoded again.
    record.flags = (request.flags & kResolveSrgb ? op_flag::kToSrgb | op_flag::kFromSrgb : 0) |
                   (source.flags & surface_flag::kFourPatternSets ? op_flag::kFourPatternSets : 0) |
                   (request.flags & kResolvePassOnA ? kResolvePassOnAFlag : 0) |
                   (request.flags & kResolvePassOnB ? kResolvePassOnBFlag : 0);
    TakeLayout(record, source);
    // The sample count to resolve with is held apart from record.samples, which TakeLayout has
    // just set from the surface; the two differ when the request overrides the count.
    record.kindValue = samples;
    record.routeRequest = filter;
    record.resolveMode = mode;
    record.rectCount = 1;
    record.dstRects = &rect;
    record.writeMask = kAllChannels;
    record.clipRectCount = 0;
    CopyTail(request.tail, record);
    // Such a destination is bound as the depth surface and dstSurfaces is left alone. A metadata
    // resolve is kept out of this because ResolveMetadata reads its destination from
    // dstSurfaces[0].
    if (mode != kMetadata && device.MicroTileModeIs2(destination)) {
        record.depthSurface = &destination;
    } else {
        record.dstSurfaces = &destination;
        record.dstCount = 1;
    }
}

}  // namespace

// Settles the sample count and filter, checks support, fills one record and then picks the route
// by mode. The tests on mode and filter below run in a fixed order, because a coverage resolve can
// match two of them.
OpStatus TranslateResolve(InternalOpDevice& device, InternalOpState* state, const ResolveRequest& request) {
    const uint32_t mode = request.resolveMode;
    // Answered before the state is looked at, so a request for no resolve succeeds with a null
    // state and leaves the predicate as it was.
    if (mode == kNone) {
        return OpStatus::Done;
    }
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    const uint32_t samples = request.srcSamples != 0 ? request.srcSamples : request.source.samples;
    // The filter holds only for the surface's own sample count. A source of 8 samples resolved as
    // 4 with filter 3 gets filter 0, and so skips the multi-pass route.
    const uint32_t filter = samples == request.source.samples ? request.filter : 0;
    if (!ResolveIsSupported(device, request, samples, filter)) {
        return OpStatus::NotSupported;
    }

    // Set after the support check, so a refused resolve leaves the state's predicate unchanged.
    state->predicated = request.flags & kResolvePredicated;
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    const InternalOpRect rect = WholeRect(destination);
    InternalOpRecord record;
    FillResolveRecord(device, state, request, samples, filter, source, destination, rect, record);

    if (mode == kMetadata) {
        // Replaces the full mask from FillResolveRecord, since this mode may write part of the
        // channels; zero stands for all of them.
        record.writeMask = request.writeMask != 0 ? request.writeMask : kAllChannels;
        // Stencil needs a plane at both ends: one to read from and one to write to.
        if (source.stencilPlane.allocation == 0 || destination.stencilPlane.allocation == 0) {
            record.writeMask &= ~kStencilWriteBit;
        }
        // ResolveMetadata also sets this option itself when either surface lacks a fast-clear
        // plane, as there is then nothing to copy after the split.
        if (request.flags & kResolveMetadataOnly) {
            record.options |= op_option::kMetadataOnly;
        }
        return device.ResolveMetadata(record);
    }
    if (mode == kTwoPass) {
        return ExecuteTwoPassResolve(record);
    }
    // Must come before the plain coverage test below, which would otherwise also catch coverage
    // resolves with this filter.
    if (filter == kFilterMultiPass && (mode == kPass || mode == kCoverage)) {
        return ExecuteMultiPassResolve(record);
    }
    if (mode == kCoverage) {
        return ExecuteResolveKind24(record);
    }
    // The pass resolve's program reads each pixel's samples at the pixel's own place in the source: without a source
    // rectangle every pixel would read the first.
    if (mode == kPass) {
        // The destination's rectangle serves at both ends, so pixels keep their coordinates and
        // nothing is scaled.
        record.srcRects = &rect;
    }
    return device.Execute(record);
}

namespace {

// What a metadata request's sub-operation makes of the record: its kind and surfaces. The status to answer without
// running the record, or nothing when the record runs.
std::optional<OpStatus> SetMetadataSubOp(const MetadataRequest& request, SurfaceDesc& surface, SurfaceDesc& second,
                                         InternalOpRecord& record) {
    // Values of MetadataRequest::subOp. ResolveMetadata builds a split request with its own
    // constant of 2, so that number must stay in step with kSplitOp.
    constexpr uint32_t kInPlaceOp = 0;
    constexpr uint32_t kDepthOp = 1;
    constexpr uint32_t kSplitOp = 2;
    constexpr uint32_t kCoverageOp = 3;
    constexpr uint32_t kCompressionOp = 4;
    constexpr uint32_t kFastClearOp = 5;
    const bool inPlace = request.flags & MetadataRequest::kInPlace;
    const uint32_t op = request.subOp;
    const bool fullMask = request.writeMask == 0 || request.writeMask == kAllChannels;
    // The depth and split operations alone take a partial mask; for the others zero or all
    // channels is required.
    if ((op == kInPlaceOp || op == kCoverageOp || op == kCompressionOp || op == kFastClearOp) && !fullMask) {
        return OpStatus::NotSupported;
    }
    const bool compressed = surface.compressionPlane.allocation != 0;
    // Binds the request's surface as the single colour target, which each operation except the
    // depth one needs.
    auto target = [&](OpKind kind) {
        record.kind = kind;
        record.dstSurfaces = &surface;
        record.dstCount = 1;
    };
    switch (op) {
    case kInPlaceOp:
        if (!inPlace) {
            return OpStatus::NotSupported;
        }
        // The order of these tests matters when a surface has several planes: the fragment mask
        // expansion wins over the compression plane, and that over a held fast clear.
        if (surface.samples > 1 && (surface.flags & surface_flag::kFragmentMask) &&
            surface.fastClearPlane.allocation != 0 && surface.fragmentMaskPlane.allocation != 0) {
            target(OpKind::ExpandInPlace);
        } else if (compressed) {
            target(OpKind::DecompressCompressionPlane);
        } else if (surface.flags & surface_flag::kHoldsFastClear) {
            target(OpKind::MetadataInPlace);
        } else {
            // Nothing to expand counts as success here, whereas the explicit compression and
            // fast-clear operations answer NotSupported when their plane is absent.
            return OpStatus::Done;
        }
        break;
    case kDepthOp:
        record.kind = OpKind::DepthDecompress;
        record.depthSurface = &surface;
        // In place, the surface is both the depth surface and its own auxiliary; otherwise the
        // result involves the request's second surface. The mask is passed on as given, so zero is
        // not widened as it is for a split.
        record.auxSurface = inPlace ? &surface : &second;
        record.writeMask = request.writeMask;
        break;
    case kSplitOp:
        target(OpKind::SplitDepthStencil);
        // The split reads depth from the second surface and writes the first, which is why
        // ResolveMetadata puts its destination in `surface` and its source in `second`.
        record.depthSurface = inPlace ? &surface : &second;
        record.writeMask = request.writeMask != 0 ? request.writeMask : kAllChannels;
        break;
    case kCoverageOp:
        if (!inPlace) {
            return OpStatus::NotSupported;
        }
        target(OpKind::DecompressForCoverage);
        break;
    case kCompressionOp:
        if (!inPlace || !compressed) {
            return OpStatus::NotSupported;
        }
        target(OpKind::DecompressCompressionPlane);
        break;
    case kFastClearOp:
        if (!inPlace || surface.fastClearPlane.allocation == 0 || !(surface.flags & surface_flag::kHoldsFastClear)) {
            return OpStatus::NotSupported;
        }
        target(OpKind::MetadataInPlace);
        break;
    default: return OpStatus::InvalidRequest;
    }
    return std::nullopt;
}

}  // namespace

// Prepares the parts common to the sub-operations, lets SetMetadataSubOp choose kind and surfaces,
// then executes. The state's predicate is not touched, so the operation runs under the one set
// earlier.
OpStatus TranslateMetadataOp(InternalOpDevice& device, InternalOpState* state, const MetadataRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.mode = request.mode;
    record.state = state;
    record.path = op_path::kDraw;
    // Local copies, because the record takes pointers to surfaces that can be changed and the
    // request is const.
    SurfaceDesc surface = request.surface;
    SurfaceDesc second = request.second;
    if (surface.flags & surface_flag::kFourPatternSets) {
        record.flags |= op_flag::kFourPatternSets;
    }
    if (request.flags & MetadataRequest::kNoInPlaceResolve) {
        record.options |= op_option::kNoInPlaceResolve;
    }
    TakeLayout(record, surface);
    record.writeMask = kAllChannels;
    InternalOpRect rect = WholeRect(surface);
    // The option goes with the rectangle so that later stages can tell a caller's rectangle from
    // the whole surface.
    if (request.flags & MetadataRequest::kOwnRect) {
        rect = request.rect;
        record.options |= op_option::kOwnRect;
    }
    record.rectCount = 1;
    record.dstRects = &rect;
    CopyTail(request.tail, record);
    // Called last because the depth and split operations replace the full write mask set above.
    if (const std::optional<OpStatus> answer = SetMetadataSubOp(request, surface, second, record)) {
        return *answer;
    }
    return device.Execute(record);
}

// Works on the destination as a depth surface. The fast-clear variant needs no source; any other
// variant value copies the whole source into it.
OpStatus TranslateDepthPlane(InternalOpDevice& device, InternalOpState* state, const DepthPlaneRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.state = state;
    // Declared outside the branch that uses it, because the record keeps its address until
    // Execute.
    const InternalOpRect srcRect = WholeRect(source);
    if (request.variant == DepthPlaneRequest::kFastClearPlaneVariant) {
        if (destination.fastClearPlane.allocation == 0) {
            return OpStatus::InvalidRequest;
        }
        record.kind = OpKind::FastClearPlaneWhole;
    } else {
        record.kind = OpKind::CopyToTileClassTarget;
        record.srcSurfaces = &source;
        record.srcCount = 1;
        record.srcRects = &srcRect;
    }
    record.depthSurface = &destination;
    // The layout comes from the destination, the surface being drawn to, even when a source is
    // copied.
    TakeLayout(record, destination);
    const InternalOpRect dstRect = WholeRect(destination);
    record.rectCount = 1;
    record.dstRects = &dstRect;
    record.writeMask = kAllChannels;
    record.mode = request.mode;
    return device.Execute(record);
}

// Runs the whole-plane operation on the source's fast-clear plane, then draws into the destination
// from two sources: a cached address table and a linear view of that plane. The first operation
// must succeed before the second is built.
OpStatus TranslatePlaneToSurface(InternalOpDevice& device, InternalOpState* state,
                                 const PlaneToSurfaceRequest& request) {
    const bool twoChannel = request.variant == PlaneToSurfaceRequest::kTwoChannelVariant;
    // The sizes match the formats chosen below: 4 bytes for R16G16Uint and 2 for R16Uint. This
    // lets the destination be viewed in the integer format without changing its texel size.
    if (device.BytesOf(request.destination.format) != (twoChannel ? 4u : 2u) ||
        request.source.fastClearPlane.allocation == 0) {
        return OpStatus::Incomplete;
    }
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    DepthPlaneRequest whole;
    whole.variant = DepthPlaneRequest::kFastClearPlaneVariant;
    // The request's source is what the first operation writes, so it goes in as the destination.
    whole.destination = request.source;
    if (OpStatus status = TranslateDepthPlane(device, state, whole); status != OpStatus::Done) {
        return status;
    }
    if (!state->surfaceCache) {
        return OpStatus::NotSupported;
    }
    CacheEntry* entry = nullptr;
    if (OpStatus status = state->surfaceCache->Acquire(
            CacheKind::AddressTable, {.request = &request.source, .extra = &request.destination}, entry);
        status != OpStatus::Done) {
        return status;
    }
    constexpr uint32_t kPlaneViewWidth = 8192;
    std::array<SurfaceDesc, 2> sources;
    sources[0] = entry->surface;
    SurfaceDesc& plane = sources[1];
    plane.allocation = request.source.fastClearPlane.allocation;
    plane.offset = request.source.fastClearPlane.offset;
    plane.format = PixelFormat::R32Uint;
    plane.tilingMode = TileMode::LinearAligned;
    plane.tileModeIndex = device.FindLinearMode();
    plane.width = plane.pitch = kPlaneViewWidth;
    // A row of 8192 four-byte texels is 32768 bytes, which is what the shift by 15 divides by. The
    // added row covers a remainder: a tailWord of 100000 gives 3 + 1 = 4 rows.
    plane.height = plane.rowsPerSlice = (request.tailWord >> 15) + 1;
    plane.samples = 1;
    plane.flags = 0;
    SurfaceDesc destination = request.destination;
    destination.format = twoChannel ? PixelFormat::R16G16Uint : PixelFormat::R16Uint;

    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.kind = OpKind::FastClearPlaneToSurface;
    record.mode = request.mode;
    record.state = state;
    record.srcSurfaces = sources.data();
    record.srcCount = 2;
    record.dstSurfaces = &destination;
    record.dstCount = 1;
    // The address table's extent sets the area drawn, at both ends, rather than the size of the
    // destination.
    const InternalOpRect rect = WholeRect(sources[0]);
    record.rectCount = 1;
    record.srcRects = &rect;
    record.dstRects = &rect;
    record.samples = 1;
    record.writeMask = kAllChannels;
    const uint32_t metaFlags = request.source.metaFlags;
    // The record carries only the address of these words, so the array has to stay in scope until
    // Execute returns. The two flag words are reduced to 0 or 1.
    const std::array<uint32_t, 4> params = {request.variant, (metaFlags & meta_flag::kPassedToPlaneCopyA) != 0,
                                            (metaFlags & meta_flag::kPassedToPlaneCopyB) != 0, 0};
    record.kindParam = reinterpret_cast<uintptr_t>(params.data());
    return device.Execute(record);
}

// One draw from whole source to whole destination, with the request's parameter handed over as the
// first of four words. Each end has its own rectangle, so the two extents may differ.
OpStatus TranslateSurfaceToSurface(InternalOpDevice& device, InternalOpState* state,
                                   const SurfaceToSurfaceRequest& request) {
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    SurfaceDesc source = request.source;
    SurfaceDesc destination = request.destination;
    InternalOpRecord record;
    InitInternalOpRecord(device, record);
    record.kind = OpKind::SurfaceToSurfaceWithParam;
    record.mode = request.mode;
    record.state = state;
    SetOneToOne(record, source, destination);
    const InternalOpRect srcRect = WholeRect(source);
    const InternalOpRect dstRect = WholeRect(destination);
    record.rectCount = 1;
    record.srcRects = &srcRect;
    record.dstRects = &dstRect;
    record.samples = 1;
    record.writeMask = kAllChannels;
    const std::array<uint32_t, 4> params = {request.param, 0, 0, 0};
    record.kindParam = reinterpret_cast<uintptr_t>(params.data());
    return device.Execute(record);
}

namespace {

// The scratch surfaces of a multi-pass draw: the first pass's target, then the ping-pong pairs (sub-kinds 2 and 3,
// and 0 and 1) or, in the short form, the middle pass's target.
struct MultiPassScratch {
    // The first pass fills this one in both forms. Of the rest, the full form acquires a and b,
    // and the short form shortMiddle; those not needed keep their default values.
    SurfaceDesc first;
    std::array<SurfaceDesc, 2> a;
    std::array<SurfaceDesc, 2> b;
    SurfaceDesc shortMiddle;
};

// Acquires what the chosen form needs, all described by the source, and stops at the first failure
// with that status.
OpStatus AcquireMultiPassScratch(InternalSurfaceCache& cache, const SurfaceDesc& source, bool shortForm,
                                 MultiPassScratch& scratch) {
    // Copies the entry's surface out on success, so the passes work on descriptors of their own
    // and not on the cache entry.
    auto acquire = [&](CacheKind kind, uint32_t subKind, SurfaceDesc& out) {
        CacheEntry* entry = nullptr;
        const OpStatus status = cache.Acquire(kind, {.request = &source, .subKind = subKind}, entry);
        if (status == OpStatus::Done) {
            out = entry->surface;
        }
        return status;
    };
    OpStatus status = acquire(CacheKind::ByteScratchC, 0, scratch.first);
    if (status == OpStatus::Done && !shortForm) {
        // The sub-kinds keep the four surfaces apart: 2 and 3 for pair a, 0 and 1 for pair b.
        // Sharing one would make a pass read what it is writing.
        for (uint32_t i = 0; status == OpStatus::Done && i < 2; ++i) {
            status = acquire(CacheKind::IndexedScratch, 2 + i, scratch.a[i]);
        }
        for (uint32_t i = 0; status == OpStatus::Done && i < 2; ++i) {
            status = acquire(CacheKind::IndexedScratch, i, scratch.b[i]);
        }
    } else if (status == OpStatus::Done) {
        status = acquire(CacheKind::IndexedScratch, 4, scratch.shortMiddle);
    }
    return status;
}

// The passes of a multi-pass draw over the whole source, each reading `sources` and writing `targets`.
class MultiPasses {
public:
    // The device and request are held by reference and must outlive this object. The source's
    // rectangle serves for the destination too, because TranslateMultiPass has checked that their
    // sizes agree.
    MultiPasses(InternalOpDevice& device, InternalOpState* state, const MultiPassRequest& request)
        : device_(device), state_(state), request_(request), rect_(WholeRect(request.source)) {}

    // The caller fills `sources` and `targets` first; the counts say how many entries this pass
    // uses, so leftovers from an earlier pass beyond them do no harm. The record is built anew
    // each time, so no progress carries over.
    OpStatus Run(OpKind kind, uint32_t sourceCount, uint32_t targetCount, uintptr_t param) {
        InternalOpRecord record;
        InitInternalOpRecord(device_, record);
        record.kind = kind;
        record.mode = request_.mode;
        record.state = state_;
        record.rectCount = 1;
        record.srcRects = &rect_;
        record.dstRects = &rect_;
        record.writeMask = kAllChannels;
        record.flags |= op_flag::kSourceHasAlpha;
        // Each pass is a complete sequence, unlike the slices of a mip level, since the next pass
        // reads what this one wrote.
        record.runState &= ~(op_run::kNotFirst | op_run::kNotLast);
        record.srcSurfaces = sources.data();
        record.srcCount = sourceCount;
        record.dstSurfaces = targets.data();
        record.dstCount = targetCount;
        record.kindParam = param;
        CopyTail(request_.tail, record);
        return device_.Execute(record);
    }

    std::array<SurfaceDesc, 3> sources;
    std::array<SurfaceDesc, 2> targets;

private:
    InternalOpDevice& device_;
    InternalOpState* state_;
    const MultiPassRequest& request_;
    const InternalOpRect rect_;
};

// The short form: one middle pass, then the final pass over the source and the middle pass's target.
OpStatus RunShortMultiPass(MultiPasses& passes, const MultiPassRequest& request, const MultiPassScratch& scratch) {
    passes.sources[0] = scratch.first;
    passes.targets[0] = scratch.shortMiddle;
    if (const OpStatus status = passes.Run(OpKind::MultiPassShortMiddle, 1, 1, 0); status != OpStatus::Done) {
        return status;
    }
    // The original source comes back for the final pass; the third entry is blank and lies outside
    // the count of 2.
    passes.sources = {request.source, scratch.shortMiddle, SurfaceDesc{}};
    passes.targets[0] = request.destination;
    return passes.Run(OpKind::MultiPassShortFinal, 2, 1, 0);
}

// The full form: eight passes that write each pair in turn, then the final pass over the source and the last pair.
OpStatus RunPingPongMultiPass(MultiPasses& passes, const MultiPassRequest& request, const MultiPassScratch& scratch) {
    constexpr uint32_t kPingPongPasses = 8;
    const auto& a = scratch.a;
    const auto& b = scratch.b;
    for (uint32_t j = 0; j < kPingPongPasses; ++j) {
        // Pass j reads index j % 2 and writes the other, so no surface is both source and target.
        // Pass 0 reads a[0] in both places and writes a[1] and b[1]; pass 1 reads those and writes
        // a[0] and b[0].
        passes.sources = {scratch.first, a[j % 2], j > 0 ? b[j % 2] : a[0]};
        passes.targets = {a[(j + 1) % 2], b[(j + 1) % 2]};
        // The pass number itself goes in the parameter, not an address as in the operations above.
        if (const OpStatus status = passes.Run(OpKind::MultiPassPingPong, 3, 2, j); status != OpStatus::Done) {
            return status;
        }
    }
    // The index written by the last pass: pass 7 writes (7 + 1) % 2 = 0, which equals 8 % 2.
    // Deriving it keeps the final pass on the newest pair if the number of passes changes.
    const uint32_t last = kPingPongPasses % 2;
    passes.sources = {request.source, a[last], b[last]};
    passes.targets[0] = request.destination;
    return passes.Run(OpKind::MultiPassFinal, 3, 1, 0);
}

}  // namespace

// Checks the request, acquires the scratch surfaces, runs the common first pass and then the form
// asked for. Everything is acquired before the first draw, so a failed acquisition leaves nothing
// half drawn.
OpStatus TranslateMultiPass(InternalOpDevice& device, InternalOpState* state, const MultiPassRequest& request) {
    const SurfaceDesc& source = request.source;
    if (source.width != request.destination.width || source.height != request.destination.height) {
        return OpStatus::InvalidRequest;
    }
    if (!state) {
        return OpStatus::InvalidRequest;
    }
    if (!state->surfaceCache) {
        return OpStatus::NotSupported;
    }
    // Selects both the surfaces acquired and the passes run; the two uses must agree, or a pass
    // would bind a blank descriptor.
    const bool shortForm = request.flags & MultiPassRequest::kShortForm;
    MultiPassScratch scratch;
    if (const OpStatus status = AcquireMultiPassScratch(*state->surfaceCache, source, shortForm, scratch);
        status != OpStatus::Done) {
        return status;
    }
    MultiPasses passes(device, state, request);
    passes.sources[0] = source;
    passes.targets[0] = scratch.first;
    if (const OpStatus status = passes.Run(OpKind::MultiPassFirst, 1, 1, 0); status != OpStatus::Done) {
        return status;
    }
    return shortForm ? RunShortMultiPass(passes, request, scratch) : RunPingPongMultiPass(passes, request, scratch);
}

}  // namespace yub::iop
