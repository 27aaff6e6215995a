#pragma once

#include <optional>

#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/image/element_codec.h"
#include "sim/gpu/image/image_layout.h"

namespace yub::sim {

// The texels that an image descriptor shows. Positions count from its first level and slice. Outside of it, as in a
// null view, a load reads an element of zeros and a store is dropped.
class ImageView {
public:
    ImageView(const sc::ImageDescriptor& descriptor, const ImageLayouts& layouts, GpuMemory& memory);

    const sc::ImageDescriptor& Descriptor() const { return surface_.descriptor; }
    const ElementCodec& Codec() const { return codec_; }
    bool IsNull() const { return surface_.type == sc::HwImageType::Buffer || codec_.Bytes() == 0; }
    bool IsCube() const { return surface_.type == sc::HwImageType::Cube; }
    bool IsMultisampled() const { return surface_.type >= sc::HwImageType::Multisampled; }
    // The coordinates that can be filtered: 1, 2 or 3.
    uint32_t Axes() const;
    uint32_t BaseLevel() const;
    uint32_t Levels() const;
    // Width, height, and depth or slices.
    std::array<uint32_t, 3> Extent(uint32_t level) const;

    // What a size query answers: the extent along each axis, the slices if asked for, and last the levels.
    Texel Size(uint32_t level, bool asArray) const;

    std::optional<uint64_t> Address(const TexelPosition& position) const;
    Texel Load(const TexelPosition& position) const;
    void Store(const TexelPosition& position, const Texel& texel) const;

private:
    Surface surface_;
    ElementCodec codec_;
    const ImageLayout* layout_;
    GpuMemory& memory_;
};

}  // namespace yub::sim
