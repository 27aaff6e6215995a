/*
 * Turns a request for a command buffer into its configuration: what it waits for, how many wait
 * for it, its flags and the sizes of its streams. InitCmdBufRequest fills the request from the
 * kinds of engine and queue, and BuildCmdBufConfig combines it with the chip's settings and the
 * state of the device's queues. The engine kind runs through all of this, as the row in the
 * dependency tables and as the key for sizes and flags. The flags are settled before the chunk
 * request, which is derived from them.
 */
#include "driver/hwl/cmdbuf/cmd_buf_config.h"

#include <bit>
#include <iterator>

#include "driver/device/adapter/interface_level.h"
#include "driver/device/base/cmd_buf_slot.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/cmd_chunk.h"
#include "support/bits.h"

namespace yub {
namespace {

using DependencyTable = std::array<std::array<bool, kEngineKindCount>, kEngineKindCount>;

// Pairs that are not listed stay false. The table has a direction: Extra waiting for Main does not
// make Main wait for Extra.
constexpr DependencyTable MakeTable(
    std::initializer_list<std::pair<CmdBufSlot, std::initializer_list<CmdBufSlot>>> rows) {
    DependencyTable table{};
    for (const auto& [own, others] : rows) {
        for (CmdBufSlot other : others) {
            table[ToUnderlying(own)][ToUnderlying(other)] = true;
        }
    }
    return table;
}

using enum CmdBufSlot;

// Row: the buffer's own engine kind; column: the kind whose buffer it waits for.
constexpr DependencyTable kDependencies =
    MakeTable({{Main, {Upload, SecondUpload, LibraryMultimedia, LibraryThirdMultimedia, LibraryFourthMultimedia}},
               {Extra, {Main}},
               {LibraryCopy, {Upload, SecondUpload}},
               {LibrarySecondCopy, {Upload, SecondUpload}},
               {LibraryMultimedia, {Main, Upload, SecondUpload, LibraryThirdMultimedia, LibraryFourthMultimedia}},
               {LibrarySecondMultimedia, {Upload, SecondUpload}},
               {LibraryThirdMultimedia, {Main, Upload, SecondUpload, LibraryMultimedia}},
               {LibraryFourthMultimedia, {Main, Upload, SecondUpload, LibraryMultimedia}}});
// Here Main and the multimedia kinds no longer wait for one another; each library kind waits for
// the two upload kinds alone.
constexpr DependencyTable kReducedDependencies = MakeTable({{Main, {Upload, SecondUpload}},
                                                            {Extra, {Main}},
                                                            {LibraryCopy, {Upload, SecondUpload}},
                                                            {LibrarySecondCopy, {Upload, SecondUpload}},
                                                            {LibraryMultimedia, {Upload, SecondUpload}},
                                                            {LibrarySecondMultimedia, {Upload, SecondUpload}},
                                                            {LibraryThirdMultimedia, {Upload, SecondUpload}},
                                                            {LibraryFourthMultimedia, {Upload, SecondUpload}}});

bool IsUploadSlot(uint32_t kind) {
    return kind == ToUnderlying(Upload) || kind == ToUnderlying(SecondUpload);
}

constexpr uint32_t kMaxSyncPool = 512;

bool IsEngineAvailable(const DeviceQueues& queues, uint32_t kind) {
    switch (static_cast<CmdBufSlot>(kind)) {
    case Upload: return queues.firstQueueCapability;
    case SecondUpload: return queues.firstQueueCapability && queues.secondQueueCapability;
    case Extra: return queues.queueWord;
    case LibraryCopy:
    case LibrarySecondCopy:
    case LibraryMultimedia:
    case LibrarySecondMultimedia:
    case LibraryThirdMultimedia:
    case LibraryFourthMultimedia: return queues.ddiLevel >= ToUnderlying(InterfaceLevel::Version11_1);
    default: return true;
    }
}

uint32_t InitialModeMask(uint32_t queueType, uint32_t engineKind) {
    // Tested before the engine kind, so on a compute queue an upload buffer gets the compute mode
    // too, though on a graphics queue it gets 0.
    if (queueType == kComputeQueueType) {
        return kComputeInitialMode;
    }
    const bool quietEngine = IsUploadSlot(engineKind) || IsLibraryEngineSlot(engineKind);
    return queueType != kGraphicsQueueType || quietEngine ? 0 : kGraphicsInitialMode;
}

}  // namespace

uint32_t ContextKindOfQueueKind(uint32_t queueKind) {
    // By queue kind; any kind past the table has context kind 0.
    constexpr uint32_t kContextKinds[] = {0, 1, 5, 2, 3, 4};
    // The two numberings differ: queue kind 2 gives context kind 5, and queue kind 3 gives context
    // kind 2.
    return queueKind < std::size(kContextKinds) ? kContextKinds[queueKind] : 0;
}

CmdBufSizes GetCmdBufSizes(const CmdBufHost& host, uint32_t engineKind) {
    const HwlChipSettings& s = host.ChipSettings();
    auto oneStream = [](uint32_t stream, uint32_t allocations, uint32_t patches) {
        return CmdBufSizes{{stream, 0, 0}, allocations, patches};
    };
    switch (static_cast<CmdBufSlot>(engineKind)) {
    case Upload: return oneStream(s.uploadMaxStreamSize, s.uploadMaxAllocations, s.uploadMaxPatches);
    case SecondUpload:
        return oneStream(s.secondUploadMaxStreamSize, s.secondUploadMaxAllocations, s.secondUploadMaxPatches);
    case Synced:
    case Extra: return oneStream(s.syncedStreamSize, s.syncedAllocations, s.syncedPatches);
    case LibraryCopy:
    case LibrarySecondCopy:
    case LibraryMultimedia:
    case LibrarySecondMultimedia:
    case LibraryThirdMultimedia:
    case LibraryFourthMultimedia: return {};
    case Last: return oneStream(s.lastEngineStreamSize, s.lastEngineAllocations, s.lastEnginePatches);
    default:
        return {{s.mainMaxStreamSize, s.mainMaxSecondStreamSize, s.mainMaxThirdStreamSize},
                s.mainMaxAllocations,
                s.mainMaxPatches};
    }
}

void InitCmdBufRequest(CmdBufCreateRequest& request, const CmdBufHost& host, uint32_t engineKind, uint32_t queueType,
                       uint32_t queueKind) {
    // This replaces the whole request, so members not named here, clientWord among them, return to
    // their defaults. A caller that needs a client word must set it after this call.
    request = {.engineKind = engineKind,
               .queueType = queueType,
               .contextKind = ContextKindOfQueueKind(queueKind),
               .gpuVaSubmission = host.Queues().translatesAddresses,
               .sizes = GetCmdBufSizes(host, engineKind)};
}

namespace {

// The engines that the buffer waits for, the count of those that wait for it, and the pool of sync objects that
// they share.
void SetDependencies(CmdBufConfig& config, const CmdBufHost& host, const HwlChipSettings& s) {
    const uint32_t own = config.engineKind;
    const DependencyTable& table =
        s.reducedQueueDependencies || s.multimediaOwnsResources ? kReducedDependencies : kDependencies;
    // With the Restricted feature no waiters are counted, so the block after the loop is skipped
    // and the pool's fields keep their initial values.
    const bool countsWaiters = !host.GpuInfo().features.Has(ddi::GpuFeature::Restricted);
    for (uint32_t other = 0; other < kEngineKindCount; ++other) {
        // A kind that is not available counts in neither direction: it is not waited for and adds
        // no waiter.
        if (other == own || !IsEngineAvailable(host.Queues(), other)) {
            continue;
        }
        config.waitsFor[other] = table[own][other];
        if (config.waitsFor[other]) {
            // One past the highest kind waited for, not the number of kinds: if a buffer waits for
            // kinds 1 and 4 alone, this is 5, and a loop up to it must still test waitsFor.
            config.dependencyCount = other + 1;
        }
        // The column is read here instead of the row, which adds 1 for each available kind that
        // waits for this one.
        config.waiters += table[other][own] && countsWaiters;
    }
    if (config.waiters != 0) {
        // A setting of 0 or above 512 falls back to 512.
        const uint32_t wanted =
            s.syncObjectPoolSize >= 1 && s.syncObjectPoolSize <= kMaxSyncPool ? s.syncObjectPoolSize : kMaxSyncPool;
        // Rounding up to a power of two lets an index wrap with a mask: a setting of 100 gives a
        // pool of 128 and the mask 127.
        config.poolSize = std::bit_ceil(wanted);
        config.poolIndexMask = config.poolSize - 1;
    }
}

// The chunk that the buffer asks for: its streams as the buffer's flags give them, and their largest sizes.
void SetChunkRequest(CmdBufConfig& config, const CmdBufHost& host) {
    ChunkRequest& chunk = config.chunk;
    chunk.flags.Set(ChunkFlag::ConstantStream, config.flags.Has(CmdBufFlag::ConstantStream));
    chunk.flags.Set(ChunkFlag::ConstantPreambleStream, config.flags.Has(CmdBufFlag::ConstantPreambleStream));
    chunk.flags.Set(ChunkFlag::GpuVaSubmission, config.flags.Has(CmdBufFlag::GpuVaSubmission));
    // Upload and library buffers go without this flag, because BuildCmdBufConfig gives the former
    // LockedSyncPick and the latter ClientWord.
    chunk.flags.Set(ChunkFlag::SubmissionFlag,
                    !config.flags.Has(CmdBufFlag::LockedSyncPick) && !config.flags.Has(CmdBufFlag::ClientWord));
    chunk.flags.Set(ChunkFlag::AdaptiveGrowth, config.flags.Has(CmdBufFlag::AdaptiveGrowth));
    chunk.kind = config.engineKind;
    // The main stream, and the streams after it up to the last one that the flags ask for.
    chunk.streamCount = !chunk.flags.Has(ChunkFlag::ConstantStream)          ? kConstantStream
                        : chunk.flags.Has(ChunkFlag::ConstantPreambleStream) ? kConstantPreambleStream + 1
                                                                             : kConstantStream + 1;
    // Starts from the engine kind's full sizes; the tests below then clear the streams that the
    // flags leave out, so that streamCount and the sizes agree.
    chunk.maxSizes = GetCmdBufSizes(host, config.engineKind);
    if (!chunk.flags.Has(ChunkFlag::ConstantStream)) {
        chunk.maxSizes.streamBytes[kConstantStream] = chunk.maxSizes.streamBytes[kConstantPreambleStream] = 0;
    } else if (!chunk.flags.Has(ChunkFlag::ConstantPreambleStream)) {
        chunk.maxSizes.streamBytes[kConstantPreambleStream] = 0;
    }
}

}  // namespace

UniquePtr<CmdBufConfig> BuildCmdBufConfig(const CmdBufHost& host, const CmdBufCreateRequest& request) {
    UniquePtr<CmdBufConfig> config = New<CmdBufConfig>();
    // The kind has to be in range before SetDependencies uses it as a row index. Null also stands
    // for a failed allocation, so a caller cannot tell the two apart.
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
    SetDependencies(*config, host, s);

    const bool mainEngine = own == ToUnderlying(Main);
    // The command space that the runtime lends a context has no room for the constant engine's streams, so only a
    // buffer that submits by GPU address, from memory of its own, can have them.
    const bool ownsItsMemory = config->flags.Has(CmdBufFlag::GpuVaSubmission);
    const bool constantStreams = mainEngine && ownsItsMemory && s.constantStream && host.Queues().fillsConstantStreams;
    config->flags.Set(CmdBufFlag::ConstantStream, constantStreams);
    // The preamble stream exists only along with the constant stream, a rule that SetChunkRequest
    // relies on when it counts the streams.
    config->flags.Set(CmdBufFlag::ConstantPreambleStream,
                      config->flags.Has(CmdBufFlag::ConstantStream) && s.constantPreambleStream);
    // HwlChip::Resolve sets both periods to 0 when registerShadowMode is kReemitBoundState, which
    // turns growth off here.
    const bool grows =
        (mainEngine && s.mainBufferTrimPeriod != 0) || (IsUploadSlot(own) && s.uploadBufferTrimPeriod != 0);
    config->flags.Set(CmdBufFlag::AdaptiveGrowth, grows);
    config->flags.Set(CmdBufFlag::LockedSyncPick, IsUploadSlot(own));
    config->flags.Set(CmdBufFlag::ClientWord, IsLibraryEngineSlot(own));
    if (config->flags.Has(CmdBufFlag::ClientWord)) {
        config->clientWord = request.clientWord;
    }
    config->initialModeMask = InitialModeMask(request.queueType, own);
    // Has to follow every flag change: it copies the flags set above into the chunk request, and
    // one set after it would not reach the chunk.
    SetChunkRequest(*config, host);
    return config;
}

}  // namespace yub
