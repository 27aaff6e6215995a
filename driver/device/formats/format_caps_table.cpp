#include "driver/device/formats/format_caps_table.h"

#include <algorithm>
#include <array>

#include "driver/device/formats/format_description.h"
#include "driver/hwl/chip/sample_quality.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "support/bits.h"

namespace yub {
namespace {

using enum ddi::DxgiFormat;
using Support = ddi::FormatSupport;
using SupportMask = ddi::FormatSupportMask;

constexpr SupportMask kTarget = {Support::RenderTarget, Support::MultisampleRenderTarget, Support::MultisampleLoad};
constexpr SupportMask kColor = kTarget | SupportMask{Support::Blend, Support::Sample};
constexpr SupportMask kUnordered = {Support::UnorderedWrite, Support::UnorderedRead};
constexpr SupportMask kVideo = {Support::VideoInput, Support::VideoOutput};

// By format, apart from tiling.
constexpr auto kSupport = [] {
    std::array<SupportMask, ddi::kDxgiFormatCount> table{};
    auto give = [&](SupportMask support, std::initializer_list<ddi::DxgiFormat> formats) {
        for (ddi::DxgiFormat format : formats) {
            table[ToUnderlying(format)] = support;
        }
    };
    give(kColor | kUnordered,
         {R32G32B32A32Float, R16G16B16A16Unorm, R16G16B16A16Snorm, R32G32Float, R11G11B10Float, R8G8B8A8Snorm,
          R16G16Float,       R16G16Unorm,       R16G16Snorm,       R32Float,    R8G8Unorm,      R8G8Snorm,
          R16Float,          R16Unorm,          R16Snorm,          R8Unorm,     R8Snorm,        A8Unorm,
          B5G6R5Unorm,       B5G5R5A1Unorm,     B4G4R4A4Unorm});
    give(kColor | kUnordered | kVideo, {R16G16B16A16Float, R10G10B10A2Unorm, R8G8B8A8Unorm});
    give(kColor | kVideo, {R8G8B8A8UnormSrgb, B8G8R8A8Unorm, B8G8R8X8Unorm, B8G8R8A8UnormSrgb});
    give(kColor, {B8G8R8X8UnormSrgb});
    give(kTarget | kUnordered | Support::LogicOperations,
         {R32G32B32A32Uint, R32G32B32A32Sint, R16G16B16A16Uint, R16G16B16A16Sint, R32G32Uint, R32G32Sint,
          R10G10B10A2Uint, R8G8B8A8Uint, R8G8B8A8Sint, R16G16Uint, R16G16Sint, R32Uint, R32Sint, R8G8Uint, R8G8Sint,
          R16Uint, R16Sint, R8Uint, R8Sint});
    give(Support::MultisampleRenderTarget, {D32FloatS8X24Uint, D32Float, D24UnormS8Uint, D16Unorm});
    give(Support::Sample, {R32FloatX8X24Typeless, R24UnormX8Typeless, R9G9B9E5SharedExp, R8G8B8G8Unorm, G8R8G8B8Unorm,
                           Bc1Unorm, Bc1UnormSrgb, Bc2Unorm, Bc2UnormSrgb, Bc3Unorm, Bc3UnormSrgb, Bc4Unorm, Bc4Snorm,
                           Bc5Unorm, Bc5Snorm, Bc6hUf16, Bc6hSf16, Bc7Unorm, Bc7UnormSrgb});
    give(kVideo, {R10G10B10XrBiasA2Unorm});
    return table;
}();

// A typeless format can when a member of its family can.
bool CanMultisample(ddi::DxgiFormat format) {
    return std::ranges::any_of(AllFormats(), [&](const FormatDescription& member) {
        return (member.format == format || member.parentFormat == format) &&
               kSupport[ToUnderlying(member.format)].Has(Support::MultisampleRenderTarget);
    });
}

}  // namespace

void FormatCapsTable::GetSupport(ddi::DxgiFormat format, SupportMask& support) const {
    if (!IsKnownFormat(format) || IsVideoFormat(format)) {
        support = Support::None;
    } else if (format != Unknown && DescribeFormat(format).flags.Has(FormatFlag::Typeless)) {
        support = {};
    } else {
        support |= kSupport[ToUnderlying(format)];
        if (IsOrdinaryApiFormat(format)) {
            support |= Support::Tiled;
        }
    }
}

uint32_t FormatCapsTable::GetQualityLevels(ddi::DxgiFormat format, uint32_t sampleCount, uint32_t flags) const {
    if (!CanMultisample(format) || !HasSampleCount(kTwoFourAndEightSamples, sampleCount) ||
        ((flags & ddi::kQualityLevelsForTiledResource) && !CanMultisampleTiled(format, sampleCount))) {
        return 0;
    }
    return settings_.colorMetadata ? QualityLevelsForSampleCount(sampleCount) : 1;
}

}  // namespace yub
