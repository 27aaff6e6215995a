#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ddi/records/states.h"

namespace yub {

// The runtime's logic operations of a render target's blend, in its numbering.
enum class LogicOp : uint32_t {
    Clear = 0,
    Set = 1,
    Copy = 2,
    CopyInverted = 3,
    Noop = 4,
    Invert = 5,
    And = 6,
    Nand = 7,
    Or = 8,
    Nor = 9,
    Xor = 10,
    Equivalent = 11,
    AndReverse = 12,
    AndInverted = 13,
    OrReverse = 14,
    OrInverted = 15,
};

// A runtime logic operation as the raster-operation code of the blend hardware; a copy for numbers outside the
// runtime's.
uint8_t LogicOpToRop3(uint32_t logicOp);

// The blend state that pipelines read: what the runtime set, with the dual-source flag and raster-operation codes.
struct BlendStateBlock {
    struct Target {
        uint32_t blendEnable;
        uint32_t sourceColour;
        uint32_t destinationColour;
        uint32_t colourOp;
        uint32_t sourceAlpha;
        uint32_t destinationAlpha;
        uint32_t alphaOp;
        uint32_t logicOpEnable;
        // A raster-operation code.
        uint32_t logicOp;
        uint32_t writeMask;
    };

    uint32_t alphaToCoverage;
    // Render target 0 blends with the second source.
    uint32_t dualSource;
    uint32_t independentBlend;
    std::array<Target, ddi::BlendDesc::kTargets> targets;
};
static_assert(sizeof(BlendStateBlock::Target) == 10 * 4);

struct DepthStencilStateBlock {
    uint32_t depthEnable;
    uint32_t depthWriteMask;
    uint32_t depthFunc;
    // Left zero by the runtime's description; 1 asks the pipeline for the plain occlusion-count control.
    uint32_t plainCountControl;
    uint32_t stencilEnable;
    uint32_t depthBoundsEnable;
    uint32_t reserved;
    // The stencil read mask in bits 0-7, the write mask in bits 8-15.
    uint32_t stencilMasks;
    ddi::StencilFaceDesc front;
    ddi::StencilFaceDesc back;
};
static_assert(sizeof(DepthStencilStateBlock) == 16 * 4);

struct RasterizerStateBlock {
    // Bits 0 to 2 are the runtime's; a pipeline adds the others for its sample count, topology and stages.
    enum Flag : uint32_t {
        FrontCounterClockwise = 1 << 0,
        DepthClip = 1 << 1,
        Multisample = 1 << 2,
        MultisampleRaster = 1 << 3,
        MultisampleLines = 1 << 4,
        RasterizerDiscard = 1 << 5,
    };

    uint32_t fillMode;
    uint32_t cullMode;
    int32_t depthBias;
    float depthBiasClamp;
    float slopeScaledDepthBias;
    uint32_t forcedSampleCount;
    uint32_t flags;
};
static_assert(sizeof(RasterizerStateBlock) == 7 * 4);

// The entries follow the header in the same memory.
struct ElementLayoutBlock {
    uint32_t count;
    const ddi::ElementDesc* elements;
};

// The vertex-fetch code of an element format; kUnknownElementFormat for one without.
constexpr uint32_t kUnknownElementFormat = 0xFFFFFFFF;
uint32_t ElementFormatOf(ddi::DxgiFormat format);

void FillBlendBlock(const ddi::BlendDesc& desc, BlendStateBlock& out);
void FillDepthStencilBlock(const ddi::DepthStencilDesc& desc, DepthStencilStateBlock& out);
void FillRasterizerBlock(const ddi::RasterizerDesc& desc, RasterizerStateBlock& out);
size_t ElementLayoutSize(uint32_t count);
// `memory` holds ElementLayoutSize(count) bytes.
void FillElementLayout(const ddi::ElementLayoutDesc& desc, void* memory);

}  // namespace yub
