#include "driver/device/formats/format_description.h"

#include <algorithm>
#include <initializer_list>

#include "driver/device/formats/legacy_formats.h"
#include "support/assert.h"
#include "support/bits.h"

namespace yub {
namespace {

using enum ddi::DxgiFormat;
using enum FormatFlag;

constexpr uint8_t kZero = FormatChannel::kZero;
constexpr uint8_t kOne = FormatChannel::kOne;

constexpr FormatFlags All(auto... flags) {
    return (FormatFlags(flags) | ...);
}

constexpr FormatFlags kSnorm = {Signed, Normalized};
constexpr FormatFlags kSint = {Signed, Integer};
constexpr FormatFlags kDepthStencil = {Depth, Stencil};
constexpr FormatFlags kColor = {RenderTarget, Blend, Sample};
constexpr FormatFlags kVideo = {VideoInput, VideoOutput};
constexpr FormatFlags kAskSamples = {Multisample, MultisampleLoad};

// Channels that have no width of their own, as they are coded together.
constexpr FormatChannels Block(size_t count) {
    FormatChannels channels = {{{kZero}, {kZero}, {kZero}, {kOne}}};
    for (uint8_t i = 0; i < count; ++i) {
        channels[i].source = i;
    }
    return channels;
}

// Red first in memory.
constexpr FormatChannels InOrder(std::initializer_list<uint8_t> widths) {
    FormatChannels channels = Block(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
        channels[i].bits = widths.begin()[i];
    }
    return channels;
}

// clang-format off
constexpr FormatDescription kFormats[] = {
    {Unknown, 8, Typeless, Block(1), 1, Unknown, 0, {}},
    {R32G32B32A32Typeless, 128, Typeless, InOrder({32, 32, 32, 32}), 4, R32G32B32A32Typeless, 350, {}},
    {R32G32B32A32Float, 128, All(Float, RenderTarget, Blend, Unordered), InOrder({32, 32, 32, 32}),
     4, R32G32B32A32Typeless, 116, All(kAskSamples, Sample)},
    {R32G32B32A32Uint, 128, All(Integer, RenderTarget, Unordered), InOrder({32, 32, 32, 32}),
     4, R32G32B32A32Typeless, 351, kAskSamples},
    {R32G32B32A32Sint, 128, All(kSint, RenderTarget, Unordered), InOrder({32, 32, 32, 32}),
     4, R32G32B32A32Typeless, 352, kAskSamples},
    {R32G32B32Typeless, 96, Typeless, InOrder({32, 32, 32}), 3, R32G32B32Typeless, 353, {}},
    {R32G32B32Float, 96, Float, InOrder({32, 32, 32}), 3, R32G32B32Typeless, 354, All(kAskSamples, kColor)},
    {R32G32B32Uint, 96, Integer, InOrder({32, 32, 32}), 3, R32G32B32Typeless, 355, All(kAskSamples, RenderTarget)},
    {R32G32B32Sint, 96, kSint, InOrder({32, 32, 32}), 3, R32G32B32Typeless, 356, All(kAskSamples, RenderTarget)},
    {R16G16B16A16Typeless, 64, Typeless, InOrder({16, 16, 16, 16}), 4, R16G16B16A16Typeless, 357, {}},
    {R16G16B16A16Float, 64, All(Float, kColor, Unordered, kVideo), InOrder({16, 16, 16, 16}),
     4, R16G16B16A16Typeless, 113, kAskSamples},
    {R16G16B16A16Unorm, 64, All(Normalized, RenderTarget, Sample, Unordered), InOrder({16, 16, 16, 16}),
     4, R16G16B16A16Typeless, 36, All(kAskSamples, Blend)},
    {R16G16B16A16Uint, 64, All(Integer, RenderTarget, Unordered), InOrder({16, 16, 16, 16}),
     4, R16G16B16A16Typeless, 358, kAskSamples},
    {R16G16B16A16Snorm, 64, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({16, 16, 16, 16}),
     4, R16G16B16A16Typeless, 359, kAskSamples},
    {R16G16B16A16Sint, 64, All(kSint, RenderTarget, Unordered), InOrder({16, 16, 16, 16}),
     4, R16G16B16A16Typeless, 360, kAskSamples},
    {R32G32Typeless, 64, Typeless, InOrder({32, 32}), 2, R32G32Typeless, 361, {}},
    {R32G32Float, 64, All(Float, RenderTarget, Blend, Unordered), InOrder({32, 32}),
     2, R32G32Typeless, 115, All(kAskSamples, Sample)},
    {R32G32Uint, 64, All(Integer, RenderTarget, Unordered), InOrder({32, 32}), 2, R32G32Typeless, 362, kAskSamples},
    {R32G32Sint, 64, All(kSint, RenderTarget, Unordered), InOrder({32, 32}), 2, R32G32Typeless, 363, kAskSamples},
    {R32G8X24Typeless, 64, Typeless, {{{0, 32}, {1, 8}, {kZero, 24}, {kOne, 0}}}, 2, R32G8X24Typeless, 364, {}},
    {D32FloatS8X24Uint, 64, All(Float, kDepthStencil), {{{0, 32}, {1, 8}, {kZero, 24}, {kOne, 0}}},
     2, R32G8X24Typeless, 365, Multisample},
    {R32FloatX8X24Typeless, 64, Float, {{{0, 32}, {kZero, 8}, {kZero, 24}, {kOne, 0}}},
     1, R32FloatX8X24Typeless, 366, Sample},
    {X32TypelessG8X24Uint, 64, Integer, {{{kZero, 32}, {1, 8}, {kZero, 24}, {kOne, 0}}},
     1, X32TypelessG8X24Uint, 367, {}},
    {R10G10B10A2Typeless, 32, Typeless, InOrder({10, 10, 10, 2}), 4, R10G10B10A2Typeless, 368, {}},
    {R10G10B10A2Unorm, 32, All(Normalized, kColor, Unordered, kVideo), InOrder({10, 10, 10, 2}),
     4, R10G10B10A2Typeless, 31, kAskSamples},
    {R10G10B10A2Uint, 32, All(Integer, RenderTarget, Unordered), InOrder({10, 10, 10, 2}),
     4, R10G10B10A2Typeless, 369, kAskSamples},
    {R11G11B10Float, 32, All(Float, kColor, Unordered), InOrder({11, 11, 10}), 3, R11G11B10Float, 370, kAskSamples},
    {R8G8B8A8Typeless, 32, Typeless, InOrder({8, 8, 8, 8}), 4, R8G8B8A8Typeless, 371, {}},
    {R8G8B8A8Unorm, 32, All(Normalized, kColor, Unordered, kVideo), InOrder({8, 8, 8, 8}),
     4, R8G8B8A8Typeless, 32, kAskSamples},
    {R8G8B8A8UnormSrgb, 32, All(Normalized, Srgb, kColor, kVideo), InOrder({8, 8, 8, 8}),
     4, R8G8B8A8Typeless, 372, kAskSamples},
    {R8G8B8A8Uint, 32, All(Integer, RenderTarget, Unordered), InOrder({8, 8, 8, 8}),
     4, R8G8B8A8Typeless, 373, kAskSamples},
    {R8G8B8A8Snorm, 32, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({8, 8, 8, 8}),
     4, R8G8B8A8Typeless, 374, kAskSamples},
    {R8G8B8A8Sint, 32, All(kSint, RenderTarget, Unordered), InOrder({8, 8, 8, 8}),
     4, R8G8B8A8Typeless, 375, kAskSamples},
    {R16G16Typeless, 32, Typeless, InOrder({16, 16}), 2, R16G16Typeless, 376, {}},
    {R16G16Float, 32, All(Float, kColor, Unordered), InOrder({16, 16}), 2, R16G16Typeless, 112, kAskSamples},
    {R16G16Unorm, 32, All(Normalized, RenderTarget, Sample, Unordered), InOrder({16, 16}),
     2, R16G16Typeless, 34, All(kAskSamples, Blend)},
    {R16G16Uint, 32, All(Integer, RenderTarget, Unordered), InOrder({16, 16}), 2, R16G16Typeless, 377, kAskSamples},
    {R16G16Snorm, 32, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({16, 16}),
     2, R16G16Typeless, 378, kAskSamples},
    {R16G16Sint, 32, All(kSint, RenderTarget, Unordered), InOrder({16, 16}), 2, R16G16Typeless, 379, kAskSamples},
    {R32Typeless, 32, Typeless, InOrder({32}), 1, R32Typeless, 380, {}},
    {D32Float, 32, All(Float, Depth), InOrder({32}), 1, R32Typeless, 381, Multisample},
    {R32Float, 32, All(Float, RenderTarget, Blend, Unordered), InOrder({32}),
     1, R32Typeless, 114, All(kAskSamples, Sample)},
    {R32Uint, 32, All(Integer, RenderTarget, Unordered), InOrder({32}), 1, R32Typeless, 382, kAskSamples},
    {R32Sint, 32, All(kSint, RenderTarget, Unordered), InOrder({32}), 1, R32Typeless, 383, kAskSamples},
    {R24G8Typeless, 32, Typeless, InOrder({24, 8}), 2, R24G8Typeless, 384, {}},
    {D24UnormS8Uint, 32, All(Normalized, Integer, kDepthStencil), InOrder({24, 8}), 2, R24G8Typeless, 74, Multisample},
    {R24UnormX8Typeless, 32, Normalized, {{{0, 24}, {kZero, 8}, {kZero, 0}, {kOne, 0}}},
     1, R24UnormX8Typeless, 385, Sample},
    {X24TypelessG8Uint, 32, Integer, {{{kZero, 24}, {1, 8}, {kZero, 0}, {kOne, 0}}}, 1, X24TypelessG8Uint, 386, {}},
    {R8G8Typeless, 16, Typeless, InOrder({8, 8}), 2, R8G8Typeless, 387, {}},
    {R8G8Unorm, 16, All(Normalized, kColor, Unordered), InOrder({8, 8}), 2, R8G8Typeless, 388, kAskSamples},
    {R8G8Uint, 16, All(Integer, RenderTarget, Unordered), InOrder({8, 8}), 2, R8G8Typeless, 389, kAskSamples},
    {R8G8Snorm, 16, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({8, 8}), 2, R8G8Typeless, 390, kAskSamples},
    {R8G8Sint, 16, All(kSint, RenderTarget, Unordered), InOrder({8, 8}), 2, R8G8Typeless, 391, kAskSamples},
    {R16Typeless, 16, Typeless, InOrder({16}), 1, R16Typeless, 392, {}},
    {R16Float, 16, All(Float, kColor, Unordered), InOrder({16}), 1, R16Typeless, 111, kAskSamples},
    {D16Unorm, 16, All(Normalized, Depth), InOrder({16}), 1, R16Typeless, 80, Multisample},
    {R16Unorm, 16, All(Normalized, RenderTarget, Sample, Unordered), InOrder({16}),
     1, R16Typeless, 393, All(kAskSamples, Blend)},
    {R16Uint, 16, All(Integer, RenderTarget, Unordered), InOrder({16}), 1, R16Typeless, 394, kAskSamples},
    {R16Snorm, 16, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({16}), 1, R16Typeless, 395, kAskSamples},
    {R16Sint, 16, All(kSint, RenderTarget, Unordered), InOrder({16}), 1, R16Typeless, 396, kAskSamples},
    {R8Typeless, 8, Typeless, InOrder({8}), 1, R8Typeless, 397, {}},
    {R8Unorm, 8, All(Normalized, kColor, Unordered), InOrder({8}), 1, R8Typeless, 398, kAskSamples},
    {R8Uint, 8, All(Integer, RenderTarget, Unordered), InOrder({8}), 1, R8Typeless, 399, kAskSamples},
    {R8Snorm, 8, All(kSnorm, RenderTarget, Sample, Unordered), InOrder({8}), 1, R8Typeless, 400, kAskSamples},
    {R8Sint, 8, All(kSint, RenderTarget, Unordered), InOrder({8}), 1, R8Typeless, 401, kAskSamples},
    {A8Unorm, 8, All(Normalized, kColor, Unordered), {{{kZero, 0}, {kZero, 0}, {kZero, 0}, {0, 8}}},
     1, A8Unorm, 28, kAskSamples},
    {R1Unorm, 1, Normalized, InOrder({1}), 1, R1Unorm, 402, {}},
    {R9G9B9E5SharedExp, 32, All(Float, Sample), Block(3), 3, R9G9B9E5SharedExp, 403, {}},
    {R8G8B8G8Unorm, 16, All(Normalized, Sample), InOrder({8, 8, 8}), 3, R8G8B8G8Unorm, FourCc("RGBG"), {}},
    {G8R8G8B8Unorm, 16, All(Normalized, Sample), InOrder({8, 8, 8}), 3, G8R8G8B8Unorm, FourCc("GRGB"), {}},
    {Bc1Typeless, 64, All(Typeless, Compressed), Block(4), 4, Bc1Typeless, 404, {}},
    {Bc1Unorm, 64, All(Normalized, Compressed, Sample), Block(4), 4, Bc1Typeless, 405, {}},
    {Bc1UnormSrgb, 64, All(Normalized, Srgb, Compressed, Sample), Block(4), 4, Bc1Typeless, 406, {}},
    {Bc2Typeless, 128, All(Typeless, Compressed), Block(4), 4, Bc2Typeless, 407, {}},
    {Bc2Unorm, 128, All(Normalized, Compressed, Sample), Block(4), 4, Bc2Typeless, 408, {}},
    {Bc2UnormSrgb, 128, All(Normalized, Srgb, Compressed, Sample), Block(4), 4, Bc2Typeless, 409, {}},
    {Bc3Typeless, 128, All(Typeless, Compressed), Block(4), 4, Bc3Typeless, 410, {}},
    {Bc3Unorm, 128, All(Normalized, Compressed, Sample), Block(4), 4, Bc3Typeless, 411, {}},
    {Bc3UnormSrgb, 128, All(Normalized, Srgb, Compressed, Sample), Block(4), 4, Bc3Typeless, 412, {}},
    {Bc4Typeless, 64, All(Typeless, Compressed), Block(1), 1, Bc4Typeless, 413, {}},
    {Bc4Unorm, 64, All(Normalized, Compressed, Sample), Block(1), 1, Bc4Typeless, 414, {}},
    {Bc4Snorm, 64, All(kSnorm, Compressed, Sample), Block(1), 1, Bc4Typeless, 415, {}},
    {Bc5Typeless, 128, All(Typeless, Compressed), Block(2), 2, Bc5Typeless, 416, {}},
    {Bc5Unorm, 128, All(Normalized, Compressed, Sample), Block(2), 2, Bc5Typeless, 417, {}},
    {Bc5Snorm, 128, All(kSnorm, Compressed, Sample), Block(2), 2, Bc5Typeless, 418, {}},
    {B5G6R5Unorm, 16, All(Normalized, kColor, Unordered), {{{2, 5}, {1, 6}, {0, 5}, {kOne, 0}}},
     3, B5G6R5Unorm, 23, kAskSamples},
    {B5G5R5A1Unorm, 16, All(Normalized, kColor, Unordered), {{{2, 5}, {1, 5}, {0, 5}, {3, 1}}},
     4, B5G5R5A1Unorm, 25, kAskSamples},
    {B8G8R8A8Unorm, 32, All(Normalized, kColor, MultisampleLoad, kVideo), {{{2, 8}, {1, 8}, {0, 8}, {3, 8}}},
     4, B8G8R8A8Typeless, 21, Multisample},
    {B8G8R8X8Unorm, 32, All(Normalized, kColor, MultisampleLoad, kVideo), {{{2, 8}, {1, 8}, {0, 8}, {kOne, 8}}},
     4, B8G8R8X8Typeless, 22, Multisample},
    {R10G10B10XrBiasA2Unorm, 32, All(Normalized, NoMultisample, kVideo), InOrder({10, 10, 10, 2}),
     4, R10G10B10A2Typeless, 119, {}},
    {B8G8R8A8Typeless, 32, Typeless, {{{2, 8}, {1, 8}, {0, 8}, {3, 8}}}, 4, B8G8R8A8Typeless, 419, {}},
    {B8G8R8A8UnormSrgb, 32, All(Normalized, Srgb, kColor, MultisampleLoad, kVideo),
     {{{2, 8}, {1, 8}, {0, 8}, {3, 8}}}, 4, B8G8R8A8Typeless, 420, Multisample},
    {B8G8R8X8Typeless, 32, Typeless, {{{2, 8}, {1, 8}, {0, 8}, {kOne, 8}}}, 4, B8G8R8X8Typeless, 421, {}},
    {B8G8R8X8UnormSrgb, 32, All(Normalized, Srgb, kColor, MultisampleLoad), {{{2, 8}, {1, 8}, {0, 8}, {kOne, 8}}},
     4, B8G8R8X8Typeless, 422, Multisample},
    {Bc6hTypeless, 128, All(Typeless, Compressed), Block(3), 3, Bc6hTypeless, 423, {}},
    {Bc6hUf16, 128, All(Float, Compressed, Sample), Block(3), 3, Bc6hTypeless, 424, {}},
    {Bc6hSf16, 128, All(Float, Signed, Compressed, Sample), Block(3), 3, Bc6hTypeless, 425, {}},
    {Bc7Typeless, 128, All(Typeless, Compressed), Block(4), 4, Bc7Typeless, 426, {}},
    {Bc7Unorm, 128, All(Normalized, Compressed, Sample), Block(4), 4, Bc7Typeless, 427, {}},
    {Bc7UnormSrgb, 128, All(Normalized, Srgb, Compressed, Sample), Block(4), 4, Bc7Typeless, 428, {}},
    {Ayuv, 32, Unsupported, InOrder({8, 8, 8, 8}), 4, Ayuv, FourCc("AYUV"), {}},
    {Y410, 64, All(PackedVideo, Unsupported), InOrder({10, 10, 10}), 3, Y410, 0, {}},
    {Y416, 64, All(PackedVideo, Unsupported), InOrder({16, 16, 16}), 3, Y416, 0, {}},
    {Nv12, 8, All(Planar, RenderTarget, Sample, kVideo, DecoderOutput), InOrder({8, 8, 8}),
     3, Nv12, FourCc("NV12"), {}, {R8Typeless, R8G8Typeless}},
    {P010, 32, All(Planar, Unsupported), InOrder({16, 16, 16}), 3, P010, 0, {}, {R16Typeless, R16G16Typeless}},
    {P016, 32, All(Planar, Unsupported), InOrder({16, 16, 16}), 3, P016, 0, {}, {R16Typeless, R16G16Typeless}},
    {Opaque420, 8, All(Planar, kVideo, DecoderOutput), InOrder({8, 8, 8}),
     3, Opaque420, FourCc("NV12"), {}, {R8Typeless, R8G8Typeless}},
    {Yuy2, 16, All(PackedVideo, Sample, kVideo), InOrder({8, 8, 8}), 3, Yuy2, FourCc("YUY2"), {}},
    {Y210, 32, All(PackedVideo, Unsupported), InOrder({10, 10, 10}), 3, Y210, 0, {}},
    {Y216, 32, All(PackedVideo, Unsupported), InOrder({16, 16, 16}), 3, Y216, 0, {}},
    {Nv11, 16, All(Planar, Unsupported), InOrder({8, 8, 8}), 3, Nv11, FourCc("NV11"), {}, {R8Typeless, R8G8Typeless}},
    {Ai44, 4, Unsupported, InOrder({4}), 1, Ai44, FourCc("AI44"), {}},
    {Ia44, 4, Unsupported, InOrder({4}), 1, Ia44, 0, {}},
    {P8, 8, Unsupported, InOrder({8}), 1, P8, 41, {}},
    {A8P8, 16, Unsupported, {{{0, 8}, {kZero, 0}, {kZero, 0}, {1, 8}}}, 1, A8P8, 40, {}},
    {B4G4R4A4Unorm, 16, All(Normalized, kColor, Unordered), {{{2, 4}, {1, 4}, {0, 4}, {3, 4}}},
     4, B4G4R4A4Unorm, 26, kAskSamples},
};
// clang-format on

constexpr bool IsInPlace(const FormatDescription& row) {
    return &row == &kFormats[ToUnderlying(row.format)];
}
static_assert(std::size(kFormats) == ddi::kDxgiFormatCount && std::ranges::all_of(kFormats, IsInPlace));

}  // namespace

std::span<const FormatDescription> AllFormats() {
    return kFormats;
}

const FormatDescription& DescribeFormat(ddi::DxgiFormat format) {
    YUB_ASSERT(IsKnownFormat(format));
    return kFormats[ToUnderlying(format)];
}

bool IsOrdinaryApiFormat(ddi::DxgiFormat format) {
    constexpr uint32_t kWholeBytes = ~7u;
    constexpr uint32_t kWidestBits = 128;
    return !IsVideoFormat(format) && (DescribeFormat(format).bitsPerElement & kWholeBytes) != kWidestBits &&
           format != R1Unorm && !PacksTwoPixels(format);
}

bool CanMultisampleTiled(ddi::DxgiFormat format, uint32_t sampleCount) {
    return sampleCount == 4 && DescribeFormat(format).bitsPerElement != 128;
}

}  // namespace yub
