#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/containers/arena.h"

namespace yub::sc {

// The line of the data cache: records that the walks over a function read field by field start on one, so that the
// fields read together lie together.
inline constexpr size_t kCacheLine = 64;

// `size` zeroed bytes of `arena` whose byte `lineOffset` (a multiple of the arena's alignment) starts a cache line.
// The arena's cursor is moved to the next such place first; where that leaves too little room in the chunk, the block
// lands at the start of a new one, and is taken again from the place there.
inline void* AllocOnCacheLine(Arena& arena, size_t size, size_t lineOffset = 0) {
    const auto toNextLine = [lineOffset](const void* address) {
        return (kCacheLine - (reinterpret_cast<uintptr_t>(address) + lineOffset) % kCacheLine) % kCacheLine;
    };
    for (;;) {
        if (const size_t pad = toNextLine(arena.Alloc(0)); pad != 0) {
            arena.Alloc(pad);
        }
        void* block = arena.Alloc(size);
        if (toNextLine(block) == 0) {
            return block;
        }
    }
}

}  // namespace yub::sc
