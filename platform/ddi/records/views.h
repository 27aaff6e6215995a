#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// What the runtime passes to make views and samplers.
namespace yub::ddi {

// In the numbering of resource dimensions.
enum class ViewDimension : uint32_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture2D = 3,
    Texture3D = 4,
    TextureCube = 5,
};

// Four 3-bit sources, one per component: 0 to 3 the resource's components, 4 zero, 5 one.
constexpr uint32_t kDefaultComponentMapping = 0x1688;

struct BufferViewFields {
    uint64_t firstElement;
    uint32_t elementCount;
    uint32_t structureStride;
    uint32_t flags;  // Bit 0: raw.
};

struct RenderTargetViewDesc {
    DxgiFormat format;
    ViewDimension dimension;
    ResourceHandle resource;
    uint32_t reserved3;
    // The mip slice, first array slice and array size; for buffers the first element and count.
    uint32_t fields[3];
};

struct DepthStencilViewDesc {
    static constexpr uint32_t kReadOnlyDepth = 1 << 0;
    static constexpr uint32_t kReadOnlyStencil = 1 << 1;

    DxgiFormat format;
    ViewDimension dimension;
    ResourceHandle resource;
    uint32_t flags;
    uint32_t fields[3];
};

struct ShaderResourceViewDesc {
    DxgiFormat format;
    ViewDimension dimension;
    ResourceHandle resource;
    uint32_t componentMapping;
    union {
        BufferViewFields buffer;
        // Also of cube arrays.
        struct {
            uint32_t mostDetailedMip;
            uint32_t firstArraySlice;
            uint32_t mipCount;
            uint32_t arraySize;
            uint32_t planeSlice;
            float minLodClamp;
        } texture;
        struct {
            uint32_t mostDetailedMip;
            uint32_t mipCount;
            float minLodClamp;
        } volume;
        struct {
            uint32_t mostDetailedMip;
            uint32_t mipCount;
            uint32_t firstFace;
            uint32_t cubeCount;
            float minLodClamp;
        } cube;
    };
};

struct UnorderedAccessViewDesc {
    DxgiFormat format;
    ViewDimension dimension;
    ResourceHandle resource;
    ResourceHandle counter;
    uint64_t counterOffset;
    union {
        BufferViewFields buffer;
        // For volumes the first depth slice and the depth count.
        struct {
            uint32_t mipSlice;
            uint32_t firstArraySlice;
            uint32_t arraySize;
        } texture;
    };
};

struct ConstantBufferViewDesc {
    GpuAddress address;
    uint32_t size;
};

struct SamplerDesc {
    uint32_t filter;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t addressW;
    float lodBias;
    uint32_t maxAnisotropy;
    uint32_t comparison;
    float borderColor[4];
    float minLod;
    float maxLod;
};

// A sampler written into a root signature.
struct StaticSamplerDesc {
    enum BorderColor : uint32_t { TransparentBlack = 0, OpaqueBlack = 1, OpaqueWhite = 2 };

    uint32_t filter;
    uint32_t addressU;
    uint32_t addressV;
    uint32_t addressW;
    float lodBias;
    uint32_t maxAnisotropy;
    uint32_t comparison;
    BorderColor borderColor;
    float minLod;
    float maxLod;
    uint32_t shaderRegister;
    uint32_t registerSpace;
    uint32_t visibility;
};

}  // namespace yub::ddi
