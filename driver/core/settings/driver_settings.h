#pragma once

#include <cstdint>

#include "driver/core/settings/reserved_settings.h"
#include "driver/core/settings/resolve_mode.h"

namespace yub {

class SettingsStore;

// The driver's tunable behaviour, with the built-in defaults. Each adapter's chip object holds one such record.
struct DriverSettings : ReservedSettings {
    // Interface and application profiles

    uint32_t maxInterfaceLevel = 5;
    // Clears or sets the adapter's second feature flag, or leaves it; setting it also raises the interface level to at
    // least 3.
    static constexpr uint32_t kClearSecondFeature = 0;
    static constexpr uint32_t kSetSecondFeature = 1;
    static constexpr uint32_t kKeepSecondFeature = 2;
    uint32_t secondFeatureOverride = kKeepSecondFeature;
    bool detectApplications = true;
    // Whether a device fetches the application profile blob, and whether it takes payloads below the minimum
    // revision; values past these fetch as kFetchProfileBlob does.
    enum ProfileBlobMode : uint32_t { kNoProfileBlob = 0, kFetchProfileBlob = 1, kFetchAnyProfileBlobRevision = 2 };
    uint32_t profileBlobMode = kFetchProfileBlob;

    // Image quality

    uint32_t anisoDegree = 0;
    // Filters 1 to 3 are applied by the pass resolve, so choosing one also chooses that method; with the last the
    // surfaces may still send a resolve to the fixed-function method.
    static constexpr uint32_t kNoAntiAliasingFilter = 0;
    static constexpr uint32_t kFirstAntiAliasingFilter = 1;
    static constexpr uint32_t kFilterChoosesResolveMethod = 3;
    static constexpr uint32_t kLastAntiAliasingFilter = kFilterChoosesResolveMethod;
    uint32_t antiAliasingFilter = kNoAntiAliasingFilter;
    uint32_t resolveMethod = resolve_mode::kFixedFunction;  // A resolve_mode; kNone skips resolves.
    uint32_t multisampleQualityLevels = 255;                // 255 leaves the answer to the format table.
    bool asttEnabled = false;
    bool aseEnabled = false;
    uint32_t antiAliasingVariant = 0;  // 2 with aseEnabled, else 1 with asttEnabled.
    uint32_t clampMaxSupersamples = 255;
    bool overrideSampleQuality = false;
    bool presentFilterSupported = false;
    bool presentFilter = false;
    bool presentFilterLargeMemory = false;
    // Where the tessellation factor's limit comes from: the application profile, or maxTessellationFactor; any other
    // value takes the largest factor.
    static constexpr uint32_t kTessellationLimitFromProfile = 0;
    static constexpr uint32_t kTessellationLimitFromSetting = 2;
    uint32_t tessellationOption = kTessellationLimitFromProfile;
    float maxTessellationFactor = 64.0f;
    // Set by the application profile; the adapter puts kUnprofiledFilterQuality in it when profiles are switched off.
    enum TextureFilterQuality : uint32_t { kUnprofiledFilterQuality = 0, kDefaultFilterQuality = 1 };
    uint32_t textureFilterQuality = kDefaultFilterQuality;
    // Whether resources take the format that a rule of the application profile gives in place of their own.
    static constexpr uint32_t kNoFormatReplacements = 0;
    static constexpr uint32_t kProfileFormatReplacements = 1;
    uint32_t surfaceFormatReplacements = kProfileFormatReplacements;
    float statusTextColorR = 1.0f;
    float statusTextColorG = 1.0f;
    float statusTextColorB = 1.0f;

    // Debugging

    uint32_t flushAfterDraws = 0;  // 0 for never.
    bool waitIdleAfterSubmit = false;
    bool reapplyStateOnEveryDraw = false;
    bool reapplyStateFromRuntime = false;
    bool minimalFeatures = false;     // Turns disableCompression on and secondUploadQueue off.
    bool disableCompression = false;  // Also turns engineContextUploads on.
    bool nullLayer = false;
    bool fakeQueryResults = false;
    // Selects the layout of the command buffers' streams (CmdBufRequest::Mode, by these numbers). Any mode but the
    // normal one also fakes the query results, and the second never has a frame in flight; values past the fifth
    // choose the normal layout.
    enum CommandBufferMode : uint32_t {
        kNormalCommandBuffers = 0,
        kFirstCommandBufferMode = 1,
        kNeverSubmittedCommandBuffers = 2,
        kThirdCommandBufferMode = 3,
        kFourthCommandBufferMode = 4,
        kFifthCommandBufferMode = 5,
    };
    uint32_t commandBufferMode = kNormalCommandBuffers;
    // With kDiscardingScanConverter, a draw writes the clip word with the rasteriser's discard bit set.
    enum ScanConverterMode : uint32_t { kNormalScanConverter = 0, kDiscardingScanConverter = 12 };
    uint32_t scanConverterMode = kNormalScanConverter;
    bool markPresentSource = false;
    bool contextDebugFlag = false;
    bool shaderDebugging = false;
    // Turns threadedLevel and asyncCompile off, and skipPrimaryStateRequest on.
    bool singleThreadedMode = false;

    // Device features

    bool counters = true;
    bool mainQueueCounters = false;
    bool matchingResourcesAnswer = true;  // Answered for two resources whose descriptions agree.
    bool usageTracker = false;
    bool trackInternalOperations = false;
    bool redundancyFilter = true;
    bool filterStreamOutputTargets = true;
    uint32_t trimBindingsPeriod = 10;  // In frames; 0 for never.
    uint32_t resourceTableSlots = 32;  // Shader resources of a stage that have a second descriptor.
    // 0 never asks the kernel-mode driver, 1 asks where the GPU announces it, others always.
    uint32_t auxiliarySupportQuery = 1;
    bool performanceExperiments = false;
    bool extendedInterface = false;  // For interface versions from 0xb000e on.
    bool extendedInterfaceOnAllDevices = true;
    // Resident allocations, instead of listing them with each submission.
    static constexpr uint32_t kResidentAllocations = 2;
    uint32_t residencyMode = 1;
    bool reducedQueueDependencies = false;
    uint32_t multimediaReportIntervalMs = 100;
    // The driver neither copies nor tracks for the multimedia library.
    bool multimediaOwnsResources = true;

    // Threads

    bool deviceLocking = true;
    uint32_t threadedLevel = 3;  // 1, 2 and 3 stand for interface levels up to 2, 4 and 5.
    bool suppressThreadedLevel = true;
    uint32_t processorCounting = 2;  // A ProcessorCounting.
    bool pinThreadsToCores = false;
    int32_t firstHelperPriority = 0;
    int32_t callingThreadPriority = 0;
    int32_t secondHelperPriority = 0;
    uint32_t firstThreadAffinity = 0;
    uint32_t secondThreadAffinity = 0;
    uint32_t thirdThreadAffinity = 0;
    uint32_t processPriority = 0;  // 0 leaves it; 1 to 6 are the classes from idle to real time.
    bool shaderVisibleMarking = false;
    bool markAllShaderVisible = true;
    bool markSomeShaderVisible = false;
    bool markReadOnlyShaderVisible = false;

    // Shader compiles

    bool asyncCompile = true;
    uint32_t compileThreadCount = 0;        // 0 derives it from the number of processors.
    uint32_t compileProcessorCounting = 2;  // A ProcessorCounting.
    bool startCompileThreadsLazily = true;
    uint32_t compileReorderMode = 10;
    uint32_t compilerPoolSize = 0;  // On a device that locks and has no compile threads.
    bool keepNoIdleCompiler = true;
    // 0 compiles every variant of a shader when it is created, 1 none, others the likeliest.
    uint32_t precompileMode = 2;
    // For each of the compiler's option words, the bits to force and the values that they get.
    uint32_t forcedOptionMask0 = 0;
    uint32_t forcedOptionMask1 = 0;
    uint32_t forcedOptionMask2 = 0;
    uint32_t forcedOptionMask3 = 0;
    uint32_t forcedOptionMask4 = 0;
    uint32_t forcedOptionValue0 = 0;
    uint32_t forcedOptionValue1 = 0;
    uint32_t forcedOptionValue2 = 0;
    uint32_t forcedOptionValue3 = 0;
    uint32_t forcedOptionValue4 = 0;

    // Presentation

    uint32_t maxFramesInFlight = 1;       // 0 for no limit.
    uint32_t presentWaitTimeoutMs = 500;  // 0 for none.
    bool displayModes = true;             // Without it the next three are off.
    bool arrangedPrimaries = true;
    bool displayModeOption = true;
    bool queryDisplayModePair = true;
    bool skipPrimaryStateRequest = false;
    bool declinePrimaryState = false;
    bool windowedSecondPowerFlag = true;
    bool primaryFirstPowerFlag = true;
    bool primarySecondPowerFlag = true;
    bool presentFromCopy = true;
    bool completeRefreshRate = false;

    // Queues and command buffers

    bool engineContextUploads = false;
    bool uploadQueue = false;
    bool secondUploadQueue = true;
    bool syncedQueue = true;
    bool extraEngineQueue = true;
    uint32_t syncObjectPoolSize = 16;
    // A reference may carry a second patch entry for the high half of its address.
    bool highAddressPatches = false;
    bool clearCommandBufferOption = false;
    // In tens of frames; 0 keeps the main command buffer at its largest size.
    uint32_t mainBufferTrimPeriod = 0;
    uint32_t uploadBufferTrimPeriod = 0;
    bool trimOnFlush = true;

    // Command buffer sizes: streams in bytes, lists in entries

    uint32_t mainInitialStreamSize = 0x8000;
    uint32_t mainMaxStreamSize = 0x10000;
    uint32_t mainInitialSecondStreamSize = 0x4000;
    uint32_t mainMaxSecondStreamSize = 0x4000;
    uint32_t mainInitialThirdStreamSize = 1024;
    uint32_t mainMaxThirdStreamSize = 1024;
    uint32_t mainInitialPatches = 128;
    uint32_t mainMaxPatches = 2048;
    uint32_t mainInitialAllocations = 128;
    uint32_t mainMaxAllocations = 2048;
    uint32_t uploadInitialStreamSize = 0x1000;
    uint32_t uploadMaxStreamSize = 0x4000;
    uint32_t uploadInitialPatches = 128;
    uint32_t uploadMaxPatches = 1024;
    uint32_t uploadInitialAllocations = 128;
    uint32_t uploadMaxAllocations = 1024;
    uint32_t secondUploadInitialStreamSize = 0x1000;
    uint32_t secondUploadMaxStreamSize = 0x1000;
    uint32_t secondUploadInitialPatches = 128;
    uint32_t secondUploadMaxPatches = 1024;
    uint32_t secondUploadInitialAllocations = 128;
    uint32_t secondUploadMaxAllocations = 1024;
    uint32_t syncedStreamSize = 0x1000;  // These three also size the extra engine's buffer.
    uint32_t syncedPatches = 1024;
    uint32_t syncedAllocations = 1024;
    uint32_t lastEngineStreamSize = 0x2000;
    uint32_t lastEnginePatches = 512;
    uint32_t lastEngineAllocations = 512;

    // Memory management

    bool gpuVirtualAddresses = false;
    bool deferRelease = true;
    uint32_t releaseQueueLimit = 16;
    bool deallocationThread = false;
    bool batchDeallocations = true;
    uint32_t trimIntervalMs = 500;
    // Allocations of this size or more go back to the kernel-mode driver at once, not in a batch.
    uint64_t immediateDeallocationSize = 0x4000000;
    bool releaseCache = false;
    uint32_t idleKickPeriod = 10;  // In idle frames; 0 for never.
    uint32_t poolSetOption = 0;
    uint32_t uploadStagingSize = 0x100000;
    uint32_t uploadStagingChunkSize = 0x10000;
    uint32_t secondUploadStagingSize = 0x100000;
    uint32_t secondUploadStagingChunkSize = 0x10000;
    bool renameBuffers = true;
    // Constant buffers up to this size stay in system memory; 0 for none.
    uint32_t smallConstantBufferSize = 0x10000;
    uint32_t constantRingSize = 0x2000;  // Buffers of up to half this size share a ring.
    uint32_t ringBudget = 0x800000;      // The bytes that one renamed buffer may take.
    uint32_t largeRingBudget = 0x4000000;
    uint32_t largeEntryRingCount = 16;
    uint32_t smallEntryRingCount = 4;
    bool fillEntryRingsOnGpu = false;
    uint32_t videoMemoryBudgetPercent = 0;  // 0 for no budget.

    // Memory domains, as lists of 4-bit codes with the preferred one lowest

    uint32_t primaryDomains = 0x21;
    uint32_t renderTargetDomains = 0x4312;
    uint32_t depthStencilDomains = 0x4312;
    uint32_t streamOutputDomains = 0x4312;
    uint32_t shaderResourceDomains = 0x4321;
    uint32_t vertexIndexDomains = 0x4321;
    uint32_t constantBufferDomains = 0x4321;
    uint32_t specialUsageDomains = 0x12;
    // Dynamic buffers in local memory: never, where the chip or the resource asks, or always.
    static constexpr uint32_t kLocalDynamicBuffersNever = 0;
    static constexpr uint32_t kLocalDynamicBuffersWhereAsked = 1;
    static constexpr uint32_t kLocalDynamicBuffersAlways = 2;
    uint32_t dynamicBuffersInLocalMemory = kLocalDynamicBuffersNever;
    bool gpuWritesSystemMemory = true;

    // Resource layout

    bool filterRepeatedColorClears = true;
    bool filterRepeatedDepthClears = true;
    // How metadata is referenced: family 110 keeps the early mode but on its last revisions and some devices, the
    // later families take the full one, which also turns reserved253 on.
    static constexpr uint32_t kNoMetadataReferences = 0;
    static constexpr uint32_t kEarlyMetadataReferences = 1;
    static constexpr uint32_t kFullMetadataReferences = 2;
    uint32_t metadataReferenceMode = kNoMetadataReferences;
    bool multisampleCompression = false;
    bool avoidMacroTilingSmallSurfaces = true;
    uint32_t smallSurfaceWidth = 512;
    uint32_t smallSurfaceHeight = 512;
    // Bit 0 treats every resource but constant buffers as dynamic, bit 1 constant buffers.
    uint32_t dynamicPlacementMask = 3;
    bool shareSurfaceDescriptions = false;
    bool markDescriptionsShareable = false;
    bool reuseSharedDescription = false;
    bool interleaveSubresources = false;
    bool alignSubresources = false;
    // Bit 0 for render targets, bit 1 for depth, bit 2 for other images.
    uint32_t swizzleMask = 7;
    bool compressPrimaries = true;
    bool compressMultisampled = true;
    bool compressRenderTargets = true;
    bool compressDepthStencils = true;
    bool compressShaderResources = true;
    uint32_t compressionMask = 0xFFFFF;
    uint32_t compressionRequests = 0;  // Which kinds and sizes of surface ask for it.
    uint32_t largeMetadataSurfacePixels = 160000;
    uint32_t largeDepthSurfacePixels = 160000;

    // Shader objects and tiled resources. The registry names none of these; they keep their defaults unless the
    // driver changes them.

    bool translateShadersAtCreation = false;
    // 1 translates a pixel shader that discards again at sample rate; 2 translates pixel shaders at sample rate,
    // and again at pixel rate when they declare no resource or declare an unordered-access view.
    uint32_t pixelTranslationMode = 0;
    uint32_t translationPrecisionPolicy = 0;  // A DeviceTranslatorOptions::PrecisionPolicy.
    uint32_t translationResourceTableMode = 0;
    uint32_t translationResourceTableLimit = 0;
    uint32_t translationMultiplyAddForm = 0;
    bool translationTypedUavWord = false;
    bool translationSampleThroughTemp = false;
    uint32_t translationHalfPrecisionMode = 0;  // 2 honours the programs' minimum precision.
    // Tiled resources above this size commit their addresses tile by tile as the tiles are mapped.
    uint32_t largeTiledResourceMiB = 256;
};

void InitDriverSettingsDefaults(DriverSettings& settings);

// Replaces the settings that the store names. Nothing is checked or limited here.
void ReadDriverSettings(const SettingsStore& store, DriverSettings& settings);

}  // namespace yub
