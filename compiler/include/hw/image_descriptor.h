#pragma once

#include "compiler/include/hw/data_format.h"
#include "compiler/include/hw/descriptor.h"

namespace yub::sc {

enum class HwImageType : uint8_t {
    Buffer = 0,  // Also that of a null descriptor.
    Image1D = 8,
    Image2D = 9,
    Image3D = 10,
    Cube = 11,
    Array1D = 12,
    Array2D = 13,
    Multisampled = 14,
    MultisampledArray = 15,
};

inline constexpr uint32_t kCubeFaces = 6;

// An image's address and that of its metadata are stored without their low bits.
inline constexpr unsigned kImageAddressShift = 8;

// The low part of a stored address of a tiled surface: its swizzle, which picks the bank and pipe that the surface
// starts in and is counted in the same units, is ORed into it.
constexpr uint32_t TiledAddressLow(uint64_t address, uint32_t tileSwizzle) {
    return Low32(address >> kImageAddressShift) | tileSwizzle;
}

struct ImageDescriptor;

namespace image_field {

template <unsigned Word, unsigned First, unsigned Count, typename T = uint32_t>
using Field = DescriptorField<ImageDescriptor, Word, First, Count, T>;

inline constexpr Field<0, 0, 32> kAddressLow;  // With a tiled surface's swizzle: see TiledAddressLow.
inline constexpr Field<1, 0, 8> kAddressHigh;
inline constexpr Field<1, 8, 12> kMinLod;  // Unsigned 4.8 fixed point.
inline constexpr Field<1, 20, 6, HwDataFormat> kDataFormat;
inline constexpr Field<1, 26, 4, HwNumberFormat> kNumberFormat;
inline constexpr Field<2, 0, 14> kWidthLessOne;
inline constexpr Field<2, 14, 14> kHeightLessOne;
inline constexpr Field<2, 28, 3> kPerfModulation;
inline constexpr Field<3, 0, 12> kChannelSelects;  // See PackChannelSelects.
inline constexpr Field<3, 12, 4> kBaseLevel;
inline constexpr Field<3, 16, 4> kLastLevel;  // Of a multisampled image: log2 of the sample count.
inline constexpr Field<3, 20, 5> kTilingIndex;
inline constexpr Field<3, 25, 1, bool> kPowerOfTwoPadding;
inline constexpr Field<3, 28, 4, HwImageType> kType;
inline constexpr Field<4, 0, 13> kDepthLessOne;  // Of a volume; else the slices of the whole surface, or its cubes.
inline constexpr Field<4, 13, 14> kPitchLessOne;
inline constexpr Field<4, 27, 4> kSamplePattern;
inline constexpr Field<5, 0, 13> kBaseSlice;
inline constexpr Field<5, 13, 13> kLastSlice;
inline constexpr Field<6, 0, 12> kMinLodWarning;
inline constexpr Field<6, 21, 1, bool> kCompressed;
inline constexpr Field<6, 22, 1, bool> kAlphaIsMostSignificant;
inline constexpr Field<7, 0, 32> kMetadataAddress;

}  // namespace image_field

struct ImageDescriptor : DescriptorWords<ImageDescriptor, 8> {
    constexpr uint64_t Address() const {
        return Join64(Get(image_field::kAddressLow), Get(image_field::kAddressHigh)) << kImageAddressShift;
    }
    constexpr ImageDescriptor& SetAddress(uint64_t address) {
        uint64_t stored = address >> kImageAddressShift;
        return Set(image_field::kAddressLow, Low32(stored)).Set(image_field::kAddressHigh, High32(stored));
    }
    constexpr ImageDescriptor& SetAddress(uint64_t address, uint32_t tileSwizzle) {
        return SetAddress(address).Set(image_field::kAddressLow, TiledAddressLow(address, tileSwizzle));
    }
};

static_assert(sizeof(ImageDescriptor) == 32);

}  // namespace yub::sc
