/*
 * Builds the hardware device, brings it to its starting state and takes it down again. The
 * constructor only derives values from the chip and the device's flags; InitHardware then makes
 * the sub-objects, finds the counter range, replaces the draw functions and fills the register
 * images. Those images are plain members that later validation edits and writes out, so nothing
 * set here reaches the hardware by itself. Sub-objects are held by raw pointers that the
 * destructor releases, also after a start that failed halfway. The device context and its services
 * have their own pair of create and destroy calls. The rest answers small requests about sync
 * objects, reserves, sample quality and flushing.
 */
#include "driver/hwl/device/hwl_device.h"

#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/sync_object.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/border_palette.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/ring_pool.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/view_images.h"
#include "driver/pipeline/hwl/services/hwl_services.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

// The room that a device's own writes hold in the primary buffer's second state group.
constexpr uint32_t kDeviceGroupDwords = 2;
// InitRamp divides by this count less one, so the ramp's last entry is exactly 1.
constexpr uint32_t kRampEntries = 0x400;
// A counter range of 0 bytes stands for this many.
constexpr uint32_t kDefaultCounterRangeBytes = 0x1000;

// Bits 8 to 10. The constructor takes this word for each chip that is not generation 130, later
// ones than 110 included.
constexpr uint32_t kMaskWordGen110 = 0x700;
// Bits 10 to 14, for generation 130 alone.
constexpr uint32_t kMaskWordGen130 = 0x7C00;

template <typename T>
void DestroySubObject(T*& object) {
    // The field is already null while the object's destructor runs, so code that reaches back
    // through the device finds no half-destroyed object.
    Delete(std::exchange(object, nullptr));
}

// Makes a sub-object and initialises it; E_OUTOFMEMORY without memory, else what its initialisation answers.
template <typename T, typename Init, typename... Args>
HResult Make(T*& object, Init init, Args&&... args) {
    UniquePtr<T> made = New<T>(std::forward<Args>(args)...);
    if (!made) {
        return kOutOfMemory;
    }
    const HResult result = static_cast<HResult>(init(*made));
    // The object goes into its field even when its initialisation failed, and the device's
    // destructor deletes it from there. The old pointer is overwritten without being deleted, so
    // the field must be empty on entry.
    object = made.release();
    return result;
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list. The register map
// and the mask word both read chip_, so chip_ must stay declared ahead of them.
HwlDevice::HwlDevice(const LayerCreateArgs& args)
    : DeviceBase(args, limits_, compileOptions_),
      chip_(ChipSettingsOf(args.device.GetAdapter())),
      registers_(chip_.IsGen120OrLater() ? packets::kSecondRegisterMap : packets::kFirstRegisterMap),
      maskWord_(chip_.IsGen130() ? kMaskWordGen130 : kMaskWordGen110) {
    const DdiDevice& device = args.device;
    const Adapter& adapter = device.GetAdapter();
    const ChipId chipId = adapter.Info().Chip();
    const CompilingDevice compiling = {.adapter = adapter,
                                       .isSecondary = device.IsSecondary(),
                                       .locks = device.Flags().Has(DeviceFlag::Locking),
                                       .allowsWorkers = device.Flags().Has(DeviceFlag::Locking),
                                       .createFlags = device.RuntimeCreateFlags()};
    FillCompileContextOptions(compileOptions_, &compiling, chipId.family, chipId.revision);
    // An empty table filled up with the defaults stands in until InitHardware has a draw emitter
    // to ask. A device whose InitHardware stops early keeps it.
    drawFunctions_ = WithDefaultDrawFunctions({});

    queues_ = {.ddiLevel = ToUnderlying(device.Level()),
               .firstQueueCapability = QueryFeature1(),
               .secondQueueCapability = QueryFeature2Extra(),
               .sharesContext = device.IsSecondary(),
               // Allocations have GPU virtual addresses wherever the kernel-mode driver can give them.
               .translatesAddresses = adapter.Info().Caps().supportsVirtualAddresses == 1,
               .countsSubmissions = true,
               .notifiesEngines = !device.Flags().Has(DeviceFlag::ThreadedLevel),
               // Draws reach their descriptor tables through the rings, which the constant engine fills.
               .fillsConstantStreams = true};
}

HwlDevice::~HwlDevice() {
    DestroySubObject(appendCounters_);
    DestroySubObject(descriptorTables_);
    DestroySubObject(constantBuffers_);
    DestroySubObject(drawEmitter_);
    DestroySubObject(inputAssembler_);
    DestroySubObject(registerShadow_);
    DestroySubObject(scissorImage_);
    DestroySubObject(streamOutTargets_);
    DestroySubObject(shaderState_);
    DestroySubObject(initialState_);
    DestroySubObject(viewportImage_);
    DestroySubObject(ringPool_);
    DestroySubObject(borderPalette_);
    DestroySubObject(perfPort_);
    // The buffers' last work is submitted while the device that they ask can still answer, and only once: a
    // submitted chunk still holds its commands.
    for (uint32_t slot = kSlotCount; slot-- > 0;) {
        // The loop's test compares the old value and then decrements, so the slots run from
        // kSlotCount - 1 down to 0: a count of 3 would give 2, 1, 0. A test of slot >= 0 would
        // never end with an unsigned counter.
        DestroyCmdBuf(slot);
    }
}

const ddi::GpuInfo& HwlDevice::GpuInfo() const {
    return GetAdapter().Info().Gpu();
}

const ddi::DeviceCallbacks& HwlDevice::Callbacks() const {
    return Device().Callbacks();
}

ddi::RuntimeDeviceHandle HwlDevice::RuntimeDevice() const {
    return Device().RuntimeHandle();
}

LockCs& HwlDevice::DeviceLock() {
    return Device().Lock();
}

ddi::SyncObjectHandle HwlDevice::CreateSyncObject(uint32_t maxCount) {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function.
    SyncObject* object = yub::CreateSyncObject(Device(), maxCount);
    NodeList<SyncObject*>& list = Device().SyncObjects();
    // ReleaseSyncObject finds objects through this list alone, so one that could not be inserted
    // is destroyed at once. The caller sees 0 for either failure.
    if (!object || !list.Insert(object, list.Head())) {
        DestroySyncObject(object);
        return 0;
    }
    return object->handle;
}

// Searches the device's list by handle; a handle that is not in it is ignored.
void HwlDevice::ReleaseSyncObject(ddi::SyncObjectHandle handle) {
    for (SyncObject* object : Device().SyncObjects()) {
        if (object->handle == handle) {
            Device().ReleaseSyncObject(object);
            // Returns straight after the release, so the loop never steps on from an object that
            // has just been released.
            return;
        }
    }
}

HResult HwlDevice::CreateDeviceContext() {
    context_ = HwlDeviceContext::Create(*this);
    if (!context_) {
        return kOutOfMemory;
    }
    // The services are built on the context, which must exist first. If they cannot be made, the
    // context stays in its field for DestroyDeviceContext.
    services_ = HwlDeviceServices::Create(*this, *context_);
    return services_ ? kOk : kOutOfMemory;
}

HwlContextServices* HwlDevice::ContextServices() const {
    return services_.get();
}

void HwlDevice::DestroyDeviceContext() {
    // The services go first because they were created with a reference to the context.
    services_.reset();
    Delete(std::exchange(context_, nullptr));
}

// Draws and dispatches share one validation of the dirty state.
void HwlDevice::ValidateState(bool) {
    ValidateState();
}

void HwlDevice::AddDrawReserve(uint32_t dwords, uint32_t allocations) {
    drawReserveDwords_ += dwords;
    drawReserveAllocations_ += allocations;
}

// Stops at the first failure and returns it; what was made until then stays in its fields for the
// destructor.
HResult HwlDevice::CreateSubObjects() {
    const HwlChipSettings& s = chip_;
    // Without the constant stream, both the descriptor tables and the ring pool are set up for the
    // CPU alone. They must agree, so both take this one value.
    const bool cpuOnly = !HasConstantStream(kConstantStream);
    const ddi::GpuCaps& caps = GetAdapter().Info().Caps();
    YUB_RETURN_IF_FAILED(Make(
        descriptorTables_,
        [&](HwlDescriptorTables& t) { return t.Init({.ramSize = caps.constantRamBytes, .cpuOnly = cpuOnly}); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        ringPool_,
        [&](RingPool& pool) {
            return pool.Init({.blockBytes = s.ringPoolBlockBytes,
                              .initialBlocks = s.ringPoolInitialBlocks,
                              .maxBlocks = s.ringPoolMaxBlocks,
                              .domains = s.descriptorDomains,
                              .alignment = 64,
                              .cpuOnly = cpuOnly});
        },
        MemoryManager()));
    YUB_RETURN_IF_FAILED(Make(
        drawEmitter_, [](HwlDrawEmitter& e) { return e.Init(); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        scissorImage_, [](HwlScissorImage&) { return kOk; }, *this));
    YUB_RETURN_IF_FAILED(Make(
        streamOutTargets_, [](HwlStreamOutTargets& t) { return t.Init(); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        shaderState_, [](HwlShaderState& state) { return state.Init(); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        initialState_, [](HwlInitialState& state) { return state.Init(); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        viewportImage_, [](HwlViewportImage&) { return kOk; }, *this));
    YUB_RETURN_IF_FAILED(Make(
        registerShadow_, [](HwlRegisterShadow& shadow) { return shadow.Init(); }, *this));
    ClearCacheWord();
    YUB_RETURN_IF_FAILED(Make(
        constantBuffers_, [](HwlConstantBuffers& b) { return b.Init(); }, *this));
    YUB_RETURN_IF_FAILED(Make(
        inputAssembler_, [](HwlInputAssembler& a) { return a.Init(); }, *this));
    return Make(
        borderPalette_, [](BorderPalette&) { return kOk; }, *this,
        BorderPalette::Args{.locking = Device().Flags().Has(DeviceFlag::Locking)});
}

void HwlDevice::FetchQueryWords() {
    if (chip_.IsGen110()) {
        const ddi::GpuCaps& caps = GetAdapter().Info().Caps();
        queryWords_ = {.base = caps.counterRangeBase, .bytes = caps.counterRangeBytes};
    } else {
        // Other generations ask the kernel-mode driver for the size, and their range starts at 0.
        ddi::CounterRangeRequest request;
        // A refused request leaves the size at 0, which stands for the default.
        static_cast<void>(Escape(std::as_writable_bytes(std::span(&request, 1)), false));
        queryWords_ = {.base = 0, .bytes = request.rangeBytes};
    }
    // Covers both sources: a size of 0 from the capabilities or from the request becomes 4096
    // bytes.
    if (queryWords_.bytes == 0) {
        queryWords_.bytes = kDefaultCounterRangeBytes;
    }
}

// The buffer's mode is put back on every way out, also where the device stops early.
HResult HwlDevice::InitHardware() {
    HwlCmdBuf& primary = Primary();
    primary.PushMode();
    HResult result = CreateSubObjects();
    if (Succeeded(result) && Settings().performanceExperiments) {
        result = Make(
            perfPort_, [](HwlPerfExperimentPort&) { return kOk; }, *this);
    }
    // A device below level 11.0 leaves here with success. It has its sub-objects but no append
    // counters, and keeps the default draw functions.
    if (Failed(result) || ToUnderlying(Device().Level()) < ToUnderlying(InterfaceLevel::Version11_0)) {
        primary.PopMode();
        return result;
    }
    if (const auto* parent = static_cast<const HwlDevice*>(ParentDevice()); IsSecondary() && parent) {
        // A secondary device uses the same counter range as its parent, whose words must therefore
        // be settled before this runs.
        queryWords_ = parent->queryWords_;
    } else {
        FetchQueryWords();
    }
    result = Make(
        appendCounters_,
        [&](HwlAppendCounters& counters) { return counters.Init(queryWords_.base, queryWords_.bytes); }, *this);
    primary.ReserveBudget(StateGroup::GraphicsState, kDeviceGroupDwords, 0, 0);
    primary.PopMode();
    // The result is looked at only now, so that a failure to make the counters still passes the
    // PopMode above.
    YUB_RETURN_IF_FAILED(result);

    // Every chunk of the main buffer carries the graphics references and state from the one before, the queries
    // that are active and their counting.
    primary.RequiredGroups() |= StateGroupBit(StateGroup::GraphicsAllocations) |
                                StateGroupBit(StateGroup::GraphicsState) | StateGroupBit(StateGroup::Queries) |
                                StateGroupBit(StateGroup::QueryManager);
    drawFunctions_ = WithDefaultDrawFunctions(drawEmitter_->Functions());
    SetDefaultImages();
    return kOk;
}

void HwlDevice::SetDefaultImages() {
    const HwlChipSettings& s = chip_;
    packets::kColourMode.Set(images_.colourControl, ToUnderlying(packets::ColourMode::Normal));
    packets::kColourRop3.Set(images_.colourControl, packets::kRop3Copy);
    if (!s.hierarchicalStencil) {
        // Assigns the whole word, so it must come before the depth field is set below; the other
        // way round, the depth override would be lost on a chip setting with both features off.
        images_.depthOverride = packets::kOverrideStencilMetadata(packets::kMetadataOverrideOff) |
                                packets::kOverrideSecondStencilMetadata(packets::kMetadataOverrideOff);
    }
    if (!s.hierarchicalDepth) {
        packets::kOverrideDepthMetadata.Set(images_.depthOverride, packets::kMetadataOverrideOff);
    }
    images_.centroidOrderFirst = packets::kCentroidOrderFirstEight;
    images_.centroidOrderLast = packets::kCentroidOrderLastEight;
    images_.sampleConfig = packets::kSampleConfigDefault;
    if (!s.IsGen110()) {
        images_.depthCount =
            (images_.depthCount & ~packets::kCountControlLaterCleared) | packets::kCountControlLaterFixed;
    }
    using packets::kModeControlPipeCode;
    using packets::kModeControlSettingField;
    const uint32_t pipeCode = s.pipeCount < packets::kModeControlFewestManyPipes ? packets::kModeControlFewPipesCode
                                                                                 : packets::kModeControlManyPipesCode;
    // The setting is capped at the largest value its field holds. DecideExportFlag later changes
    // only the export flag in this word, so the pipe code and the setting last.
    exportControl_ =
        kModeControlSettingField.With(kModeControlPipeCode.With(packets::kModeControlDeviceDefault, pipeCode),
                                      std::min(s.controlWordField, kModeControlSettingField.kMax));
}

uint32_t HwlDevice::SampleQualityHook(uint32_t sampleCount) {
    return sampleCount <= 1 ? 0 : FirstExtendedQuality(sampleCount);
}

void HwlDevice::InitRamp(Ramp& ramp) {
    ramp.word0 = 0;
    ramp.scale = 1.0f;
    ramp.word2 = 0;
    ramp.count = kRampEntries;
    for (uint32_t i = 0; i < ramp.count; ++i) {
        // Spreads the entries evenly from 0 to 1: entry 0 is 0, entry 512 is 512 / 1023 or about
        // 0.5005, and entry 1023 is 1.
        ramp.entries[i] = static_cast<float>(i) / static_cast<float>(ramp.count - 1);
    }
}

// Only a real change marks the state dirty; setting the same value again causes no new validation
// work.
void HwlDevice::SetMsaaStateWord(uint32_t value) {
    if (value != msaaStateWord_) {
        dirtyA_ |= kMetadataDirtyBit;
    }
    msaaStateWord_ = value;
}

uint32_t HwlDevice::EmitLocalProgramWord(uint32_t value) {
    Primary().WriteShaderReg(packets::kLocalStage.programWords + 1, value);
    return value;
}

// The parent's main buffer for a secondary device; null for a device that is not secondary or has
// no parent.
HwlCmdBuf* HwlDevice::SharedCmdBuf() const {
    const auto* parent = static_cast<const HwlDevice*>(ParentDevice());
    return IsSecondary() && parent ? parent->CmdBufInSlot(ToUnderlying(CmdBufSlot::Main)) : nullptr;
}

void HwlDevice::FlushAndWaitIdle() {
    HwlCmdBuf& primary = Primary();
    primary.Reserve(HwlCmdBuf::kFlushCachesDwords, 1);
    primary.WriteFlushCaches(true, true);
    // Taken before the flush, so that the wait is for the chunk that holds the cache flush and not
    // for one begun after it. Without a successful flush there is no wait.
    const uint32_t id = primary.RecordingId();
    if (primary.Flush(flush_reason::kWaitForSubmissions)) {
        primary.WaitIdle(id);
    }
}

}  // namespace yub
