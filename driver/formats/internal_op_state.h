#pragma once

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/op_record.h"

namespace yub::iop {

class InternalOpDevice;
class InternalSurfaceCache;

// The per-queue context that executes operations: the host's streams, the surface cache, and the values that
// preparing an operation works out.
struct InternalOpState {
    static constexpr uint32_t kNoSubstitute = 0xFFFFFFFF;

    InternalSurfaceCache* surfaceCache = nullptr;
    SurfaceDesc descCopyA;
    SurfaceDesc descCopyB;
    std::array<uint32_t, 4> convertedColor{};
    InternalOpDevice* device = nullptr;
    StreamHandle stream = nullptr;
    StreamHandle dmaStream = nullptr;
    bool predicated = false;
    SurfaceDesc prepDesc;
    // The tile-mode words chosen for the substitute table entries 30 and 31.
    uint32_t substituteMode30 = kNoSubstitute;
    uint32_t substituteMode31 = kNoSubstitute;
};

}  // namespace yub::iop
