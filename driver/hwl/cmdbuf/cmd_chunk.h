#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/hwl/cmdbuf/cmd_buf_config.h"
#include "platform/ddi/callbacks.h"
#include "platform/ddi/callbacks/submission.h"
#include "platform/ddi/hresult.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {

class CmdBufHost;
class GpuMemoryObject;
class HwlCmdBuf;

constexpr uint32_t kMaxStreams = 3;
// The streams after the main one: the constant engine's packets, and the constant engine's preamble.
constexpr uint32_t kConstantStream = 1;
constexpr uint32_t kConstantPreambleStream = 2;
// The most patch entries that one reference writes: the two that tell a wide address, and the low and high dwords.
constexpr uint32_t kPatchesPerReference = 4;

struct StreamState {
    uint32_t* base = nullptr;
    uint32_t* write = nullptr;
    uint32_t remaining = 0;  // Dwords.
};

// One allocation that the commands use, and where its address stands in them.
struct AllocationRef {
    GpuMemoryObject* allocation = nullptr;
    uint32_t slotId = 0;
    uint64_t offset = 0;
    uint32_t kind = 0;
    uint32_t dwordIndex = 0;
    uint32_t secondKind = ToUnderlying(ddi::PatchKind::None);
    uint32_t secondDwordIndex = 0;
    uint32_t driverFlags = 0;
};

// Whether the GPU writes an allocation that a reference of this kind names.
bool IsWrittenKind(uint32_t kind);

// A signal or wait request as a buffer hands it to the runtime, and as the chunk of a buffer without a context of its
// own keeps it until the deferred callbacks issue it: what to do, the form of the request, then the request as it
// was built. The short form names counted objects; the long form names monitored fences with their values, through
// the pointers of the caller, so a queued long request is issued before its caller returns.
struct DeferredSyncRecord {
    enum class Kind : uint32_t { Signal = 1, Wait = 2 };
    enum class Form : uint32_t { Short = 0, Long = 1 };
    union Request {
        ddi::SemaphoreBatch batch;
        ddi::SignalFromGpuArgs signal;
        ddi::WaitFromGpuArgs wait;
    };

    Kind kind = Kind::Signal;
    Form form = Form::Short;
    Request request{.batch = {}};
};
static_assert(offsetof(DeferredSyncRecord, kind) == 0);
static_assert(offsetof(DeferredSyncRecord, form) == 4);
static_assert(offsetof(DeferredSyncRecord, request) == 8);
static_assert(sizeof(DeferredSyncRecord) == 144);

// Whether the runtime gave the callback that takes the record's request.
bool CanIssue(const ddi::DeviceCallbacks& callbacks, const DeferredSyncRecord& record);
// Hands the request to that callback: its answer, E_FAIL without the callback.
HResult IssueSyncRecord(const CmdBufHost& host, const DeferredSyncRecord& record);

// The memory that a command buffer records into, with the lists that tell the kernel-mode driver which allocations
// the commands use and where their addresses stand. Variants differ in where the memory comes from and how it is
// submitted.
class CmdChunk {
public:
    CmdChunk(CmdBufHost& host, HwlCmdBuf& buffer, const ChunkRequest& request);
    virtual ~CmdChunk() = default;

    // Non-zero on failure.
    virtual HResult Init();
    // Submits the recording; the result of the runtime's call.
    virtual HResult Submit(ddi::ContextHandle context) = 0;
    virtual HResult Reset() { return kOk; }
    // Puts the streams and lists at their starts for a new recording.
    virtual void Begin() = 0;
    // Lists the allocation once per submission: its index, and true when it was listed already.
    virtual bool AppendHandle(GpuMemoryObject& allocation, uint32_t& index) = 0;
    virtual void Finalise() {}
    // Gives back the memory that the chunk keeps beyond what the current recording uses.
    virtual void Trim() {}
    // The memory behind a stream, where the chunk owns it.
    virtual GpuMemoryObject* StreamAllocation(uint32_t /*stream*/) { return nullptr; }
    virtual GpuMemoryObject* ExtraAllocation() { return nullptr; }
    // Lists the allocations of the device's shared address space that the commands may reach: the space's own and
    // every entry that this recording has not listed yet. The caller reserves list room for them first.
    virtual void ReferenceVaSpace() {}
    // The entries of the shared space that this recording has not listed yet.
    virtual uint32_t UnreferencedEntryCount() const { return 0; }
    virtual void ReferenceRemainingEntries() {}
    // Lists a written allocation that must stay named to the runtime although the chunk keeps no allocation list
    // (IsKeptWhenWritten), once per submission; false when the list is full.
    virtual bool KeepWritten(GpuMemoryObject& /*allocation*/) { return false; }

    // The deferred callbacks. A queued record waits until RunDeferredCallbacks hands it to the runtime; records go in
    // the order of queuing. Queuing fails with E_OUTOFMEMORY and keeps nothing; running issues every record, forgets
    // them all and answers the first failure (E_FAIL for a callback that the runtime did not give).
    HResult QueueDeferredCallback(const DeferredSyncRecord& record);
    HResult RunDeferredCallbacks();
    size_t DeferredCallbackCount() const { return deferredSync_.size(); }

    // Each grows to the smallest power of two that the need fits, within the largest size; true when any grew.
    bool GrowByNeed(const std::array<uint32_t, kMaxStreams>& dwords);
    uint32_t GrowByDoubling(uint32_t stream);
    bool GrowLists(uint32_t entries);
    void GrowAllLists();

    // Records a reference. `write` null means the stream's position.
    enum class Listing { NoRoom, Listed, NewlyListed };
    Listing AddAllocation(uint32_t* write, const AllocationRef& ref, uint32_t secondOffset, uint32_t stream,
                          bool addressesInPatches, uint32_t submissionId);
    // A patch entry on the chunk's reserved empty first allocation entry.
    void AddReservedPatch(uint32_t slotId, uint32_t offset, ddi::PatchKind kind);
    // Writes the reserved empty first entry, when the list lacks it.
    void ReserveFirstEntry();

    StreamState& Stream(uint32_t stream) { return streams_[stream]; }
    const StreamState& Stream(uint32_t stream) const { return streams_[stream]; }
    uint32_t AllocationsUsed() const { return allocationsUsed_; }
    uint32_t PatchesUsed() const { return patchesUsed_; }
    // Space that state groups hold may pass what the lists have; then nothing is left.
    uint32_t AllocationRemaining() const { return Left(allocationCapacity_, allocationsUsed_); }
    uint32_t PatchRemaining() const { return Left(patchCapacity_, patchesUsed_); }
    void TakeAllocationEntries(int32_t count) { allocationCapacity_ -= count; }
    void TakePatchEntries(int32_t count) { patchCapacity_ -= count; }
    const CmdBufSizes& Sizes() const { return sizes_; }
    const ChunkRequest& Request() const { return request_; }
    uint32_t Kind() const { return request_.kind; }
    bool UsesResidency() const { return usesResidency_; }

protected:
    // Sets the lists' memory and capacities for a new recording.
    void BeginLists(ddi::AllocationListEntry* allocations, uint32_t allocationCapacity, ddi::PatchLocation* patches,
                    uint32_t patchCapacity);
    // Lists the allocation in the chunk's allocation list once per submission of the buffer.
    bool ListHandle(GpuMemoryObject& allocation, uint32_t& index);
    // Hands the context's lent command space to the runtime with `commandBytes` of commands in it, asking for a
    // space of `wanted` sizes where they pass those of `lent`; the context then lends the next space.
    HResult RenderLent(ddi::ContextHandle context, uint32_t commandBytes, CmdBufSizes& lent, const CmdBufSizes& wanted);
    // Renders the record through the runtime, and tells the engines that want it of the submission; the result of the
    // runtime's call.
    HResult SubmitToRuntime(ddi::RenderArgs& record);

    CmdBufHost& host_;
    HwlCmdBuf& buffer_;
    ChunkRequest request_;
    CmdBufSizes sizes_;
    std::array<StreamState, kMaxStreams> streams_{};
    ddi::AllocationListEntry* allocations_ = nullptr;
    static uint32_t Left(int64_t capacity, uint32_t used) {
        return capacity > used ? static_cast<uint32_t>(capacity - used) : 0;
    }

    // What the current recording may use; lowered by the space held back, so it may fall below what is used.
    int64_t allocationCapacity_ = 0;
    uint32_t allocationsUsed_ = 0;
    ddi::PatchLocation* patches_ = nullptr;
    int64_t patchCapacity_ = 0;
    uint32_t patchesUsed_ = 0;
    bool usesResidency_ = false;
    bool hasReservedEntry_ = false;

private:
    HeapVector<DeferredSyncRecord> deferredSync_;
};

// Null when the device shares another's context, or without memory, or when the chunk cannot start.
UniquePtr<CmdChunk> CreateCmdChunk(CmdBufHost& host, HwlCmdBuf& buffer, const ChunkRequest& request);

}  // namespace yub
