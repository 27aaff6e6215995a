#include "driver/core/gpu/stream_chunk_list.h"

#include <algorithm>

namespace yub {

uint32_t StreamChunkList::TotalDwords() const {
    uint32_t total = 0;
    for (const StreamChunk* chunk : chunks_) {
        total += chunk->usedDwords;
    }
    return total;
}

bool StreamChunkList::TakeFrom(StreamChunkList& other) {
    if (!chunks_.Append(other.chunks_)) {
        return false;
    }
    std::rotate(chunks_.begin(), chunks_.end() - other.Count(), chunks_.end());
    other.Clear();
    return true;
}

// Each chunk gets a reservation of its own: it holds whole packets, and the sum of several may fit in no chunk.
bool StreamChunkList::CopyToCommandBuffer(const StreamChunkList& source) {
    for (const StreamChunk* chunk : source.chunks_) {
        const uint32_t commands = chunk->usedDwords - std::min(chunk->chainDwords, chunk->usedDwords);
        if (commands == 0) {
            continue;
        }
        uint32_t* space = owner_.Reserve(stream_, commands);
        if (!space) {
            return false;
        }
        std::copy_n(chunk->cpuAddress, commands, space);
    }
    return true;
}

// From the last chunk back, because a chain packet states the final length of the chunk it leads to.
void StreamChunkList::AppendChainPackets() {
    for (size_t index = Count(); index-- > 0;) {
        StreamChunk& chunk = *chunks_[index];
        ChainSlot slot = {.endOfCommands = chunk.cpuAddress ? chunk.cpuAddress + chunk.usedDwords : nullptr,
                          .usedDwords = chunk.usedDwords,
                          .chainPacketDwords = chainPacketDwords_,
                          .stream = stream_};
        if (const StreamChunk* next = ChunkAt(index + 1); next && owner_.IsChained()) {
            slot.nextGpuAddress = next->gpuAddress;
            slot.nextUsedDwords = next->usedDwords;
        }
        chunk.chainDwords = owner_.ReserveChainSlot(slot);
        chunk.usedDwords += chunk.chainDwords;
    }
}

}  // namespace yub
