/*
 * Builds the records that the simulated kernel-mode driver reports for a GPU from one row of the
 * model table. DescribeGpu joins the general information with the capabilities, which in turn hold
 * the chip configuration with its tiling tables. What differs between cards comes from the
 * AdapterModel; the rest is fixed here for all of them.
 */
#include "sim/kmd/adapter_models.h"

#include <algorithm>

#include "sim/kmd/tile_tables.h"

namespace yub::sim {
namespace {

constexpr uint32_t kVisibleMemoryBytes = 256u << 20;
constexpr uint32_t kInvisibleMemoryBytes = 1792u << 20;

ddi::GpuInfo MakeInfo(const AdapterModel& model, uint32_t gpuIndex) {
    using enum ddi::NodeClass;
    ddi::GpuInfo info{};
    info.familyCode = ddi::kSupportedFamilyCode;
    info.features = {ddi::GpuFeature::TracksSubmissions, ddi::GpuFeature::VirtualAddressing};
    info.memoryFlags = {ddi::GpuMemoryFlag::ReadsCachedSystemMemory, ddi::GpuMemoryFlag::WritesSystemMemory};
    // The sum is 2048 MiB, which still fits in 32 bits; sizes adding up to 4 GiB would wrap to 0.
    info.memoryBytes = kVisibleMemoryBytes + kInvisibleMemoryBytes;
    info.firstClock = 60000;
    info.secondClock = 50000;
    info.packetRevision = 26;
    info.backendCount = model.backends;
    info.backendMask = LowMask(model.backends);

    // Classes not listed below must read as kNoNode, since contexts are accepted only on ordinals
    // found in this table.
    info.nodeOrdinals.fill(ddi::kNoNode);
    for (ddi::NodeClass node : {Universal, Copy0, Copy1, Compute0, Compute1, Compute2, Compute3, Compute4, Compute5,
                                Compute6, Compute7, Multimedia0, Multimedia1, Multimedia2, Multimedia3}) {
        info.nodeOrdinals[ToUnderlying(node)] = ToUnderlying(node);
    }
    // No terminator is copied; the zeros of `info{}` end the path.
    std::ranges::copy("\\REGISTRY\\MACHINE\\" + GpuRegistryKey(gpuIndex), info.registryPath.begin());
    return info;
}

ddi::ChipConfiguration MakeConfiguration(const AdapterModel& model) {
    const TileTables tables = MakeTileTables(model.family, model.memoryPipes);
    ddi::ChipConfiguration config{};
    config.memoryConfig = config.kBankCode(tables.bankCode) | config.kRankCode(tables.rankCode);
    config.tileConfig = tables.tileConfig;
    config.tileModes = tables.tileModes;
    config.macroModes = tables.macroModes;

    // Family 110 has two arrays to an engine, so its model with 2 engines fills 4 masks.
    const uint32_t arrays = model.family == 110 ? 2 * model.engines : model.engines;
    std::fill_n(config.activeUnitMasks.begin(), arrays, LowMask(model.unitsPerArray));
    std::fill_n(config.secondUnitMasks.begin(), arrays, LowMask(2));
    // Engines, then backends per engine: 4 engines with 16 backends give 4 and 4.
    config.backendFactors = {model.engines, model.backends / model.engines};
    return config;
}

ddi::GpuCaps MakeCaps(const AdapterModel& model) {
    using enum ddi::MemorySegment;
    ddi::GpuCaps caps{};
    caps.linkedGpuCount = model.gpuCount;
    // Family 130, revision 20 gives 0x8214.
    caps.deviceId = model.family << 8 | model.revision;
    caps.family = model.family;
    caps.revision = model.revision;
    caps.configuration = MakeConfiguration(model);
    caps.minPitchAlignment = 1;
    caps.timestampFrequency = 27'000'000;

    caps.visibleMemoryBytes = {kVisibleMemoryBytes};
    caps.invisibleMemoryBytes = {kInvisibleMemoryBytes};
    caps.segments = {LocalVisible, LocalInvisible, SystemUncached, SystemCached};
    caps.allowsSingleSegment = 1;
    caps.fixedAllocationBytes = 0x10000;
    caps.supportsVirtualAddresses = 1;
    // The limit is the last address, 2^40 - 1.
    caps.addressLimit = LowMask<uint64_t>(kGpuAddressBits);
    caps.constantRamBytes = kConstantRamBytes;
    caps.counterRangeBytes = 4096;
    return caps;
}

}  // namespace

GpuRecords DescribeGpu(const AdapterModel& model, uint32_t gpuIndex) {
    return {MakeInfo(model, gpuIndex), MakeCaps(model)};
}

std::string GpuRegistryKey(uint32_t gpuIndex) {
    // Index 1 ends the key in 0001.
    return "SYSTEM\\CurrentControlSet\\Control\\Video\\Yub\\000" + std::to_string(gpuIndex);
}

}  // namespace yub::sim
