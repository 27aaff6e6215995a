#include "driver/pipeline/cmdlist/cmd_streams.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/hwl/shader_settings.h"

namespace yub {
namespace {

constexpr uint32_t kSlotHeaderBytes = 16;
constexpr uint32_t kSlotBytes = 8;
constexpr uint32_t kSubmissionVersion = 2;
constexpr uint32_t kSubmissionHeaderBytes = 8;
constexpr uint32_t kLargestIndexArray = 1u << 30;

// The header of a chunk of stream 5.
struct SlotChunkHeader {
    uint32_t tag;
    uint32_t slotCount;
    uint32_t reserved[2];
};
static_assert(sizeof(SlotChunkHeader) == kSlotHeaderBytes);

HwlChunk& AsHwlChunk(StreamChunk* chunk) {
    return static_cast<HwlChunk&>(*chunk);
}

// A fresh array of n zeroes; none for 0 or beyond the limit.
bool ResizeIndexArray(HeapVector<uint32_t>& array, size_t count) {
    array.Clear();
    if (count == 0 || count >= kLargestIndexArray) {
        return false;
    }
    return array.Resize(count);
}

}  // namespace

HwlCmdStreams::HwlCmdStreams(HwlGpuDevice& device, HwlChunkPool* pool, uint32_t listType)
    : device_(device), pool_(pool), listType_(listType), mainStream_(MainStreamOf(listType)) {}

HwlCmdStreams::~HwlCmdStreams() {
    if (state_ == State::Recording) {
        fenceValue_ = HwlSubmitFence::kEndedWithoutValue;
    }
    for (uint32_t stream = 0; stream < kHwlStreamCount; ++stream) {
        if (Exists(stream)) {
            RetireStream(stream);
            chunkLists_[stream].reset();
        }
    }
    DropFence();
    if (pool_ && pool_->CurrentList() == this) {
        pool_->SetCurrentList(nullptr);
    }
}

HwlStatus HwlCmdStreams::TakeNewFence() {
    if (!pool_) {
        return HwlStatus::Ok;
    }
    fence_ = pool_->TakeFence();
    return fence_ ? HwlStatus::Ok : HwlStatus::Failed;
}

void HwlCmdStreams::DropFence() {
    ReleaseFence(fence_);
    fence_ = nullptr;
}

HwlStatus HwlCmdStreams::Init(uint32_t mode) {
    initMode_ = mode;
    if (mode == kBundleMode) {
        flags_ &= ~CallsAllowed;
    }
    HwlStatus status = HwlStatus::Ok;
    for (uint32_t stream = 0; stream < kHwlStreamCount; ++stream) {
        if (!(streamMask_ & 1u << stream)) {
            continue;
        }
        chunkLists_[stream] = New<StreamChunkList>(*this, stream, chainPacketDwords_);
        if (!chunkLists_[stream]) {
            return HwlStatus::Failed;
        }
        if (IsCommandStream(stream)) {
            streams_[stream].tail = chainPacketDwords_ + extraTailDwords_ + 1;
        }
        commandStreamCount_ += stream < kHwlCommandStreams;
    }
    if (mode != kBundleMode) {
        if (!submission_.Resize(kSubmissionHeaderBytes + commandStreamCount_ * sizeof(HwlSubmissionRecord))) {
            return HwlStatus::OutOfMemory;
        }
        const uint32_t header[2] = {kSubmissionVersion, commandStreamCount_};
        std::memcpy(submission_.data(), header, sizeof header);
        auto* record = reinterpret_cast<HwlSubmissionRecord*>(submission_.data() + kSubmissionHeaderBytes);
        for (uint32_t stream = 0; stream < kHwlCommandStreams; ++stream) {
            if (Exists(stream)) {
                *record = {.flags = stream == StreamIndex(HwlStream::Constant) ? 1u : 0u};
                records_[stream] = record++;
            }
        }
    }
    if (TakeNewFence() != HwlStatus::Ok) {
        return HwlStatus::Failed;
    }
    return status;
}

HwlStatus HwlCmdStreams::Open() {
    state_ = State::Recording;
    if (initMode_ != 0) {
        return HwlStatus::Ok;
    }
    for (uint32_t stream = 0; stream < kHwlStreamCount; ++stream) {
        if (Exists(stream) && IsCommandStream(stream)) {
            if (const HwlStatus status = BeginStream(stream); status != HwlStatus::Ok) {
                return status;
            }
        }
    }
    return HwlStatus::Ok;
}

HwlStatus HwlCmdStreams::Reset(HwlChunkPool* pool) {
    pool_ = pool;
    state_ = State::Constructed;
    ResetState();
    error_ = HwlStatus::Ok;
    // A stream whose last chunk cannot be retired stops the reset; the list keeps the error and does not open.
    for (uint32_t stream = 0; stream < kHwlStreamCount && error_ == HwlStatus::Ok; ++stream) {
        if (Exists(stream)) {
            RetireStream(stream);
            chunkLists_[stream]->Clear();
        }
    }
    const HwlStatus emptied = error_;
    flags_ &= ~Flag2;
    fenceRecord_ = {};
    fenceValue_ = HwlSubmitFence::kNeverUsed;
    DropFence();
    HwlStatus status = TakeNewFence();
    if (emptied != HwlStatus::Ok) {
        status = emptied;
    } else if (status == HwlStatus::Ok) {
        status = Open();
    }
    slotCount_ = 0;
    copyInline_ = false;
    return status;
}

uint32_t* HwlCmdStreams::Reserve(uint32_t stream, uint32_t dwords) {
    StreamRecord& record = streams_.at(stream);
    if (dwords > record.free || !record.write) {
        AdvanceChunk(stream);
        if (!record.write || dwords > record.free) {
            RecordError(record.write ? HwlStatus::InvalidValue : HwlStatus::OutOfMemory);
            return nullptr;
        }
    }
    uint32_t* space = record.write;
    record.write += dwords;
    record.free -= dwords;
    if (stream == StreamIndex(HwlStream::Slots)) {
        record.gpuAddress += dwords * 4ull;
    }
    return space;
}

uint32_t* HwlCmdStreams::ReserveWithAddress(uint32_t dwords, uint64_t& gpuAddress) {
    return ReserveWithAddress(MainStreamIndex(), dwords, gpuAddress);
}

uint32_t* HwlCmdStreams::ReserveWithAddress(uint32_t stream, uint32_t dwords, uint64_t& gpuAddress) {
    gpuAddress = 0;
    StreamRecord& record = streams_.at(stream);
    record.lastReservation = dwords;
    uint32_t* space = Reserve(stream, dwords);
    if (space) {
        gpuAddress = record.chunk->gpuAddress + (space - record.chunk->cpuAddress) * 4ull;
        record.lastReservation = 0;
    }
    return space;
}

void HwlCmdStreams::RetireStream(uint32_t stream) {
    StreamRecord& record = streams_[stream];
    if (!record.chunk) {
        return;
    }
    HwlChunk& chunk = *record.chunk;
    chunk.usedDwords = chunk.size / 4 - record.tail - record.free;
    chunk.chainDwords = 0;
    if (!chunkLists_[stream] || !chunkLists_[stream]->Append(chunk)) {
        RecordError(HwlStatus::OutOfMemory);
    }
    record.chunk = nullptr;
    record.write = nullptr;
    record.free = 0;
}

void HwlCmdStreams::AdvanceChunk(uint32_t stream) {
    RetireStream(stream);
    StreamRecord& record = streams_[stream];
    HwlChunk* chunk = pool_ ? pool_->Acquire(stream, fence_) : nullptr;
    if (!chunk) {
        RecordError(HwlStatus::OutOfMemory);
        return;
    }
    record.chunk = chunk;
    record.free = chunk->size / 4 > record.tail ? chunk->size / 4 - record.tail : 0;
    record.write = chunk->cpuAddress;
    record.gpuAddress = chunk->gpuAddress;
}

void HwlCmdStreams::AdvanceSlotChunk() {
    constexpr uint32_t stream = StreamIndex(HwlStream::Slots);
    AdvanceChunk(stream);
    StreamRecord& record = streams_[stream];
    if (record.write && record.free >= kSlotHeaderBytes / 4) {
        record.free -= kSlotHeaderBytes / 4;
        record.write += kSlotHeaderBytes / 4;
        record.gpuAddress += kSlotHeaderBytes;
    }
}

uint32_t* HwlCmdStreams::TakeSlot(uint64_t& gpuAddress) {
    constexpr uint32_t stream = StreamIndex(HwlStream::Slots);
    gpuAddress = 0;
    if (!Exists(stream)) {
        return nullptr;
    }
    ++slotCount_;
    if (!IsChained() && mainStream_ != HwlStream::None && Exists(MainStreamIndex())) {
        // One slot chunk for each command chunk of the main stream, the current one included.
        const size_t commandChunks =
            chunkLists_[MainStreamIndex()]->Count() + (streams_[MainStreamIndex()].chunk != nullptr);
        while (chunkLists_[stream]->Count() + (streams_[stream].chunk != nullptr) < commandChunks &&
               error_ == HwlStatus::Ok) {
            AdvanceSlotChunk();
        }
    }
    StreamRecord& record = streams_[stream];
    if (!record.write || record.free < kSlotBytes / 4) {
        AdvanceSlotChunk();
        if (!record.write || record.free < kSlotBytes / 4) {
            RecordError(HwlStatus::OutOfMemory);
            return nullptr;
        }
    }
    gpuAddress = record.gpuAddress;
    return Reserve(stream, kSlotBytes / 4);
}

uint32_t HwlCmdStreams::GetChunkCount(uint32_t stream) const {
    if (IsChained()) {
        return 1;
    }
    return Exists(stream) ? static_cast<uint32_t>(chunkLists_[stream]->Count()) : 0;
}

void HwlCmdStreams::FillSubmissionRecords(uint32_t index) {
    for (uint32_t stream = 0; stream < kHwlCommandStreams; ++stream) {
        if (!records_[stream]) {
            continue;
        }
        const StreamChunk* chunk = chunkLists_[stream]->ChunkAt(IsChained() ? 0 : index);
        records_[stream]->commandBytes = chunk ? chunk->usedDwords * 4 : 0;
        records_[stream]->gpuAddress = chunk ? chunk->gpuAddress : 0;
    }
}

HwlSlotInfo HwlCmdStreams::BuildSlotInfo(uint32_t tag, uint32_t index) {
    constexpr uint32_t stream = StreamIndex(HwlStream::Slots);
    if (slotCount_ == 0 || !Exists(stream)) {
        return {};
    }
    const StreamChunkList& list = *chunkLists_[stream];
    const size_t chunkCount = IsChained() ? list.Count() : 1;
    if (!ResizeIndexArray(chunkHandles_, chunkCount)) {
        return {};
    }
    uint32_t slots = 0;
    uint32_t handles = 0;
    for (size_t i = IsChained() ? 0 : index;
         i < (IsChained() ? list.Count() : std::min<size_t>(index + 1, list.Count())); ++i) {
        HwlChunk& chunk = AsHwlChunk(list.ChunkAt(i));
        SlotChunkHeader header{tag, (chunk.usedDwords * 4 - kSlotHeaderBytes) / kSlotBytes, {}};
        std::memcpy(chunk.cpuAddress, &header, sizeof header);
        chunkHandles_[handles++] = chunk.allocationHandle;
        slots += header.slotCount;
    }
    if (handles == 0 || !ResizeIndexArray(slotIndices_, slots)) {
        return {};
    }
    for (uint32_t i = 0; i < slots; ++i) {
        slotIndices_[i] = i + 1;
    }
    return {handles, chunkHandles_.data(), slots, slotIndices_.data()};
}

bool HwlCmdStreams::LinkStream(uint32_t stream) {
    StreamChunkList& list = *chunkLists_[stream];
    if (list.Count() == 0) {
        return initMode_ == kBundleMode || stream == StreamIndex(HwlStream::Auxiliary);
    }
    list.AppendChainPackets();
    return true;
}

HwlStatus HwlCmdStreams::End() {
    if (initMode_ != kBundleMode) {
        WriteEndOfPipeValue(fenceRecord_.gpuAddress, fenceValue_);
    }
    constexpr uint32_t auxiliary = StreamIndex(HwlStream::Auxiliary);
    if (Exists(auxiliary)) {
        RetireStream(auxiliary);
        if (chunkLists_[auxiliary]->Count() != 0 && mainStream_ != HwlStream::None && Exists(MainStreamIndex()) &&
            !chunkLists_[MainStreamIndex()]->TakeFrom(*chunkLists_[auxiliary])) {
            RecordError(HwlStatus::OutOfMemory);
        }
    }
    for (uint32_t stream = 0; stream < kHwlStreamCount; ++stream) {
        if (!Exists(stream)) {
            continue;
        }
        RetireStream(stream);
        if (IsCommandStream(stream) && !LinkStream(stream)) {
            return HwlStatus::Failed;
        }
    }
    if (error_ != HwlStatus::Ok) {
        return error_;
    }
    state_ = State::Ended;
    fenceValue_ = HwlSubmitFence::kEndedWithoutValue;
    if (fence_ && !fence_->orphaned) {
        fence_->completion = fenceRecord_.completion;
        fence_->gpuAddress = fenceRecord_.gpuAddress;
        fence_->value = fenceValue_;
    }
    pool_ = nullptr;
    return HwlStatus::Ok;
}

void HwlCmdStreams::SetSubmitFence(const HwlSubmitFenceRecord& record) {
    fenceRecord_ = record;
    if (fence_ && !fence_->orphaned) {
        fence_->completion = record.completion;
        fence_->gpuAddress = record.gpuAddress;
        fence_->value = record.value;
    }
}

void HwlCmdStreams::ExecuteChained(HwlCmdStreams& other) {
    if (!IsChained()) {
        return;
    }
    for (uint32_t stream = 0; stream < 3; ++stream) {
        if (Exists(stream) && other.Exists(stream)) {
            const StreamChunk* first = other.chunkLists_[stream]->ChunkAt(0);
            WriteChain({stream, first ? first->gpuAddress : 0, first ? first->usedDwords : 0});
        }
    }
}

HwlStatus HwlCmdStreams::ExecuteBundle(HwlCmdStreams& other, bool copySlots) {
    const HwlShaderSettings* settings = GetSettings();
    const bool forceCopies = settings && settings->inlineBundles;
    for (uint32_t stream = 0; stream < 3; ++stream) {
        if (!Exists(stream) || !other.Exists(stream) || other.chunkLists_[stream]->Count() == 0) {
            continue;
        }
        const bool engineStream = stream != StreamIndex(HwlStream::Constant);
        if (engineStream) {
            FlushPending();
        }
        if ((flags_ & CallsAllowed) && !other.copyInline_ && !forceCopies) {
            const StreamChunk* first = other.chunkLists_[stream]->ChunkAt(0);
            CallIndirect(other, {stream, first->gpuAddress, first->usedDwords});
        } else if (!chunkLists_[stream]->CopyToCommandBuffer(*other.chunkLists_[stream])) {
            RecordError(HwlStatus::OutOfMemory);
        }
        if (engineStream) {
            InheritState(other);
        }
    }
    constexpr uint32_t slots = StreamIndex(HwlStream::Slots);
    if (copySlots && Exists(slots) && other.Exists(slots)) {
        WaitForIdle();
        for (const StreamChunk* chunk : other.chunkLists_[slots]->Chunks()) {
            const uint32_t count = (chunk->usedDwords * 4 - kSlotHeaderBytes) / kSlotBytes;
            uint64_t source = chunk->gpuAddress + kSlotHeaderBytes;
            uint64_t runSource = source;
            uint64_t runStart = 0;
            uint32_t runBytes = 0;
            for (uint32_t i = 0; i < count; ++i, source += kSlotBytes) {
                uint64_t destination = 0;
                if (!TakeSlot(destination)) {
                    return error_;
                }
                if (runBytes != 0 && destination != runStart + runBytes) {
                    CopySlots(runSource, runStart, runBytes);
                    runBytes = 0;
                }
                if (runBytes == 0) {
                    runSource = source;
                    runStart = destination;
                }
                runBytes += kSlotBytes;
            }
            if (runBytes != 0) {
                CopySlots(runSource, runStart, runBytes);
            }
        }
    }
    return error_;
}

}  // namespace yub
