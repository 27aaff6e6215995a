#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/containers/arena.h"
#include "support/assert.h"

namespace yub::sc {

// The line of the data cache: records that the walks over a function read field by field start on one, so that the
// fields read together lie together.
inline constexpr size_t kCacheLine = 64;

// `size` zeroed bytes of `arena` whose byte `lineOffset` (a multiple of the arena's alignment) starts a cache line.
// The arena's cursor is moved to the next such place first. Where that leaves too little room in the chunk, the block
// lands at the start of a new one, which lies anywhere on a line: it is left unused, and a block larger by up to a line
// holds one that lies right.
inline void* AllocOnCacheLine(Arena& arena, size_t size, size_t lineOffset = 0) {
    YUB_ASSERT(lineOffset % Arena::kAlignment == 0);
    const auto toNextLine = [lineOffset](const void* address) {
        return (kCacheLine - (reinterpret_cast<uintptr_t>(address) + lineOffset) % kCacheLine) % kCacheLine;
    };
    if (const size_t pad = toNextLine(arena.Alloc(0)); pad != 0) {
        arena.Alloc(pad);
    }
    auto* block = static_cast<std::byte*>(arena.Alloc(size));
    if (toNextLine(block) == 0) {
        return block;
    }
    block = static_cast<std::byte*>(arena.Alloc(size + kCacheLine - Arena::kAlignment));
    return block + toNextLine(block);
}

}  // namespace yub::sc
