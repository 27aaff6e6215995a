#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "sim/gpu/shader_core.h"

namespace yub::addr {
class SurfaceAddressLibrary;
}

namespace yub::sim {

class StreamOutput;

// The indices of a draw: read from memory, or counted from 0.
struct DrawIndices {
    uint32_t count = 0;
    // Without it the indices are automatic.
    std::optional<uint64_t> address;
    packets::IndexType type = packets::IndexType::Bits16;
    // The indices that the buffer holds from `address` on; those past it read 0.
    uint32_t available = 0;
};

// Runs one draw as the graphics pipe would, from the registers that the stream set: the vertex stage's waves for every
// instance, primitive assembly, clipping, rasterisation, the pixel stage's waves in quads, and the depth test, blend
// and writes into the bound targets. Strict like the command processor: what it cannot take for certain faults.
class GraphicsPipe {
public:
    // The library places the colour masks of targets; without one a target with a colour mask faults.
    GraphicsPipe(ShaderCore& core, const std::map<uint32_t, uint32_t>& registers,
                 const addr::SurfaceAddressLibrary* library = nullptr)
        : core_(core), registers_(registers), library_(library) {}

    void Draw(const DrawIndices& indices, uint32_t instances);
    // Where the draws write their stream output; without it they write none.
    void SetStreamOutput(StreamOutput* output) { streamOutput_ = output; }

    // The pixel waves that draws ran, and the pixels they wrote.
    uint64_t PixelWaves() const { return pixelWaves_; }
    // The factors that the tessellator divided each patch of the newest tessellated draw by, in the order that it
    // took them: each instance's patches in turn.
    const std::vector<std::vector<float>>& TessellatedFactors() const { return tessellatedFactors_; }

private:
    class Run;

    ShaderCore& core_;
    const std::map<uint32_t, uint32_t>& registers_;
    const addr::SurfaceAddressLibrary* library_;
    uint64_t pixelWaves_ = 0;
    StreamOutput* streamOutput_ = nullptr;
    std::vector<std::vector<float>> tessellatedFactors_;
};

}  // namespace yub::sim
