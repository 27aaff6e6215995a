/*
 * Builds the settings of an adapter's devices in layers: the built-in defaults, then values that
 * follow from the chip's features and the optimisation level, then the store's overrides, and last
 * the limits. One table ties fields to their names in the store, and a single loop reads them
 * according to the field's type. The order in Load matters, because each layer overwrites the one
 * before it.
 */
#include "driver/pipeline/hwl/adapter/device_settings.h"

#include <type_traits>
#include <variant>

#include "driver/core/settings/setting_table.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "platform/ddi/caps.h"

namespace yub {
namespace {

using S = HwlDeviceSettings;

// The type of the member pointer decides how a row's value is read, so a field whose type changes
// needs no change here. The order of the rows matters in one place: Load takes the name of
// applicationOptimizations from index 2, so new rows belong after it.
constexpr SettingRow<S> kRegistryNames[] = {
    {&S::copyQueueEngines, "04e741093186c216f0c8bb6af77556b422edb7c0"},
    {&S::computeQueueEngines, "4e257677bfbaded8a48bf364e0b7d70854fc5cad"},
    {&S::applicationOptimizations, "adadcfff10ec7576707540468bf1104de3cc8847"},
    {&S::maxRootParameters, "8febc61e639d7e30380f5f5445ca267c277a60ca"},
    {&S::barrierMode, "e7344c9c08f9efa1d5a98c13ebe1901705a0f87e"},
    {&S::fetchShaderCache, "abb36118cea22dd554d78e23b36cb6913a9b2b78"},
    {&S::fetchShaderCacheBuckets, "7a673ecda9791d3737dd559357400f252a857366"},
    {&S::colorMetadata, "cfa20e2b3843951c8076c30f711efd4c9b6bf967"},
    {&S::depthMetadata, "9c667c094a1b9bd075580577159e02c5c3af4f5c"},
    {&S::readableCompressionMask, "460bf4f1029f167ac8fba8d30ed9122cc065d630"},
    {&S::colorCompressionMask, "3f9364ef84a3c2c9262ed65da5b51f32a2d056d5"},
    {&S::alwaysDrawColorClears, "689a42850bc90b67e7e84e658b599dc506d6f5a8"},
    {&S::depthClearMode, "9bc788b1eec57cbc66f522b87af888f9b020bde0"},
    {&S::resourceBindingTier, "b1e9e5fbf202d3b62ce374cf2156be0e6cec923d"},
    {&S::explicitResidency, "2a314b976b600208e72bf25eb54315234294e247"},
    {&S::chainCommandLists, "e3aafeaf7e3544b1118e3fa9e2d6dd3e0f802684"},
    {&S::virtualMemoryModel, "072746e4f13a740c5e9caffc6a9edbea95fe33e4"},
    {&S::reserved17, "67528b8140d363cfd2a588bf9c8a988ccd7a0325"},
    {&S::serializeDescriptors, "12176dc4334f2c4e29541a7f4741ce3121681e7a"},
    {&S::reserved19, "a7c21dabd3fd9c8976048989f58b325aa92e71e9"},
    {&S::reserved20, "6f47a326625fa57fd6081849277fa2e092d248fe"},
    {&S::descriptorLayoutGenerationB, "cc0ac9a10e393197a3de1340873edf4bb8c8ae44"},
    {&S::minPrecision, "629c2c901c5e9b4c744aa64706648a4051178972"},
    {&S::commandListMarkers, "0a03bd8166637fb9ab16f16fa576b08c5cd46e8d"},
    {&S::tiledResourcesTier, "bfcdc9f5b7aee1c8bdbe67300763440ed66ae895"},
    {&S::preferPagedTiling, "0c565327708b45ba5f71d96a4c189432402e40ab"},
    {&S::nodeMask, "6ba64d7dff7f16c9a2d2c85a02ee123e1333b124"},
    {&S::reportAddressEquations, "9b97ed1636564d1ad3879260218389df266938ff"},
    {&S::disableDepthStencil, "d0ecf889035c0d46cccabd164fc2f3402859fcb3"},
    {&S::forceWireframe, "8c1f78fb6fd7f7b174e23513b7152ec997a84add"},
    {&S::replacePixelShaders, "9cab4779e877fb5b49052c8a44aa08ff3c432c02"},
    {&S::reserved31, "587531dea5d4b7f4b7b41d55d8874450e9aa7e70"},
    {&S::reserved32, "c56b9eb89ba8fdafb69f31a52a7a7c11188f8ec4"},
    {&S::reserved33, "599ffd90596de18c1a2d901e5f39d8c3c25e32ee"},
    {&S::budgetLocalHeaps, "d771b29601f44704d1c7eddc014b0d6b3400da8b"},
    {&S::waitAfterSubmit, "25f86c8bebc75eabe919e983f169ebcda28195f4"},
    {&S::reserved36, "0bfcf9e558fff5b1d8d43f22bda694d4944142eb"},
    {&S::reserved37, "dc1a7ea5c16f4ab399bce0575bf1b377c805fa25"},
    {&S::reserved38, "76518736b861a1347ecf5153feaf9d1e8935d03f"},
    {&S::reserved39, "be5415383d3c872c62cd5bc7fd1485b151084aff"},
    {&S::flushAfterCopyBarriers, "fd0caddaece89ad4384e97cf710f181e2b679c88"},
    {&S::fenceRingSlots, "ff442b7c1238654d08986fa4c92458e8c6958146"},
    {&S::universalChunkBytes, "3ed09f2cdfb93f1cbaf51088cb034c03e4bf9926"},
    {&S::computeChunkBytes, "7acc900fb107e8395527b4fc6c63b451a36edfe9"},
    {&S::copyChunkBytes, "ef2702c79e34aeb40f873e0998ceb34dbd9adbd9"},
    {&S::reuseOnlyIdleChunks, "67a48971dfdd0aa4eeffeb538daefe7cfde3a31b"},
    {&S::subAllocateChunks, "f4b262791384832f43e0c92f27392f0999f59a84"},
};

// Unlike the table's settings, this value may also come from the base list. The level starts at 1,
// so the optimisations stay on unless the store says 0.
uint32_t ReadAiLevel(const SettingsStore& store) {
    uint32_t level = 1;
    store.ReadValue("BrisquelAI", level, SettingScope::OverrideThenBase);
    return level;
}

}  // namespace

void InitHwlSettingsDefaults(HwlDeviceSettings& settings) {
    settings = {};
}

// The results of the reads are ignored on purpose: a name that the store lacks leaves its field as
// it was, which is how the defaults and the values derived in Load survive.
void ReadHwlSettings(const SettingsStore& store, HwlDeviceSettings& settings) {
    for (const SettingRow<S>& row : kRegistryNames) {
        std::visit(
            [&](auto field) {
                auto& value = settings.*field;
                // The type of value is a reference, and without remove_reference_t neither
                // comparison would ever match.
                if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, uint32_t>) {
                    ReadHwlUnsigned(&store, row.name, value);
                } else if constexpr (std::is_same_v<std::remove_reference_t<decltype(value)>, bool>) {
                    HwlDeviceSettings::ReadProfileValue(&store, row.name, value);
                } else {
                    store.ReadValue(row.name, value, SettingScope::OverrideOnly);
                }
            },
            row.field);
    }
}

bool ReadHwlUnsigned(const SettingsStore* store, std::string_view name, uint32_t& out) {
    return store && store->ReadValue(name, out, SettingScope::OverrideOnly);
}

// Differs from ReadHwlUnsigned only in the type of the output, which selects how the store reads
// the value.
bool HwlDeviceSettings::ReadProfileValue(const SettingsStore* store, std::string_view name, bool& out) {
    return store && store->ReadValue(name, out, SettingScope::OverrideOnly);
}

void HwlDeviceSettings::Load(const SettingsStore& store, const ChipFeatures& features) {
    InitHwlSettingsDefaults(*this);
    // With a level of 0 the optimisations go off, but an override of their own that says true
    // turns them on again.
    applicationOptimizations = ReadAiLevel(store) != 0;
    // A value of its own wins over the level.
    ReadProfileValue(&store, kRegistryNames[2].name, applicationOptimizations);
    // These replace the built-in defaults with what the chip offers. An override read below can
    // still change them.
    minPrecision = features.halfPrecision ? ddi::kMinPrecision16Bit : 0;
    preferPagedTiling = features.pagedTiling;

    // Has to follow the derived values, which would otherwise overwrite the overrides, and precede
    // the limits, which apply to overrides too.
    ReadHwlSettings(store, *this);

    // Turning off virtualMemoryModel also turns off explicitResidency, even where an override
    // asked for it.
    explicitResidency = explicitResidency && virtualMemoryModel;
    // The default of 2 becomes 1 on a chip of tier 1, while an override of 0 stays 0.
    if (static_cast<int32_t>(tiledResourcesTier) > static_cast<int32_t>(features.tiledResourcesTier)) {
        tiledResourcesTier = features.tiledResourcesTier;
    }
}

}  // namespace yub
