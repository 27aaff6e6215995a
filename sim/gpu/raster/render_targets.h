#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "compiler/include/client_hw_info.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/records.h"
#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/image/element_codec.h"
#include "sim/gpu/image/image_layout.h"
#include "sim/gpu/image/surface_placement.h"
#include "sim/gpu/image/swizzled_base.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

// Where the pixels of a draw end: colour targets with their blend, and the depth target.

namespace yub::sim {

// The four channels of a pixel's colour export, as a target of that number format takes them: floats, or integers.
// An export format gives a channel that it does not carry as 0, and alpha as 1.
Texel DecodeColourExport(sc::ColourExportFormat format, const std::array<uint32_t, 4>& channels, bool compressed,
                         bool integerTarget);

// How a target's stored components take the colour's channels: the order of swap code `swap` for an element of
// `components` components. Entry k is the channel that component k holds.
std::array<uint32_t, 4> ComponentChannels(uint32_t components, uint32_t swap);

// Where the texels of a surface lie when tiling index `tileIndex` of the address library's tables lays out its level 0
// (the only level of a multisampled surface): the texels are placed as the library places them for the driver, and the
// further levels follow level 0 as the library lays out the levels of a texture. The base of a macro-tiled level 0
// carries the surface's bank and pipe swizzle, which every macro-tiled level takes.
class AddressedLayout : public ImageLayout {
public:
    AddressedLayout(const addr::SurfaceAddressLibrary& library, int32_t tileIndex,
                    std::shared_ptr<const SurfacePlacementCheck> placements)
        : library_(library), tileIndex_(tileIndex), placements_(std::move(placements)) {}

    uint64_t Address(const Surface& surface, const TexelPosition& position) const override;
    uint64_t SwizzleBits(const Surface& surface) const override;

private:
    struct LevelZero {
        addr::Tiling entry;  // Of the tiling index.
        addr::AddressedSurface surface;
        std::optional<uint64_t> bytes;
        SwizzledBase base;
    };
    LevelZero LayOutLevelZero(const Surface& surface) const;

    const addr::SurfaceAddressLibrary& library_;
    int32_t tileIndex_;
    std::shared_ptr<const SurfacePlacementCheck> placements_;
};

// Index 0 stays linear in the general mode where the library's tables have no entry 0; each other index is laid out
// by the library's tables, and an access that the library cannot place faults, as does one whose surface fails the
// placement check. The library outlives the layouts.
ImageLayouts AddressedLayouts(const addr::SurfaceAddressLibrary& library,
                              std::shared_ptr<const SurfacePlacementCheck> placements);

// The colour mask of a target (see driver/memory/address/metadata_codes.h): a nibble for each 8 x 8 block, placed by
// the address library's 4-bit metadata addressing over the target's pitch, height and tiling. A block whose nibble
// says cleared reads as the target's clear value, the packed element of the two clear words.
struct ColourMaskShape {
    const addr::SurfaceAddressLibrary* library = nullptr;
    uint64_t address = 0;
    std::array<uint32_t, 2> clearWords{};
};

struct ColourTargetShape {
    uint64_t address = 0;
    sc::HwDataFormat format = sc::HwDataFormat::Invalid;
    sc::HwNumberFormat number = sc::HwNumberFormat::Unorm;
    uint32_t swap = 0;
    uint32_t pitch = 0;   // In elements.
    uint32_t height = 0;  // In rows.
    uint32_t slices = 1;
    uint32_t firstSlice = 0;
    uint32_t tilingIndex = 0;
    // Without one the memory alone holds the target.
    std::optional<ColourMaskShape> colourMask;
    // Stored for each pixel.
    uint32_t samples = 1;
};

class ColourTarget {
public:
    ColourTarget(GpuMemory& memory, const ImageLayouts& layouts, const ColourTargetShape& shape);

    bool IsInteger() const { return codec_.IsInteger(); }
    uint32_t Samples() const { return shape_.samples; }
    // Reads and writes go to slice `index` of the view, counted from its first; one past its last slice goes to its
    // first.
    void SelectSlice(uint32_t index);
    // Of the colour's channels.
    Texel Read(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    // Writes the channels of `writeMask` of one sample, the others stay. A pixel of a cleared block first has its block
    // expanded.
    void Write(uint32_t x, uint32_t y, const Texel& colour, uint32_t writeMask, uint32_t sample = 0);
    // When the pixel's block reads as cleared: the clear value goes into every element of the block in memory, and
    // the colour mask says that the memory holds the block.
    void ExpandBlock(uint32_t x, uint32_t y);

private:
    uint64_t AddressOf(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    // The nibble of the pixel's block in the colour mask: its byte address and the shift of the nibble.
    std::pair<uint64_t, uint32_t> MaskNibble(uint32_t x, uint32_t y) const;
    bool Cleared(uint32_t x, uint32_t y) const;

    GpuMemory& memory_;
    ColourTargetShape shape_;
    ElementCodec codec_;
    Surface surface_;
    const ImageLayout* layout_;
    // Of the surface, the one that reads and writes go to.
    uint32_t slice_ = 0;
    // Of the colour mask.
    std::optional<addr::Tiling> maskTiling_;
};

// A target's blend: the result of a channel is operation(source × sourceFactor, destination × destinationFactor).
struct BlendEquation {
    packets::BlendFactor colourSource = packets::BlendFactor::One;
    packets::BlendFactor colourDestination = packets::BlendFactor::Zero;
    packets::BlendOperation colourOperation = packets::BlendOperation::Add;
    packets::BlendFactor alphaSource = packets::BlendFactor::One;
    packets::BlendFactor alphaDestination = packets::BlendFactor::Zero;
    packets::BlendOperation alphaOperation = packets::BlendOperation::Add;
};

// In floats. A target of a normalised format clamps the source first.
Texel Blend(const BlendEquation& equation, const Texel& source, const Texel& destination, bool clampsToUnit,
            bool clampsToSigned);

// Unorm24 takes the low three bytes of a 32-bit element.
enum class DepthStore : uint32_t { Unorm16, Unorm24, Float32 };

// The stencil of a depth target: 8 bits for each element. With the same bases as the depth it shares the depth's
// elements, in the byte after the depth (Unorm24) or in the second word (Float32, which then takes 8 bytes an
// element); with bases of its own it is a plane of bytes laid out by its own tiling index.
struct StencilShape {
    uint64_t readAddress = 0;
    uint64_t writeAddress = 0;
    bool interleaved = true;
    // Of the layouts of the shader core, for a plane of its own.
    uint32_t tilingIndex = 0;
    // What a block whose stencil the metadata holds as cleared reads as; such a block without it faults.
    std::optional<uint8_t> clearValue;
};

// The result of the stencil operation `operation` on the stored value `value`, before the write mask.
uint8_t ApplyStencilOperation(packets::StencilOperation operation, uint8_t value, uint8_t reference, uint8_t step);

struct DepthTargetShape {
    uint64_t readAddress = 0;
    uint64_t writeAddress = 0;
    DepthStore store = DepthStore::Float32;
    uint32_t pitch = 0;
    uint32_t height = 0;
    // Of the layouts of the shader core: where the elements lie from either base.
    uint32_t tilingIndex = 0;
    // The depth metadata, 0 for none: one word for each 8 x 8 block (driver/memory/address/depth_metadata.h), the
    // blocks in rows; the layout's metadata size covers them.
    uint64_t metadataAddress = 0;
    bool stencilMetadata = false;
    // What a cleared block reads as; a draw that meets a cleared block without it faults.
    std::optional<float> clearDepth;
    // None when the target keeps no stencil.
    std::optional<StencilShape> stencil;
    // Stored for each pixel, in the depth and in the stencil; the metadata's blocks cover every sample of their pixels.
    uint32_t samples = 1;
    // Of the surface, as many as the view's last slice reaches: a stencil plane of its own holds as many.
    uint32_t slices = 1;
    uint32_t firstSlice = 0;
};

class DepthTarget {
public:
    DepthTarget(GpuMemory& memory, const ImageLayouts& layouts, const DepthTargetShape& shape);

    uint32_t Samples() const { return shape_.samples; }
    // Reads and writes of the depth and the stencil go to slice `index` of the view, as a colour target's do.
    void SelectSlice(uint32_t index);
    // Of a block that a clear left in the metadata, the clear depth.
    float Read(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    // Takes the block's value into the surface first.
    void Write(uint32_t x, uint32_t y, float depth, uint32_t sample = 0);
    // Writes the clear depth into every sample of every texel of a cleared block and leaves the block held by the
    // surface.
    void Expand(uint32_t x, uint32_t y);
    // The depth unit's expansion of the block: each plane that a clear left in the metadata is taken into the surface,
    // the stencil with the depth.
    void ExpandPlanes(uint32_t x, uint32_t y);
    // The depth as the target would store it.
    float Quantised(float depth) const;

    bool HasStencil() const { return shape_.stencil.has_value(); }
    // Of a block whose stencil the metadata holds as cleared, the stencil clear value.
    uint8_t ReadStencil(uint32_t x, uint32_t y, uint32_t sample = 0) const;
    // Writes the bits of `writeMask`; a cleared block's stencil is first taken into the surface.
    void WriteStencil(uint32_t x, uint32_t y, uint8_t value, uint8_t writeMask, uint32_t sample = 0);

private:
    uint64_t Offset(uint32_t x, uint32_t y, uint32_t sample) const;
    uint64_t StencilOffset(uint32_t x, uint32_t y, uint32_t sample) const;
    bool StencilCleared(uint32_t x, uint32_t y) const;
    uint8_t StencilClearValue() const;
    void ExpandStencil(uint32_t x, uint32_t y);
    uint64_t BlockWordAddress(uint32_t x, uint32_t y) const;
    bool Cleared(uint32_t x, uint32_t y) const;
    float ClearDepth() const;
    void Store(uint32_t x, uint32_t y, uint32_t sample, float depth);

    GpuMemory& memory_;
    DepthTargetShape shape_;
    // At address 0, so that the layout gives offsets from the bases.
    Surface surface_;
    // Of a stencil plane apart from the depth, with its layout.
    std::optional<Surface> stencilSurface_;
    const ImageLayout* layout_;
    const ImageLayout* stencilLayout_ = nullptr;
    // Of the surface, the one that reads and writes go to.
    uint32_t slice_ = 0;
};

}  // namespace yub::sim
