#pragma once

#include <array>
#include <memory>

#include "compiler/include/hw/image_descriptor.h"

namespace yub::sim {

// The whole surface that an image descriptor points at, whatever part of it the view shows.
struct Surface {
    explicit Surface(const sc::ImageDescriptor& image);

    // Width, height and depth; only a volume's depth shrinks from level to level.
    std::array<uint32_t, 3> Extent(uint32_t level) const;

    sc::ImageDescriptor descriptor;
    sc::HwImageType type;
    uint32_t elementBytes;
    uint32_t width;
    uint32_t height;
    uint32_t depth;  // Of a volume; else the slices, six for each cube.
    uint32_t pitch;
    uint32_t samples;
};

// Counted from the start of the surface.
struct TexelPosition {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t slice = 0;
    uint32_t sample = 0;
    uint32_t level = 0;
};

// Where the texels of a surface lie in memory. There is one for each tile mode.
class ImageLayout {
public:
    virtual ~ImageLayout() = default;

    // The position is inside the surface.
    virtual uint64_t Address(const Surface& surface, const TexelPosition& position) const = 0;
    // The bits of the descriptor's address that are the surface's swizzle and not part of where it starts.
    virtual uint64_t SwizzleBits(const Surface& /*surface*/) const { return 0; }
};

// The levels follow each other. A level holds all slices of sample 0, then those of sample 1; a slice is rows of
// `pitch` elements.
//
// Level 0 has the descriptor's pitch. Each further level has its width, height and depth rounded up to powers of two,
// except the faces of cubes; with the descriptor's padding flag, so have the height and depth of a single-sampled
// level 0. The general mode pads no further. The aligned mode widens the pitch of a further level to 64 bytes and 8
// elements, and on until a slice is a multiple of the pipe interleave and of 64 elements.
class LinearLayout : public ImageLayout {
public:
    // The general mode.
    LinearLayout() = default;
    // The aligned mode.
    explicit LinearLayout(uint32_t pipeInterleaveBytes) : pipeInterleaveBytes_(pipeInterleaveBytes) {}

    uint64_t Address(const Surface& surface, const TexelPosition& position) const override;
    // From the start of the surface. That of the level after the last is the surface's size.
    uint64_t LevelOffset(const Surface& surface, uint32_t level) const;

private:
    std::array<uint32_t, 3> PaddedExtent(const Surface& surface, uint32_t level) const;

    uint32_t pipeInterleaveBytes_ = 0;
};

// By a descriptor's tiling index. An access through an empty entry faults.
using ImageLayouts = std::array<std::shared_ptr<const ImageLayout>, sc::image_field::kTilingIndex.kMax + 1>;

// Index 0 is linear in the general mode; the others are empty.
ImageLayouts DefaultImageLayouts();

}  // namespace yub::sim
