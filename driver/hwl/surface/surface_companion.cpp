/*
 * Turns a resource description into the words the hardware layer works from: a usage word,
 * compression-eligibility bits and a sample layout. The constructor derives usage and compression
 * from the description and the chip settings; InitSampleLayout is a second step that fills in the
 * sample counts and may add to the compression bits, so both sample logarithms read 0 until it has
 * run. The free functions keep no state and answer view and metadata questions from a description
 * directly.
 */
#include "driver/hwl/surface/surface_companion.h"

#include <utility>

#include "driver/core/sample_count.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/initial_state.h"

namespace yub {
namespace {

using Desc = HwlSurfaceDesc;

// The one depth kind that takes depth metadata.
constexpr uint32_t kMetadataDepthKind = 3;
// Both ends belong to the range: modes 4 and 17 pass, 3 and 18 do not.
constexpr uint32_t kFirstMetadataTileMode = 4;
constexpr uint32_t kLastMetadataTileMode = 17;
// A description whose flags word reaches this hands the filter-quality setting to the device's metadata option.
constexpr uint32_t kFirstOptionFlags = 128;

// Usage words by what the resource is bound as.
constexpr uint32_t kTargetUsage = 0x2003FC0;
constexpr uint32_t kDepthUsage = 0x4004000;
constexpr uint32_t kBufferUsage = 0xA80003;
constexpr uint32_t kUnorderedUsage = 0x800000;
constexpr uint32_t kCommonUsage = 0x28C00000;
constexpr uint32_t kLaterChipUsage = 0x40000;

bool Has(const Desc& desc, uint32_t flag) {
    return (desc.flags & flag) != 0;
}

// The kind words are or-ed together, so a description with several flags gathers the bits of each.
uint32_t UsageOf(const Desc& desc, const HwlChipSettings& s) {
    uint32_t usage = kCommonUsage;
    if (Has(desc, Desc::RenderTarget)) {
        usage |= kTargetUsage;
    }
    if (Has(desc, Desc::Depth)) {
        usage |= kDepthUsage;
    }
    if (Has(desc, Desc::BufferLike)) {
        usage |= kBufferUsage;
    }
    if (Has(desc, Desc::UnorderedAccess)) {
        usage |= kUnorderedUsage;
    }
    if (s.IsGen130()) {
        usage |= kLaterChipUsage;
    }
    // The unordered bit, 0x800000, is also part of kCommonUsage and kBufferUsage, so this test
    // alone decides whether it survives, and it has to come after the words are gathered. With no
    // flags set and no later-chip bit, 0x28C00000 becomes 0x28400000.
    const bool keepsUnordered =
        Has(desc, Desc::Shared | Desc::RenderTarget | Desc::Depth) || (desc.secondFlags & Desc::kSecondShared) != 0;
    if (!keepsUnordered) {
        usage &= ~kUnorderedUsage;
    }
    return usage;
}

}  // namespace

HwlSurfaceCompanion::HwlSurfaceCompanion(HwlDevice& device, const HwlSurfaceDesc& desc) : device_(device), desc_(desc) {
    const HwlChipSettings& s = device.ChipSettings();
    if (IsDepthKind44or19(desc)) {
        sizing_ = kPackedDepthSizing;
    }
    usage_ = UsageOf(desc, s);
    shareable_ = !Has(desc, Desc::Shared) && (desc.secondFlags & Desc::kSecondShared) == 0;
    if (Has(desc, Desc::RenderTarget) && !Has(desc, Desc::UnorderedAccess) && s.fastColorClears) {
        compression_ |= FastClear;
    }
    const bool singleSampleUncompressible =
        !IsMultisampled(desc.samples) && ((desc.formatTableFlags & Desc::kUncompressibleFormat) ||
                                          desc.formatTableValue >= Desc::kFirstUncompressibleValue);
    // Takes back the fast clear granted above; multi-sampled targets lose it whatever their
    // format.
    if ((!device.AllowsChipPath() && desc.dimension == Desc::ThreeD) || singleSampleUncompressible ||
        IsMultisampled(desc.samples)) {
        compression_ &= ~FastClear;
    }
    // Independent of the fast-clear outcome: a target that lost that bit can still gain Readable,
    // provided it has exactly one mip level and the chip's mask covers its sample class.
    if (desc.requestsReadableCompression && desc.mipLevels == 1) {
        const uint32_t bit = IsMultisampled(desc.samples) ? kCompressSamples : kCompressOneSample;
        if (s.colorCompressionMask & bit) {
            compression_ |= Readable;
        }
    }
}

// Adds to the constructor's compression bits and never removes one.
uint32_t HwlSurfaceCompanion::InitSampleLayout() {
    const SampleMode mode = SampleModeFor(desc_.samples, desc_.quality);
    samplesLog2_ = mode.samplesLog2;
    const bool depth = Has(desc_, Desc::Depth);
    fragmentsLog2_ = depth ? mode.depthSamplesLog2 : mode.fragmentsLog2;
    if (!depth && IsMultisampled(desc_.samples) && device_.ChipSettings().multisampleCompression) {
        compression_ |= Readable;
    }
    // True when any flag bit from 7 up is set: UnorderedAccess (256) qualifies, RenderTarget with
    // Depth (96) does not. The option is set on the device, not on this companion.
    if (desc_.flags >= kFirstOptionFlags) {
        device_.SetMetadataOption(device_.ChipSettings().textureFilterQuality);
    }
    return 0;
}

// Descriptions and compression bits stay put, so afterwards a usage word may not match its own
// description.
void HwlSurfaceCompanion::SwapUsage(HwlSurfaceCompanion& other) {
    std::swap(usage_, other.usage_);
}

uint32_t HwDimensionOf(const HwlSurfaceDesc& resource, uint32_t dimension) {
    switch (dimension) {
    case Desc::OneD: return 12;
    case Desc::TwoD: return resource.samples > 1 ? 15 : 13;
    case Desc::ThreeD: return 10;
    case Desc::Cube: return 11;
    default: return 9;
    }
}

// Cube views count whole cubes: 12 array slices give 12 / 6 - 1 = 1. The arithmetic is unsigned,
// so a cube needs at least 6 slices and the other cases at least 1, or the result wraps.
uint32_t LastViewIndex(const HwlSurfaceDesc& resource, uint32_t dimension, uint32_t index, uint32_t subresourceDepth) {
    constexpr uint32_t kCubeFaces = 6;
    switch (dimension) {
    case Desc::OneD:
    case Desc::TwoD: return resource.arraySize - 1;
    case Desc::ThreeD: return subresourceDepth - 1;
    case Desc::Cube: return resource.arraySize / kCubeFaces - 1;
    default: return index;
    }
}

bool IsDepthKind44or19(const HwlSurfaceDesc& surface) {
    return Has(surface, Desc::Depth) && Desc::IsPackedDepthKind(surface.depthKind);
}

bool MetadataAllowed(const HwlDevice& device, const HwlSurfaceDesc& surface, uint32_t tileMode) {
    const HwlChipSettings& s = device.ChipSettings();
    if (!s.IsGen130() || surface.dimension == Desc::Buffer || surface.mipLevels >= 2 ||
        !Has(surface, Desc::MetadataRequested) || tileMode < kFirstMetadataTileMode ||
        tileMode > kLastMetadataTileMode) {
        return false;
    }
    const uint32_t readable = s.readableCompressionMask;
    if (!Has(surface, Desc::Depth)) {
        // Without a request for readable metadata, this multi-sample condition is the whole answer
        // for colour.
        const bool first = IsMultisampled(surface.samples) && s.multisampleCompression &&
                           (readable & kReadableMultisampledColour) != 0;
        if (!(surface.extraFlags & Desc::kReadableMetadata)) {
            return first;
        }
        if (!(readable & kReadableOnRequest)) {
            return false;
        }
        if (!IsMultisampled(surface.samples)) {
            return true;
        }
        // A multi-sampled surface that asks for readable metadata must meet the plain condition
        // and also have sample compression in the chip's mask.
        return (s.colorCompressionMask & kCompressSamples) != 0 && first;
    }
    if (!s.depthMetadata || surface.dimension == Desc::ThreeD || surface.depthKind != kMetadataDepthKind ||
        IsDepthKind44or19(surface)) {
        return false;
    }
    return (readable & kReadableDepth) != 0;
}

}  // namespace yub
