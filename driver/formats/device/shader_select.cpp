// The choice of built-in programs for an operation: one vertex and one pixel program for a draw, one compute
// program for a dispatch.

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"

namespace yub::iop {
namespace {

constexpr uint32_t kClearColorFlag = 1u << 3;
constexpr uint32_t kToSrgbFlag = 1u << 7;
constexpr uint32_t kFormatConstantsSource = 1u << 9;
constexpr uint32_t kFormatConstantsTarget = 1u << 10;
constexpr uint32_t kKindFlag12 = 1u << 12;
constexpr uint32_t kKindFlag13 = 1u << 13;
constexpr uint32_t kDownsample = 1u << 16;
constexpr uint32_t kDitherSource = 1u << 17;
constexpr uint32_t kBufferForm = 1u << 18;
constexpr uint32_t kVertexSwitches = (1u << 22) | (1u << 23);
constexpr uint32_t kConstantBlend = 1u << 26;

uint32_t FragmentsOf(const SurfaceDesc& surface) {
    return surface.fragments != 0 ? surface.fragments : surface.samples;
}

const SurfaceDesc* FirstSource(const InternalOpRecord& record) {
    return record.srcCount > 0 && record.srcSurfaces ? &record.srcSurfaces[0] : nullptr;
}

bool IsStencilDepthFormat(PixelFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index == 15 || index == 16 || index == 38 || index == 113 || index == 159;
}

bool IsPlanarVideoFormat(PixelFormat format) {
    const auto index = static_cast<uint32_t>(format);
    return index == 160 || index == 161 || (index >= 163 && index <= 168);
}

// The fourth value of the blend constant of a flagged copy.
bool BlendAlphaIsOne(const InternalOpRecord& record) {
    if (!record.copyBlock) {
        return true;
    }
    float alpha = 0.0f;
    std::memcpy(&alpha, static_cast<const uint8_t*>(record.copyBlock) + 3 * sizeof(float), sizeof(alpha));
    return alpha == 1.0f;
}

}  // namespace

uint32_t MsaaShaderIndex(uint32_t flag, uint32_t samples, uint32_t fragments) {
    const uint32_t least = std::min(samples, fragments);
    if (flag != 0 || least < 1 || least > 8) {
        return 5;
    }
    switch (least) {
    case 2: return 6;
    case 4: return 7;
    case 8: return 8;
    default: return 5;
    }
}

uint32_t ResolveShaderIndex(uint32_t samples, uint32_t fragments) {
    constexpr uint32_t kNone = 5;
    const auto column = [](uint32_t s) -> int { return s == 2 ? 0 : s == 4 ? 1 : s == 8 ? 2 : s == 16 ? 3 : -1; };
    static constexpr uint32_t kTable[3][4] = {{29, 32, 33, 34}, {kNone, 30, 35, 36}, {kNone, kNone, 31, 37}};
    const int row = fragments == 2 ? 0 : fragments == 4 ? 1 : fragments == 8 ? 2 : -1;
    const int col = column(samples);
    return row < 0 || col < 0 ? kNone : kTable[row][col];
}

uint32_t InternalOpDevice::CopyShaderForOp(const InternalOpRecord& record) const {
    const SurfaceDesc* source = FirstSource(record);
    if (!source) {
        return kNoPixelShader;
    }
    uint32_t base = source->depth < 2 ? 2 : 17;
    if ((record.flags & kDownsample) != 0) {
        base = source->depth >= 2 ? 41 : source->height > 1 ? 40 : 39;
    }
    if (source->samples >= 2) {
        return MsaaShaderIndex(record.resolveFilter, source->samples, FragmentsOf(*source));
    }
    if ((record.flags & kToSrgbFlag) != 0) {
        // Only normalised targets of the 8-bit export class take the sRGB conversion.
        if (record.dstCount == 0 || !formatLibrary || !IsUnorm8888(*formatLibrary, record.dstSurfaces[0].format)) {
            return 3;
        }
    }
    if ((record.flags & kFormatConstantsTarget) != 0) {
        return 21;
    }
    if ((record.flags & kFormatConstantsSource) != 0) {
        return 22;
    }
    if ((record.flags & kDitherSource) != 0) {
        return 24;
    }
    if (record.srcCount == 2 && MicroTileModeIs2(record.srcSurfaces[0]) && MicroTileModeIs2(record.srcSurfaces[1])) {
        return 12;
    }
    return base;
}

uint32_t InternalOpDevice::PixelShaderForOp(const InternalOpRecord& record) const {
    const SurfaceDesc* source = FirstSource(record);
    const uint32_t sourceFragments = source ? FragmentsOf(*source) : 0;
    const uint32_t sourceSamples = source ? source->samples : 0;
    using enum OpKind;
    switch (record.kind) {
    case Copy: return CopyShaderForOp(record);
    case Clear: return (record.flags & kClearColorFlag) != 0 ? 1 : 0;
    case MetadataInPlace:
    case MetadataSubOp1:
    case SplitDepthStencil:
    case DecompressForCoverage:
    case FastClearPlaneWhole:
    case DecompressCompressionPlane: return 0;
    case ExpandInPlace: return 9;
    case Resolve:
        if (record.resolveMode == 1) {
            return 0;
        }
        if (const SurfaceDesc* depth = record.depthSurface) {
            return IsStencilDepthFormat(depth->format) && depth->stencilPlane.allocation != 0 && record.srcCount == 2
                       ? 11
                       : 10;
        }
        return MsaaShaderIndex(record.resolveFilter, record.resolveSrcSamples, sourceFragments);
    case ThreeVertexRect:
    case ThreeVertexRectWithDepthStencilState: return 4;
    case FlaggedCopy: return (record.flags & kConstantBlend) != 0 && !BlendAlphaIsOne(record) ? 23 : 2;
    case SmallParameterBlockDraw:
        return (record.flags & kKindFlag12) == 0 ? 18 : (record.flags & kKindFlag13) != 0 ? 20 : 19;
    case CopyToTileClassTarget: return 13 + (sourceSamples > 1 ? 2 : 0) + (record.srcCount == 2 ? 1 : 0);
    case CopyToPackedYuv: return source && IsPlanarVideoFormat(source->format) ? 28 : 27;
    case CopyFromYuv: return source && IsPlanarVideoFormat(source->format) ? 26 : 25;
    case CombineCachedSurfaces: return 52;
    case YuvConversion: return 51;
    case MultiPassResolveFirst: return 53;
    case MultiPassResolveSecond: return record.samples == 4 ? 54 : 55;
    case MultiPassResolveThird: return 56;
    case MultiPassResolveMoments: return record.samples == 4 || record.resolveSrcSamples == 4 ? 57 : 58;
    case MultiPassResolveFinal: return record.samples == 4 ? 59 : 60;
    case MultiPassResolveSecondWithCoverage:
        return record.samples == 4 ? 61 : record.samples != 8 ? 66 : sourceFragments == 4 ? 65 : 62;
    case MultiPassResolveFinalWithCoverage:
        return record.samples == 4 ? 63 : record.samples != 8 ? 68 : sourceFragments == 4 ? 67 : 64;
    case ResolveWithCachedMetadata:
        return record.resolveFilter != 0 ? 5 : ResolveShaderIndex(record.resolveSrcSamples, sourceFragments);
    case LargeParameterBlockDraw: return 38;
    case MultiPassFirst: return 42;
    case MultiPassPingPong: return record.kindParam != 0 ? 44 : 43;
    case MultiPassShortMiddle: return 45;
    case MultiPassFinal: return 46;
    case MultiPassShortFinal: return 47;
    case FastClearPlaneToSurface: return 48;
    case SurfaceToSurfaceWithParam: return source && source->width % 2 == 0 && source->height % 2 == 0 ? 49 : 50;
    default: return kNoPixelShader;
    }
}

uint32_t InternalOpDevice::VertexShaderForOp(const InternalOpRecord& record, uint32_t pixelInputCount) const {
    const bool singleRect = pixelInputCount <= 1 && record.rectCount == 1 && (record.flags & kVertexSwitches) == 0 &&
                            record.channelRotation == 0;
    constexpr uint32_t kSingleRect = 2;
    using enum OpKind;
    switch (record.kind) {
    case Copy:
    case ExpandInPlace:
    case FlaggedCopy:
    case SmallParameterBlockDraw:
    case CopyToTileClassTarget:
    case CopyToPackedYuv:
    case CopyFromYuv:
    case CombineCachedSurfaces:
    case MultiPassResolveFirst:
    case MultiPassResolveSecond:
    case MultiPassResolveSecondWithCoverage:
    case MultiPassResolveFinalWithCoverage:
    case ResolveWithCachedMetadata:
    case LargeParameterBlockDraw:
    case MultiPassFirst:
    case MultiPassPingPong:
    case MultiPassShortMiddle:
    case MultiPassFinal:
    case MultiPassShortFinal:
    case FastClearPlaneToSurface:
    case SurfaceToSurfaceWithParam: return singleRect ? kSingleRect : 1;
    case Clear:
    case MetadataInPlace:
    case MetadataSubOp1:
    case SplitDepthStencil:
    case MultiPassResolveThird:
    case MultiPassResolveMoments:
    case MultiPassResolveFinal:
    case DecompressForCoverage:
    case FastClearPlaneWhole:
    case DecompressCompressionPlane: return singleRect ? kSingleRect : 0;
    case Resolve: return singleRect ? kSingleRect : record.resolveMode != 1 ? 1 : 0;
    case ThreeVertexRect:
    case ThreeVertexRectWithDepthStencilState: return 3;
    case YuvConversion: return 4;
    default: return kNoVertexShader;
    }
}

uint32_t InternalOpDevice::ComputeShaderForOp(const InternalOpRecord& record) const {
    using enum OpKind;
    switch (record.kind) {
    case Copy: {
        if ((record.flags & kBufferForm) == 0) {
            return 1;
        }
        const bool sourceLinear = IsSourceLinear(record);
        const bool destinationLinear = IsDestinationLinear(record);
        if (sourceLinear && destinationLinear) {
            return 4;
        }
        if (destinationLinear) {
            const PixelFormat format = record.dstSurfaces[0].format;
            return GetBufferViewFormat(*this, format) != format ? 11 : 2;
        }
        return 3;
    }
    case Clear:
        if ((record.flags & kClearColorFlag) != 0) {
            return 0;
        }
        return record.depthSurface && (record.depthSurface->metaFlags & (1u << 2)) != 0 ? 10 : 9;
    case ExpandInPlace: {
        const uint32_t samples = record.dstCount > 0 ? record.dstSurfaces[0].samples : 0;
        return samples == 2 ? 6 : samples == 4 ? 7 : samples == 8 ? 8 : kNoComputeShader;
    }
    case MetadataPlaneCopy: return 5;
    default: return kNoComputeShader;
    }
}

}  // namespace yub::iop
