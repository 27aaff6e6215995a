/*
 * Translates the runtime's sampler description into the hardware sampler words kept in hw_.
 * SetUpHardware runs Build, which takes filters, addressing and LODs from the description and lets
 * chip settings override some of the derived performance fields. A border colour is resolved to a
 * built-in type, a shared sampler's entry or a palette entry, with opaque black as the last
 * resort. CopyDescriptor and WriteWithBlackBorder read the finished words, so they belong after
 * Build; RebuildLodBias later replaces the bias field alone.
 */
#include "driver/hwl/state/sampler.h"

#include <cmath>
#include <cstring>

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/border_palette.h"
#include "driver/hwl/state/descriptor_tables.h"

namespace yub {
namespace {

using namespace sc::sampler_field;
using sc::HwBorderColorType;

// The runtime's filter code.
constexpr BitField<0, 2> kMipFilterBits{};
constexpr BitField<2, 2> kMagFilterBits{};
constexpr BitField<4, 2> kMinFilterBits{};
// With these positions filter 0x15 is linear in all three filters, and 0x55 is the same with the
// anisotropic bit.
constexpr BitFlag<6> kAnisotropicBit{};
constexpr BitField<7, 2> kReductionBits{};
constexpr uint32_t kLinearFilter = 1;
enum ApiReduction : uint32_t { Standard = 0, Comparison = 1, Minimum = 2, Maximum = 3 };

// The runtime's address modes.
enum class ApiAddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

// Of the runtime's creation flags of the device: its samplers leave the compatibility mode off.
constexpr BitFlag<20> kNoSamplerCompatibilityMode{};

// The descriptor tables' kind of samplers.
constexpr uint32_t kSamplerKind = 2;

// The anisotropy code at or above which the hardware threshold is the code halved.
constexpr uint32_t kMaxThreshold = 7;
// The mip performance field follows the anisotropy code by this much.
constexpr uint32_t kMipPerformanceBase = 6;
// Precision bit 0 is always set; the two settings give bits 1 and 2.
constexpr uint32_t kPrecisionAlways = 1u << 0;
constexpr uint32_t kPrecisionFirstOption = 1u << 1;
constexpr uint32_t kPrecisionSecondOption = 1u << 2;

// The LOD limits are the ends of the fixed-point fields: 15.996094 * 256 is about 4095, and the
// bias runs from -32 * 256 = -8192 to about 8191.
constexpr float kLargestLod = 15.996094f;
constexpr float kMinLodBias = -32.0f;
constexpr float kMaxLodBias = 31.996094f;
constexpr float kLodScale = 256.0f;

bool AllLinear(uint32_t filter) {
    return kMipFilterBits.Get(filter) == kLinearFilter && kMagFilterBits.Get(filter) == kLinearFilter &&
           kMinFilterBits.Get(filter) == kLinearFilter;
}

// One axis in border mode is enough for the colour to matter.
bool UsesBorder(const SamplerDesc& desc) {
    return std::ranges::find(desc.addressModes, ToUnderlying(ApiAddressMode::Border)) != desc.addressModes.end();
}

// The built-in border colour that `color` is, compared exactly; a NaN is none of them.
std::optional<HwBorderColorType> BuiltInBorder(const std::array<float, 4>& color) {
    // Negative zero compares equal to 0.0f, so it still counts as a zero component.
    auto all = [&](float value) { return std::ranges::all_of(color, [&](float c) { return c == value; }); };
    if (all(1.0f)) {
        return HwBorderColorType::OpaqueWhite;
    }
    if (all(0.0f)) {
        return HwBorderColorType::TransparentBlack;
    }
    if (color[0] == 0.0f && color[1] == 0.0f && color[2] == 0.0f && color[3] == 1.0f) {
        return HwBorderColorType::OpaqueBlack;
    }
    return std::nullopt;
}

}  // namespace

uint32_t HwAddressModeOf(uint32_t apiMode) {
    using sc::HwAddressMode;
    switch (static_cast<ApiAddressMode>(apiMode)) {
    case ApiAddressMode::Mirror: return ToUnderlying(HwAddressMode::Mirror);
    case ApiAddressMode::Clamp: return ToUnderlying(HwAddressMode::Clamp);
    case ApiAddressMode::Border: return ToUnderlying(HwAddressMode::Border);
    case ApiAddressMode::MirrorOnce: return ToUnderlying(HwAddressMode::MirrorOnce);
    // Wrap itself and any unknown code end here.
    default: return ToUnderlying(HwAddressMode::Wrap);
    }
}

uint32_t AnisotropyCodeOf(uint32_t filter, uint32_t maxAnisotropy) {
    if (!kAnisotropicBit.Get(filter) || !AllLinear(filter) || maxAnisotropy < 2 || maxAnisotropy > 16) {
        return 0;
    }
    // This is the base-2 logarithm rounded down: 2 gives 1, 8 and 12 both give 3, and 16 gives 4.
    return maxAnisotropy == 16 ? 4 : std::bit_width(maxAnisotropy) - 1;
}

uint32_t LodToFixed(float lod) {
    // NaN has to be caught here, because it would pass through the min below and converting it to
    // an integer is undefined.
    if (std::isnan(lod) || lod <= 0.0f) {
        return 0;
    }
    const float scaled = std::min(lod, kLargestLod) * kLodScale;
    // The fraction is cut off, not rounded: 1.5 becomes 384, and 0.999 becomes 255.
    return scaled >= 4095.0f ? 4095 : static_cast<uint32_t>(scaled);
}

int32_t LodBiasToFixed(float bias) {
    if (std::isnan(bias)) {
        return 0;
    }
    const float scaled = std::clamp(bias, kMinLodBias, kMaxLodBias) * kLodScale;
    if (scaled >= 8191.0f) {
        return 8191;
    }
    if (scaled <= -8192.0f) {
        return -8192;
    }
    // Truncation goes towards zero, so -0.5 becomes -128 while -0.003 becomes 0.
    return static_cast<int32_t>(scaled);
}

HwlSampler::HwlSampler(HwlDevice& device) : SamplerState(device), device_(device) {}

HResult HwlSampler::SetUpHardware() {
    // Build returns 0 on every path; even a missing palette entry is not an error but a black
    // border.
    return static_cast<HResult>(Build());
}

// The words are not cleared first. The border and reduction fields are written only in some cases
// and otherwise keep what hw_ already holds.
uint32_t HwlSampler::Build() {
    const SamplerDesc& d = Desc().sampler;
    const HwlChipSettings& s = device_.ChipSettings();
    sc::SamplerDescriptor& w = hw_;
    const uint32_t filter = d.filter;

    kAddressU.Set(w.words[0], static_cast<sc::HwAddressMode>(HwAddressModeOf(d.addressModes[0])));
    kAddressV.Set(w.words[0], static_cast<sc::HwAddressMode>(HwAddressModeOf(d.addressModes[1])));
    kAddressW.Set(w.words[0], static_cast<sc::HwAddressMode>(HwAddressModeOf(d.addressModes[2])));
    const uint32_t code = AnisotropyCodeOf(filter, d.maxAnisotropy);
    w.Set(kMaxAnisotropy, code);
    // The runtime's comparison codes start at 1 and the hardware's at 0, so 1 becomes 0 and 8
    // becomes 7.
    w.Set(kCompareFunc, static_cast<sc::HwCompareFunc>(d.comparison - 1));

    w.Set(kMinLod, LodToFixed(d.minLod)).Set(kMaxLod, LodToFixed(d.maxLod));

    // Only the description's bias goes in here; the device's share is added when RebuildLodBias
    // runs.
    w.Set(kLodBias, LodBiasToFixed(d.mipBias)).Set(kVolumeFilter, sc::HwMipFilter::None);
    w.Set(kPrecisionControls, kPrecisionAlways | (s.firstSamplerOption ? kPrecisionFirstOption : 0) |
                                  (s.secondSamplerOption ? kPrecisionSecondOption : 0));

    // The maximum anisotropy is not tested here, so a maximum of 1 still selects the anisotropic
    // filters, with code 0. If one of the three filters is not linear, the anisotropic bit is
    // ignored and each filter is set by itself.
    if (kAnisotropicBit.Get(filter) && AllLinear(filter)) {
        w.Set(kMagFilter, sc::HwFilter::AnisotropicLinear).Set(kMinFilter, sc::HwFilter::AnisotropicLinear);
        w.Set(kMipFilter, sc::HwMipFilter::Linear);
    } else {
        auto linearOrPoint = [](uint32_t bits) {
            return bits == kLinearFilter ? sc::HwFilter::Linear : sc::HwFilter::Point;
        };
        w.Set(kMagFilter, linearOrPoint(kMagFilterBits.Get(filter)));
        w.Set(kMinFilter, linearOrPoint(kMinFilterBits.Get(filter)));
        w.Set(kMipFilter,
              kMipFilterBits.Get(filter) == kLinearFilter ? sc::HwMipFilter::Linear : sc::HwMipFilter::Point);
    }

    // Samplers without a border axis skip this, so they use up no palette entries.
    if (UsesBorder(d)) {
        if (const std::optional<HwBorderColorType> builtIn = BuiltInBorder(d.borderColor)) {
            w.Set(kBorderColorType, *builtIn);
        } else if (borderSource_) {
            // Index and type are copied together, since the index has meaning only with the
            // palette type. The source must already be built, and its colour is not compared with
            // this sampler's.
            w.Set(kBorderColorIndex, borderSource_->hw_.Get(kBorderColorIndex));
            w.Set(kBorderColorType, borderSource_->hw_.Get(kBorderColorType));
        } else {
            BorderPalette* palette = device_.Palette();
            // A device without a palette is handled like a palette that gives no entry.
            const uint32_t index = palette ? palette->AddColor(d.borderColor) : BorderPalette::kNoEntry;
            if (index != BorderPalette::kNoEntry) {
                w.Set(kBorderColorIndex, index).Set(kBorderColorType, HwBorderColorType::Palette);
            } else {
                w.Set(kBorderColorType, HwBorderColorType::OpaqueBlack);
            }
        }
    }

    // The maximum setting wins over a nonzero explicit threshold, and without either the code is
    // halved: 16x has code 4 and gets 2.
    w.Set(kAnisotropyThreshold, s.maxAnisoThreshold     ? kMaxThreshold
                                : s.anisoThreshold != 0 ? s.anisoThreshold
                                                        : code >> 1);
    // For this field and the next, a setting of 0 means derive from the code: 16x gives a bias of
    // 4 and a mip performance of 4 + 6 = 10.
    w.Set(kAnisotropyBias, s.anisoBias != 0 ? s.anisoBias : code);
    w.Set(kMipPerformance, s.samplerMipPerformance != 0 ? s.samplerMipPerformance : code + kMipPerformanceBase);
    w.Set(kSecondaryLodBias, s.secondaryLodBias);
    switch (kReductionBits.Get(filter)) {
    case Minimum: w.Set(kReduction, sc::HwFilterReduction::Minimum); break;
    case Maximum: w.Set(kReduction, sc::HwFilterReduction::Maximum); break;
    case Standard: w.Set(kReduction, sc::HwFilterReduction::Average); break;
    // A comparison filter lands here and leaves the reduction field untouched.
    default: break;
    }
    w.Set(kCompatibilityMode, s.IsGen130() && !kNoSamplerCompatibilityMode.Get(device_.Device().RuntimeCreateFlags()));
    return 0;
}

void HwlSampler::CopyDescriptor(std::span<std::byte> destination) const {
    std::memcpy(destination.data(), hw_.words.data(), std::min<size_t>(destination.size(), DescriptorSize()));
}

void HwlSampler::RebuildLodBias() {
    // The sum starts from the description, not from the field's current value, so repeated calls
    // do not add up. It is clamped after the addition: 1.0 with a device bias of -0.5 gives 128.
    // Descriptors copied out earlier keep their old bias.
    hw_.Set(kLodBias, LodBiasToFixed(Desc().sampler.mipBias + device_.LodBias()));
}

void HwlSampler::WriteWithBlackBorder(uint32_t slot) const {
    // The change is made on a copy, so hw_ keeps its own border and palette index. Without
    // descriptor tables nothing is written.
    sc::SamplerDescriptor words = hw_;
    words.Set(kBorderColorIndex, 0).Set(kBorderColorType, HwBorderColorType::OpaqueBlack);
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        tables->Write(HwlDescriptorTables::KindCode(0, kSamplerKind), slot, 1, std::as_bytes(std::span(words.words)));
    }
}

}  // namespace yub
