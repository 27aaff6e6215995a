#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/states/state_blocks.h"
#include "support/bits.h"

namespace yub {

class HwlDescriptorLayout;
class HwlGfxShaderStates;
class PipelineShader;
struct IlHolder;
struct StreamOutTable;

// The graphics stages by stage number, as the description's per-stage arrays are indexed.
enum class GfxStage : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Domain = 3, Hull = 4 };
inline constexpr uint32_t kGfxStageCount = 5;

// A render-target or depth format as the colour and depth hardware know it.
struct HwlFormatCodePair {
    uint32_t format = 0;
    uint32_t number = 0;
};

// Render target `target`'s format code in a description's format codes, and a code placed there.
inline constexpr uint32_t kTargetFormatCodeBits = 8;
constexpr uint32_t TargetFormatCode(uint64_t codes, uint32_t target) {
    return static_cast<uint32_t>(codes >> (kTargetFormatCodeBits * target)) & LowMask(kTargetFormatCodeBits);
}
constexpr uint64_t AtTargetFormatCode(uint32_t code, uint32_t target) {
    return uint64_t{code & LowMask(kTargetFormatCodeBits)} << (kTargetFormatCodeBits * target);
}

// The primitive topology types of a pipeline description, as the runtime gives them.
enum HwlTopologyClass : uint32_t {
    kNoTopology = 0,
    kPointTopology = 1,
    kLineTopology = 2,
    kTriangleTopology = 3,
    kPatchTopology = 4,
};

// The driver's own draws whose work the colour stage does: a resolve writes the mean of target 0's samples into
// target 1; the expansions bring cleared blocks, fragment masks or compressed blocks back into memory.
enum HwlInternalOpMode : uint32_t {
    kApplicationDraw = 0,
    kResolveDraw = 1,
    kExpandClearsDraw = 2,
    kExpandFragmentsDraw = 3,
    kExpandCompressedDraw = 4,
};

// Everything that one GPU's graphics pipeline is built from: the stages' IL, their hardware layouts of the root
// signature and the fixed-function state, with the render-target formats in the hardware's codes. The pipeline
// record makes it; nothing in it is owned.
struct HwlGfxPipelineDesc {
    static constexpr uint32_t kRenderTargets = 8;
    enum Flag : uint32_t {
        // The shader states are the fetch-shader cache's entry `fetchShader`.
        kFetchShaderCache = 1u << 0,
        kPatches = 1u << 1,
    };

    // Only when the fetch-shader cache is used: the vertex shader and the element layout it was translated with.
    const PipelineShader* vertexShader = nullptr;
    const ElementLayoutBlock* elementLayout = nullptr;
    // Null for a stage that the pipeline lacks; the pixel shader may be a built-in one.
    std::array<const IlHolder*, kGfxStageCount> il{};
    const BlendStateBlock* blend = nullptr;
    // Render target t in bits 8t to 8t + 7 of the format codes and 4t to 4t + 3 of the number codes.
    uint64_t renderTargetFormatCodes = 0;
    uint32_t renderTargetNumberCodes = 0;
    std::array<const HwlDescriptorLayout*, kGfxStageCount> layouts{};
    // The geometry shader's stream output.
    const StreamOutTable* streamOut = nullptr;
    uint32_t flags = 0;
    uint32_t sampleMask = 1;
    RasterizerStateBlock rasterizer{};
    DepthStencilStateBlock depthStencil{};
    // The topology type, 1 to 4 (`HwlTopologyClass`), or 0.
    uint32_t topologyClass = 0;
    // Of the driver's own operations (`HwlInternalOpMode`): 0 for the application's pipelines.
    uint32_t internalOpMode = 0;
    uint32_t renderTargetCount = 0;
    std::array<HwlFormatCodePair, kRenderTargets> renderTargetFormats{};
    HwlFormatCodePair depthFormat;
    uint32_t sampleCount = 1;
    uint32_t sampleQuality = 0;
    // 0, 0xFFFF or 0xFFFFFFFF.
    uint32_t stripCutIndex = 0;
    // Of the element layout's entries.
    uint32_t highestInputSlot = 0;
    HwlGfxShaderStates* fetchShader = nullptr;

    const IlHolder* Il(GfxStage stage) const { return il[static_cast<uint32_t>(stage)]; }
    const HwlDescriptorLayout* Layout(GfxStage stage) const { return layouts[static_cast<uint32_t>(stage)]; }
    bool Has(GfxStage stage) const { return Il(stage) != nullptr; }
};

}  // namespace yub
