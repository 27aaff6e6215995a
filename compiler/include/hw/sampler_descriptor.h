/*
 * Lays out the four words of a sampler descriptor as typed bit fields for the Get and Set of
 * DescriptorWords. A field carries its word and bit range in its type, so a caller gives only the
 * field and a value. No two fields overlap, so Set calls can be chained in any order.
 */
#pragma once

#include "compiler/include/hw/descriptor.h"

namespace yub::sc {

enum class HwAddressMode : uint8_t { Wrap = 0, Mirror = 1, Clamp = 2, MirrorOnce = 3, Border = 6 };
// The codes follow from the order, 0 to 7, and fill the three bits of kCompareFunc.
enum class HwCompareFunc : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class HwFilterReduction : uint8_t { Average, Minimum, Maximum };
enum class HwFilter : uint8_t { Point, Linear, AnisotropicPoint, AnisotropicLinear };
// None takes 0, so Point and Linear are one higher than in HwFilter; a cast between the two would
// change the filter.
enum class HwMipFilter : uint8_t { None, Point, Linear };
enum class HwBorderColorType : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite, Palette };

// Of the fixed-point levels of detail in sampler and image descriptors.
inline constexpr unsigned kLodFractionBits = 8;

// Starts as all zeros, which reads as Wrap, Never, Point and no mip filter.
struct SamplerDescriptor : DescriptorWords<SamplerDescriptor, 4> {};

static_assert(sizeof(SamplerDescriptor) == 16);

namespace sampler_field {

template <unsigned Word, unsigned First, unsigned Count, typename T = uint32_t>
using Field = DescriptorField<SamplerDescriptor, Word, First, Count, T>;

inline constexpr Field<0, 0, 3, HwAddressMode> kAddressU;
inline constexpr Field<0, 3, 3, HwAddressMode> kAddressV;
inline constexpr Field<0, 6, 3, HwAddressMode> kAddressW;
inline constexpr Field<0, 9, 3> kMaxAnisotropy;  // log2 of the ratio.
inline constexpr Field<0, 12, 3, HwCompareFunc> kCompareFunc;
inline constexpr Field<0, 16, 3> kAnisotropyThreshold;
inline constexpr Field<0, 21, 6> kAnisotropyBias;
inline constexpr Field<0, 29, 2, HwFilterReduction> kReduction;
inline constexpr Field<0, 31, 1, bool> kCompatibilityMode;  // For generations 15 and 16.
// In units of 1/256 level: 1.5 is stored as 384, and the largest value, 4095, is just under 16.
inline constexpr Field<1, 0, 12> kMinLod;
inline constexpr Field<1, 12, 12> kMaxLod;
inline constexpr Field<1, 24, 4> kMipPerformance;
inline constexpr Field<2, 0, 14, int32_t> kLodBias;
inline constexpr Field<2, 14, 6> kSecondaryLodBias;
inline constexpr Field<2, 20, 2, HwFilter> kMagFilter;
inline constexpr Field<2, 22, 2, HwFilter> kMinFilter;
inline constexpr Field<2, 24, 2, HwMipFilter> kVolumeFilter;
inline constexpr Field<2, 26, 2, HwMipFilter> kMipFilter;
inline constexpr Field<2, 28, 3> kPrecisionControls;
inline constexpr Field<2, 31, 1, bool> kAnisotropyOverride;  // For generations 15 and 16.
inline constexpr Field<3, 0, 12> kBorderColorIndex;
inline constexpr Field<3, 30, 2, HwBorderColorType> kBorderColorType;

}  // namespace sampler_field

}  // namespace yub::sc
