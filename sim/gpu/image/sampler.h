#pragma once

#include <optional>

#include "compiler/include/hw/sampler_descriptor.h"
#include "sim/gpu/image/image_view.h"

namespace yub::sim {

using Coordinates = std::array<double, 3>;

// What one lane asks of a sampler.
struct SampleRequest {
    // On a cube they run from 1 to 2 across the face, and the slice is the face plus 8 times the cube.
    Coordinates coordinates{};
    double slice = 0;
    std::array<int32_t, 3> offsets{};
    double lod = 0;  // Before the sampler's bias and limits.
    double minLod = 0;
    std::optional<double> reference;
};

// Picks texels of a view. It does not filter, and faults where it would have to; nor does a gather cross the edge of
// a cube's face.
class Sampler {
public:
    Sampler(const sc::SamplerDescriptor& descriptor, const ImageView& view, bool inTexels, const GpuMemory& memory,
            uint64_t borderColorTable)
        : descriptor_(descriptor),
          view_(view),
          inTexels_(inTexels),
          memory_(memory),
          borderColorTable_(borderColorTable) {}

    // From the change of the coordinates from one pixel to the next, across and down.
    double LodOf(const Coordinates& across, const Coordinates& down) const;
    double BiasedLod(const SampleRequest& request) const;
    double ClampedLod(const SampleRequest& request) const;

    Texel Sample(const SampleRequest& request) const;
    Texel Gather(const SampleRequest& request, uint32_t channel) const;

private:
    using Cell = std::array<int64_t, 3>;

    uint32_t NearestLevel(const SampleRequest& request) const;
    // The texel that holds the point `shift` texels from the coordinates, before the address modes.
    Cell CellAt(const SampleRequest& request, uint32_t level, double shift) const;
    Texel Fetch(const SampleRequest& request, uint32_t level, const Cell& cell) const;
    uint32_t SliceOf(const SampleRequest& request, uint32_t slices) const;
    Texel BorderColor() const;
    Texel Compared(const SampleRequest& request, const Texel& texel) const;

    sc::SamplerDescriptor descriptor_;
    const ImageView& view_;
    bool inTexels_;
    const GpuMemory& memory_;
    uint64_t borderColorTable_;
};

}  // namespace yub::sim
