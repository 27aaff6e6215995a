#pragma once

#include <optional>
#include <span>

#include "sim/gpu/shader_core.h"

// How the hardware fills a wave's registers from the state words of its stage.

namespace yub::sim {

enum class LaunchStage : uint8_t { Local, Hull, Export, Geometry, Vertex, Pixel, Compute };

// What the hardware can put into the scalar registers after the user data. The stage and its program word choose.
struct SystemScalars {
    uint32_t scratchOffset = 0;
    uint32_t offchipOffset = 0;
    uint32_t groupInfo = 0;
    uint32_t tessFactorOffset = 0;
    uint32_t ringOffset = 0;  // Into the ring that an export or geometry stage writes.
    uint32_t geometryWaveId = 0;
    uint32_t streamOutConfig = 0;  // Bits 16-22: how many lanes may write.
    uint32_t streamOutIndex = 0;
    std::array<uint32_t, 4> streamOutOffsets{};  // In dwords.
    uint32_t waveOrder = 0;
    uint32_t parameterWord = 0;  // See Interpolation.
    std::array<uint32_t, 3> groupId{};
};

// For WaveStart::sgprs.
std::vector<uint32_t> LaunchScalars(LaunchStage stage, uint32_t programWord, std::span<const uint32_t> userData,
                                    const SystemScalars& system);

// The vector inputs of a pixel wave, by their bit in the input mask.
enum class PixelInput : uint8_t {
    PerspectiveSample,
    PerspectiveCentre,
    PerspectiveCentroid,
    PerspectivePull,
    LinearSample,
    LinearCentre,
    LinearCentroid,
    LineStipple,
    PositionX,
    PositionY,
    PositionZ,
    PositionW,
    FrontFace,
    Ancillary,
    Coverage,
    FixedPosition,
};

// The first register of an input, if the mask has it. Barycentrics take two, those of the pull model three.
std::optional<uint32_t> PixelInputRegister(uint32_t inputMask, PixelInput input);

// A program with the register counts and the float mode of a resource word, and no LDS.
ShaderProgram ProgramOf(uint64_t codeAddress, uint32_t resourceWord);
ShaderProgram ComputeProgramOf(const sc::McIsa& isa, const ComputeState& state);

// The waves of one group; `ordinal` counts the groups of the dispatch.
std::vector<WaveStart> ComputeGroupStart(const ComputeState& state, std::array<uint32_t, 3> groupId, uint32_t ordinal);

}  // namespace yub::sim
