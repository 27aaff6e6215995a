#pragma once

#include <compare>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "driver/shaderxlate/dxbc/tokens.h"
#include "tests/support/reference/value.h"

namespace yub::test::reference {

// A buffer, or a texture whose channels are 32 bits wide.
struct Resource {
    dxbc::ResourceDimension dimension = dxbc::ResourceDimension::RawBuffer;
    // A texture's are ordered by mip, slice, row, column, sample and channel, without padding.
    std::vector<Value> words;

    uint32_t stride = 0;  // Bytes of a structure.
    Value counter = 0u;

    // Of typed buffers and textures.
    uint32_t channels = 4;
    bool isInteger = false;

    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;  // Also the slices of an array, six for each cube.
    uint32_t mips = 1;
    uint32_t samples = 1;
    std::vector<std::array<float, 2>> samplePositions;
    // Of a run that follows the GPU's counter steps: the invocations (group and thread) that stored each word, which
    // tell whose index a word may show.
    std::map<size_t, std::set<std::pair<uint32_t, uint32_t>>> writers;

    std::array<uint32_t, 3> MipSize(uint32_t mip) const;
    bool operator==(const Resource&) const = default;
    // Where a mip starts in `words`; for `mips`, how many words the texture has.
    size_t MipStart(uint32_t mip) const;
};

// Always samples the nearest texel of the nearest mip.
struct Sampler {
    enum class Address { Wrap, Clamp };
    enum class Compare { Less, GreaterEqual };

    Address address = Address::Clamp;
    Compare compare = Compare::Less;

    bool operator==(const Sampler&) const = default;
};

struct Slot {
    uint32_t reg = 0;
    uint32_t space = 0;

    auto operator<=>(const Slot&) const = default;
};

// The texels that a sample near a texel's or a mip's boundary could read (for a gather, the texels of each of its
// footprints), and the channels it gave, each bounded by their values.
struct TexelChoice {
    Vec4 sampled;
    std::vector<Vec4> candidates;

    bool operator==(const TexelChoice&) const = default;
};

struct Bindings {
    std::map<Slot, Resource> constantBuffers;
    std::map<Slot, Resource> resources;
    std::map<Slot, Resource> uavs;
    std::map<Slot, Sampler> samplers;
    Resource rasterizer;  // Only its sample count and positions matter.
    // The function table that each interface slot (an interface's number plus the element) calls through.
    std::vector<uint32_t> interfaceTables;
    // The class instance of each slot, four words a slot: its constant buffer, the row of its data in it, its resource
    // and its sampler, as the slot's `this` register gives them.
    std::vector<uint32_t> interfaceInstances;
    // What the run sampled where it could read several texels, which the values of the channels name.
    std::vector<TexelChoice> texelChoices;

    bool operator==(const Bindings&) const = default;
};

}  // namespace yub::test::reference
