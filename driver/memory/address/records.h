#pragma once

// The inputs and outputs of the surface address library. Each begins with its own size, which the library checks
// when it was created with CheckRecordSizes.

#include <array>
#include <optional>
#include <span>

#include "driver/memory/address/tile_mode.h"
#include "support/flag_set.h"

namespace yub::addr {

class SurfaceAddressLibrary;

enum class CreateFlag : uint32_t {
    NoCubeSlicePadding = 1 << 0,
    CheckRecordSizes = 1 << 1,
    UseTileIndex = 1 << 2,
    CombinedSwizzle = 1 << 3,
    ReportLastMacroTiledMip = 1 << 4,
    AlignMeta32Slices = 1 << 5,
    AllowLargeThickTiles = 1 << 6,
};

struct AllocationRequest {
    uint32_t size = sizeof(AllocationRequest);
    uint32_t flags = 0;
    uint32_t byteCount = 0;
    void* client = nullptr;
};

struct FreeRequest {
    uint32_t size = sizeof(FreeRequest);
    void* client = nullptr;
    void* block = nullptr;
};

struct CreateInput {
    uint32_t size = sizeof(CreateInput);
    uint32_t family = 0;
    uint32_t chipId = 0;
    uint32_t chipRevision = 0;
    void* (*allocate)(const AllocationRequest*) = nullptr;
    Status (*free)(const FreeRequest*) = nullptr;
    // Kept for the element formatter; the library never calls it.
    void (*clientCallback)(void* client) = nullptr;
    FlagSet<CreateFlag> flags;
    uint32_t tileConfig = 0;
    uint32_t bankCode = 0;
    uint32_t rankCode = 0;
    const uint32_t* tileModeRegisters = nullptr;
    uint32_t tileModeCount = 0;  // 0 means all.
    const uint32_t* macroModeRegisters = nullptr;
    uint32_t macroModeCount = 0;  // 0 means all.
    void* client = nullptr;
    uint32_t minPitchAlignment = 0;
};

// The low bits of an element's offset, each the exclusive or of up to three coordinate bits. x counts bytes.
struct AddressEquation {
    enum class Channel : uint8_t { X, Y, Slice };
    struct Source {
        bool valid;
        Channel channel;
        uint8_t bit;
    };
    static constexpr uint32_t kMaxBits = 20;

    std::array<std::array<Source, kMaxBits>, 3> planes{};
    uint32_t bitCount = 0;
};

struct CreateOutput {
    uint32_t size = sizeof(CreateOutput);
    SurfaceAddressLibrary* library = nullptr;
    std::span<const AddressEquation> equations;
};

enum class SurfaceFlag : uint32_t {
    Color = 1 << 0,
    Depth = 1 << 1,
    Stencil = 1 << 2,
    Texture = 1 << 3,
    Cube = 1 << 4,
    Volume = 1 << 5,
    SampleMask = 1 << 6,
    CubeAsArray = 1 << 7,
    CompressedDepth = 1 << 8,
    Overlay = 1 << 9,
    NoStencil = 1 << 10,
    Display = 1 << 11,
    OptimizeForSpace = 1 << 12,
    Paged = 1 << 13,
    Stereo = 1 << 14,
    PadToPowerOfTwo = 1 << 15,
    Interleaved = 1 << 16,
    TextureCompatible = 1 << 17,
    Compressible = 1 << 19,
    PageAligned = 1 << 20,
    NoTileSplit = 1 << 21,
    NeverLinear = 1 << 22,
    NeedEquation = 1 << 23,
    SkipIndexLookup = 1 << 24,
};
using SurfaceFlags = FlagSet<SurfaceFlag>;

struct LayoutInput {
    uint32_t size = sizeof(LayoutInput);
    Tiling tiling;
    uint32_t formatCode = 0;  // With 0, bitsPerElement describes the element.
    uint32_t bitsPerElement = 0;
    uint32_t samples = 0;
    uint32_t fragments = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t slices = 0;
    uint32_t slice = 0;  // The one whose size is reported.
    uint32_t mipLevel = 0;
    uint32_t baseWidth = 0;
    SurfaceFlags flags;
};

struct StereoInfo {
    uint32_t viewHeight = 0;
    uint32_t secondViewOffset = 0;
    uint32_t secondViewSwizzle = 0;
};

struct LayoutOutput {
    uint32_t size = sizeof(LayoutOutput);
    Tiling tiling;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint64_t surfaceBytes = 0;
    uint64_t sliceBytes = 0;
    uint32_t baseAlignment = 0;
    uint32_t pitchAlignment = 0;
    uint32_t heightAlignment = 0;
    uint32_t depthAlignment = 0;
    uint32_t bitsPerElement = 0;
    uint32_t pixelPitch = 0;
    uint32_t pixelHeight = 0;
    uint32_t pixelBits = 0;
    // In micro tiles, less one.
    uint32_t pitchTileMax = 0;
    uint32_t heightTileMax = 0;
    uint32_t sliceTileMax = 0;
    uint32_t samples = 0;
    bool isLastMacroTiledMip = false;
    bool isTextureCompatible = false;
    int32_t equationIndex = -1;
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t thickness = 0;
    StereoInfo* stereo = nullptr;  // Set by a caller that wants both views.
};

struct Coord {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t slice = 0;
    uint32_t sample = 0;

    bool operator==(const Coord&) const = default;
};

struct BitAddress {
    uint64_t byte = 0;
    uint32_t bit = 0;

    static BitAddress FromBits(uint64_t bits) { return {bits / 8, static_cast<uint32_t>(bits % 8)}; }
    uint64_t Bits() const { return byte * 8 + bit; }
    bool operator==(const BitAddress&) const = default;
};

struct Swizzles {
    uint32_t bank = 0;
    uint32_t pipe = 0;
};

// A surface that has been laid out.
struct AddressedSurface {
    Tiling tiling;
    uint32_t bitsPerElement = 0;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t slices = 0;
    uint32_t samples = 0;
    uint32_t fragments = 0;
    bool isDepthOrder = false;  // The samples of an element lie together.
    Swizzles swizzles;          // Unless the library takes the combined one.
    uint32_t combinedSwizzle = 0;
};

struct AddrFromCoordInput {
    uint32_t size = sizeof(AddrFromCoordInput);
    AddressedSurface surface;
    Coord coord;
};

struct AddressOutput {
    uint32_t size = sizeof(AddressOutput);
    BitAddress address;
    uint32_t pageIndex = 0;  // Of 64 KiB pages.
};

struct CoordFromAddrInput {
    uint32_t size = sizeof(CoordFromAddrInput);
    AddressedSurface surface;
    BitAddress address;
    // One plane of a depth-order micro tile: where it starts and the size of its elements, in bits.
    uint32_t planeBase = 0;
    uint32_t planeBits = 0;
};

struct CoordOutput {
    uint32_t size = sizeof(CoordOutput);
    Coord coord;
};

struct SliceSwizzleInput {
    uint32_t size = sizeof(SliceSwizzleInput);
    Tiling tiling;
    uint32_t baseSwizzle = 0;
    uint32_t slice = 0;
    uint64_t baseAddress = 0;
};

struct BaseSwizzleInput {
    uint32_t size = sizeof(BaseSwizzleInput);
    Tiling tiling;
    uint32_t surfaceIndex = 0;
    bool indexIsBank = false;
    bool halveBanks = false;
};

struct SwizzleOutput {
    uint32_t size = sizeof(SwizzleOutput);
    uint32_t swizzle = 0;
};

struct ExtractSwizzlesInput {
    uint32_t size = sizeof(ExtractSwizzlesInput);
    Tiling tiling;
    uint32_t combinedSwizzle = 0;
};

struct ExtractSwizzlesOutput {
    uint32_t size = sizeof(ExtractSwizzlesOutput);
    Swizzles swizzles;
};

struct ConvertDescriptorInput {
    uint32_t size = sizeof(ConvertDescriptorInput);
    Tiling tiling;
    uint32_t bitsPerElement = 0;
    bool fromCodes = false;
};

struct ConvertTileIndexInput {
    uint32_t size = sizeof(ConvertTileIndexInput);
    int32_t tileIndex = kNoTileIndex;
    int32_t macroModeIndex = kUnsetMacroModeIndex;
    uint32_t bitsPerElement = 0;
    bool wantCodes = false;
};

struct TilingOutput {
    uint32_t size = sizeof(TilingOutput);
    Tiling tiling;
};

struct SampleMaskInput {
    uint32_t size = sizeof(SampleMaskInput);
    TileMode mode = TileMode::LinearGeneral;
    int32_t tileIndex = kNoTileIndex;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t slices = 0;
    uint32_t samples = 0;
    uint32_t fragments = 0;
    bool isResolved = false;
};

struct SampleMaskOutput {
    uint32_t size = sizeof(SampleMaskOutput);
    Tiling tiling;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t slices = 0;
    uint64_t surfaceBytes = 0;
    uint64_t sliceBytes = 0;
    uint32_t baseAlignment = 0;
    uint32_t pitchAlignment = 0;
    uint32_t heightAlignment = 0;
    uint32_t bitsPerElement = 0;
    uint32_t samples = 0;
};

// The metadata of a surface: 32 or 4 bits for each 8 x 8 block of its elements.
struct MetaSurface {
    Tiling tiling;
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint32_t slices = 0;
    bool isLinear = false;
    bool isTextureCompatible = false;  // Aligns to the banks too, and addresses by the surface's own address.
};

struct MetaLayoutInput {
    uint32_t size = sizeof(MetaLayoutInput);
    MetaSurface surface;
};

struct MetaLayoutOutput {
    uint32_t size = sizeof(MetaLayoutOutput);
    uint32_t pitch = 0;
    uint32_t height = 0;
    uint64_t totalBytes = 0;
    uint64_t sliceBytes = 0;
    uint32_t baseAlignment = 0;
    uint32_t bitsPerBlock = 0;
    uint32_t blockMax = 0;  // Of the 4-bit kind: the 128 x 128 areas of a slice, less one.
    uint32_t macroWidth = 0;
    uint32_t macroHeight = 0;
};

struct MetaAddrInput {
    uint32_t size = sizeof(MetaAddrInput);
    MetaSurface surface;
    Coord coord;
    // In place of the coordinate, for a texture-compatible surface.
    uint64_t surfaceAddress = 0;
    uint32_t bitsPerElement = 0;
};

struct MetaCoordInput {
    uint32_t size = sizeof(MetaCoordInput);
    MetaSurface surface;
    BitAddress address;
};

struct CompressMetaInput {
    uint32_t size = sizeof(CompressMetaInput);
    Tiling tiling;
    uint32_t bitsPerElement = 0;
    uint32_t samples = 0;
    uint64_t surfaceBytes = 0;
};

struct CompressMetaOutput {
    uint32_t size = sizeof(CompressMetaOutput);
    uint64_t alignment = 0;
    uint64_t metaBytes = 0;
    uint64_t sampleGroupBytes = 0;
    bool neededNoPadding = false;
    bool isPipeAligned = false;
};

}  // namespace yub::addr
