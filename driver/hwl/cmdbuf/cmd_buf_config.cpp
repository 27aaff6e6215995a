#include "driver/hwl/cmdbuf/cmd_buf_config.h"

#include <bit>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/cmd_buf_host.h"

namespace yub {
namespace {

using DependencyTable = std::array<std::array<bool, kEngineKindCount>, kEngineKindCount>;

constexpr DependencyTable MakeTable(std::initializer_list<std::pair<uint32_t, std::initializer_list<uint32_t>>> rows) {
    DependencyTable table{};
    for (const auto& [own, others] : rows) {
        for (uint32_t other : others) {
            table[own][other] = true;
        }
    }
    return table;
}

// Row: the buffer's own engine kind; column: the kind whose buffer it waits for.
constexpr DependencyTable kDependencies = MakeTable({{0, {1, 2, 7, 9, 10}},
                                                     {4, {0}},
                                                     {5, {1, 2}},
                                                     {6, {1, 2}},
                                                     {7, {0, 1, 2, 9, 10}},
                                                     {8, {1, 2}},
                                                     {9, {0, 1, 2, 7}},
                                                     {10, {0, 1, 2, 7}}});
constexpr DependencyTable kReducedDependencies =
    MakeTable({{0, {1, 2}}, {4, {0}}, {5, {1, 2}}, {6, {1, 2}}, {7, {1, 2}}, {8, {1, 2}}, {9, {1, 2}}, {10, {1, 2}}});

constexpr uint32_t kMaxSyncPool = 512;

bool IsEngineAvailable(const DeviceQueues& queues, uint32_t kind) {
    switch (kind) {
    case 1: return queues.firstQueueCapability;
    case 2: return queues.firstQueueCapability && queues.secondQueueCapability;
    case 4: return queues.queueWord;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return queues.ddiLevel > 3;
    default: return true;
    }
}

uint32_t InitialModeMask(uint32_t queueType, uint32_t engineKind) {
    if (queueType == 3) {
        return 16;
    }
    const bool quietEngine = engineKind == 1 || engineKind == 2 || (engineKind >= 5 && engineKind <= 10);
    return queueType != 0 || quietEngine ? 0 : 15;
}

}  // namespace

uint32_t ContextKindOfQueueKind(uint32_t queueKind) {
    switch (queueKind) {
    case 1: return 1;
    case 2: return 5;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
    }
}

CmdBufSizes GetCmdBufSizes(const CmdBufHost& host, uint32_t engineKind) {
    const HwlChipSettings& s = host.ChipSettings();
    auto oneStream = [](uint32_t stream, uint32_t allocations, uint32_t patches) {
        return CmdBufSizes{{stream, 0, 0}, allocations, patches};
    };
    switch (engineKind) {
    case 1: return oneStream(s.uploadMaxStreamSize, s.uploadMaxAllocations, s.uploadMaxPatches);
    case 2: return oneStream(s.secondUploadMaxStreamSize, s.secondUploadMaxAllocations, s.secondUploadMaxPatches);
    case 3:
    case 4: return oneStream(s.syncedStreamSize, s.syncedAllocations, s.syncedPatches);
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return {};
    case 11: return oneStream(s.lastEngineStreamSize, s.lastEngineAllocations, s.lastEnginePatches);
    default:
        return {{s.mainMaxStreamSize, s.mainMaxSecondStreamSize, s.mainMaxThirdStreamSize},
                s.mainMaxAllocations,
                s.mainMaxPatches};
    }
}

void InitCmdBufRequest(CmdBufCreateRequest& request, const CmdBufHost& host, uint32_t engineKind, uint32_t queueType,
                       uint32_t queueKind) {
    request = {.engineKind = engineKind,
               .queueType = queueType,
               .contextKind = ContextKindOfQueueKind(queueKind),
               .gpuVaSubmission = host.Queues().translatesAddresses,
               .sizes = GetCmdBufSizes(host, engineKind)};
}

UniquePtr<CmdBufConfig> BuildCmdBufConfig(const CmdBufHost& host, const CmdBufCreateRequest& request) {
    UniquePtr<CmdBufConfig> config = New<CmdBufConfig>();
    if (!config || request.engineKind >= kEngineKindCount) {
        return nullptr;
    }
    const HwlChipSettings& s = host.ChipSettings();
    const uint32_t own = request.engineKind;
    config->engineKind = own;
    config->queueType = request.queueType;
    config->contextKind = request.contextKind;
    config->flags.Set(CmdBufFlag::HighAddressPatches, s.highAddressPatches);
    config->flags.Set(CmdBufFlag::GpuVaSubmission, request.gpuVaSubmission);
    config->withoutClearOption = !s.clearCommandBufferOption;

    const DependencyTable& table =
        s.reducedQueueDependencies || s.multimediaOwnsResources ? kReducedDependencies : kDependencies;
    const bool countsWaiters = !host.GpuInfo().features.Has(ddi::GpuFeature::Restricted);
    for (uint32_t other = 0; other < kEngineKindCount; ++other) {
        if (other == own || !IsEngineAvailable(host.Queues(), other)) {
            continue;
        }
        config->waitsFor[other] = table[own][other];
        if (config->waitsFor[other]) {
            config->dependencyCount = other + 1;
        }
        config->waiters += table[other][own] && countsWaiters;
    }
    if (config->waiters != 0) {
        const uint32_t wanted =
            s.syncObjectPoolSize >= 1 && s.syncObjectPoolSize <= kMaxSyncPool ? s.syncObjectPoolSize : kMaxSyncPool;
        config->poolSize = std::bit_ceil(wanted);
        config->poolIndexMask = config->poolSize - 1;
    }

    const bool mainEngine = own == 0;
    // The command space that the runtime lends a context has no room for the constant engine's streams, so only a
    // buffer that submits by GPU address, from memory of its own, can have them.
    const bool ownsItsMemory = config->flags.Has(CmdBufFlag::GpuVaSubmission);
    const bool constantStreams = mainEngine && ownsItsMemory && s.constantStream && host.Queues().fillsConstantStreams;
    config->flags.Set(CmdBufFlag::Stream1, constantStreams);
    config->flags.Set(CmdBufFlag::Stream2, config->flags.Has(CmdBufFlag::Stream1) && s.constantPreambleStream);
    const bool grows =
        (own == 0 && s.mainBufferTrimPeriod != 0) || ((own == 1 || own == 2) && s.uploadBufferTrimPeriod != 0);
    config->flags.Set(CmdBufFlag::AdaptiveGrowth, grows);
    config->flags.Set(CmdBufFlag::LockedSyncPick, own == 1 || own == 2);
    config->flags.Set(CmdBufFlag::ClientWord, own >= 5 && own <= 10);
    if (config->flags.Has(CmdBufFlag::ClientWord)) {
        config->clientWord = request.clientWord;
    }
    config->initialModeMask = InitialModeMask(request.queueType, own);

    ChunkRequest& chunk = config->chunk;
    chunk.flags.Set(ChunkFlag::Stream1, config->flags.Has(CmdBufFlag::Stream1));
    chunk.flags.Set(ChunkFlag::Stream2, config->flags.Has(CmdBufFlag::Stream2));
    chunk.flags.Set(ChunkFlag::GpuVaSubmission, config->flags.Has(CmdBufFlag::GpuVaSubmission));
    chunk.flags.Set(ChunkFlag::SubmissionFlag,
                    !config->flags.Has(CmdBufFlag::LockedSyncPick) && !config->flags.Has(CmdBufFlag::ClientWord));
    chunk.flags.Set(ChunkFlag::AdaptiveGrowth, grows);
    chunk.kind = own;
    chunk.streamCount = !chunk.flags.Has(ChunkFlag::Stream1) ? 1 : chunk.flags.Has(ChunkFlag::Stream2) ? 3 : 2;
    chunk.maxSizes = GetCmdBufSizes(host, own);
    if (!chunk.flags.Has(ChunkFlag::Stream1)) {
        chunk.maxSizes.streamBytes[1] = chunk.maxSizes.streamBytes[2] = 0;
    } else if (!chunk.flags.Has(ChunkFlag::Stream2)) {
        chunk.maxSizes.streamBytes[2] = 0;
    }
    return config;
}

}  // namespace yub
