/*
 * Hands out slices of a bounded set of equal-sized GPU memory blocks. Allocate carves from the
 * block in the caller's record and exchanges a full one through Return and Take. The taken flag
 * ties a block to one record at a time, and the busy test holds back a returned block until it is
 * idle. Init has to run first, as it sets the block size and the limit.
 */
#include "driver/hwl/state/ring_pool.h"

#include "driver/memory/memory_manager.h"
#include "support/align.h"

namespace yub {

RingPool::~RingPool() {
    blocks_.Clear();
}

GpuMemoryPtr RingPool::CreateBlock() const {
    const GpuCreateDesc desc = {.size = request_.blockBytes,
                                .alignment = request_.alignment,
                                .options = MemoryOption::CpuAccess,
                                .purpose = MemoryPurpose::Descriptors,
                                .segments = UnpackNibbleList(request_.domains)};
    return CreateObjectByType(manager_, desc);
}

HResult RingPool::Init(const Request& request) {
    request_ = request;
    if (!blocks_.Reserve(request.maxBlocks)) {
        return kOutOfMemory;
    }
    for (uint32_t block = 0; block < std::min(request.initialBlocks, request.maxBlocks); ++block) {
        GpuMemoryPtr memory = CreateBlock();
        if (!memory || !blocks_.PushBack({std::move(memory), false})) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

GpuMemoryObject* RingPool::Take() {
    for (Entry& entry : blocks_) {
        if (!entry.taken && !entry.memory->IsBusy()) {
            entry.taken = true;
            return entry.memory.get();
        }
    }
    if (blocks_.size() >= request_.maxBlocks) {
        return nullptr;
    }
    GpuMemoryPtr memory = CreateBlock();
    // Read before the move below empties `memory`.
    GpuMemoryObject* block = memory.get();
    if (!memory || !blocks_.PushBack({std::move(memory), true})) {
        return nullptr;
    }
    return block;
}

void RingPool::Return(Record& record) {
    for (Entry& entry : blocks_) {
        if (entry.memory.get() == record.block) {
            entry.taken = false;
        }
    }
    record = {};
}

bool RingPool::Allocate(Record& record, uint64_t bytes, uint32_t alignment, Block& out) {
    if (bytes > request_.blockBytes) {
        return false;
    }
    // The first pass tries the record's current block, the second a newly taken one, where the
    // offset starts at 0.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!record.block) {
            record = {Take(), 0};
            if (!record.block) {
                return false;
            }
        }
        // An alignment of 0 counts as 1. In a 4096-byte block with 4000 used, 64 bytes aligned to
        // 256 would start at 4096, so the block is given back.
        const uint64_t offset = AlignUp(record.used, uint64_t{std::max(alignment, 1u)});
        if (offset + bytes <= record.block->GetSize()) {
            out = {record.block, offset};
            record.used = offset + bytes;
            return true;
        }
        Return(record);
    }
    return false;
}

}  // namespace yub
