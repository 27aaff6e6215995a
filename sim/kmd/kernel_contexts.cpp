/*
 * Runs the work of contexts in the calling thread. Each context has its own command processor and
 * a queue of operations: command streams, waits, signals and address updates. The entry points
 * take `mutex_`, check their arguments, append operations and call Pump, which runs the heads of
 * the queues until all that remain are blocked. Render serves contexts with lent command space,
 * whose commands it copies and patches, while SubmitCommand serves virtual ones, whose commands
 * lie in memory. The helpers FindSync, Queue, Patch, Pump and TryRun take no lock and count on the
 * caller holding it.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "compiler/include/client.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/memory/address/tile_registers.h"
#include "platform/ddi/patch_kinds.h"
#include "sim/gpu/image/image_layout.h"
#include "sim/gpu/image/surface_placement.h"
#include "sim/kmd/kernel_driver.h"

// Contexts, the work given to them, and the synchronisation objects that order it.
namespace yub::sim {
namespace {

// The addresses that this driver hands out have this many bits above the low dword; the rest of a patched high
// dword belongs to the packet.
constexpr uint32_t kHighAddressBits = kGpuAddressBits - 32;

// The private data of a submission: a version and a count of records, then a 64-byte record for each command stream
// of the list: its byte count at byte 8, its flags at byte 12 (bit 0: the constant engine's stream) and its address
// at byte 24.
constexpr size_t kSubmissionHeaderBytes = 8;
constexpr size_t kStreamRecordBytes = 64;

// The list that Render finds in the command buffer has the same shape in dwords: a version, a
// count, then records with the byte count in dword 2 and the flags in dword 3. A record counts
// only if its dword 0 is 0.
constexpr uint32_t kStreamListVersion = 2;
constexpr uint32_t kStreamRecordDwords = 16;

// The streams that the constant engine runs before the main one: their addresses and dwords.
using ConstantStreams = std::vector<std::pair<uint64_t, uint32_t>>;

// The constant engine's commands of a submission, in the order of their records. Only lists of the universal engine
// have them.
ConstantStreams ConstantEngineCommands(const ddi::SubmitCommandArgs& args) {
    ConstantStreams streams;
    // Private data that does not fit the format yields no streams, not an error; SubmitCommand
    // then runs the main stream alone.
    if (!args.privateData || args.privateDataSize < kSubmissionHeaderBytes) {
        return streams;
    }
    const auto* bytes = static_cast<const std::byte*>(args.privateData);
    uint32_t count = 0;
    std::memcpy(&count, bytes + 4, 4);
    // The size must match exactly, which keeps the reads below inside the data: two records need 8
    // + 2 * 64 = 136 bytes. The product is taken in 64 bits so that a huge count cannot wrap to a
    // matching size.
    if (args.privateDataSize != kSubmissionHeaderBytes + uint64_t{count} * kStreamRecordBytes) {
        return streams;
    }
    for (size_t at = kSubmissionHeaderBytes; at < args.privateDataSize; at += kStreamRecordBytes) {
        uint32_t commandBytes = 0;
        uint32_t flags = 0;
        uint64_t address = 0;
        std::memcpy(&commandBytes, bytes + at + 8, 4);
        std::memcpy(&flags, bytes + at + 12, 4);
        std::memcpy(&address, bytes + at + 24, 8);
        // The main stream's record, with bit 0 clear, is passed over because its address and size
        // come with the submission's arguments.
        if ((flags & 1) && commandBytes != 0 && address != 0) {
            streams.emplace_back(address, commandBytes / 4);
        }
    }
    return streams;
}

// What the ring holds for a submission of streams in memory: a call of each constant stream, then of the main one.
std::vector<uint32_t> RingCalls(const ConstantStreams& constant, uint64_t main, uint32_t mainDwords) {
    using packets::Opcode;
    std::vector<uint32_t> ring;
    for (const auto& [address, dwords] : constant) {
        // Each call takes four dwords: header, low address, the low 16 bits of the high address,
        // and length.
        ring.insert(ring.end(), {packets::Type3Header(Opcode::ConstIndirectBuffer, 4), Low32(address),
                                 High32(address) & 0xFFFF, packets::kIndirectDwords(dwords)});
    }
    // The main call comes last, after the constant streams that prepare for it. Two constant
    // streams and the main one make a ring of 12 dwords.
    ring.insert(ring.end(), {packets::Type3Header(Opcode::IndirectBuffer, 4), Low32(main), High32(main) & 0xFFFF,
                             packets::kIndirectDwords(mainDwords)});
    return ring;
}

bool IsKnownNode(const ddi::GpuInfo& info, uint32_t node) {
    // kNoNode has to be ruled out first, because the table holds that value for each class the GPU
    // lacks and the search would find it.
    return node != ddi::kNoNode && std::ranges::count(info.nodeOrdinals, node) > 0;
}

// The processor of a context: the GPU's shader core, and a constant engine on the universal engine only.
ProcessorConfig ProcessorFor(const GpuRecords& gpu, uint32_t node) {
    const uint32_t generation =
        sc::ScChipGenerationFromChipId(sc::ScChipFromFamily(gpu.caps.family, gpu.caps.revision));
    const bool universal = node == gpu.info.nodeOrdinals[ToUnderlying(ddi::NodeClass::Universal)];
    const bool copy = node == gpu.info.nodeOrdinals[ToUnderlying(ddi::NodeClass::Copy0)] ||
                      node == gpu.info.nodeOrdinals[ToUnderlying(ddi::NodeClass::Copy1)];
    // Worked out for each node, but used below only if the node is a copy engine.
    CopyEngineForm form = CopyEngineForm::Later;
    if (gpu.caps.family == 110) {
        form = CopyEngineForm::Family110;
    } else if (gpu.caps.family == 130 || gpu.caps.family == 135) {
        form = CopyEngineForm::LaterWide;
    }
    // A chip generation below Gen13 falls back to the default of ProcessorConfig.
    return {.generation = generation >= ToUnderlying(sc::McGeneration::Gen13)
                              ? static_cast<sc::McGeneration>(generation)
                              : ProcessorConfig{}.generation,
            .constantRamBytes = universal ? gpu.caps.constantRamBytes : 0,
            .backendMask = gpu.info.backendMask,
            .copyEngine = copy ? form : CopyEngineForm::None};
}

// The tiling indices of the linear aligned mode address their surfaces in the aligned linear layout; the processor
// places those of the other modes through the address library.
void SetImageLayouts(const ddi::ChipConfiguration& config, CoreSettings& settings) {
    constexpr uint32_t kLinearAligned = 1;
    // The field is a power of two above 256 bytes: a value of 1 means 512.
    const uint32_t interleave = 256u << addr::tile_config::kPipeInterleave.Get(config.tileConfig);
    const auto aligned = std::make_shared<LinearLayout>(interleave);
    // Bounded by both tables, whose lengths need not agree. All linear aligned indices share the
    // one layout object.
    for (size_t index = 0; index < config.tileModes.size() && index < settings.imageLayouts.size(); ++index) {
        if (addr::tile_mode_register::kArrayMode.Get(config.tileModes[index]) == kLinearAligned) {
            settings.imageLayouts[index] = aligned;
        }
    }
}

}  // namespace

// Makes the library at the first call and returns the same one afterwards, or null if the creation
// failed.
const addr::SurfaceAddressLibrary* KernelDriver::AddressLibrary() {
    if (!addressLibraryMade_) {
        // Set before the attempt, so a failure is not tried again for each new context.
        addressLibraryMade_ = true;
        const GpuRecords& gpu = gpus_[0];
        const ddi::ChipConfiguration& config = gpu.caps.configuration;
        addr::CreateInput input{
            .family = gpu.info.familyCode,
            .chipId = gpu.caps.family,
            .chipRevision = gpu.caps.revision,
            .allocate = [](const addr::AllocationRequest* request) { return std::malloc(request->byteCount); },
            .free =
                [](const addr::FreeRequest* request) {
                    std::free(request->block);
                    return addr::Status::Ok;
                },
            .flags = {addr::CreateFlag::UseTileIndex, addr::CreateFlag::ReportLastMacroTiledMip},
            .tileConfig = config.tileConfig,
            .bankCode = config.kBankCode.Get(config.memoryConfig),
            .rankCode = config.kRankCode.Get(config.memoryConfig),
            .tileModeRegisters = config.tileModes.data(),
            .tileModeCount = static_cast<uint32_t>(config.tileModes.size()),
            .macroModeRegisters = config.macroModes.data(),
            .macroModeCount = static_cast<uint32_t>(config.macroModes.size()),
            .minPitchAlignment = gpu.caps.minPitchAlignment};
        addr::CreateOutput output;
        if (addr::CreateSurfaceAddressLibrary(input, output) == addr::Status::Ok) {
            addressLibrary_.reset(output.library);
            // The words that describe this configuration to the placement check: the chip, the
            // tiling registers and the pitch alignment. A new input that changes where surfaces
            // lie belongs in this list too.
            std::vector<uint32_t> words = {input.family,   input.chipId,   input.chipRevision,     input.tileConfig,
                                           input.bankCode, input.rankCode, input.minPitchAlignment};
            words.insert(words.end(), config.tileModes.begin(), config.tileModes.end());
            words.insert(words.end(), config.macroModes.begin(), config.macroModes.end());
            placements_ = SharedPlacementCheck(words);
        }
    }
    return addressLibrary_.get();
}

// Gives a context a processor of its own over the shared `memory_`, so that contexts see each
// other's writes.
std::unique_ptr<CommandProcessor> KernelDriver::MakeProcessor(uint32_t node) {
    ProcessorConfig config = ProcessorFor(gpus_[0], node);
    // Must run before `placements_` is read, since the first call to AddressLibrary is what fills
    // it.
    config.addressLibrary = AddressLibrary();
    config.placements = placements_;
    auto processor = std::make_unique<CommandProcessor>(memory_, config);
    SetImageLayouts(gpus_[0].caps.configuration, processor->Core().Settings());
    // Family 110 reads a scalar register that a lane read wrote only 4 wait states later.
    processor->Core().Settings().scalarMemoryWaitsForVectorWrites = gpus_[0].caps.family == 110;
    processor->KeepTrace(keepTrace_);
    processor->RunDraws(runsDraws_);
    return processor;
}

HResult KernelDriver::CreateContext(ddi::CreateContextArgs& args) {
    ddi::ContextPrivateData data;
    if (!args.common.privateData || args.common.privateDataSize != sizeof data) {
        return kInvalidArg;
    }
    std::memcpy(&data, args.common.privateData, sizeof data);
    // The command buffer is kept as dwords, hence the multiple of 4. Empty buffers or lists are
    // refused, as the context would have nothing to lend.
    if (data.size != sizeof data || data.commandBufferBytes == 0 || data.commandBufferBytes % 4 != 0 ||
        data.allocationListSize == 0 || data.patchListSize == 0) {
        return kInvalidArg;
    }
    std::scoped_lock lock(mutex_);
    if (!IsKnownNode(gpus_[0].info, args.common.nodeOrdinal)) {
        return kInvalidArg;
    }
    args.common.context = NextHandle();
    // The entry is made only after the last check, so a refused call leaves no context behind.
    Context& context = contexts_[args.common.context];
    context.node = args.common.nodeOrdinal;
    context.commands.resize(data.commandBufferBytes / 4);
    context.allocationList.resize(data.allocationListSize);
    context.patchList.resize(data.patchListSize);
    context.processor = MakeProcessor(context.node);
    LendSpace(context, args.space);
    return kOk;
}

HResult KernelDriver::CreateVirtualContext(ddi::CreateVirtualContextArgs& args) {
    // The private data is optional, and only its size is checked; nothing is read from it. No
    // space is lent, since the commands of a virtual context are submitted by address.
    if (args.privateData && args.privateDataSize != sizeof(ddi::ContextPrivateData)) {
        return kInvalidArg;
    }
    std::scoped_lock lock(mutex_);
    if (!IsKnownNode(gpus_[0].info, args.nodeOrdinal)) {
        return kInvalidArg;
    }
    args.context = NextHandle();
    Context& context = contexts_[args.context];
    context.node = args.nodeOrdinal;
    context.isVirtual = true;
    context.processor = MakeProcessor(context.node);
    return kOk;
}

HResult KernelDriver::DestroyContext(const ddi::DestroyContextArgs& args) {
    std::scoped_lock lock(mutex_);
    // Operations still waiting in the context's queue go with it and never run.
    return contexts_.erase(args.context) ? kOk : kInvalidArg;
}

// Hands out pointers into the context's own vectors. They hold until a vector is resized or the
// context is destroyed, so Render must call this again after any resize.
void KernelDriver::LendSpace(Context& context, ddi::CommandSpace& space) {
    space = {context.commands.data(),       static_cast<uint32_t>(context.commands.size() * 4),
             context.allocationList.data(), static_cast<uint32_t>(context.allocationList.size()),
             context.patchList.data(),      static_cast<uint32_t>(context.patchList.size())};
}

// With virtual addresses the commands hold the addresses already, and the entries only list the allocations;
// without, each allocation lies at an address that only the kernel-mode driver knows, which it writes in.
bool KernelDriver::Patch(const Context& context, const ddi::RenderArgs& args, Work& work) {
    // Decides only whether addresses are written. The entries are checked either way, and fence
    // values are collected either way.
    const bool writesAddresses = gpus_[0].caps.supportsVirtualAddresses != 1;
    const std::span patches(context.patchList.data(), args.patchCount);
    // Null for an offset that is not a multiple of 4 or lies past the commands submitted, so
    // offset 8 gives dword 2. The bound is the copied commands, not the whole lent buffer.
    auto dwordAt = [&](uint32_t patchOffset) -> uint32_t* {
        return patchOffset % 4 == 0 && patchOffset / 4 < work.commands.size() ? &work.commands[patchOffset / 4]
                                                                              : nullptr;
    };
    // Runs by index because an address of two dwords takes two entries, and the second is consumed
    // together with the first.
    for (size_t i = 0; i < patches.size(); ++i) {
        const ddi::PatchLocation& entry = patches[i];
        if (entry.allocationIndex >= args.allocationCount) {
            return false;
        }
        const ddi::AllocationHandle handle = context.allocationList[entry.allocationIndex].allocation;
        const uint32_t kind = entry.kKind.Get(entry.slot);
        const bool hasHigh = entry.driverFlags & entry.kHasHighPart;
        // The high part is the entry that follows, so it cannot be missing. This check is what
        // lets `++i` below go without one.
        if (hasHigh && i + 1 == patches.size()) {
            return false;
        }
        // Fence entries change no command. They name the low or high dword (slot id 0 or 1) of a
        // fence and the value for it, which TryRun writes once the work has ended. The loop does
        // not skip a following entry here, so each dword is handled by its own entry.
        if (kind == ToUnderlying(ddi::PatchKind::FenceValue)) {
            const Allocation* fence = FindAllocation(handle);
            const uint32_t word = entry.kSlotId.Get(entry.slot);
            if (!fence || word > 1) {
                return false;
            }
            work.fenceWords.push_back({fence->address + 4 * word, entry.allocationOffset});
            continue;
        }
        // An allocation packet and the words of an address only list the allocation.
        if (handle == 0 || ddi::IsNoPatchKind(kind) || kind == ToUnderlying(ddi::PatchKind::AllocationPacket) ||
            kind == ToUnderlying(ddi::PatchKind::GpuAddressWord)) {
            // Adds 1 if the entry has a high part, which is passed over with it.
            i += hasHigh;
            continue;
        }
        const Allocation* allocation = FindAllocation(handle);
        uint32_t* low = dwordAt(entry.patchOffset);
        if (!allocation || !low) {
            return false;
        }
        // Reached only after the allocation and the place in the commands proved valid, so a bad
        // entry is refused even where nothing is written.
        if (!writesAddresses) {
            i += hasHigh;
            continue;
        }
        // Shifted right by 8, a 40-bit address fits in one dword: 0x123456700 becomes 0x01234567.
        // A high entry is therefore skipped unwritten.
        if (kind == ToUnderlying(ddi::PatchKind::SurfaceSyncBase)) {
            // The base of a cache operation is in units of 256 bytes.
            *low = Low32((allocation->address + entry.allocationOffset) >> 8);
            i += hasHigh;
            continue;
        }
        if (!hasHigh) {
            *low = Low32(allocation->address + entry.allocationOffset);
            continue;
        }
        // The second entry gives the place of the high dword and the upper half of the offset. It
        // has to name the same list entry, or the two halves would belong to different addresses.
        const ddi::PatchLocation& next = patches[++i];
        uint32_t* high = dwordAt(next.patchOffset);
        if (!high || next.allocationIndex != entry.allocationIndex) {
            return false;
        }
        // Added in 64 bits so that a carry reaches the high dword: 0xFFFFF000 plus 0x2000 gives
        // low 0x1000 and high 1. Only the low 8 bits of the high dword are then replaced.
        const uint64_t address = allocation->address + Join64(entry.allocationOffset, next.allocationOffset);
        *low = Low32(address);
        *high = (*high & ~LowMask(kHighAddressBits)) | (High32(address) & LowMask(kHighAddressBits));
    }
    return true;
}

// The entry of kind VirtualContext marks such a submission; the entries of kind ContextSlot with slot 2 name the
// streams' allocations in the order of the records of commands.
bool KernelDriver::CallListedStreams(const Context& context, const ddi::RenderArgs& args, Work& work) {
    const std::span patches(context.patchList.data(), args.patchCount);
    auto kindOf = [](const ddi::PatchLocation& entry) { return entry.kKind.Get(entry.slot); };
    // Without the marker the commands are ordinary packets, and they stay as they are.
    if (std::ranges::none_of(patches, [&](const auto& entry) {
            return kindOf(entry) == ToUnderlying(ddi::PatchKind::VirtualContext);
        })) {
        return true;
    }
    std::vector<uint64_t> streams;
    for (const ddi::PatchLocation& entry : patches) {
        if (kindOf(entry) == ToUnderlying(ddi::PatchKind::ContextSlot) && entry.kSlotId.Get(entry.slot) == 2) {
            const Allocation* allocation = FindAllocation(context.allocationList[entry.allocationIndex].allocation);
            if (!allocation) {
                return false;
            }
            streams.push_back(allocation->address);
        }
    }
    const std::vector<uint32_t>& words = work.commands;
    // The count must account for each dword: two records make 2 + 2 * 16 = 34. This keeps the
    // reads of the records in bounds.
    if (words.size() < 2 || words[0] != kStreamListVersion ||
        words.size() != 2 + size_t{words[1]} * kStreamRecordDwords) {
        return false;
    }
    ConstantStreams constant;
    std::optional<std::pair<uint64_t, uint32_t>> main;
    size_t next = 0;
    for (size_t at = 2; at < words.size(); at += kStreamRecordDwords) {
        // A record with another first dword uses up no stream address.
        if (words[at] != 0) {
            continue;
        }
        if (next == streams.size()) {
            return false;
        }
        // Records and allocations are paired by order alone, and a stream starts at the beginning
        // of its allocation.
        const uint64_t address = streams[next++];
        const uint32_t dwords = words[at + 2] / 4;
        if (words[at + 3] & 1) {
            // An empty constant stream is dropped from the calls, but it has used up its address,
            // so the later records still pair correctly.
            if (dwords != 0) {
                constant.emplace_back(address, dwords);
            }
        } else {
            main.emplace(address, dwords);
        }
    }
    // There must be a main stream to call, and an allocation left over means that the list and the
    // patch entries disagree.
    if (!main || next != streams.size()) {
        return false;
    }
    // From here on the work holds calls to the streams in place of the list that described them.
    work.commands = RingCalls(constant, main->first, main->second);
    return true;
}

HResult KernelDriver::Render(ddi::RenderArgs& args) {
    std::scoped_lock lock(mutex_);
    const auto found = contexts_.find(args.context);
    // Virtual contexts have no command space to take the work from.
    if (found == contexts_.end() || found->second.isVirtual) {
        return kInvalidArg;
    }
    Context& context = found->second;
    // Must precede the copy and the spans over the lists, which are cut to the caller's counts
    // without further checks.
    if (args.commandBytes % 4 != 0 || args.commandBytes > context.commands.size() * 4 ||
        args.allocationCount > context.allocationList.size() || args.patchCount > context.patchList.size()) {
        Note("a submission larger than its command space");
        return kInvalidArg;
    }
    Work work;
    // A copy, because the caller gets the same buffer back for its next commands while this work
    // may still wait in the queue.
    work.commands.assign(context.commands.begin(), context.commands.begin() + args.commandBytes / 4);
    // Patching comes first: its offsets count from the start of the submitted commands, which
    // CallListedStreams may replace.
    if (!Patch(context, args, work)) {
        Note("a malformed patch-location list");
        return kInvalidArg;
    }
    if (!CallListedStreams(context, args, work)) {
        Note("a malformed list of streams");
        return kInvalidArg;
    }
    // Queued only once all checks have passed, so a refused submission leaves the queue as it was.
    context.queue.push_back(std::move(work));
    ++context.renders;

    using Flag = ddi::RenderArgs::Flag;
    // Resizing is possible now that the work has its own copy of the commands and the lists have
    // been read. A size that cannot be used is ignored, and the old space stays.
    if (args.flags.Has(Flag::ResizeCommands) && args.nextSpace.commandBytes % 4 == 0 &&
        args.nextSpace.commandBytes > 0) {
        context.commands.resize(args.nextSpace.commandBytes / 4);
    }
    if (args.flags.Has(Flag::ResizeAllocationList) && args.nextSpace.allocationListSize > 0) {
        context.allocationList.resize(args.nextSpace.allocationListSize);
    }
    if (args.flags.Has(Flag::ResizePatchList) && args.nextSpace.patchListSize > 0) {
        context.patchList.resize(args.nextSpace.patchListSize);
    }
    // Done even without a resize, so the caller finds its next space in the arguments each time.
    LendSpace(context, args.nextSpace);
    Pump();
    return kOk;
}

HResult KernelDriver::SubmitCommand(const ddi::SubmitCommandArgs& args) {
    std::scoped_lock lock(mutex_);
    if (args.contextCount == 0 || args.contextCount > args.contexts.size() || args.commandBytes % 4 != 0) {
        return kInvalidArg;
    }
    // All contexts and allocations are checked before anything is queued, so a submission is taken
    // for all its contexts or for none.
    for (ddi::ContextHandle handle : std::span(args.contexts.data(), args.contextCount)) {
        const auto found = contexts_.find(handle);
        if (found == contexts_.end() || !found->second.isVirtual) {
            return kInvalidArg;
        }
    }
    if (args.primaryCount > args.primaries.size()) {
        return kInvalidArg;
    }
    const std::span<const ddi::AllocationHandle> primaries(args.primaries.data(), args.primaryCount);
    for (ddi::AllocationHandle primary : primaries) {
        if (!allocations_.contains(primary)) {
            Note("a submission names an unknown allocation as written");
            return kInvalidArg;
        }
    }
    // Replaces the list of the submission before; it does not add to it.
    writtenPrimaries_.assign(primaries.begin(), primaries.end());
    const ConstantStreams constant = ConstantEngineCommands(args);
    for (ddi::ContextHandle handle : std::span(args.contexts.data(), args.contextCount)) {
        if (!constant.empty()) {
            // With constant streams the work carries ring commands that call them and then the
            // main stream. Otherwise its commands stay empty, which tells TryRun to run the main
            // stream from its address.
            contexts_.at(handle).queue.push_back(
                Work{RingCalls(constant, args.commands, args.commandBytes / 4), 0, 0, {}});
            continue;
        }
        contexts_.at(handle).queue.push_back(Work{{}, args.commands, args.commandBytes / 4, {}});
    }
    Pump();
    return kOk;
}

// A handle of the wrong kind counts as unknown, so a fence cannot pass for a semaphore or the
// other way round.
KernelDriver::SyncObject* KernelDriver::FindSync(ddi::SyncObjectHandle handle, ddi::SyncObjectKind kind) {
    const auto found = syncObjects_.find(handle);
    return found == syncObjects_.end() || found->second.kind != kind ? nullptr : &found->second;
}

HResult KernelDriver::CreateSemaphore(ddi::CreateSemaphoreArgs& args) {
    std::scoped_lock lock(mutex_);
    // A largest count of 0 is refused, because a signal raises the count only while it is below
    // the largest.
    if (args.kind != ddi::SyncObjectKind::Semaphore || args.maxCount == 0) {
        return kInvalidArg;
    }
    args.semaphore = NextHandle();
    syncObjects_[args.semaphore] = {ddi::SyncObjectKind::Semaphore, args.maxCount};
    return kOk;
}

HResult KernelDriver::CreateMonitoredFence(ddi::CreateMonitoredFenceArgs& args) {
    std::scoped_lock lock(mutex_);
    if (args.kind != ddi::SyncObjectKind::MonitoredFence) {
        return kInvalidArg;
    }
    args.fence = NextHandle();
    SyncObject& fence = syncObjects_[args.fence] = {ddi::SyncObjectKind::MonitoredFence};
    // The fence has a page of GPU memory to itself, so destroying it can unmap the page without
    // touching anything else.
    fence.fenceAddress = memory_.Allocate(ddi::kPageSize);
    SetFenceValue(fence, args.initialValue);
    args.gpuAddress = fence.fenceAddress;
    // Points into the same page as the GPU address, so the caller sees new values without a call.
    // The pointer is good until DestroySyncObject unmaps the page.
    args.cpuAddress = reinterpret_cast<const uint64_t*>(memory_.MappedFrom(fence.fenceAddress).data());
    return kOk;
}

HResult KernelDriver::DestroySyncObject(const ddi::DestroySyncObjectArgs& args) {
    std::scoped_lock lock(mutex_);
    const auto found = syncObjects_.find(args.object);
    if (found == syncObjects_.end()) {
        Note("destruction of unknown synchronisation object " + std::to_string(args.object));
        return kInvalidArg;
    }
    // Semaphores have no page, and their address is 0. Waits still queued for the object do not
    // hang afterwards, as TryRun lets a wait for an unknown object pass.
    if (found->second.fenceAddress) {
        memory_.Unmap(found->second.fenceAddress);
    }
    syncObjects_.erase(found);
    return kOk;
}

// Only appends. The caller holds the lock and calls Pump once its whole batch is queued.
HResult KernelDriver::Queue(ddi::ContextHandle handle, Operation operation) {
    const auto found = contexts_.find(handle);
    if (found == contexts_.end()) {
        return kInvalidArg;
    }
    found->second.queue.push_back(std::move(operation));
    return kOk;
}

HResult KernelDriver::QueueSemaphores(const ddi::SemaphoreBatch& args, bool signal) {
    std::scoped_lock lock(mutex_);
    if (args.count > args.semaphores.size() || !contexts_.contains(args.context)) {
        return kInvalidArg;
    }
    const std::span<const ddi::SyncObjectHandle> semaphores(args.semaphores.data(), args.count);
    // A batch naming any unknown semaphore is refused whole, before anything of it is queued.
    for (ddi::SyncObjectHandle semaphore : semaphores) {
        if (!FindSync(semaphore, ddi::SyncObjectKind::Semaphore)) {
            return kInvalidArg;
        }
    }
    for (ddi::SyncObjectHandle semaphore : semaphores) {
        // One operation for each semaphore, in the order given. A batch of waits takes its counts
        // one by one and stops at the first semaphore that has none, keeping those already taken.
        Queue(args.context, signal ? Operation(SemaphoreSignal{semaphore}) : Operation(SemaphoreWait{semaphore}));
    }
    Pump();
    return kOk;
}

HResult KernelDriver::WaitForSemaphores(const ddi::SemaphoreBatch& args) {
    return QueueSemaphores(args, false);
}

HResult KernelDriver::SignalSemaphores(const ddi::SemaphoreBatch& args) {
    return QueueSemaphores(args, true);
}

// Does not block: it reports whether all the fences have reached their values.
HResult KernelDriver::WaitFromCpu(const ddi::WaitFromCpuArgs& args) {
    std::scoped_lock lock(mutex_);
    for (uint32_t i = 0; i < args.count; ++i) {
        const SyncObject* fence = FindSync(args.fences[i], ddi::SyncObjectKind::MonitoredFence);
        if (!fence) {
            return kInvalidArg;
        }
        // All work runs as soon as it can, so a value that has not come yet never comes without further calls.
        if (FenceValue(*fence) < args.values[i]) {
            Note("a CPU wait that never ends");
            return kFail;
        }
    }
    return kOk;
}

HResult KernelDriver::WaitFromGpu(const ddi::WaitFromGpuArgs& args) {
    std::scoped_lock lock(mutex_);
    if (!contexts_.contains(args.context)) {
        return kInvalidArg;
    }
    for (uint32_t i = 0; i < args.count; ++i) {
        if (!FindSync(args.fences[i], ddi::SyncObjectKind::MonitoredFence)) {
            return kInvalidArg;
        }
        // Each fence is a wait of its own, so work queued later in this context starts only when
        // all the values have been reached.
        Queue(args.context, FenceWait{args.fences[i], args.values[i]});
    }
    Pump();
    return kOk;
}

HResult KernelDriver::SignalFromGpu(const ddi::SignalFromGpuArgs& args) {
    std::scoped_lock lock(mutex_);
    for (uint32_t c = 0; c < args.contextCount; ++c) {
        if (!contexts_.contains(args.contexts[c])) {
            return kInvalidArg;
        }
    }
    // Checked in full before the first signal is queued, so an unknown fence leaves all the
    // contexts untouched.
    for (uint32_t i = 0; i < args.count; ++i) {
        if (!FindSync(args.fences[i], ddi::SyncObjectKind::MonitoredFence)) {
            return kInvalidArg;
        }
    }
    // Each context signals each fence: two contexts and three fences make six operations. The
    // fence takes a value rather than an increment, so a repeated signal with the same value
    // changes nothing.
    for (uint32_t c = 0; c < args.contextCount; ++c) {
        for (uint32_t i = 0; i < args.count; ++i) {
            Queue(args.contexts[c], FenceSignal{args.fences[i], args.values[i]});
        }
    }
    Pump();
    return kOk;
}

// Passes over the contexts until a whole pass runs nothing. If A waits for a semaphore that B
// signals and A comes first, pass one runs B, pass two runs A, and pass three finds nothing and
// ends.
void KernelDriver::Pump() {
    for (bool progressed = true; progressed;) {
        progressed = false;
        for (auto& [handle, context] : contexts_) {
            // An operation leaves the queue only after it has run. A blocked head holds back all
            // that follows it, which keeps the order within a context.
            while (!context.queue.empty() && TryRun(context, context.queue.front())) {
                context.queue.pop_front();
                progressed = true;
            }
        }
    }
}

// Returns false only for a wait that is not yet met, and then changes nothing, since Pump will try
// the same operation again.
bool KernelDriver::TryRun(Context& context, Operation& operation) {
    if (auto* work = std::get_if<Work>(&operation)) {
        ++submissions_;
        // Empty commands mean a stream in memory, as SubmitCommand queues it; otherwise the work
        // brings its own dwords.
        const bool ran = work->commands.empty() ? context.processor->ExecuteAt(work->address, work->dwords)
                                                : context.processor->Execute(work->commands);
        // Taken before the result is looked at, so the trace of work that stopped on a fault is
        // kept too.
        auto trace = context.processor->TakeTrace();
        trace_.insert(trace_.end(), trace.begin(), trace.end());
        // The fence is written even after a fault, as after a reset of the engine, so that nobody waits for ever.
        if (!ran) {
            Note("the command processor of node " + std::to_string(context.node) +
                 " stopped: " + *context.processor->Fault());
            // The device is lost: as the system does then, every monitored fence reads as reached, since the work
            // that was to write it will not run.
            for (auto& [handle, object] : syncObjects_) {
                if (object.kind == ddi::SyncObjectKind::MonitoredFence) {
                    SetFenceValue(object, UINT64_MAX);
                }
            }
        }
        for (const FenceWord& word : work->fenceWords) {
            memory_.WriteSignal(word.address, word.value);
        }
        return true;
    }
    if (auto* wait = std::get_if<SemaphoreWait>(&operation)) {
        SyncObject* semaphore = FindSync(wait->semaphore, ddi::SyncObjectKind::Semaphore);
        // A semaphore that no longer exists lets the wait pass, where blocking would hold up the
        // queue for good.
        if (semaphore && semaphore->count == 0) {
            return false;
        }
        if (semaphore) {
            --semaphore->count;
        }
        return true;
    }
    if (auto* signal = std::get_if<SemaphoreSignal>(&operation)) {
        if (SyncObject* semaphore = FindSync(signal->semaphore, ddi::SyncObjectKind::Semaphore)) {
            // A signal at the largest count is noted and dropped, and still counts as run so that
            // the queue moves on.
            if (semaphore->count == semaphore->maxCount) {
                Note("a semaphore signalled past its largest count");
            } else {
                ++semaphore->count;
            }
        }
        return true;
    }
    if (auto* wait = std::get_if<FenceWait>(&operation)) {
        // A fence at or past the value satisfies the wait: 7 is enough for 5. Unlike a semaphore
        // wait this takes nothing, so any number of contexts can wait for the same value.
        const SyncObject* fence = FindSync(wait->fence, ddi::SyncObjectKind::MonitoredFence);
        return !fence || FenceValue(*fence) >= wait->value;
    }
    // Address updates wait their turn in the queue, so they take effect after the work queued
    // before them in this context and ahead of the work behind them.
    if (auto* change = std::get_if<AddressUpdates>(&operation)) {
        for (const ddi::AddressUpdate& update : change->updates) {
            ApplyUpdate(update);
        }
        return true;
    }
    // The remaining kind. std::get throws for anything else, so a new kind of operation needs its
    // own branch above.
    const auto& signal = std::get<FenceSignal>(operation);
    if (const SyncObject* fence = FindSync(signal.fence, ddi::SyncObjectKind::MonitoredFence)) {
        SetFenceValue(*fence, signal.value);
    }
    return true;
}

}  // namespace yub::sim
