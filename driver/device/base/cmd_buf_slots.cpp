#include <algorithm>
#include <iterator>

#include "driver/core/log/logger.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/submission_mark.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/object_factory.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/sync_object.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/staging_buffer_set.h"
#include "platform/thread.h"
#include "support/not_built.h"

namespace yub {
namespace {

// The layout that the command buffer mode setting chooses.
CmdBufRequest::Mode ModeOf(uint32_t setting) {
    using enum CmdBufRequest::Mode;
    switch (setting) {
    case DriverSettings::kFirstCommandBufferMode: return First;
    case DriverSettings::kNeverSubmittedCommandBuffers: return Second;
    case DriverSettings::kThirdCommandBufferMode: return Third;
    case DriverSettings::kFourthCommandBufferMode: return Fourth;
    case DriverSettings::kFifthCommandBufferMode: return Fifth;
    default: return Normal;
    }
}

// The three stream sizes, then the allocation and patch list lengths. Slots without sizes of their own get those
// that the hardware layer chooses.
std::array<uint32_t, 5> GetCmdBufSizes(uint32_t slot, const DriverSettings& s) {
    using enum CmdBufSlot;
    switch (static_cast<CmdBufSlot>(slot)) {
    case Upload: return {s.uploadMaxStreamSize, 0, 0, s.uploadMaxAllocations, s.uploadMaxPatches};
    case SecondUpload:
        return {s.secondUploadMaxStreamSize, 0, 0, s.secondUploadMaxAllocations, s.secondUploadMaxPatches};
    case Synced:
    case Extra: return {s.syncedStreamSize, 0, 0, s.syncedAllocations, s.syncedPatches};
    case LibraryCopy:
    case LibrarySecondCopy:
    case LibraryMultimedia:
    case LibrarySecondMultimedia:
    case LibraryThirdMultimedia:
    case LibraryFourthMultimedia: return {};
    case Last: return {s.lastEngineStreamSize, 0, 0, s.lastEngineAllocations, s.lastEnginePatches};
    default:
        return {s.mainMaxStreamSize, s.mainMaxSecondStreamSize, s.mainMaxThirdStreamSize, s.mainMaxAllocations,
                s.mainMaxPatches};
    }
}

SyncBatch BatchOf(ddi::SyncObjectHandle object) {
    SyncBatch batch;
    batch.objects[batch.count++] = object;
    return batch;
}

}  // namespace

HResult DeviceBase::CreateCmdBuf(uint32_t slot, uint32_t kind, std::span<const uint32_t> sizes) {
    CmdBufRequest request = {.slot = slot,
                             .kind = kind,
                             .mode = ModeOf(Settings().commandBufferMode),
                             .gpuVaMode = MemoryManager() && MemoryManager()->UsesGpuVa(),
                             .sizes = GetCmdBufSizes(slot, Settings())};
    for (size_t index = 0; index < std::min(sizes.size(), request.sizes.size()); ++index) {
        if (sizes[index] != 0) {
            request.sizes[index] = sizes[index];
        }
    }
    return CreateCmdBufFromDesc(&request);
}

HResult DeviceBase::CreateCmdBufFromDesc(const CmdBufRequest* request) {
    if (!request || request->slot >= kSlotCount || cmdBufs_[request->slot]) {
        return kInvalidArg;
    }
    cmdBufs_[request->slot].reset(Factory().CreateCmdBuf(*this, *request));
    return cmdBufs_[request->slot] ? kOk : kOutOfMemory;
}

void DeviceBase::DestroyCmdBuf(uint32_t slot) {
    if (DeviceCmdBuf* buffer = CmdBuf(slot)) {
        if (buffer->HasRecordedWork()) {
            buffer->Submit();
        }
        cmdBufs_[slot].reset();
    }
}

bool DeviceBase::HasAuxSlots() const {
    return Device().Flags().Has(DeviceFlag::Locking) && Settings().uploadQueue && !IsSecondary();
}

HResult DeviceBase::CreateAuxCmdBufs() {
    if (!HasAuxSlots()) {
        return kOk;
    }
    YUB_RETURN_IF_FAILED(CreateCmdBuf(ToUnderlying(CmdBufSlot::Upload), 0));
    if (QueryFeature2Extra()) {
        YUB_RETURN_IF_FAILED(CreateCmdBuf(ToUnderlying(CmdBufSlot::SecondUpload), 1));
    }
    secondUploadSet_ = StagingBufferSet::CreateSecond(*this);
    return secondUploadSet_ ? kOk : kFail;
}

void DeviceBase::CreateSyncedCmdBuf() {
    LockGuard guard(syncedSlotLock_);
    if (!Settings().syncedQueue || policies_.Has(ResourcePolicy::SyncedSlotExists)) {
        return;
    }
    const uint32_t slot = ToUnderlying(CmdBufSlot::Synced);
    if (Succeeded(CreateCmdBuf(slot, 1)) &&
        Succeeded(internalOps_->Attach(InternalOpClient::kSyncedQueue, {.buffer = CmdBuf(slot)}))) {
        SyncObject* object = CreateSyncObject(Device(), DdiDevice::kSyncObjectCount);
        NodeList<SyncObject*>& list = Device().SyncObjects();
        if (object && list.Insert(object, list.Head())) {
            policies_.Set(ResourcePolicy::SyncedSlotExists);
            sharedSync_ = object;
            return;
        }
        DestroySyncObject(object);
        internalOps_->ReleaseSubsink(InternalOpClient::kSyncedQueue);
    }
    DestroyCmdBuf(slot);
}

bool DeviceBase::EnsureSyncObject(SyncObject*& subresourceObject, bool wantsSync) {
    if (!wantsSync || !policies_.Has(ResourcePolicy::SyncedSlotExists)) {
        return false;
    }
    if (subresourceObject) {
        return true;
    }
    SyncObject* object = CreateSyncObject(Device(), DdiDevice::kSyncObjectCount);
    NodeList<SyncObject*>& list = Device().SyncObjects();
    if (!object || !list.Insert(object, list.Head())) {
        DestroySyncObject(object);
        return false;
    }
    subresourceObject = object;
    return true;
}

void DeviceBase::SyncMainToSyncedSlot() {
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    DeviceCmdBuf* synced = CmdBuf(CmdBufSlot::Synced);
    if (!main || !synced || !sharedSync_) {
        return;
    }
    main->Flush(FlushReason::CrossQueueSignal);
    const SyncBatch batch = BatchOf(sharedSync_->handle);
    main->Signal(batch);
    synced->Wait(batch);
}

// The main buffer waits for the signal of the call before, so that it never waits for work not yet submitted.
void DeviceBase::SyncSyncedSlotToMain(SyncObject* subresourceObject) {
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    DeviceCmdBuf* synced = CmdBuf(CmdBufSlot::Synced);
    if (!main || !synced) {
        return;
    }
    synced->Flush(FlushReason::CrossQueueSignal);
    if (subresourceObject) {
        synced->Signal(BatchOf(subresourceObject->handle));
    }
    if (lastWaited_) {
        main->Wait(BatchOf(lastWaited_->handle));
    }
    lastWaited_ = subresourceObject;
}

bool DeviceBase::IsSubmissionDone(const WaitSet& ids) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        DeviceCmdBuf* buffer = CmdBuf(slot);
        if (!buffer) {
            continue;
        }
        const uint32_t id = ids[slot];
        if (buffer->TreatsAllPending() || id == buffer->RecordingId()) {
            return false;
        }
        const SubmissionIdFormat format = buffer->IdFormat();
        LockGuard guard(submissionLock_);
        bool finished = buffer->TreatsAllFinished();
        if (!finished) {
            SubmissionRecord* record = buffer->FindRecord(format.Index(id));
            // A record that a later submission has taken over says that this one is done.
            finished = !record || record->done || record->sequence != format.Sequence(id);
            if (!finished && record->fenceValue <= buffer->CompletedFenceValue()) {
                record->done = true;
                finished = true;
            }
        }
        if (!finished) {
            return false;
        }
    }
    return true;
}

void DeviceBase::WaitSubmissions(const WaitSet& ids) {
    WaitSubmissionsTimed(ids, false);
}

void DeviceBase::WaitSubmissionsTimed(const WaitSet& ids, bool timed) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (DeviceCmdBuf* buffer = CmdBuf(slot); buffer && buffer->RecordingId() == ids[slot]) {
            buffer->Flush(FlushReason::SubmissionWait);
        }
    }
    if (timed) {
        deadline_.Restart();
    }
    while (!IsSubmissionDone(ids)) {
        platform::SleepMs(0);
        if (timed && deadline_.HasExpired()) {
            deadline_.Restart();
            return;
        }
    }
}

uint32_t DeviceBase::FlushAll(uint32_t flags) {
    static constexpr uint32_t kTrimAfterwards = 1 << 1;
    bool submitted = false;
    for (const UniquePtr<DeviceCmdBuf>& buffer : cmdBufs_) {
        if (buffer) {
            submitted |= buffer->Flush(FlushReason::All);
        }
    }
    if ((flags & kTrimAfterwards) && Settings().trimOnFlush) {
        TrimMemory();
    }
    return submitted ? 1 : 0;
}

uint32_t DeviceBase::FlushMain(uint32_t) {
    if (DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main)) {
        main->Flush(FlushReason::Main);
    }
    return 0;
}

HResult DeviceBase::FlushMainForPresent(SubmissionMarkRecord& record) {
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    if (!main) {
        return kFail;
    }
    main->Flush(FlushReason::HandedPresent);
    record.submissions = main->RecordedSubmissionIds();
    // The chunks keep nothing of their own for a present.
    return kOk;
}

SubmissionMark* DeviceBase::CreateSubmissionMark(uint32_t callerWord) {
    SubmissionMark* mark = Factory().CreateSubmissionMark(*this);
    if (mark) {
        static_cast<void>(mark->Init(callerWord));
    }
    return mark;
}

void DeviceBase::TrimUploadSets() {
    for (StagingBufferSet* set : {uploadSet_.get(), secondUploadSet_.get()}) {
        if (set) {
            set->Reset();
        }
    }
}

void DeviceBase::TrimMemory() {
    pendingOperations_.ReleaseSpare();
    scratch_.Clear();
    TrimUploadSets();
    // A chunk that still records work keeps its buffers: the frees that it carries wait for its submission.
    for (uint32_t slot = kSlotCount; slot-- > 0;) {
        if (DeviceCmdBuf* buffer = CmdBuf(slot); buffer && !buffer->HasRecordedWork()) {
            buffer->TrimCurrentChunk();
        }
    }
    if (internalOps_) {
        internalOps_->Flush();
    }
    if (compileContext_) {
        compileContext_->TrimCompilers();
    }
    if (memoryManager_) {
        memoryManager_->TrimCache(0);
    }
    TrimHardware();
    ResendPipelineState();
}

void DeviceBase::FrameTick() {
    ++frameCount_;
    const DriverSettings& settings = Settings();
    if (settings.trimBindingsPeriod != 0 && frameCount_ % settings.trimBindingsPeriod == 0) {
        TrimBindings();
    }
    if (settings.mainBufferTrimPeriod != 0 && frameCount_ % 10 == 0) {
        if (DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main)) {
            main->TrimCommandSpace(settings.mainBufferTrimPeriod * 10);
        }
    }
    if (!noDrawSincePresent_) {
        idleFrames_ = 0;
        noDrawSincePresent_ = true;
    } else {
        ++idleFrames_;
    }
    if (idleFrames_ != 0 && settings.idleKickPeriod != 0 && idleFrames_ % settings.idleKickPeriod == 0) {
        TrimUploadSets();
    }
    if (memoryManager_) {
        memoryManager_->FrameTick(frameCount_, idleFrames_);
    }
    // The multimedia library's reports are relayed with the frames, once the library is in use.
    if (KwoDevice* kwo = kwoDeviceReady_.load(std::memory_order_acquire)) {
        kwo->PollReports();
    }
}

bool DeviceBase::IsHwlSetting14Off() const {
    return !GetAdapter().Ddi().Settings().explicitResidency;
}

uint32_t DeviceBase::FindRecordingSlots(const WaitSet& ids, uint32_t& slot, DeviceCmdBuf*& buffer) const {
    uint32_t count = 0;
    for (uint32_t index = 0; index < kSlotCount; ++index) {
        if (DeviceCmdBuf* candidate = CmdBuf(index); candidate && candidate->RecordingId() == ids[index]) {
            slot = index;
            buffer = candidate;
            ++count;
        }
    }
    return count;
}

bool DeviceBase::WaitAuxSlots(uint32_t uploadId, uint32_t secondUploadId) {
    DeviceCmdBuf* upload = CmdBuf(CmdBufSlot::Upload);
    DeviceCmdBuf* secondUpload = CmdBuf(CmdBufSlot::SecondUpload);
    if ((secondUpload && secondUpload->RecordingId() == secondUploadId) ||
        (upload && upload->RecordingId() == uploadId)) {
        return true;
    }
    if (secondUpload) {
        secondUpload->WaitIdle(secondUploadId);
    }
    if (upload) {
        upload->WaitIdle(uploadId);
    }
    return false;
}

bool DeviceBase::FlushIfRecording(const WaitSet& ids, bool flush) {
    bool matched = false;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        DeviceCmdBuf* buffer = CmdBuf(slot);
        if (!buffer || buffer->RecordingId() != ids[slot]) {
            continue;
        }
        if (!flush) {
            return true;
        }
        buffer->Flush(FlushReason::MemoryObjectWait);
        matched = true;
    }
    return matched;
}

void* DeviceBase::TrackOwnedObject(const void* object) const {
    Logger* logger = Logger::Get();
    return logger ? logger->AddObject(object, &GetAdapter()) : nullptr;
}

void DeviceBase::SetPagingFence(uint32_t gpu, uint64_t value) {
    if (gpu < pagingFences_.size()) {
        pagingFences_[gpu] = std::max(pagingFences_[gpu], value);
    }
}

HResult DeviceBase::Escape(std::span<std::byte> request, bool hardwareAccess) {
    return Device().EscapeRaw(request.data(), static_cast<uint32_t>(request.size()), hardwareAccess, 0);
}

void DeviceBase::ResendMainQueueState(uint32_t stateCase) {
    constexpr uint32_t kAllocations = StateGroupBit(StateGroup::GraphicsAllocations);
    constexpr uint32_t kGraphics = StateGroupBit(StateGroup::GraphicsState);
    constexpr uint32_t kCompute = StateGroupBit(StateGroup::ComputeState);
    // The groups that each case sends again; a larger case sends all three.
    constexpr std::array<uint32_t, 4> kGroupsOfCase = {kAllocations, kGraphics, kCompute,
                                                       kAllocations | kGraphics | kCompute};
    DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main);
    if (!main) {
        return;
    }
    main->InvalidateState(kGroupsOfCase[std::min<uint32_t>(stateCase, kGroupsOfCase.size() - 1)]);
}

}  // namespace yub
