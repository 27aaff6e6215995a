/*
 * Computes where a texel of a linear surface lies. Surface unpacks the descriptor into plain
 * sizes, and PaddedExtent turns these into the sizes that a level takes up in memory. LevelOffset
 * and Address both build on PaddedExtent, so the start of a level and the steps within it follow
 * the same padding.
 */
#include "sim/gpu/image/image_layout.h"

#include <algorithm>
#include <bit>

#include "sim/gpu/image/element_codec.h"
#include "support/align.h"

namespace yub::sim {

using namespace sc;
using namespace sc::image_field;

// `type` must be initialized before `depth` and `samples`, which depend on it. A multisampled
// image has its last-level field read as the logarithm of the sample count: 2 means 4 samples.
Surface::Surface(const ImageDescriptor& image)
    : descriptor(image),
      type(image.Get(kType)),
      elementBytes(ElementCodec(image.Get(kDataFormat), image.Get(kNumberFormat), 0).Bytes()),
      width(image.Get(kWidthLessOne) + 1),
      height(image.Get(kHeightLessOne) + 1),
      depth((image.Get(kDepthLessOne) + 1) * (type == HwImageType::Cube ? kCubeFaces : 1)),
      pitch(image.Get(kPitchLessOne) + 1),
      samples(type >= HwImageType::Multisampled ? 1 << image.Get(kLastLevel) : 1) {}

std::array<uint32_t, 3> Surface::Extent(uint32_t level) const {
    // A size never falls below 1: a width of 5 gives 2 at level 1 and 1 at level 3.
    auto reduced = [&](uint32_t size) { return std::max(size >> level, 1u); };
    return {reduced(width), reduced(height), type == HwImageType::Image3D ? reduced(depth) : depth};
}

std::array<uint32_t, 3> LinearLayout::PaddedExtent(const Surface& surface, uint32_t level) const {
    auto [width, height, depth] = surface.Extent(level);
    bool padsChain = surface.descriptor.Get(kPowerOfTwoPadding) && surface.samples == 1;
    // Past the first level the slices of a cube are padded as those of any array: its layout cannot know that a
    // view sees its slices as faces.
    if (padsChain || level > 0) {
        height = std::bit_ceil(height);
        depth = std::bit_ceil(depth);
    }
    if (level == 0) {
        return {surface.pitch, height, depth};
    }

    uint32_t pitch = std::bit_ceil(width);
    if (pipeInterleaveBytes_ != 0) {
        uint32_t pitchAlignment = std::max(64 / surface.elementBytes, 8u);
        uint32_t sliceAlignment = std::max(pipeInterleaveBytes_ / surface.elementBytes, 64u);
        // Uses the padded height. With 4-byte elements and an interleave of 256 bytes, the
        // alignments are 16 and 64 elements: a level of 8 by 2 gets a pitch of 16, then 32, as 16
        // * 2 is no multiple of 64.
        pitch = AlignUp(pitch, pitchAlignment);
        while (!IsAligned(pitch * height, sliceAlignment)) {
            pitch += pitchAlignment;
        }
    }
    return {pitch, height, depth};
}

uint64_t LinearLayout::LevelOffset(const Surface& surface, uint32_t level) const {
    uint64_t elements = 0;
    // Sums the levels before the given one, so level 0 starts at 0.
    while (level-- > 0) {
        auto [pitch, height, depth] = PaddedExtent(surface, level);
        elements += uint64_t{pitch} * height * depth * surface.samples;
    }
    return elements * surface.elementBytes;
}

uint64_t LinearLayout::Address(const Surface& surface, const TexelPosition& position) const {
    auto [pitch, height, depth] = PaddedExtent(surface, position.level);
    // Counts rows from the start of the level. With a pitch of 8, height 4 and depth 1, sample 1
    // at x 3, y 2 is in row 6, at element 51.
    uint64_t row = (uint64_t{position.sample} * depth + position.slice) * height + position.y;
    return surface.descriptor.Address() + LevelOffset(surface, position.level) +
           (row * pitch + position.x) * surface.elementBytes;
}

ImageLayouts DefaultImageLayouts() {
    return {std::make_shared<LinearLayout>()};
}

}  // namespace yub::sim
