/*
 * Records commands for one engine in chunks, and submits a chunk that runs short and opens
 * another, so that packet writers just ask for room. Reserve, Emit and SpaceFor compare a request
 * with what is left; a shortage goes through Flush, which ends the emitted state groups, submits,
 * and calls Renew for the next chunk. State groups hold back room for their closing commands and
 * become due again after a flush. References to memory are listed with the chunk and gather the
 * submission ids that the work depends on. The first error stays in error_ until Reset.
 */
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"

#include <algorithm>
#include <iterator>

#include "driver/core/log/debug_log.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/registers.h"

namespace yub {
namespace {

// The patch entry that a chunk outside a virtual context keeps on its reserved allocation entry, known by value
// alone.
constexpr uint32_t kChunkReservedSlotId = 3;
constexpr uint32_t kChunkReservedOffset = 0x2000000;
// The patch kinds whose place takes a base register's address, in the units of packets::BaseAddress.
constexpr uint32_t kBaseAddressKinds[] = {83, 86};

}  // namespace

// Where the queues share a context, the new buffer borrows the configuration of the host's shared
// buffer, which must exist and outlive it, and engine kind 0 is the only one accepted. Otherwise
// the buffer gets a configuration of its own. Failure gives null.
UniquePtr<HwlCmdBuf> HwlCmdBuf::Create(CmdBufHost& host, const CmdBufCreateRequest& request) {
    UniquePtr<CmdBufConfig> config;
    CmdBufConfig* shared = nullptr;
    if (host.Queues().sharesContext) {
        HwlCmdBuf* primary = host.SharedCmdBuf();
        if (request.engineKind != 0 || !primary) {
            return nullptr;
        }
        shared = primary->config_;
    } else {
        config = BuildCmdBufConfig(host, request);
        if (!config) {
            return nullptr;
        }
    }
    UniquePtr<HwlCmdBuf> buffer = New<HwlCmdBuf>(host, shared ? *shared : *config);
    if (!buffer) {
        return nullptr;
    }
    // From here the buffer's destructor deletes the configuration; if the pointer kept it, the
    // failure path below would free it twice. In the shared case the pointer is already empty.
    config.release();
    if (!buffer->Init()) {
        if (buffer->state_.Has(State::OwnsContext) && buffer->chunk_ && buffer->contextHandle_) {
            buffer->Submit();
        }
        return nullptr;
    }
    return buffer;
}

// Copies the flags and the initial mode but also keeps a pointer to the configuration. ownsConfig_
// follows the same queue setting by which Create chooses between a borrowed and a new one.
HwlCmdBuf::HwlCmdBuf(CmdBufHost& host, CmdBufConfig& config)
    : host_(host),
      config_(&config),
      ownsConfig_(!host.Queues().sharesContext),
      cfgFlags_(config.flags),
      modeMask_(config.initialModeMask) {
    const HwlChipSettings& s = host.ChipSettings();
    if (s.IsGen110()) {
        configRegOpcode_ = packets::Opcode::SetConfigReg;
        configRegBase_ = packets::kConfigRegBase;
    } else {
        configRegOpcode_ = packets::Opcode::SetUConfigReg;
        configRegBase_ = packets::kUConfigRegBase;
    }
    useDmaData_ = s.IsGen130();
}

// Also runs after an Init that stopped halfway, so the fence memory and the sync object are tested
// before they are released. The configuration goes last, and a borrowed one is left to its owner.
HwlCmdBuf::~HwlCmdBuf() {
    if (fenceMemory_) {
        fenceMemory_->Unmap();
        fenceMemory_.reset();
    }
    if (syncObject_) {
        const ddi::DestroySyncObjectArgs args{syncObject_};
        host_.Callbacks().destroySyncObject(host_.RuntimeDevice(), &args);
    }
    DestroySyncPool();
    DestroyContext();
    chunk_.reset();
    if (ownsConfig_) {
        Delete(config_);
    }
}

bool HwlCmdBuf::IsGen110() const {
    return host_.ChipSettings().IsGen110();
}

bool HwlCmdBuf::IsGen130() const {
    return host_.ChipSettings().IsGen130();
}

bool HwlCmdBuf::IsVaMode() const {
    return host_.GpuInfo().features.Has(ddi::GpuFeature::VirtualAddressing);
}

// With one of the three conditions missing, Init creates a legacy context instead.
bool HwlCmdBuf::UsesVirtualContext() const {
    return host_.Queues().translatesAddresses && cfgFlags_.Has(CmdBufFlag::GpuVaSubmission) && IsVaMode();
}

// A virtual context is created before the chunk, a legacy one after it, and the fence follows
// both. Renew comes last, because it needs the chunk and decides by the state bits set here how
// much room to hold back.
bool HwlCmdBuf::Init() {
    const bool shares = host_.Queues().sharesContext;
    state_.Set(State::SharesContext, shares);
    state_.Set(State::OwnsContext, !shares);
    state_.Set(State::Untracked, shares || config_->contextKind != kNormalContextKind ||
                                     !host_.GpuInfo().features.Has(ddi::GpuFeature::TracksSubmissions));
    const bool isVirtual = UsesVirtualContext();
    if (isVirtual && !CreateVirtualContext()) {
        return false;
    }
    chunk_ = CreateCmdChunk(host_, *this, config_->chunk);
    if (!chunk_ || (!isVirtual && !CreateLegacyContext()) || !CreateFence()) {
        return false;
    }
    // A buffer for an engine kind other than 0 needs a sync pool. If it waits for slot 0, the
    // buffer there needs one too, and gets it now if its pool is still empty.
    if (config_->engineKind != 0) {
        if (!CreateSyncPool()) {
            return false;
        }
        HwlCmdBuf* primary = host_.CmdBufInSlot(0);
        if (config_->waitsFor[0] && primary && primary->syncPool_.empty() && !primary->CreateSyncPool()) {
            return false;
        }
    }
    Renew();
    return true;
}

// Keeps the first error and drops later ones, which may be mere consequences of it.
void HwlCmdBuf::Fail(HResult error) {
    if (Succeeded(error_)) {
        error_ = error;
    }
}

// Reacts to the step from unset to set alone, and the flag then stays up until ResetHazards. A
// PushMode and PopMode pair around a hook thus raises it if the saved mode has the field set:
// going to 0 is ignored, coming back from 0 counts.
void HwlCmdBuf::OnStateOwnerChange(uint32_t oldMask, uint32_t newMask) {
    if (!kOwnerChangeMode.Get(oldMask) && kOwnerChangeMode.Get(newMask)) {
        ownerChanged_ = true;
    }
}

void HwlCmdBuf::FillPadding(uint32_t count, uint32_t* destination) const {
    const HwlChipSettings& s = host_.ChipSettings();
    uint32_t filler = s.IsGen130() ? packets::kShortNop : packets::kType2Filler;
    // The copy queue overrides the choice by generation with fillers of its own.
    if (config_->queueType == queue_type::kCopy) {
        filler = s.IsGen110() ? packets::kCopyEngineFiller : packets::kCopyEngineFillerLater;
    }
    std::fill_n(destination, count, filler);
}

void HwlCmdBuf::ResetHazards() {
    predicateBit_ = 0;
    computeBit_ = 0;
    ownerChanged_ = false;
}

// Saves the mode and clears it for nested work. The depth is counted past the end of the array
// too, so that pushes and pops still pair up; a level that did not fit is not saved, and its pop
// keeps the mode then in force.
void HwlCmdBuf::PushMode() {
    if (modeStackDepth_ < modeStack_.size()) {
        modeStack_[modeStackDepth_] = modeMask_;
    }
    ++modeStackDepth_;
    if (modeMask_ != 0) {
        OnStateOwnerChange(modeMask_, 0);
        modeMask_ = 0;
    }
}

// Needs a matching PushMode or EnterMode. The depth is lowered before it is used as an index, so a
// pop at depth 2 restores entry 1.
void HwlCmdBuf::PopMode() {
    --modeStackDepth_;
    const uint32_t saved = modeStackDepth_ < modeStack_.size() ? modeStack_[modeStackDepth_] : modeMask_;
    if (saved != modeMask_) {
        OnStateOwnerChange(modeMask_, saved);
    }
    modeMask_ = saved;
}

// Does what PushMode does, but for a mode that the caller picks; PopMode ends it as well.
void HwlCmdBuf::EnterMode(uint32_t mode) {
    if (modeStackDepth_ < modeStack_.size()) {
        modeStack_[modeStackDepth_] = modeMask_;
    }
    ++modeStackDepth_;
    if (mode != modeMask_) {
        OnStateOwnerChange(modeMask_, mode);
        modeMask_ = mode;
    }
}

void HwlCmdBuf::AddReference(GpuMemoryObject& allocation, uint64_t address, uint32_t kind, uint32_t dwordIndex,
                             uint32_t highKind, uint32_t highIndex, uint32_t flags) {
    AddAllocationRef(chunk_->Stream(0).write, &allocation, 0, address, kind, dwordIndex, highKind, highIndex, flags);
}

void HwlCmdBuf::EmitPendingStreams(uint32_t mask) {
    if (mask & PendingStreamMask()) {
        EmitGroups(mask, 0, 0, 0);
    }
}

// Returns the write position without moving it; the caller writes at most the dwords it asked for
// and then reports the real count to CommitSpace. Null means that room is still lacking after the
// flush and the pending state.
uint32_t* HwlCmdBuf::SpaceFor(uint32_t dwords) {
    StreamState& state = chunk_->Stream(0);
    if (state.remaining < dwords) {
        Flush(flush_reason::kCommandSpace);
        ++flushCount_[0];
    }
    if (WantsPendingState()) {
        EmitPendingState(dwords, 0, 0);
    }
    return state.remaining >= dwords ? state.write : nullptr;
}

void HwlCmdBuf::CommitSpace(uint32_t dwords) {
    StreamState& state = chunk_->Stream(0);
    // Clamped, so that too large a count cannot wrap the unsigned remainder: 12 with 10 left moves
    // both values by 10.
    dwords = std::min(dwords, state.remaining);
    state.remaining -= dwords;
    state.write += dwords;
}

// Makes room for commands and their references together, before either is recorded, so that they
// end up in the same chunk. The result has a bit for each resource that ran short, and is 0 if
// this test caused no flush. It does not promise that the fresh chunk is large enough; Emit tests
// that again.
uint32_t HwlCmdBuf::Reserve(uint32_t dwords, uint32_t allocations, uint32_t stream) {
    uint32_t out = 0;
    CmdChunk& chunk = *chunk_;
    // This mode patches nothing, so dwords are the one resource tested.
    if (IsVaMode() && cfgFlags_.Has(CmdBufFlag::GpuVaSubmission)) {
        if (dwords > chunk.Stream(stream).remaining) {
            ++flushCount_[stream];
            out = ToUnderlying(Shortage::Dwords);
            Flush(flush_reason::kCommandSpace, stream);
        }
    } else {
        // A reference can take several entries: with a shift of 1, 3 allocations need 6. The patch
        // count is formed in 64 bits, since a wrapped product would pass for a small need.
        const uint32_t entries = allocations << entryShift_;
        const bool dwordsShort = dwords > chunk.Stream(stream).remaining;
        const bool patchesShort = uint64_t{entries} * kPatchesPerReference > chunk.PatchRemaining();
        const bool allocationsShort = entries > chunk.AllocationRemaining();
        // Later tests overwrite the reason, so the allocation list is reported ahead of the patch
        // list, and that ahead of command space. The returned bits still name every shortage.
        uint32_t reason = flush_reason::kCommandSpace;
        if (dwordsShort) {
            out |= ToUnderlying(Shortage::Dwords);
            ++flushCount_[stream];
        }
        if (patchesShort) {
            out |= ToUnderlying(Shortage::Patches);
            reason = flush_reason::kPatchList;
        }
        if (allocationsShort) {
            out |= ToUnderlying(Shortage::Allocations);
            reason = flush_reason::kAllocationList;
        }
        // Both lists share one counter, and a flush for want of both counts once.
        if (patchesShort || allocationsShort) {
            ++listFlushCount_;
        }
        if (out != 0) {
            Flush(reason, stream);
        }
    }
    // A flush has ended the emitted groups, so they are due again before the caller's commands.
    // The caller's need goes along, so that both are measured against the chunk together.
    if (WantsPendingState()) {
        EmitPendingState(dwords, allocations, stream);
    }
    return out;
}

uint32_t HwlCmdBuf::ReserveAll(uint32_t mainDwords, uint32_t constantDwords, uint32_t preambleDwords,
                               uint32_t allocations) {
    if (cfgFlags_.Has(CmdBufFlag::AdaptiveGrowth)) {
        const bool streamsGrew = chunk_->GrowByNeed({mainDwords, constantDwords, preambleDwords});
        const bool listsGrew = chunk_->GrowLists(recordedFreeSpace_ + allocations);
        StreamState& main = chunk_->Stream(0);
        // Room unchanged since Renew means that the stream is still untouched. The filler dword
        // gives the chunk something to submit, because Flush does not renew a chunk when there was
        // nothing in it, and the grown sizes would then have to wait.
        if ((streamsGrew || listsGrew) && main.remaining == remainingAtRenew_[0] && main.remaining > 0) {
            FillPadding(1, main.write);
            ++main.write;
            --main.remaining;
        }
    }
    // The allocations are counted with the main stream alone. The results are joined, so a bit
    // tells what ran short but not in which stream.
    uint32_t out = Reserve(mainDwords, allocations, 0);
    if (cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        out |= Reserve(constantDwords, 0, kConstantStream);
    }
    if (cfgFlags_.Has(CmdBufFlag::ConstantPreambleStream)) {
        out |= Reserve(preambleDwords, 0, kConstantPreambleStream);
    }
    return out;
}

// Claims room for one packet and returns its start, or null with kInvalidArg recorded. It tries
// the present chunk, then a fresh one and, with adaptive growth, a larger one.
uint32_t* HwlCmdBuf::Emit(uint32_t dwords, uint32_t stream) {
    StreamState& state = chunk_->Stream(stream);
    if (dwords > state.remaining) {
        Flush(flush_reason::kCommandSpace, stream);
        ++flushCount_[stream];
    }
    // Reached when the flush did not help. If 5000 dwords are wanted and a fresh chunk has 4096,
    // GrowByNeed raises the size, one filler dword makes the untouched chunk worth submitting, and
    // the second flush opens a chunk of the new size.
    if (dwords > state.remaining && cfgFlags_.Has(CmdBufFlag::AdaptiveGrowth)) {
        std::array<uint32_t, kMaxStreams> need{};
        need[stream] = dwords;
        if (chunk_->GrowByNeed(need) && state.remaining > 0 && state.remaining == remainingAtRenew_[stream]) {
            FillPadding(1, state.write);
            ++state.write;
            --state.remaining;
            Flush(flush_reason::kCommandSpace, stream);
        }
    }
    // Pending state uses up room itself, so the final test has to come after it.
    if (WantsPendingState()) {
        EmitPendingState(dwords, 0, stream);
    }
    // A packet is never split, and one that not even a fresh chunk holds is refused.
    if (dwords > state.remaining) {
        Fail(kInvalidArg);
        return nullptr;
    }
    uint32_t* place = state.write;
    state.write += dwords;
    state.remaining -= dwords;
    return place;
}

uint32_t* HwlCmdBuf::ReserveAndEmit(uint32_t dwords, uint32_t stream) {
    return Emit(dwords, stream);
}

// Open groups are forgotten without running their ChunkEnd hook. The submission id and the
// dependencies are set before Renew, which already tags rings and lists references with them. If
// the chunk cannot be reset, an earlier error stays and no new chunk is opened.
HResult HwlCmdBuf::Reset() {
    submissionId_ = 1;
    modeMask_ = config_->initialModeMask;
    modeStackDepth_ = 0;
    emittedGroups_ = 0;
    groupReserve_ = {};
    dependsOnIds_ = {};
    pendingReset_ = true;
    YUB_RETURN_IF_FAILED(chunk_->Reset());
    ResetHazards();
    error_ = kOk;
    Renew();
    return kOk;
}

// Turns an address into its distance from the start of the allocation: 0x10040 in an allocation at
// 0x10000 gives 0x40. For the base register kinds the offset comes in shifted units, so the
// allocation's address is shifted before the subtraction.
uint64_t HwlCmdBuf::TranslateAllocationAddress(GpuMemoryObject& allocation, uint32_t kind, uint64_t offset) const {
    if (ddi::IsNoPatchKind(kind)) {
        return offset;
    }
    uint64_t address = allocation.GetGpuAddress();
    if (std::ranges::find(kBaseAddressKinds, kind) != std::end(kBaseAddressKinds)) {
        address >>= packets::kBaseAddressShift;
    }
    return offset - address;
}

// Lists memory with the open chunk and, when it is new there, notes which submissions must finish
// first. A null allocation is ignored, which Renew relies on for streams without memory of their
// own.
void HwlCmdBuf::AddAllocationRef(uint32_t* write, GpuMemoryObject* allocation, uint32_t slotId, uint64_t offset,
                                 uint32_t kind, uint32_t dwordIndex, uint32_t secondKind, uint32_t secondDwordIndex,
                                 uint32_t driverFlags, uint32_t stream) {
    if (!allocation) {
        return;
    }
    const bool gpuVaSubmission = cfgFlags_.Has(CmdBufFlag::GpuVaSubmission);
    if (!gpuVaSubmission && host_.Queues().translatesAddresses) {
        offset = TranslateAllocationAddress(*allocation, kind, offset);
    }
    // The second place takes the high part of the address. Without the flag its kind is cleared,
    // and the entry describes the first place alone.
    if (secondKind != ToUnderlying(ddi::PatchKind::None)) {
        if (cfgFlags_.Has(CmdBufFlag::HighAddressPatches)) {
            driverFlags |= ddi::PatchLocation::kHasHighPart;
        } else {
            secondKind = ToUnderlying(ddi::PatchKind::None);
        }
    }
    const AllocationRef ref{allocation, slotId, offset, kind, dwordIndex, secondKind, secondDwordIndex, driverFlags};
    const CmdChunk::Listing listing =
        chunk_->AddAllocation(write, ref, High32(offset), stream, gpuVaSubmission, submissionId_);
    if (listing == CmdChunk::Listing::NoRoom) {
        // The commands would reach memory whose address the kernel-mode driver never patches.
        Fail(kInvalidArg);
        return;
    }
    // Memory that the chunk already lists has had its dependencies noted. The maximum below keeps
    // the latest id: with 7 noted for a slot, an allocation last used by 9 raises it to 9, and one
    // last used by 4 changes nothing.
    if (listing != CmdChunk::Listing::NewlyListed) {
        return;
    }
    // The submissions of other buffers that last used the allocation must finish before this one starts.
    for (uint32_t slot = 0; slot < config_->dependencyCount; ++slot) {
        if (config_->waitsFor[slot]) {
            dependsOnIds_[slot] = std::max(dependsOnIds_[slot], allocation->GetSlotSubmissionId(slot));
        }
    }
}

void HwlCmdBuf::EmitPendingState(uint32_t dwords, uint32_t allocations, uint32_t stream) {
    EmitGroups(~0u, dwords, allocations, stream);
}

// Has the host open those wanted groups that are required and not yet emitted, measured together
// with the caller's need. If the caller wants 100 dwords of a stream and two groups reserve 12 and
// 20 there, ChunkBegin is told 132, and 32 stay held back afterwards.
void HwlCmdBuf::EmitGroups(uint32_t wanted, uint32_t dwords, uint32_t allocations, uint32_t stream) {
    uint32_t groups = 0;
    // The hooks flush when the chunk is short; a second refusal in a fresh chunk would never end.
    for (uint32_t attempt = 0; attempt < 2; ++attempt) {
        emittingState_ = true;
        // Worked out anew for the second attempt, because a flush inside the hook ends emitted
        // groups and so makes more of them due.
        groups = requiredGroups_ & ~emittedGroups_ & wanted;
        GroupSpace total;
        total.dwords[stream] = dwords;
        total.allocations = allocations;
        for (uint32_t group = 0; group < kStateGroupCount; ++group) {
            if (groups & (1u << group)) {
                for (uint32_t s = 0; s < kMaxStreams; ++s) {
                    total.dwords[s] += groupReserve_[group].dwords[s];
                }
                total.allocations += groupReserve_[group].allocations;
            }
        }
        // The hook starts from mode 0, and the caller's mode returns after it.
        PushMode();
        const bool done = host_.ChunkBegin(*this, groups, total);
        PopMode();
        emittingState_ = false;
        if (done) {
            break;
        }
        if (attempt == 1) {
            Fail(kFail);
            return;
        }
    }
    // The reserves leave the visible room now, so that ordinary commands cannot use up what the
    // closing hook needs.
    for (uint32_t group = 0; group < kStateGroupCount; ++group) {
        if (groups & (1u << group)) {
            const GroupSpace& reserve = groupReserve_[group];
            for (uint32_t s = 0; s < kMaxStreams; ++s) {
                StreamState& state = chunk_->Stream(s);
                state.remaining -= std::min(state.remaining, reserve.dwords[s]);
            }
            chunk_->TakeAllocationEntries(static_cast<int32_t>(reserve.allocations));
            chunk_->TakePatchEntries(static_cast<int32_t>(reserve.allocations * kPatchesPerReference));
        }
    }
    // Marked once the hook has succeeded; a flush inside the hook must not end groups that are not
    // open yet.
    emittedGroups_ |= groups;
}

void HwlCmdBuf::EndChunkGroups(uint32_t groups) {
    groups &= emittedGroups_;
    if (groups == 0) {
        return;
    }
    // The held-back room returns before the hook runs, since the closing commands go into it.
    // Negative counts give list entries back.
    for (uint32_t group = 0; group < kStateGroupCount; ++group) {
        if (groups & (1u << group)) {
            const GroupSpace& reserve = groupReserve_[group];
            for (uint32_t s = 0; s < kMaxStreams; ++s) {
                chunk_->Stream(s).remaining += reserve.dwords[s];
            }
            chunk_->TakeAllocationEntries(-static_cast<int32_t>(reserve.allocations));
            chunk_->TakePatchEntries(-static_cast<int32_t>(reserve.allocations * kPatchesPerReference));
        }
    }
    PushMode();
    host_.ChunkEnd(*this, groups);
    PopMode();
    emittedGroups_ &= ~groups;
}

// Raises what a group holds back. For a group that is already open, the extra comes out of the
// current chunk at once, after a flush if room is short; for another it is just noted until
// EmitGroups takes it.
void HwlCmdBuf::ReserveBudget(StateGroup group, uint32_t dwords, uint32_t allocations, uint32_t stream) {
    GroupSpace& reserve = groupReserve_[ToUnderlying(group)];
    if (emittedGroups_ & StateGroupBit(group)) {
        StreamState& state = chunk_->Stream(stream);
        if (dwords > state.remaining || allocations > chunk_->AllocationRemaining() ||
            allocations * kPatchesPerReference > chunk_->PatchRemaining()) {
            Flush(flush_reason::kBudgetOrInit, stream);
        }
        // After a flush the group is no longer emitted, and its reserve is taken when it is emitted again.
        if (emittedGroups_ & StateGroupBit(group)) {
            state.remaining -= std::min(state.remaining, dwords);
            chunk_->TakeAllocationEntries(static_cast<int32_t>(allocations));
            chunk_->TakePatchEntries(static_cast<int32_t>(allocations * kPatchesPerReference));
        }
    }
    // Raised after the possible flush, because EndChunkGroups returns the whole reserve and would
    // otherwise give back room that was not taken.
    reserve.dwords[stream] += dwords;
    reserve.allocations += allocations;
}

// Lowers a reserve in stream 0, clamped to what it holds: releasing 50 dwords of 30 returns 30. An
// open group gives the room back to the chunk at once.
void HwlCmdBuf::ReleaseBudget(StateGroup group, uint32_t dwords, uint32_t allocations) {
    GroupSpace& reserve = groupReserve_[ToUnderlying(group)];
    dwords = std::min(dwords, reserve.dwords[0]);
    allocations = std::min(allocations, reserve.allocations);
    if (emittedGroups_ & StateGroupBit(group)) {
        chunk_->Stream(0).remaining += dwords;
        chunk_->TakeAllocationEntries(-static_cast<int32_t>(allocations));
        chunk_->TakePatchEntries(-static_cast<int32_t>(allocations * kPatchesPerReference));
    }
    reserve.dwords[0] -= dwords;
    reserve.allocations -= allocations;
}

uint64_t HwlCmdBuf::CommandAddress() const {
    GpuMemoryObject* memory = chunk_->StreamAllocation(0);
    return memory ? memory->GetGpuAddress() : 0;
}

// Unlike CommandAddress, this gives 0 without GPU address submission even if the stream has
// memory.
uint64_t HwlCmdBuf::StreamRingAddress() const {
    if (!cfgFlags_.Has(CmdBufFlag::GpuVaSubmission)) {
        return 0;
    }
    GpuMemoryObject* ring = chunk_->StreamAllocation(0);
    return ring ? ring->GetGpuAddress() : 0;
}

// Returns true only if the work was submitted. Lost work gives false, although a new chunk is
// opened all the same.
bool HwlCmdBuf::Flush(uint32_t reason, uint32_t stream) {
    DbgLog(LogEvent::CmdBufferFlush, config_->engineKind, stream, reason);
    // The closing commands belong to this chunk, so the groups end before it is submitted.
    EndChunkGroups(emittedGroups_);
    // Read before submitting, so that WaitIdle waits for this chunk even if the submission moves
    // submissionId_ on.
    const uint32_t id = submissionId_;
    // Held until the method returns, so Renew, the wait and the deferred requests run under it
    // too.
    LockGuard lock(host_.SubmissionLock());
    const SubmitResult result = SubmitChunk();
    // Lost work is dropped with its chunk, so that the writers always find the room that they asked for.
    if (result != SubmitResult::Nothing) {
        Renew();
    }
    const bool submitted = result == SubmitResult::Submitted;
    if (submitted && host_.ChipSettings().waitIdleAfterSubmit && state_.Has(State::OwnsContext)) {
        WaitIdle(id);
    }
    // The requests of a buffer without a context of its own follow the work that was recorded before them.
    if (const HResult issued = chunk_->RunDeferredCallbacks(); Failed(issued)) {
        Fail(issued);
    }
    RunDeferred();
    return submitted;
}

void HwlCmdBuf::Renew() {
    CmdChunk& chunk = *chunk_;
    // Begin comes first, because the entries and the room held back below are taken from what it
    // sets up.
    chunk.Begin();
    chunk.ReserveFirstEntry();
    holdsBackFenceRoom_ = false;
    const bool gpuVaSubmission = cfgFlags_.Has(CmdBufFlag::GpuVaSubmission);
    // Room for the fence is set aside in what the mode needs: list and patch entries without
    // virtual addressing, dwords of stream 0 with it. Otherwise writers could fill the chunk and
    // leave no place for the fence. With virtual addressing but no GPU address submission nothing
    // is held back, and holdsBackFenceRoom_ stays false.
    if (state_.Has(State::OwnsContext)) {
        if (!IsVaMode()) {
            chunk.TakeAllocationEntries(1);
            chunk.TakePatchEntries(2 * kPatchesPerReference);
            holdsBackFenceRoom_ = true;
        } else if (gpuVaSubmission) {
            StreamState& main = chunk.Stream(0);
            main.remaining -= std::min(main.remaining, FenceSize());
            holdsBackFenceRoom_ = true;
        }
    }
    // The chunk of that mode lists its memory by residency and has no patch list, whether or not the buffer owns its
    // context: a buffer that shares one has its rings made resident too, and patches nothing.
    if (IsVaMode() && gpuVaSubmission) {
        for (uint32_t stream : {2u, 1u, 0u}) {
            if (GpuMemoryObject* ring = chunk.StreamAllocation(stream)) {
                // Tags the ring with the id of the chunk being opened; AddAllocationRef reads such
                // ids to learn what to wait for.
                ring->SetSlotSubmissionId(config_->engineKind, submissionId_);
            }
        }
    } else {
        chunk.AddReservedPatch(kChunkReservedSlotId, kChunkReservedOffset, ddi::PatchKind::ChunkReserved);
        if (!gpuVaSubmission) {
            chunk.AddReservedPatch(config_->engineKind, 0, ddi::PatchKind::ContextSlot);
        } else {
            chunk.AddReservedPatch(0, 0, ddi::PatchKind::VirtualContext);
            for (uint32_t stream : {2u, 1u, 0u}) {
                AddAllocationRef(nullptr, chunk.StreamAllocation(stream), 2, 0,
                                 ToUnderlying(ddi::PatchKind::ContextSlot), 0, ToUnderlying(ddi::PatchKind::None), 0,
                                 0);
            }
            if (!state_.Has(State::SharesContext)) {
                AddAllocationRef(nullptr, chunk.ExtraAllocation(), 0, 0, ToUnderlying(ddi::PatchKind::ExtraRing), 0,
                                 ToUnderlying(ddi::PatchKind::None), 0, 0);
            }
        }
        chunk.Finalise();
    }
    if (cfgFlags_.Has(CmdBufFlag::AdaptiveGrowth)) {
        recordedFreeSpace_ = std::max(chunk.Stream(2).remaining, chunk.Stream(0).remaining);
    }
    // Noted after the room is held back, because Emit and ReserveAll compare it with the present
    // remainder to see whether a stream is untouched. A value from before would not match.
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        remainingAtRenew_[stream] = chunk.Stream(stream).remaining;
    }
}

// Turns the flushes counted since the last call into larger sizes. The count must exceed the
// threshold: with 4, a stream flushed 5 times is doubled and one flushed 4 times is not. Both
// kinds of counter are then cleared, so that each call judges its own stretch. Without adaptive
// growth nothing changes, the counters included.
void HwlCmdBuf::AdjustChunkSizes(uint32_t threshold) {
    if (!cfgFlags_.Has(CmdBufFlag::AdaptiveGrowth)) {
        return;
    }
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        if (flushCount_[stream] > threshold) {
            chunk_->GrowByDoubling(stream);
        }
    }
    if (listFlushCount_ > threshold) {
        chunk_->GrowAllLists();
    }
    flushCount_ = {};
    listFlushCount_ = 0;
}

// The padding dword that carries an allocation packet's or a listing's references.
constexpr uint32_t kReferenceCarrierDwords = 1;

// Submits a chunk at once for the sake of one reference; the filler dword is there to give that
// reference a place. Reserve comes first so that both land in the same chunk. If Emit fails,
// nothing is listed or flushed.
void HwlCmdBuf::EmitAllocationPacket(GpuMemoryObject& allocation) {
    Reserve(kReferenceCarrierDwords, 1);
    uint32_t* place = Emit(kReferenceCarrierDwords);
    if (!place) {
        return;
    }
    FillPadding(kReferenceCarrierDwords, place);
    AddAllocationRef(place, &allocation, 0, allocation.GetGpuAddress(), ToUnderlying(ddi::PatchKind::AllocationPacket),
                     0, ToUnderlying(ddi::PatchKind::None), 0, 0);
    Flush(flush_reason::kAfterAllocationPacket);
}

// Lists the references before it emits the dword, and so depends on Reserve having made room for
// both: a flush inside Emit would send the references off with an earlier chunk. The closing flush
// runs even if Emit gives null, and an empty span still submits the filler.
void HwlCmdBuf::SubmitListing(std::span<GpuMemoryObject* const> allocations, uint32_t kind, FlushReason reason) {
    Reserve(kReferenceCarrierDwords, static_cast<uint32_t>(allocations.size()));
    for (GpuMemoryObject* allocation : allocations) {
        AddAllocationRef(nullptr, allocation, 0, 0, kind, 0, ToUnderlying(ddi::PatchKind::None), 0, 0);
    }
    if (uint32_t* place = Emit(kReferenceCarrierDwords)) {
        FillPadding(kReferenceCarrierDwords, place);
    }
    Flush(reason);
}

}  // namespace yub
