#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/hwl/descriptor_packing.h"

namespace yub {

class HwlSurface;

// The kinds of descriptor whose size the GPU device reports. Nothing asks for kinds 4, 7 and 9; the size query
// answers them all the same.
enum class HwlDescriptorKind : uint32_t {
    Buffer = 0,  // A buffer descriptor in a table of the GPU's own, such as a compute pipeline's.
    View = 1,    // The constant-buffer, shader-resource and unordered-access views of a descriptor heap.
    Sampler = 2,
    VertexBuffer = 3,
    Kind4 = 4,
    RenderTarget = 5,
    DepthStencil = 6,
    Kind7 = 7,
    UnorderedAccess = 8,  // The views that the hardware layer's own dispatches and indirect passes bind.
    Kind9 = 9,
    RootDescriptor = 10,  // A constant-buffer, shader-resource or unordered-access view bound in the root.
};

// A view in neutral terms, which the GPU device packs into a descriptor.
struct HwlViewRecord {
    enum Flag : uint32_t {
        OneDimensional = 1 << 0,  // Also a buffer, for render-target views.
        TwoDimensional = 1 << 1,
        ThreeDimensional = 1 << 2,
        Cube = 1 << 3,
        Multisampled = 1 << 4,
        UnorderedOrStructured = 1 << 5,
        ExplicitSwizzle = 1 << 10,
    };

    const HwlSurface* surface = nullptr;
    uint32_t formatCode = 0;
    uint32_t numberCode = 0;
    // Images.
    uint32_t mostDetailedMip = 0;
    uint32_t mipCount = 0;
    float minLodClamp = 0;
    uint32_t firstArraySlice = 0;
    uint32_t arraySize = 0;
    uint32_t plane = 0;
    std::array<uint32_t, 4> swizzle{};
    // Buffers.
    uint64_t firstElement = 0;
    uint32_t elementCount = 0;
    uint32_t structureStride = 0;
    uint32_t flags = 0;
};

// The hidden counter of an unordered-access view of a buffer.
struct HwlCounterRecord {
    const HwlSurface* counter = nullptr;
    uint64_t offset = 0;
};

struct HwlVertexBufferRecord {
    uint64_t address = 0;
    uint32_t size = 0;
    uint32_t stride = 1;
    uint32_t tail = 0xFFFFFFFF;
};

struct HwlIndexBufferRecord {
    static constexpr uint32_t k16Bit = 8448;
    static constexpr uint32_t k32Bit = 8449;

    bool operator==(const HwlIndexBufferRecord&) const = default;

    uint32_t typeCode = k16Bit;
    uint64_t address = 0;
    uint32_t count = 0;
};

// The 16-byte descriptors of root views and vertex buffers.
using HwlShortDescriptor = std::array<uint32_t, 4>;

struct HwlStreamOutTarget {
    std::array<uint32_t, 8> words{};
};

}  // namespace yub
