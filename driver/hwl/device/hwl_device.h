#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/hardware_requests.h"
#include "driver/device/base/query.h"
#include "driver/device/compile_options.h"
#include "driver/device/object_factory.h"
#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/resource_copy.h"
#include "driver/hwl/device/workarounds.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/query/query_manager.h"
#include "driver/hwl/state/bound_state.h"
#include "driver/hwl/state/draw_emitter.h"
#include "driver/hwl/view/hwl_depth_stencil_view.h"
#include "driver/memory/resource_queries.h"

namespace yub {

class BorderPalette;
class HwlAppendCounters;
class HwlBufferUav;
class HwlConstantBuffers;
class HwlDescriptorTables;
class HwlDeviceContext;
class HwlDeviceServices;
class HwlInitialState;
class HwlInputAssembler;
class HwlPerfExperimentPort;
class HwlPipelineStage;
class HwlQuery;
class HwlResource;
class HwlShaderView;
class HwlRegisterShadow;
class HwlScissorImage;
class HwlShaderState;
class HwlStreamOutTargets;
class HwlViewportImage;
class RingPool;
class StateObject;
struct SurfaceDesc;

// The register images of the multisample state and the depth counting that the device keeps.
struct HwlRegisterImages {
    static constexpr uint32_t kPixelPositions = 4;

    // The first depth override word; the next ones are written to the context registers of the same numbers.
    uint32_t depthOverride = 0;
    uint32_t sampleControl = 0;       // Sample control, written with the multisample state.
    uint32_t colourControl = 0;       // Colour control, written with the output control.
    uint32_t centroidOrderFirst = 0;  // Centroid priority of the first eight samples.
    uint32_t centroidOrderLast = 0;   // Of the last eight.
    uint32_t sampleConfig = 0;        // Multisample mode.
    // Sample locations: four dwords for each of the four pixel positions.
    std::array<std::array<uint32_t, 4>, kPixelPositions> sampleLocations{};
    // Context register 1; bit 1 turns occlusion counting on.
    static constexpr uint32_t kOcclusionCounting = 1u << 1;
    uint32_t depthCount = 0;
};

// A mode and its detail, as the family-110 device may force them.
struct HwlModeWords {
    uint32_t mode = 0;
    uint32_t detail = 0;
};

// What the padding of a subresource's size reads of its resource: its level counts, the pads of its layout entries
// (in units of 256 bytes, one per aspect) and its flag word.
struct HwlPaddedResource {
    static constexpr uint32_t kAlignedSize = 1u << 9;  // Of `flags`: the padded size keeps the alignment.

    struct Entry {
        std::array<uint32_t, 2> pad{};
    };
    uint32_t levelCount = 0;
    uint32_t lastLevelCount = 0;
    std::span<const Entry> entries;
    uint32_t flags = 0;
};

// Which subresource of it is laid out.
struct HwlPaddedSubresource {
    uint32_t slice = 0;
    uint32_t level = 0;
    uint32_t aspect = 0;  // 0 the first pad of an entry, otherwise the second.
};

// The size of a subresource as its layout gives it: the bytes, the pad of the first subresource (256-byte units)
// and the alignment.
struct HwlSubresourceSize {
    uint64_t size = 0;
    uint32_t firstPad = 0;
    uint32_t alignment = 0;
};

// What the device reports of its counters.
struct CounterInfo {
    uint32_t lastDeviceCounter = 0;
    uint32_t simultaneousCounters = 0;
    uint32_t parallelUnits = 1;
};

// The space a fresh chunk must hold for the state it carries: dwords of three streams and allocations.
struct ChunkEstimate {
    uint32_t dwords = 0;
    uint32_t secondDwords = 0;
    uint32_t thirdDwords = 0;
    uint32_t allocations = 0;
};

// The largest distance of a sample from its pixel's centre, in sixteenths of a pixel.
uint32_t MaxSampleDistance(uint32_t samples);

// The hardware device of the chips that need no class of their own, and the base of those that do. It keeps the
// register numbers of its chip's register map, the register images and the sub-objects that write the state of the
// pipeline, and writes through the command buffer in slot 0.
class HwlDevice : public DeviceBase, public CmdBufHost {
public:
    // Bits of the multisample mode that the later chips test.
    static constexpr uint32_t kMetadataDirtyBit = 0x80;

    explicit HwlDevice(const LayerCreateArgs& args);
    ~HwlDevice() override;

    // What the command buffers ask of their device.
    const HwlChipSettings& ChipSettings() const override { return chip_; }
    const ddi::GpuInfo& GpuInfo() const override;
    const DeviceQueues& Queues() const override { return queues_; }
    const ddi::DeviceCallbacks& Callbacks() const override;
    ddi::RuntimeDeviceHandle RuntimeDevice() const override;
    GpuMemoryManager& MemoryManager() override { return *DeviceBase::MemoryManager(); }
    LockCs& SubmissionLock() override { return DeviceBase::SubmissionLock(); }
    LockCs& DeviceLock() override;
    HwlCmdBuf* CmdBufInSlot(uint32_t slot) const override { return static_cast<HwlCmdBuf*>(CmdBuf(slot)); }
    HwlCmdBuf* SharedCmdBuf() const override;
    ddi::SyncObjectHandle CreateSyncObject(uint32_t maxCount) override;
    void ReleaseSyncObject(ddi::SyncObjectHandle object) override;
    bool ChunkBegin(HwlCmdBuf& buffer, uint32_t groups, const GroupSpace& space) override;
    void ChunkEnd(HwlCmdBuf& buffer, uint32_t groups) override;
    void CountSubmission() override { ++submissions_; }
    void NotifyEngine(uint32_t engineKind, ddi::ContextHandle context) override;
    void QueueSubmitted(HwlCmdBuf& buffer) override;

    // Copies of regions between subresources, on the GPU where the surfaces allow it.
    void CopyRegionHook(const CopyDesc& copy) override;
    // A multisampled subresource resolved into a single-sampled one by the operation writer.
    void ResolveHook(const ResolveRecord& record) override;
    // The primary buffer emits its graphics state again from the start-up registers, beneath the whole bound state,
    // as the writer leaves its own values in both.
    void InternalWorkWroteState() override;
    // The quality that the settings may give every resource of a sample count: the first of more coverage samples
    // than fragments, none for one sample.
    uint32_t SampleQualityHook(uint32_t sampleCount) override;
    // The bytes of the main surface and of the metadata parts that both have; false when the main surface was not
    // copied.
    bool CopyDirectly(const CopyDesc& copy, const ResourceCopyCase& copyCase);
    // The operation writer's copy of the boxes; false when it declines.
    bool CopyOnGpu(const CopyDesc& copy, uint32_t sourceIndex, uint32_t destinationIndex);
    // Of a copy between a packed depth-stencil surface whose stencil lies in a plane of its own and one that keeps it
    // in its elements: moves the stencil of the copied box from the one place into the other, on the CPU, once the
    // GPU has copied the depth. False when either surface cannot be locked.
    bool CopyStencilBetweenPlaneAndElements(const CopyDesc& copy);

    HResult CreateDeviceContext() override;
    void DestroyDeviceContext() override;

    // Where the kernel-mode driver has placed the memory of each resource of the queue, once the GPU has read it:
    // QueryResourcePlacements with the primary buffer and the internal operations' copies, run only when the
    // resources fit in the budget that the kernel-mode driver grants (CheckResourceBudget's result otherwise).
    HResult QueryResourcePlacements(RingQueue<ResourceMemory>& resources,
                                    std::span<const std::span<uint32_t, 4>> placements);
    HwlContextServices* ContextServices() const override;

    // The primary command buffer, which exists from before the hardware's initialisation until the device goes.
    HwlCmdBuf& Primary() const { return *CmdBufInSlot(ToUnderlying(CmdBufSlot::Main)); }
    // Whether the primary buffer has constant-engine stream 1 or 2. Chunks that record into the runtime's command
    // space have neither, whatever the settings ask for.
    bool HasConstantStream(uint32_t stream) const;
    HwlDeviceContext* Context() const { return context_; }
    const packets::RegisterMap& Registers() const { return registers_; }
    uint32_t MaskWord() const { return maskWord_; }
    const HwlRegisterImages& Images() const { return images_; }
    // The global data store's counter range.
    struct CounterRange {
        uint32_t base = 0;
        uint32_t bytes = 0;
    };
    const CounterRange& QueryWords() const { return queryWords_; }
    uint32_t Submissions() const { return submissions_; }

    HwlConstantBuffers* ConstantBuffers() const { return constantBuffers_; }
    HwlDescriptorTables* DescriptorTables() const { return descriptorTables_; }
    HwlShaderState* ShaderState() const { return shaderState_; }
    HwlAppendCounters* AppendCounters() const { return appendCounters_; }
    BorderPalette* Palette() const { return borderPalette_; }
    HwlInputAssembler* InputAssembler() const { return inputAssembler_; }
    HwlStreamOutTargets* StreamOutTargets() const { return streamOutTargets_; }
    HwlInitialState* InitialState() const { return initialState_; }
    HwlRegisterShadow* RegisterShadow() const { return registerShadow_; }
    // Added to every sampler's own LOD bias.
    float LodBias() const { return lodBias_; }
    void SetLodBias(float bias) { lodBias_ = bias; }
    RingPool* RingMemory() const { return ringPool_; }
    HwlDrawEmitter* DrawEmitter() const { return drawEmitter_; }
    const HwlDrawFunctions& Draws() const { return drawFunctions_; }

    // The reservation that each draw makes in the primary buffer grows by these.
    void AddDrawReserve(uint32_t dwords, uint32_t allocations);
    uint32_t DrawReserveDwords() const { return drawReserveDwords_; }
    uint32_t DrawReserveAllocations() const { return drawReserveAllocations_; }

    // Fills a ramp of 1024 entries from 0 to 1: word 0, the scale, word 2, the count and the entries.
    struct Ramp {
        uint32_t word0 = 0;
        float scale = 0;
        uint32_t word2 = 0;
        uint32_t count = 0;
        std::array<float, 1024> entries{};
    };
    static void InitRamp(Ramp& ramp);

    // Stores a word of the multisample state; a change marks the state dirty.
    void SetMsaaStateWord(uint32_t value);
    uint32_t StateWordChanged(uint32_t value) override {
        SetMsaaStateWord(value);
        return 0;
    }
    uint32_t MsaaStateWord() const { return msaaStateWord_; }
    // The metadata option that the last surface with a high flag took from the filter-quality setting.
    uint32_t MetadataOption() const { return metadataOption_; }
    void SetMetadataOption(uint32_t value) { metadataOption_ = value; }
    uint32_t DirtyWord() const { return dirtyA_; }
    // A resource that may be fast-cleared took a clear through its metadata: the device then holds a fast clear,
    // whose value its value word no longer names.
    static constexpr uint32_t kNoFastClearValue = 0xFFFFFFFF;
    void NoteMetadataFastClear() {
        holdsFastClear_ = true;
        fastClearValue_ = kNoFastClearValue;
    }
    bool HoldsFastClear() const { return holdsFastClear_; }
    uint32_t FastClearValue() const { return fastClearValue_; }
    // The bound depth target and its depth metadata.
    HwlDepthTargetSlot& DepthTarget() { return depthTarget_; }
    // The sampler slots of a stage whose sampler takes a border colour from the palette or the fixed ones.
    uint32_t BorderSamplerMask(DdiStage stage) const { return borderSamplers_[ToUnderlying(stage)]; }

    // Writes the multisample registers for a sample count and a pattern (0, -1 and -2 for the standard one).
    void WriteMsaaState(uint32_t samples, int32_t pattern, bool countsOcclusion);
    // Occlusion queries between their begin and end; while there are any, the depth block counts samples.
    void CountOcclusionQuery(bool begun);
    uint32_t ActiveOcclusionQueries() const { return activeOcclusionQueries_; }
    // Turns the occlusion counting on or off in `buffer` without changing which queries are open.
    void WriteOcclusionCounting(HwlCmdBuf& buffer, bool on);
    // The queries between their begin and their end, which every chunk of the main buffer ends and begins again.
    // False when the list cannot grow.
    [[nodiscard]] bool AddActiveQuery(HwlQuery* query) { return queryManager_.Add(query); }
    void RemoveActiveQuery(HwlQuery* query) { queryManager_.Remove(query); }
    std::span<HwlQuery* const> ActiveQueries() const { return queryManager_.Queries(); }
    HwlQueryManager& QueryManager() { return queryManager_; }
    // Submits the primary buffer and waits until the GPU has done it.
    void FlushAndWaitIdle();
    // Makes the command processor wait until it has nothing else in flight.
    void WaitForCpDone();

    // What the setters have bound.
    const HwlBoundState& Bound() const { return bound_; }
    uint32_t SecondDirtyWord() const { return dirtyB_; }

    // The setters of the pipeline state. Each records the binding and ends in its changed slot below.
    void SetPrimitiveTopology(uint32_t topology) override;
    void BindShaderStage(DdiStage stage, HwlPipelineStage* object);
    // Beside the device layer's setters of the same name, which take the runtime's records.
    using DeviceBase::SetScissorRects;
    using DeviceBase::SetViewports;
    void SetViewports(uint32_t first, std::span<const HwlViewport> viewports);
    void SetScissorRects(uint32_t first, std::span<const HwlRect> rects);
    void BindRasterizerState(HwlRasterizerState* state);
    void SetBlendFactor(const std::array<uint32_t, 4>& factor);
    // A state object that goes is bound no more. The device layer unbinds with null without a notification, so the
    // hardware bindings would otherwise keep it.
    void ForgetStateObject(const StateObject& state);

    // The changed slots: each records what the hardware layer keeps of the binding and marks the dirty bits.
    using DeviceBase::CheckCounter;
    using DeviceBase::GetCounterInfo;
    void GetCounterInfo(CounterInfo& info) const;
    // 1 for the device's own counters, with their type (3, 64-bit unsigned) and units; else 0.
    uint32_t CheckCounter(uint32_t counter, uint32_t* type, uint32_t* activeCounters, uint32_t* units,
                          const uint32_t* unitsLength) const;
    void ShaderChanged(DdiStage stage);
    void ConstantBufferChanged(DdiStage stage, uint32_t slot);
    void TopologyChanged();
    void ViewportsChanged(uint32_t first, uint32_t count);
    void ViewportsCleared(uint32_t first, uint32_t count);
    void ScissorsChanged();
    void RasterizerStateChanged();
    void BlendFactorChanged();

    // Before every draw and dispatch: writes the state that the dirty words name.
    void ValidateState();
    // The stages whose bound shader-resource views are written again at the next validation, a bit each in the
    // order of the binding stages (vertex 1, hull 2, domain 4, geometry 8, pixel 16, compute 32).
    uint32_t ViewRefreshWord() const { return viewRefresh_; }
    // Whether a dirty word or the shader state names state that no draw has written yet.
    bool HasChangedState() const;

    // The room that a fresh chunk needs for the state groups in `groups`.
    void EstimateChunkSpace(uint32_t groups, ChunkEstimate& estimate) const;
    // ChunkBegin's steps, one for each group of state that a new chunk takes up again.
    void BeginChunkQueries(HwlCmdBuf& buffer, uint32_t groups);
    void BeginChunkGraphicsAllocations(HwlCmdBuf& buffer);
    // With `writesStart` the start sequence follows the shadow's reloads.
    void BeginChunkGraphicsState(HwlCmdBuf& buffer, bool writesStart);
    void BeginChunkComputeState(HwlCmdBuf& buffer);

    // The device's control slots.
    HResult GetShaderDebugElf(const uint32_t* request, ShaderDebugImage* result) override;
    uint32_t PushCommandMode(uint32_t value, uint32_t mode);
    void PopCommandMode();
    uint32_t SetExtraAllocations(const ExtraAllocations& allocations);
    void ReapplyComputeBorderSamplers(bool drained);
    HResult SendPackedRequest(const std::array<uint32_t, 8>& request);
    HResult FlushCaches(uint32_t flags);
    HResult RegisterRingBuffer(const std::array<uint32_t, 2>& request);
    HResult MapComputeCode(const uint32_t* request, ShaderDebugImage& out);
    HResult UnmapComputeCode(const uint32_t* request);
    HResult MapComputeScratch(const uint32_t* request, ShaderDebugImage& out);
    HResult UnmapComputeScratch(const uint32_t* request);
    uint32_t GetDdiLevelWord() const;
    // The word of the adapter's capabilities that the runtime's escape clients ask for.
    HResult GetAdapterWord(uint32_t& out) const;
    // On chips whose scan converter runs in mode 12, the rasterizer's clip word with the mode's bit.
    void EmitScanConverterControl();
    // One descriptor from the CPU copy of the tables: {stage, kind, index} in, its size in dwords and its words out.
    HResult ReadDescriptor(const std::array<uint32_t, 3>& request, std::span<uint32_t> out) const;
    // The sampler bound to a pixel-stage slot: its size in bytes, or its words. E_FAIL for an empty slot.
    HResult GetPixelSamplerSize(uint32_t slot, uint32_t& size) const;
    HResult GetPixelSampler(uint32_t slot, std::array<uint32_t, 4>& words) const;
    // A word that the device's clients keep with the pixel-stage view of a slot; E_FAIL for an empty slot.
    HResult GetPixelResourceWord(uint32_t slot, uint32_t& value) const;
    HResult SetPixelResourceWord(uint32_t slot, uint32_t value);
    // The counter of the unordered-access view bound in an output slot; E_FAIL when the slot holds none.
    HResult GetTargetCounter(uint32_t slot, uint32_t& value) const;
    HResult SetTargetCounter(uint32_t slot, uint32_t value);
    // Reserves the room that saving and loading the counter of a view with a counter takes.
    void ReserveCounterCopy(const HwlShaderView& view);
    // From interface level 11.0 on the counter of an unordered-access view follows its binding. A view bound anew, or
    // given a start count other than kKeepCount, has its counter loaded (from its memory when the count is kept); a
    // counter view that takes a slot from one without a counter reserves room for its load in every fresh chunk and
    // for its save at every chunk's end. A counter view that leaves its slot for another view has its counter saved;
    // when no counter view follows it, its room is given back.
    static constexpr uint32_t kKeepCount = 0xFFFFFFFF;
    void CounterViewBound(const HwlBufferUav* old, HwlBufferUav* view, uint32_t slot, uint32_t startCount,
                          bool compute);
    void CounterViewLeaving(HwlBufferUav* stored, const HwlBufferUav* next, uint32_t slot, bool compute);
    bool KeepsViewCounters() const;
    // The hardware view of an unordered-access view that keeps a counter; null for any other view.
    static HwlBufferUav* CounterViewOf(View* view);
    // The hardware view of a view bound as an unordered-access view: a shader-visible target view or a resource
    // view; null for anything else.
    static HwlShaderView* UnorderedViewOf(View* view);
    // Saves the counters of the bound counter views at a chunk's end, and loads them again in the next chunk.
    void SaveBoundCounters();
    void RestoreBoundCounters();
    // The addresses of a list of items of resources, for the kernel-mode driver: one entry per item.
    struct TiledAddressItem {
        const DeviceResource* resource = nullptr;
        uint32_t subresource = 0;
        uint32_t word9 = 0;
        // 0 to 3.
        uint32_t kind = 0;
        // Of a tiled resource: the tile's position.
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t slice = 0;
    };
    HResult SubmitTiledAddressList(std::span<const TiledAddressItem> items);
    // Where the item's tile starts in the tiled surface of its subresource; false when the tile lies outside it or
    // the surface address library cannot place it.
    bool TileOffsetInSurface(const DeviceResource& resource, const SurfaceDesc& surface, const TiledAddressItem& item,
                             uint64_t& offset) const;
    // Where the element at (x, y) of slice z lies in a tiled surface, in its units (blocks of a compressed
    // format); false when the slice lies outside it or the surface address library cannot place it.
    bool ElementOffsetInSurface(const SurfaceDesc& surface, uint32_t x, uint32_t y, uint32_t z, uint64_t& offset) const;
    // 1 for a depth resource whose first subresource has its depth metadata.
    static uint32_t HasResourceMetadata(const HwlResource& resource);
    // For a resource with depth metadata and a second resource of three levels: the metadata view of `kind` (0 to 2)
    // made into the first level of the second resource, and its further levels made from that one.
    HResult InitResourceMetadataViews(uint32_t kind, const HwlResource& metadata, const DeviceResource& resource,
                                      const DeviceResource& other);
    void SetCounterSlot(uint32_t value) { counterSlot_ = value; }
    uint32_t CounterSlot() const { return counterSlot_; }
    void ApplyWorkaroundSequence(uint32_t sequenceCase);
    // The family code and variant id of the chip; the variant is left as it is for a chip without one.
    struct ChipIdentity {
        uint32_t familyCode = 0;
        uint32_t variant = 0;
    };
    void FillChipIdentity(ChipIdentity& identity) const;
    const ExtraAllocations& Extra() const { return extra_; }
    // The room that each fresh chunk keeps: for the ends of the running queries and experiments, for the loads of
    // the unordered-access counters, and for the query manager.
    struct ReserveBucket {
        uint32_t dwords = 0;
        uint32_t allocations = 0;
    };
    enum class ReserveFor : uint32_t { Queries, Counters, QueryManager };
    static constexpr size_t kReserveBuckets = 3;
    ReserveBucket& Bucket(ReserveFor use) { return buckets_[ToUnderlying(use)]; }
    const ReserveBucket& Bucket(ReserveFor use) const { return buckets_[ToUnderlying(use)]; }
    ReserveBucket CounterLoadRoom() const;
    bool InCommandMode() const { return commandMode_; }
    // In command mode 1, where the GPU has drained and the border palette is not read.
    bool InDrainedMode() const;

    // Whether the device tessellates off the chip, through the off-chip buffers that the settings give it.
    bool UsesOffChipTessellation() const;
    // The word that the workaround of the later chips takes from the bound rasterizer state; 0 without it.
    uint32_t RasterizerWorkaroundWord() const { return rasterizerWorkaroundWord_; }

    // Whether compute programs run under a trap handler, whether one is present, and whether it debugs: the compute
    // stage's program words say so when they are written. All off unless set.
    struct TrapSettings {
        bool enabled = false;
        bool present = false;
        bool debug = false;
    };
    const TrapSettings& Trap() const { return trap_; }
    void SetTrap(const TrapSettings& trap) { trap_ = trap; }

    // The workaround words of the later chips; none here.
    virtual bool HasWorkaround(WorkaroundBit /*bit*/) const { return false; }

    // Operations that the later chip classes replace.
    virtual void PatchWaveLimitField(uint32_t& /*registerWord*/, uint32_t /*x*/, uint32_t /*y*/, uint32_t /*z*/) {}
    virtual uint32_t MinSizeForMultiWaveGroup(uint32_t /*packedGroup*/, uint32_t size) { return size; }
    virtual uint32_t MinSizeWhenFlagged(uint32_t size) { return size; }
    virtual uint32_t EmitLocalProgramWord(uint32_t value);
    virtual bool AllowsChipPath() const { return true; }
    // The flag of the hardware shader object of the draw's pipeline; none without a draw.
    virtual void TrackPipelineFlag(std::optional<uint32_t> /*pipelineFlag*/) {}
    virtual bool AllowsPipelineOption(uint32_t /*optionWord*/) const { return true; }
    virtual uint32_t ClampCount(uint32_t count, uint32_t /*kind*/) const { return count; }
    virtual bool CheckAgainstLimit(uint32_t /*value*/, uint32_t /*mode*/) const { return false; }
    virtual bool HasWorkaround3Bit6() const { return false; }
    virtual void CollapsePrimitiveKind(uint32_t& /*kind*/, bool& /*changed*/) {}
    virtual void UpdateDepthOverrideForMode(uint32_t /*mode*/) {}
    virtual void UpdateSampleControlFlag(uint32_t /*flag*/) {}
    virtual void ForceSingleFlag(uint32_t& /*word*/, int32_t /*a*/, int32_t /*b*/) {}
    virtual void LimitCount(uint32_t& /*count*/, uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/) {}
    virtual void ForceMode2(HwlModeWords& /*record*/, uint32_t /*flag*/) {}
    virtual void EmitDrawRegisterClear() {}
    virtual void PadSubresourceSize(const HwlPaddedResource& /*resource*/, const HwlPaddedSubresource& /*subresource*/,
                                    uint32_t /*mode*/, HwlSubresourceSize& /*size*/) const {}
    // Writes the state that changed since the last draw or dispatch.
    virtual void ValidateState(bool dispatch);
    // The workaround hooks of the later chips, which do nothing here.
    virtual void MarkTessellatedGeometry(uint32_t& /*word*/, uint32_t /*tessellation*/, uint32_t /*geometry*/) {}
    virtual void DrawWorkaroundHook(uint32_t /*limit*/, uint32_t /*count*/, uint32_t /*mode*/) {}
    // Around each dispatch packet.
    virtual void PreDispatchHook() {}
    // What the dispatch functions return.
    virtual uint32_t PostDispatchHook() { return 0; }
    virtual void UpdateRasterizerWorkaroundWord() {}

protected:
    HResult InitHardware() override;
    // The device layer's fixed-function state objects are the hardware layer's own.
    void OnBlendStateChanged() override;
    void OnDepthStencilStateChanged() override;
    void OnRasterizerStateChanged() override;
    // The stage bound through the device layer is the hardware layer's stage object.
    void OnShaderChanged(BindStage stage) override;
    void OnInputLayoutChanged() override;
    // Views and samplers go into the descriptor tables, and the shader state learns which slots changed.
    void OnShaderResourceChanged(BindStage stage, uint32_t slot) override;
    void OnSamplerChanged(BindStage stage, uint32_t slot) override;
    void OnComputeUavChanging(View* view, uint32_t slot) override;
    void OnComputeUavChanged(View* old, View* view, uint32_t slot, uint32_t initialCount) override;
    void OnOutputChanging(View* view, uint32_t slot) override;
    void OnOutputChanged(View* old, uint32_t slot, uint32_t initialCount) override;
    void OnVertexBufferChanged(uint32_t slot) override;
    void OnIndexBufferChanged() override;
    void OnStreamOutTargetChanged(uint32_t index) override;
    void OnConstantBufferChanged(BindStage stage, uint32_t slot) override;
    void OnViewportsChanged(uint32_t first, uint32_t count) override;
    void OnViewportsCleared(uint32_t first, uint32_t count) override;
    void OnScissorChanged(uint32_t index) override;
    void OnConditionChanged() override;
    // The device's control slots behind the operations that the device base passes on.
    HResult EnterCommandModeHook(uint32_t value, uint32_t mode) override;
    void LeaveCommandModeHook() override;
    void RegisterListAction(uint32_t action) override;
    HResult CommandModeAllocationsHook(const ExtraAllocations& allocations) override;
    HResult ShaderDebugElfHook(const uint32_t* request, ShaderDebugImage* result) override;
    void FreeDriverBlockHook(void* block) override;
    uint32_t HardwareOperationHook(HardwareHook hook, void* arguments) override;
    // The three auxiliary words go out with the depth-stencil state.
    void AuxiliaryTripleChanged() override;
    // The hardware offers the compute library.
    uint32_t ComputeInteropSupport() override { return 1; }

    HwlRegisterImages images_;
    uint32_t rasterizerWorkaroundWord_ = 0;
    TrapSettings trap_;

private:
    HResult CreateSubObjects();
    void FullValidate();
    void CommitViewportRects();
    // What a fresh chunk writes again of the bound state when the chip keeps no shadow of the registers.
    void ReemitBoundState();
    // The bound geometry object, or without one the vertex object, writes the viewport index.
    bool WritesViewportIndex() const;
    // Brings the occlusion counting of the depth-count word back in line with the open occlusion queries.
    void RecheckCounterQueryFlag();
    void CommitOutputControl();
    void EmitOutputControl();
    void DecideExportFlag();
    bool MayDropPixelExport(uint32_t mode) const;
    void CommitRasterizerBits();
    void CommitDepthStencil();
    void CommitTargetsAndBlend();
    void CommitStreamOutAndTargets();
    void CommitDepthView();
    void CommitDepthCompareState();
    // Writes the views of the stages that the view-refresh word names again, and clears it.
    void RefreshViews();
    bool MayNeedViewRefresh(const DeviceResource& resource) const;
    void EstimateGraphicsRefs(ChunkEstimate& estimate) const;
    // The shader-resource views bound to the stages, and the references of every bound view in a fresh chunk.
    uint32_t BoundShaderResourceCount() const;
    void AddViewReferences(HwlCmdBuf& buffer) const;
    // The views of one stage, and the compute stage's unordered-access views.
    void AddStageViewReferences(HwlCmdBuf& buffer, BindStage stage) const;
    void AddComputeUavReferences(HwlCmdBuf& buffer) const;
    void EstimateGraphicsState(ChunkEstimate& estimate) const;
    void EstimateComputeState(ChunkEstimate& estimate) const;
    // Predication of the main buffer by the device's condition, written when it changes and in every fresh chunk.
    void ApplyCondition();
    Query::PredicationSpace ConditionEstimate() const;
    uint32_t CountExtraAllocations() const;
    void AddExtraAllocationRefs(HwlCmdBuf& buffer) const;
    HResult SendEscape(std::span<std::byte> payload);
    void WriteRegisterSequence(uint32_t sequence);
    void FetchQueryWords();
    void SetDefaultImages();
    void ClearCacheWord() { cacheWord_ = 0; }

    const HwlChipSettings& chip_;
    DeviceLimits limits_;
    CompileOptions compileOptions_;
    DeviceQueues queues_;
    const packets::RegisterMap& registers_;
    uint32_t maskWord_;

    RingPool* ringPool_ = nullptr;
    HwlAppendCounters* appendCounters_ = nullptr;
    HwlDescriptorTables* descriptorTables_ = nullptr;
    HwlConstantBuffers* constantBuffers_ = nullptr;
    HwlDrawEmitter* drawEmitter_ = nullptr;
    HwlInputAssembler* inputAssembler_ = nullptr;
    HwlStreamOutTargets* streamOutTargets_ = nullptr;
    HwlScissorImage* scissorImage_ = nullptr;
    HwlShaderState* shaderState_ = nullptr;
    HwlInitialState* initialState_ = nullptr;
    // An internal operation wrote the start-up registers since the primary buffer's graphics state was last emitted.
    bool startStatePending_ = false;
    HwlViewportImage* viewportImage_ = nullptr;
    BorderPalette* borderPalette_ = nullptr;
    HwlRegisterShadow* registerShadow_ = nullptr;
    HwlPerfExperimentPort* perfPort_ = nullptr;

    CounterRange queryWords_;
    HwlDrawFunctions drawFunctions_;
    uint32_t drawReserveDwords_ = 0;
    uint32_t drawReserveAllocations_ = 0;
    uint32_t msaaStateWord_ = 0;
    uint32_t metadataOption_ = 0;
    bool holdsFastClear_ = false;
    uint32_t fastClearValue_ = 0;
    uint32_t cacheWord_ = 0;
    uint32_t submissions_ = 0;
    float lodBias_ = 0;
    HwlDeviceContext* context_ = nullptr;
    HwlBoundState bound_;
    // The colour slots whose targets the validation bound, and the depth target.
    uint32_t boundTargetMask_ = 0;
    HwlDepthTargetSlot depthTarget_;
    // The export control that the output control writes beside the colour control and the depth override: the
    // default of the chip's pipes and settings, with the export flag of the draw-time validation.
    uint32_t exportControl_ = 0;
    ExtraAllocations extra_;
    std::array<ReserveBucket, kReserveBuckets> buckets_{};
    uint32_t extraValue_ = 0;
    uint32_t commandModeValue_ = 0;
    uint32_t commandModeWord_ = 0;
    bool commandMode_ = false;
    uint32_t counterSlot_ = 0;
    uint32_t activeOcclusionQueries_ = 0;
    HwlQueryManager queryManager_{*this};
    std::array<uint32_t, 6> borderSamplers_{};
    uint32_t viewRefresh_ = 0;
    std::byte* mappedComputeCode_ = nullptr;
    // Over the context, for the Direct3D 12 objects.
    UniquePtr<HwlDeviceServices> services_;
};

}  // namespace yub
