#pragma once

// The fixed-function state of a graphics pipeline as register values, and the packets that carry them. Every
// translation is a pure function of its inputs; the pipeline object decides which ones it needs.

#include <array>
#include <cstdint>
#include <tuple>

#include "compiler/include/stage_outputs.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/states/state_blocks.h"

namespace yub {

struct HwlGpuConfig;
struct StreamOutTable;

struct HwlDepthStencilWords {
    uint32_t depthControl = 0;
    uint32_t stencilControl = 0;
};
HwlDepthStencilWords TranslateDepthStencil(const DepthStencilStateBlock& block);

// Written as 20 dwords. The words in the order of their registers: the clipper control and the primitive mode that
// follows it, the multisample control, the line control, the point and line sizes, and five of depth bias (its
// clamp, then the slope scale and offset of front faces and of back faces).
using HwlRasterizerWords = std::array<uint32_t, 10>;
inline constexpr uint32_t kRasterizerPacketDwords = 20;
enum HwlRasterizerWord : uint32_t {
    kRasterClipperControl,
    kRasterPrimitiveMode,
    kRasterMultisampleControl,
    kRasterLineControl,
    kRasterPointAndLine,
    kRasterDepthBiasClamp,
    kRasterFrontSlopeScale,
    kRasterFrontOffset,
    kRasterBackSlopeScale,
    kRasterBackOffset,
    kRasterDepthBiasWords = kRasterBackOffset - kRasterDepthBiasClamp + 1,
};
HwlRasterizerWords TranslateRasterizer(const RasterizerStateBlock& block);
uint32_t* EmitRasterizer(const HwlRasterizerWords& words, uint32_t* out);

// Written as 28 dwords. The sample configuration and control words, the two of the centroid order, and the sample
// locations of the four pixels of a quad.
using HwlMultisampleWords = std::array<uint32_t, 20>;
inline constexpr uint32_t kMultisamplePacketDwords = 28;
inline constexpr uint32_t kCentroidOrderWordCount = 2;
enum HwlMultisampleWord : uint32_t {
    kSampleConfigWord,
    kSampleControlWord,
    kCentroidOrderWords,
    kSampleLocationWords = kCentroidOrderWords + kCentroidOrderWordCount,
};
HwlMultisampleWords TranslateMultisample(uint32_t sampleCount, uint32_t quality, uint32_t forcedSampleCount);
uint32_t* EmitMultisample(const HwlMultisampleWords& words, uint32_t* out);
// In sixteenths of a pixel, the largest distance of a sample from the pixel's centre.
uint32_t MaxSampleDistanceOf(uint32_t sampleCount);

// Written as 20 dwords: a blend control for each of the eight targets, the word of blend switches beside them, the
// write masks (four bits per target) and the two words of the anti-aliasing sample mask.
using HwlBlendWords = std::array<uint32_t, 12>;
inline constexpr uint32_t kBlendPacketDwords = 20;
inline constexpr uint32_t kBlendTargets = 8;
enum HwlBlendWord : uint32_t {
    kBlendExtra = kBlendTargets,
    kBlendWriteMasks,
    kBlendSampleMasks,
    kBlendSampleMaskWords = std::tuple_size_v<HwlBlendWords> - kBlendSampleMasks,
};
HwlBlendWords TranslateBlend(const BlendStateBlock& block);
uint32_t* EmitBlend(const HwlBlendWords& words, uint32_t* out);
// Four bits for each render target, target i at bits 4i.
uint64_t BlendOptimisationCodes(const BlendStateBlock& block);

// What the stages of the pipeline feed the rasteriser with: the stream-output declaration of the last stage before
// it, and the buffer limits that follow from the strides.
struct HwlStreamOutWords {
    std::array<uint32_t, 4> strideDwords{};
    uint32_t bufferEnables = 0;
    std::array<uint32_t, 4> limits{};
};
HwlStreamOutWords TranslateStreamOut(const StreamOutTable* table, const HwlGpuConfig& config);

// Written as 13 single-register packets, 39 dwords.
struct HwlMiscWords {
    uint32_t colourControl = 0;
    std::array<uint32_t, 2> antiAliasMask{};
    uint32_t stageEnables = 0;
    uint32_t modeControl = 0;
    uint32_t streamOutBufferEnables = 0;
    std::array<uint32_t, 4> streamOutStrides{};
    uint32_t primitiveIdEnable = 0;
    uint32_t restartEnable = 0;
    uint32_t restartIndex = 0;
};
inline constexpr uint32_t kMiscPacketDwords = 39;
uint32_t* EmitMisc(const HwlMiscWords& words, uint32_t* out);
// `writesColour`: the pipeline has render targets that its pixel shader and the blend write masks reach.
uint32_t ColourControlWord(const BlendStateBlock& blend, uint32_t writeMasks, bool writesColour,
                           uint32_t internalOpMode);
uint32_t StageEnablesWord(bool geometry, bool tessellation, uint32_t tessellationMode);
// The primitive kind of a topology type; patches give their control-point count.
uint32_t PrimitiveKindOf(uint32_t topologyType, uint32_t patchControlPoints);

// The late-allocation word of the vertex stage, from the register counts of the stage that feeds the rasteriser.
struct HwlLateAllocInputs {
    uint32_t scalarRegisters = 0;
    uint32_t vectorRegisters = 0;
    uint32_t vertexScratch = 0;
    uint32_t pixelScratch = 0;
};
uint32_t LateAllocationWord(const HwlLateAllocInputs& inputs, const HwlGpuConfig& config, bool enabled,
                            bool alternativeUnits);

// The patch shape of a hull shader and the vertex shader before it, and the tessellation settings.
struct HwlTessInputs {
    uint32_t inputPoints = 0;
    uint32_t outputPoints = 0;
    uint32_t storedPoints = 0;
    uint32_t outputStride = 0;
    uint32_t patchConstants = 0;
    uint32_t factorBytes = 0;
    sc::TessDomain domain = sc::TessDomain::Isoline;
    uint32_t partitioning = 0;
    uint32_t outputTopology = 0;
    float maxFactor = 0;
    uint32_t cullFactorRegister = 0;
    uint32_t localStride = 0;
    bool readsPrimitiveId = false;
    // The tessellation settings: 0 keeps patches on chip, 1 and 2 move them off it.
    uint32_t mode = 0;
    uint32_t ldsShift = 0;
    uint32_t buffering = 0;
    float scale = 0;
};
struct HwlTessState {
    uint32_t patchesPerGroup = 0;
    // The local data of a hull-shader group, in the units of the local stage's program word.
    uint32_t ldsUnits = 0;
    // Maximum and minimum level as float bits, and the tessellation word.
    std::array<uint32_t, 3> words{};
    uint32_t multiStageWord = 0;
    uint32_t configWord = 0;
    std::array<uint32_t, 9> constants{};
};
HwlTessState TranslateTessellation(const HwlTessInputs& inputs, const HwlGpuConfig& config);

}  // namespace yub
