#pragma once

#include <array>
#include <cstdint>

#include "driver/core/gpu/stream_chunk_list.h"
#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/core/hwl_status.h"
#include "driver/pipeline/cmdlist/chunk_pool.h"
#include "driver/pipeline/cmdlist/stream_kind.h"
#include "driver/pipeline/cmdlist/submit_fence_record.h"

namespace yub {

class HwlGpuDevice;
struct HwlShaderSettings;

constexpr uint32_t StreamIndex(HwlStream stream) {
    return static_cast<uint32_t>(stream);
}
// Streams 4 and 5 hold data, not commands: no tail, no preamble, no links.
constexpr bool IsCommandStream(uint32_t stream) {
    return stream != StreamIndex(HwlStream::Data) && stream != StreamIndex(HwlStream::Slots);
}
// The stream that a list's own commands go to: 1 for direct lists, 2 for compute, 3 for copy.
constexpr HwlStream MainStreamOf(uint32_t listType) {
    return listType <= 2 ? static_cast<HwlStream>(listType + 1) : HwlStream::None;
}

// A call of, or a chain to, another list's chunks.
struct HwlStreamCall {
    uint32_t stream = 0;
    uint64_t gpuAddress = 0;
    uint32_t dwords = 0;
};

// What the runtime gets along with a submission: a record for each command stream of the list.
struct HwlSubmissionRecord {
    uint32_t reserved0 = 0;
    uint32_t size = 64;
    uint32_t commandBytes = 0;
    uint32_t flags = 0;  // Bit 0 for the constant-engine stream.
    uint64_t reserved16 = 0;
    uint64_t gpuAddress = 0;
    std::array<uint32_t, 8> reserved32{};
};
static_assert(sizeof(HwlSubmissionRecord) == 64);

struct HwlSlotInfo {
    uint32_t chunkCount = 0;
    const uint32_t* chunkHandles = nullptr;
    uint32_t slotCount = 0;
    const uint32_t* slotIndices = nullptr;
};

// The command streams of a hardware-layer command list and all about their memory. Each stream writes into its
// current chunk until a reservation does not fit, then retires it and takes a fresh one from the pool; at the end of
// recording the chunks of each command stream are linked by packets that the derived list writes into the tail that
// every chunk holds back. The packets themselves are the derived list's. One thread records a list at a time.
class HwlCmdStreams : public ChunkListOwner {
public:
    enum class State : uint32_t { Constructed = 0, Recording = 1, Ended = 2 };
    enum Flag : uint32_t {
        // All chunks of a stream go into one submission, linked by chain packets.
        Chained = 1 << 0,
        // Bundles may be called instead of copied.
        CallsAllowed = 1 << 1,
        Flag2 = 1 << 2,
    };
    // Bundles: no submission records, no end-of-recording value, streams may end empty, no preambles.
    static constexpr uint32_t kBundleMode = 1;

    HwlCmdStreams(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType);
    virtual ~HwlCmdStreams();
    HwlCmdStreams(const HwlCmdStreams&) = delete;
    HwlCmdStreams& operator=(const HwlCmdStreams&) = delete;

    // Failed when a chunk list or the fence cannot be had, OutOfMemory without the submission array.
    HwlStatus Init(uint32_t mode);
    HwlStatus Open();
    HwlStatus Reset(HwlChunkPool* pool);
    // Links the chunks and hands the fence its end of recording. Failed when a command stream has no chunk, or the
    // first error of the recording.
    virtual HwlStatus End();

    // Room for n dwords in the stream, or null: when no chunk can be had, or n exceeds what a fresh chunk holds. A
    // refusal is kept as the list's error.
    uint32_t* Reserve(uint32_t stream, uint32_t dwords) override;
    uint32_t* Reserve(HwlStream stream, uint32_t dwords) { return Reserve(StreamIndex(stream), dwords); }
    bool IsChained() const override { return flags_ & Chained; }
    // The GPU address of reserved room in the main stream, beside its CPU address; null when none.
    uint32_t* ReserveWithAddress(uint32_t dwords, uint64_t& gpuAddress);
    // The same in any stream.
    uint32_t* ReserveWithAddress(uint32_t stream, uint32_t dwords, uint64_t& gpuAddress);
    void AdvanceChunk(uint32_t stream);
    void RetireStream(uint32_t stream);
    // One 8-byte slot of stream 5; null CPU address when none can be had.
    uint32_t* TakeSlot(uint64_t& gpuAddress);

    uint32_t GetChunkCount(uint32_t stream) const;
    // Byte count and GPU address of the chunk of each command stream that submission i runs.
    void FillSubmissionRecords(uint32_t index);
    // Nothing when no slot was taken or the index arrays cannot be had.
    HwlSlotInfo BuildSlotInfo(uint32_t tag, uint32_t index);
    // Chained lists jump into the other list's chunks of streams 0 to 2.
    virtual void ExecuteChained(HwlCmdStreams& other);
    HwlStatus ExecuteBundle(HwlCmdStreams& other, bool copySlots);
    void SetStreamWord(uint32_t stream, uint32_t value) { streamWords_.at(stream) = value; }

    // The value and place that the submission gives this recording; the pool's reuse test reads them.
    void SetSubmitFence(const HwlSubmitFenceRecord& record);
    // Also writes them into the packets that the recording left for them.
    void TakeSubmitFence(const HwlSubmitFenceRecord& record) {
        SetSubmitFence(record);
        PatchRecordedPackets(record);
    }

    uint32_t ListType() const { return listType_; }
    HwlStream MainStream() const { return mainStream_; }
    uint32_t MainStreamIndex() const { return StreamIndex(mainStream_); }
    State GetState() const { return state_; }
    uint32_t InitMode() const { return initMode_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    HwlStatus Error() const { return error_; }
    const StreamChunkList* ChunkList(uint32_t stream) const { return chunkLists_.at(stream).get(); }
    uint32_t FreeDwords(uint32_t stream) const { return streams_.at(stream).free; }
    uint32_t TailDwords(uint32_t stream) const { return streams_.at(stream).tail; }
    const HwlChunk* CurrentChunk(uint32_t stream) const { return streams_.at(stream).chunk; }
    std::span<const std::byte> SubmissionArray() const { return std::as_bytes(std::span(submission_)); }
    HwlSubmitFence* Fence() const { return fence_; }
    HwlChunkPool* Pool() const { return pool_; }
    HwlGpuDevice& Device() const { return device_; }
    uint64_t SlotCount() const { return slotCount_; }
    bool CopyInline() const { return copyInline_; }
    void SetCopyInline(bool copy) { copyInline_ = copy; }
    const HwlSubmitFenceRecord& FenceRecord() const { return fenceRecord_; }

protected:
    // Set by the derived list before Init.
    void Configure(uint32_t streamMask, uint32_t chainPacketDwords, uint32_t extraTailDwords) {
        streamMask_ = streamMask;
        chainPacketDwords_ = chainPacketDwords;
        extraTailDwords_ = extraTailDwords;
    }
    void RecordError(HwlStatus status) {
        if (error_ == HwlStatus::Ok) {
            error_ = status;
        }
    }

    // The preamble of a command stream; a failure stops Open.
    virtual HwlStatus BeginStream(uint32_t stream) = 0;
    // Before another list's stream 1 or 2 runs inside this one, and after.
    virtual void FlushPending() = 0;
    virtual void InheritState(HwlCmdStreams& other) = 0;
    virtual void CallIndirect(HwlCmdStreams& other, const HwlStreamCall& call) = 0;
    virtual void WriteChain(const HwlStreamCall& call) = 0;
    virtual void WriteEndOfPipeValue(uint64_t gpuAddress, uint64_t value) = 0;
    virtual void PatchRecordedPackets(const HwlSubmitFenceRecord& record) = 0;
    virtual const HwlShaderSettings* GetSettings() const = 0;
    // Waits until the GPU is idle: before slots are copied, whatever the GPU still writes into them has to land.
    virtual void WaitForIdle() = 0;
    // Copies a run of stream-5 slots from another list's chunks into this list's.
    virtual void CopySlots(uint64_t source, uint64_t destination, uint32_t bytes) = 0;
    virtual void ResetState() = 0;

    friend class HwlSubmitQueue;

private:
    struct StreamRecord {
        HwlChunk* chunk = nullptr;
        uint32_t free = 0;
        uint32_t lastReservation = 0;
        uint32_t tail = 0;
        uint32_t* write = nullptr;
        uint64_t gpuAddress = 0;
    };

    bool Exists(uint32_t stream) const { return chunkLists_[stream] != nullptr; }
    HwlStatus TakeNewFence();
    void DropFence();
    void AdvanceSlotChunk();
    bool LinkStream(uint32_t stream);

    HwlGpuDevice& device_;
    HwlChunkPool* pool_;
    uint32_t listType_;
    HwlStream mainStream_;
    std::array<uint32_t, 6> streamWords_{};
    HwlSubmitFenceRecord fenceRecord_;
    uint64_t fenceValue_ = HwlSubmitFence::kNeverUsed;
    HwlSubmitFence* fence_ = nullptr;
    uint32_t initMode_ = 0;
    uint32_t streamMask_ = 0;
    uint32_t commandStreamCount_ = 0;
    uint32_t chainPacketDwords_ = 0;
    uint32_t flags_ = 0;
    uint32_t extraTailDwords_ = 0;
    std::array<HwlSubmissionRecord*, kHwlCommandStreams> records_{};
    HeapVector<std::byte> submission_;
    std::array<UniquePtr<StreamChunkList>, kHwlStreamCount> chunkLists_;
    State state_ = State::Constructed;
    std::array<StreamRecord, kHwlStreamCount> streams_{};
    uint64_t slotCount_ = 0;
    HeapVector<uint32_t> chunkHandles_;
    HeapVector<uint32_t> slotIndices_;
    bool copyInline_ = false;
    HwlStatus error_ = HwlStatus::Ok;
};

}  // namespace yub
