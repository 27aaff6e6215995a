#pragma once

#include <array>
#include <cstdint>

#include "driver/memory/surface_address_client.h"

namespace yub {

class DeviceBase;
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

    const std::array<uint32_t, 32>& TileModes() const { return tileModes_; }
    const std::array<uint32_t, 16>& MacroModes() const { return macroModes_; }

protected:
    addr::Status FillCreateRequest(addr::CreateInput& request) const override;

private:
    const HwlChipSettings& chip_;
    const ddi::ChipConfiguration& configuration_;
    std::array<uint32_t, 32> tileModes_{};
    std::array<uint32_t, 16> macroModes_{};
    // Swizzle indices handed out to depth-like surfaces, render targets and the others.
    uint32_t depthSwizzles_ = 0;
    uint32_t targetSwizzles_ = 0;
    uint32_t otherSwizzles_ = 0;
};

}  // namespace yub
