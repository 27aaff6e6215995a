/*
 * Gives the blend, depth-stencil, rasterizer and input-element descriptions as plain words without
 * default values, so a local one holds indeterminate data until it is filled or value-initialized.
 */
#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"

// The runtime's descriptions of fixed-function state.
namespace yub::ddi {

struct RenderTargetBlendDesc {
    uint32_t blendEnable;
    uint32_t logicOpEnable;
    uint32_t sourceBlend;
    uint32_t destinationBlend;
    uint32_t blendOp;
    uint32_t sourceBlendAlpha;
    uint32_t destinationBlendAlpha;
    uint32_t blendOpAlpha;
    uint32_t logicOp;
    // One byte, followed by three of padding, which makes each target 40 bytes long in the array.
    uint8_t writeMask;
};

struct BlendDesc {
    static constexpr uint32_t kTargets = 8;

    uint32_t alphaToCoverage;
    // When this is zero, targets[0] applies to all render targets and the other entries are
    // ignored.
    uint32_t independentBlend;
    RenderTargetBlendDesc targets[kTargets];
};

struct StencilFaceDesc {
    uint32_t failOp;
    uint32_t depthFailOp;
    uint32_t passOp;
    uint32_t func;
};

struct DepthStencilDesc {
    uint32_t depthEnable;
    uint32_t depthWriteMask;
    uint32_t depthFunc;
    uint32_t stencilEnable;
    uint32_t depthBoundsEnable;
    uint32_t reserved5;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    StencilFaceDesc front;
    StencilFaceDesc back;
};
// Six words, one word for the two mask bytes and their padding, and four words for each face make
// 15.
static_assert(sizeof(DepthStencilDesc) == 15 * 4);

// The fill and cull modes of a rasterizer description.
constexpr uint32_t kFillWireframe = 2;
// Neither fill nor cull modes start at 0, so a zeroed RasterizerDesc holds none of these values.
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kCullFront = 2;
constexpr uint32_t kCullBack = 3;

struct RasterizerDesc {
    uint32_t fillMode;
    uint32_t cullMode;
    uint32_t frontCounterClockwise;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    uint32_t depthClipEnable;
    uint32_t multisampleEnable;
    uint32_t antialiasedLineEnable;
    uint32_t conservativeRaster;
    uint32_t forcedSampleCount;
};

struct ElementDesc {
    uint32_t semanticIndex;
    DxgiFormat format;
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    uint32_t inputSlotClass;
    uint32_t instanceDataStepRate;
};
static_assert(sizeof(ElementDesc) == 24);

struct ElementLayoutDesc {
    const ElementDesc* elements;
    uint32_t count;
};

}  // namespace yub::ddi
