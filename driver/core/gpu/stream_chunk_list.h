#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"

namespace yub {

// A piece of mapped GPU memory that holds commands; the base of the chunk pool's chunks.
struct StreamChunk {
    uint64_t gpuAddress = 0;
    uint32_t* cpuAddress = nullptr;
    uint32_t usedDwords = 0;
    // The last of the used dwords that lead on to the next chunk; a copy of the commands leaves them out.
    uint32_t chainDwords = 0;
};

// The place at the end of a chunk for the packet that leads on to the next.
struct ChainSlot {
    // Null for a chunk without memory.
    uint32_t* endOfCommands = nullptr;
    uint32_t usedDwords = 0;
    uint32_t chainPacketDwords = 0;
    uint32_t stream = 0;
    // Zero for the last chunk, and when chunks are submitted one by one.
    uint64_t nextGpuAddress = 0;
    uint32_t nextUsedDwords = 0;
};

// The command list whose streams the chunks belong to.
class ChunkListOwner {
public:
    // Room for that many dwords in the stream, or null.
    virtual uint32_t* Reserve(uint32_t stream, uint32_t dwords) = 0;
    // Writes the packet and returns its length in dwords.
    virtual uint32_t ReserveChainSlot(const ChainSlot& slot) = 0;
    // All the chunks of a stream go into one submission.
    virtual bool IsChained() const = 0;

protected:
    ~ChunkListOwner() = default;
};

// The chunks that one command stream has filled, oldest first. They belong to their pool.
class StreamChunkList {
public:
    StreamChunkList(ChunkListOwner& owner, uint32_t stream, uint32_t chainPacketDwords)
        : owner_(owner), stream_(stream), chainPacketDwords_(chainPacketDwords) {}

    std::span<StreamChunk* const> Chunks() const { return chunks_; }
    size_t Count() const { return chunks_.size(); }
    // Null beyond the end.
    StreamChunk* ChunkAt(size_t index) const { return index < Count() ? chunks_[index] : nullptr; }
    // Where execution starts: the GPU address of the first chunk, or 0.
    uint64_t TopAddress() const { return chunks_.empty() ? 0 : chunks_.Front()->gpuAddress; }
    uint32_t TotalDwords() const;

    [[nodiscard]] bool Append(StreamChunk& chunk) { return chunks_.PushBack(&chunk); }
    // Moves all of the other list's chunks in front of these. On failure neither list changes.
    [[nodiscard]] bool TakeFrom(StreamChunkList& other);
    void Clear() { chunks_.Clear(); }

    // Records a copy of the commands of another owner's list in this list's stream, without their chain packets.
    [[nodiscard]] bool CopyToCommandBuffer(const StreamChunkList& source);

    // Ends each chunk with its chain packet, which then counts as used.
    void AppendChainPackets();

private:
    ChunkListOwner& owner_;
    uint32_t stream_;
    uint32_t chainPacketDwords_;
    HeapVector<StreamChunk*> chunks_;
};

}  // namespace yub
