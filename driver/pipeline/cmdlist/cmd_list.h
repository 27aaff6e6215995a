#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/cmdlist/ring_sets.h"
#include "driver/pipeline/hwl/primitive_state.h"
#include "driver/pipeline/hwl/target_views.h"

namespace yub {

class HwlComputePso;
class HwlDescriptorLayout;
class HwlGfxPso;
class HwlGpuDevice;
struct HwlAllocation;
struct HwlPacketBuilder;

// The shader stages as per-stage arrays of the list are indexed.
enum class HwlStageIndex : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Domain = 3, Hull = 4, Compute = 5 };
constexpr uint32_t kHwlStageIndices = 6;

// Where a root argument's values go: user-data registers from `userDataOffset` on, or, when spilled, the stage's spill
// table at dword `spillOffset`.
struct HwlRootPlace {
    static constexpr uint32_t kNotSpilled = 0xFFFFFFFF;

    uint32_t userDataOffset = 0;
    uint32_t spillOffset = kNotSpilled;
};

// The index buffer as the draws read it.
struct HwlIndexBuffer {
    static constexpr uint32_t kType16 = 8448;
    static constexpr uint32_t kType32 = 8449;

    uint32_t typeCode = kType16;
    uint32_t word = 0;
    uint64_t address = 0;
    uint32_t size = 0;
};

// One stream-output target as the list keeps it: words 0-3 the buffer's descriptor, whose address is non-zero while
// the slot is active, word 4 the buffer's size in bytes, words 6-7 the address of its filled size.
// A stream-output target as the runtime's view gives it: the buffer's descriptor, its size in bytes, a word that the
// list does not read, and the address of the buffer's filled size.
struct HwlStreamOutRecord {
    sc::BufferDescriptor descriptor;
    uint32_t sizeBytes = 0;
    uint32_t unread = 0;
    uint32_t filledSizeLow = 0;
    uint32_t filledSizeHigh = 0;

    static HwlStreamOutRecord FromWords(std::span<const uint32_t, 8> words) {
        HwlStreamOutRecord record;
        std::ranges::copy(words.first<sc::BufferDescriptor::kWords>(), record.descriptor.words.begin());
        record.sizeBytes = words[4];
        record.unread = words[5];
        record.filledSizeLow = words[6];
        record.filledSizeHigh = words[7];
        return record;
    }
    // A buffer whose address has a zero low word is active too.
    bool Active() const { return descriptor.Address() != 0; }
    uint64_t FilledSizeAddress() const { return Join64(filledSizeLow, filledSizeHigh); }
};
static_assert(sizeof(HwlStreamOutRecord) == 8 * 4);

// The recorder behind a Direct3D 12 command list on one GPU: the command streams of its base, the shadows of the
// user-data registers that let an unchanged root argument cost nothing, the spill regions of each stage, the index
// buffer and the draw counters.
class HwlCmdList : public HwlCmdStreams {
public:
    static constexpr uint32_t kUnknown = 0xFFFFFFFF;
    // The user-data base register of the stage that runs the application's vertex shader, until a pipeline says.
    static constexpr uint32_t kApiVsUserDataBase = 11340;
    static constexpr uint32_t kUserDataRegisters = 16;
    static constexpr uint32_t kChainPacketDwords = 4;
    static constexpr uint32_t kDirectPreambleDwords = 69;
    static constexpr uint32_t kComputePreambleDwords = 18;

    // Null when the list cannot be made or started.
    static UniquePtr<HwlCmdList> Create(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType, uint32_t initMode);

    HwlCmdList(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType);
    ~HwlCmdList() override;

    // The bytes that the device's constant RAM block needs to hold every region of a list.
    static uint32_t ConstantRamBlockBytes(uint32_t vertexBufferDescriptorBytes);

    HwlStatus Init(uint32_t initMode);
    // Steps the draw counter and ends the streams.
    HwlStatus Close();

    // Root arguments of a graphics stage (0 to 4), the register base being the one the pipeline gives for the stage.
    void SetGraphicsRootValue(uint32_t stageIndex, uint32_t userDataBase, const HwlRootPlace& place,
                              std::span<const uint32_t> values);
    void SetComputeRootValue(const HwlRootPlace& place, std::span<const uint32_t> values);
    // A new layout for the stage, or none: the shadows no longer say what the registers hold.
    void SetDescriptorLayout(uint32_t stageIndex, const HwlDescriptorLayout* layout);
    const HwlDescriptorLayout* Layout(uint32_t stageIndex) const { return layouts_.at(stageIndex); }
    // Writes the pipeline's command image into the list's stream; the graphics pipeline is no longer bound.
    void SetComputePipeline(const HwlComputePso& pipeline);
    const HwlComputePso* ComputePipeline() const { return computePipeline_; }
    // Writes the pipeline's command image, takes its ring sizes and blend codes, and moves the user data that the
    // vertex and domain stages keep when their hardware stages change; the compute pipeline is no longer bound.
    void SetPipeline(const HwlGfxPso& pipeline);
    const HwlGfxPso* GfxPipeline() const { return gfxPipeline_; }
    // The primitive, multi-stage and tessellation words of the draws for the primitive type, written where they
    // changed.
    void SetPrimitiveState(const HwlGfxPso& pipeline, uint32_t primitiveType, uint32_t controlPoints);
    // Rewrites the blend optimisation bits of the targets whose codes changed with the last pipeline, or of all.
    void RefreshBlendOptimisation(bool force);
    // The descriptor of a vertex buffer, into the table that the next draw dumps.
    void SetVertexBufferDescriptor(uint32_t slot, std::span<const uint32_t, 4> descriptor);
    // Saves the filled sizes of the active targets, then binds `records` from `first` on. Only draw lists have them.
    void SetStreamOutputTargets(std::span<const HwlStreamOutRecord> records, uint32_t first);
    const HwlStreamOutRecord& StreamOutTarget(uint32_t slot) const { return soTargets_.at(slot); }
    // Whether an active stream-output target's buffer starts in [base, end).
    bool IsStreamOutTarget(uint64_t base, uint64_t end) const;
    // Saves the filled sizes of the active targets, as before the targets change.
    void StoreFilledSizes();
    // Has the active targets load their filled sizes again.
    void WriteStreamOutUpdates();
    // The compute user data 4-15 again, as the indirect execution needs them.
    void WriteComputeUserData();
    // Has the GPU write its 64-bit clock to the address once the work before it in the list's stream is done. The
    // copy engine writes only at an 8-byte boundary: another address on a copy list is InvalidValue.
    HwlStatus WriteTimestamp(uint32_t addressLow, uint32_t addressHigh);
    // Dumps the compute spill table when a root argument in it changed, as a dispatch does first.
    void FlushComputeArguments() { FlushCompute(); }
    // The user-data bases of the stages that run the application's vertex and domain shaders.
    uint32_t ApiVsUserDataBase() const { return apiVsUserDataBase_; }
    uint32_t DsUserDataBase() const { return dsUserDataBase_; }
    const HwlPrimitiveState& LastPrimitiveWords() const { return lastPrimitiveRegs_; }
    // The largest scratch and ring sizes that the pipelines bound to the list want, which the queue grows its rings
    // to before it runs the list.
    const HwlRingSizes& RingSizes() const { return ringSizes_; }
    void TakeRingSizes(std::span<const uint32_t> sizes) { TakeRingMaxima(ringSizes_, sizes); }
    // Also takes the other list's ring sizes.
    void ExecuteChained(HwlCmdStreams& other) override;
    // The tail of the stream's last chunk no longer leads on to another list.
    void ClearChain(uint32_t stream);
    void ResetGraphicsUserData();
    void ResetComputeUserData();

    void SetIndexBuffer(const HwlIndexBuffer& buffer);
    const HwlIndexBuffer& IndexBuffer() const { return indexBuffer_; }
    // The first vertex and instance go to the user data that the vertex stage's layout places them in.
    void Draw(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex, uint32_t firstInstance,
              bool predicated);
    void DrawIndexed(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex, int32_t baseVertex,
                     uint32_t firstInstance, bool predicated);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated);
    // Up to `maxCount` draws whose arguments lie `stride` bytes apart from `offset` bytes into the buffer at
    // `arguments`; with a count address, no more than the count that it holds.
    void DrawIndirect(uint64_t arguments, uint32_t offset, uint32_t maxCount, uint32_t stride, uint64_t countAddress,
                      bool indexed);
    // Draws whose commands a pass writes: the state that the draws need goes out first, as for any draw.
    void PrepareGeneratedDraws();
    // The generated draws may have written the user data of the stages in `stages` (a bit per stage), the vertex
    // buffers' table and the index type: the shadows no longer say what the registers hold, and the tables in
    // `tables` (the stages' spill tables and the vertex buffers' table, DirtyBit) go out again before the next draw.
    void ForgetGeneratedDrawState(uint32_t stages, bool spillTables, bool vertexBufferTable);
    // Copies the first `bytes` of the vertex buffers' table, or of a graphics stage's spill table, to `destination`
    // as the next draw would read them; FinishTableCopies makes the copies visible to what the stream runs next.
    void CopyVertexBufferTable(uint64_t destination, uint32_t bytes) { CopyRegion(0, destination, bytes); }
    void CopySpillTable(uint32_t stageIndex, uint64_t destination, uint32_t bytes);
    void FinishTableCopies();
    // Writes a compute pipeline's command image for a pass of the driver's own, leaving the list's pipelines bound.
    void EmitPassPipeline(const HwlComputePso& pipeline);
    // A draw of generated indices for the driver's own passes: no root arguments, no first vertex or instance.
    void DrawInternal(uint32_t vertexCount, bool predicated);
    // Set while the list's predication packets make the GPU skip predicated work.
    void SetPredicationActive(bool active) { predicationActive_ = active; }
    bool PredicationActive() const { return predicationActive_; }
    // The list's own word in GPU memory, on which predicated dispatches of the compute stream are executed.
    const HwlAllocation* GpuBlock() const { return gpuBlock_; }

    // The preamble area that the queue fills at submission, of the draw or compute stream; null when there is none.
    uint32_t* PreambleSlot() const { return preamble_; }
    uint32_t Dirty() const { return dirty_; }
    uint32_t UserDataShadow(uint32_t stageIndex, uint32_t reg) const { return shadow_.at(stageIndex).at(reg); }
    // Whether the shadow says what the register holds.
    bool UserDataKnown(uint32_t stageIndex, uint32_t reg) const { return shadowKnown_.at(stageIndex) >> reg & 1; }
    const std::array<uint32_t, 16>& ComputeUserData() const { return csUserData_; }
    uint32_t CurrentStream() const { return stream_; }
    // Occlusion queries that have begun and not ended.
    uint32_t& ActiveOcclusionCount() { return activeOcclusionCount_; }
    bool IndirectArgsFlag() const { return indirectArgsFlag_; }
    void SetIndirectArgsFlag() { indirectArgsFlag_ = true; }
    // The record of the bound depth target; null when none is.
    const HwlTargetView* BoundDepthTarget() const { return depthBound_ ? &boundDepth_ : nullptr; }
    void SetBoundDepthTarget(const HwlTargetView* view) {
        depthBound_ = view != nullptr;
        boundDepth_ = view ? *view : HwlTargetView{};
    }

protected:
    HwlStatus BeginStream(uint32_t stream) override;
    uint32_t ReserveChainSlot(const ChainSlot& slot) override;
    void FlushPending() override;
    void CallIndirect(HwlCmdStreams& other, const HwlStreamCall& call) override;
    void InheritState(HwlCmdStreams& other) override;
    void WriteChain(const HwlStreamCall& call) override;
    void WriteEndOfPipeValue(uint64_t gpuAddress, uint64_t value) override;
    void PatchRecordedPackets(const HwlSubmitFenceRecord& record) override;
    const HwlShaderSettings* GetSettings() const override;
    void WaitForIdle() override;
    void CopySlots(uint64_t source, uint64_t destination, uint32_t bytes) override;
    void ResetState() override;

private:
    struct Region {
        uint32_t offset = 0;
        uint32_t usedBytes = 0;
        bool written = false;
    };
    enum DirtyBit : uint32_t {
        GraphicsSpillTables = 0x1F,
        ComputeSpillTable = 1u << 5,
        VertexBufferTable = 1u << 6,
        StreamOutputTable = 1u << 7,
        ConstantEngineUsed = 1u << 8,
    };
    static constexpr uint32_t kStageRegions = 2;

    void WriteCopyFences(uint32_t* out, uint64_t gpuAddress, uint64_t value) const;
    void ResetShadow(uint32_t stageIndex);
    void CopyRegion(uint32_t regionIndex, uint64_t destination, uint32_t bytes);
    void WriteSpilled(uint32_t regionIndex, uint32_t dirtyBit, uint32_t spillOffset, std::span<const uint32_t> values);
    void WriteUserDataRegister(uint32_t stageIndex, uint32_t reg, uint32_t offset, uint32_t value, bool always);
    void FlushGraphics();
    void FlushCompute();
    // Copies the region into the dump stream; false when no room could be had.
    bool DumpRegion(uint32_t regionIndex, uint64_t& address);
    // The layout bound for the stage, or else the one the pipeline gives.
    const HwlDescriptorLayout* GraphicsLayout(uint32_t stageIndex) const;
    void WriteTableAddress(uint32_t stageIndex, uint32_t slot, uint64_t address);
    void SynchroniseDump(bool constantEngine, bool anyTable);
    void WriteFirstValue(uint32_t slot, uint32_t value);
    void WriteInstanceCount(uint32_t instanceCount);
    void CheckPrimitiveWorkarounds(bool forced, uint32_t count, uint32_t instances);
    void WriteDrawPrologue(bool indexed, uint32_t indexType);
    void WritePrimitiveState(const HwlPrimitiveState& words);
    void CheckVertexCount();
    void MoveUserData(uint32_t from, uint32_t to);
    void WriteStreamOutDescriptors(uint32_t first, uint32_t count);
    void StepDrawCounter();
    void WriteIndexBuffer();
    void LayOutRegions();

    const HwlPacketBuilder& builder_;
    std::array<const HwlDescriptorLayout*, kHwlStageIndices> layouts_{};
    const HwlComputePso* computePipeline_ = nullptr;
    const HwlGfxPso* gfxPipeline_ = nullptr;
    HwlRingSizes ringSizes_{};
    uint32_t stream_ = 0;
    bool useConstantEngine_ = false;
    uint32_t apiVsUserDataBase_ = kApiVsUserDataBase;
    uint32_t dsUserDataBase_ = 0;
    // Values were moved to base 0, the parking place in register image block.
    bool parked_ = false;
    std::array<HwlStreamOutRecord, 4> soTargets_{};
    HwlPrimitiveState lastPrimitiveRegs_{kUnknown, kUnknown, kUnknown};
    // The end-of-instance choice that the multi-stage word was last adjusted for.
    bool endOfInstance_ = false;
    // The value word of the last multi-stage register write, which the vertex-count check may lower.
    uint32_t* workaroundWord_ = nullptr;
    bool blendOptPending_ = false;
    uint64_t blendOpt_ = 0;
    uint64_t blendOptChanged_ = 0;
    HwlIndexBuffer indexBuffer_;
    bool indexBufferWritten_ = false;
    uint32_t lastInstanceCount_ = kUnknown;
    std::array<Region, 8> regions_{};
    uint32_t dirty_ = 0;
    std::array<std::array<uint32_t, kUserDataRegisters>, kHwlStageIndices> shadow_{};
    // Bit r: the shadow of user-data register r holds what the register has.
    std::array<uint32_t, kHwlStageIndices> shadowKnown_{};
    std::array<uint32_t, 16> csUserData_{};
    uint32_t ceCounter_ = 0;
    uint32_t drawVertexTotal_ = 0;
    uint32_t drawCount_ = 0;
    bool indirectArgsFlag_ = false;
    HwlTargetView boundDepth_;
    uint32_t activeOcclusionCount_ = 0;
    bool depthBound_ = false;
    bool predicationActive_ = false;
    uint32_t* preamble_ = nullptr;
    // The end-of-recording write, whose address and value the submission fills in.
    uint32_t* endOfPipe_ = nullptr;
    std::array<uint32_t*, kHwlCommandStreams> chainTails_{};
    HwlAllocation* gpuBlock_ = nullptr;
};

}  // namespace yub
