#pragma once

#include <cstdint>
#include <span>

#include "driver/hwl/packets/copy_engine_table.h"
#include "sim/gpu/gpu_memory.h"
#include "support/assert.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::sim {

class SurfacePlacementCheck;

// The packet forms of a copy engine: those of family 110, of the later families, and of families 130 and 135,
// whose conditional packet has one more word.
enum class CopyEngineForm : uint32_t { None, Family110, Later, LaterWide };

// Runs the packets of a copy engine's stream: no-ops, fences, clock writes, conditional skips, fills, linear copies
// and linear sub-window copies, and with an address library the later families' tiled forms, whose elements it places
// as the library does, once `placements` (or a check of the stream's own) has found every element of the tiled surface
// in a place of its own inside its allocation. Family 110's tiled forms, and anything it does not know, stop it with
// a fault.
// A copy-engine packet as the packet table reads it: its row and its dwords, header first.
struct ParsedCopyPacket {
    const copy_engine::CopyPacketRow* row = nullptr;
    std::span<const uint32_t> words;

    template <copy_engine::Kind kKind>
    copy_engine::Body<kKind> Read() const {
        YUB_ASSERT(row->kind == kKind);
        return copy_engine::ReadCopyPacket<kKind>(words);
    }
};

// The row of the packet at the start of `words`, a stream of the form, and its dwords. Faults for a header that
// starts no packet of the form and for a packet that runs past the words.
ParsedCopyPacket ParseCopyPacket(copy_engine::Form form, std::span<const uint32_t> words);

// `clock` is the engine's clock, which steps at each write of it.
void RunCopyEngine(GpuMemory& memory, CopyEngineForm form, std::span<const uint32_t> words, uint64_t& clock,
                   const addr::SurfaceAddressLibrary* library = nullptr,
                   const SurfacePlacementCheck* placements = nullptr);

}  // namespace yub::sim
