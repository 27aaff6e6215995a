// The choice of built-in programs for an operation: one vertex and one pixel program for a draw, one compute
// program for a dispatch.

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"

namespace yub::iop {
namespace {

// Maps an operation record to program identifiers without changing the record. The pixel choice
// switches on the record's kind and hands copies, resolves and multi-pass resolves to helpers that
// look further at flags, surfaces and sample counts. The vertex choice also depends on how many
// inputs the pixel program has, so a caller needs that count first. The compute choice is separate
// and covers far fewer kinds. A kind without a case yields None, which the caller has to be ready
// for.
constexpr uint32_t kParameterBlockFirstSwitch = 1u << 12;
constexpr uint32_t kParameterBlockSecondSwitch = 1u << 13;
constexpr uint32_t kDitherSource = 1u << 17;
// Tested by the compute choice alone: without this bit a compute copy takes CopyElements, whatever
// the tiling of its surfaces.
constexpr uint32_t kBufferForm = 1u << 18;
// Either mirror bit rules out the constant-rectangle vertex program.
constexpr uint32_t kVertexSwitches = op_flag::kMirrorX | op_flag::kMirrorY;

// Null both for a zero count and for a missing array, so callers test one pointer before they read
// the source.
const SurfaceDesc* FirstSource(const InternalOpRecord& record) {
    return record.srcCount > 0 && record.srcSurfaces ? &record.srcSurfaces[0] : nullptr;
}

// The video formats whose copies take the luma and chroma program; the three-plane one takes its own.
bool IsPlanarVideoFormat(PixelFormat format) {
    using enum PixelFormat;
    // A format that is absent from this list gets the three-plane program from both YUV copy
    // kinds, so a new luma and chroma format has to be added here.
    constexpr PixelFormat kLumaAndChroma[] = {Yuv422Y0UY1V,   Yuv422UY0VY1, Yuv420PlanesUV, Yuv420PlanesUVSecond,
                                              Yuv420PlanesVU, Yuv422Y0VY1U, Yuv422VY0UY1,   Yuv444VUYA};
    return std::ranges::find(kLumaAndChroma, format) != std::end(kLumaAndChroma);
}

// The fourth value of the blend constant of a flagged copy.
bool BlendAlphaIsOne(const InternalOpRecord& record) {
    // Without a block there is no constant to apply, so the copy counts as opaque and keeps the
    // plain program.
    if (!record.copyBlock) {
        return true;
    }
    // The block is untyped memory, so the float at byte offset 12 is copied out instead of being
    // read through a cast pointer. The block must therefore hold at least 16 bytes.
    float alpha = 0.0f;
    std::memcpy(&alpha, static_cast<const uint8_t*>(record.copyBlock) + 3 * sizeof(float), sizeof(alpha));
    // The comparison is exact: 0.999 or a NaN selects the constant-alpha program.
    return alpha == 1.0f;
}

}  // namespace

// Chooses an averaging program by the smaller of the two counts, so that no more values are
// averaged than there are stored fragments. Eight samples of four fragments give
// AverageFourSamples. A nonzero flag asks for the first sample instead.
PixelProgramId MsaaShaderIndex(uint32_t flag, uint32_t samples, uint32_t fragments) {
    using enum PixelProgramId;
    const uint32_t least = std::min(samples, fragments);
    if (flag != 0 || least < 1 || least > 8) {
        return CopyFirstSample;
    }
    // Counts inside the range that are not 2, 4 or 8, such as 1 or 3, also end at the first-sample
    // copy.
    return least == 2   ? AverageTwoSamples
           : least == 4 ? AverageFourSamples
           : least == 8 ? AverageEightSamples
                        : CopyFirstSample;
}

// Looks up the program by both counts, unlike MsaaShaderIndex, which uses their minimum. Eight
// samples of four fragments are row 1, column 2, which is ResolveEightSamplesOfFourFragments.
PixelProgramId ResolveShaderIndex(uint32_t samples, uint32_t fragments) {
    using enum PixelProgramId;
    // The order of these columns must match the table's; -1 marks a count that has no column.
    const auto column = [](uint32_t s) -> int { return s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : s == 16 ? 3 : -1; };
    // Rows by fragment count (2, 4, 8), columns by sample count (2, 4, 8, 16); none for more fragments than
    // samples.
    static constexpr PixelProgramId kTable[3][4] = {
        {ResolveTwoSamplesOfTwoFragments, ResolveFourSamplesOfTwoFragments, ResolveEightSamplesOfTwoFragments,
         ResolveSixteenSamplesOfTwoFragments},
        {CopyFirstSample, ResolveFourSamplesOfFourFragments, ResolveEightSamplesOfFourFragments,
         ResolveSixteenSamplesOfFourFragments},
        {CopyFirstSample, CopyFirstSample, ResolveEightSamplesOfEightFragments, ResolveSixteenSamplesOfEightFragments}};
    const int row = fragments == 2 ? 0 : fragments == 4 ? 1 : fragments == 8 ? 2 : -1;
    const int col = column(samples);
    // The -1 markers are tested before the table is indexed. One fragment, or a missing source
    // reported as zero fragments, thus falls back to the first-sample copy.
    return row < 0 || col < 0 ? CopyFirstSample : kTable[row][col];
}

// The tests run from the strongest condition to the weakest and the first match wins, so
// reordering them changes the program for records that carry several flags. The base program is
// used when nothing else matches.
PixelProgramId InternalOpDevice::CopyShaderForOp(const InternalOpRecord& record) const {
    using enum PixelProgramId;
    const SurfaceDesc* source = FirstSource(record);
    if (!source) {
        return None;
    }
    PixelProgramId base = source->depth < 2 ? CopyTexels : CopyVolumeTexels;
    if ((record.flags & op_flag::kDownsampleConstants) != 0) {
        // The filter follows the source's dimensions: depth of two or more is a volume, otherwise
        // height above one is a plane, otherwise a row. This only replaces the base, so the later
        // tests still override it.
        base = source->depth >= 2 ? DownsampleVolume : source->height > 1 ? DownsamplePlane : DownsampleRow;
    }
    if (source->samples >= 2) {
        // A multisampled source is settled here, ahead of the flag tests below. A nonzero
        // routeRequest is passed as the flag and so picks the first sample.
        return MsaaShaderIndex(record.routeRequest, source->samples, FragmentsOf(*source));
    }
    if ((record.flags & op_flag::kToSrgb) != 0) {
        // Only normalised targets of the 8-bit export class take the sRGB conversion.
        if (record.dstCount == 0 || !formatLibrary || !IsUnorm8888(*formatLibrary, record.dstSurfaces[0].format)) {
            return CopyTexelsToSrgb;
        }
    }
    if ((record.flags & op_flag::kSourceAndDestination) != 0) {
        return CopyTargetKeyed;
    }
    if ((record.flags & op_flag::kSourceFormatConstants) != 0) {
        return CopySourceKeyed;
    }
    if ((record.flags & kDitherSource) != 0) {
        return CopyDithered;
    }
    // Two sources mean a depth plane and a stencil plane to be packed only when both have micro
    // tile mode 2; otherwise the base program is kept.
    if (record.srcCount == 2 && MicroTileModeIs2(record.srcSurfaces[0]) && MicroTileModeIs2(record.srcSurfaces[1])) {
        return PackDepthStencil;
    }
    return base;
}

namespace {

// A resolve of mode 1 exports zero; one into a depth target resolves its stencil too when it has one.
PixelProgramId ResolveShaderForOp(const InternalOpRecord& record, uint32_t sourceFragments) {
    using enum PixelProgramId;
    // The pixel program computes no colour in this mode, which is also why VertexShaderForOp gives
    // this mode no source coordinates.
    if (record.resolveMode == resolve_mode::kFixedFunction) {
        return ExportZero;
    }
    // Stencil is resolved along with depth only if the format has stencil, the stencil plane has
    // an allocation and the record brings a second source. If one of these is missing, depth alone
    // is resolved.
    if (const SurfaceDesc* depth = record.depthSurface) {
        return IsDepthStencilFormat(depth->format) && depth->stencilPlane.allocation != 0 && record.srcCount == 2
                   ? ResolveToDepthStencil
                   : ResolveToDepth;
    }
    // The sample count comes from the record's kindValue, not from the source descriptor.
    return MsaaShaderIndex(record.routeRequest, record.kindValue, sourceFragments);
}

// The passes of the multi-pass resolve: four samples have programs of their own, and the coverage forms tell eight
// samples of four fragments apart.
PixelProgramId MultiPassResolveShaderForOp(const InternalOpRecord& record, uint32_t sourceFragments) {
    using enum PixelProgramId;
    switch (record.kind) {
    case OpKind::MultiPassResolveFirst: return MultiPassResolveFirst;
    case OpKind::MultiPassResolveSecond:
        return record.samples == 4 ? MultiPassResolveSecondFourSamples : MultiPassResolveSecond;
    case OpKind::MultiPassResolveThird: return MultiPassResolveThird;
    case OpKind::MultiPassResolveMoments:
        // Either field can ask for the four-sample form here, while the neighbouring passes look
        // at the samples field alone.
        return record.samples == 4 || record.kindValue == 4 ? MultiPassResolveMomentsFourSamples
                                                            : MultiPassResolveMoments;
    case OpKind::MultiPassResolveFinal:
        return record.samples == 4 ? MultiPassResolveFinalFourSamples : MultiPassResolveFinal;
    case OpKind::MultiPassResolveSecondWithCoverage:
        // Fragments matter only at eight samples: 8 with 4 fragments has its own program, while 8
        // with another fragment count, including 0 for no source, takes the general eight-sample
        // one.
        return record.samples == 4    ? CoverageResolveSecondFourSamples
               : record.samples != 8  ? CoverageResolveSecondOther
               : sourceFragments == 4 ? CoverageResolveSecondEightSamplesFourFragments
                                      : CoverageResolveSecondEightSamples;
    case OpKind::MultiPassResolveFinalWithCoverage:
        return record.samples == 4    ? CoverageResolveFinalFourSamples
               : record.samples != 8  ? CoverageResolveFinalOther
               : sourceFragments == 4 ? CoverageResolveFinalEightSamplesFourFragments
                                      : CoverageResolveFinalEightSamples;
    default: return None;
    }
}

}  // namespace

PixelProgramId InternalOpDevice::PixelShaderForOp(const InternalOpRecord& record) const {
    using enum PixelProgramId;
    const SurfaceDesc* source = FirstSource(record);
    // Zero stands for a missing source, and the count-based choices below treat it as an unlisted
    // count.
    const uint32_t sourceFragments = source ? FragmentsOf(*source) : 0;
    const uint32_t sourceSamples = source ? source->samples : 0;
    switch (record.kind) {
    case OpKind::Copy: return CopyShaderForOp(record);
    case OpKind::Clear: return (record.flags & op_flag::kClearColor) != 0 ? ExportConstant : ExportZero;
    case OpKind::MetadataInPlace:
    case OpKind::DepthDecompress:
    case OpKind::SplitDepthStencil:
    case OpKind::DecompressForCoverage:
    case OpKind::FastClearPlaneWhole:
    // These kinds work on depth or metadata, and their pixel program exports zero rather than a
    // sampled colour.
    case OpKind::DecompressCompressionPlane: return ExportZero;
    case OpKind::ExpandInPlace: return ExpandSamples;
    case OpKind::Resolve: return ResolveShaderForOp(record, sourceFragments);
    case OpKind::ThreeVertexRect:
    case OpKind::ThreeVertexRectWithDepthStencilState: return ExportInput;
    case OpKind::FlaggedCopy:
        return (record.flags & op_flag::kConstantBlend) != 0 && !BlendAlphaIsOne(record) ? CopyAtConstantAlpha
                                                                                         : CopyTexels;
    case OpKind::SmallParameterBlockDraw:
        // The second switch counts only when the first is set: bit 13 alone still gives
        // SmallParameterBlock.
        return (record.flags & kParameterBlockFirstSwitch) == 0    ? SmallParameterBlock
               : (record.flags & kParameterBlockSecondSwitch) != 0 ? SmallParameterBlockBothSwitches
                                                                   : SmallParameterBlockFirstSwitch;
    case OpKind::CopyToTileClassTarget: {
        // A second source is taken as the stencil plane.
        const bool stencil = record.srcCount == 2;
        if (sourceSamples > 1) {
            return stencil ? CopyDepthStencilSampleToTileClass : CopyDepthSampleToTileClass;
        }
        return stencil ? CopyDepthStencilToTileClass : CopyDepthToTileClass;
    }
    case OpKind::CopyToPackedYuv:
        // A missing source also takes the three-plane program.
        return source && IsPlanarVideoFormat(source->format) ? PackedYuvFromLumaAndChroma : PackedYuvFromThreePlanes;
    case OpKind::CopyFromYuv:
        return source && IsPlanarVideoFormat(source->format) ? ColourFromLumaAndChroma : ColourFromThreePlanes;
    case OpKind::CombineCachedSurfaces: return CombineCachedSurfaces;
    case OpKind::YuvConversion: return YuvConversion;
    case OpKind::MultiPassResolveFirst:
    case OpKind::MultiPassResolveSecond:
    case OpKind::MultiPassResolveThird:
    case OpKind::MultiPassResolveMoments:
    case OpKind::MultiPassResolveFinal:
    case OpKind::MultiPassResolveSecondWithCoverage:
    case OpKind::MultiPassResolveFinalWithCoverage: return MultiPassResolveShaderForOp(record, sourceFragments);
    case OpKind::ResolveWithCachedMetadata:
        return record.routeRequest != 0 ? CopyFirstSample : ResolveShaderIndex(record.kindValue, sourceFragments);
    case OpKind::LargeParameterBlockDraw: return LargeParameterBlock;
    case OpKind::MultiPassFirst: return MultiPassFirst;
    case OpKind::MultiPassPingPong: return record.kindParam != 0 ? MultiPassPingPongLater : MultiPassPingPong;
    case OpKind::MultiPassShortMiddle: return MultiPassShortMiddle;
    case OpKind::MultiPassFinal: return MultiPassFinal;
    case OpKind::MultiPassShortFinal: return MultiPassShortFinal;
    case OpKind::FastClearPlaneToSurface: return FastClearPlaneToSurface;
    case OpKind::SurfaceToSurfaceWithParam:
        // Both dimensions must be even: 64 by 32 takes the even program, 65 by 32 the odd one, and
        // so does a record without a source.
        return source && source->width % 2 == 0 && source->height % 2 == 0 ? SurfaceToSurfaceEven : SurfaceToSurfaceOdd;
    default: return None;
    }
}

// Uses the constant rectangle wherever one plain rectangle is enough, and otherwise a program that
// reads a list of rectangles, with source coordinates for the kinds whose pixel programs sample a
// surface.
VertexProgramId InternalOpDevice::VertexShaderForOp(const InternalOpRecord& record, uint32_t pixelInputCount) const {
    using enum VertexProgramId;
    // All four conditions are needed: a second pixel input, a second rectangle, mirroring or a
    // channel rotation each force the general program.
    const bool singleRect = pixelInputCount <= 1 && record.rectCount == 1 && (record.flags & kVertexSwitches) == 0 &&
                            record.channelRotation == 0;
    switch (record.kind) {
    case OpKind::Copy:
    case OpKind::ExpandInPlace:
    case OpKind::FlaggedCopy:
    case OpKind::SmallParameterBlockDraw:
    case OpKind::CopyToTileClassTarget:
    case OpKind::CopyToPackedYuv:
    case OpKind::CopyFromYuv:
    case OpKind::CombineCachedSurfaces:
    case OpKind::MultiPassResolveFirst:
    case OpKind::MultiPassResolveSecond:
    case OpKind::MultiPassResolveSecondWithCoverage:
    case OpKind::MultiPassResolveFinalWithCoverage:
    case OpKind::ResolveWithCachedMetadata:
    case OpKind::LargeParameterBlockDraw:
    case OpKind::MultiPassFirst:
    case OpKind::MultiPassPingPong:
    case OpKind::MultiPassShortMiddle:
    case OpKind::MultiPassFinal:
    case OpKind::MultiPassShortFinal:
    case OpKind::FastClearPlaneToSurface:
    case OpKind::SurfaceToSurfaceWithParam: return singleRect ? ConstantRect : RectsWithSources;
    case OpKind::Clear:
    case OpKind::MetadataInPlace:
    case OpKind::DepthDecompress:
    case OpKind::SplitDepthStencil:
    case OpKind::MultiPassResolveThird:
    case OpKind::MultiPassResolveMoments:
    case OpKind::MultiPassResolveFinal:
    case OpKind::DecompressForCoverage:
    case OpKind::FastClearPlaneWhole:
    case OpKind::DecompressCompressionPlane: return singleRect ? ConstantRect : Rects;
    case OpKind::Resolve:
        return singleRect                                           ? ConstantRect
               : record.resolveMode != resolve_mode::kFixedFunction ? RectsWithSources
                                                                    : Rects;
    case OpKind::ThreeVertexRect:
    // Independent of the rectangle count, since these kinds draw three vertices.
    case OpKind::ThreeVertexRectWithDepthStencilState: return Triangle;
    case OpKind::YuvConversion: return RectsWithNormalisedSources;
    default: return None;
    }
}

ComputeProgramId InternalOpDevice::ComputeShaderForOp(const InternalOpRecord& record) const {
    using enum ComputeProgramId;
    switch (record.kind) {
    case OpKind::Copy: {
        if ((record.flags & kBufferForm) == 0) {
            return CopyElements;
        }
        const bool sourceLinear = IsSourceLinear(record);
        const bool destinationLinear = IsDestinationLinear(record);
        if (sourceLinear && destinationLinear) {
            return CopyLinearRect;
        }
        if (destinationLinear) {
            const PixelFormat format = record.dstSurfaces[0].format;
            // A view format that differs from the surface's own means the compute program has to
            // pack the texels itself.
            return GetBufferViewFormat(*this, format) != format ? CopyImageToPacked : CopyImageToLinear;
        }
        return CopyLinearToImage;
    }
    case OpKind::Clear:
        if ((record.flags & op_flag::kClearColor) != 0) {
            return Fill;
        }
        // Without the colour flag a compute clear works on depth metadata, and a record without a
        // depth surface takes the clearing form.
        return record.depthSurface && (record.depthSurface->metaFlags & meta_flag::kStoreDepthMetadata) != 0
                   ? StoreDepthMetadata
                   : ClearDepthMetadata;
    case OpKind::ExpandInPlace: {
        // The count is read from the first destination, where ExpandInPlace puts the expanded
        // surface. CanResolveInPlace admits just 2, 4 and 8 there, so its compute route does not
        // reach None.
        const uint32_t samples = record.dstCount > 0 ? record.dstSurfaces[0].samples : 0;
        return samples == 2   ? ExpandTwoFragments
               : samples == 4 ? ExpandFourFragments
               : samples == 8 ? ExpandEightFragments
                              : None;
    }
    case OpKind::MetadataPlaneCopy: return CopyDwords;
    default: return None;
    }
}

}  // namespace yub::iop
