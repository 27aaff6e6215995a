#pragma once

// The fields of the tiling registers whose values the kernel-mode driver reports.

#include "driver/memory/address/tile_mode.h"

namespace yub::addr {

namespace tile_config {
constexpr BitField<4, 3> kPipeInterleave;  // 256 << code
constexpr BitField<28, 2> kRowSize;        // 1024 << code
}  // namespace tile_config

namespace tile_mode_register {
constexpr BitField<2, 4> kArrayMode;
constexpr BitField<6, 5> kPipeConfig;
constexpr BitField<11, 3> kTileSplit;

// Engine 10.
constexpr BitField<0, 2, TileType> kNarrowType;
constexpr BitField<14, 8> kMacroMode;  // As a macro-mode register.

// Engine 11.
constexpr BitField<22, 3, TileType> kType;
constexpr BitField<25, 2> kSampleSplit;
}  // namespace tile_mode_register

namespace macro_mode_register {
constexpr BitField<0, 2> kBankWidth;
constexpr BitField<2, 2> kBankHeight;
constexpr BitField<4, 2> kMacroAspect;
constexpr BitField<6, 2> kBanks;
}  // namespace macro_mode_register

// By the array mode of an engine-11 register.
constexpr TileMode kTileModeOfArrayMode[16] = {
    TileMode::LinearGeneral, TileMode::LinearAligned, TileMode::Thin1D,       TileMode::Thick1D,
    TileMode::Thin2D,        TileMode::PagedThin,     TileMode::PagedThin2D,  TileMode::Thick2D,
    TileMode::ExtraThick2D,  TileMode::PagedThick,    TileMode::PagedThick2D, TileMode::PagedThin3D,
    TileMode::Thin3D,        TileMode::Thick3D,       TileMode::ExtraThick3D, TileMode::PagedThick3D};

constexpr TileDescriptor DecodeMacroMode(uint32_t word) {
    using namespace macro_mode_register;
    return {2u << kBanks.Get(word), 1u << kBankWidth.Get(word), 1u << kBankHeight.Get(word),
            1u << kMacroAspect.Get(word)};
}

}  // namespace yub::addr
