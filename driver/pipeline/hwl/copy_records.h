#pragma once

#include <cstdint>

namespace yub {

class HwlSurface;

namespace ddi {
struct Box;
struct TextureCopyLocation;
}  // namespace ddi

// Block-compressed data formats, whose copies count 4 x 4 blocks.
constexpr bool IsBlockCompressed(uint32_t dataFormat) {
    return dataFormat >= 24 && dataFormat <= 31;
}

// Data formats of two texels in four bytes, each pair sharing its second and fourth channel.
constexpr bool IsTexelPairFormat(uint32_t dataFormat) {
    return dataFormat == 34 || dataFormat == 35;
}

// One side of a copy: a subresource, a buffer or a placed footprint of a surface.
struct CopyLocation {
    enum Flag : uint32_t {
        TextureSubresource = 0x1,
        Buffer = 0x2,
        SpecialSubresource = 0x4,
        PlacedFootprint = 0x40,
        LinearSurface = 0x42,
    };

    const HwlSurface* surface = nullptr;
    uint32_t dataFormat = 0;
    uint32_t kind = 0;
    uint32_t mip = 0;
    uint32_t plane = 0;
    uint32_t count = 0;
    uint32_t slice = 0;
    // Footprint width, height and depth, or width, row pitch and slice pitch.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint64_t offset = 0;
    // Of a placed footprint, in bytes.
    uint32_t rowPitch = 0;
    uint32_t flags = 0;
    // The number type that a resolve reads and writes the elements as.
    uint32_t numberType = 0;

    // The data format and kind that the copy tables give the runtime's format: the depth and stencil formats are of
    // the special kind.
    void TakeCopyFormat(uint32_t runtimeFormat);

    static CopyLocation FromSubresource(const HwlSurface& surface, uint32_t subresource);
    // The runtime's location, in the resource whose surface is given.
    static CopyLocation FromRuntime(const HwlSurface& surface, const ddi::TextureCopyLocation& location);
};

struct CopyBox {
    bool operator==(const CopyBox&) const = default;

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;

    uint64_t Volume() const { return uint64_t{width} * height * depth; }

    // The runtime's box, or without one the whole subresource of the location.
    static CopyBox Make(const CopyLocation& location, const ddi::Box* box);
};

struct CopyPoint {
    bool operator==(const CopyPoint&) const = default;

    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
};

}  // namespace yub
