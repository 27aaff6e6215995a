// The dispatch writer of the internal operations and the helpers that every operation shares: thread groups, element
// sizes, views and packed clear values.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "driver/core/numeric/conversions.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_pipeline_set.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/services/resource_surface.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"

namespace yub {
namespace {

// The channels of a hardware-layer format, 0-38.
struct FormatChannels {
    // 4 x 4 blocks of 64 or 128 bits.
    bool blocks = false;
    // EncodeClearValue stops at this count, as the unused entries of widths are zero, and it also
    // tells that method which channel is the last one.
    uint32_t channels = 0;
    std::array<uint32_t, 4> widths{};
};

// More than four widths would run past the array. Since the table is constexpr, such a row fails
// to compile instead of writing out of bounds.
constexpr FormatChannels Channels(std::initializer_list<uint32_t> widths, bool blocks = false) {
    FormatChannels row{.blocks = blocks, .channels = static_cast<uint32_t>(widths.size())};
    std::copy(widths.begin(), widths.end(), row.widths.begin());
    return row;
}

// The position of a row is the format number, so a row put in the middle would shift every format
// after it. Widths run from the lowest bits up, the order in which EncodeClearValue packs them. A
// block row describes one whole block: four widths of 16 make the 8 bytes of a 64-bit block.
// RawFormatBySize depends on these positions too, as its format 16 must stay the single 32-bit
// channel.
constexpr std::array<FormatChannels, 39> kFormatChannelTable = {{
    {},
    Channels({4, 4}),
    Channels({4, 4, 4, 4}),
    Channels({5, 6, 5}),
    Channels({5, 6, 5}),
    Channels({5, 5, 5, 1}),
    Channels({8}),
    Channels({8, 8}),
    Channels({8, 8, 8, 8}),
    Channels({8, 8, 8, 8}),
    Channels({10, 11, 11}),
    Channels({11, 11, 10}),
    Channels({10, 10, 10, 2}),
    Channels({16}),
    Channels({16, 16}),
    Channels({16, 16, 16, 16}),
    Channels({32}),
    Channels({32, 32}),
    Channels({32, 32, 32}),
    Channels({32, 32, 32, 32}),
    Channels({16}),
    Channels({32}),
    Channels({32, 8, 24}),
    Channels({9, 9, 9, 5}),
    Channels({16, 16, 16, 16}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({16, 16, 16, 16}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({32, 32, 32, 32}, true),
    Channels({8}),
    Channels({8}),
    Channels({8, 8, 8, 8}),
    Channels({8, 8, 8, 8}),
    Channels({4, 4, 4, 4}),
    Channels({8}),
    Channels({8, 8, 8, 8}),
}};

// How a clear value is converted into a channel; no flag is an unsigned integer.
enum ConversionFlag : uint32_t { SignedChannel = 1, NormalisedChannel = 2, FloatChannel = 4, SrgbChannel = 8 };

// The conversion of each hardware-layer number type; types past the table are unsigned integers.
constexpr std::array<uint32_t, kHwlNumberTypes> kConversionOfNumberType = {
    0, NormalisedChannel, NormalisedChannel | SignedChannel, 0, SignedChannel, FloatChannel, SrgbChannel, 0, 0,
};

uint32_t ConversionOf(uint32_t numberType) {
    return numberType < kConversionOfNumberType.size() ? kConversionOfNumberType[numberType] : 0;
}

// The small-float layouts of float channels narrower than 32 bits, each with a 5-bit exponent.
struct SmallFloatLayout {
    uint32_t width;
    uint32_t mantissa;
    bool sign;
};

// Each width is the optional sign, the 5 exponent bits and the mantissa: 10 = 5 + 5, 11 = 5 + 6
// and 16 = 1 + 5 + 10. A row that broke this sum would put the sign or the exponent outside its
// channel.
constexpr std::array<SmallFloatLayout, 3> kSmallFloatLayouts = {{{10, 5, false}, {11, 6, false}, {16, 10, true}}};

// The fields of a single float, and what the small floats take of them.
constexpr BitFlag<31> kSingleSign;
constexpr BitField<23, 8> kSingleExponent;
constexpr BitField<0, 23> kSingleFraction;
constexpr uint32_t kSingleFractionBits = 23;
// A normal single float does not store its leading one. It has to be put back before the mantissa
// is shifted down into a small-float denormal, which stores all its bits.
constexpr uint32_t kSingleImplicitOne = 1u << kSingleFractionBits;
constexpr int32_t kSingleBias = 127;
constexpr uint32_t kSmallExponentBits = 5;
constexpr int32_t kSmallBias = 15;
// An exponent of all ones is an infinity or a NaN in both layouts; the small float's largest finite exponent is one
// below it.
constexpr uint32_t kSingleSpecialExponent = kSingleExponent.kMax;
constexpr uint32_t kSmallSpecialExponent = LowMask(kSmallExponentBits);
constexpr uint32_t kSmallLargestExponent = kSmallSpecialExponent - 1;

// A float in the small-float layout of `mantissa` mantissa bits and 5 exponent bits, unsigned unless `sign`.
uint32_t FloatToSmallFloat(float value, uint32_t mantissa, bool sign) {
    // The exponent decides the path: infinity or NaN, too large, too small for a normal number, or
    // normal. Mantissa bits that do not fit are cut off, not rounded. As an example, 1.0 has
    // exponent 127, which becomes 15, and in the 16-bit layout gives 15 << 10 = 0x3C00.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t negative = kSingleSign.Get(bits) ? 1 : 0;
    const uint32_t exponent = kSingleExponent.Get(bits);
    const uint32_t fraction = kSingleFraction.Get(bits);
    const uint32_t signBit = sign ? negative << (mantissa + kSmallExponentBits) : 0;
    if (exponent == kSingleSpecialExponent) {
        // A NaN keeps only the top mantissa bit, so that it cannot turn into an infinity when its
        // low fraction bits are dropped.
        const uint32_t nan = fraction != 0 ? 1u << (mantissa - 1) : 0;
        // An unsigned layout has no negative infinity, so that becomes 0, while a NaN stays a NaN
        // whatever its sign. This is why the special values are handled before the test for
        // negative numbers.
        return (!sign && negative && nan == 0) ? 0 : signBit | kSmallSpecialExponent << mantissa | nan;
    }
    if (!sign && negative) {
        return 0;
    }
    const int32_t biased = static_cast<int32_t>(exponent) - kSingleBias + kSmallBias;
    // Finite values beyond the range become the largest finite number, not infinity. In the 16-bit
    // layout 70000.0 has a rebiased exponent of 31 and gives 30 << 10 | 0x3FF = 0x7BFF, which is
    // 65504.
    if (biased >= static_cast<int32_t>(kSmallSpecialExponent)) {
        return signBit | kSmallLargestExponent << mantissa | LowMask(mantissa);
    }
    // Exponent 0 is kept for denormals, so a value that rebiases to 0 or less is stored without
    // its implicit one, shifted right by one more place for each step below 1.
    if (biased <= 0) {
        const int32_t shift = 1 - biased;
        // Zeros and single denormals leave here with their sign. The limit on the shift returns
        // zero early for values with no bits left, and it keeps the shift below from reaching 32,
        // which C++ leaves undefined.
        if (exponent == 0 || shift > static_cast<int32_t>(mantissa) + 1) {
            return signBit;
        }
        // For 2^-24 in the 16-bit layout the exponent 103 rebiases to -9 and the shift is 10, so
        // 2^23 >> 23 leaves 1, the smallest denormal.
        const uint32_t full = fraction | kSingleImplicitOne;
        return signBit | (full >> (kSingleFractionBits - mantissa + shift));
    }
    return signBit | static_cast<uint32_t>(biased) << mantissa | fraction >> (kSingleFractionBits - mantissa);
}

// A float clear value in a float channel of `width` bits; 0 for a width with no float layout.
uint32_t FloatChannelBits(uint32_t clear, uint32_t width) {
    constexpr uint32_t kSingleWidth = 32;
    // The word is already a single float and passes through bit for bit, with the payload of a NaN
    // intact.
    if (width == kSingleWidth) {
        return clear;
    }
    for (const SmallFloatLayout& layout : kSmallFloatLayouts) {
        if (layout.width == width) {
            return FloatToSmallFloat(std::bit_cast<float>(clear), layout.mantissa, layout.sign);
        }
    }
    return 0;
}

float SrgbEncode(float value) {
    // Zero and negative values take the linear branch, so std::pow never gets a negative base. The
    // result is not limited here; EncodeClearValue clamps it afterwards.
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 0.4166666f) - 0.055f;
}

uint32_t ChannelMask(uint32_t width) {
    return LowMask(width);
}

// The dimension bits of an image view of the surface. A surface that does not say its dimension is a volume when it
// is deeper than one texel, else a plane.
uint32_t DimensionOf(const HwlSurface& surface) {
    // The flags are tried in this order, so the first match wins if a surface carries several. The
    // answer also reaches CopyImages through MakeImageView, where it selects the compute row, so
    // the view and the program agree on the dimension.
    if (surface.flags & HwlSurface::OneDimensional) {
        return HwlImageView::OneDimensional;
    }
    if (surface.flags & HwlSurface::ThreeDimensional) {
        return HwlImageView::ThreeDimensional;
    }
    if (surface.flags & HwlSurface::TwoDimensional) {
        return HwlImageView::TwoDimensional;
    }
    return surface.depth > 1 ? HwlImageView::ThreeDimensional : HwlImageView::TwoDimensional;
}

}  // namespace

uint32_t HwlGpuInternalOps::ElementSize(uint32_t format) {
    // Two texels share four bytes.
    constexpr uint32_t kTexelPairElementBytes = 2;
    // This test comes first so that its 2 bytes take precedence over the sum of the channel
    // widths.
    if (IsTexelPairFormat(format)) {
        return kTexelPairElementBytes;
    }
    if (format >= kFormatChannelTable.size()) {
        return 1;
    }
    const std::array<uint32_t, 4>& widths = kFormatChannelTable[format].widths;
    // The widths add up to the size in bits: 32 + 32 + 32 gives 12 bytes, and a block format gives
    // the bytes of a block. Format 0 has no channels and would give 0, so the minimum of 1 keeps
    // callers from dividing by zero.
    return std::max((widths[0] + widths[1] + widths[2] + widths[3]) / 8, 1u);
}

uint32_t HwlGpuInternalOps::RawFormatBySize(uint32_t bytes) {
    // The single-channel and 32-bit-channel formats that a copy or clear moves its elements as: {bytes, format}.
    constexpr std::array<std::array<uint32_t, 2>, 6> kRawFormats = {
        {{1, 6}, {2, 13}, {4, 16}, {8, 17}, {12, 18}, {16, 19}}};
    // Every size that ElementSize can return has an entry here, so an image format always finds a
    // raw format of the same size. Another size, such as 3, falls through to 0.
    for (const auto& [size, format] : kRawFormats) {
        if (size == bytes) {
            return format;
        }
    }
    return 0;
}

std::array<uint32_t, 3> HwlGpuInternalOps::GroupsFor(uint32_t row, uint32_t width, uint32_t height, uint32_t depth) {
    if (row >= kInternalComputeRows) {
        // WriteDispatch drops a dispatch with a zero count, so an unknown row ends up doing
        // nothing.
        return {0, 0, 0};
    }
    const std::array<uint32_t, 3>& size = kInternalComputePipelineTable[row].groupSize;
    // Partial groups are rounded up, so the programs must bound themselves by the extent in their
    // constants or by that of the image. An extent of 0 gives 0 groups.
    std::array<uint32_t, 3> groups = {(width + size[0] - 1) / size[0], (height + size[1] - 1) / size[1],
                                      (depth + size[2] - 1) / size[2]};
    constexpr uint32_t kGroupLimit = 65536;
    // A long row of groups is folded into a near square. The Y count is overwritten, so a request
    // this wide must have a height of 1. CopyBuffers and FillMetadataWords pass the threads of one
    // row to their programs as a constant, which lets these turn X and Y back into a linear index.
    if (groups[0] >= kGroupLimit) {
        const double rows = std::sqrt(static_cast<double>(width) / size[0]);
        groups[0] = static_cast<uint32_t>(std::ceil(rows));
        groups[1] = static_cast<uint32_t>(std::floor(rows));
        // Rounding one side up and the other down can fall short. For 70000 groups the root is
        // about 264.6, and 265 x 264 = 69960 is too few, so Y grows to 265 and covers 70225.
        if (uint64_t{size[0]} * groups[0] * groups[1] < width) {
            ++groups[1];
        }
    }
    return groups;
}

uint32_t HwlGpuInternalOps::CopyOverlap(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination,
                                        const CopyPoint& point) {
    if (source.surface != destination.surface || source.mip != destination.mip ||
        source.firstSlice != destination.firstSlice) {
        return 0;
    }
    // The ranges are half open: an extent of 4 from 0 to 4 only touches and counts as apart. Being
    // apart on a single axis is enough for the boxes not to overlap.
    auto apart = [](uint32_t from, uint32_t to, uint32_t extent) { return to >= from + extent || from >= to + extent; };
    if (apart(box.x, point.x, box.width) || apart(box.y, point.y, box.height) || apart(box.z, point.z, box.depth)) {
        return 0;
    }
    // A bit is set for each axis along which the copy moves to higher coordinates, where a forward
    // walk would overwrite texels before reading them. Moving from (0, 0, 0) to (2, 3, 0) gives 3.
    // An overlap that moves up on no axis gives 0, just like no overlap, and ImageToImageRow then
    // keeps its forward rows.
    return (point.x > box.x ? 1u : 0u) | (point.y > box.y ? 2u : 0u) | (point.z > box.z ? 4u : 0u);
}

void HwlGpuInternalOps::EncodeClearValue(const std::array<uint32_t, 4>& clear, bool raw, uint32_t format,
                                         uint32_t numberType, std::array<uint32_t, 5>& out) {
    // The packed channels go into out[1] to out[4]. A format past the table returns with those
    // four words zero and the first word still set.
    out = {2, 0, 0, 0, 0};
    if (format >= kFormatChannelTable.size()) {
        return;
    }
    const FormatChannels& row = kFormatChannelTable[format];
    const uint32_t conversion = raw ? 0 : ConversionOf(numberType);
    uint32_t position = 0;
    for (uint32_t channel = 0; channel < row.channels; ++channel) {
        const uint32_t width = row.widths[channel];
        const float value = std::bit_cast<float>(clear[channel]);
        uint32_t bits = 0;
        if (raw) {
            // Raw words are cut to the channel, not clamped: 0x1FF in an 8-bit channel becomes
            // 0xFF.
            bits = clear[channel] & ChannelMask(width);
        } else if (conversion & FloatChannel) {
            bits = FloatChannelBits(clear[channel], width);
        } else if (conversion & (NormalisedChannel | SrgbChannel)) {
            // The last channel stays linear, as alpha does in sRGB formats. By the same rule a
            // format with one channel is not encoded at all.
            const bool srgb = (conversion & SrgbChannel) && channel + 1 < row.channels;
            const float level = srgb ? SrgbEncode(value) : value;
            const bool signedValue = conversion & SignedChannel;
            // A signed channel scales by its positive maximum, so 8 bits use 127 and -1.0 becomes
            // -127, stored as 0x81. An unsigned 0.5 gives 127.5, which rounds away from zero to
            // 128. The double and the 64-bit code are needed for 32-bit channels, whose scale a
            // float cannot hold exactly.
            const uint32_t magnitudeBits = signedValue ? width - 1 : width;
            const double scale = static_cast<double>(ChannelMask(magnitudeBits));
            const double clamped = std::clamp(static_cast<double>(level), signedValue ? -1.0 : 0.0, 1.0);
            const auto code = static_cast<int64_t>(std::llround(clamped * scale));
            bits = static_cast<uint32_t>(code) & ChannelMask(width);
        } else {
            // Without the raw flag the clear words hold floats for integer types as well, so they
            // are converted by value here and not reinterpreted.
            bits = (conversion & SignedChannel) ? FloatToSFixedField(width, 0, 0, value)
                                                : FloatToUFixedField(width, 0, 0, value);
        }
        // The first channel takes the lowest bits: widths 5, 6 and 5 start at bits 0, 5 and 11.
        // The 64-bit shift lets a channel that crosses a dword carry its upper bits into the next
        // word, and the two tests keep both writes inside out.
        const uint64_t shifted = uint64_t{bits} << (position % 32);
        const uint32_t word = position / 32;
        if (word < 4) {
            out[1 + word] |= Low32(shifted);
        }
        if (word + 1 < 4) {
            out[2 + word] |= High32(shifted);
        }
        position += width;
    }
}

uint32_t HwlGpuInternalOps::MakeImageView(const HwlOpView& view, std::span<uint32_t> out) const {
    // Of the returned word alone: the surface has more than one mip. The packer reads the same bit as
    // HwlImageView::Multisampled, so its record goes without it.
    constexpr uint32_t kMipChain = 1u << 4;
    const HwlSurface& surface = *view.surface;
    const bool blocks = view.format < kFormatChannelTable.size() && kFormatChannelTable[view.format].blocks;
    uint32_t word = DimensionOf(surface) | HwlImageView::UnorderedAccess;
    const bool volume = word & HwlImageView::ThreeDimensional;
    if (blocks) {
        word |= HwlImageView::Blocks;
    }
    if (surface.mipCount > 1) {
        word |= kMipChain;
    }
    // The raw format of the same element size makes the programs move bits without conversion. The
    // view holds one mip, so coordinates count from that mip's corner. A volume is viewed as a
    // single array slice and firstSlice is ignored, as its z coordinates reach the program through
    // the constants.
    const HwlImageView image = {.resource = HwlResourceSurface::ObjectOf(&surface),
                                .formatIndex = RawFormatBySize(ElementSize(view.format)),
                                .numberType = kRawNumberType,
                                .mostDetailedMip = view.mip,
                                .mipCount = 1,
                                .firstArraySlice = volume ? 0 : view.firstSlice,
                                .arraySize = volume ? 1 : view.sliceCount,
                                .planeSelector = view.plane,
                                .flags = word & ~kMipChain};
    sc::ImageDescriptor descriptor;
    set_->Device().PackImageDescriptor(image, descriptor);
    // WriteDispatch uploads whole descriptor slots, so words of a slot beyond the packed
    // descriptor have to be zero.
    std::fill(out.begin(), out.end(), 0u);
    std::copy_n(descriptor.words.begin(), std::min(out.size(), descriptor.words.size()), out.begin());
    return word;
}

void HwlGpuInternalOps::MakeBufferView(uint64_t address, uint64_t bytes, uint32_t format,
                                       std::span<uint32_t> out) const {
    // The size field has 32 bits, so a larger range is limited to the maximum instead of wrapping
    // to a small one.
    const HwlBufferRange range = {
        .address = address,
        .size = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max())),
        .stride = ElementSize(format)};
    sc::BufferDescriptor descriptor;
    set_->Device().PackTypedBuffer(&range, format, kRawNumberType, descriptor);
    std::fill(out.begin(), out.end(), 0u);
    std::copy_n(descriptor.words.begin(), std::min(out.size(), descriptor.words.size()), out.begin());
}

void HwlGpuInternalOps::WriteDispatch(uint32_t row, std::span<const uint32_t> descriptors, uint32_t count,
                                      bool predicated, std::span<const uint32_t> constants,
                                      const std::array<uint32_t, 3>& groups, HwlCmdList& list) {
    HwlComputePso* pipeline = set_->GetComputePipeline(row);
    // Empty work ends here, before anything is reserved or bound, so callers may pass extents of
    // zero.
    if (!pipeline || groups[0] == 0 || groups[1] == 0 || groups[2] == 0) {
        return;
    }
    const InternalComputeRow& entry = kInternalComputePipelineTable[row];
    const uint32_t listType = list.ListType();
    // The callers' arrays are larger than what is sent: count says how many descriptor slots are
    // filled, and the row's entry says how many constants its program takes. CopyImages can
    // therefore hand over its full constant array for each row.
    const uint32_t descriptorDwords =
        std::min<uint32_t>(count * set_->DispatchDescriptorDwords(), static_cast<uint32_t>(descriptors.size()));
    const uint32_t constantDwords = std::min<uint32_t>(entry.constantDwords, static_cast<uint32_t>(constants.size()));
    // Each write packet takes 4 dwords besides its data, and an empty one is left out. With 4
    // constants and two slots of 8 dwords this is 8 + 20 = 28. The sum must match what the two
    // builders write, as they fill this one reservation back to back.
    const uint32_t need = (constantDwords ? constantDwords + 4 : 0) + (descriptorDwords ? descriptorDwords + 4 : 0);
    const uint32_t stream = list.CurrentStream();
    uint32_t* out = need ? list.Reserve(stream, need) : nullptr;
    if (need && !out) {
        // Giving up before the pipeline is bound avoids a dispatch that would read the constants
        // and descriptors of an earlier one.
        return;
    }
    const uint64_t table = set_->DescriptorBufferAddress(listType);
    // Dispatches on the same list type write to the same addresses. The data therefore travels as
    // packets in the command stream, just ahead of its dispatch; writing the memory from the CPU
    // would leave only the last values for all of them.
    if (constantDwords) {
        out += hwlpackets::BuildWriteData(out, set_->SmallBufferAddress(listType), constants.first(constantDwords), 0,
                                          hwlpackets::kWriteToMemory);
    }
    if (descriptorDwords) {
        hwlpackets::BuildWriteData(out, table, descriptors.first(descriptorDwords), 0, hwlpackets::kWriteToMemory);
    }

    list.SetComputePipeline(*pipeline);
    const HwlDescriptorLayout& layout = *set_->Layout(entry.rangeLayout);
    // The slot of the layout says where the parameter lives, in user data or spilled, and the
    // address goes in as two dwords, low half first.
    auto point = [&](uint32_t parameter, uint64_t address) {
        const LayoutSlot& slot = layout.Slots()[parameter];
        const uint32_t values[] = {Low32(address), High32(address)};
        list.SetComputeRootValue({.userDataOffset = slot.userDataOffset, .spillOffset = slot.spillOffset}, values);
    };
    if (!entry.rangeLayout) {
        // The waves load every user-data register of the layout, also those of the view and sampler tables that
        // the compute programs do not read: they point at the draws' descriptors.
        point(3, table + set_->ConstantAreaOffset());
        point(2, table + set_->ConstantAreaOffset());
        point(1, table + set_->BufferDescriptorOffset());
    }
    // Parameter 0 is set for both kinds of layout and points at the descriptors written above.
    point(0, table);
    list.Dispatch(groups[0], groups[1], groups[2], predicated);
}

}  // namespace yub
