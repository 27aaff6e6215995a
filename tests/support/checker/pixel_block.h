#pragma once

// The block of pixels that a pixel shader is run over, both by the checker's own trial, which starts the wave itself,
// and by a draw through the driver: one wave of 16 quads that cover 8 by 8 pixels, each quad a primitive of its own.
// Both make the reference's invocations here, from what the rasteriser gives each primitive and pixel.

#include <array>
#include <map>
#include <span>
#include <vector>

#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/input_data.h"

namespace yub::test {

inline constexpr uint32_t kBlockPixels = sim::kWaveLanes;
inline constexpr uint32_t kBlockQuads = kBlockPixels / sim::kQuadLanes;
inline constexpr uint32_t kBlockQuadsWide = 4;
inline constexpr uint32_t kBlockWidth = 2 * kBlockQuadsWide;
inline constexpr uint32_t kBlockHeight = 2 * kBlockQuads / kBlockQuadsWide;
// What a front-facing primitive gives its pixels as their face.
inline constexpr uint32_t kFrontFacing = ~0u;

// The pixel (x, y) of the block that a lane shades: quads in rows of four, each in the reference's order.
std::array<uint32_t, 2> PixelOf(uint32_t lane);

// A system value that the rasteriser gives the shader, in some components of an input register.
struct SystemInput {
    uint32_t reg = 0;
    uint32_t mask = 0;
    dxbc::SystemValue name{};
};

struct PixelInterface {
    // By register: whether the value is interpolated rather than constant over the primitive.
    std::map<uint32_t, bool> inputs;
    std::vector<SystemInput> systemInputs;
    std::vector<uint32_t> colours;
    // The outputs without a register number: the depth, in one of its three forms, the coverage and the stencil
    // reference.
    std::vector<dxbc::OperandType> depthOutputs;
};

// Ends the check with Verdict::Compiled for an input or output that no trial of a pixel shader gives or reads.
PixelInterface PixelInterfaceOf(const dxbc::Program& program);

// What the rasteriser knows of each primitive, and of each pixel.
struct Rasterised {
    struct OfPrimitive {
        uint32_t primitiveId = 0;
        bool front = false;
        uint32_t renderTargetIndex = 0;
        uint32_t viewportIndex = 0;
        uint32_t sample = 0;
    };
    std::array<OfPrimitive, kBlockQuads> primitives{};
    std::array<sim::PixelLaneInputs, kBlockPixels> lanes{};
};

struct PixelInvocations {
    // By quad: what the stage before passes in each input register, the attributes and the distances among them,
    // the same at each vertex of the quad's primitive.
    std::array<std::map<uint32_t, reference::Vec4>, kBlockQuads> passed;
    // One a lane, before the reference has run them.
    std::vector<reference::Invocation> invocations;
};

// Draws what the stage before passes each primitive from `inputs`, and gives each pixel that and the system values
// of `rasterised`.
PixelInvocations MakePixelInvocations(const PixelInterface& interface, InputData& inputs, const Rasterised& rasterised);
// Has each invocation's evaluations of an input give the input as it stands, as an attribute that is the same at each
// vertex is wherever it is evaluated. Each invocation must stay where it is after.
void EvaluateAsConstant(std::span<reference::Invocation> invocations);

}  // namespace yub::test
