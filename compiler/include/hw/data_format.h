#pragma once

#include <array>
#include <cstdint>

// The codes by which descriptors and typed buffer instructions say how an element is stored.

namespace yub::sc {

// The components of an element with their widths, from the lowest bit up. Buffers have the codes up to 14.
enum class HwDataFormat : uint8_t {
    Invalid = 0,
    X8 = 1,
    X16 = 2,
    X8Y8 = 3,
    X32 = 4,
    X16Y16 = 5,
    X11Y11Z10 = 6,
    X10Y11Z11 = 7,
    X2Y10Z10W10 = 8,
    X10Y10Z10W2 = 9,
    X8Y8Z8W8 = 10,
    X32Y32 = 11,
    X16Y16Z16W16 = 12,
    X32Y32Z32 = 13,
    X32Y32Z32W32 = 14,
    X5Y6Z5 = 16,
    X5Y5Z5W1 = 17,
    X1Y5Z5W5 = 18,
    X4Y4Z4W4 = 19,
    X24Y8 = 20,
    X8Y24 = 21,
    X32Y8Pad24 = 22,
    SubsampledRgBg = 32,
    SubsampledGrGb = 33,
    X9Y9Z9SharedExponent = 34,
    Bc1 = 35,
    Bc2 = 36,
    Bc3 = 37,
    Bc4 = 38,
    Bc5 = 39,
    Bc6 = 40,
    Bc7 = 41,
    // The fragment masks of multisampled colour surfaces, by their samples and fragments: in each element one field
    // per sample names the fragment that holds the sample's colour. Masks of 8, 16 and 32 bits are one component,
    // those of 64 bits two.
    FragmentMask2S1F = 44,
    FragmentMask4S1F = 45,
    FragmentMask8S1F = 46,
    FragmentMask2S2F = 47,
    FragmentMask4S2F = 48,
    FragmentMask4S4F = 49,
    FragmentMask16S1F = 50,
    FragmentMask8S2F = 51,
    FragmentMask16S2F = 52,
    FragmentMask8S4F = 53,
    FragmentMask8S8F = 54,
    FragmentMask16S4F = 55,
    FragmentMask16S8F = 56,
    X4Y4 = 57,
    X1 = 59,
};

// The formats of one to four 32-bit components.
inline constexpr std::array kDwordFormats = {HwDataFormat::X32, HwDataFormat::X32Y32, HwDataFormat::X32Y32Z32,
                                             HwDataFormat::X32Y32Z32W32};

// What the bits of a component mean. The scaled formats are integers that a shader reads as floats.
enum class HwNumberFormat : uint8_t {
    Unorm = 0,
    Snorm = 1,
    Uscaled = 2,
    Sscaled = 3,
    Uint = 4,
    Sint = 5,
    Float = 7,
    Srgb = 9,  // Images only.
};

// Where a channel that the shader reads comes from: a constant or a stored component.
enum class HwChannelSelect : uint8_t { Zero = 0, One = 1, X = 4, Y = 5, Z = 6, W = 7 };

using HwChannelSelects = std::array<HwChannelSelect, 4>;

inline constexpr HwChannelSelects kIdentitySelects = {HwChannelSelect::X, HwChannelSelect::Y, HwChannelSelect::Z,
                                                      HwChannelSelect::W};

// Buffer and image descriptors hold the four selects alike.
inline constexpr unsigned kChannelSelectBits = 3;

constexpr uint32_t PackChannelSelects(const HwChannelSelects& selects) {
    uint32_t packed = 0;
    for (unsigned channel = 0; channel < 4; ++channel) {
        packed |= static_cast<uint32_t>(selects[channel]) << (channel * kChannelSelectBits);
    }
    return packed;
}

constexpr HwChannelSelect ChannelSelectOf(uint32_t packed, unsigned channel) {
    return static_cast<HwChannelSelect>(packed >> (channel * kChannelSelectBits) & 7);
}

}  // namespace yub::sc
