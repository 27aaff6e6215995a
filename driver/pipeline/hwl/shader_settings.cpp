/*
 * Builds the settings of one GPU in layers, each written over the one before. Create runs them in
 * order: SetDefaults, the chip's row in ApplyChipValues, the late-allocation rule for the GPU
 * configuration, and last the registry through kRegistryNames. Changing that order changes which
 * value wins.
 */
#include "driver/pipeline/hwl/shader_settings.h"

#include "driver/core/settings/setting_table.h"
#include "driver/hwl/chip/chip_table.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/gpu_config.h"

namespace yub {
namespace {

using S = HwlShaderSettings;

// Ties each member to the name its value is looked up under. A changed name no longer finds values
// stored under the old one.
constexpr SettingRow<S> kRegistryNames[] = {
    {&S::constantEngineUse, "23ad2fe7b8b48c34888e9ffceb0e9e81428a151a"},
    {&S::indirectCommandImages, "aeb800bd0c723072d30d2fc6524621aa12728640"},
    {&S::metadataAndDefaultStateBits, "4c5a6245021482a69a434408d44321df11547491"},
    {&S::metadataBits, "6cfd7f11463e1d3bb76b99bb0858db389e3d63c9"},
    {&S::word5, "f68760c9a4097a0b9b3e49a95a94bb5df0128297"},
    {&S::primitiveGroupSize, "42c78483df7ed0df129734e483b78cd49e975507"},
    {&S::vertexCountCheck, "f56e6c749317ae1fce734cec19e6ff72aca82d44"},
    {&S::queryResolveThreshold, "bceef5a34d1e1e0656d10cab72ac89b3b30416fa"},
    {&S::indirectPassesInStream, "a9a7c7dce25aa306fe4610932123ceff4e1838cd"},
    {&S::indirectBatchSize, "4c1a9e4bb33d8b90aa218dbdfd2cf7b272905c70"},
    {&S::blendRefresh, "b02c03de9f5fe7cd1ef6ec6a585fcdd6bcd383a4"},
    {&S::tessellationMode, "5f330a6d4539b8af17db13ba94702d83e6c9fd4e"},
    {&S::tessellationLdsShift, "051bf1765ce36301e4793be5c6678ad06c05ba8f"},
    {&S::tessellationBuffering, "30e4deec68c62b3688ae1941505f15f1c2fecc9d"},
    {&S::tessellationScale, "d144d714bf7512e53e15669cca14238c2bbd28e3"},
    {&S::shaderMemoryUsage, "5eb638a66575d3c039536875a95c6ad5d6d6456b"},
    {&S::commandImageUsage, "463a98a06ab04a34a59d00d4dcccd60e3eb5fec2"},
    {&S::samplePositionRingUsage, "086be96604e905894b1e93c5e56f30bb0435d2f4"},
    {&S::flag19Byte0, "7506e4ce98a707ca83ee95a20314fa20861b9c6e"},
    {&S::flag19Byte1, "2deedb7a5d64d6128bfde92a46a6f974bfeb264c"},
    {&S::inlineBundles, "19c09e693b1bf2e5db3433b183c2be822433b712"},
    {&S::flag20, "f668758f7dd4e68a7c00182015deb683a6372840"},
    {&S::lateAllocation, "1864d7d796f4bcf28922c5d310f441d81ee69fed"},
    {&S::lateAllocationAltUnits, "2540065f401fb3f708da9f66e0886283ee2779e7"},
    {&S::defaultStateA, "69300946878de58a5c947d12476b3dd1532b6ee6"},
    {&S::defaultStateB, "a93be7ddac09f02f52885743ff1e2b715356aeec"},
    {&S::configurationOverride, "7165b54d3a29e985142dc3d264a40a5cf299f07e"},
    {&S::compressionBits, "9773e329934bfab43500e2fbed6c623d6b342603"},
    {&S::word26, "15fd94cdc942f8f9a28f09e0e1bb652dbb4bc1d9"},
    {&S::flag27, "f7d2742de4435a9e7a8529d7930e86f4a0d9f8a8"},
    {&S::drawPrologueIndexType, "28278a71eb763f7e0fb7d08fdbc56fdab04f72b0"},
    {&S::geometryEventBeforeDraws, "1be6f727067b2c503c00ad1f3b60819738829be6"},
    {&S::endOfInstanceRewrite, "91b0d5d26fe7480501b18bc33ccd697db769c4ff"},
    {&S::compileSwitchA, "40712611b71f079f6eaa7bb7972d043f20f99503"},
    {&S::compileSwitchB, "2fecd68ba5d60a8b5e8f689185247bbb4f60b3ec"},
    {&S::reserveScalarRegisters, "826cfe2c196cd4d65ea148a14e1fa28a16d60e99"},
    {&S::streamOutEventBeforeDraws, "0d11331422076e1ed1c709532f9589aa9fa9795d"},
    {&S::fourSamplesAsEightInDepth, "bc215725f4a0e0e8196a05fdfeeaf7cb26a98a8b"},
    {&S::serializationMode, "e9174a1c0bd10ac7e2291fed7a14ed740080ede3"},
    {&S::compileLevel, "ShaderCompileLevel"},
};

// The chip's own values: each listed word becomes 1.
struct ChipValues {
    ChipRange chips;
    // Pointers to bool members only; a setting of another type needs its own switch, as
    // serializationMode has below.
    std::initializer_list<bool S::*> flags;
    bool waitsForEachSubmission = false;
    bool clearsLateAllocation = false;
    bool setsLateAllocationAltUnits = false;
};

void ApplyChipValues(S& s, ChipId chip) {
    // Only the first row that contains the chip is applied, so a family's narrower rows must stand
    // ahead of its bare one: with {120} first, the two bounded rows of 120 would never be reached.
    // As rows do not add up, each narrower row repeats the flags of its family's bare row.
    static const ChipValues kRows[] = {
        {{120, 40, 59}, {&S::drawPrologueIndexType, &S::geometryEventBeforeDraws, &S::endOfInstanceRewrite}},
        {{120, 20, 39}, {&S::drawPrologueIndexType, &S::compileSwitchA}},
        {{120}, {&S::drawPrologueIndexType}},
        {{125, 129, 254}, {&S::drawPrologueIndexType, &S::compileSwitchA}, false, true},
        {{125}, {&S::drawPrologueIndexType, &S::compileSwitchA}},
        {{130, 0, 19}, {&S::drawPrologueIndexType, &S::compileSwitchB, &S::reserveScalarRegisters}, true},
        {{130, 20, 39},
         {&S::drawPrologueIndexType, &S::compileSwitchB, &S::reserveScalarRegisters, &S::streamOutEventBeforeDraws},
         true},
        {{130, 60, 79},
         {&S::drawPrologueIndexType, &S::compileSwitchB, &S::streamOutEventBeforeDraws, &S::endOfInstanceRewrite}},
        {{130}, {&S::drawPrologueIndexType, &S::compileSwitchB}},
        {{135, 1, 32}, {&S::drawPrologueIndexType, &S::compileSwitchB, &S::reserveScalarRegisters}, false, false, true},
        {{110}, {}, false, true},
    };
    // A chip that no row contains keeps the defaults.
    for (const ChipValues& row : kRows) {
        if (!row.chips.Contains(chip)) {
            continue;
        }
        for (bool S::*flag : row.flags) {
            s.*flag = true;
        }
        if (row.waitsForEachSubmission) {
            s.serializationMode = 1;
        }
        if (row.clearsLateAllocation) {
            // Undoes the true that SetDefaults stored, so the defaults must be in place before
            // this runs.
            s.lateAllocation = false;
        }
        if (row.setsLateAllocationAltUnits) {
            s.lateAllocationAltUnits = true;
        }
        return;
    }
}

}  // namespace

// The reset to the member initialisers comes first, so values from an earlier chip or registry
// pass are dropped. Members not named below end at their initialisers: compileLevel at 2, the
// others at 0 or false.
void HwlShaderSettings::SetDefaults() {
    *this = {};
    constantEngineUse = 1;
    // 159 is 128 + 16 + 8 + 4 + 2 + 1, so bits 0 to 4 and 7 are set. Among the flags in
    // metadata_setting that turns on every one for this word except kStencilMetadataInUse, which
    // is bit 8.
    metadataAndDefaultStateBits = 159;
    // Bits 0 and 1: kColorLoadsClearValues and kReadableFragments.
    metadataBits = 3;
    primitiveGroupSize = 128;
    vertexCountCheck = true;
    queryResolveThreshold = 1;
    indirectBatchSize = 128;
    tessellationBuffering = 4;
    tessellationScale = 4.0f;
    shaderMemoryUsage = 49;
    commandImageUsage = 49;
    samplePositionRingUsage = 49;
    lateAllocation = true;
    defaultStateA = 8;
    defaultStateB = 16;
}

void HwlShaderSettings::ReadRegistry(const SettingsStore& store) {
    ReadSettings(store, kRegistryNames, *this);
}

UniquePtr<HwlShaderSettings> HwlShaderSettings::Create(const HwlChipCaps* gpu, const HwlGpuConfig& config) {
    UniquePtr<HwlShaderSettings> settings = New<HwlShaderSettings>();
    // Returns null without memory. Without a chip record the object goes back with its
    // initialisers alone, so lateAllocation is false here although SetDefaults would make it true.
    if (!settings || !gpu) {
        return settings;
    }
    if (!gpu->HasStore()) {
        return nullptr;
    }
    settings->SetDefaults();
    const ChipId chip = gpu->Identity().chip;
    ApplyChipValues(*settings, chip);
    // Late allocation needs firstUnitBits above 2: a chip of family 130 loses it at 2 and keeps it
    // at 3. Family 110 is left out because its row above has cleared the flag already.
    if (chip.family != 110 && config.firstUnitBits <= 2) {
        settings->lateAllocation = false;
    }
    // Comes last so that a registry value can turn late allocation back on after the chip's row or
    // the rule above cleared it.
    settings->ReadRegistry(gpu->Store());
    return settings;
}

}  // namespace yub
