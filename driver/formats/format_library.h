#pragma once

#include <array>
#include <cstdint>

#include "driver/formats/pixel_format.h"
#include "driver/formats/pixel_routines.h"

namespace yub::iop {

enum class FormatKind : uint32_t {
    Signed = 1 << 0,
    Normalized = 1 << 1,
    Integer = 1 << 2,
    Float = 1 << 3,
};

constexpr uint32_t kUnormKind = 2;
constexpr uint32_t kSnormKind = 3;
constexpr uint32_t kUintKind = 4;
constexpr uint32_t kSintKind = 5;
// The depth part is normalised, the stencil part an integer.
constexpr uint32_t kDepthStencilKind = 6;
constexpr uint32_t kFloatKind = 8;

// Where a channel of a texel comes from: a component, or a constant when the format lacks the channel.
enum class ChannelSource : uint32_t { Component0, Component1, Component2, Component3, Zero, One };

enum Channel : uint32_t { kRed, kGreen, kBlue, kAlpha };
constexpr uint32_t kChannelCount = 4;
constexpr uint32_t kAllChannels = 0xF;

// One format, or one plane of a YUV format. A plane's channel map holds component positions: all four that of luma,
// or the first two that of U and the last two that of V.
struct FormatRecord {
    uint32_t kindFlags = 0;
    uint32_t bitsPerElement = 0;
    uint32_t componentCount = 0;
    std::array<ChannelSource, kChannelCount> channelMap{};
    // The width of the component behind each channel; a component that feeds several channels counts at the first.
    std::array<uint32_t, kChannelCount> channelBits{};
    PackRoutine pack = nullptr;
    UnpackRoutine unpack = nullptr;

    bool Has(FormatKind kind) const { return (kindFlags & static_cast<uint32_t>(kind)) != 0; }
    uint32_t MaxChannelBits() const;
};

// How a format reads the channels it lacks, as the device was created.
enum class AbsentChannelMode : uint32_t { Zero = 0, One = 1 };

// The table of the internal pixel formats of one device. It is filled once, while the device initialises, and
// only read afterwards.
class FormatLibrary {
public:
    explicit FormatLibrary(AbsentChannelMode absentChannels) { InitFormatTable(absentChannels); }

    uint32_t InitFormatTable(AbsentChannelMode absentChannels);

    // For a YUV format the record of that plane (0 to 2); the plane is ignored for the others. Null for numbers
    // beyond the table.
    const FormatRecord* GetFormatRecord(PixelFormat format, uint32_t plane = 0) const;
    uint32_t GetBytesPerElement(PixelFormat format) const;

    // Status 0, or 4 when the format has no routine. The sRGB flag converts red, green and blue on the way.
    uint32_t PackColor(PixelFormat format, const float* color, void* element, uint32_t channelMask, bool srgb) const;
    uint32_t UnpackColor(PixelFormat format, const void* element, float* color, bool srgb) const;

private:
    std::array<FormatRecord, kSinglePlaneFormatCount> records_{};
    std::array<std::array<FormatRecord, kMaxPlanes>, kYuvFormatCount> planes_{};
};

bool IsDepthFormat(PixelFormat format);
bool HasStencil(PixelFormat format);
bool HasListedAlpha(PixelFormat format);
// Every YUV format but the one of three planes.
bool IsInterleavedYuv(PixelFormat format);
bool IsPackedYuv422(PixelFormat format);
uint32_t PixelsPerElement(PixelFormat format);
// Unknown when the counts have no fragment-mask format.
PixelFormat FragmentMaskFormat(uint32_t fragments, uint32_t samples);

}  // namespace yub::iop
