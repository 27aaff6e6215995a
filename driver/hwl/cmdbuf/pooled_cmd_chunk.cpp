#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/cmdbuf/cmd_buf_host.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/memory/memory_object.h"

namespace yub {

using namespace stream_list;

HResult PooledCmdChunk::Init() {
    YUB_RETURN_IF_FAILED(CmdChunk::Init());
    if (request_.streamCount == 0 || request_.streamCount > kMaxStreams) {
        return kFail;
    }
    GpuMemoryManager& manager = host_.MemoryManager();
    for (uint32_t stream = 0; stream < StreamRecordCount(); ++stream) {
        pools_[stream] = New<UploadBufferPool>(manager, kPoolKeepCount, UploadBufferPool::Kind::Commands);
        if (!pools_[stream]) {
            return kFail;
        }
        buffers_[stream] = pools_[stream]->Acquire(sizes_.streamBytes[stream]);
        if (buffers_[stream].empty()) {
            return kFail;
        }
    }
    // A virtual-address context has its frees carried out by the runtime, not with the submissions.
    if (!host_.GpuInfo().features.Has(ddi::GpuFeature::VirtualAddressing)) {
        freeBatchPool_ = New<UploadBufferPool>(manager, kPoolKeepCount, UploadBufferPool::Kind::FreeBatches);
        if (!freeBatchPool_) {
            return kFail;
        }
        freeBatches_ = freeBatchPool_->Acquire(kFreeBatchBytes);
        if (freeBatches_.empty()) {
            return kFail;
        }
        // Two bits for each of the space's entries, and a byte to spare.
        const VaSpace* space = manager.InteropSpace();
        tracksSpaceEntries_ = true;
        if (!spaceEntries_.bits.Resize((space ? space->EntryCount() : 0) / 4 + 1)) {
            return kFail;
        }
    }
    return kOk;
}

VaSpace* PooledCmdChunk::ReferencedSpace() const {
    return tracksSpaceEntries_ ? host_.MemoryManager().InteropSpace() : nullptr;
}

bool PooledCmdChunk::ReferenceAllocation(GpuMemoryObject& allocation, uint32_t index) {
    if (!usesResidency_ && (AllocationRemaining() == 0 || PatchRemaining() < kPatchesPerReference)) {
        return false;
    }
    buffer_.AddAllocationRef(nullptr, &allocation, index, 0, ToUnderlying(ddi::PatchKind::SharedSpaceAllocation), 0,
                             ToUnderlying(ddi::PatchKind::None), 0, 0);
    return true;
}

void PooledCmdChunk::ReferenceVaSpace() {
    if (VaSpace* space = ReferencedSpace()) {
        space->ReferenceDefault(*this);
        space->ReferenceAll(*this, spaceEntries_);
    }
}

uint32_t PooledCmdChunk::UnreferencedEntryCount() const {
    const VaSpace* space = ReferencedSpace();
    return space ? space->EntryCount() - std::min(spaceEntries_.written, space->EntryCount()) : 0;
}

void PooledCmdChunk::ReferenceRemainingEntries() {
    if (VaSpace* space = ReferencedSpace()) {
        space->ReferenceAll(*this, spaceEntries_);
    }
}

void PooledCmdChunk::Trim() {
    for (UniquePtr<UploadBufferPool>& pool : pools_) {
        if (pool) {
            pool->Trim();
        }
    }
    if (freeBatchPool_) {
        freeBatchPool_->Trim();
    }
}

uint32_t PooledCmdChunk::RecordFlags(uint32_t stream) {
    switch (stream) {
    case kConstantPreambleStream: return kConstantEngine | kPreamble;
    case kConstantStream: return kConstantEngine;
    default: return 0;
    }
}

void PooledCmdChunk::AcquireBuffers() {
    for (uint32_t stream = 0; stream < StreamRecordCount(); ++stream) {
        if (buffers_[stream].empty()) {
            buffers_[stream] = pools_[stream]->Acquire(sizes_.streamBytes[stream]);
        }
    }
    if (freeBatchPool_ && freeBatches_.empty()) {
        freeBatches_ = freeBatchPool_->Acquire(kFreeBatchBytes);
    }
}

void PooledCmdChunk::Begin() {
    // The buffers of a submission that the GPU got are the pools' again; those of lost work are recorded over.
    AcquireBuffers();
    streams_ = {};
    for (uint32_t stream = 0; stream < StreamRecordCount(); ++stream) {
        const std::span<std::byte> bytes = buffers_[stream];
        const uint32_t dwords = static_cast<uint32_t>(bytes.size() / 4);
        // The padding at the end always has room.
        const uint32_t padRoom = kStreamAlignment / 4 - 1;
        auto* base = reinterpret_cast<uint32_t*>(bytes.data());
        streams_[stream] = {base, base, dwords > padRoom ? dwords - padRoom : 0};
    }
    const ddi::CommandSpace& space = buffer_.Space();
    lentSizes_ = {{space.commandBytes, 0, 0}, space.allocationListSize, space.patchListSize};
    BeginLists(space.allocationList, std::min(sizes_.allocationEntries, space.allocationListSize), space.patchList,
               std::min(sizes_.patchEntries, space.patchListSize));
    // A new recording lists the space's entries afresh.
    std::ranges::fill(spaceEntries_.bits, uint8_t{0});
    spaceEntries_.written = 0;
}

bool PooledCmdChunk::AppendHandle(GpuMemoryObject& allocation, uint32_t& index) {
    return ListHandle(allocation, index);
}

GpuMemoryObject* PooledCmdChunk::StreamAllocation(uint32_t stream) {
    return stream < StreamRecordCount() && !buffers_[stream].empty() ? pools_[stream]->Current() : nullptr;
}

GpuMemoryObject* PooledCmdChunk::ExtraAllocation() {
    return freeBatchPool_ && !freeBatches_.empty() ? freeBatchPool_->Current() : nullptr;
}

std::array<uint32_t, kMaxStreams> PooledCmdChunk::PadStreams() {
    std::array<uint32_t, kMaxStreams> used{};
    for (uint32_t stream = 0; stream < StreamRecordCount(); ++stream) {
        StreamState& state = streams_[stream];
        uint32_t bytes = static_cast<uint32_t>(4 * (state.write - state.base));
        const uint32_t pad = (kStreamAlignment - bytes % kStreamAlignment) % kStreamAlignment / 4;
        if (pad != 0) {
            buffer_.FillPadding(pad, state.write);
            state.write += pad;
            bytes += 4 * pad;
        }
        used[stream] = bytes;
    }
    return used;
}

HResult PooledCmdChunk::Submit(ddi::ContextHandle context) {
    if (!streams_[0].base || streams_[0].write == streams_[0].base) {
        return kFail;
    }
    const std::array<uint32_t, kMaxStreams> used = PadStreams();
    const ddi::CommandSpace& space = buffer_.Space();
    const uint32_t records = StreamRecordCount() + HasFreeBatches();
    const uint32_t dwords = kHeaderDwords + records * kRecordDwords;
    if (!space.commands || 4 * dwords > space.commandBytes) {
        return kFail;
    }
    auto* out = static_cast<std::byte*>(space.commands);
    const Header header{.records = records};
    std::memcpy(out, &header, sizeof(header));
    out += sizeof(header);
    for (uint32_t stream = StreamRecordCount(); stream-- > 0;) {
        const Record record{.type = kCommandsType, .bytes = used[stream], .flags = RecordFlags(stream)};
        std::memcpy(out, &record, sizeof(record));
        out += sizeof(record);
    }
    if (HasFreeBatches()) {
        const Record record{.type = kFreeBatchType, .bytes = static_cast<uint32_t>(freeBatches_.size())};
        std::memcpy(out, &record, sizeof(record));
    }
    // The lent space holds the records only, so it never needs to grow for the streams.
    CmdBufSizes wanted = sizes_;
    wanted.streamBytes[0] = lentSizes_.streamBytes[0];
    YUB_RETURN_IF_FAILED(RenderLent(context, 4 * dwords, lentSizes_, wanted));
    buffers_.fill({});
    freeBatches_ = {};
    return kOk;
}

HResult ListedCmdChunk::Init() {
    YUB_RETURN_IF_FAILED(PooledCmdChunk::Init());
    usesResidency_ = true;
    if (!records_.Resize(kHeaderDwords + StreamRecordCount() * kRecordDwords)) {
        return kOutOfMemory;
    }
    auto* out = reinterpret_cast<std::byte*>(records_.data());
    const Header header{.records = StreamRecordCount()};
    std::memcpy(out, &header, sizeof(header));
    out += sizeof(header);
    for (uint32_t stream = StreamRecordCount(); stream-- > 0;) {
        const Record record{.type = kCommandsType, .flags = RecordFlags(stream)};
        std::memcpy(out, &record, sizeof(record));
        out += sizeof(record);
    }
    return kOk;
}

void ListedCmdChunk::Begin() {
    PooledCmdChunk::Begin();
    BeginLists(nullptr, 0, nullptr, 0);
    keptCount_ = 0;
}

HResult ListedCmdChunk::Submit(ddi::ContextHandle context) {
    const bool hasEveryBuffer = std::ranges::all_of(std::span(buffers_).first(StreamRecordCount()),
                                                    [](std::span<std::byte> bytes) { return !bytes.empty(); });
    if (!hasEveryBuffer || streams_[0].write == streams_[0].base || !host_.Callbacks().submitCommand) {
        return kFail;
    }
    const std::array<uint32_t, kMaxStreams> used = PadStreams();
    auto* out = reinterpret_cast<std::byte*>(records_.data()) + sizeof(Header);
    for (uint32_t stream = StreamRecordCount(); stream-- > 0;) {
        const uint64_t address = StreamAllocation(stream)->GetGpuAddress();
        Record record;
        std::memcpy(&record, out, sizeof(record));
        record.bytes = used[stream];
        record.addressLow = Low32(address);
        record.addressHigh = High32(address);
        std::memcpy(out, &record, sizeof(record));
        out += sizeof(record);
    }
    ddi::SubmitCommandArgs args{};
    args.commands = StreamAllocation(0)->GetGpuAddress();
    args.commandBytes = used[0];
    args.contextCount = 1;
    args.contexts[0] = context;
    args.privateData = records_.data();
    args.privateDataSize = static_cast<uint32_t>(4 * records_.size());
    args.primaryCount = keptCount_;
    std::copy_n(kept_.begin(), keptCount_, args.primaries.begin());
    keptCount_ = 0;
    YUB_RETURN_IF_FAILED(host_.Callbacks().submitCommand(host_.RuntimeDevice(), &args));
    buffers_.fill({});
    host_.QueueSubmitted(buffer_);
    return kOk;
}

bool ListedCmdChunk::KeepWritten(GpuMemoryObject& allocation) {
    const ddi::AllocationHandle handle = allocation.GetAllocationHandle();
    const std::span<const ddi::AllocationHandle> kept = KeptAllocations();
    if (std::ranges::find(kept, handle) != kept.end()) {
        return true;
    }
    if (keptCount_ == kept_.size()) {
        return false;
    }
    kept_[keptCount_++] = handle;
    return true;
}

}  // namespace yub
