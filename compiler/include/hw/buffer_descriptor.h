#pragma once

#include "compiler/include/hw/data_format.h"
#include "compiler/include/hw/descriptor.h"

namespace yub::sc {

struct BufferDescriptor;

namespace buffer_field {

template <unsigned Word, unsigned First, unsigned Count, typename T = uint32_t>
using Field = DescriptorField<BufferDescriptor, Word, First, Count, T>;

inline constexpr Field<0, 0, 32> kAddressLow;
inline constexpr Field<1, 0, 16> kAddressHigh;
inline constexpr Field<1, 16, 14> kStride;
inline constexpr Field<1, 30, 1, bool> kCacheSwizzle;
// Interleaves the records, element by element, so that the lanes of a wave touch neighbouring addresses.
inline constexpr Field<1, 31, 1, bool> kSwizzle;
// Bytes when the stride is 0, and on generations 15 and 16 unless the buffer is swizzled; else strides.
inline constexpr Field<2, 0, 32> kRecords;
inline constexpr Field<3, 0, 12> kChannelSelects;  // See PackChannelSelects.
inline constexpr Field<3, 12, 3, HwNumberFormat> kNumberFormat;
inline constexpr Field<3, 15, 4, HwDataFormat> kDataFormat;
inline constexpr Field<3, 19, 2> kElementSize;  // Of a swizzled buffer: 2 << n bytes.
inline constexpr Field<3, 21, 2> kIndexStride;  // Of a swizzled buffer: 8 << n records are interleaved.
inline constexpr Field<3, 23, 1, bool> kAddThreadId;
inline constexpr Field<3, 24, 1, bool> kTranslatedAddress;
// Two bits beside the memory type that no field names: what rewrites the word's fields keeps them as they are.
inline constexpr Field<3, 26, 1> kUnnamedBelowMemoryType;
inline constexpr Field<3, 27, 2> kMemoryType;
inline constexpr Field<3, 29, 1> kUnnamedAboveMemoryType;
inline constexpr Field<3, 30, 2> kType;  // 0. These bits tell a buffer from an image, whose type is at least 8.

}  // namespace buffer_field

// The last word of a buffer descriptor.
constexpr uint32_t BufferFormatWord(HwDataFormat data, HwNumberFormat number,
                                    const HwChannelSelects& selects = kIdentitySelects) {
    using namespace buffer_field;
    return kChannelSelects(PackChannelSelects(selects)) | kNumberFormat(number) | kDataFormat(data);
}

// For raw and structured buffers.
inline constexpr uint32_t kRawBufferFormatWord = BufferFormatWord(HwDataFormat::X32, HwNumberFormat::Uint);
inline constexpr uint32_t kConstantBufferFormatWord =
    BufferFormatWord(HwDataFormat::X32Y32Z32W32, HwNumberFormat::Uint);
inline constexpr uint32_t kFloatBufferFormatWord = BufferFormatWord(HwDataFormat::X32, HwNumberFormat::Float);
inline constexpr uint32_t kConstantBufferStride = 16;

// Of a ring whose records are the lanes of a wave: float elements of a dword (2 << 1 bytes), the records of 64 lanes
// interleaved (8 << 3), the lane's id added to the index, and no data format.
inline constexpr uint32_t kDwordElementCode = 1;
inline constexpr uint32_t kWaveInterleaveCode = 3;
inline constexpr uint32_t kPerLaneRingFormatWord =
    BufferFormatWord(HwDataFormat::Invalid, HwNumberFormat::Float) | buffer_field::kElementSize(kDwordElementCode) |
    buffer_field::kIndexStride(kWaveInterleaveCode) | buffer_field::kAddThreadId(true);

static_assert(kRawBufferFormatWord == 0x24FAC && kConstantBufferFormatWord == 0x74FAC &&
              kFloatBufferFormatWord == 0x27FAC && kPerLaneRingFormatWord == 0xE87FAC);

struct BufferDescriptor : DescriptorWords<BufferDescriptor, 4> {
    static constexpr BufferDescriptor Make(uint64_t address, uint32_t stride, uint32_t records, uint32_t formatWord) {
        BufferDescriptor descriptor;
        descriptor.SetFormatWord(formatWord);
        return descriptor.SetAddress(address).Set(buffer_field::kStride, stride).Set(buffer_field::kRecords, records);
    }

    constexpr uint64_t Address() const {
        return Join64(Get(buffer_field::kAddressLow), Get(buffer_field::kAddressHigh));
    }
    // The last word whole: the channels, formats and the fields above them, as BufferFormatWord packs them.
    constexpr uint32_t FormatWord() const { return words[buffer_field::kDataFormat.kWord]; }
    constexpr BufferDescriptor& SetFormatWord(uint32_t word) {
        words[buffer_field::kDataFormat.kWord] = word;
        return *this;
    }
    constexpr BufferDescriptor& SetAddress(uint64_t address) {
        return Set(buffer_field::kAddressLow, Low32(address)).Set(buffer_field::kAddressHigh, High32(address));
    }
};

static_assert(sizeof(BufferDescriptor) == 16);

}  // namespace yub::sc
