/*
 * Builds, resets and tears down the part of a device that does not depend on the hardware
 * generation. Create has the adapter's factory make the object and then runs Init, which brings
 * the services up in dependency order: memory manager, main command buffer, compile context,
 * internal operations, then the hardware layer's own part. The destructor takes them down again,
 * with the memory manager outlasting the command buffers. A secondary device borrows its parent's
 * memory manager instead of owning one, so ownMemoryManager_ tells who may start from scratch and
 * who may stop it.
 */
#include "driver/device/base/device_base.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_compute_host.h"
#include "driver/device/compile_options.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/object_factory.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/sync_object.h"
#include "driver/device/usage_tracker.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/stage_object_cache.h"
#include "driver/memory/staging_buffer_set.h"
#include "driver/memory/surface_address_client.h"

namespace yub {

DeviceLayer* DeviceBase::Create(const LayerCreateArgs& args) {
    DeviceBase* device =
        args.device.GetAdapter().Factory().CreateDevice(args.device, static_cast<DeviceBase*>(args.parent));
    if (!device) {
        return nullptr;
    }
    if (Failed(device->Init())) {
        // Destroy ends in Delete(this), so the pointer is dead after this call. Init may have
        // stopped at any step, which is why teardown has to cope with services that were not made.
        device->Destroy();
        return nullptr;
    }
    return device;
}

// Both references are kept, not copied: the objects they name must outlive the device, and Init
// writes its results through limits_.
DeviceBase::DeviceBase(const LayerCreateArgs& args, DeviceLimits& limits, CompileOptions& compileOptions)
    : DeviceLayer(args.device, args.parent, LayerKind::Hardware),
      limits_(limits),
      compileOptions_(compileOptions),
      cmdBufLock_(args.device.Flags().Has(DeviceFlag::Locking)),
      attachmentLock_(args.device.Flags().Has(DeviceFlag::Locking)) {}

DeviceBase::~DeviceBase() {
    // The library may still hold command buffers of the device.
    kwoDeviceReady_ = nullptr;
    // The published pointer is cleared before the object goes, so MadeKwoDevice answers null
    // during the teardown instead of a dying device.
    kwoDevice_.reset();
    // The library's blocks are memory of the device.
    computeLibraryReady_ = nullptr;
    computeHost_.reset();
    // The primary state is left once, however many primaries are still counted.
    if (primaryCount_ != 0) {
        LeavePrimaryState();
        primaryCount_ = 0;
    }
    uploadSet_.reset();
    secondUploadSet_.reset();
    compileContext_.reset();
    internalOps_.reset();
    if (memoryManager_ && ownMemoryManager_) {
        // Nothing waits for the command buffers from here on.
        memoryManager_->Stop();
    }
    addressClient_.reset();
    usageTracker_.reset();
    stageCache_.reset();
    // Testing before the decrement lets the unsigned counter end after slot 0 without wrapping: a
    // count of 3 would visit 2, 1, 0.
    for (uint32_t slot = kSlotCount; slot-- > 0;) {
        DestroyCmdBuf(slot);
    }
    ownMemoryManager_.reset();
    memoryManager_ = nullptr;
    if (!IsSecondary()) {
        powerFlags_ = {};
        SendPowerState();
    }
    scratch_.Clear();
}

Adapter& DeviceBase::GetAdapter() const {
    return Device().GetAdapter();
}

const ObjectFactory& DeviceBase::Factory() const {
    return GetAdapter().Factory();
}

const DriverSettings& DeviceBase::Settings() const {
    return GetAdapter().Settings();
}

bool DeviceBase::IsSecondary() const {
    return Device().IsSecondary();
}

HResult DeviceBase::Init() {
    stateValid_ = true;
    const DriverSettings& settings = Settings();
    if (settings.maxFramesInFlight != 0 && settings.presentWaitTimeoutMs != 0) {
        // Without a performance counter the waits have no limit.
        static_cast<void>(deadline_.Start(settings.presentWaitTimeoutMs));
    }

    // A Level10_1 device gets counts of 32 and 8, a Level11_1 device 32 and 64, and one below both
    // 16 and 8.
    const bool fromTier2 = Device().Tier() >= FeatureTier::Level10_1;
    limits_ = {.fromTier2 = fromTier2,
               .countByTier2 = fromTier2 ? 32u : 16u,
               .fromTier2Too = fromTier2,
               .countByTier4 = Device().Tier() >= FeatureTier::Level11_1 ? 64u : 8u};

    if (!IsSecondary()) {
        InitPowerState();
    }
    // This must come before the first command buffer, whose fallback path uses memoryManager_
    // without a null test.
    YUB_RETURN_IF_FAILED(CreateMemoryManager());
    YUB_RETURN_IF_FAILED(CreateFirstCmdBuf());
    YUB_RETURN_IF_FAILED(CreateShaderCompileContext());

    addressClient_.reset(Factory().CreateSurfaceAddressClient(*this));
    if (!addressClient_) {
        return kFail;
    }
    // The library may still come up later; its users ask it then.
    static_cast<void>(addressClient_->Init());

    YUB_RETURN_IF_FAILED(CreateInternalOps());
    if (settings.usageTracker) {
        usageTracker_ = UsageTracker::Create(*this);
        if (!usageTracker_) {
            return kFail;
        }
    }
    stageCache_ = StageObjectCache::Create(*this, settings.poolSetOption);
    if (!stageCache_) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(CreateAuxCmdBufs());
    YUB_RETURN_IF_FAILED(InitHardware());
    uploadSet_ = StagingBufferSet::CreateUpload(*this);
    if (!uploadSet_) {
        return kFail;
    }

    // Start comes after the last step that can fail. The destructor still calls Stop after an
    // earlier failure, so Stop can meet a manager that was not started.
    memoryManager_->Start();
    redundancyFilter_ = settings.redundancyFilter;
    contextWord_ = internalOps_->ContextWord();
    InitRegisterLists();
    return kOk;
}

HResult DeviceBase::CreateMemoryManager() {
    if (IsSecondary()) {
        memoryManager_ = ParentDevice() ? ParentDevice()->memoryManager_ : nullptr;
        return memoryManager_ ? kOk : kFail;
    }
    const Adapter& adapter = GetAdapter();
    const MemoryEnvironment environment = {.host = *this,
                                           .callbacks = Device().Callbacks(),
                                           .device = Device().RuntimeHandle(),
                                           .settings = Settings(),
                                           .gpuInfo = adapter.Info().Gpu(),
                                           .caps = adapter.Info().Caps(),
                                           .logOwner = &adapter};
    ownMemoryManager_ = New<GpuMemoryManager>(environment);
    if (!ownMemoryManager_) {
        return kOutOfMemory;
    }
    if (const HResult result = ownMemoryManager_->Init(); Failed(result)) {
        // memoryManager_ is not yet set here, so after this failure the destructor finds no
        // manager to stop.
        ownMemoryManager_.reset();
        return result;
    }
    memoryManager_ = ownMemoryManager_.get();
    return kOk;
}

// A first buffer that cannot submit by GPU virtual address is tried once more without that mode.
HResult DeviceBase::CreateFirstCmdBuf() {
    const HResult result = CreateCmdBuf(ToUnderlying(CmdBufSlot::Main), 0);
    if (Failed(result) && memoryManager_->UsesGpuVa()) {
        // The mode is switched off on the manager itself, so for a secondary device the change
        // also reaches the parent that shares it.
        memoryManager_->DisableGpuVa();
        return CreateCmdBuf(ToUnderlying(CmdBufSlot::Main), 0);
    }
    return result;
}

HResult DeviceBase::CreateShaderCompileContext() {
    compileContext_.reset(Factory().CreateShaderCompileContext(*this, compileOptions_));
    if (compileContext_ && !compileContext_->Init()) {
        compileContext_.reset();
    }
    return compileContext_ ? kOk : kFail;
}

HResult DeviceBase::CreateInternalOps() {
    internalOps_.reset(Factory().CreateInternalOpClient(*this));
    if (internalOps_ && Failed(internalOps_->Init())) {
        internalOps_.reset();
    }
    return internalOps_ ? kOk : kFail;
}

HResult DeviceBase::Reset() {
    primaryCount_ = 0;
    noDrawSincePresent_ = true;
    idleFrames_ = 0;
    drawSeen_ = false;
    drawsSinceFlush_ = 0;
    frameCount_ = 0;
    dirtyA_ = 0;
    dirtyB_ = 0;
    // Rebuilding in place returns the bindings to their initial values while references handed out
    // by Bindings() still name the same object.
    std::destroy_at(&bindings_);
    std::construct_at(&bindings_);
    // The words kept beside the bindings go with them; the hardware layer's own mode word stays its own.
    auxiliary_ = {};
    displayModeSwitch_ = 0;
    primarySurfaces_ = {};
    stateValid_ = true;
    if (DeviceCmdBuf* main = CmdBuf(CmdBufSlot::Main)) {
        YUB_RETURN_IF_FAILED(main->Reset());
    }
    if (addressClient_) {
        YUB_RETURN_IF_FAILED(addressClient_->Reset());
    }
    if (internalOps_) {
        YUB_RETURN_IF_FAILED(internalOps_->Reattach());
    }
    // The base hook answers kNotImpl, which ends Reset here; the upload set is reset only when the
    // hardware layer's override succeeds.
    YUB_RETURN_IF_FAILED(ResetHardware());
    if (uploadSet_) {
        uploadSet_->Reset();
    }
    return kOk;
}

void DeviceBase::Destroy() {
    if (sharedSync_) {
        Device().ReleaseSyncObject(std::exchange(sharedSync_, nullptr));
    }
    // RegisterListAction is virtual, so the mode is switched off before deletion: from the base
    // destructor the call would reach only the empty base body.
    if (mode_.modeFlags & ModeRecord::kModeOn) {
        RegisterListAction(register_list_action::kModeOff);
        mode_.modeFlags &= ~ModeRecord::kModeOn;
        powerFlags_.Clear(PowerFlag::RegisterListMode);
        SendPowerState();
    }
    Delete(this);
}

bool DeviceBase::QueryFeature1() const {
    return Device().Flags().Has(DeviceFlag::Locking) && Settings().uploadQueue && !IsSecondary();
}

// Only the adapter and the setting count here; the locking flag and the secondary test of
// QueryFeature1 are not repeated.
bool DeviceBase::QueryFeature2Extra() const {
    return GetAdapter().Info().Has(ddi::GpuFeature::SecondUploadQueue) && Settings().secondUploadQueue;
}

void DeviceBase::SetReapplyingState(bool reapplying) {
    // A repeated call must not save again. With the filter on, a second true would overwrite the
    // saved true with the current false, and the filter would stay off afterwards.
    if (reapplying == reapplying_) {
        return;
    }
    if (reapplying) {
        filterBeforeReapplying_ = std::exchange(redundancyFilter_, false);
    } else {
        redundancyFilter_ = filterBeforeReapplying_;
    }
    reapplying_ = reapplying;
}

uint32_t DeviceBase::ForwardToRecordObject(uint32_t word, const void* record) {
    if (!record) {
        return 0;
    }
    // The record must begin with an ObjectRecordHead, as nothing here checks its layout; a null
    // record or a null object gives 0.
    RecordedObject* object = static_cast<const ObjectRecordHead*>(record)->object;
    return object ? object->OnRecordCall(word, record) : 0;
}

void DeviceBase::ReadReportWord(uint32_t* out) {
    if (out) {
        *out = reportWord_;
    }
}

}  // namespace yub
