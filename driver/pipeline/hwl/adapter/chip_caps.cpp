/*
 * Condenses the kernel-mode driver's records of a GPU into the identity, feature levels and layout
 * limits that the hardware layer reads. Init comes first: it finds the chip's description, which
 * GetLimits dereferences, and keeps pointers into the caller's records, which
 * GetDescriptorTableInfo later follows. Feature levels follow from the chip alone, and SharedWith
 * reduces two GPUs' features to what both have.
 */
#include "driver/pipeline/hwl/adapter/chip_caps.h"

#include <algorithm>

#include "driver/memory/address/records.h"
#include "platform/ddi/adapter_info.h"

namespace yub {
namespace {

// Byte counts become dwords, so 32768 bytes give 8192. The four bytes-2835 entries are stored last
// to first. The configuration is kept by address, not copied.
ChipIdentity Identify(const ddi::GpuInfo& info, const ddi::GpuCaps& caps) {
    const auto& reserved = caps.reservedBytes2835;
    return {
        .chip = {caps.family, caps.revision},
        .deviceId = caps.deviceId,
        .familyCode = info.familyCode,
        .packetRevision = info.packetRevision,
        .backendCount = info.backendCount,
        .backendMask = info.backendMask,
        .timestampFrequency = caps.timestampFrequency,
        .addressLimit = caps.addressLimit,
        .minPitchAlignment = caps.minPitchAlignment,
        .constantRamDwords = caps.constantRamBytes / 4,
        .reservedDwords = {caps.reservedBytes2827 / 4, reserved[3] / 4, reserved[2] / 4, reserved[1] / 4,
                           reserved[0] / 4},
        .configuration = &caps.configuration,
    };
}

}  // namespace

// The initialisers are positional, so they must follow the order of the fields in ChipFeatures.
// Tiers 1 and 2 share tier 1.
ChipFeatures ChipFeatures::SharedWith(const ChipFeatures& other) const {
    return {halfPrecision && other.halfPrecision, std::min(tiledResourcesTier, other.tiledResourcesTier),
            std::min(pipelineLevel, other.pipelineLevel), pagedTiling && other.pagedTiling};
}

bool HwlChipCaps::Init(const ddi::GpuInfo& info, const ddi::GpuCaps& caps, const SettingsStore& store,
                       uint32_t gpuIndex) {
    // The identity and store are filled in even for an unknown chip, but Description() has nothing
    // to return then.
    identity_ = Identify(info, caps);
    description_ = FindChip(identity_.chip);
    store_ = &store;
    gpuIndex_ = gpuIndex;
    if (!description_) {
        return false;
    }
    if (description_->generation == ChipGeneration::Gen110) {
        features_ = {.tiledResourcesTier = 1, .pipelineLevel = 1};
    } else {
        features_ = {.tiledResourcesTier = 2, .pipelineLevel = 2, .pagedTiling = true};
    }
    // Both branches above replace features_ whole, so this has to come after them.
    features_.halfPrecision = kChipF130.Contains(identity_.chip);
    return true;
}

LayoutLimits HwlChipCaps::GetLimits() const {
    using enum LayoutFeature;
    const ChipGeneration generation = description_->generation;
    LayoutLimits limits = {.microTiledMaxWidth = 256, .microTiledMaxHeight = 256};
    limits.reserved = kChipF130Rev20to39.Contains(identity_.chip) ? 32 : 8;
    limits.features.Set(generation == ChipGeneration::Gen110 ? FirstTilingWordLayout : SecondTilingWordLayout);
    limits.features.Set({ColorCompression, NoThickTargets}, generation == ChipGeneration::Gen130);
    return limits;
}

void HwlChipCaps::GetDescriptorTableInfo(addr::CreateInput& input) const {
    const ddi::ChipConfiguration& config = *identity_.configuration;
    input.flags.Clear(addr::CreateFlag::NoCubeSlicePadding);
    input.flags.Set({addr::CreateFlag::UseTileIndex, addr::CreateFlag::ReportLastMacroTiledMip});
    input.tileConfig = config.tileConfig;
    input.bankCode = config.kBankCode.Get(config.memoryConfig);
    input.rankCode = config.kRankCode.Get(config.memoryConfig);
    // The register tables are passed by address, so the input depends on the capability record
    // staying alive.
    input.tileModeRegisters = config.tileModes.data();
    input.tileModeCount = static_cast<uint32_t>(config.tileModes.size());
    input.macroModeRegisters = config.macroModes.data();
    input.macroModeCount = static_cast<uint32_t>(config.macroModes.size());
}

}  // namespace yub
