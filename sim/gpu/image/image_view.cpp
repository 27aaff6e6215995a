/*
 * Turns a texel position inside a descriptor's view into an address in the surface, and moves
 * texels between memory and their decoded form. Load and Store both go through Address, which
 * checks the position against Levels and Extent, then adds the base level and slice before it asks
 * the tiling layout. The layout is borrowed from the table given to the constructor, so that table
 * has to outlive the view.
 */
#include "sim/gpu/image/image_view.h"

#include <algorithm>

#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;
using namespace sc::image_field;

namespace {

uint32_t CountFromTo(uint32_t first, uint32_t last) {
    // Both ends count, so 2 to 5 is 4. An inverted range is empty instead of wrapping around to a
    // huge count.
    return last < first ? 0 : last - first + 1;
}

}  // namespace

ImageView::ImageView(const ImageDescriptor& descriptor, const ImageLayouts& layouts, GpuMemory& memory)
    : surface_(descriptor),
      codec_(descriptor.Get(kDataFormat), descriptor.Get(kNumberFormat), descriptor.Get(kChannelSelects)),
      layout_(layouts[descriptor.Get(kTilingIndex)].get()),
      memory_(memory) {}

uint32_t ImageView::Axes() const {
    using enum HwImageType;
    return surface_.type == Image3D ? 3 : surface_.type == Image1D || surface_.type == Array1D ? 1 : 2;
}

uint32_t ImageView::BaseLevel() const {
    return IsMultisampled() ? 0 : Descriptor().Get(kBaseLevel);
}

uint32_t ImageView::Levels() const {
    return IsNull() ? 0 : IsMultisampled() ? 1 : CountFromTo(BaseLevel(), Descriptor().Get(kLastLevel));
}

std::array<uint32_t, 3> ImageView::Extent(uint32_t level) const {
    auto [width, height, depth] = surface_.Extent(BaseLevel() + level);
    // Cuts the range to the surface: with 6 slices, a base of 2 and a last slice of 9, the count
    // runs from 2 to 5 and is 4. With three axes the last-slice field is not consulted.
    uint32_t lastSlice = Axes() == 3 ? depth - 1 : std::min(depth - 1, Descriptor().Get(kLastSlice));
    return {width, height, CountFromTo(Descriptor().Get(kBaseSlice), lastSlice)};
}

Texel ImageView::Size(uint32_t level, bool asArray) const {
    Texel size{0, 0, 0, Levels()};
    // A level out of range leaves the extents at zero, but the level count is still answered.
    if (level < Levels()) {
        std::array extent = Extent(level);
        std::copy_n(extent.begin(), Axes(), size.begin());
        if (asArray && Axes() < 3) {
            size[Axes()] = extent[2];
        }
    }
    return size;
}

std::optional<uint64_t> ImageView::Address(const TexelPosition& position) const {
    // A null view has no levels, so it leaves here, before a missing layout could raise a fault.
    if (position.level >= Levels() || position.sample >= surface_.samples) {
        return std::nullopt;
    }
    auto [width, height, slices] = Extent(position.level);
    if (position.x >= width || position.y >= height || position.slice >= slices) {
        return std::nullopt;
    }
    if (!layout_) {
        RaiseFault("no layout is set for tiling index ", Descriptor().Get(kTilingIndex));
    }
    TexelPosition inSurface = position;
    inSurface.level += BaseLevel();
    inSurface.slice += Descriptor().Get(kBaseSlice);
    return layout_->Address(surface_, inSurface);
}

Texel ImageView::Load(const TexelPosition& position) const {
    // Starts as zeros, so a position without an address still passes through the codec.
    ElementWords element{};
    if (auto address = Address(position)) {
        memory_.ReadBytes(*address, element.data(), codec_.Bytes());
    }
    return codec_.Decode(element);
}

void ImageView::Store(const TexelPosition& position, const Texel& texel) const {
    if (auto address = Address(position)) {
        memory_.WriteBytes(*address, codec_.Encode(texel).data(), codec_.Bytes());
    }
}

}  // namespace yub::sim
