#pragma once

#include <cstdint>
#include <string_view>

namespace yub {

class SettingsStore;
struct ChipFeatures;

// The settings of an adapter's Direct3D 12 devices, with the built-in defaults. They are loaded once, when it opens.
struct HwlDeviceSettings {
    // The store is the first GPU's, and the features are those that all GPUs have.
    void Load(const SettingsStore& store, const ChipFeatures& features);

    // Looks the name up among the hardware layer's own values of the GPU, and reads it as a switch. False, with
    // `out` untouched, when there is no store or the name is not there.
    static bool ReadProfileValue(const SettingsStore* store, std::string_view name, bool& out);

    // Engines and submission

    uint32_t copyQueueEngines = 0;     // 0 for the copy engines, 1 the compute engines, others the universal one.
    uint32_t computeQueueEngines = 0;  // 0 for the compute engines, others the universal one.
    bool chainCommandLists = true;
    bool commandListMarkers = true;
    uint32_t nodeMask = 1;
    bool waitAfterSubmit = false;
    uint32_t fenceRingSlots = 1024;

    // Command chunks

    uint32_t universalChunkBytes = 0x10000;
    uint32_t computeChunkBytes = 0x1000;
    uint32_t copyChunkBytes = 1024;  // Also for the device's own pools.
    bool reuseOnlyIdleChunks = true;
    bool subAllocateChunks = true;

    // Barriers

    uint32_t barrierMode = 2;  // 0 sends none, 1 a full flush, others a transition for each subresource.
    bool flushAfterCopyBarriers = true;

    // Descriptors and pipelines

    uint32_t maxRootParameters = 64;
    bool fetchShaderCache = true;
    uint32_t fetchShaderCacheBuckets = 2048;
    uint32_t resourceBindingTier = 3;
    bool serializeDescriptors = false;
    bool descriptorLayoutGenerationB = true;
    uint32_t minPrecision = 0;  // 2 for 16 bits.
    bool disableDepthStencil = false;
    bool forceWireframe = false;
    bool replacePixelShaders = false;

    // Surfaces

    bool colorMetadata = true;
    bool depthMetadata = true;
    uint32_t readableCompressionMask = 7;  // Bits 0 to 2 for the kinds of depth format, bit 3 for colour.
    uint32_t colorCompressionMask = 0;     // Bit 0 for one sample, bit 1 for several.
    bool alwaysDrawColorClears = false;
    uint32_t depthClearMode = 5;
    uint32_t tiledResourcesTier = 2;
    bool preferPagedTiling = true;
    bool reportAddressEquations = true;

    // Memory

    bool explicitResidency = true;
    bool virtualMemoryModel = true;  // Without it explicitResidency is off.
    bool budgetLocalHeaps = false;

    // Profiles

    bool applicationOptimizations = true;

    // Nothing acts on these

    bool reserved17 = false;
    bool reserved19 = true;
    bool reserved20 = false;
    bool reserved31 = false;
    bool reserved32 = false;
    bool reserved33 = false;
    bool reserved36 = false;
    bool reserved37 = false;
    uint32_t reserved38 = 0;
    uint32_t reserved39 = 0;
};

void InitHwlSettingsDefaults(HwlDeviceSettings& settings);

// Replaces the settings that the store's override list names; the base list is never read. Nothing is limited here.
void ReadHwlSettings(const SettingsStore& store, HwlDeviceSettings& settings);

// Looks the name up among the hardware layer's own values of the GPU, and reads it as an unsigned number (decimal,
// 0x hexadecimal or 0 octal). False, with `out` untouched, when there is no store or the name is not there.
bool ReadHwlUnsigned(const SettingsStore* store, std::string_view name, uint32_t& out);

}  // namespace yub
