#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/ddi/dxgi_format.h"
#include "support/flag_set.h"

// What is true of each of the runtime's formats on every device.
namespace yub {

enum class FormatFlag : uint32_t {
    Signed = 0x1,
    Integer = 0x2,
    Float = 0x4,
    Typeless = 0x8,
    Srgb = 0x10,
    Normalized = 0x20,
    Compressed = 0x40,  // In blocks of 4 by 4 texels.
    Depth = 0x80,
    Stencil = 0x100,
    Planar = 0x200,
    PackedVideo = 0x400,
    Unsupported = 0x800,

    RenderTarget = 0x1000,
    Blend = 0x2000,
    Multisample = 0x4000,
    MultisampleLoad = 0x8000,
    Sample = 0x10000,
    NoMultisample = 0x20000,  // Whatever its family can do.
    DecoderOutput = 0x40000,
    VideoInput = 0x80000,
    VideoOutput = 0x100000,
    Unordered = 0x200000,
};
using FormatFlags = FlagSet<FormatFlag>;

struct FormatChannel {
    static constexpr uint8_t kZero = 4;
    static constexpr uint8_t kOne = 5;

    // Which component holds the channel, in memory order, or the constant that it reads as.
    uint8_t source = 0;
    // For a constant, bits that carry no channel.
    uint8_t bits = 0;
};

// Red, green, blue and alpha.
using FormatChannels = std::array<FormatChannel, 4>;

struct FormatDescription {
    ddi::DxgiFormat format;
    // An element is a texel, or a block of a compressed format.
    uint32_t bitsPerElement;
    FormatFlags flags;
    FormatChannels channels;
    uint8_t componentCount;
    // The typeless format of the family, or the format itself.
    ddi::DxgiFormat parentFormat;
    uint32_t legacyCode;
    // The capabilities on which the hardware has the last word.
    FormatFlags askedOfHardware;
    // Given for a planar format only.
    std::array<ddi::DxgiFormat, 2> planeFormats;
};

constexpr bool IsKnownFormat(ddi::DxgiFormat format) {
    return static_cast<uint32_t>(format) < ddi::kDxgiFormatCount;
}

constexpr bool IsVideoFormat(ddi::DxgiFormat format) {
    return format >= ddi::DxgiFormat::Ayuv && format <= ddi::DxgiFormat::A8P8;
}

constexpr bool PacksTwoPixels(ddi::DxgiFormat format) {
    return format == ddi::DxgiFormat::R8G8B8G8Unorm || format == ddi::DxgiFormat::G8R8G8B8Unorm;
}

// Bit n of a sample mask stands for kFewestMaskSamples + n samples.
constexpr uint32_t kFewestMaskSamples = 2;
constexpr uint32_t SampleCountBit(uint32_t sampleCount) {
    return 1u << (sampleCount - kFewestMaskSamples);
}
constexpr uint32_t kTwoFourAndEightSamples = SampleCountBit(2) | SampleCountBit(4) | SampleCountBit(8);

constexpr bool HasSampleCount(uint32_t sampleMask, uint32_t sampleCount) {
    constexpr uint32_t kMaskBits = 32;
    const uint32_t bit = sampleCount - kFewestMaskSamples;
    return bit < kMaskBits && (sampleMask >> bit & 1);
}

// In the order of their numbers.
std::span<const FormatDescription> AllFormats();

// These take a known format.
const FormatDescription& DescribeFormat(ddi::DxgiFormat format);
// A format whose resources may be tiled: no video format, and none of 128 bits (whole bytes counted), one bit or
// two pixels to the element. It earns the format the tiled support bit.
bool IsOrdinaryApiFormat(ddi::DxgiFormat format);
bool CanMultisampleTiled(ddi::DxgiFormat format, uint32_t sampleCount);

}  // namespace yub
