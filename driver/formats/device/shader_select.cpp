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

uint32_t KindNumber(const InternalOpRecord& record) {
    return static_cast<uint32_t>(record.kind);
}

// The fourth value of the blend constant of kind 6.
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
    switch (KindNumber(record)) {
    case 0: return CopyShaderForOp(record);
    case 1: return (record.flags & kClearColorFlag) != 0 ? 1 : 0;
    case 2:
    case 8:
    case 9:
    case 21:
    case 26:
    case 36: return 0;
    case 3: return 9;
    case 4:
        if (record.resolveMode == 1) {
            return 0;
        }
        if (const SurfaceDesc* depth = record.depthSurface) {
            return IsStencilDepthFormat(depth->format) && depth->stencilPlane.allocation != 0 && record.srcCount == 2
                       ? 11
                       : 10;
        }
        return MsaaShaderIndex(record.resolveFilter, record.resolveSrcSamples, sourceFragments);
    case 5:
    case 37: return 4;
    case 6: return (record.flags & kConstantBlend) != 0 && !BlendAlphaIsOne(record) ? 23 : 2;
    case 7: return (record.flags & kKindFlag12) == 0 ? 18 : (record.flags & kKindFlag13) != 0 ? 20 : 19;
    case 10: return 13 + (sourceSamples > 1 ? 2 : 0) + (record.srcCount == 2 ? 1 : 0);
    case 11: return source && IsPlanarVideoFormat(source->format) ? 28 : 27;
    case 12: return source && IsPlanarVideoFormat(source->format) ? 26 : 25;
    case 13: return 52;
    case 14: return 51;
    case 15: return 53;
    case 16: return record.samples == 4 ? 54 : 55;
    case 17: return 56;
    case 18: return record.samples == 4 || record.resolveSrcSamples == 4 ? 57 : 58;
    case 19: return record.samples == 4 ? 59 : 60;
    case 22: return record.samples == 4 ? 61 : record.samples != 8 ? 66 : sourceFragments == 4 ? 65 : 62;
    case 23: return record.samples == 4 ? 63 : record.samples != 8 ? 68 : sourceFragments == 4 ? 67 : 64;
    case 24: return record.resolveFilter != 0 ? 5 : ResolveShaderIndex(record.resolveSrcSamples, sourceFragments);
    case 25: return 38;
    case 27: return 42;
    case 28: return record.kindParam != 0 ? 44 : 43;
    case 29: return 45;
    case 30: return 46;
    case 31: return 47;
    case 33: return 48;
    case 34: return source && source->width % 2 == 0 && source->height % 2 == 0 ? 49 : 50;
    default: return kNoPixelShader;
    }
}

uint32_t InternalOpDevice::VertexShaderForOp(const InternalOpRecord& record, uint32_t pixelInputCount) const {
    const bool singleRect = pixelInputCount <= 1 && record.rectCount == 1 && (record.flags & kVertexSwitches) == 0 &&
                            record.channelRotation == 0;
    constexpr uint32_t kSingleRect = 2;
    switch (KindNumber(record)) {
    case 0:
    case 3:
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 22:
    case 23:
    case 24:
    case 25:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34: return singleRect ? kSingleRect : 1;
    case 1:
    case 2:
    case 8:
    case 9:
    case 17:
    case 18:
    case 19:
    case 21:
    case 26:
    case 36: return singleRect ? kSingleRect : 0;
    case 4: return singleRect ? kSingleRect : record.resolveMode != 1 ? 1 : 0;
    case 5:
    case 37: return 3;
    case 14: return 4;
    default: return kNoVertexShader;
    }
}

uint32_t InternalOpDevice::ComputeShaderForOp(const InternalOpRecord& record) const {
    switch (KindNumber(record)) {
    case 0: {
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
    case 1:
        if ((record.flags & kClearColorFlag) != 0) {
            return 0;
        }
        return record.depthSurface && (record.depthSurface->metaFlags & (1u << 2)) != 0 ? 10 : 9;
    case 3: {
        const uint32_t samples = record.dstCount > 0 ? record.dstSurfaces[0].samples : 0;
        return samples == 2 ? 6 : samples == 4 ? 7 : samples == 8 ? 8 : kNoComputeShader;
    }
    case 35: return 5;
    default: return kNoComputeShader;
    }
}

}  // namespace yub::iop
