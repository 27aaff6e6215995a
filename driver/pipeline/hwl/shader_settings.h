#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "support/bits.h"

namespace yub {

class HwlChipCaps;
class SettingsStore;
struct HwlGpuConfig;

// The hardware-layer settings of one GPU that the pipeline and command-list code read: built-in defaults, values
// for the chip, and the registry's values over both.
struct HwlShaderSettings {
    // Null without memory, or for a chip record without a settings store. Without a chip record every numbered
    // setting is 0.
    static UniquePtr<HwlShaderSettings> Create(const HwlChipCaps* gpu, const HwlGpuConfig& config);

    void SetDefaults();
    void ReadRegistry(const SettingsStore& store);

    uint32_t constantEngineUse = 0;            // 1
    bool indirectCommandImages = false;        // 2
    uint32_t metadataAndDefaultStateBits = 0;  // 3
    uint32_t metadataBits = 0;                 // 4
    uint32_t word5 = 0;                        // 5
    uint32_t primitiveGroupSize = 0;           // 6
    bool vertexCountCheck = false;             // 7
    uint32_t queryResolveThreshold = 0;        // 8
    bool indirectPassesInStream = false;       // 9, byte 0
    uint32_t indirectBatchSize = 0;            // 10
    uint32_t blendRefresh = 0;                 // 11
    uint32_t tessellationMode = 0;             // 12
    uint32_t tessellationLdsShift = 0;         // 13
    uint32_t tessellationBuffering = 0;        // 14
    float tessellationScale = 0;               // 15
    uint32_t shaderMemoryUsage = 0;            // 16
    uint32_t commandImageUsage = 0;            // 17
    uint32_t samplePositionRingUsage = 0;      // 18
    bool flag19Byte0 = false;                  // 19, byte 0
    bool flag19Byte1 = false;                  // 19, byte 1
    bool inlineBundles = false;                // 19, byte 2
    bool flag20 = false;                       // 20
    bool lateAllocation = false;               // 21, byte 0
    bool lateAllocationAltUnits = false;       // 21, byte 1
    uint32_t defaultStateA = 0;                // 22
    uint32_t defaultStateB = 0;                // 23
    uint32_t configurationOverride = 0;        // 24
    uint32_t compressionBits = 0;              // 25
    uint32_t word26 = 0;                       // 26
    bool flag27 = false;                       // 27
    bool drawPrologueIndexType = false;        // 28
    bool geometryEventBeforeDraws = false;     // 29
    bool endOfInstanceRewrite = false;         // 30
    bool compileSwitchA = false;               // 31
    bool compileSwitchB = false;               // 32
    bool reserveScalarRegisters = false;       // 33
    bool streamOutEventBeforeDraws = false;    // 34
    bool fourSamplesAsEightInDepth = false;    // 35, byte 0
    // 1: each submission waits for the GPU, and a depth bind flushes when it follows none or changes the
    // compression; 2: every depth bind flushes.
    uint32_t serializationMode = 0;  // 36
    // The optimisation level of the pipelines' compiles: 0, 1, or 2 (any higher value is 2).
    uint32_t compileLevel = 2;
};

// The bits of settings words 3, 4 and 25 that the surface metadata and the start image read.
namespace metadata_setting {
// Of word 3 (`metadataAndDefaultStateBits`).
inline constexpr BitFlag<0> kDepthLoadsClearValues{};
inline constexpr BitFlag<1> kDepthCompression{};
inline constexpr BitFlag<2> kStencilCompression{};
inline constexpr BitFlag<4> kDepthTileStencil{};
inline constexpr BitFlag<7> kDepthMetadataInUse{};
inline constexpr BitFlag<8> kStencilMetadataInUse{};
// Of word 4 (`metadataBits`): a colour surface's clear metadata without compression.
inline constexpr BitFlag<0> kColorLoadsClearValues{};
inline constexpr BitFlag<1> kReadableFragments{};
// Of word 25 (`compressionBits`).
inline constexpr BitFlag<0> kCompressedLoadsClearValues{};
// A compressed surface takes a fast clear of any colour, without asking for a clear code.
inline constexpr BitFlag<1> kFastClearAnyColor{};
}  // namespace metadata_setting

}  // namespace yub
