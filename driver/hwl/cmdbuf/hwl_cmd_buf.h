#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/hwl/cmdbuf/cmd_buf_config.h"
#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/cmd_chunk.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/callbacks.h"

namespace yub {

// Why a buffer is flushed; logged only. Callers with reasons of their own pass their numbers.
namespace flush_reason {
constexpr uint32_t kCommandSpace = 1;
constexpr uint32_t kPatchList = 2;
constexpr uint32_t kAllocationList = 3;
constexpr uint32_t kSyncObjectWanted = 4;
constexpr uint32_t kAfterAllocationPacket = 7;
constexpr uint32_t kBudgetOrInit = 16;
constexpr uint32_t kWaitForSubmissions = 18;
}  // namespace flush_reason

// Of Reserve's result: what ran short.
enum class Shortage : uint32_t { Dwords = 1 << 0, Patches = 1 << 1, Allocations = 1 << 2 };

// A synchronisation object of another buffer's pool, for waiting on one of its submissions.
struct SyncPick {
    ddi::SyncObjectHandle object = 0;
    bool usable = false;
};

// A memory object or a value, for the writers whose operands may be either.
struct PacketAddress {
    GpuMemoryObject* allocation = nullptr;
    uint64_t offset = 0;

    uint64_t Address() const { return (allocation ? allocation->GetGpuAddress() : 0) + offset; }
};

// The object through which the driver writes GPU commands. It records into one current chunk, reserves space before
// each packet, emits the state groups that a packet depends on, and flushes (submits the chunk and starts a fresh
// one) when a stream or a list would overflow or a caller asks. A ring of submission records with 64-bit fence
// values tells when a given submission has finished.
class HwlCmdBuf : public DeviceCmdBuf {
public:
    // Fixed by Init, before other threads can see the buffer: the waits of other threads read it.
    enum class State : uint32_t {
        SharesContext = 1 << 0,
        OwnsContext = 1 << 1,
        Untracked = 1 << 3,
    };

    // Null on failure; what was recorded before a failed Init has been submitted.
    static UniquePtr<HwlCmdBuf> Create(CmdBufHost& host, const CmdBufCreateRequest& request);

    // Takes the configuration, which it owns unless the device shares another's context.
    HwlCmdBuf(CmdBufHost& host, CmdBufConfig& config);
    ~HwlCmdBuf() override;

    bool Init();

    // Set while the buffer has written nothing since it began (its Init or Reset): the first chunk that takes up
    // state again starts the registers afresh.
    bool PendingReset() const { return pendingReset_; }
    void ClearPendingReset() { pendingReset_ = false; }

    virtual void OnStateOwnerChange(uint32_t oldMask, uint32_t newMask);
    virtual void FillPadding(uint32_t count, uint32_t* destination) const;
    virtual void WriteEndOfStreamSync();
    // The end-of-submission fence: writes it at `destination` and gives its size in dwords.
    virtual uint32_t WriteFence(uint32_t* destination, uint64_t address, uint64_t value) const;
    virtual uint32_t FenceSize() const;
    virtual void ResetHazards();

    // Saves the mode word and clears it, and puts it back; the device does so around work of its own.
    void PushMode() override;
    void PopMode() override;
    // The state groups that the buffer carries and has not emitted into the current chunk yet, and the emission of
    // those of them that `mask` names.
    uint32_t PendingStreamMask() const override { return requiredGroups_ & ~emittedGroups_; }
    void EmitPendingStreams(uint32_t mask) override;
    ddi::ContextHandle HardwareContext() const override { return contextHandle_; }
    uint32_t ReserveSpace(uint32_t dwords, uint32_t allocations) override { return Reserve(dwords, allocations); }
    uint32_t* SpaceFor(uint32_t dwords) override;
    void CommitSpace(uint32_t dwords) override;

    // Reservation. Each answers the Shortage bits of what ran short, after flushing once for it.
    uint32_t Reserve(uint32_t dwords, uint32_t allocations, uint32_t stream = 0);
    uint32_t ReserveAll(uint32_t mainDwords, uint32_t constantDwords, uint32_t preambleDwords, uint32_t allocations);
    // The write position, advanced by `dwords`; null when a fresh chunk could not hold them (the error says so).
    uint32_t* ReserveAndEmit(uint32_t dwords, uint32_t stream = 0);
    HResult Reset() override;

    void AddAllocationRef(uint32_t* write, GpuMemoryObject* allocation, uint32_t slotId, uint64_t offset, uint32_t kind,
                          uint32_t dwordIndex, uint32_t secondKind, uint32_t secondDwordIndex, uint32_t driverFlags,
                          uint32_t stream = 0);
    void EmitPendingState(uint32_t dwords, uint32_t allocations, uint32_t stream);
    uint64_t StreamRingAddress() const;

    // True when it submitted.
    bool Flush(uint32_t reason, uint32_t stream = 0);
    bool Flush(FlushReason reason) override { return Flush(ToUnderlying(reason)); }
    void Renew();
    void EmitAllocationPacket(GpuMemoryObject& allocation) override;
    void SubmitListing(std::span<GpuMemoryObject* const> allocations, uint32_t kind, FlushReason reason) override;
    void ReserveBudget(StateGroup group, uint32_t dwords, uint32_t allocations, uint32_t stream);
    void ReleaseBudget(StateGroup group, uint32_t dwords, uint32_t allocations);
    void EndChunkGroups(uint32_t groups);
    void AdjustChunkSizes(uint32_t threshold);

    // Submission and synchronisation.
    bool CreateLegacyContext();
    bool CreateVirtualContext();
    void DestroyContext();
    bool RecreateContext();
    bool CreateFence();
    bool Submit() override;
    bool IsSubmissionDone(uint32_t id);
    void WaitIdle(uint32_t id) override;
    // Signal or wait on the objects in the buffer's context, after what was submitted so far: counted objects, or
    // monitored fences with a value each (the long form of the request). E_FAIL when the runtime gives no callback
    // for it or there are more counted objects than a request holds, E_INVALIDARG when the values do not pair with
    // the fences. A buffer without a context of its own queues the request in its chunk and flushes, which issues it
    // after the work that was recorded before it.
    HResult RuntimeSignal(std::span<const ddi::SyncObjectHandle> objects, std::span<const uint64_t> fenceValues = {});
    HResult RuntimeWait(std::span<const ddi::SyncObjectHandle> objects, std::span<const uint64_t> fenceValues = {});
    bool CreateSyncPool();
    void DestroySyncPool();
    SyncPick PickSyncObject(uint32_t id);

    // Packet writers.
    // The dwords that WriteFlushCaches and WriteStreamOutFlush write.
    static constexpr uint32_t kFlushCachesDwords =
        packets::kEventDwords + packets::kPacketDwords<packets::Opcode::SurfaceSync>;
    static constexpr uint32_t kStreamOutFlushDwords =
        packets::kRegisterPacketDwords + packets::kEventDwords + packets::kPacketDwords<packets::Opcode::WaitRegMem>;
    // A register packet of the space that begins at `base`.
    void WriteRegs(packets::Opcode opcode, uint32_t base, uint32_t firstRegister, std::span<const uint32_t> values,
                   packets::PacketFlags flags = {});
    void WriteConfigReg(uint32_t reg, uint32_t value);
    void WriteRegViaCopy(uint32_t reg, uint32_t value);
    // Both take the register's absolute dword offset.
    void WriteContextReg(uint32_t reg, uint32_t value);
    void WriteShaderReg(uint32_t reg, uint32_t value);
    void WriteGfxIndex(uint32_t shaderEngine, uint32_t shaderArray, uint32_t indexRegister);
    void WriteContextControl(bool load, uint32_t loadGroups, bool shadow, uint32_t shadowGroups);
    void WriteStreamOutLoad(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset);
    void WriteStreamOutSave(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset, uint32_t flushRegister);
    void WriteStreamOutReset(uint32_t buffer);
    void WriteStreamOutSetOffset(uint32_t buffer, uint32_t offset);
    void WriteStreamOutFlush(uint32_t flushRegister);
    void WriteCopyData(packets::DataSource sourceSelect, PacketAddress source,
                       packets::DataDestination destinationSelect, PacketAddress destination, bool count64,
                       bool confirm);
    void WriteSurfaceSync(GpuMemoryObject* allocation, uint32_t coherency, bool engine, uint64_t offset, uint64_t size);
    void WriteDrawAuto(uint32_t count);
    void WriteDrawIndexOffset(uint32_t start, uint32_t count, uint32_t end);
    void WriteDrawIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister);
    void WriteDrawIndexIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister);
    void WriteDrawFromStreamOut();
    void WriteDispatch(uint32_t x, uint32_t y, uint32_t z);
    void WriteDispatchIndirect(uint32_t offset);
    void WriteNumInstances(uint32_t count);
    void WriteDrawPreamble(uint32_t primitiveType, uint32_t primitiveGroup, uint32_t tessellationConfig);
    void WriteIndexType(uint32_t type);
    void WriteIndexBase(GpuMemoryObject* allocation, uint64_t offset);
    void WriteIndexBufferSize(uint32_t size);
    void WriteSetBase(uint32_t shaderType, GpuMemoryObject* allocation);
    void WriteEventWrite(packets::EventType event);
    void WriteEventWriteAddr(packets::EventType event, GpuMemoryObject* allocation, uint64_t offset);
    void WritePipeStatControl(uint32_t count, bool shortForm);
    void WriteEndOfPipe(packets::EventType event, packets::EopData dataSelect, uint32_t interruptSelect, uint64_t data,
                        GpuMemoryObject* allocation, uint64_t offset);
    void WriteEndOfShader(packets::EventType event, uint32_t command, uint32_t value, uint32_t data,
                          GpuMemoryObject* allocation, uint64_t offset, uint32_t size);
    // The place of the `count` data dwords, which the caller fills; null when they do not fit.
    uint32_t* WriteData(uint32_t count, GpuMemoryObject* allocation, uint64_t offset,
                        packets::DataDestination destination, bool increment, bool confirm);
    // One dword written, unconfirmed, into a register or into memory.
    void WriteDataDword(uint32_t value, GpuMemoryObject* allocation, uint64_t offset,
                        packets::DataDestination destination);
    void WritePfpSyncMe();
    void WriteWaitRegMem(packets::WaitSpace space, PacketAddress address, bool engine, uint32_t reference,
                         uint32_t mask);
    // Copies or fills; a size above what one packet moves takes several packets.
    void WriteDma(packets::DmaSpace destinationSpace, PacketAddress destination, packets::DmaSpace sourceSpace,
                  PacketAddress source, uint64_t bytes, bool compute);
    // The allocation entries of one SET_PREDICATION: the two words of its address.
    static constexpr uint32_t kSetPredicationAllocations = 2;
    void WriteSetPredication(GpuMemoryObject* allocation, uint64_t offset, bool action, uint32_t operation, bool hint,
                             bool continuing);
    void WriteReloadConfigRegs(GpuMemoryObject* allocation, uint64_t offset, std::span<const uint32_t> pairs, bool bit,
                               uint32_t slot, packets::Opcode opcode, bool compute);
    void WriteDumpConstRam(GpuMemoryObject* allocation, uint64_t offset, uint32_t ramOffset, uint32_t dwords,
                           uint32_t driverFlags = 0);
    void WriteConstRam(uint32_t ramOffset, std::span<const uint32_t> data);
    void WriteLoadConstRam(uint32_t stream, GpuMemoryObject* allocation, uint32_t dwords);
    void WriteIncrementCeCounter();
    void WriteIncrementDeCounter();
    void WriteWaitOnCeCounter();

    // Cache flushes built from the writers.
    void WriteFlushCaches(bool engine, bool full);
    void WriteFlushDepthAndColor(bool engine);
    void WriteReloadAfterFlush(GpuMemoryObject* allocation, uint64_t offset);

    // As the device base sees the buffer.
    bool HasRecordedWork() const override;
    SubmissionIds RecordedSubmissionIds() const override { return dependsOnIds_; }
    bool TracksSubmissionsOf(uint32_t slot) const override {
        return slot < kEngineKindCount && config_->waitsFor[slot];
    }
    void SetRecordedSubmissionId(uint32_t slot, uint32_t id) override {
        if (TracksSubmissionsOf(slot)) {
            dependsOnIds_[slot] = id;
        }
    }
    // Other threads read it while the recording thread submits: a compile on a worker waits for the submissions of
    // the memory that it maps.
    uint32_t RecordingId() const override { return submissionId_.load(std::memory_order_acquire); }
    SubmissionIdFormat IdFormat() const override;
    SubmissionRecord* FindRecord(uint32_t index) override;
    uint64_t CompletedFenceValue() const override { return CompletedFence(); }
    bool TreatsAllPending() const override { return state_.Has(State::SharesContext); }
    bool TreatsAllFinished() const override { return state_.Has(State::Untracked); }
    void Signal(const SyncBatch& batch) override;
    void Wait(const SyncBatch& batch) override;
    void TrimCommandSpace(uint32_t bytes) override;
    void TrimCurrentChunk() override;
    uint32_t* SpaceBase() override { return chunk_->Stream(0).base; }
    uint32_t SpaceLeft() const override { return chunk_->Stream(0).remaining; }
    GpuMemoryObject* CommandMemory() const override { return chunk_->StreamAllocation(0); }
    uint64_t CommandAddress() const override;
    void AddReference(GpuMemoryObject& allocation, uint64_t address, uint32_t kind, uint32_t dwordIndex,
                      uint32_t highKind, uint32_t highIndex, uint32_t flags) override;
    void EnterMode(uint32_t mode) override;
    void InvalidateState(uint32_t groups) override { emittedGroups_ &= ~groups; }

    CmdBufHost& Host() const { return host_; }
    const CmdBufConfig& Config() const { return *config_; }
    CmdChunk& Chunk() const { return *chunk_; }
    ddi::CommandSpace& Space() { return space_; }
    FlagSet<State> GetState() const { return state_; }
    uint32_t SubmissionId() const { return submissionId_.load(std::memory_order_relaxed); }
    uint32_t LastSubmittedId() const { return lastSubmittedId_; }
    uint64_t FenceValue() const { return fenceValue_; }
    // The fence value that the GPU has reached.
    uint64_t CompletedFence() const;
    ddi::ContextHandle Context() const override { return contextHandle_; }
    // Set when a submission was refused and its work lost; stays until Reset.
    HResult Error() const { return error_; }
    uint32_t& RequiredGroups() { return requiredGroups_; }
    uint32_t EmittedGroups() const { return emittedGroups_; }
    uint32_t ModeMask() const { return modeMask_; }
    void SetEntryShift(uint32_t shift) { entryShift_ = shift; }
    uint32_t FlushCount(uint32_t stream) const { return flushCount_[stream]; }
    uint32_t ListFlushCount() const { return listFlushCount_; }
    uint32_t& PredicateBit() { return predicateBit_; }
    // The hardware layer's own upkeep, which the device's condition must not skip (the fills of a resource's
    // metadata, the counters put back): the packets written while it lives carry no predicate bit.
    class Unpredicated {
    public:
        explicit Unpredicated(HwlCmdBuf& buffer) : buffer_(buffer), saved_(buffer.predicateBit_) {
            buffer.predicateBit_ = 0;
        }
        ~Unpredicated() { buffer_.predicateBit_ = saved_; }
        Unpredicated(const Unpredicated&) = delete;
        Unpredicated& operator=(const Unpredicated&) = delete;

    private:
        HwlCmdBuf& buffer_;
        uint32_t saved_;
    };
    uint32_t& ComputeBit() { return computeBit_; }
    bool OwnerChanged() const { return ownerChanged_; }
    // While set, clears recorded here are written to the surface and never taken by its metadata alone.
    bool FastClearsBlocked() const { return fastClearsBlocked_; }
    void BlockFastClears(bool blocked) { fastClearsBlocked_ = blocked; }

private:
    struct SyncEntry {
        ddi::SyncObjectHandle object = 0;
        uint32_t uses = 0;
    };

    bool IsGen110() const;
    bool IsGen130() const;
    // Makes room for a packet of `dwords` in `stream`, flushing first when the chunk lacks it.
    uint32_t* Emit(uint32_t dwords, uint32_t stream = 0);
    // Whether a reservation is to emit the pending groups first: not while they are being emitted, since their
    // writers reserve too.
    bool WantsPendingState() const { return !emittingState_ && (requiredGroups_ & ~emittedGroups_) != 0; }
    // Emits the pending groups of `groups`, with room for `dwords` and `allocations` after them.
    void EmitGroups(uint32_t groups, uint32_t dwords, uint32_t allocations, uint32_t stream);
    uint32_t Header(packets::Opcode opcode, uint32_t dwords, bool shaderBit, bool predicate = false) const;
    // The header's compute and predicate bits, where the buffer's own bits allow them.
    packets::PacketFlags Flags(bool shaderBit, bool predicate = false) const {
        return {.compute = shaderBit && computeBit_, .predicate = predicate && predicateBit_};
    }
    // Emits a packet from its fields, then `more` dwords: its first dword, or null when there was no room.
    template <packets::Opcode kOpcode>
    uint32_t* EmitPacket(const packets::Body<kOpcode>& body, packets::PacketFlags flags,
                         std::span<const uint32_t> more = {}, uint32_t stream = 0) {
        uint32_t* p = Emit(packets::kPacketDwords<kOpcode> + static_cast<uint32_t>(more.size()), stream);
        if (p) {
            packets::WritePacket(p, body, flags, more);
        }
        return p;
    }
    uint64_t TranslateAllocationAddress(GpuMemoryObject& allocation, uint32_t kind, uint64_t offset) const;
    enum class SubmitResult { Nothing, Submitted, Lost };
    SubmitResult SubmitChunk();
    // The steps of SubmitChunk.
    SyncEntry* TakeBackUnusedSignals();
    void WaitForDependencies();
    void PlaceFence();
    bool SubmitToRuntime(uint32_t index);
    void FinishOwnSubmission(SyncEntry* noted);
    void AdvanceId();
    void RecordFenceReferences();
    HResult RequestSync(DeferredSyncRecord::Kind kind, std::span<const ddi::SyncObjectHandle> objects,
                        std::span<const uint64_t> fenceValues);
    void Fail(HResult error);
    bool UsesVirtualContext() const;
    bool IsVaMode() const;

    CmdBufHost& host_;
    CmdBufConfig* config_;
    bool ownsConfig_;
    FlagSet<CmdBufFlag> cfgFlags_;
    FlagSet<State> state_;
    // The pending groups are being emitted.
    bool emittingState_ = false;
    bool pendingReset_ = true;
    UniquePtr<CmdChunk> chunk_;
    uint32_t modeMask_ = 0;
    uint32_t entryShift_ = 0;
    uint32_t requiredGroups_ = 0;
    uint32_t emittedGroups_ = 0;
    uint32_t modeStackDepth_ = 0;
    std::array<uint32_t, 4> modeStack_{};
    // Written by the recording thread alone, under the host's submission lock once the buffer runs.
    std::atomic<uint32_t> submissionId_ = 1;
    uint32_t lastSubmittedId_ = 0;
    uint64_t fenceValue_ = 1;

    ddi::ContextHandle contextHandle_ = 0;
    ddi::CommandSpace space_{};
    ddi::SyncObjectHandle syncObject_ = 0;
    const uint64_t* fenceCpuAddress_ = nullptr;
    uint64_t fenceGpuAddress_ = 0;
    GpuMemoryPtr fenceMemory_;

    std::array<SubmissionRecord, CmdBufIdFormat::kRecords> slotRing_{};
    std::array<GroupSpace, kStateGroupCount> groupReserve_{};
    std::array<uint32_t, kEngineKindCount> dependsOnIds_{};
    HeapVector<SyncEntry> syncPool_;
    uint32_t syncPoolCursor_ = 0;
    std::atomic<uint32_t> submitBusy_ = 0;
    std::array<uint32_t, kMaxStreams> flushCount_{};
    uint32_t listFlushCount_ = 0;
    // The remaining counts of the streams when the recording began, after the room held back for its end.
    std::array<uint32_t, kMaxStreams> remainingAtRenew_{};
    bool holdsBackFenceRoom_ = false;
    uint32_t recordedFreeSpace_ = 0;

    packets::Opcode configRegOpcode_ = packets::Opcode::SetConfigReg;
    uint32_t configRegBase_ = 0;
    bool useDmaData_ = false;

    uint32_t predicateBit_ = 0;
    uint32_t computeBit_ = 0;
    bool ownerChanged_ = false;
    bool fastClearsBlocked_ = false;
    HResult error_ = kOk;
};

}  // namespace yub
