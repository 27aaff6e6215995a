#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "driver/core/containers/node_list.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/core/system/timing.h"
#include "driver/device/base/binding_state.h"
#include "driver/device/base/cmd_buf_slot.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/device/base/hardware_requests.h"
#include "driver/device/formats/format_description.h"
#include "driver/device/layers/device_layer.h"
#include "driver/device/resources/resource_records.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/tables/presentation_table.h"
#include "support/flag_set.h"

namespace yub {

class Adapter;
class DdiDevice;
class DeviceResource;
class ResourceAttachment;
class Subresource;
class HwlContextServices;
class ComputeLibraryBinding;
class DeviceComputeHost;
class InternalOpClient;
class KwoDevice;
struct DisplayMode;
struct PrimaryModeDesc;
class ObjectFactory;
class Query;
class ShaderCompileContext;
class StageObjectCache;
class StagingBufferSet;
class SurfaceAddressClient;
class TileRecord;
class UsageTracker;
struct CompileOptions;
struct DriverSettings;
struct SyncObject;

// The register-list mode's commands to the hardware layer.
namespace register_list_action {
// At each present while the mode is on.
constexpr uint32_t kPresent = 0;
constexpr uint32_t kModeOn = 1;
constexpr uint32_t kModeOff = 2;
// When a frame is marked.
constexpr uint32_t kMarkedFrame = 3;
}  // namespace register_list_action

// What the device tells the hardware layer about its limits, by feature tier.
struct DeviceLimits {
    bool fromTier2 = false;
    uint32_t countByTier2 = 16;  // 32 from tier 2 on.
    bool fromTier2Too = false;
    uint32_t countByTier4 = 8;  // 64 from tier 4 on.
};

// The bits that the device reports to the kernel-mode driver with its power state.
enum class PowerFlag : uint32_t {
    First = 1 << 0,
    Second = 1 << 1,
    HardwareAccess = 1 << 2,
    Primary = 1 << 3,
    RegisterListMode = 1 << 4,
};
using PowerFlags = FlagSet<PowerFlag>;

// How the device treats resources, as the multimedia library and the settings set it.
enum class ResourcePolicy : uint32_t {
    KeepFlaggedFromDraws = 1 << 0,
    RefuseFlaggedPresents = 1 << 1,
    NoVideoMemoryBudget = 1 << 2,
    SyncedSlotExists = 1 << 3,
};
using ResourcePolicies = FlagSet<ResourcePolicy>;

// The submission ids that a caller waits for, by command-buffer slot.
using WaitSet = SubmissionIds;

// The GPU memory that AllocGpuMemory hands out.
struct GpuMemoryRecord {
    GpuMemoryPtr memory;
    uint64_t gpuAddress = 0;
    uint32_t size = 0;
};

// A record of the scratch buffer.
struct ScratchRecord {
    std::array<uint32_t, 6> words;
};

// The state of the register-list mode, as slot 261 reports it.
struct ModeRecord {
    static constexpr uint32_t kNotProbed = 0xFFFFFFFF;
    enum Support : uint32_t { Unsupported = 0, QueryFailed = 1, Supported = 2 };

    // Status flags.
    static constexpr uint32_t kUnitAnswered = 1 << 2;
    static constexpr uint32_t kCapabilityKnown = 1 << 4;
    // Mode flags.
    static constexpr uint32_t kUnitFlagOne = 1 << 0;
    static constexpr uint32_t kModeOn = 1 << 1;
    static constexpr uint32_t kUnitFlagTwo = 1 << 2;

    uint32_t status = 0;
    uint32_t modeFlags = 0;
    uint32_t support = 0;
    uint32_t capabilityByte = 0;
    std::array<uint32_t, 13> reported{};
};
static_assert(sizeof(ModeRecord) == 17 * 4);

// A list of register values that the kernel-mode driver supplies for the register-list mode.
struct RegisterList {
    static constexpr uint32_t kMaxEntries = 6;
    // The last two lists are one list of the kernel-mode driver; its last entry waits for its bits to be clear in
    // the first of them and set in the second.
    static constexpr uint32_t kWaitsForClearBits = 5;
    static constexpr uint32_t kWaitsForSetBits = 6;

    // A register, the bits of it that the entry keeps (or waits for), and the bits it sets (or, in the entry that
    // waits, whether it waits for them to be set).
    struct Entry {
        uint32_t reg = 0;
        uint32_t mask = 0;
        uint32_t value = 0;
    };
    static constexpr uint32_t kEntryWords = 3;

    uint32_t count = 0;
    std::array<Entry, kMaxEntries> entries{};
};

class SubmissionMark;
struct SubmissionMarkRecord;

// An object that a caller's record names, which answers calls made on the record through the device.
class RecordedObject {
public:
    virtual uint32_t OnRecordCall(uint32_t word, const void* record) = 0;

protected:
    ~RecordedObject() = default;
};

// The head of such a record: a word of the caller's, then the object (null for none).
struct ObjectRecordHead {
    uintptr_t callerWord = 0;
    RecordedObject* object = nullptr;
};

// The draws and dispatches of the device interface, each written by the hardware layer's draw hook of its kind.
enum class DrawKind : uint32_t {
    Draw,
    DrawIndexed,
    DrawInstanced,
    DrawIndexedInstanced,
    DrawAuto,
    Dispatch,
    DispatchIndirect,
    DispatchIndirectSecond,
    DispatchIndirectThird,
};

// What a draw or dispatch was given: its argument words in order, or an argument buffer and the offset in it.
struct DrawArguments {
    std::array<uint32_t, 5> words{};
    DeviceResource* buffer = nullptr;
    uint32_t offset = 0;
};

// The generation-independent half of the hardware device: the last layer of every device's chain. It owns the
// command buffers, the memory manager, the compile context and the other services of the device; the hardware
// layer's device classes derive from it and override its hooks.
class DeviceBase : public DeviceLayer, public MemoryHost {
public:
    static constexpr uint32_t kSlotCount = kCmdBufSlotCount;
    static constexpr uint32_t kRegisterListCount = 7;
    static constexpr uint32_t kGammaCapsWords = ddi::kGammaCapsWords;
    static constexpr HResult kModeUnsupported = static_cast<HResult>(0x887B0002);
    static constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005);

    // The creator of the hardware layer in the chain: the hardware layer makes the device, which is then initialised.
    // Null on any failure.
    static DeviceLayer* Create(const LayerCreateArgs& args);

    DeviceBase(const LayerCreateArgs& args, DeviceLimits& limits, CompileOptions& compileOptions);
    ~DeviceBase() override;

    HResult Init();

    HResult Reset() override;
    void Destroy() override;

    // The device's own operations of the interface.
    void SetPrimitiveTopology(uint32_t topology) override;
    void Draw(uint32_t vertexCount, uint32_t firstVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, uint32_t baseVertex) override;
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                       uint32_t firstInstance) override;
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, uint32_t baseVertex,
                              uint32_t firstInstance) override;
    void DrawAuto() override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(DeviceResource* arguments, uint32_t offset) override;
    void DispatchIndirectSecond(DeviceResource* arguments, uint32_t offset) override;
    void DispatchIndirectThird(DeviceResource* arguments, uint32_t offset) override;
    uint32_t FlushAll(uint32_t flags) override;
    HResult CheckKwoSupport(uint32_t kind, const uint32_t* words) override;
    HResult ReportMemoryResource(const void* resource, uint32_t word) override;
    uint32_t FlushMain(uint32_t ignored) override;
    HResult QueryDeviceInfo(DeviceQueryRecord* record) override;
    uint32_t DefaultPair(DefaultPairRecord& record) override;
    uint32_t DefaultLevels(DefaultLevelsRecord& record) override;
    uint32_t ForwardToRecordObject(uint32_t word, const void* record) override;
    uint32_t RegisterListHook() override { return ModeFrameHook(); }
    void ReadReportWord(uint32_t* out) override;
    HResult SetRegisterListMode(uint32_t enable) override;
    void ReadModeCounter(uint64_t* out) override;
    HResult ResetModeCounter() override;
    void GetModeInfo(uint32_t* out) override;
    void MarkModeFrame() override;

    // What the device's chain, adapter and settings are.
    Adapter& GetAdapter() const;
    const ObjectFactory& Factory() const;
    const DriverSettings& Settings() const;
    bool IsSecondary() const;
    // The parent device's hardware device, for a secondary device.
    DeviceBase* ParentDevice() const { return static_cast<DeviceBase*>(Parent()); }

    // For the hardware layer's feature query.
    bool QueryFeature1() const;
    bool QueryFeature2Extra() const;

    // Command-buffer slots and submissions.
    DeviceCmdBuf* CmdBuf(uint32_t slot) const { return slot < kSlotCount ? cmdBufs_[slot].get() : nullptr; }
    DeviceCmdBuf* CmdBuf(CmdBufSlot slot) const { return CmdBuf(ToUnderlying(slot)); }
    // Non-zero sizes take the place of the slot's own, in the order of CmdBufRequest::sizes.
    HResult CreateCmdBuf(uint32_t slot, uint32_t kind, std::span<const uint32_t> sizes = {});
    HResult CreateCmdBufFromDesc(const CmdBufRequest* request);
    void DestroyCmdBuf(uint32_t slot);
    HResult CreateAuxCmdBufs();
    void CreateSyncedCmdBuf();
    bool EnsureSyncObject(SyncObject*& subresourceObject, bool wantsSync);
    void SyncMainToSyncedSlot();
    void SyncSyncedSlotToMain(SyncObject* subresourceObject);
    // Sends the main queue's state again with its next packet: case 0 its graphics allocation references, 1 its
    // graphics state, 2 its compute state, and 3 (and every case above) all three. Queries are not begun again, as
    // nothing ended them.
    void ResendMainQueueState(uint32_t stateCase);
    bool IsSubmissionDone(const WaitSet& ids) override;
    void WaitSubmissions(const WaitSet& ids) override;
    void WaitSubmissionsTimed(const WaitSet& ids, bool timed);
    void TrimMemory();
    void FrameTick();
    // Flushes the main command buffer and reports the submissions that its work waited for.
    HResult FlushMainForPresent(SubmissionMarkRecord& record);
    // A mark of the main command buffer's submissions, whatever its initialisation answered; null without memory.
    SubmissionMark* CreateSubmissionMark(uint32_t callerWord);

    // What the memory objects ask.
    bool IsHwlSetting14Off() const;
    uint32_t FindRecordingSlots(const WaitSet& ids, uint32_t& slot, DeviceCmdBuf*& buffer) const;
    bool WaitAuxSlots(uint32_t uploadId, uint32_t secondUploadId);
    bool FlushIfRecording(const WaitSet& ids, bool flush) override;
    void* TrackOwnedObject(const void* object) const;
    void SetPagingFence(uint32_t gpu, uint64_t value) override;
    uint64_t PagingFence(uint32_t gpu) const { return gpu < pagingFences_.size() ? pagingFences_[gpu] : 0; }
    HResult Escape(std::span<std::byte> request, bool hardwareAccess) override;

    // Services.
    void InitPowerState();
    void EnterPrimaryState();
    void LeavePrimaryState();
    HResult SendPowerState();
    void SetPowerFlags(uint32_t flags);
    bool IsKwoFormat(uint32_t format);
    HResult AllocGpuMemory(uint32_t size, bool local, GpuMemoryRecord& out);
    ScratchRecord* EnsureScratch(uint32_t count);
    // The resource tracker's record of the engines in use; without a tracker, which no device has, nothing.
    void NoteEngineSlot(uint32_t /*slot*/) {}
    // Whether a draw reaches the rasteriser: a pixel shader or a depth or stencil test, unless the geometry shader
    // rasterises no stream.
    bool IsRasterizing() const;
    // Whether the vertex, geometry or pixel stage reads the subresource, or it starts a bound vertex or index buffer.
    bool IsSubresourceBound(const Subresource& subresource) const;
    HResult ResourceListA(const void* record) const;
    HResult ResourceListB(const void* record) const;

    // The register-list mode.
    const ModeRecord& Mode() const { return mode_; }
    const RegisterList& GetRegisterList(uint32_t index) const { return registerLists_[index]; }
    uint64_t FrameCounter() const { return frameCounter_; }
    void PaceFrame();

    PowerFlags GetPowerFlags() const { return powerFlags_; }
    ResourcePolicies Policies() const { return policies_; }
    const DeviceLimits& Limits() const { return limits_; }
    CompileOptions& GetCompileOptions() const { return compileOptions_; }
    ShaderCompileContext* CompileContext() const { return compileContext_.get(); }
    GpuMemoryManager* MemoryManager() const { return memoryManager_; }
    InternalOpClient* InternalOps() const { return internalOps_.get(); }
    SurfaceAddressClient* AddressClient() const { return addressClient_.get(); }
    UsageTracker* Tracker() const { return usageTracker_.get(); }
    StageObjectCache* StageCache() const { return stageCache_.get(); }
    StagingBufferSet* UploadSet() const { return uploadSet_.get(); }
    StagingBufferSet* SecondUploadSet() const { return secondUploadSet_.get(); }
    bool IsStateValid() const { return stateValid_; }
    // What a queue's fresh submission in a context of its own must be given again, as the groups of the dirty words.
    struct QueueStateRecord {
        uint32_t state = 0;
        uint32_t extra = 0;
    };
    // Indexed by the queue's case, its command buffer's queue type; larger cases count as the last.
    static const std::array<QueueStateRecord, 4> kQueueStateRecords;
    // Re-sends the queue's state record: its groups are issued again through the device's chain before the next draw
    // or dispatch, outside the submission that asked for them.
    void ReapplyQueueState(uint32_t queueCase);
    QueueStateRecord PendingQueueState() const { return {pendingState_.load(), pendingExtra_.load()}; }
    bool IsReapplyingState() const { return reapplying_; }
    // While the saved state is issued again the setters store it whatever they hold, since they hold that state.
    void SetReapplyingState(bool reapplying);

    LockCs& CmdBufLock() { return cmdBufLock_; }
    LockCs& SubmissionLock() { return submissionLock_; }
    LockCs& MarkLock() { return markLock_; }
    LockCs& AttachmentLock() { return attachmentLock_; }

    // The multimedia device, made on first use; null when the library cannot make it.
    KwoDevice* GetKwoDevice();
    // The multimedia device when it has been made, without making it.
    KwoDevice* MadeKwoDevice() const { return kwoDeviceReady_.load(std::memory_order_acquire); }

    // The pipeline-state setters. Each stores into the binding state, reports uses to the usage tracker or prepares
    // the resources itself, and says what changed through one notification.
    void SetInputLayout(ElementLayout* layout) override;
    void SetVertexBuffers(uint32_t first, uint32_t count, DeviceResource* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
    void SetIndexBuffer(DeviceResource* buffer, uint32_t format, uint32_t offset) override;
    void SetShader(BindStage stage, DeviceChild* shader) override;
    void SetShaderWithInterfaces(BindStage stage, DeviceChild* shader, uint32_t count, const uint32_t* instances,
                                 const uint32_t* second) override;
    void SetConstantBuffers(BindStage stage, uint32_t first, uint32_t count, DeviceResource* const* buffers,
                            const uint32_t* firstConstants, const uint32_t* constantCounts) override;
    void SetSamplers(BindStage stage, uint32_t first, uint32_t count, SamplerState* const* samplers) override;
    void SetStreamOutTargets(uint32_t count, uint32_t clearCount, DeviceResource* const* buffers,
                             const uint32_t* offsets) override;
    void SetRasterizerState(RasterizerState* state) override;
    void SetViewports(uint32_t count, uint32_t clearCount, const Viewport* viewports) override;
    void SetScissorRects(uint32_t count, uint32_t ignored, const ScissorRect* rects) override;
    void SetBlendState(BlendState* state, const float* blendFactor, uint32_t sampleMask) override;
    void SetDepthStencilState(DepthStencilState* state, uint32_t stencilReference) override;
    void SetCondition(Query* object, uint32_t value) override;
    void SetResourceMinLod(DeviceResource* resource, float minLod) override;
    void SetShaderResources(BindStage stage, uint32_t first, uint32_t count, View* const* views) override;
    void SetUnorderedAccessViews(View* const* views, const uint32_t* initialCounts, uint32_t first,
                                 uint32_t count) override;
    void SetOutputViews(View* const* views, const uint32_t* initialCounts, uint32_t first, uint32_t count,
                        uint32_t previousFirst, uint32_t previousCount) override;
    void SetRenderTargets(View* const* views, uint32_t count, uint32_t clearCount, View* depthStencil) override;
    void SetStreamOutTarget(DeviceResource* buffer, uint32_t offset, uint32_t index);
    void SetRenderTarget(View* view, uint32_t slot, uint32_t initialCount);
    void SetDepthStencilView(View* view);
    // Before a dispatch is written.
    void PrepareDispatch();
    // Issues the saved state again where the settings ask for it on every draw, or a queue asked for it since.
    void ReissueState();
    // Issues every piece of saved state again, whatever was asked for since.
    void ReapplyAllState();
    // After a resource's memory was replaced: its bindings are written again.
    void RebindResource(DeviceResource& resource);
    // Lower the counts of the binding state to one past the last slot still bound.
    void TrimStageCounts(StageBindings& stage);
    void TrimInputCounts();
    void TrimOutputCounts();
    void TrimBindings();
    // Takes a resource that is going away out of every binding, so that nothing refers to it afterwards.
    void UnbindResource(DeviceResource& resource);
    // The same for a view that is going away.
    void UnbindView(View& view);
    const BindingState& Bindings() const { return bindings_; }
    DirtyFlagsA DirtyWordA() const { return DirtyFlagsA::FromBits(dirtyA_); }
    DirtyFlagsB DirtyWordB() const { return DirtyFlagsB::FromBits(dirtyB_); }
    bool IsRedundancyFilterOn() const { return redundancyFilter_; }

    HResult MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) override;
    void DestroyMultimediaView(uint32_t slot, View* view) override;

    // Small state that the hardware layer reads; each entry ends in the hardware layer's answer.
    uint32_t QueryAuxiliaryState(uint32_t* record) override;
    uint32_t SetAuxiliaryWord(uint32_t word) override;
    uint32_t SetFirstAuxiliaryFloat(float value) override;
    uint32_t SetSecondAuxiliaryFloat(float value) override;
    uint32_t SetAuxiliaryBlock(const uint32_t* words) override;
    uint32_t SetSecondAuxiliaryWord(uint32_t word) override;
    uint32_t SetDisplayModeSwitch(uint32_t value) override;
    void SetAuxiliaryTriple(uint32_t first, uint32_t second, uint32_t third) override;
    uint32_t ReadPrimaryMemoryWord(uint32_t* out) override;
    // A word of the hardware layer's state; the answer is the hardware layer's.
    uint32_t SetStateWord(uint32_t value) override { return StateWordChanged(value); }
    const AuxiliaryState& Auxiliary() const { return auxiliary_; }

    // Operations that the hardware layer answers, through the hooks below.
    uint32_t CreateExtraQueue() override;
    HResult SendResourceIdentity(uint32_t word, DeviceResource* resource) override;
    HResult EnterCommandMode(uint32_t value, uint32_t mode) override;
    void LeaveCommandMode() override;
    HResult SetCommandModeAllocations(const ExtraAllocations* allocations) override;
    HResult GetShaderDebugElf(const uint32_t* request, ShaderDebugImage* result) override;
    void FreeDriverBlock(void* block) override;
    void ResourceMemoryOp245(DeviceResource* resource, void* record) override;
    void ResourceMemoryOp246(DeviceResource* resource, void* first, void* second) override;
    uint32_t HardwareOperation(DeviceOp op, void* arguments) override;
    uint32_t IsResourceBusy(DeviceResource* resource) override;
    uint32_t MatchPresentResources(DeviceResource* first, DeviceResource* second, uint32_t unused,
                                   uint32_t* out) override;
    void GetCounterInfo(uint32_t* info) override;
    HResult CheckCounter(const void* counter, uint32_t* type, uint32_t* activeCounters) override;
    // The gamma capabilities of the output: the hardware layer fills the runtime's record.
    HResult GetGammaCaps(const GammaCapsRequest* request) override { return GammaCapsHook(request->caps); }
    // Set by the hardware layer while its special command mode is on.
    bool CommandModeEnabled() const { return commandModeEnabled_; }

    // Display modes, the adapter's description and the compute library.
    HResult GetDisplayModeList(DisplayModeRequest* request) override;
    void GetAdapterDescription(const AdapterDescriptionRequest* request) override;
    uint32_t IsComputeInteropSupported() override;
    HResult GetBufferGpuAddress(DeviceResource* resource, uint64_t* address) override;
    HResult SubmitToComputeLibrary(uint32_t count, RingQueue<GpuMemoryObject*>* allocations) override;
    HResult FinishComputeLibrary() override;
    // All modes, or their number when `modes` is null; `count` is the array's capacity on the way in.
    HResult QueryDisplayModes(uint32_t& count, DisplayMode* modes);
    // Takes the refresh rate of a mode of the same size when no mode matches the description exactly.
    HResult CompleteModeRefreshRate(PrimaryModeDesc& desc);
    ComputeLibraryBinding* GetComputeInteropContext();

    // Resources, their CPU access, copies and presents.
    DeviceResource* CreateResource(ResourceRequest* request) override;
    DeviceResource* CreateResourceFromArgs(const AllocationOpenArgs* args, uint32_t runtimeWord,
                                           void* runtimeResource) override;
    DeviceResource* OpenResource(DeviceResource* resource, uint32_t handle) override;
    void DestroyResource(DeviceResource* resource) override;
    void MapSubresource(ResourceObject* resource, uint32_t index, uint32_t type, uint32_t flags,
                        MappedSubresource* out) override;
    void MapSubresourceWithWord(ResourceObject* resource, uint32_t index, uint32_t type, uint32_t flags,
                                MappedSubresource* out, uint32_t word) override;
    void Map(DeviceResource* resource, uint32_t index, uint32_t type, uint32_t flags, MappedSubresource* out);
    void Unmap(DeviceResource* resource, uint32_t index) override;
    void MapForWrite(DeviceResource* resource, uint32_t index, uint32_t type, uint32_t word, MappedSubresource* out,
                     uint32_t lastWord);
    void UnmapDirect(DeviceResource* resource, uint32_t index, uint32_t word) override;
    void RenameIfDiscard(DeviceResource* resource, uint32_t index, const RenameRecord* record) override;
    void UpdateSubresource(DeviceResource* resource, uint32_t index, const ddi::Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) override;
    void UpdateSubresourceDirect(DeviceResource* resource, uint32_t index, const ddi::Box* box, const void* data,
                                 uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) override;
    void FlushPendingResource(DeviceResource* resource) override;
    void CopyTextureRegion(DeviceResource* destination, uint32_t destinationIndex, uint32_t x, uint32_t y, uint32_t z,
                           DeviceResource* source, uint32_t sourceIndex, const ddi::Box* box) override;
    void CopyResource(DeviceResource* destination, DeviceResource* source) override;
    void ResolveSubresource(DeviceResource* destination, uint32_t destinationIndex, DeviceResource* source,
                            uint32_t sourceIndex, uint32_t format) override;
    HResult Present(const PresentRecord* record) override;
    uint32_t PresentCopy(const PresentCopyRecord* record) override;
    HResult ReportMemoryOne(DeviceResource* resource, uint32_t index) override;
    HResult ReportMemoryList(const ResourceWordsRecord* record) override;
    HResult RotateResourceIdentities(const ResourceArrayRecord* record) override;
    HResult SubmitMemoryListA(ResourceObject* const* resources, uint32_t count, uint32_t flags) override;
    HResult SubmitMemoryListB(ResourceObject* const* resources, uint32_t* words, uint32_t count) override;
    void SetCpuWriteMark(DeviceResource* resource, uint32_t on) override;
    void AliasingBarrier(DeviceResource* before, View* beforeView, DeviceResource* after, View* afterView) override;

    // Internal creation, as staging copies, companions and the multimedia library need it. Null on failure, which
    // is never reported to the runtime.
    DeviceResource* CreateResourceFromDesc(const ResourceRequest* request);
    DeviceResource* CreateResourceCore(ResourceRequest& request);
    DeviceResource* AllocResourceObject(const ResourceRequest& request, HResult& result);
    void DestroyResourceObject(DeviceResource* resource);
    void ChooseMemoryDomains(const DeviceResource& resource, uint32_t creationFlags, SegmentList& out) const;
    HResult TranslateAllocation(const AllocationOpenArgs& args, uint32_t runtimeWord, void* runtimeResource,
                                ResourceRequest& out, SubresourceExtent& extent, uint32_t& tileWord,
                                PrimaryDesc& primary) const;
    GpuMemoryPtr CreateResourceMemory(DeviceResource& resource, ResourceMemoryRecord& record);
    bool IsWithinBudget(uint64_t bytes) const;
    void AddAttachment(DeviceResource& resource, ResourceAttachment& object);
    void RemoveAttachment(DeviceResource& resource, ResourceAttachment& object);
    HResult BuildResourceDesc(ResourceDescription& description, const ResourceRequest& request);
    void DescribePrimaryPlanes(ResourceDescription& description, const ResourceRequest& request);
    // The second-plane answer of the kernel-mode driver for a primary surface.
    struct PrimaryPlanes {
        bool planesBit = false;
        PlaneArrangement arrangement = PlaneArrangement::None;
        uint32_t gap = 0;
    };
    PrimaryPlanes QueryPrimaryPlanes(const PrimaryDesc& primary);
    // The compression answer of the same request; 0 when it fails.
    uint32_t QueryPrimaryCompressionWord(const PrimaryDesc& primary);

    void MapResource(DeviceResource& resource, uint32_t index, MapType type, uint32_t flags, MappedSubresource& out);
    void UnmapResource(DeviceResource& resource, uint32_t index);
    void CopyRegion(CopyDesc& copy);
    // E_INVALIDARG when the box does not lie in the subresource or the memory does not hold what the copy moves.
    HResult CopyBuffer(const BufferCopyDesc& copy);
    void ResolveInternal(ResolveRecord& record);
    void MarkPresentSource(DeviceResource& resource, uint32_t index);
    void AfterDraw();
    // Counts draws towards the flush that the settings ask for after so many, flushing `buffer` then.
    void CountDraws(DeviceCmdBuf& buffer, uint32_t count);
    // Marks the whole pipeline state changed, so that the next draw or dispatch writes all of it again.
    void ResendPipelineState() {
        dirtyA_ = ~0u;
        dirtyB_ = ~0u;
    }
    // After an internal operation that wrote the main buffer's registers behind the device's state: what the device
    // thinks unchanged is no longer in them.
    virtual void InternalWorkWroteState() { ResendPipelineState(); }
    void NoteDrawWrites();
    // Registers a notification of the kind about the resource on the main command buffer; without room for it, the
    // notification runs at once.
    void DeferResourceWork(DeviceResource& resource, uint32_t kind);
    void ThrottlePresent(uint32_t frames);
    DeviceResource* GetPresentCopy(DeviceResource& resource);
    DeviceResource* GetRegionCompanion(DeviceResource& resource, const ddi::Box& box);
    HResult ExportToKwo(DeviceResource& resource);
    // The upload paths of CPU data into subresources that the CPU cannot write in place.
    void UploadThroughA(const UploadRecord& record);
    void UploadThroughB(const UploadRecord& record);
    void RebindAttachments(DeviceResource& resource);
    bool HasConditionObject() const { return bindings_.condition != nullptr; }
    uint32_t DisplayModeSwitch() const { return displayModeSwitch_; }
    uint32_t PrimaryCount() const { return primaryCount_; }
    // The first planar surface that is a primary, and the first that is not.
    static constexpr uint32_t kPlanarPrimary = 0;
    static constexpr uint32_t kPlanarNonPrimary = 1;
    DeviceResource* PrimarySurface(uint32_t which) const { return primarySurfaces_[which]; }
    DeviceResource* CompanionSurface() const { return companionSurface_; }
    uint64_t VideoMemoryKb() const { return videoMemoryKb_.load(); }
    const std::array<uint32_t, 3>& PresentRing() const { return presentRing_; }
    void ChargeVideoMemory(uint64_t bytes, bool add);
    bool HasCompressionRule(const ResourceRequest& request) const;
    // Device-made objects: queries and tile pools.
    void EndQuery(Query* query) override;
    void BeginQuery(Query* query) override;
    HResult GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) override;
    Query* CreateQuery(const QueryDesc* desc, RuntimeObjectHandle handle) override;
    void DestroyQuery(Query* query) override;
    TilePool* CreateTilePool(const TilePoolDesc* desc) override;
    TilePool* CreateTilePoolOverMemory(const TilePoolDesc* desc, const GpuOpenDesc* source) override;
    void ReleaseTilePool(TilePool* pool) override;
    HResult ResizeTilePool(TilePool* pool, uint32_t phase, uint64_t size) override;
    // Views and the tiles of tiled resources.
    View* CreateShaderResourceView(const ViewRequest* request, uint32_t word) override;
    void DestroyShaderResourceView(View* view) override;
    View* CreateRenderTargetView(const ViewRequest* request) override;
    void DestroyRenderTargetView(View* view) override;
    View* CreateDepthStencilView(const ViewRequest* request, uint32_t word) override;
    void DestroyDepthStencilView(View* view) override;
    void FlushPendingView(View* view, uint32_t word) override;
    void ClearDepthStencilView(View* view, uint32_t flags, float depth, uint32_t stencil) override;
    void ClearView(View* view, const ViewClearValues* values, const ClearRect* rects, uint32_t count) override;
    HResult UpdateTileMappings(const TileMappingUpdate* request) override;
    HResult CopyTileMappings(const TileMappingCopy* request) override;
    void CopyTiles(const TileCopyRequest* request) override;
    HResult UpdateTiles(const TileUpdateRequest* request) override;
    void GetPackedMips(DeviceResource* resource, PackedMipInfo* out) override;
    // The device's tiled resources, through their records, and their number.
    TileRecord*& TiledResources() { return tiledResources_; }
    uint32_t& TiledResourceCount() { return tiledResourceCount_; }
    // The queries whose results are outstanding, in the order of their ends.
    NodeList<Query*>& PendingOperations() { return pendingOperations_; }
    // Tells the runtime that one of its objects could not be made.
    void ReportError(HResult result) const;

    // The hardware layer's context of the device, which Direct3D 12 devices have. Made once the chain is built, and
    // destroyed before any layer goes.
    virtual HResult CreateDeviceContext() = 0;
    virtual void DestroyDeviceContext() {}
    // What the Direct3D 12 entries ask of the hardware layer; null before the context is made and below Direct3D 12.
    virtual HwlContextServices* ContextServices() const { return nullptr; }

protected:
    // Hooks of the hardware layer.
    virtual HResult InitHardware() = 0;
    virtual HResult ResetHardware() { return kNotImpl; }
    // The register-list mode's commands, a `register_list_action`.
    virtual void RegisterListAction(uint32_t) {}
    virtual uint32_t ModeFrameHook() { return 0; }
    virtual void TrimHardware() {}
    // The hardware layer's answers to the auxiliary entries. Those that take a value mark the auxiliary state dirty.
    virtual uint32_t AnswerAuxiliaryQuery(uint32_t*) { return 0; }
    virtual uint32_t AuxiliaryChanged() {
        dirtyB_ |= ToUnderlying(DirtyB::Auxiliary);
        return 0;
    }
    virtual void AuxiliaryTripleChanged() {}
    // The hooks of the operations that the hardware layer answers; a device without a hardware layer refuses them.
    // ExtraQueueSupport answers 1 when the hardware has the extra engine.
    virtual uint32_t ExtraQueueSupport() { return 0; }
    virtual HResult ResourceIdentityHook(uint32_t /*word*/, uint32_t /*identity*/) { return kFail; }
    virtual HResult EnterCommandModeHook(uint32_t /*value*/, uint32_t /*mode*/) { return kFail; }
    virtual void LeaveCommandModeHook() {}
    virtual HResult CommandModeAllocationsHook(const ExtraAllocations&) { return kFail; }
    virtual HResult ShaderDebugElfHook(const uint32_t* /*request*/, ShaderDebugImage* /*result*/) { return kFail; }
    virtual void FreeDriverBlockHook(void* /*block*/) {}
    // Without a hardware layer of its own the device offers no gamma control: the runtime's record is cleared.
    virtual HResult GammaCapsHook(void* caps);
    // The hardware's answers about its performance counters. Without counters of its own the device has none to
    // run at once and one unit to count in.
    virtual void CounterInfoHook(uint32_t* info) { std::copy_n(kNoCounters, 3, info); }
    virtual HResult CheckCounterHook(const void* /*counter*/, uint32_t* /*type*/, uint32_t* /*activeCounters*/) {
        return kOk;
    }
    static constexpr uint32_t kNoCounters[3] = {0, 0, 1};
    // After the tiles of a tiled resource were copied to or from a buffer.
    virtual void AfterTileCopyHook() {}
    virtual void ResourceMemoryHook395(DeviceResource* /*resource*/, void* /*record*/) {}
    virtual void ResourceMemoryHook396(DeviceResource* /*resource*/, void* /*first*/, void* /*second*/) {}
    // The hooks behind kHardwareOperations, with the caller's argument record; the device base gives each row's answer.
    virtual uint32_t HardwareOperationHook(HardwareHook hook, void* arguments);
    void SetCommandModeEnabled(bool on) { commandModeEnabled_ = on; }
    virtual uint32_t StateWordChanged(uint32_t /*value*/) { return 0; }

    // State-change notifications. Each base body marks what changed in dirty word A or B; the hardware layer records
    // finer detail, and clears the bits once it has written the state.
    virtual void OnInputLayoutChanged();
    virtual void OnVertexBufferChanged(uint32_t slot);
    virtual void OnIndexBufferChanged();
    virtual void OnTopologyChanged();
    virtual void OnViewportsChanged(uint32_t first, uint32_t count);
    virtual void OnViewportsCleared(uint32_t first, uint32_t count);
    virtual void OnShaderChanged(BindStage stage);
    virtual void OnShaderResourceChanged(BindStage stage, uint32_t slot);
    virtual void OnConstantBufferChanged(BindStage stage, uint32_t slot);
    virtual void OnSamplerChanged(BindStage stage, uint32_t slot);
    virtual void OnStreamOutTargetChanged(uint32_t index);
    virtual void OnComputeUavChanging(View*, uint32_t) {}
    virtual void OnComputeUavChanged(View* old, View* view, uint32_t slot, uint32_t initialCount);
    virtual void OnOutputChanging(View*, uint32_t) {}
    virtual void OnOutputChanged(View* old, uint32_t slot, uint32_t initialCount);
    virtual void OnResourceMinLodChanged(DeviceResource* resource);
    virtual void OnBlendStateChanged();
    virtual void OnDepthStencilViewChanged();
    virtual void OnDepthStencilStateChanged();
    virtual void OnRasterizerStateChanged();
    virtual void OnConditionChanged();
    virtual void OnScissorChanged(uint32_t index);
    // The hardware layer's work before a compute unordered-access view is stored, and its writing of the changed
    // state.
    virtual void BeforeComputeUavStored(View*) {}
    virtual void EmitState() {}

    // The hardware layer's part of the adapter's description, and whether it offers the compute library: 1 when it
    // does, given a context.
    virtual void FinishAdapterDescription(const AdapterDescriptionRequest&) {}
    virtual uint32_t ComputeInteropSupport() { return 0; }
    // Added to the addresses that the compute library is told, unless the adapter gives absolute ones.
    virtual uint64_t ComputeAddressBase() const { return 0; }

    // Hooks of the hardware layer for resources, copies and presents. The copy runs on the CPU unless the hardware
    // layer copies on the GPU.
    virtual void FullCopyBoxes(CopyDesc& copy);
    // The hardware layer's copy of a region; the device base's copies on the CPU.
    virtual void CopyRegionHook(const CopyDesc& copy) { CpuCopyRegion(copy); }
    void CpuCopyRegion(const CopyDesc& copy);
    virtual void ResolveHook(const ResolveRecord&) {}
    virtual void CompanionHook(Subresource& /*companion*/, Subresource& /*source*/, uint32_t /*mode*/) {}
    // A result other than kOk keeps the runtime from being asked to present.
    virtual HResult PresentHook(Subresource&) { return kOk; }
    virtual void AfterPresentHook() {}
    // The draw hooks: they write the packets of a draw or dispatch.
    virtual void WriteDraw(DrawKind, const DrawArguments&) {}
    virtual uint32_t SampleQualityHook(uint32_t /*sampleCount*/) { return 0; }
    virtual void RegisterWithContext(GpuMemoryObject&, bool /*add*/) {}
    // The primary description, in the display-mode copy mode.
    virtual void SeePrimary(const PrimaryDesc&) {}

    // The state-change bits for the hardware layer's state flush.
    uint32_t dirtyA_ = 0;
    uint32_t dirtyB_ = 0;

private:
    HResult CreateMemoryManager();
    HResult CreateFirstCmdBuf();
    HResult CreateShaderCompileContext();
    HResult CreateInternalOps();
    bool HasAuxSlots() const;

public:
    // Whether the device has the upload slots 1 and 2 and upload object B.
    bool QualifiesForUploadSlots() const { return HasAuxSlots(); }

private:
    void TrimUploadSets();

    void InitRegisterLists();
    void ProbeModeSupport();
    void QueryModeUnits();
    HResult SetAllUnits(uint32_t value);
    HResult ReadCounter(bool wantCounter, uint32_t& state, uint64_t& counter);

    DeviceLimits& limits_;
    CompileOptions& compileOptions_;
    bool stateValid_ = false;
    bool reapplying_ = false;
    // A queue's submission may come from another thread than the draws that issue the state.
    std::atomic<uint32_t> pendingState_ = 0;
    std::atomic<uint32_t> pendingExtra_ = 0;
    bool filterBeforeReapplying_ = false;

    UniquePtr<ShaderCompileContext> compileContext_;
    UniquePtr<InternalOpClient> internalOps_;
    UniquePtr<SurfaceAddressClient> addressClient_;
    UniquePtr<UsageTracker> usageTracker_;
    NodeList<Query*> pendingOperations_;
    UniquePtr<StageObjectCache> stageCache_;
    UniquePtr<StagingBufferSet> uploadSet_;
    UniquePtr<StagingBufferSet> secondUploadSet_;

    // Locks only while the device locks; guards the slots of the multimedia engines.
    LockCs cmdBufLock_;
    std::array<uint32_t, 3> presentRing_{};
    uint32_t ringIndex_ = 0;
    LockCs submissionLock_;
    std::array<UniquePtr<DeviceCmdBuf>, kSlotCount> cmdBufs_;
    LockCs markLock_;

    ResourcePolicies policies_;
    PowerFlags powerFlags_;
    uint32_t primaryCount_ = 0;
    bool noDrawSincePresent_ = true;
    uint32_t idleFrames_ = 0;
    QpcDeadline deadline_;
    bool drawSeen_ = false;
    uint32_t drawsSinceFlush_ = 0;
    uint32_t frameCount_ = 0;
    bool redundancyFilter_ = false;

    // The parent's, for a secondary device.
    GpuMemoryManager* memoryManager_ = nullptr;
    UniquePtr<GpuMemoryManager> ownMemoryManager_;
    std::array<uint64_t, ddi::kMaxGpus> pagingFences_{};
    LockCs multimediaLock_;
    UniquePtr<KwoDevice> kwoDevice_;
    BindingState bindings_;
    AuxiliaryState auxiliary_;
    // Serialises the compute library's context and address queries.
    LockCs interopLock_;
    // The compute library's context, made on first use; the pointer is set once the context has started.
    UniquePtr<DeviceComputeHost> computeHost_;
    std::atomic<ComputeLibraryBinding*> computeLibraryReady_ = nullptr;

    void ClearOutputSlot(uint32_t slot);
    void UnbindStageView(BindStage stage, uint32_t slot);
    void UnbindComputeUav(uint32_t slot);
    std::atomic<KwoDevice*> kwoDeviceReady_ = nullptr;
    // Locks only while the device locks.
    LockCs attachmentLock_;
    HeapVector<ScratchRecord> scratch_;
    uint32_t contextWord_ = 0;

    SyncObject* sharedSync_ = nullptr;
    SyncObject* lastWaited_ = nullptr;
    LockCs syncedSlotLock_;

    ModeRecord mode_;
    uint64_t counterCache_ = 0;
    uint64_t frameCounter_ = 0;
    std::array<RegisterList, kRegisterListCount> registerLists_{};
    bool skipNextPace_ = false;
    uint32_t reportWord_ = 0;

    // Resources.
    void MapViaStaging(DeviceResource& resource, uint32_t index, MapType type, uint32_t flags, MappedSubresource& out);
    void UnmapViaStaging(DeviceResource& resource, uint32_t index);
    void CopyFromBuffer(const CopyDesc& copy, FormatFlags destinationFlags);
    void CopySecondPlanes(CopyDesc& copy, const DeviceResource& source, const DeviceResource& destination);
    bool SkipsCopy(DeviceResource& destination, DeviceResource& source,
                   const std::function<bool(KwoDevice&)>& libraryCopy);
    uint32_t CopyFlags(const DeviceResource& destination, const DeviceResource& source) const;
    void CreateResolveCopy(DeviceResource& resource, const ResourceRequest& request);
    void UpdateCompanionSurface(const ResourceRequest& request);
    bool IsRenderTargetLike(const DeviceResource& resource) const;
    void ClearFirstSubresource(DeviceResource& resource);
    void AskModePair();
    HResult PresentOne(const PresentRecord& record);
    HResult PresentMany(const PresentRecord& record);
    HResult PresentList(const PresentRecord& record);
    HResult FinishPresent(const PresentRecord& record, DeviceResource& source, ddi::PresentArgs& args,
                          HResult hookResult);
    Subresource* ResolveForPresent(DeviceResource& resource, uint32_t view);
    void PresentToCompanion(Subresource& source, Subresource& companion, uint32_t mode);
    void RunPresentOverlay(DeviceResource* resource, uint32_t index);
    void RunDeferredWork(DeviceResource& resource, uint32_t kind);
    void RunDraw(DrawKind kind, const DrawArguments& arguments);
    void UploadThroughCopy(const UploadRecord& record);
    bool SkipsFlaggedDispatch() const;
    void RunIndirectDispatch(DrawKind kind, DeviceResource* arguments, uint32_t offset);
    uint32_t GatherHandles(DeviceResource& resource, HeapVector<ddi::AllocationHandle>& handles) const;
    // Offers the gathered handles to the runtime; nothing gathered is nothing to offer.
    HResult OfferHandles(ddi::AllocationHandle* handles, uint32_t count, uint32_t flags);
    HResult ReclaimHandles(ddi::AllocationHandle* handles, const uint32_t* owners, uint32_t count, uint32_t* out);

    std::array<DeviceResource*, 2> primarySurfaces_{};
    DeviceResource* companionSurface_ = nullptr;
    std::atomic<uint64_t> videoMemoryKb_ = 0;
    TileRecord* tiledResources_ = nullptr;
    uint32_t tiledResourceCount_ = 0;
    // The display-mode switch, as its entry sets it: 1 makes copies between planar textures take the second plane
    // too and marks wide formats planar at creation; it goes with the questions about primary surfaces.
    uint32_t displayModeSwitch_ = 0;
    bool commandModeEnabled_ = false;
};

}  // namespace yub
