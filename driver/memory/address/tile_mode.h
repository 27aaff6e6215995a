#pragma once

// The vocabulary of surface tiling. A micro tile is 8 x 8 elements (times the mode's thickness in slices); a macro
// tile spreads micro tiles over the memory's pipes and banks.

#include <cstdint>

#include "support/bits.h"

namespace yub::addr {

enum class Status : uint32_t {
    Ok = 0,
    Failed = 1,
    InvalidParameter = 3,
    NotSupported = 4,
    WrongRecordSize = 6,
    BadChipConfig = 7,
};

// "3D" modes also rotate the pipes from slice to slice. "Paged" modes make each macro tile a page of its own, as
// tiled resources need. The Alt, Swapped and Save modes can be named but not laid out.
enum class TileMode : uint32_t {
    LinearGeneral,
    LinearAligned,
    Thin1D,
    Thick1D,
    Thin2D,
    Thin2DAlt1,
    Thin2DAlt2,
    Thick2D,
    Thin2DSwapped,
    Thin2DSwappedAlt1,
    Thin2DSwappedAlt2,
    Thick2DSwapped,
    Thin3D,
    Thick3D,
    Thin3DSwapped,
    Thick3DSwapped,
    ExtraThick2D,
    ExtraThick3D,
    Save,
    PagedThin,
    PagedThin2D,
    PagedThin3D,
    PagedThick,
    PagedThick2D,
    PagedThick3D,
};
constexpr uint32_t kTileModeCount = 25;

// The order of the elements inside a micro tile.
enum class TileType : uint32_t { Display, Thin, Depth, Rotated, Thick };

constexpr uint32_t kMicroTileSide = 8;
constexpr uint32_t kMicroTileElements = kMicroTileSide * kMicroTileSide;

struct TileModeTraits {
    enum class Kind : uint8_t { None, Linear, Micro, Macro };
    enum class Rotation : uint8_t { None, Banks, Pipes };

    uint8_t thickness = 1;
    Kind kind = Kind::None;
    Rotation rotation = Rotation::None;
    bool isPaged = false;
    bool hasLayout = false;
};

constexpr TileModeTraits TraitsOf(TileMode mode) {
    using enum TileMode;
    using Kind = TileModeTraits::Kind;
    using Rotation = TileModeTraits::Rotation;
    switch (mode) {
    case LinearGeneral:
    case LinearAligned: return {1, Kind::Linear, Rotation::None, false, true};
    case Thin1D: return {1, Kind::Micro, Rotation::None, false, true};
    case Thick1D: return {4, Kind::Micro, Rotation::None, false, true};
    case Thin2D: return {1, Kind::Macro, Rotation::Banks, false, true};
    case Thick2D: return {4, Kind::Macro, Rotation::Banks, false, true};
    case ExtraThick2D: return {8, Kind::Macro, Rotation::Banks, false, true};
    case Thin3D: return {1, Kind::Macro, Rotation::Pipes, false, true};
    case Thick3D: return {4, Kind::Macro, Rotation::Pipes, false, true};
    case ExtraThick3D: return {8, Kind::Macro, Rotation::Pipes, false, true};
    case PagedThin: return {1, Kind::Macro, Rotation::None, true, true};
    case PagedThin2D: return {1, Kind::Macro, Rotation::Banks, true, true};
    case PagedThin3D: return {1, Kind::Macro, Rotation::Pipes, true, true};
    case PagedThick: return {4, Kind::Macro, Rotation::None, true, true};
    case PagedThick2D: return {4, Kind::Macro, Rotation::Banks, true, true};
    case PagedThick3D: return {4, Kind::Macro, Rotation::Pipes, true, true};
    case Thin2DAlt1:
    case Thin2DAlt2:
    case Thin2DSwapped:
    case Thin2DSwappedAlt1:
    case Thin2DSwappedAlt2: return {1, Kind::Macro};
    case Thick2DSwapped: return {4, Kind::Macro};
    case Thin3DSwapped: return {1, Kind::Macro, Rotation::Pipes};
    case Thick3DSwapped: return {4, Kind::Macro, Rotation::Pipes};
    default: return {};
    }
}

constexpr uint32_t Thickness(TileMode mode) {
    return TraitsOf(mode).thickness;
}
constexpr bool IsThick(TileMode mode) {
    return Thickness(mode) > 1;
}
constexpr bool IsLinear(TileMode mode) {
    return TraitsOf(mode).kind == TileModeTraits::Kind::Linear;
}
constexpr bool IsMicroTiled(TileMode mode) {
    return TraitsOf(mode).kind == TileModeTraits::Kind::Micro;
}
constexpr bool IsMacroTiled(TileMode mode) {
    return TraitsOf(mode).kind == TileModeTraits::Kind::Macro;
}
constexpr bool IsPaged(TileMode mode) {
    return TraitsOf(mode).isPaged;
}
// Pipe and bank depend only on the position inside the macro tile.
constexpr bool RepeatsEveryMacroTile(TileMode mode) {
    return mode == TileMode::PagedThin || mode == TileMode::PagedThick;
}

constexpr TileMode ThinTwin(TileMode mode) {
    using enum TileMode;
    switch (mode) {
    case Thick1D: return Thin1D;
    case Thick2D:
    case ExtraThick2D: return Thin2D;
    case Thick3D:
    case ExtraThick3D: return Thin3D;
    case PagedThick: return PagedThin;
    case PagedThick2D: return PagedThin2D;
    case PagedThick3D: return PagedThin3D;
    default: return mode;
    }
}

// The mode of thickness 4 for one of thickness 8.
constexpr TileMode HalfThickTwin(TileMode mode) {
    return mode == TileMode::ExtraThick2D ? TileMode::Thick2D : TileMode::Thick3D;
}

constexpr uint32_t MicroTileBytes(TileMode mode, uint32_t bitsPerElement, uint32_t samples = 1) {
    return Thickness(mode) * bitsPerElement * samples * (kMicroTileElements / 8);
}

// The shape of a macro tile. ConvertTileDescriptor turns the values into the codes that registers hold.
struct TileDescriptor {
    uint32_t banks = 0;
    uint32_t bankWidth = 0;
    uint32_t bankHeight = 0;
    uint32_t macroAspect = 0;
    uint32_t tileSplitBytes = 0;
    uint32_t pipeConfig = 0;

    bool operator==(const TileDescriptor&) const = default;
};
constexpr TileDescriptor kLinearDescriptor{2, 1, 1, 1, 64, 1};

// Whether two descriptors lay out macro tiles alike: the pipe configuration, which differs most often, first.
constexpr bool DescriptorsEqual(const TileDescriptor& a, const TileDescriptor& b) {
    return a.pipeConfig == b.pipeConfig && a.banks == b.banks && a.bankWidth == b.bankWidth &&
           a.bankHeight == b.bankHeight && a.macroAspect == b.macroAspect && a.tileSplitBytes == b.tileSplitBytes;
}

// The exponent of a power of two from 1 to 16; 0 for any other value.
constexpr uint32_t Log2Small(uint32_t value) {
    switch (value) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return 0;
    }
}

constexpr int32_t kNoTileIndex = -1;
constexpr int32_t kLinearTileIndex = -2;
constexpr int32_t kUnsetMacroModeIndex = -1;
constexpr int32_t kNoMacroModeIndex = -3;

// How a surface is tiled. In tile-index mode a tile index other than kNoTileIndex overrides the first three fields.
struct Tiling {
    TileMode mode = TileMode::LinearGeneral;
    TileType type = TileType::Display;
    TileDescriptor descriptor;
    int32_t tileIndex = kNoTileIndex;
    int32_t macroModeIndex = kUnsetMacroModeIndex;
};

}  // namespace yub::addr
