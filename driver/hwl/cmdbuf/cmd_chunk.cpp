/*
 * Keeps the state that the chunk variants share: stream and list sizes, the allocation and patch
 * lists of the current recording, and the queue of deferred synchronisation requests.
 * CreateCmdChunk picks a variant and runs Init, which sets the starting sizes. BeginLists then
 * opens a recording, AddAllocation fills the lists through the variant's AppendHandle, and
 * RenderLent passes the result to the runtime through SubmitToRuntime. An allocation is listed
 * once per submission because it remembers the buffer's submission id for this chunk's kind. The
 * growth methods change only the sizes in sizes_, never the memory that is being recorded into.
 */
#include "driver/hwl/cmdbuf/cmd_chunk.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "driver/device/base/cmd_buf_slot.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/direct_cmd_chunk.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"
#include "driver/memory/memory_object.h"
#include "support/assert.h"

namespace yub {
namespace {

// The kinds below ddi::PatchKind::FirstUnlisted whose allocations the GPU writes.
constexpr std::array<bool, ToUnderlying(ddi::PatchKind::FirstUnlisted)> kWrittenKinds = [] {
    // The table is built at compile time, so a run that reached past its end would fail to
    // compile.
    std::array<bool, ToUnderlying(ddi::PatchKind::FirstUnlisted)> table{};
    constexpr std::pair<uint32_t, uint32_t> kRuns[] = {
        {1, 3},     {12, 12},   {14, 14},   {16, 16},   {20, 20},   {22, 24},   {26, 27},   {38, 41},   {45, 47},
        {49, 51},   {53, 55},   {57, 57},   {59, 65},   {67, 69},   {78, 78},   {82, 83},   {85, 85},   {87, 88},
        {93, 93},   {100, 105}, {107, 109}, {111, 111}, {113, 114}, {116, 123}, {127, 128}, {133, 133}, {136, 137},
        {139, 140}, {144, 148}, {151, 153}, {166, 167}, {172, 175}, {184, 186}};
    // Both ends of a run are included, hence the + 1: {1, 3} marks kinds 1, 2 and 3, and {12, 12}
    // marks kind 12 alone.
    for (const auto& [first, last] : kRuns) {
        std::fill(table.begin() + first, table.begin() + last + 1, true);
    }
    return table;
}();

// The kinds whose wide address words tell the address of the whole allocation rather than that of the object in it.
constexpr uint32_t kAllocationAddressKinds[] = {ToUnderlying(ddi::PatchKind::DmaSourceLow),
                                                ToUnderlying(ddi::PatchKind::DmaSourceHigh), 120, 121};

// Never shrinks a size that already fits. The power of two is cut to max: a need of 5000 over a
// size of 4096 gives 8192, or 6000 when max is 6000. The result can therefore be less than the
// need when max is. The need must not pass 2^31, beyond which std::bit_ceil has no 32-bit answer.
uint32_t GrowToFit(uint32_t size, uint32_t need, uint32_t max) {
    return need > size ? std::min(std::bit_ceil(need), max) : size;
}

}  // namespace

bool IsWrittenKind(uint32_t kind) {
    // Kinds past the table count as written. The size test comes first, so such a kind never
    // indexes the table.
    return kind >= kWrittenKinds.size() || kWrittenKinds[kind];
}

// Only stores its arguments, so the host and the buffer must outlive the chunk. The sizes stay
// zero until Init runs.
CmdChunk::CmdChunk(CmdBufHost& host, HwlCmdBuf& buffer, const ChunkRequest& request)
    : host_(host), buffer_(buffer), request_(request) {}

bool CanIssue(const ddi::DeviceCallbacks& callbacks, const DeferredSyncRecord& record) {
    using enum DeferredSyncRecord::Kind;
    // The form selects the callback pair here and the union member in IssueSyncRecord, so the two
    // functions must agree on it.
    if (record.form == DeferredSyncRecord::Form::Long) {
        return record.kind == Signal ? callbacks.signalFromGpu != nullptr : callbacks.waitFromGpu != nullptr;
    }
    return record.kind == Signal ? callbacks.signalSemaphores != nullptr : callbacks.waitForSemaphores != nullptr;
}

HResult IssueSyncRecord(const CmdBufHost& host, const DeferredSyncRecord& record) {
    using enum DeferredSyncRecord::Kind;
    const ddi::DeviceCallbacks& callbacks = host.Callbacks();
    // Tested before the call, so that a callback the runtime left null yields a failure code and
    // not a jump through a null pointer.
    if (!CanIssue(callbacks, record)) {
        return kFail;
    }
    if (record.form == DeferredSyncRecord::Form::Long) {
        return record.kind == Signal ? callbacks.signalFromGpu(host.RuntimeDevice(), &record.request.signal)
                                     : callbacks.waitFromGpu(host.RuntimeDevice(), &record.request.wait);
    }
    return record.kind == Signal ? callbacks.signalSemaphores(host.RuntimeDevice(), &record.request.batch)
                                 : callbacks.waitForSemaphores(host.RuntimeDevice(), &record.request.batch);
}

HResult CmdChunk::QueueDeferredCallback(const DeferredSyncRecord& record) {
    return deferredSync_.PushBack(record) ? kOk : kOutOfMemory;
}

HResult CmdChunk::RunDeferredCallbacks() {
    HResult first = kOk;
    // The records move to a local list first, so the loop does not walk the member while callbacks
    // run.
    const HeapVector<DeferredSyncRecord> due = std::move(deferredSync_);
    for (const DeferredSyncRecord& record : due) {
        const HResult result = IssueSyncRecord(host_, record);
        // A failure does not stop the loop, since later records may be signals that others wait
        // for. With the results success, failure A, failure B, every record is issued and A is
        // returned.
        if (Failed(result) && Succeeded(first)) {
            first = result;
        }
    }
    return first;
}

HResult CmdChunk::Init() {
    // Without adaptive growth the chunk stays at the largest sizes, and so do adaptive chunks of
    // the kinds that the switch leaves to its default.
    sizes_ = request_.maxSizes;
    if (request_.flags.Has(ChunkFlag::AdaptiveGrowth)) {
        const HwlChipSettings& s = host_.ChipSettings();
        // Sets the main stream and the lists only. The two constant streams keep their largest
        // sizes unless the flag tests below clear them.
        auto initial = [&](uint32_t stream, uint32_t allocations, uint32_t patches) {
            sizes_.streamBytes[0] = stream;
            sizes_.allocationEntries = allocations;
            sizes_.patchEntries = patches;
        };
        switch (static_cast<CmdBufSlot>(request_.kind)) {
        case CmdBufSlot::Main:
            sizes_ = {{s.mainInitialStreamSize, s.mainInitialSecondStreamSize, s.mainInitialThirdStreamSize},
                      s.mainInitialAllocations,
                      s.mainInitialPatches};
            break;
        case CmdBufSlot::Upload:
            initial(s.uploadInitialStreamSize, s.uploadInitialAllocations, s.uploadInitialPatches);
            break;
        case CmdBufSlot::SecondUpload:
            initial(s.secondUploadInitialStreamSize, s.secondUploadInitialAllocations, s.secondUploadInitialPatches);
            break;
        default: break;
        }
        // A stream that the buffer lacks gets size zero. The preamble stream depends on the
        // constant stream, so losing the latter clears both.
        if (!request_.flags.Has(ChunkFlag::ConstantStream)) {
            sizes_.streamBytes[kConstantStream] = sizes_.streamBytes[kConstantPreambleStream] = 0;
        } else if (!request_.flags.Has(ChunkFlag::ConstantPreambleStream)) {
            sizes_.streamBytes[kConstantPreambleStream] = 0;
        }
        // Without GPU address submission, AddAllocation writes a patch entry for repeated
        // references too, so the patch list fills faster and starts at twice the size. An initial
        // 1000 becomes 2000, or 1500 if that is the largest.
        if (!request_.flags.Has(ChunkFlag::GpuVaSubmission)) {
            sizes_.patchEntries = std::min(2 * sizes_.patchEntries, request_.maxSizes.patchEntries);
        }
        // An initial size above the largest would let the chunk outgrow what the context was made for.
        for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
            sizes_.streamBytes[stream] = std::min(sizes_.streamBytes[stream], request_.maxSizes.streamBytes[stream]);
        }
        sizes_.allocationEntries = std::min(sizes_.allocationEntries, request_.maxSizes.allocationEntries);
    }
    return kOk;
}

bool CmdChunk::GrowByNeed(const std::array<uint32_t, kMaxStreams>& dwords) {
    bool grew = false;
    for (uint32_t stream = 0; stream < kMaxStreams; ++stream) {
        // The product is taken in 64 bits because 0x40000000 dwords are 4 GiB, which would wrap to
        // 0 in 32 bits.
        const uint64_t need = uint64_t{dwords[stream]} * 4;
        const uint32_t max = request_.maxSizes.streamBytes[stream];
        // Comparing with max first keeps the cast from cutting off high bits. A need above max
        // settles for max, so a true result says that a stream grew, not that the need now fits.
        const uint32_t grown =
            need > max ? max : GrowToFit(sizes_.streamBytes[stream], static_cast<uint32_t>(need), max);
        grew |= grown != sizes_.streamBytes[stream];
        sizes_.streamBytes[stream] = grown;
    }
    return grew;
}

// Returns the stream's largest size, not its new one, so a caller can compare the two. A size of 6
// MiB with a largest of 8 MiB becomes 8 MiB, and a size of zero stays zero.
uint32_t CmdChunk::GrowByDoubling(uint32_t stream) {
    const uint32_t max = request_.maxSizes.streamBytes[stream];
    sizes_.streamBytes[stream] =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * sizes_.streamBytes[stream], max));
    return max;
}

// The same count is applied to both lists: 300 entries turn sizes of 256 into 512, while a list
// that already has 300 or more is left alone.
bool CmdChunk::GrowLists(uint32_t entries) {
    const uint32_t allocations = GrowToFit(sizes_.allocationEntries, entries, request_.maxSizes.allocationEntries);
    const uint32_t patches = GrowToFit(sizes_.patchEntries, entries, request_.maxSizes.patchEntries);
    const bool grew = allocations != sizes_.allocationEntries || patches != sizes_.patchEntries;
    sizes_.allocationEntries = allocations;
    sizes_.patchEntries = patches;
    return grew;
}

// Doubles both lists up to their largest sizes, in 64 bits so that the product cannot wrap before
// it is cut. A list of size zero stays at zero.
void CmdChunk::GrowAllLists() {
    sizes_.allocationEntries = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{2} * sizes_.allocationEntries, request_.maxSizes.allocationEntries));
    sizes_.patchEntries =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * sizes_.patchEntries, request_.maxSizes.patchEntries));
}

// Old list pointers are simply overwritten. Clearing hasReservedEntry_ matters as much as clearing
// the counts, because the new list has no reserved entry yet.
void CmdChunk::BeginLists(ddi::AllocationListEntry* allocations, uint32_t allocationCapacity,
                          ddi::PatchLocation* patches, uint32_t patchCapacity) {
    allocations_ = allocations;
    allocationCapacity_ = allocationCapacity;
    allocationsUsed_ = 0;
    patches_ = patches;
    patchCapacity_ = patchCapacity;
    patchesUsed_ = 0;
    hasReservedEntry_ = false;
}

// Must run before anything is listed: it takes the next free entry, while AddReservedPatch names
// index 0. On a full list it leaves the flag unset, which makes AddReservedPatch refuse.
void CmdChunk::ReserveFirstEntry() {
    if (hasReservedEntry_ || AllocationRemaining() == 0) {
        return;
    }
    allocations_[allocationsUsed_++] = {};
    hasReservedEntry_ = true;
}

void CmdChunk::AddReservedPatch(uint32_t slotId, uint32_t offset, ddi::PatchKind kind) {
    YUB_ASSERT(hasReservedEntry_ && PatchRemaining() > 0);
    // Repeats the asserted condition so that the patch is dropped, not written out of bounds,
    // where the assertion does not stop the program.
    if (!hasReservedEntry_ || PatchRemaining() == 0) {
        return;
    }
    patches_[patchesUsed_++] = {
        0, ddi::PatchLocation::kKind(ToUnderlying(kind)) | ddi::PatchLocation::kSlotId(slotId), 0, offset, 0, 0};
}

// Does not check for room, so the caller must have seen AllocationRemaining() above zero. Returns
// false for a new entry, whose flags start at zero.
bool CmdChunk::ListHandle(GpuMemoryObject& allocation, uint32_t& index) {
    const ddi::AllocationHandle handle = allocation.GetAllocationHandle();
    const uint32_t id = buffer_.SubmissionId();
    uint32_t cached = allocationsUsed_;
    // Suppose the id was used before a reset and the allocation remembers index 7, while the new
    // recording holds 2 entries. The bound test rejects 7, and the handle test rejects an index
    // that is in range but now belongs to another allocation.
    if (allocation.CacheSlotValue(Kind(), id, cached)) {
        // A buffer that was reset records its first ids again, so a cached index must still name this allocation.
        if (cached < allocationsUsed_ && allocations_[cached].allocation == handle) {
            index = cached;
            return true;
        }
        // The complement never equals the id, so the allocation no longer matches this submission
        // and the next CacheSlotValue call records the new index. cached must be set again because
        // the first call replaced it with the stale index.
        allocation.SetSlotSubmissionId(Kind(), ~id);
        cached = allocationsUsed_;
        allocation.CacheSlotValue(Kind(), id, cached);
    }
    index = allocationsUsed_++;
    allocations_[index] = {handle, 0};
    return false;
}

HResult CmdChunk::RenderLent(ddi::ContextHandle context, uint32_t commandBytes, CmdBufSizes& lent,
                             const CmdBufSizes& wanted) {
    const ddi::CommandSpace& space = buffer_.Space();
    using Flag = ddi::RenderArgs::Flag;
    // nextSpace goes in as a copy of the present space, so a size that needs no growth is passed
    // on unchanged.
    ddi::RenderArgs args{.commandBytes = commandBytes,
                         .allocationCount = allocationsUsed_,
                         .patchCount = patchesUsed_,
                         .nextSpace = space,
                         .context = context,
                         .submissionFlag = request_.flags.Has(ChunkFlag::SubmissionFlag)};
    // Each size is compared on its own and only growth is requested: a wanted size at or below the
    // lent one sets no flag.
    if (wanted.streamBytes[0] > lent.streamBytes[0]) {
        args.flags.Set(Flag::ResizeCommands);
        args.nextSpace.commandBytes = wanted.streamBytes[0];
    }
    if (wanted.allocationEntries > lent.allocationEntries) {
        args.flags.Set(Flag::ResizeAllocationList);
        args.nextSpace.allocationListSize = wanted.allocationEntries;
    }
    if (wanted.patchEntries > lent.patchEntries) {
        args.flags.Set(Flag::ResizePatchList);
        args.nextSpace.patchListSize = wanted.patchEntries;
    }
    YUB_RETURN_IF_FAILED(SubmitToRuntime(args));
    // Reached only on success. After a failed render the buffer keeps its present space.
    buffer_.Space() = args.nextSpace;
    return kOk;
}

HResult CmdChunk::SubmitToRuntime(ddi::RenderArgs& record) {
    // The engine kinds whose flagged submissions are announced to their engine once rendered.
    constexpr uint32_t kFirstNotifiedEngine = 3;
    constexpr uint32_t kLastNotifiedEngine = 5;
    // The runtime may write to the record, and RenderLent reads the next space back from it, so it
    // is passed by address and is not const.
    const HResult result = host_.Callbacks().render(host_.RuntimeDevice(), &record);
    if (Succeeded(result) && host_.Queues().notifiesEngines && record.submissionFlag &&
        Kind() >= kFirstNotifiedEngine && Kind() <= kLastNotifiedEngine) {
        host_.NotifyEngine(Kind(), record.context);
    }
    return result;
}

CmdChunk::Listing CmdChunk::AddAllocation(uint32_t* write, const AllocationRef& ref, uint32_t secondOffset,
                                          uint32_t stream, bool gpuVaSubmission, uint32_t submissionId) {
    GpuMemoryObject& allocation = *ref.allocation;
    const bool written = IsWrittenKind(ref.kind);
    // The position serves only to compute patch offsets; no command dword is written here.
    if (!write) {
        write = streams_[stream].write;
    }
    if (usesResidency_) {
        // Nothing is listed: the submission id keeps the allocation busy, and says whether it is new to the submission.
        const bool first = allocation.GetSlotSubmissionId(Kind()) != submissionId;
        allocation.SetSlotSubmissionId(Kind(), submissionId);
        if (written && allocation.IsKeptWhenWritten() && !KeepWritten(allocation)) {
            return Listing::NoRoom;
        }
        return first ? Listing::NewlyListed : Listing::Listed;
    }

    const uint64_t address = allocation.GetGpuAddress();
    const bool hasSecond = ref.secondKind != ToUnderlying(ddi::PatchKind::None);
    const bool wideAddress = High32(address) != 0;
    // The largest number of entries this reference can need, from 1 up to 4 for a wide address
    // with a second kind. Checking it before the first write means that NoRoom leaves both lists
    // untouched. An allocation that is already listed is refused too when the allocation list is
    // full.
    const uint32_t patchesNeeded = 1 + hasSecond + 2 * wideAddress;
    // An entry written past the lists would corrupt the runtime's memory.
    if (patchesNeeded > PatchRemaining() || AllocationRemaining() == 0) {
        return Listing::NoRoom;
    }

    uint32_t index = 0;
    const bool wasListed = AppendHandle(allocation, index);
    if (written) {
        // The flag is only ever added, so a later read of the same allocation in this submission
        // does not undo an earlier write.
        allocations_[index].flags |= ddi::AllocationListEntry::kWritten;
    }
    // With GPU address submission only the reference that first lists an allocation gets its
    // patches, except for the kinds that IsNoPatchKind names, which get one each time.
    auto wantsPatch = [&](uint32_t kind) { return !(gpuVaSubmission && wasListed) || ddi::IsNoPatchKind(kind); };
    auto slotWord = [](uint32_t kind, uint32_t slotId) {
        return ddi::PatchLocation::kKind(kind) | ddi::PatchLocation::kSlotId(slotId);
    };
    const uint32_t distance = static_cast<uint32_t>(write - streams_[stream].base);
    // Byte offset from the start of the stream: a position 10 dwords past the base with dword
    // index 2 gives 4 * 12 = 48. The position must therefore lie in the given stream.
    auto patchOffset = [&](uint32_t dwordIndex) { return gpuVaSubmission ? 0 : 4 * (distance + dwordIndex); };

    // An address above 4 GiB takes two extra entries that carry it in their offset fields, low
    // half in slot 0 and high half in slot 1: 0x123456000 is told as 0x23456000 and 0x1. They are
    // written on every such reference, even when the allocation was listed before.
    if (wideAddress) {
        const uint64_t own = std::ranges::find(kAllocationAddressKinds, ref.kind) != std::end(kAllocationAddressKinds)
                                 ? allocation.GetAllocationGpuAddress()
                                 : address;
        const uint32_t kind = ToUnderlying(ddi::PatchKind::GpuAddressWord);
        patches_[patchesUsed_++] = {index, slotWord(kind, 0), 0, Low32(own), 0, 0};
        patches_[patchesUsed_++] = {index, slotWord(kind, 1), 0, High32(own), 0, 0};
    }
    if (wantsPatch(ref.kind)) {
        patches_[patchesUsed_++] = {
            index, slotWord(ref.kind, ref.slotId), ref.driverFlags, Low32(ref.offset), patchOffset(ref.dwordIndex), 0};
    }
    // The second entry shares the slot and the allocation index but has its own offset and dword.
    // It drops the high-part flag, which stays on the first entry alone.
    if (hasSecond && wantsPatch(ref.secondKind)) {
        patches_[patchesUsed_++] = {
            index,        slotWord(ref.secondKind, ref.slotId), ref.driverFlags & ~ddi::PatchLocation::kHasHighPart,
            secondOffset, patchOffset(ref.secondDwordIndex),    0};
    }
    return wasListed ? Listing::Listed : Listing::NewlyListed;
}

UniquePtr<CmdChunk> CreateCmdChunk(CmdBufHost& host, HwlCmdBuf& buffer, const ChunkRequest& request) {
    UniquePtr<CmdChunk> chunk;
    // Without GPU address submission the chunk is a direct one. With it, the adapter's virtual
    // addressing feature decides between the listed and the pooled variant.
    if (!request.flags.Has(ChunkFlag::GpuVaSubmission)) {
        chunk = New<DirectCmdChunk>(host, buffer, request);
    } else if (!host.GpuInfo().features.Has(ddi::GpuFeature::VirtualAddressing)) {
        chunk = New<PooledCmdChunk>(host, buffer, request);
    } else {
        chunk = New<ListedCmdChunk>(host, buffer, request);
    }
    // Init is virtual and so runs after construction, when the variant's own version can be
    // reached. If it fails, the chunk is destroyed on return and the caller sees only null.
    if (!chunk || Failed(chunk->Init())) {
        return nullptr;
    }
    return chunk;
}

}  // namespace yub
