/*
 * Takes an arena's chunks from its owner and gives them back. Each chunk is on two lists, its
 * arena's and its owner's, so either side can release it; the epoch tells an arena that its owner
 * did so first.
 */
#include "compiler/containers/arena.h"

#include <algorithm>
#include <cstring>

#include "support/align.h"

#ifndef __SANITIZE_ADDRESS__
#define ASAN_POISON_MEMORY_REGION(address, size)
#define ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif

namespace yub::sc {
namespace {

constexpr size_t kMaxRequest = 0x7FFF0000;

}  // namespace

// Relies on newerInOwner being null, as Grow creates it: Release takes null to mean the newest
// chunk.
void ArenaOwner::Link(Chunk* chunk) {
    chunk->olderInOwner = newestChunk_;
    if (newestChunk_) {
        newestChunk_->newerInOwner = chunk;
    }
    newestChunk_ = chunk;
}

void ArenaOwner::Release(Chunk* chunk) {
    (chunk->newerInOwner ? chunk->newerInOwner->olderInOwner : newestChunk_) = chunk->olderInOwner;
    if (chunk->olderInOwner) {
        chunk->olderInOwner->newerInOwner = chunk->newerInOwner;
    }
    // The client may keep its own records in the block; its free poisons the memory again.
    ASAN_UNPOISON_MEMORY_REGION(chunk, chunk->size);
    FreeChunk(chunk);
}

void ArenaOwner::ReleaseAllChunks() {
    while (newestChunk_) {
        Release(newestChunk_);
    }
    ++epoch_;
}

// This block is never linked, so ReleaseAllChunks does not free it.
Arena* Arena::Create(ArenaOwner& owner) {
    return ::new (owner.AllocChunk(sizeof(Arena))) Arena(owner);
}

void Arena::Destroy(Arena* arena) {
    if (arena) {
        ArenaOwner& owner = arena->Owner();
        arena->~Arena();
        owner.FreeChunk(arena);
    }
}

void Arena::Grow(size_t size) {
    if (size > kMaxRequest) {
        owner_->OutOfMemory();
    }
    // Rounding keeps the space left a multiple of 8, so Take can test the unrounded size: 16340
    // becomes 16344.
    size_t usable = AlignUp(std::max({size, chunkSize_, kMinChunkSize}), kAlignment);
    size_t total = sizeof(ArenaOwner::Chunk) + usable;
    chunks_ = ::new (owner_->AllocChunk(total)) ArenaOwner::Chunk{.olderInArena = chunks_, .size = total};
    owner_->Link(chunks_);
    epoch_ = owner_->epoch_;
    cursor_ = zeroed_ = reinterpret_cast<std::byte*>(chunks_ + 1);
    end_ = cursor_ + usable;
    ASAN_POISON_MEMORY_REGION(cursor_, usable);
}

void Arena::ZeroThrough(std::byte* needed) {
    // Clears at least 2048 bytes, or what is left: a first request for 24 clears 2048, one for
    // 5000 clears 5000.
    std::byte* const next = std::min(end_, std::max(needed, zeroed_ + std::min<size_t>(kZeroStep, end_ - zeroed_)));
    const size_t size = static_cast<size_t>(next - zeroed_);
    ASAN_UNPOISON_MEMORY_REGION(zeroed_, size);
    std::memset(zeroed_, 0, size);
    ASAN_POISON_MEMORY_REGION(zeroed_, size);
    zeroed_ = next;
}

void Arena::FillUnset(std::byte* block, size_t size) {
    // An arena that has no chunk yet gives no block for nothing.
    if (size != 0) {
        std::memset(block, 0xA5, size);
    }
}

void Arena::ReleaseAll() {
    // After ReleaseAllChunks the epochs differ, and the freed chunks must not be read.
    while (chunks_ && epoch_ == owner_->epoch_) {
        owner_->Release(std::exchange(chunks_, chunks_->olderInArena));
    }
    chunks_ = nullptr;
    cursor_ = end_ = zeroed_ = nullptr;
    chunkSize_ = 0;
}

}  // namespace yub::sc
