/*
 * Picks tile modes for surfaces, describes the surfaces to the address library, and turns its
 * answers into the driver's tile words and swizzles. ChooseTileMode comes first: its mode goes
 * into a layout request, from which ComputeTileWord gets a tiling for each plane and packs it into
 * one word. ComputeSliceTileWord unpacks such a word again to get a slice's swizzle.
 * ComputeSurfaceSwizzle gives a surface's first slice a base swizzle, numbered by the caller or by
 * one of three shared counters, and derives those of other slices and planes from it. Without a
 * library, these computations report failure or a swizzle of 0.
 */
#include "driver/hwl/surface/hwl_surface_layout.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "driver/core/sample_count.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"

namespace yub {
namespace {

// The tile word's fields.
constexpr BitField<0, 3> kBanksField{};
constexpr BitField<3, 3> kBankWidthField{};
constexpr BitField<6, 3> kBankHeightField{};
constexpr BitField<9, 3> kMacroAspectField{};
constexpr BitField<12, 4> kTileSplitField{};
// Bits 16 to 19, between the split and the type, belong to the second plane: ComputeTileWord puts
// that plane's tile split code there.
constexpr BitField<20, 3> kTileTypeField{};
constexpr BitField<23, 5> kPipeField{};

// Of the chip configuration's memory word.
constexpr BitField<0, 2> kBankCodeBits{};
// A memory word whose low three bits are 110 gives bank code 2 and rank code 1.
constexpr BitField<2, 1> kRankCodeBits{};

// Format codes by format class: render targets, textures (with the format's alternate flag clear and set) and
// buffers; 0 where the class has none.
struct FormatRow {
    // A class may appear here or among the texture-only classes, not in both; SurfaceFormatOf
    // searches these rows first and stops at the first match.
    uint32_t formatClass;
    uint32_t target;
    uint32_t texture;
    uint32_t alternateTexture;
    uint32_t buffer;
};
constexpr FormatRow kFormatRows[] = {
    {1, 1, 1, 1, 1},      {2, 5, 5, 6, 5},      {3, 7, 7, 7, 7},     {4, 13, 13, 14, 13},  {5, 15, 15, 16, 15},
    {6, 21, 21, 22, 21},  {7, 23, 23, 24, 0},   {8, 27, 27, 27, 0},  {9, 25, 25, 25, 25},  {10, 26, 26, 26, 26},
    {11, 29, 29, 29, 29}, {12, 31, 31, 32, 31}, {13, 0, 47, 48, 47}, {14, 34, 34, 35, 34}, {16, 8, 8, 8, 0},
    {17, 10, 10, 10, 0},  {18, 12, 12, 12, 0},  {19, 11, 11, 11, 0}, {20, 17, 17, 18, 0},  {21, 19, 19, 20, 0},
    {22, 28, 28, 28, 0},
};
// The classes that only textures have, with their codes.
constexpr std::pair<uint32_t, uint32_t> kTextureOnly[] = {
    {44, 1},  {45, 1},  {46, 1},  {47, 1},  {48, 1},  {49, 1},  {55, 29}, {56, 29}, {32, 39}, {33, 40},
    {34, 43}, {35, 49}, {36, 50}, {37, 51}, {38, 52}, {39, 53}, {40, 54}, {41, 55}, {50, 5},  {51, 5},
    {52, 13}, {53, 13}, {54, 13}, {57, 2},  {58, 9},  {59, 37}, {60, 38}, {61, 41}, {62, 42}, {63, 56},
};

// The library's format code of a depth surface, by the depth target's format code that is its depth kind: the
// 16-bit depth takes a 16-bit element, the others a 32-bit one.
constexpr std::pair<packets::DepthFormat, uint32_t> kDepthFormatCodes[] = {
    {packets::DepthFormat::Unorm16, 5},
    {packets::DepthFormat::Unorm24, 17},
    {packets::DepthFormat::Float32, 14},
};

// The library's format codes of the depth-like surfaces, which take their tile swizzles from a counter of their own.
constexpr uint32_t kDepthLikeFormatCodes[] = {12, 13, 14, 15, 17};
constexpr bool IsDepthLikeFormat(uint32_t code) {
    return std::ranges::find(kDepthLikeFormatCodes, code) != std::end(kDepthLikeFormatCodes);
}

// Returns 0 for a kind that the table lacks. Unorm24 gives 17 and Float32 gives 14, which
// IsDepthLikeFormat accepts; Unorm16 gives 5, which it does not, so a surface with that code takes
// its swizzle index from elsewhere.
uint32_t DepthFormatOf(uint32_t depthKind) {
    for (const auto& [format, code] : kDepthFormatCodes) {
        if (ToUnderlying(format) == depthKind) {
            return code;
        }
    }
    return 0;
}

// Tile modes in the driver's numbering.
enum TileModeCode : uint32_t {
    // The library numbers its modes differently, so a mode passes through TileModeToLibrary before
    // it enters a library request. The numbers also matter for ranges: ComputeSurfaceSwizzle tests
    // for 4 to 17, which leaves out the linear and 1D modes and kPagedThin.
    kLinearGeneral = 0,
    kLinearAligned = 1,
    kThin1D = 2,
    kThick1D = 3,
    kThin2D = 4,
    kThick2D = 7,
    kExtraThick2D = 16,
    kPagedThin = 19,
};

// Formats that never take a thick mode.
constexpr uint32_t kFirstThinOnlyFormat = 68;
constexpr uint32_t kLastThinOnlyFormat = 69;
// Planar formats whose second plane is half as wide and high, and the one whose plane is a quarter as wide.
constexpr uint32_t kFirstHalvedPlanar = 103;
constexpr uint32_t kLastHalvedPlanar = 106;
constexpr uint32_t kQuarteredPlanar = 110;
// Of the format table's flags: the formats whose planes interleave.
constexpr uint32_t kInterleavedFormatFlags = ToUnderlying(FormatFlag::Planar) | ToUnderlying(FormatFlag::PackedVideo);
constexpr uint32_t kStereoWord = 2;

// Of the runtime's creation flags of the device.
constexpr BitFlag<5> kUnswizzledMultisample{};

}  // namespace

// Copies the mode registers into arrays of this object, because FillCreateRequest hands out
// pointers to them. Both arrays must have room for the whole table that is copied in.
HwlSurfaceLayout::HwlSurfaceLayout(DeviceBase& device)
    : SurfaceAddressClient(device.GetAdapter().Info().Gpu(), device.GetAdapter().Info().Caps()),
      chip_(ChipSettingsOf(device.GetAdapter())),
      configuration_(device.GetAdapter().Info().Caps().configuration),
      unswizzledMultisample_(kUnswizzledMultisample.Get(device.Device().RuntimeCreateFlags())) {
    std::ranges::copy(configuration_.tileModes, tileModes_.begin());
    std::ranges::copy(configuration_.macroModes, macroModes_.begin());
}

// Starts the numbering of surfaces over at 0, so that later surfaces get the same sequence of
// indices again. Swizzles already handed out are not touched.
HResult HwlSurfaceLayout::Reset() {
    depthSwizzles_ = 0;
    targetSwizzles_ = 0;
    otherSwizzles_ = 0;
    return kOk;
}

addr::Status HwlSurfaceLayout::FillCreateRequest(addr::CreateInput& request) const {
    using addr::CreateFlag;
    request.flags.Clear(CreateFlag::NoCubeSlicePadding);
    // ComputeTileWord looks up the tiling by the tile index that a layout returns, so the library
    // has to work with indices.
    request.flags.Set(CreateFlag::UseTileIndex);
    request.flags.Set(CreateFlag::ReportLastMacroTiledMip);
    request.tileConfig = configuration_.tileConfig;
    request.bankCode = kBankCodeBits.Get(configuration_.memoryConfig);
    request.rankCode = kRankCodeBits.Get(configuration_.memoryConfig);
    // The request borrows this pointer and the macro mode one below, so this object must stay
    // alive and in place while they are read. The counts are the sizes of the arrays.
    request.tileModeRegisters = tileModes_.data();
    request.tileModeCount = static_cast<uint32_t>(tileModes_.size());
    request.macroModeRegisters = macroModes_.data();
    request.macroModeCount = static_cast<uint32_t>(macroModes_.size());
    return addr::Status::Ok;
}

// The family-110 chips keep the second plane's field above the pipe configuration, the others below it: the
// driver's bits 16-19 lie at 24-27 of the library's word and its bits 20-27 at 16-23.
constexpr TileWordField kLaterMovedFields[] = {{20, 16, 8}, {16, 24, 4}};

// The two moves together cover bits 16 to 27 exactly once on either side, so no field is lost. A
// pipe code of 2 sits at bit 24 of the driver's word and lands at bit 20 of the library's.
uint32_t HwlSurfaceLayout::PackTileWord(uint32_t in) const {
    if (chip_.IsGen110()) {
        return SurfaceAddressClient::PackTileWord(in);
    }
    return MoveTileWordFields(in, kLaterMovedFields, true);
}

// The inverse of PackTileWord: it must branch on the same chip test and use the same table, or a
// word would not survive the round trip.
uint32_t HwlSurfaceLayout::UnpackTileWord(uint32_t in) const {
    if (chip_.IsGen110()) {
        return SurfaceAddressClient::UnpackTileWord(in);
    }
    return MoveTileWordFields(in, kLaterMovedFields, false);
}

// Writes only the fields of one plane and only on success. A failed conversion leaves the word as
// it was, and bits 16 to 19 are kept in either case, so the caller can start from a word that
// already holds something.
bool HwlSurfaceLayout::ComputeTileInfoWord(int32_t tileIndex, int32_t macroModeIndex, uint32_t& word) const {
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return false;
    }
    // With codes asked for, the descriptor holds register codes instead of plain values, which is
    // what lets the tile split fit its four bits.
    const addr::ConvertTileIndexInput input{
        .tileIndex = tileIndex, .macroModeIndex = macroModeIndex, .wantCodes = true};
    addr::TilingOutput output;
    if (library->ConvertTileIndex(input, output) != addr::Status::Ok) {
        return false;
    }
    const addr::TileDescriptor& d = output.tiling.descriptor;
    kBanksField.Set(word, d.banks);
    kBankWidthField.Set(word, d.bankWidth);
    kBankHeightField.Set(word, d.bankHeight);
    kMacroAspectField.Set(word, d.macroAspect);
    kTileSplitField.Set(word, d.tileSplitBytes);
    kTileTypeField.Set(word, ToUnderlying(output.tiling.type));
    kPipeField.Set(word, d.pipeConfig);
    return true;
}

namespace {

// The request's hints as the surface leaves them: a single-sampled surface may tile thin in one dimension (a depth
// surface or a format that wants it) or not at all, a multisampled one always in two.
uint32_t HintsFor(const HwlTileModeRequest& request) {
    using R = HwlTileModeRequest;
    const HwlSurfaceDesc& desc = request.surface;
    uint32_t hints = request.hints;
    // Returns ahead of the checks below, so a multisampled surface keeps its 2D hint even with the
    // format value that turns tiling off for others.
    if (IsMultisampled(desc.samples)) {
        return hints | R::kHintThin2D;
    }
    // Thin 1D is mode 2, while colour compression starts at mode 4, so the format's wish does not
    // count where metadata is requested. A depth surface gets the hint either way.
    const bool thin1DFormat =
        (desc.formatTableFlags & R::kThin1DFormat) && !(desc.flags & HwlSurfaceDesc::MetadataRequested);
    if (thin1DFormat || (desc.flags & HwlSurfaceDesc::Depth)) {
        hints |= R::kHintThin1D;
    }
    // Has to come last, since it drops the caller's hints along with those added above. With no
    // hints left, a surface that is not paged ends up linear aligned.
    if (desc.dimension == HwlSurfaceDesc::OneD || desc.formatTableValue == R::kNoTilingFormatValue) {
        hints = 0;
    }
    return hints;
}

}  // namespace

// A one- or two-dimensional surface (cubes tile as the 2D arrays that they are): tiled in two dimensions only when
// it is large enough, or multisampled.
uint32_t HwlSurfaceLayout::ChoosePlaneMode(const HwlTileModeRequest& request, uint32_t hints) const {
    using R = HwlTileModeRequest;
    // Paging overrides hints and size, so even a surface whose hints were cleared is tiled here.
    if (request.paged) {
        return chip_.IsGen110() ? kThin2D : kPagedThin;
    }
    // When neither the request nor the chip singles out small surfaces, every size counts as big.
    // Otherwise one side above its limit is enough, and a side equal to the limit is still small:
    // with both limits at 64, 65x8 is big and 64x64 is not.
    const bool big = IsMultisampled(request.surface.samples) ||
                     (!request.tilesSmallSurfaces && !chip_.avoidMacroTilingSmallSurfaces) ||
                     request.width > chip_.smallSurfaceWidth || request.height > chip_.smallSurfaceHeight ||
                     (request.callerFlags & R::kTreatAsLarge);
    if ((hints & R::kHintThin2D) && big) {
        return kThin2D;
    }
    return (hints & R::kHintThin1D) ? kThin1D : kLinearAligned;
}

// A volume: thin for targets where the chip wants it, else the thickest mode that its hints, depth and elements
// allow.
uint32_t HwlSurfaceLayout::ChooseVolumeMode(const HwlTileModeRequest& request, uint32_t hints) const {
    using R = HwlTileModeRequest;
    const HwlSurfaceDesc& desc = request.surface;
    const bool thickAllowed =
        !(request.formatIndex >= kFirstThinOnlyFormat && request.formatIndex <= kLastThinOnlyFormat) &&
        request.bitsPerElement != 96 && request.bitsPerElement >= 8;
    const bool targetLike = desc.flags & (HwlSurfaceDesc::RenderTarget | HwlSurfaceDesc::UnorderedAccess);
    // Tested ahead of the thick modes, so thick hints have no effect on such a target. Without the
    // thin 2D hint the target goes on and may still become thick.
    if (targetLike && chip_.thinTileVolumeTargets && (hints & R::kHintThin2D)) {
        return kThin2D;
    }
    // Modes are tried from thickest to thinnest. With all hints set and thick modes allowed, 8
    // slices of 64-bit elements get kExtraThick2D, 8 slices of 128-bit elements get kThick2D, and
    // 3 slices get kThin2D.
    if ((hints & R::kHintExtraThick) && request.bitsPerElement < 65 && request.depth >= 8 && thickAllowed) {
        return kExtraThick2D;
    }
    if ((hints & R::kHintThick2D) && request.depth >= 4 && thickAllowed) {
        return kThick2D;
    }
    if ((hints & R::kHintThick1D) && request.depth >= 4 && thickAllowed) {
        return kThick1D;
    }
    if (hints & R::kHintThin2D) {
        return kThin2D;
    }
    return (hints & R::kHintThin1D) ? kThin1D : kLinearAligned;
}

uint32_t HwlSurfaceLayout::ChooseTileMode(const HwlTileModeRequest& request) const {
    const HwlSurfaceDesc& desc = request.surface;
    const uint32_t hints = HintsFor(request);
    uint32_t mode = kLinearAligned;
    switch (desc.dimension) {
    case HwlSurfaceDesc::Buffer: mode = kLinearGeneral; break;
    case HwlSurfaceDesc::OneD:
    case HwlSurfaceDesc::TwoD:
    case HwlSurfaceDesc::Cube: mode = ChoosePlaneMode(request, hints); break;
    case HwlSurfaceDesc::ThreeD: mode = ChooseVolumeMode(request, hints); break;
    default: break;
    }
    // Applied after the choice, so it wins over paging, multisampling and every hint.
    if (request.linearPrimaries && (desc.flags & HwlSurfaceDesc::Primary)) {
        mode = kLinearAligned;
    }
    return mode;
}

// Describes one plane at one mip level. The request carries the sizes of the first plane; those of
// a second plane are derived at the end.
addr::LayoutInput HwlSurfaceLayout::FillLayoutInput(const HwlLayoutRequest& request, bool metadataAllowed) const {
    using addr::SurfaceFlag;
    const HwlSurfaceDesc& desc = request.surface;
    addr::LayoutInput input;
    input.tiling.mode = TileModeToLibrary(request.tileMode);
    input.tiling.tileIndex = request.tileIndex;
    input.formatCode = request.formatCode;
    input.bitsPerElement = request.bitsPerElement;
    input.width = request.width;
    input.height = request.height;
    input.slices = request.depth;
    input.samples = desc.samples;
    input.fragments = request.fragments;
    input.mipLevel = request.mipLevel;
    addr::SurfaceFlags& flags = input.flags;
    if (desc.dimension == HwlSurfaceDesc::Cube) {
        flags.Set(SurfaceFlag::Cube);
    }
    if (desc.dimension == HwlSurfaceDesc::ThreeD) {
        flags.Set(SurfaceFlag::Volume);
    }
    const bool depth = desc.flags & HwlSurfaceDesc::Depth;
    if (depth) {
        // A kind without stencil is described in one go. A packed kind takes two calls, plane 0
        // for the depth and another plane for the stencil, each with its own flag.
        if (!HwlSurfaceDesc::IsPackedDepthKind(desc.depthKind)) {
            flags.Set(SurfaceFlag::Depth);
            flags.Set(SurfaceFlag::NoStencil);
        } else if (request.plane == 0) {
            flags.Set(SurfaceFlag::Depth);
        } else {
            // The stencil plane of a packed format holds a byte per element.
            flags.Set(SurfaceFlag::Stencil);
            input.bitsPerElement = 8;
        }
        // Set for the stencil plane too, and by the chip setting alone: metadataAllowed decides
        // only the texture-compatible flag below.
        if (chip_.depthMetadata) {
            flags.Set(SurfaceFlag::CompressedDepth);
        }
    } else {
        flags.Set(SurfaceFlag::Color);
    }
    if (desc.mipLevels > 1) {
        flags.Set(SurfaceFlag::PadToPowerOfTwo);
    }
    if (request.paged) {
        flags.Set(SurfaceFlag::Paged);
    }
    if (request.interleavedFormat || (desc.formatTableFlags & kInterleavedFormatFlags)) {
        flags.Set(SurfaceFlag::Interleaved);
    }
    if ((desc.flags & HwlSurfaceDesc::Primary) && request.stereoWord == kStereoWord) {
        flags.Set(SurfaceFlag::Stereo);
    }
    if (request.display) {
        flags.Set(SurfaceFlag::Display);
    }
    if (metadataAllowed) {
        flags.Set(SurfaceFlag::TextureCompatible);
    }
    // For the second plane, 1920x1080 becomes 960x540 in the halved formats and 480x1080 in the
    // quartered one. The lower bound keeps a side of 1 from becoming 0.
    if (request.plane == 1) {
        if (request.formatIndex >= kFirstHalvedPlanar && request.formatIndex <= kLastHalvedPlanar) {
            input.width = std::max(input.width / 2, 1u);
            input.height = std::max(input.height / 2, 1u);
        } else if (request.formatIndex == kQuarteredPlanar) {
            input.width = std::max(input.width / 4, 1u);
        }
    }
    return input;
}

// Returns 0 when at least one plane yielded a word and 1 when none did or there is no library. The
// tile word is both input and output: bits that no plane sets keep the caller's value.
uint32_t HwlSurfaceLayout::ComputeTileWord(const HwlDevice& device, const HwlLayoutRequest& request, uint32_t planes,
                                           uint32_t& tileWord) const {
    constexpr BitField<16, 4> kSecondPlaneField{};
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library) {
        return 1;
    }
    bool anyPlane = false;
    // A plane count of 0 still gets one pass.
    for (uint32_t plane = 0; plane < std::max(planes, 1u); ++plane) {
        HwlLayoutRequest planeRequest = request;
        planeRequest.plane = plane;
        const addr::LayoutInput input =
            FillLayoutInput(planeRequest, MetadataAllowed(device, request.surface, request.tileMode));
        addr::LayoutOutput output;
        if (library->ComputeSurfaceLayout(input, output) != addr::Status::Ok) {
            continue;
        }
        // Works on a copy, so that a later plane's fields do not overwrite those of the first
        // plane.
        uint32_t word = tileWord;
        if (!ComputeTileInfoWord(output.tiling.tileIndex, output.tiling.macroModeIndex, word)) {
            continue;
        }
        if (plane == 0) {
            tileWord = word;
        } else {
            // Of a later plane only the tile split code is kept, moved from bits 12-15 of its own
            // word to bits 16-19 of the shared one.
            kSecondPlaneField.Set(tileWord, kTileSplitField.Get(word));
        }
        anyPlane = true;
    }
    return anyPlane ? 0 : 1;
}

// Returns the swizzle of a slice, not a tile word. The result is 0 for the linear modes, without a
// library, and when a library call fails, so callers cannot tell a failure from a swizzle of 0.
uint32_t HwlSurfaceLayout::ComputeSliceTileWord(uint32_t tileWord, uint32_t mode, uint32_t baseSwizzle,
                                                uint32_t slice) const {
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library || mode == kLinearGeneral || mode == kLinearAligned) {
        return 0;
    }
    // The word holds the descriptor's register codes; the library turns them back into values.
    addr::ConvertDescriptorInput codes{.fromCodes = true};
    codes.tiling.mode = TileModeToLibrary(mode);
    codes.tiling.type = static_cast<addr::TileType>(kTileTypeField.Get(tileWord));
    codes.tiling.descriptor = {.banks = kBanksField.Get(tileWord),
                               .bankWidth = kBankWidthField.Get(tileWord),
                               .bankHeight = kBankHeightField.Get(tileWord),
                               .macroAspect = kMacroAspectField.Get(tileWord),
                               .tileSplitBytes = kTileSplitField.Get(tileWord),
                               .pipeConfig = kPipeField.Get(tileWord)};
    addr::TilingOutput values;
    if (library->ConvertTileDescriptor(codes, values) != addr::Status::Ok) {
        return 0;
    }
    addr::SliceSwizzleInput input{.baseSwizzle = baseSwizzle, .slice = slice};
    input.tiling = values.tiling;
    // The mode is set again from the request, and no tile index is named, so the tiling is given
    // by the converted descriptor.
    input.tiling.mode = codes.tiling.mode;
    input.tiling.tileIndex = addr::kNoTileIndex;
    addr::SwizzleOutput output;
    return library->ComputeSliceSwizzle(input, output) == addr::Status::Ok ? output.swizzle : 0;
}

uint32_t HwlSurfaceLayout::ComputeSurfaceSwizzle(const HwlSwizzleRequest& request) const {
    // Of the swizzle setting: the kinds of surface that get swizzles of their own.
    constexpr uint32_t kSwizzleTargets = 1u << 0;
    constexpr uint32_t kSwizzleDepth = 1u << 1;
    constexpr uint32_t kSwizzleImages = 1u << 2;
    constexpr uint32_t kFirstSwizzledMode = 4;
    constexpr uint32_t kLastSwizzledMode = 17;
    const addr::SurfaceAddressLibrary* library = Library();
    if (!library || request.tileMode < kFirstSwizzledMode || request.tileMode > kLastSwizzledMode ||
        (unswizzledMultisample_ && request.surface.samples > 1)) {
        return 0;
    }
    addr::SwizzleOutput output;
    // Slices and planes past the first build on the base swizzle that the caller passes in, so the
    // first one's must be computed beforehand. This path uses up no index and ignores the swizzle
    // setting.
    if (request.slice != 0 || request.plane != 0) {
        addr::SliceSwizzleInput input{.tiling = request.tiling,
                                      .baseSwizzle = request.baseSwizzle,
                                      .slice = request.slice,
                                      .baseAddress = request.baseAddress};
        return library->ComputeSliceSwizzle(input, output) == addr::Status::Ok ? output.swizzle : 0;
    }
    const HwlSurfaceDesc& desc = request.surface;
    const uint32_t kinds = chip_.swizzleMask;
    // A render target or unordered access surface counts as a target even if it is also a depth
    // surface; whatever is neither counts as an image.
    uint32_t kindBit = kSwizzleImages;
    if (desc.flags & (HwlSurfaceDesc::RenderTarget | HwlSurfaceDesc::UnorderedAccess)) {
        kindBit = kSwizzleTargets;
    } else if (desc.flags & HwlSurfaceDesc::Depth) {
        kindBit = kSwizzleDepth;
    }
    if (!(kinds & kindBit)) {
        return 0;
    }
    uint32_t index = 0;
    // The counter goes by format code first, not by the kind tested above: a render target with
    // code 14 draws from the depth counter. Relaxed order is enough, since only the number itself
    // has to be handed out atomically.
    if (IsDepthLikeFormat(request.formatCode)) {
        index = depthSwizzles_.fetch_add(1, std::memory_order_relaxed);
    } else if (desc.flags & HwlSurfaceDesc::RenderTarget) {
        index = targetSwizzles_.fetch_add(1, std::memory_order_relaxed);
    } else {
        // An index given by the caller replaces the counter, which then does not advance.
        // Unordered access surfaces that are not render targets come here too, unless their format
        // is depth-like.
        index = request.index ? *request.index : otherSwizzles_.fetch_add(1, std::memory_order_relaxed);
    }
    const addr::BaseSwizzleInput input{.tiling = request.tiling, .surfaceIndex = index};
    return library->ComputeBaseSwizzle(input, output) == addr::Status::Ok ? output.swizzle : 0;
}

// Depth goes by its depth kind alone, and other uses by format class. A result of 0 means that
// there is no code for this use: class 13 gives 47 as a texture but 0 as a target.
uint32_t HwlSurfaceLayout::SurfaceFormatOf(const HwlSurfaceFormatKey& key) {
    using Use = HwlSurfaceFormatKey::Use;
    if (key.use == Use::Depth) {
        return DepthFormatOf(key.depthKind);
    }
    for (const FormatRow& row : kFormatRows) {
        if (row.formatClass == key.formatClass) {
            switch (key.use) {
            case Use::Target: return row.target;
            case Use::Buffer: return row.buffer;
            default: return key.alternate ? row.alternateTexture : row.texture;
            }
        }
    }
    // Only textures get this second search, so a target or buffer of these classes gives 0. The
    // alternate flag makes no difference here.
    if (key.use == Use::Texture) {
        for (const auto& [formatClass, code] : kTextureOnly) {
            if (formatClass == key.formatClass) {
                return code;
            }
        }
    }
    return 0;
}

}  // namespace yub
