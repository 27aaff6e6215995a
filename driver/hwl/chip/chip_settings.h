#pragma once

#include <array>
#include <cstdint>

#include "driver/core/settings/driver_settings.h"
#include "driver/hwl/chip/chip_table.h"

namespace yub {

constexpr uint32_t kNoOverride = 0x80000000;

// Of readableCompressionMask: the compressed surfaces that shaders may read in place.
constexpr uint32_t kReadableDepth = 1u << 0;
constexpr uint32_t kReadableMultisampledColour = 1u << 1;
constexpr uint32_t kReadableOnRequest = 1u << 2;
// Of colorCompressionMask: the colour surfaces whose compression may stay readable, by their samples.
constexpr uint32_t kCompressOneSample = 1u << 0;
constexpr uint32_t kCompressSamples = 1u << 1;

// Of the settings' compressionRequests: the memory placed specially. The driver's own memory (the register shadow
// and the rings) follows the first bit; a surface's metadata the bit of its samples and size.
constexpr uint32_t kPlaceDriverMemory = 1u << 0;
constexpr uint32_t kPlaceSmallOneSample = 1u << 1;
constexpr uint32_t kPlaceLargeOneSample = 1u << 3;
constexpr uint32_t kPlaceSamples = 1u << 5;

// What the device keeps of the registers across chunks: a shadow of them, or none, and then each chunk writes the
// shaders and the bound state again.
enum RegisterShadowMode : uint32_t { kShadowRegisters = 0, kReemitBoundState = 1 };

// The switches and limits of the hardware layer, with the built-in defaults, and what it knows about the chip.
struct HwlSettingsBlock {
    bool IsGen110() const { return generation == ChipGeneration::Gen110; }
    bool IsGen120() const { return generation == ChipGeneration::Gen120; }
    bool IsGen130() const { return generation == ChipGeneration::Gen130; }
    bool IsGen120OrLater() const { return generation >= ChipGeneration::Gen120; }

    // Primitives and rasterisation

    bool guardBandAdjust = true;
    uint32_t horizontalGuardBandLimit = 32768;  // In pixels.
    uint32_t verticalGuardBandLimit = 32768;
    uint32_t primitiveGroupSize = 128;
    bool primitiveGroupOption = false;
    bool forcePartialWaves = false;   // As with stream output.
    bool partialWavesPerDraw = true;  // Lets a draw change the primitive group's set-up.
    uint32_t samplePatternMode = 3;   // The sample positions of a forced sample count: 0 the standard ones.
    // When the pixel stage's colour may go unexported: never; when the depth state allows it, and with
    // kExportDroppedUnlessCounting not while occlusion queries count, or with kExportDroppedBehindDepth also where a
    // depth test that rejects samples stands in for the colour; or always. Values past these keep it.
    enum ExportFlagMode : uint32_t {
        kExportKept = 0,
        kExportDroppedUnlessCounting = 1,
        kExportDroppedBehindDepth = 2,
        kExportAlwaysDropped = 3,
    };
    uint32_t exportFlagMode = kExportKept;
    // Which direct draws the chip's engines take as multi-instance draws: every one, the indexed ones, or the indexed
    // ones of little work; values past these none.
    enum EngineSwitchMode : uint32_t {
        kMultiInstanceEveryDraw = 0,
        kMultiInstanceIndexedDraws = 1,
        kMultiInstanceSmallIndexedDraws = 2,
    };
    uint32_t engineSwitchMode = kMultiInstanceSmallIndexedDraws;
    uint32_t controlWordField = 7;

    // Depth surfaces

    bool depthMetadata = true;  // Without it the next six are off.
    bool depthMetadataWindowOption = false;
    bool depthMetadataWindow = true;
    bool hierarchicalDepth = true;
    bool hierarchicalStencil = true;
    bool depthCompression = true;
    bool stencilCompression = true;
    bool restrictDepthMetadataMode = true;
    uint32_t depthInfoField = 1;
    uint32_t depthInfoOption = 0;
    bool depthControlOption = false;
    bool depthMetadataWithoutStencil = false;

    // Colour surfaces

    bool colorMetadata = true;
    bool fastColorClears = true;
    bool metadataStateWrite = false;
    uint32_t readableCompressionMask = 7;  // kReadableDepth and the others below.
    uint32_t colorCompressionMask = 3;     // kCompressOneSample and kCompressSamples.
    bool thinTileVolumeTargets = false;
    uint32_t fixedBlendInfo = 0;  // 1: the targets' rounding and clamping fields take fixed values.
    // A resource whose metadata is not in use has it cleared before it is used in a new way. The registry names no
    // setting for it.
    bool clearMetadataBeforeUse = false;

    // Command streams

    uint32_t pollInterval = 10;
    bool constantStream = true;
    bool constantPreambleStream = true;
    uint32_t registerShadowMode = 0;  // A RegisterShadowMode; other values keep no shadow and write nothing again.
    bool alwaysResetState = false;
    // How a fresh chunk's space is estimated: the same for every chunk, or counted from what it carries over; other
    // values estimate nothing.
    enum SpaceEstimateMode : uint32_t { kFixedSpaceEstimate = 0, kCountedSpaceEstimate = 1 };
    uint32_t spaceEstimateMode = kCountedSpaceEstimate;
    uint32_t usageTrackerMode = 0;
    bool flushBeforeReload = true;
    uint32_t queryRingSlots = 52;
    uint32_t reserveUnitByRegister = 0;
    bool clearConfigAtStart = false;
    bool writeStartRegister = false;
    bool startRegisterFirstOption = true;
    bool startRegisterSecondOption = true;

    // Descriptor tables and samplers

    uint32_t ringPoolBlockBytes = 32768;
    uint32_t ringPoolInitialBlocks = 1;
    uint32_t ringPoolMaxBlocks = 128;
    uint32_t tableRingWaitMs = 7000;
    bool alwaysEmitShaders = false;
    bool alwaysUploadTables = false;
    bool sizeTablesByChanges = true;
    bool compactImageDescriptors = false;  // 28 bytes in place of 32.
    // The performance-modulation level of shader-resource images: 0 none, 2 the highest, any other the middle one.
    // The registry names no setting for it.
    uint32_t imagePerfModulation = 0;
    // Of the chip: its images always take the highest level.
    bool imagePerfModulationAlwaysHighest = false;
    // Of the chip: when not 0, images are described as one level and one slice of at most this many texels a side.
    uint32_t imageDescriptorClamp = 0;
    // Of the chip: a shader-resource image of the compute or pixel stage, in a slot below `resourceTableSlots`, also
    // gives its slot of the stage's second table a descriptor, of the resource's fragment metadata.
    bool secondViewDescriptors = false;
    // Of the chip: the stencil of a depth resource keeps metadata of its own.
    bool separateStencilMetadata = false;
    bool maxAnisoThreshold = false;
    bool firstSamplerOption = true;
    bool secondSamplerOption = true;
    uint32_t samplerMipPerformance = 0;  // This and the next two follow the anisotropy when 0.
    uint32_t anisoThreshold = 0;
    uint32_t anisoBias = 0;
    uint32_t secondaryLodBias = 0;

    // Tessellation

    uint32_t tessFactorsPerEngine = 4096;
    uint32_t patchesPerGroupOverride = 0;
    uint32_t maxPatchesPerGroup = 16;
    uint32_t hullShaderOption = 0;
    uint32_t offchipBuffers = 126;  // 0 keeps tessellation on the chip.
    bool useAllOffchipBuffers = true;
    uint32_t onChipPatches = 4;  // 0 keeps all tessellation off the chip.
    float offchipTessFactorScale = 4.0f;
    uint32_t domainOutputThreshold = 16;
    uint32_t tessDistributionMode = 0;
    uint32_t tessDistributionLow = 8;
    uint32_t tessDistributionHigh = 8;
    uint32_t offchipGranularity = 0;  // Halves the buffers that many times.
    uint32_t offchipBufferDwords = 8192;

    // Geometry shaders

    uint32_t geometryPrimitivesPerGroup = 256;
    uint32_t exportVerticesPerGroup = 128;
    uint32_t geometryCopyRatio = 2;
    bool offchipGeometry = true;
    uint32_t minOnChipPrimitives = 63;
    uint32_t onChipGeometryDwords = 8192;
    uint32_t onChipPrimitivesPerGroup = 64;
    // The chip's geometry option: without it an off-chip geometry stage takes the plain mode's ring fields.
    bool geometryOption = false;
    // 1 to 4 fix the cut mode of every geometry shader at one less; 0 lets its output vertices decide.
    uint32_t geometryCutModeOverride = 0;
    // Of the chip (bit 4 of its option byte): an input primitive of a tessellated patch list has as many vertices as
    // the patch has control points, and the on-chip ring keeps whole patches of them; without it three, as the
    // triangles that the tessellator gives.
    bool patchVerticesAsControlPoints = false;

    // Waves and rings

    uint32_t scratchWavesPerUnit = 4;
    uint32_t maxShaderRingBytes = 0x4000000;
    uint32_t noRingSwizzle = 0;
    // The start sequence's wave limits, one for each hardware stage; 0 for none.
    uint32_t stageWaveLimitPixel = 0;
    uint32_t stageWaveLimitVertex = 0;
    uint32_t stageWaveLimitGeometry = 0;
    uint32_t stageWaveLimitExport = 0;
    uint32_t stageWaveLimitHull = 0;
    uint32_t stageWaveLimitLocal = 0;
    uint32_t pixelWaveLimit = 0;
    // The compute stage's resource limits: its waves, its lock threshold and its unit field (bits 2 to 5 used), and
    // how its groups are spread: 1 always, 2 never, else groups of a multiple of four waves.
    uint32_t computeWaveLimit = 0;
    uint32_t computeLockThreshold = 0;
    uint32_t computeUnitField = 0;
    uint32_t computeDistributionMode = 0;
    // Capabilities that set a bit of the first program word: bit 26 of the vertex stage's, bit 24 of the pixel's.
    bool vertexProgramWordCapability = false;
    bool pixelProgramWordCapability = false;
    uint32_t pixelWaveLimitOverride = 0;

    // Shader compiles

    uint32_t compileOutputMode = 1;
    uint32_t compileMode = 2;
    uint32_t firstCompileOutputFlag = 0;
    bool secondCompileOutputFlag = false;
    bool compileOption = false;
    uint32_t vectorRegisterLimit = 0;  // This and the next are 0 for none.
    uint32_t scalarRegisterLimit = 0;
    bool reuseLastShaderObject = true;
    uint32_t fetchDescriptorRule = 0;
    bool fetchOffsetAddressing = true;
    uint32_t compileWord0 = 0;  // These go to the compiler as they are.
    uint32_t compileWord1 = 0;
    uint32_t compileWord2 = 0;
    uint32_t compileWord3 = 0;
    uint32_t compileWord4 = 0;
    uint32_t compileWord5 = 0;
    uint32_t compileWord6 = 0;
    uint32_t compileWord7 = 0;

    // Slots of the driver's own constant buffers

    // The constants that a program declares in its code: the first slot past the fourteen of the application.
    uint32_t immediateConstantSlot = 14;
    // The hull stage's internal constants: those that its program declares.
    uint32_t tessellationConstantSlot = 15;
    uint32_t stageImageSlot = 16;
    uint32_t samplePositionSlot = 17;
    uint32_t tableConstantSlot = 18;
    uint32_t stageRecordSlot = 19;

    // Memory domains, as lists of 4-bit codes with the preferred one lowest

    uint32_t fetchProgramDomains = 0x431;
    uint32_t registerShadowDomains = 0x312;
    uint32_t constantRamBackupDomains = 0x312;
    uint32_t descriptorDomains = 0x312;
    uint32_t metadataDomains = 0x312;

    // Workarounds

    bool chipWorkarounds = true;  // Picks the device class of the chip's generation.
    uint32_t workaround0Override = kNoOverride;
    uint32_t workaround1Override = kNoOverride;
    uint32_t workaround2Override = kNoOverride;
    uint32_t workaround3Override = kNoOverride;
    uint32_t singleCountWorkaround = 0;

    // The chip. The registry cannot change these

    uint32_t backendMask = 255;
    uint32_t backendCount = 8;
    uint32_t waveSize = kWaveSize;
    uint32_t engineCount = 2;
    uint32_t arraysPerEngine = 2;
    uint32_t unitsPerArray = 8;  // Active ones, in the fullest array.
    uint32_t maxUnitsPerArray = 8;
    uint32_t vectorRegisterCount = kVectorRegisterCount;
    uint32_t scalarRegisterCount = kScalarRegisterCount;
    uint32_t userDataRegisterCount = kUserDataRegisterCount;
    uint32_t geometryRingFactor = 32;
    uint32_t partialWaveThreshold = 32;
    uint32_t geometryPrimitiveLimit = 256;
    uint32_t exportRingFactor = 4;
    uint32_t maxOffchipBuffers = 64;
    uint32_t defaultOffchipBuffers = 126;
    bool highAddressRegisters = false;
    bool hullInfoOption = false;
    uint32_t pipeCount = 0;
    ChipGeneration generation = ChipGeneration::Unknown;
    // The device's edge smoothing of a texture: offered when both words are 1; its fourth pass runs when its word
    // is 1.
    std::array<uint32_t, 2> internalDrawFeatures{1, 1};
    uint32_t internalDrawFourthPass = 1;

    // Nothing acts on these

    uint32_t reserved345 = 1;
    bool reserved346 = false;
    bool reserved348 = true;
    bool reserved349 = true;
    bool reserved355 = false;
    uint32_t reserved368 = 1;
    uint32_t reserved386 = 0;
    uint32_t reserved387 = 0;
    uint32_t reserved388 = 0;
    uint32_t reserved389 = 0;
    bool reserved395 = false;
    bool reserved398 = false;
    uint32_t reserved419 = 0x312;
    bool reserved427 = false;
    uint32_t reserved428 = 0;
    bool reserved431 = false;
    bool reserved434 = false;
    uint32_t reserved435 = 7;
    bool reserved439 = false;
    uint32_t reserved443 = 1;
    uint32_t reserved450 = 0;
    uint32_t reserved465 = 6;
    uint32_t reserved466 = 12;
    bool reserved486 = false;
    bool reserved498 = false;
};

struct HwlChipSettings : DriverSettings, HwlSettingsBlock {};

void HwlSetSettingsDefaults(HwlSettingsBlock& settings);

// Replaces the settings that the store's override list names. Nothing is checked or limited here.
void HwlReadSettings(const SettingsStore& store, HwlSettingsBlock& settings);

}  // namespace yub
