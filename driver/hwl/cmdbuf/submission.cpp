/*
 * Hands the commands recorded in a chunk to the runtime and tracks when the hardware has finished
 * them. SubmitChunk drives it: it waits for the dependencies, places a fence, notes the submission
 * in slotRing_, submits and then advances the id. A submission id holds an epoch and a ring index,
 * so IsSubmissionDone can find the record and compare its fence value with the one the hardware
 * last wrote. Other buffers reach the same submission through PickSyncObject, which hands out
 * signals that FinishOwnSubmission made. Signals and waits both go through RequestSync, which
 * issues them at once or, in a buffer sharing a context, queues them in the chunk and flushes.
 */
#include <algorithm>
#include <cstring>

#include "driver/core/gpu_word.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"
#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/memory/memory_manager.h"
#include "platform/thread.h"
#include "support/not_built.h"

// A command buffer's hardware context, its submissions, their fences, and the synchronisation objects through which
// buffers of other engines wait for them.
namespace yub {
namespace {

constexpr uint32_t kMaxContextCommandBytes = 0x10000;
constexpr uint32_t kMaxContextListEntries = 0x400;
constexpr uint32_t kFencePageBytes = 4096;

// The node class of each engine kind; kinds outside the table have no node.
constexpr ddi::NodeClass kNodeOfEngine[kEngineKindCount] = {
    ddi::NodeClass::Universal,   ddi::NodeClass::Universal,   ddi::NodeClass::Copy0,       ddi::NodeClass::Copy0,
    ddi::NodeClass::Copy0,       ddi::NodeClass::Copy0,       ddi::NodeClass::Copy1,       ddi::NodeClass::Multimedia0,
    ddi::NodeClass::Multimedia1, ddi::NodeClass::Multimedia2, ddi::NodeClass::Multimedia3, ddi::NodeClass::Compute0};

uint32_t NodeOrdinal(const ddi::GpuInfo& info, uint32_t engineKind) {
    return engineKind < kEngineKindCount ? info.NodeOrdinal(kNodeOfEngine[engineKind]) : ddi::kNoNode;
}

}  // namespace

static ddi::ContextPrivateData MakePrivateData(const CmdBufHost& host, const CmdBufConfig& config,
                                               const CmdChunk& chunk) {
    using Flag = ddi::ContextPrivateData::Flag;
    const HwlChipSettings& s = host.ChipSettings();
    ddi::ContextPrivateData data{};
    data.flags.Set(Flag::UserModeDriver);
    // The distance from the first flagged kind is spread over two flag bits: the first flagged
    // kind sets neither, the next sets FirstKindBit, and a distance of 3 sets both. Kinds outside
    // the flagged range give 0.
    const uint32_t kindBits =
        IsFlaggedContextKind(config.contextKind) ? config.contextKind - kFirstFlaggedContextKind : 0;
    data.flags.Set(Flag::FirstKindBit, TestBit(kindBits, 0));
    data.flags.Set(Flag::SecondKindBit, TestBit(kindBits, 1));
    // Shader debugging takes precedence, so at most one of the two debug flags is set.
    if (s.shaderDebugging) {
        data.flags.Set(Flag::ShaderDebugging);
    } else if (s.contextDebugFlag) {
        data.flags.Set(Flag::Debug);
    }
    // The chunk's own size is capped: a main stream of 0x20000 bytes asks for 0x10000, one of
    // 0x8000 asks for 0x8000.
    data.commandBufferBytes = std::min(chunk.Sizes().streamBytes[0], kMaxContextCommandBytes);
    // A chunk with streams of its own hands over only their records in the context's space.
    if (config.flags.Has(CmdBufFlag::GpuVaSubmission)) {
        // Raises the size after the cap, so that the largest list of stream records fits however
        // small the main stream is.
        data.commandBufferBytes = std::max(data.commandBufferBytes, stream_list::kMaxBytes);
    }
    data.allocationListSize = std::min(chunk.Sizes().allocationEntries, kMaxContextListEntries);
    data.patchListSize = std::min(chunk.Sizes().patchEntries, kMaxContextListEntries);
    if (config.flags.Has(CmdBufFlag::ClientWord)) {
        data.clientWord = config.clientWord;
    }
    return data;
}

// Creates the context whose command space comes from the runtime. It needs chunk_, because the
// requested sizes are read from it.
bool HwlCmdBuf::CreateLegacyContext() {
    const ddi::ContextPrivateData data = MakePrivateData(host_, *config_, *chunk_);
    ddi::CreateContextArgs args{};
    args.common = {.nodeOrdinal = NodeOrdinal(host_.GpuInfo(), config_->engineKind),
                   .gpuMask = 1,
                   .flags = IsFlaggedContextKind(config_->contextKind) ? 1u : 0u,
                   .privateData = &data,
                   .privateDataSize = sizeof data};
    if (Failed(host_.Callbacks().createContext(host_.RuntimeDevice(), &args))) {
        // A failed call may still have filled in a handle. It is destroyed here, since
        // contextHandle_ does not take it and nothing else would release it.
        if (args.common.context) {
            const ddi::DestroyContextArgs destroy{args.common.context};
            host_.Callbacks().destroyContext(host_.RuntimeDevice(), &destroy);
        }
        return false;
    }
    contextHandle_ = args.common.context;
    space_ = args.space;
    return true;
}

// Unlike the legacy path this also works before a chunk exists; the private data then carries just
// the two flags set below and no sizes.
bool HwlCmdBuf::CreateVirtualContext() {
    ddi::ContextPrivateData data = chunk_ ? MakePrivateData(host_, *config_, *chunk_) : ddi::ContextPrivateData{};
    // MakePrivateData sets this flag too, but the branch without a chunk starts from empty data
    // and needs it here.
    data.flags.Set(ddi::ContextPrivateData::Flag::UserModeDriver);
    data.flags.Set(ddi::ContextPrivateData::Flag::VirtualAddresses);
    ddi::CreateVirtualContextArgs args{.nodeOrdinal = NodeOrdinal(host_.GpuInfo(), config_->engineKind),
                                       .gpuMask = 1,
                                       .flags = IsFlaggedContextKind(config_->contextKind) ? 1u : 0u,
                                       .privateData = &data,
                                       .privateDataSize = sizeof data};
    if (Failed(host_.Callbacks().createVirtualContext(host_.RuntimeDevice(), &args))) {
        if (args.context) {
            const ddi::DestroyContextArgs destroy{args.context};
            host_.Callbacks().destroyContext(host_.RuntimeDevice(), &destroy);
        }
        return false;
    }
    contextHandle_ = args.context;
    // The arguments of this call return no command space, so whatever an earlier legacy context
    // left here is dropped.
    space_ = {};
    return true;
}

void HwlCmdBuf::DestroyContext() {
    if (contextHandle_) {
        const ddi::DestroyContextArgs args{contextHandle_};
        host_.Callbacks().destroyContext(host_.RuntimeDevice(), &args);
        // Clearing the handle makes a second call do nothing.
        contextHandle_ = 0;
    }
}

// The old context is not destroyed here, and a successful creation overwrites contextHandle_, so
// DestroyContext has to come first. Renew runs only when there is a new context to record for.
bool HwlCmdBuf::RecreateContext() {
    const bool created = UsesVirtualContext() ? CreateVirtualContext() : CreateLegacyContext();
    if (created) {
        Renew();
    }
    return created;
}

// Moves on to the next fence value and id together, so that the two stay in step. When the index
// is at its last value the epoch goes up and the index restarts: with lowMask 7 and shift 3, id 23
// (epoch 2, index 7) is followed by 3 << 3 = 24 (epoch 3, index 0).
void HwlCmdBuf::AdvanceId() {
    ++fenceValue_;
    const CmdBufIdFormat& ids = config_->ids;
    const uint32_t id = submissionId_.load(std::memory_order_relaxed);
    // The release order publishes what was written before it: a thread that loads the new id with
    // acquire order also sees the ring record of the submission just made.
    submissionId_.store(ids.Index(id) == ids.lowMask ? (ids.Epoch(id) + 1) << ids.shift : id + 1,
                        std::memory_order_release);
}

// A buffer without a context of its own gets no fence, and that counts as success. The others take
// a monitored fence in VA mode, or else a mapped page that the submission's fence writes to.
bool HwlCmdBuf::CreateFence() {
    if (!state_.Has(State::OwnsContext)) {
        return true;
    }
    if (IsVaMode()) {
        ddi::CreateMonitoredFenceArgs args{.initialValue = 0, .gpuMask = 1};
        if (Failed(host_.Callbacks().createMonitoredFence(host_.RuntimeDevice(), &args))) {
            return false;
        }
        syncObject_ = args.fence;
        fenceCpuAddress_ = args.cpuAddress;
        fenceGpuAddress_ = args.gpuAddress;
    } else {
        const GpuCreateDesc desc{
            .size = kFencePageBytes, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}};
        fenceMemory_ = CreateObjectByType(host_.MemoryManager(), desc);
        std::byte* page = fenceMemory_ ? fenceMemory_->Map(kMapPersistently) : nullptr;
        if (!page) {
            // Dropping the memory leaves no half-made fence behind; the fence addresses are not
            // set yet.
            fenceMemory_.reset();
            return false;
        }
        // The page must read as zero before its first use, or a leftover value could pass for a
        // finished submission.
        std::fill_n(page, kFencePageBytes, std::byte{0});
        fenceCpuAddress_ = reinterpret_cast<const uint64_t*>(page);
        fenceGpuAddress_ = fenceMemory_->GetGpuAddress();
    }
    // Both kinds of fence start at zero, so the first submission needs a value above that; with
    // value 0 it would look finished at once.
    AdvanceId();
    return true;
}

uint64_t HwlCmdBuf::CompletedFence() const {
    // Without a fence this reads as 0, which no record with a non-zero fence value takes for
    // completion.
    return fenceCpuAddress_ ? ReadGpuWord(fenceCpuAddress_) : 0;
}

// Has to agree with what WriteFence returns for the same queue type, as PlaceFence gives back this
// many dwords and then takes the written size. Zero tells SubmitToRuntime that the engine has no
// fence packet.
uint32_t HwlCmdBuf::FenceSize() const {
    switch (config_->queueType) {
    case queue_type::kGraphics: return packets::kPacketDwords<packets::Opcode::EventWriteEop>;
    case queue_type::kCopy:
    case queue_type::kSecondCopy: return copy_engine::kFenceDwords;
    default: return 0;
    }
}

// The destination needs room for FenceSize() dwords; nothing here checks it. Queue types without a
// fence packet leave it untouched and return 0.
uint32_t HwlCmdBuf::WriteFence(uint32_t* destination, uint64_t address, uint64_t value) const {
    const bool gen110 = IsGen110();
    switch (config_->queueType) {
    case queue_type::kGraphics: {
        const uint32_t interrupt = gen110 ? packets::kFenceInterruptFamily110(true) : packets::kFenceInterrupt(true);
        const uint32_t control = packets::EndOfPipeControl(address, ToUnderlying(packets::EopData::Low32));
        return packets::WritePacket(
            destination,
            packets::Body<packets::Opcode::EventWriteEop>{.event = packets::kBottomOfPipeFenceEvent | interrupt,
                                                          .addressLow = Low32(address),
                                                          .control = control,
                                                          .dataLow = Low32(value),
                                                          .dataHigh = 0},
            {.compute = computeBit_ != 0});
    }
    case queue_type::kCopy:
    case queue_type::kSecondCopy: {
        std::ranges::copy(copy_engine::Fence(gen110, address, Low32(value)), destination);
        return copy_engine::kFenceDwords;
    }
    default: return 0;
    }
}

// The 64-bit value goes in as two references to the same memory, one for each half: 0x100000005
// gives 5 for the first and 1 for the second.
void HwlCmdBuf::RecordFenceReferences() {
    const uint32_t kind = ToUnderlying(ddi::PatchKind::FenceValue);
    const uint32_t none = ToUnderlying(ddi::PatchKind::None);
    AddAllocationRef(nullptr, fenceMemory_.get(), 0, Low32(fenceValue_), kind, 0, none, 0, 0);
    AddAllocationRef(nullptr, fenceMemory_.get(), 1, High32(fenceValue_), kind, 0, none, 0, 0);
}

bool HwlCmdBuf::Submit() {
    // False covers a lost submission as well as a buffer that had nothing to submit.
    return SubmitChunk() == SubmitResult::Submitted;
}

bool HwlCmdBuf::HasRecordedWork() const {
    if (!chunk_) {
        return false;
    }
    // Compares the room left with the room noted at the last renewal; any difference means that
    // something was recorded. The two constant streams count only where the configuration has
    // them.
    bool hasCommands = chunk_->Stream(0).remaining != remainingAtRenew_[0];
    for (uint32_t stream : {1u, 2u}) {
        const bool present =
            stream == 1 ? cfgFlags_.Has(CmdBufFlag::ConstantStream) : cfgFlags_.Has(CmdBufFlag::ConstantPreambleStream);
        hasCommands |= present && chunk_->Stream(stream).remaining != remainingAtRenew_[stream];
    }
    return hasCommands;
}

// The signals that no buffer took are taken back, so that the object counts from zero again. Null when the pool
// has one object.
HwlCmdBuf::SyncEntry* HwlCmdBuf::TakeBackUnusedSignals() {
    if (syncPool_.size() <= 1) {
        return nullptr;
    }
    SyncEntry* noted = &syncPool_[submissionId_ & config_->poolIndexMask];
    HeapVector<ddi::SyncObjectHandle> waits;
    // With three waiters and one signal taken, uses runs from 1 to 2 and the object is waited on
    // twice, once for each signal still pending.
    for (uint32_t use = noted->uses; use < config_->waiters; ++use) {
        if (!waits.PushBack(noted->object)) {
            break;
        }
    }
    // Marks the entry as used up, so that PickSyncObject offers nothing from it until
    // FinishOwnSubmission has signalled it again.
    noted->uses = config_->waiters;
    if (!waits.empty() && Failed(RuntimeWait(waits))) {
        Fail(kFail);
    }
    return noted;
}

// The submission waits for the unfinished submissions of the buffers that it depends on.
void HwlCmdBuf::WaitForDependencies() {
    for (uint32_t slot = 0; slot < config_->dependencyCount; ++slot) {
        HwlCmdBuf* other = config_->waitsFor[slot] ? host_.CmdBufInSlot(slot) : nullptr;
        // An id that the other buffer has not submitted yet does not count as done, so it reaches
        // PickSyncObject, which flushes that buffer first.
        if (!other || other == this || other->IsSubmissionDone(dependsOnIds_[slot])) {
            continue;
        }
        const SyncPick pick = other->PickSyncObject(dependsOnIds_[slot]);
        // A pick that is not usable has no signal left to wait for, so it is passed over.
        if (pick.usable && Failed(RuntimeWait(std::span(&pick.object, 1)))) {
            Fail(kFail);
        }
    }
}

// The room held back for the fence is given back, then the fence goes in: as references to patch, or written into
// the main stream where the submission carries GPU addresses.
void HwlCmdBuf::PlaceFence() {
    if (holdsBackFenceRoom_) {
        if (!IsVaMode()) {
            // Negative counts return entries: one allocation, as both references name the same
            // memory, and the patches of two references. This must come before the fence is
            // recorded, which takes them again.
            chunk_->TakeAllocationEntries(-1);
            chunk_->TakePatchEntries(-static_cast<int32_t>(2 * kPatchesPerReference));
        } else {
            chunk_->Stream(0).remaining += FenceSize();
        }
        holdsBackFenceRoom_ = false;
    }
    if (!IsVaMode() || !cfgFlags_.Has(CmdBufFlag::GpuVaSubmission)) {
        RecordFenceReferences();
    } else {
        StreamState& main = chunk_->Stream(0);
        const uint32_t size = WriteFence(main.write, fenceGpuAddress_, fenceValue_);
        main.write += size;
        main.remaining -= size;
    }
}

// Submits the chunk; true when the work is lost. An engine without a fence packet (FenceSize 0) writes nothing at
// the end of its work, so the runtime signals for it as for a submission without GPU addresses; otherwise nothing
// would ever end a wait for it.
bool HwlCmdBuf::SubmitToRuntime(uint32_t index) {
    const HResult result = chunk_->Submit(contextHandle_);
    bool lost = Failed(result);
    // The runtime signals the monitored fence itself when the stream carries no fence packet. It
    // is only asked after a successful submission, so the value cannot be reached for work that
    // was refused.
    const bool signalsThroughRuntime = !cfgFlags_.Has(CmdBufFlag::GpuVaSubmission) || FenceSize() == 0;
    if (!lost && IsVaMode() && signalsThroughRuntime && syncObject_) {
        lost = Failed(RuntimeSignal(std::span(&syncObject_, 1), std::span(&fenceValue_, 1)));
    }
    if (lost) {
        // Nobody may wait for work that will never run.
        Fail(Failed(result) ? result : kFail);
        // IsSubmissionDone looks at this mark before the fence, so a lost submission counts as
        // finished although its value is never written.
        slotRing_[index].done = true;
    }
    return lost;
}

// After the submission: the next id, a signal for each waiter on the noted object, and the dependencies cleared.
void HwlCmdBuf::FinishOwnSubmission(SyncEntry* noted) {
    AdvanceId();
    if (noted) {
        // One signal is made for each possible waiter because each pick uses one up; setting uses
        // to zero then opens them all to PickSyncObject.
        for (uint32_t use = 0; use < config_->waiters; ++use) {
            if (Failed(RuntimeSignal(std::span(&noted->object, 1)))) {
                Fail(kFail);
            }
        }
        noted->uses = 0;
    }
    dependsOnIds_ = {};
    if (host_.Queues().countsSubmissions) {
        host_.CountSubmission();
    }
}

HwlCmdBuf::SubmitResult HwlCmdBuf::SubmitChunk() {
    if (config_->contextKind == kNonSubmittingContextKind) {
        return SubmitResult::Nothing;
    }
    // Returning here leaves the id, the fence value and the noted dependencies as they are, so
    // they hold for the next submission that has work. It also ensures that chunk_ exists for the
    // steps below.
    if (!HasRecordedWork()) {
        return SubmitResult::Nothing;
    }
    // While this is above zero PickSyncObject returns nothing, which ends the recursion when two
    // buffers wait for each other and one flushes the other.
    ++submitBusy_;
    const bool ownsContext = state_.Has(State::OwnsContext);
    // Taken now because FinishOwnSubmission advances the id, while the ring record belongs to the
    // id being submitted.
    const uint32_t index = config_->ids.Index(submissionId_);
    SyncEntry* noted = nullptr;
    if (ownsContext) {
        // The order matters: the waits must reach the runtime before the work they hold back, and
        // the fence and its ring record must be in place before the chunk goes.
        noted = TakeBackUnusedSignals();
        WaitForDependencies();
        lastSubmittedId_ = submissionId_;
        PlaceFence();
        slotRing_[index] = {config_->ids.Epoch(submissionId_), fenceValue_, false};
    }
    const bool lost = SubmitToRuntime(index);
    if (ownsContext) {
        FinishOwnSubmission(noted);
    }
    --submitBusy_;
    return lost ? SubmitResult::Lost : SubmitResult::Submitted;
}

bool HwlCmdBuf::IsSubmissionDone(uint32_t id) {
    // The current id is still being recorded, so it cannot be done.
    if (state_.Has(State::SharesContext) || id == submissionId_) {
        return false;
    }
    LockGuard lock(host_.SubmissionLock());
    if (state_.Has(State::Untracked)) {
        return true;
    }
    SubmissionRecord& record = slotRing_[config_->ids.Index(id)];
    // The ring slot is shared by ids with the same index. With lowMask 7 and shift 3, ids 5 and 13
    // both use slot 5; once 13 is recorded the slot holds epoch 1, and 5, of epoch 0, is reported
    // as done.
    if (record.done || record.sequence != config_->ids.Epoch(id)) {
        return true;
    }
    if (record.fenceValue <= CompletedFence()) {
        // Remembers the answer, so that later questions need not read the fence.
        record.done = true;
        return true;
    }
    return false;
}

// The id must have been submitted already: IsSubmissionDone answers false for the current one, and
// the polling loop below would run until something else submits it.
void HwlCmdBuf::WaitIdle(uint32_t id) {
    // A buffer that shares its primary's context has no fence and counts none of its submissions, so nothing could
    // ever tell it that one is done, and waiting would never end: it returns once its work has gone to the runtime.
    if (state_.Has(State::SharesContext)) {
        return;
    }
    if (IsSubmissionDone(id)) {
        return;
    }
    if (IsVaMode() && syncObject_) {
        // The value comes from the ring because fenceValue_ has already moved on to the next
        // submission.
        const uint64_t value = slotRing_[config_->ids.Index(id)].fenceValue;
        const ddi::WaitFromCpuArgs args{1, &syncObject_, &value};
        if (Failed(host_.Callbacks().waitFromCpu(host_.RuntimeDevice(), &args))) {
            Fail(kFail);
        }
        return;
    }
    // Without a monitored fence there is nothing to block on, so the loop polls the fence memory
    // and gives up its time slice between reads.
    while (!IsSubmissionDone(id)) {
        platform::SleepMs(0);
    }
}

SubmissionIdFormat HwlCmdBuf::IdFormat() const {
    const CmdBufIdFormat& ids = config_->ids;
    return {.sequenceMask = ids.highMask, .sequenceShift = ids.shift, .indexMask = ids.lowMask};
}

SubmissionRecord* HwlCmdBuf::FindRecord(uint32_t index) {
    return index < slotRing_.size() ? &slotRing_[index] : nullptr;
}

void HwlCmdBuf::Signal(const SyncBatch& batch) {
    // The count is limited to the capacity of the batch's array, so a larger one cannot read past
    // its end.
    if (Failed(RuntimeSignal(std::span(batch.objects.data(), std::min(batch.count, SyncBatch::kCapacity))))) {
        Fail(kFail);
    }
}

void HwlCmdBuf::Wait(const SyncBatch& batch) {
    if (Failed(RuntimeWait(std::span(batch.objects.data(), std::min(batch.count, SyncBatch::kCapacity))))) {
        Fail(kFail);
    }
}

// The device asks every tenth frame; the chunk grows the streams that flushed more often than that.
void HwlCmdBuf::TrimCommandSpace(uint32_t threshold) {
    AdjustChunkSizes(threshold);
}

void HwlCmdBuf::TrimCurrentChunk() {
    chunk_->Trim();
}

HResult HwlCmdBuf::RuntimeSignal(std::span<const ddi::SyncObjectHandle> objects,
                                 std::span<const uint64_t> fenceValues) {
    return RequestSync(DeferredSyncRecord::Kind::Signal, objects, fenceValues);
}

HResult HwlCmdBuf::RuntimeWait(std::span<const ddi::SyncObjectHandle> objects, std::span<const uint64_t> fenceValues) {
    return RequestSync(DeferredSyncRecord::Kind::Wait, objects, fenceValues);
}

// A buffer without a context of its own does not hand the request to the runtime itself: its chunk keeps it, and the
// flush that follows at once submits the work recorded so far and then issues it. So a signal comes after the work
// recorded before it, and a wait before the work recorded after it, as in a buffer whose callers flush first.
HResult HwlCmdBuf::RequestSync(DeferredSyncRecord::Kind kind, std::span<const ddi::SyncObjectHandle> objects,
                               std::span<const uint64_t> fenceValues) {
    const auto count = static_cast<uint32_t>(objects.size());
    DeferredSyncRecord record{.kind = kind};
    if (fenceValues.empty()) {
        // The batch form copies the handles into an array of fixed size; more objects than it
        // holds are refused rather than cut off.
        if (objects.size() > record.request.batch.semaphores.size()) {
            return kFail;
        }
        record.request.batch = {contextHandle_, count, {}};
        std::ranges::copy(objects, record.request.batch.semaphores.begin());
    } else {
        if (fenceValues.size() != objects.size()) {
            return kInvalidArg;
        }
        // The long form keeps pointers to the caller's handles and values and to contextHandle_,
        // so those arrays must stay valid until the request has been issued.
        record.form = DeferredSyncRecord::Form::Long;
        if (kind == DeferredSyncRecord::Kind::Signal) {
            record.request.signal = {.count = count,
                                     .fences = objects.data(),
                                     .contextCount = 1,
                                     .contexts = &contextHandle_,
                                     .values = fenceValues.data()};
        } else {
            record.request.wait = {
                .context = contextHandle_, .count = count, .fences = objects.data(), .values = fenceValues.data()};
        }
    }
    // Checked before anything is queued, so that the caller learns of a missing callback here and
    // not after the flush.
    if (!CanIssue(host_.Callbacks(), record)) {
        return kFail;
    }
    if (!state_.Has(State::SharesContext)) {
        return IssueSyncRecord(host_, record);
    }
    YUB_RETURN_IF_FAILED(chunk_->QueueDeferredCallback(record));
    Flush(ToUnderlying(FlushReason::CrossQueueSignal));
    // On this path success means that the request was queued and the flush was called; the result
    // of the runtime's own call is not part of it.
    return kOk;
}

bool HwlCmdBuf::CreateSyncPool() {
    if (config_->waiters == 0 || !syncPool_.empty()) {
        return true;
    }
    std::optional<LockGuard> lock;
    if (config_->engineKind == 0) {
        lock.emplace(host_.DeviceLock());
    }
    if (!syncPool_.Resize(config_->poolSize)) {
        return false;
    }
    // Nothing has been signalled yet, so entries of a larger pool start as used up: picks find
    // nothing and TakeBackUnusedSignals has nothing to wait for. A single object is signalled on
    // demand and its count is not consulted.
    const uint32_t initialUses = syncPool_.size() > 1 ? config_->waiters : 0;
    for (SyncEntry& entry : syncPool_) {
        entry.object = host_.CreateSyncObject(config_->waiters);
        // A pool with a missing object would hand it out; it is made again whole by the next buffer that needs it.
        if (!entry.object) {
            DestroySyncPool();
            return false;
        }
        entry.uses = initialUses;
    }
    return true;
}

void HwlCmdBuf::DestroySyncPool() {
    for (const SyncEntry& entry : syncPool_) {
        // A pool whose creation stopped halfway still has empty entries.
        if (entry.object) {
            host_.ReleaseSyncObject(entry.object);
        }
    }
    syncPool_.Clear();
}

SyncPick HwlCmdBuf::PickSyncObject(uint32_t id) {
    if (syncPool_.empty() || submitBusy_ != 0) {
        return {};
    }
    if (syncPool_.size() == 1) {
        // The flush comes first so that the signal made for this caller follows the work recorded
        // so far. Each call makes a new signal, so there is no count to keep.
        Flush(flush_reason::kSyncObjectWanted);
        const ddi::SyncObjectHandle object = syncPool_[0].object;
        return {object, Succeeded(RuntimeSignal(std::span(&object, 1)))};
    }
    // The wanted work is still unsubmitted; flushing it lets FinishOwnSubmission signal the entry
    // that this id selects below.
    if (id == submissionId_) {
        Flush(flush_reason::kSyncObjectWanted);
    }
    std::optional<LockGuard> lock;
    if (cfgFlags_.Has(CmdBufFlag::LockedSyncPick)) {
        lock.emplace(host_.SubmissionLock());
    }
    SyncEntry& entry = syncPool_[id & config_->poolIndexMask];
    // Each pick uses up one signal: with two waiters the first two calls get a usable object, and
    // a third gets the handle marked as not usable.
    if (entry.uses < config_->waiters) {
        ++entry.uses;
        return {entry.object, true};
    }
    return {entry.object, false};
}

}  // namespace yub
