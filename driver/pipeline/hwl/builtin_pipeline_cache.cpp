/*
 * Keeps finished images of built-in pipelines in memory and, when a store is set, loads and saves
 * them there too. A key is a list of words built from the request, the chip, the GPU index and the
 * device's configuration and shader settings, so a change in one of these gives another key. One
 * cache serves the whole process. Its lock guards the image map and the store pointer, but is
 * released before the store is called. An empty key stands for one that could not be built, and
 * every lookup or save with it does nothing.
 */
#include "driver/pipeline/hwl/builtin_pipeline_cache.h"

#include <cstring>
#include <map>

#include "driver/core/lock.h"
#include "driver/core/numeric/fnv.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "platform/dynamic_library.h"

namespace yub {
namespace {

// Values of up to four bytes take one word whose unused bytes are zero, so equal values always
// give equal words. Eight-byte values take two, low half first: 0x100000002 becomes 2, then 1.
template <typename T>
void Append(std::vector<uint32_t>& words, T value) {
    if constexpr (sizeof(T) <= 4) {
        uint32_t word = 0;
        std::memcpy(&word, &value, sizeof value);
        words.push_back(word);
    } else {
        static_assert(sizeof(T) == 8);
        uint64_t wide = 0;
        std::memcpy(&wide, &value, sizeof value);
        words.push_back(static_cast<uint32_t>(wide));
        words.push_back(static_cast<uint32_t>(wide >> 32));
    }
}

template <typename... T>
void AppendAll(std::vector<uint32_t>& words, const T&... values) {
    (Append(words, values), ...);
}

// Members are added one by one and not as raw memory, which keeps padding bytes out of the key.
// Their order fixes the positions of the words and with them the digest.
void AppendConfig(std::vector<uint32_t>& words, const HwlGpuConfig& c) {
    AppendAll(words, c.engineCount, c.arraysPerEngine, c.geometryRingScale, c.reserved465, c.reserved466,
              c.firstUnitBits, c.secondUnitBits, c.maxUnitsPerArray, c.partialWaveThreshold, c.geometryRingCountExtra,
              c.gen110, c.reserved486, c.gen120OrLater, c.gen120, c.gen130OrLater, c.highAddressPackets,
              c.hullInfoOption, c.reserved427, c.reserved498, c.offChipRingLimit, c.offChipRingLimitOfUnits,
              c.scalarRegisterCount, c.vectorRegisterBudget, c.userDataRegisterCount, c.waveLanes, c.exportRingScale,
              c.tessFactorDwordsPerEngine, c.constantBufferSizeShift, c.primitiveTypeRegister, c.engineCountLog2,
              c.statsControlShift, c.configurationOverride);
}

void AppendSettings(std::vector<uint32_t>& words, const HwlShaderSettings& s) {
    AppendAll(words, s.constantEngineUse, s.indirectCommandImages, s.metadataAndDefaultStateBits, s.metadataBits,
              s.word5, s.primitiveGroupSize, s.vertexCountCheck, s.queryResolveThreshold, s.indirectPassesInStream,
              s.indirectBatchSize, s.blendRefresh, s.tessellationMode, s.tessellationLdsShift, s.tessellationBuffering,
              s.tessellationScale, s.shaderMemoryUsage, s.commandImageUsage, s.samplePositionRingUsage, s.flag19Byte0,
              s.flag19Byte1, s.inlineBundles, s.flag20, s.lateAllocation, s.lateAllocationAltUnits, s.defaultStateA,
              s.defaultStateB, s.configurationOverride, s.compressionBits, s.word26, s.flag27, s.drawPrologueIndexType,
              s.geometryEventBeforeDraws, s.endOfInstanceRewrite, s.compileSwitchA, s.compileSwitchB,
              s.reserveScalarRegisters, s.streamOutEventBeforeDraws, s.fourSamplesAsEightInDepth, s.serializationMode,
              s.compileLevel);
}

struct Cache {
    // Runs once, on the first use of the cache. A program that exports the named function supplies
    // the store from the start; otherwise there is none until SetStore is called.
    Cache() {
        if (const auto programStore = reinterpret_cast<BuiltinPipelineStoreExport>(
                platform::FindProgramExport(kBuiltinPipelineStoreExport))) {
            store = programStore();
        }
    }

    LockCs lock{true};
    std::map<BuiltinPipelineKey, std::vector<std::byte>> images;
    BuiltinPipelineStore* store = nullptr;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

// A member added to either record must join its digest here too.
static_assert(sizeof(HwlGpuConfig) == 104, "HwlGpuConfig changed: add the new member to AppendConfig");
// A member that fits into existing padding leaves the size unchanged, so it has to be added
// without this check's help.
static_assert(sizeof(HwlShaderSettings) == 120, "HwlShaderSettings changed: add the new member to AppendSettings");

BuiltinPipelineKey BuiltinPipelineKey::For(const HwlGpuDevice& device, Kind kind, uint32_t index, uint32_t formatIndex,
                                           uint32_t numberType) try {
    BuiltinPipelineKey key;
    const ChipId chip = device.Gpu() ? device.Gpu()->Identity().chip : ChipId{};
    AppendAll(key.words, uint32_t{kind}, index, formatIndex, numberType, chip.family, chip.revision, device.GpuIndex());
    AppendConfig(key.words, device.Config());
    // The settings come last, so a device without them simply has a shorter key, which cannot
    // equal one that includes them.
    if (const HwlShaderSettings* settings = device.ShaderSettings()) {
        AppendSettings(key.words, *settings);
    }
    return key;
} catch (const std::bad_alloc&) {
    // Running out of memory gives the empty key, with which the caller goes on uncached.
    return {};
}

// Bytes are taken by shifting, so the result does not depend on the byte order of the machine:
// 0x01020304 is fed as 04, 03, 02, 01. The empty key gives the offset basis itself.
uint64_t BuiltinPipelineKey::Digest() const {
    // FNV-1a over the bytes of the words.
    uint64_t hash = kFnvOffsetBasis;
    for (const uint32_t word : words) {
        // The low byte first.
        for (unsigned shift = 0; shift < 32; shift += 8) {
            hash = FnvStep(hash, static_cast<uint8_t>(word >> shift));
        }
    }
    return hash;
}

namespace BuiltinPipelineCache {

// Without memory for an image the pipeline is only made again; nothing fails for it.
bool Find(const BuiltinPipelineKey& key, std::vector<std::byte>& image) try {
    image.clear();
    if (key.words.empty()) {
        return false;
    }
    Cache& cache = TheCache();
    BuiltinPipelineStore* store = nullptr;
    {
        LockGuard guard(cache.lock);
        if (const auto found = cache.images.find(key); found != cache.images.end()) {
            image = found->second;
            return true;
        }
        // The pointer is copied under the lock and used after it is released, so a slow load does
        // not hold up other threads.
        store = cache.store;
    }
    if (!store || !store->Load(key, image)) {
        return false;
    }
    LockGuard guard(cache.lock);
    // Another thread may have added the same key during the load; its image then stays and this
    // call still returns its own.
    cache.images.try_emplace(key, image);
    return true;
} catch (const std::bad_alloc&) {
    // If only remembering the loaded image failed, the caller's image is complete and counts as
    // found.
    return !image.empty();
}

void Keep(const BuiltinPipelineKey& key, std::span<const std::byte> image) {
    if (key.words.empty()) {
        return;
    }
    Cache& cache = TheCache();
    BuiltinPipelineStore* store = nullptr;
    {
        LockGuard guard(cache.lock);
        store = cache.store;
        try {
            // Replaces an image already held for the key, unlike Find, which leaves it. If memory
            // runs out here, the image still goes to the store below.
            cache.images.insert_or_assign(key, std::vector<std::byte>(image.begin(), image.end()));
        } catch (const std::bad_alloc&) {
        }
    }
    if (store) {
        store->Save(key, image);
    }
}

// Only the store is told; images in memory stay, and without a store the call has no effect.
void Abandon(const BuiltinPipelineKey& key) {
    if (key.words.empty()) {
        return;
    }
    Cache& cache = TheCache();
    BuiltinPipelineStore* store = nullptr;
    {
        LockGuard guard(cache.lock);
        store = cache.store;
    }
    if (store) {
        store->Abandon(key);
    }
}

// The cache does not own the store. Calls that copied the old pointer may still be using it when
// this returns, so the old store must stay alive until they end.
void SetStore(BuiltinPipelineStore* store) {
    Cache& cache = TheCache();
    LockGuard guard(cache.lock);
    cache.store = store;
}

// The store stays set, so a later Find can bring images back from it.
void Clear() {
    Cache& cache = TheCache();
    LockGuard guard(cache.lock);
    cache.images.clear();
}

// Counts the images in memory, not those that only the store has.
size_t Size() {
    Cache& cache = TheCache();
    LockGuard guard(cache.lock);
    return cache.images.size();
}

}  // namespace BuiltinPipelineCache
}  // namespace yub
