/*
 * Fills in the hardware layer's settings in stages and then makes them agree with each other. Init
 * lays down the defaults and the values that follow from the chip's table row, its configuration
 * and its device number; ReadSettings and ApplyProfileOverrides let the settings store and the
 * profile change them. Resolve has to go last, because it turns off or limits what the chip or
 * another setting rules out, whoever asked for it. The stages work in place on one settings
 * object, so a value set too early can be overwritten by a later stage.
 */
#include "driver/hwl/chip/hwl_chip.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "driver/core/profile/property_table.h"
#include "driver/device/adapter/adapter.h"

namespace yub {
namespace {

using S = HwlChipSettings;
using enum ProfileKey;

// Each row ties a profile key to the setting it replaces. OffchipBuffers and
// SkipPrimaryStateRequest are handled apart in ApplyProfileOverrides, which has to limit the one
// and test the chip for the other.
constexpr PropertyRow<S> kProfileOverrides[] = {
    {Reserved439, &S::reserved439},
    {PrimitiveGroupSize, &S::primitiveGroupSize},
    {DomainOutputThreshold, &S::domainOutputThreshold},
    {MultisampleCompression, &S::multisampleCompression},
    {MaxPatchesPerGroup, &S::maxPatchesPerGroup},
    {ChipReserved223, &S::reserved223},
    {PinThreadsToCores, &S::pinThreadsToCores},
    {ChipReserved160, &S::reserved160},
    {Reserved158, &S::reserved158},
    {OffchipTessFactorScale, &S::offchipTessFactorScale},
    {MetadataStateWrite, &S::metadataStateWrite},
    {MaxAnisoThreshold, &S::maxAnisoThreshold},
    {HorizontalGuardBandLimit, &S::horizontalGuardBandLimit},
    {VerticalGuardBandLimit, &S::verticalGuardBandLimit},
    {DepthMetadataWithoutStencil, &S::depthMetadataWithoutStencil},
    {UsageTrackerMode, &S::usageTrackerMode},
    {ExportFlagMode, &S::exportFlagMode},
};

// The pipes of each pipe configuration; 0 for a code that names none.
constexpr uint8_t kPipesOfConfiguration[] = {2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 0, 16, 16};

// Code 5 gives 4 pipes; code 15 and every code from 18 up give 0, so the pipe count can be 0.
uint32_t PipeCountOf(uint32_t pipeConfiguration) {
    return pipeConfiguration < std::size(kPipesOfConfiguration) ? kPipesOfConfiguration[pipeConfiguration] : 0;
}

// A device of family 110 that keeps the default metadata reference mode like the listed ones, though not listed.
constexpr uint32_t kF110ReferenceModeDevice = 0x6631;

// The main stream's largest sizes in bytes on this layer, twice the driver's defaults or more, and the value that it
// gives reserved setting 124.
constexpr uint32_t kMainMaxStreamBytes = 0x20000;
constexpr uint32_t kMainMaxSecondStreamBytes = 0x10000;
constexpr uint32_t kReserved124Value = 0x100000;

}  // namespace

void ConfigureForChip(const ChipDescription& chip, HwlSettingsBlock& settings) {
    // A 0 in the chip's row means that the setting keeps the value it already has, so the defaults
    // must be written before this function runs.
    auto setUnlessZero = [](uint32_t& setting, uint32_t value) { setting = value != 0 ? value : setting; };

    settings.generation = chip.generation;
    settings.engineCount = chip.engineCount;
    settings.arraysPerEngine = chip.arraysPerEngine;
    settings.maxUnitsPerArray = chip.maxUnitsPerArray;
    settings.geometryRingFactor = chip.geometryRingFactor;
    settings.geometryPrimitiveLimit = chip.geometryPrimitiveLimit;
    settings.maxOffchipBuffers = chip.MaxOffchipBuffers();
    setUnlessZero(settings.defaultOffchipBuffers, chip.DefaultOffchipBuffers());
    setUnlessZero(settings.partialWaveThreshold, chip.partialWaveThreshold);
    setUnlessZero(settings.reserved465, chip.reserved465);
    settings.reserved466 = chip.reserved466;

    // The high bits are written where the chip has the trait and the device class is the second generation's: the
    // last family's first revisions have the trait, but their class is the third.
    settings.highAddressRegisters =
        chip.traits.Has(ChipTrait::HighAddressRegisters) && chip.generation == ChipGeneration::Gen120;
    settings.hullInfoOption = chip.traits.Has(ChipTrait::HullInfoOption);
    settings.reserved427 = chip.traits.Has(ChipTrait::Reserved427);
    settings.reserved486 = chip.traits.Has(ChipTrait::Reserved486);
    settings.reserved498 = chip.traits.Has(ChipTrait::Reserved498);
}

// The cast is unchecked: it holds only while the adapter's chip object is an HwlChip.
const HwlChipSettings& ChipSettingsOf(const Adapter& adapter) {
    return static_cast<const HwlChip&>(adapter.Chip()).Settings();
}

// The description is kept by reference and must outlive this object, as the rows of the constant
// chip table do.
HwlChip::HwlChip(const Adapter& adapter, const ChipDescription& description)
    : ChipBase(adapter), description_(description) {}

// The order matters: ConfigureForChip leaves some of the defaults standing, so they come first,
// and it stores the generation that the later steps go by.
void HwlChip::Init() {
    HwlSetSettingsDefaults(settings_);
    ConfigureForChip(description_, settings_);
    DeriveEngineMasks();
    SetDriverDefaults();
    SetChipDefaults();
}

void HwlChip::DeriveEngineMasks() {
    const AdapterInfo& info = Owner().Info();
    const ddi::ChipConfiguration& config = info.Caps().configuration;
    S& s = settings_;

    s.pipeCount = PipeCountOf(config.kPipeConfiguration.Get(config.tileModes[0]));
    s.unitsPerArray = description_.CountUnitsPerArray(config.activeUnitMasks);
    if (info.Has(ddi::GpuFeature::Restricted)) {
        // With the Restricted feature the count is the product of the two factors, so 2 and 4 give
        // 8, and the mask is made from that count instead of being taken from the adapter's
        // information.
        s.backendCount = config.backendFactors[0] * config.backendFactors[1];
        s.backendMask = LowMask(s.backendCount);
    } else {
        s.backendCount = info.Gpu().backendCount;
        s.backendMask = info.Gpu().backendMask;
    }
    if (s.IsGen110() || s.unitsPerArray == 1) {
        s.offchipGeometry = true;
    }
}

// What this hardware layer wants in place of the driver's built-in defaults, on every chip.
void HwlChip::SetDriverDefaults() {
    S& s = settings_;
    if (Owner().Info().Has(ddi::GpuFeature::Restricted)) {
        s.disableCompression = true;
        s.deviceLocking = s.asyncCompile = s.deferRelease = s.batchDeallocations = false;
        s.threadedLevel = s.reserved311 = 0;
    }
    s.highAddressPatches = s.gpuVirtualAddresses = s.presentFilterSupported = s.usageTracker = true;
    s.mainMaxStreamSize = kMainMaxStreamBytes;
    s.mainMaxSecondStreamSize = kMainMaxSecondStreamBytes;
    s.dynamicBuffersInLocalMemory = 1;

    s.reserved124 = kReserved124Value;
    s.reserved173 = 1;
    for (bool S::*setting : std::initializer_list<bool S::*>{
             &S::reserved149, &S::reserved161, &S::reserved164, &S::reserved172, &S::reserved174, &S::reserved175,
             &S::reserved177, &S::reserved178, &S::reserved181, &S::reserved182, &S::reserved185, &S::reserved188,
             &S::reserved189, &S::reserved191, &S::reserved192, &S::reserved256, &S::reserved298, &S::reserved301,
             &S::reserved302, &S::reserved306, &S::reserved307, &S::reserved308, &S::reserved309}) {
        s.*setting = true;
    }
}

void HwlChip::SetChipDefaults() {
    const ChipId chip = Owner().Info().Chip();
    const uint32_t deviceId = Owner().Info().Caps().deviceId;
    S& s = settings_;

    if (s.IsGen110()) {
        s.reserved162 = s.reserved190 = true;
        // The early mode goes only to chips that pass all three tests: revision 70 and up keeps
        // the default mode, and so does device 0x6600 at revision 60, because it is listed.
        if (!kChipF110Rev70Up.Contains(chip) && !IsChipF110DeviceListed(chip, deviceId) &&
            deviceId != kF110ReferenceModeDevice) {
            s.metadataReferenceMode = S::kEarlyMetadataReferences;
        }
    } else {
        s.metadataStateWrite = true;
        s.metadataReferenceMode = S::kFullMetadataReferences;
    }
    if (s.IsGen120()) {
        s.compactImageDescriptors = s.reserved190 = true;
    }
    if (s.IsGen130()) {
        // Compression is turned on if the mask covers readable multisampled colour and is
        // otherwise left as it was. The mask is taken as it stands now; a change that ReadSettings
        // makes to it later does not come back here.
        s.multisampleCompression =
            s.multisampleCompression || (s.readableCompressionMask & kReadableMultisampledColour) != 0;
        s.domainOutputThreshold = 33;
        s.reserved251 = 2;
    }

    if (kChipF125.Contains(chip)) {
        s.thinTileVolumeTargets = true;
    }
    if (kChipF125Rev129to254.Contains(chip)) {
        s.pixelWaveLimit = 0;
        if (!kChipF125Rev161to254.Contains(chip)) {
            s.compressionRequests = 7;
        }
    }
    if (kChipF120Rev40to59.Contains(chip)) {
        s.pixelWaveLimit = 32;
        s.thinTileVolumeTargets = s.reserved180 = true;
        s.exportFlagMode = S::kExportKept;
    }
}

void HwlChip::ReadSettings(const SettingsStore& store) {
    HwlReadSettings(store, settings_);
}

void HwlChip::ApplyProfileOverrides() {
    ApplyProperties(Profile(), kProfileOverrides, settings_);
    // Kept out of the table so that it can be limited to what the chip has: a profile that asks
    // for 600 gets 508 on a chip of family 120 with four engines of 128 buffers.
    if (const std::optional<uint32_t> buffers = Profile().GetProperty(OffchipBuffers)) {
        settings_.offchipBuffers = std::min(*buffers, settings_.maxOffchipBuffers);
    }
    if (kChipF125Rev129to254.Contains(Owner().Info().Chip())) {
        ApplyProperty(Profile(), SkipPrimaryStateRequest, settings_.skipPrimaryStateRequest);
    }
}

void HwlChip::Resolve() {
    // Compression comes first because the tests below read multisampleCompression and
    // readableCompressionMask, which it may clear.
    ResolveCompression();
    ResolveTessellation();

    S& s = settings_;
    if (s.reapplyStateOnEveryDraw) {
        s.alwaysEmitShaders = s.alwaysUploadTables = true;
    }
    if (s.registerShadowMode == kReemitBoundState) {
        s.spaceEstimateMode = S::kFixedSpaceEstimate;
        s.mainBufferTrimPeriod = s.uploadBufferTrimPeriod = 0;
    }
    if (s.reserved439) {
        s.reserved255 = 2;
    }
    if (s.aseEnabled || s.asttEnabled) {
        s.antiAliasingVariant = s.aseEnabled ? 2 : 1;
    }
    if (s.antiAliasingVariant != 0 || !s.multisampleCompression) {
        s.reserved164 = false;
    }

    if (!s.IsGen120OrLater()) {
        s.metadataStateWrite = s.partialWavesPerDraw = false;
    } else if (!s.compactImageDescriptors) {
        s.resourceTableSlots = std::min(s.resourceTableSlots, 16u);
    }
    // After the limit above, which goes by the setting as it was asked for.
    if (s.readableCompressionMask != 0) {
        s.compactImageDescriptors = false;
    }

    const bool hasExportFlag = s.IsGen130() || kChipF120Rev40to59.Contains(Owner().Info().Chip());
    // One engine is not enough even where the flag exists: revisions 0 to 19 of family 130 have a
    // single engine and so end at kExportKept.
    if (!hasExportFlag || s.engineCount < 2) {
        s.exportFlagMode = S::kExportKept;
    }
}

void HwlChip::ResolveCompression() {
    S& s = settings_;
    // The switches are cleared from the top down: disableCompression clears both kinds of
    // metadata, and each kind then clears what rests on it, so these tests must keep their order.
    if (s.disableCompression) {
        s.depthMetadata = s.colorMetadata = false;
    }
    if (!s.depthMetadata) {
        s.depthMetadataWindowOption = s.depthMetadataWindow = s.hierarchicalDepth = s.hierarchicalStencil = false;
        s.depthCompression = s.stencilCompression = s.reserved348 = s.reserved349 = false;
        s.reserved345 = 0;
    }
    if (!s.colorMetadata) {
        s.multisampleCompression = s.fastColorClears = false;
    } else if (s.multisampleCompression) {
        s.reserved254 = 2;
    }
    if (!s.IsGen130() || !s.usageTracker) {
        s.readableCompressionMask = 0;
    }
    if (!s.IsGen130() || !s.colorMetadata) {
        s.colorCompressionMask = 0;
    }
}

void HwlChip::ResolveTessellation() {
    S& s = settings_;
    if (s.maxPatchesPerGroup == 0) {
        s.maxPatchesPerGroup = 16;
    }
    if (s.onChipPatches == 0) {
        s.offchipTessFactorScale = -std::numeric_limits<float>::infinity();
    }
    // A count of 0 stays 0 even when all buffers are asked for.
    if (s.useAllOffchipBuffers && s.offchipBuffers != 0) {
        s.offchipBuffers = s.maxOffchipBuffers;
    }
    // An off-chip buffer is largest at granularity 0 and halves with each step; those chips take no more than
    // kMostLargestOffchipBuffers of the largest.
    constexpr uint32_t kLargestOffchipBufferDwords = 8192;
    constexpr uint32_t kMostLargestOffchipBuffers = 256;
    // For example, 300 buffers at granularity 0 move to granularity 1 and shrink from 8192 to 4096
    // dwords each, while 256 buffers stay at the largest size.
    if (kChipF120Rev40to59.Contains(Owner().Info().Chip()) && s.offchipBuffers > kMostLargestOffchipBuffers &&
        s.offchipGranularity == 0) {
        s.offchipGranularity = 1;
    }
    // Comes after the step above, which may change the granularity. A shift by 32 or more is
    // undefined for a 32-bit value, so those granularities are given 0 outright; from 14 to 31 the
    // shift itself yields 0.
    s.offchipBufferDwords = s.offchipGranularity < 32 ? kLargestOffchipBufferDwords >> s.offchipGranularity : 0;
}

}  // namespace yub
