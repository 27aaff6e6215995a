#pragma once

#include <cstdint>
#include <span>

#include "sim/gpu/gpu_memory.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::sim {

class SurfacePlacementCheck;

// The packet forms of a copy engine: those of family 110, of the later families, and of families 130 and 135,
// whose conditional packet has one more word.
enum class CopyEngineForm : uint32_t { None, Family110, Later, LaterWide };

// Runs the packets of a copy engine's stream: no-ops, fences, conditional skips, fills, linear copies and linear
// sub-window copies, and with an address library the later families' tiled forms, whose elements it places as the
// library does, once `placements` (or a check of the stream's own) has found every element of the tiled surface
// in a place of its own inside its allocation. Family 110's tiled forms, and anything it does not know, stop it with
// a fault.
void RunCopyEngine(GpuMemory& memory, CopyEngineForm form, std::span<const uint32_t> words,
                   const addr::SurfaceAddressLibrary* library = nullptr,
                   const SurfacePlacementCheck* placements = nullptr);

}  // namespace yub::sim
