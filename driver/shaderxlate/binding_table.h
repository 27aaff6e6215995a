#pragma once

#include <array>
#include <cstdint>

#include "support/flag_set.h"

// What a root signature tells the translator about the registers that shaders may use.

namespace yub {

enum class BindingFlag : uint32_t {
    KeepsNumber = 1 << 0,  // the register is not renumbered; a sampler with this flag is a static sampler
    VisibleToVertex = 1 << 2,
    VisibleToHull = 1 << 3,
    VisibleToDomain = 1 << 4,
    VisibleToGeometry = 1 << 5,
    VisibleToPixel = 1 << 6,
    VisibleToCompute = 1 << 7,
};

inline constexpr FlagSet<BindingFlag> kVisibleToAllStages = {
    BindingFlag::VisibleToVertex,   BindingFlag::VisibleToHull,  BindingFlag::VisibleToDomain,
    BindingFlag::VisibleToGeometry, BindingFlag::VisibleToPixel, BindingFlag::VisibleToCompute};

// A range of registers, and the IL register that stands for it.
struct BindingEntry {
    uint32_t firstRegister = 0;
    uint32_t lastRegister = 0;
    uint32_t space = 0;
    uint32_t ilNumber = 0;
    std::array<uint32_t, 8> samplerWords{};
    uint32_t samplerWordCount = 0;
    FlagSet<BindingFlag> flags;
};

struct BindingSubTable {
    static constexpr uint32_t kCapacity = 128;

    std::array<BindingEntry, kCapacity> entries;
    uint32_t count = 0;
};

// The vertex-buffer slots, which are bound as one range of resources.
struct VertexBufferBinding {
    uint32_t firstSlot = 0;
    uint32_t lastSlot = 0;
    uint32_t space = 0;
    uint32_t ilNumber = 0;
};

struct BindingTable {
    BindingSubTable resources;
    BindingSubTable uavs;
    BindingSubTable constantBuffers;
    BindingSubTable samplers;
    VertexBufferBinding vertexBuffers;
};

}  // namespace yub
