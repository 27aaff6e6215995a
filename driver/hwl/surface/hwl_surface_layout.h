#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "driver/hwl/surface/surface_companion.h"
#include "driver/memory/surface_address_client.h"

namespace yub {

class DeviceBase;
class HwlDevice;
struct HwlChipSettings;

// How a surface is used, for the library's format code.
struct HwlSurfaceFormatKey {
    enum class Use : uint32_t { Depth, Target, Texture, Buffer };

    Use use = Use::Texture;
    uint32_t depthKind = 0;
    // The format's class in the format table.
    uint32_t formatClass = 0;
    // Bit 2 of the format table's flags: a texture takes the alternate code.
    bool alternate = false;
};

// What the tile-mode choice of a new resource reads.
struct HwlTileModeRequest {
    // Of `hints`: the tile modes the caller would take.
    static constexpr uint32_t kHintThin1D = 1u << 0;
    static constexpr uint32_t kHintThick1D = 1u << 1;
    static constexpr uint32_t kHintThin2D = 1u << 2;
    static constexpr uint32_t kHintThick2D = 1u << 5;
    static constexpr uint32_t kHintExtraThick = 1u << 6;
    // Of `callerFlags`: tile as a large surface whatever its size.
    static constexpr uint32_t kTreatAsLarge = 1u << 1;
    // Of the format table's flags: the format tiles best thin and one-dimensional (formats in blocks).
    static constexpr uint32_t kThin1DFormat = ToUnderlying(FormatFlag::Compressed);
    static constexpr uint32_t kNoTilingFormatValue = 96;

    HwlSurfaceDesc surface;
    uint32_t hints = 0;
    uint32_t callerFlags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t formatIndex = 0;
    uint32_t bitsPerElement = 0;
    // The resource is placed page by page.
    bool paged = false;
    // Bit 7 of the owning device's option byte: small surfaces may be tiled.
    bool tilesSmallSurfaces = false;
    // Bit 7 of byte 500 of the adapter info: primaries stay linear.
    bool linearPrimaries = false;
};

// One plane of one subresource, as the library's layout question needs it.
struct HwlLayoutRequest {
    HwlSurfaceDesc surface;
    uint32_t formatIndex = 0;
    uint32_t formatCode = 0;
    uint32_t bitsPerElement = 0;
    uint32_t tileMode = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The depth of a volume, else the slice count.
    uint32_t depth = 1;
    uint32_t fragments = 1;
    uint32_t mipLevel = 0;
    int32_t tileIndex = -1;
    uint32_t plane = 0;
    // From the resource: placed page by page; shown on the display.
    bool paged = false;
    bool display = false;
    // The description's word 25: 2 for the two views of a stereo primary.
    uint32_t stereoWord = 0;
    // The format table's flags have 0x600.
    bool interleavedFormat = false;
};

// A subresource whose tile swizzle is asked for, as the library has laid it out.
struct HwlSwizzleRequest {
    HwlSurfaceDesc surface;
    uint32_t tileMode = 0;  // The driver's numbering.
    uint32_t formatCode = 0;
    addr::Tiling tiling;
    // The first slice of the first plane takes a swizzle of its own; the others turn the base swizzle by the slice.
    uint32_t slice = 0;
    uint32_t plane = 0;
    uint32_t baseSwizzle = 0;
    uint64_t baseAddress = 0;
    // A surface index that the caller chooses, for surfaces that are neither depth-like nor render targets.
    std::optional<uint32_t> index;
};

// The hardware layer's client of the surface address library: it holds the chip's tiling registers for the
// library, and counts the swizzles it has handed out.
//
// Its tile word: four 3-bit fields at bits 0, 3, 6 and 9 (the banks, bank width, bank height and macro aspect
// codes), the 4-bit tile split code at bits 12-15 and the second plane's at bits 16-19, the tile type at bits 20-22
// and the pipe configuration at bits 23-27; bits 28-31 are kept.
class HwlSurfaceLayout final : public SurfaceAddressClient {
public:
    explicit HwlSurfaceLayout(DeviceBase& device);

    HResult Reset() override;
    uint32_t PackTileWord(uint32_t driverWord) const override;
    uint32_t UnpackTileWord(uint32_t libraryWord) const override;

    // The tile word of a tile index and macro-mode index, from the library's tiling of them; false when the library
    // refuses them or there is none.
    bool ComputeTileInfoWord(int32_t tileIndex, int32_t macroModeIndex, uint32_t& word) const;
    // The library's format code; 0 for a class that has none.
    static uint32_t SurfaceFormatOf(const HwlSurfaceFormatKey& key);
    // The swizzle of a slice of a surface of `mode` whose tile word is `tileWord`, turned from `baseSwizzle`; 0 for
    // the linear modes, or when the library refuses.
    uint32_t ComputeSliceTileWord(uint32_t tileWord, uint32_t mode, uint32_t baseSwizzle, uint32_t slice) const;
    // The swizzle of a subresource: a new one from the counter of its kind for the first slice of a surface whose
    // kind the settings swizzle, the slice's turn of the base swizzle for the others; 0 when the surface is not
    // swizzled or the library refuses.
    uint32_t ComputeSurfaceSwizzle(const HwlSwizzleRequest& request) const;

    // The tile mode of a new resource, in the driver's numbering.
    uint32_t ChooseTileMode(const HwlTileModeRequest& request) const;
    // The library's layout input of a plane; `metadataAllowed` as MetadataAllowed answers for the surface.
    addr::LayoutInput FillLayoutInput(const HwlLayoutRequest& request, bool metadataAllowed) const;
    // The tile word of a subresource of `planes` planes: all of it from plane 0, bits 16-19 from plane 1. 0 when a
    // plane was laid out, else 1.
    uint32_t ComputeTileWord(const HwlDevice& device, const HwlLayoutRequest& request, uint32_t planes,
                             uint32_t& tileWord) const;

    const std::array<uint32_t, 32>& TileModes() const { return tileModes_; }
    const std::array<uint32_t, 16>& MacroModes() const { return macroModes_; }

protected:
    addr::Status FillCreateRequest(addr::CreateInput& request) const override;

private:
    // The steps of ChooseTileMode, by the surface's dimension.
    uint32_t ChoosePlaneMode(const HwlTileModeRequest& request, uint32_t hints) const;
    uint32_t ChooseVolumeMode(const HwlTileModeRequest& request, uint32_t hints) const;
    const HwlChipSettings& chip_;
    const ddi::ChipConfiguration& configuration_;
    // A creation flag of the device leaves the surfaces of several samples unswizzled.
    bool unswizzledMultisample_ = false;
    std::array<uint32_t, 32> tileModes_{};
    std::array<uint32_t, 16> macroModes_{};
    // Swizzle indices handed out to depth-like surfaces, render targets and the others; resources are laid out on
    // any thread.
    mutable std::atomic<uint32_t> depthSwizzles_ = 0;
    mutable std::atomic<uint32_t> targetSwizzles_ = 0;
    mutable std::atomic<uint32_t> otherSwizzles_ = 0;
};

}  // namespace yub
