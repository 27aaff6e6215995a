#pragma once

#include <cstddef>

#include "driver/core/heap_vector.h"
#include "driver/hwl/cmdbuf/cmd_chunk.h"
#include "driver/memory/pools/upload_buffer_pool.h"
#include "driver/memory/va_space.h"

namespace yub {

// How a submission of streams in memory of their own is described: a version and a count of records, then a record
// of 16 dwords for each stream.
namespace stream_list {

constexpr uint32_t kVersion = 2;

struct Header {
    uint32_t version = kVersion;
    uint32_t records = 0;
};
static_assert(sizeof(Header) == 8);

// A stream's record, or that of the free batches, whose `bytes` is their count.
struct Record {
    uint32_t type = 0;
    // Of the record itself.
    uint32_t sizeBytes = sizeof(Record);
    // Of the stream's commands.
    uint32_t bytes = 0;
    uint32_t flags = 0;
    uint32_t reserved0[2] = {};
    // Of the stream, when the kernel-mode driver does not find it through the lists.
    uint32_t addressLow = 0;
    uint32_t addressHigh = 0;
    uint32_t reserved1[8] = {};
};
static_assert(sizeof(Record) == 64 && offsetof(Record, addressLow) == 24);

constexpr uint32_t kHeaderDwords = sizeof(Header) / 4;
constexpr uint32_t kRecordDwords = sizeof(Record) / 4;
// The record of a stream of commands, and that of the buffer of deferred frees.
constexpr uint32_t kCommandsType = 0;
constexpr uint32_t kFreeBatchType = 1;
// Flags: the constant engine runs the stream, and it is the constant engine's preamble.
constexpr uint32_t kConstantEngine = 1 << 0;
constexpr uint32_t kPreamble = 1 << 1;
// The most records: three streams and the free batches.
constexpr uint32_t kMaxRecords = 4;
constexpr uint32_t kMaxBytes = 4 * (kHeaderDwords + kMaxRecords * kRecordDwords);

}  // namespace stream_list

// Records into buffers of its own, one pool of them for each stream, and submits a description of the streams in
// the command space that the runtime lends the buffer's context; the kernel-mode driver reads the streams' addresses
// from the allocations that the lists name. A pool of free-batch buffers goes with each submission.
class PooledCmdChunk : public CmdChunk, private AllocationReferrer {
public:
    // Buffers that the pools keep before they wait for the oldest, the size of a free-batch buffer, and the
    // alignment in bytes of each stream's end.
    static constexpr uint32_t kPoolKeepCount = 64;
    static constexpr uint32_t kFreeBatchBytes = 16384;
    static constexpr uint32_t kStreamAlignment = 8;

    using CmdChunk::CmdChunk;

    HResult Init() override;
    HResult Submit(ddi::ContextHandle context) override;
    void Begin() override;
    bool AppendHandle(GpuMemoryObject& allocation, uint32_t& index) override;
    GpuMemoryObject* StreamAllocation(uint32_t stream) override;
    GpuMemoryObject* ExtraAllocation() override;
    void ReferenceVaSpace() override;
    uint32_t UnreferencedEntryCount() const override;
    void ReferenceRemainingEntries() override;
    void Trim() override;

protected:
    // Pads each stream's end to the alignment and gives the bytes of commands in each.
    std::array<uint32_t, kMaxStreams> PadStreams();
    // Fresh buffers for the next recording; a stream without one has no room until a later one succeeds.
    void AcquireBuffers();
    // Whether the chunk keeps a buffer of deferred frees.
    bool HasFreeBatches() const { return static_cast<bool>(freeBatchPool_); }
    // The flags of a stream's record; the records come in the order of streams 2, 1 and 0.
    static uint32_t RecordFlags(uint32_t stream);
    uint32_t StreamRecordCount() const { return request_.streamCount; }

    std::array<UniquePtr<UploadBufferPool>, kMaxStreams> pools_;
    std::array<std::span<std::byte>, kMaxStreams> buffers_;
    UniquePtr<UploadBufferPool> freeBatchPool_;
    std::span<std::byte> freeBatches_;
    CmdBufSizes lentSizes_;

private:
    bool ReferenceAllocation(GpuMemoryObject& allocation, uint32_t index) override;
    // The shared space whose entries this chunk lists; null when there is none or the chunk does not track them.
    VaSpace* ReferencedSpace() const;

    // Which of the shared space's entries this recording has listed. Kept by a chunk with free batches only: a
    // virtual-address context keeps the entries resident by the runtime's calls.
    bool tracksSpaceEntries_ = false;
    VaReferenceMask spaceEntries_;
};

// Records like the pooled chunk, into a GPU virtual-address context, and submits the main stream by its GPU address
// with the records of every stream. Allocations are resident by the runtime's residency calls, so the chunk lists
// none and the submission ids alone keep them busy.
class ListedCmdChunk final : public PooledCmdChunk {
public:
    using PooledCmdChunk::PooledCmdChunk;

    HResult Init() override;
    HResult Submit(ddi::ContextHandle context) override;
    void Begin() override;

    bool KeepWritten(GpuMemoryObject& allocation) override;

    std::span<const uint32_t> Records() const { return {records_.data(), records_.size()}; }
    std::span<const ddi::AllocationHandle> KeptAllocations() const { return std::span(kept_).first(keptCount_); }

private:
    HeapVector<uint32_t> records_;
    // The written allocations that the next submission names to the runtime, each once.
    std::array<ddi::AllocationHandle, std::tuple_size_v<decltype(ddi::SubmitCommandArgs::primaries)>> kept_{};
    uint32_t keptCount_ = 0;
};

}  // namespace yub
