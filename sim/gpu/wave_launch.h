#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/gpu/shader_core.h"
#include "support/bits.h"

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

// Of SystemScalars::groupInfo: the waves of the wave's group, and the wave's place among the waves of its draw or
// dispatch.
namespace group_info {
inline constexpr BitField<0, 6> kWaves;
inline constexpr BitField<6, 11> kWaveOrder;
}  // namespace group_info

// Of SystemScalars::streamOutConfig: the lanes of the wave that may write, and the stream whose vertices a copy wave
// reads.
inline constexpr BitField<16, 7> kWaveConfigLanes;
inline constexpr BitField<24, 2> kWaveConfigStream;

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

// Where a vertex wave finds its vertex and instance among the vector registers that the hardware loads: the first
// `1 + inputComponents` (kVertexInputComponents of the resource word). Registers 1 and 2 hold the instance divided by
// the two instance step rates, or 0 where a rate is 0.
inline constexpr uint32_t kVertexIndexRegister = 0;
inline constexpr uint32_t kFirstDividedInstanceRegister = 1;
inline constexpr uint32_t kInstanceIndexRegister = 3;
// When the vertex stage feeds the rasteriser and is handed primitive ids, register 2 holds the id of the primitive
// that the lane's vertex is shaded for, in place of the second divided instance.
inline constexpr uint32_t kVertexPrimitiveIdRegister = 2;

// One lane a vertex: `vertices` and `instances` are as long as the wave has lanes.
void LoadVertexInputs(WaveStart& wave, uint32_t inputComponents, std::span<const uint32_t> vertices,
                      std::span<const uint32_t> instances, const std::array<uint32_t, 2>& stepRates = {});

// A local wave, the vertex stage before a hull stage, has a control point of its patch group in each lane: besides
// the vertex and the instance it loads the point's place among the group's control points, where it stores them.
inline constexpr uint32_t kLocalPointRegister = 1;

// Loads the vertex inputs, then each lane's place in the group; `points` is as long as the wave has lanes.
void LoadLocalInputs(WaveStart& wave, uint32_t inputComponents, std::span<const uint32_t> vertices,
                     std::span<const uint32_t> instances, std::span<const uint32_t> points);

// A hull wave has an output control point of one of its group's patches in each lane.
struct HullLane {
    uint32_t primitiveId = 0;
    uint32_t patch = 0;  // Within the group.
    uint32_t point = 0;
};
inline constexpr uint32_t kHullPrimitiveIdRegister = 0;
// kHullLanePatch and kHullLanePoint.
inline constexpr uint32_t kHullPatchRegister = 1;
inline constexpr BitField<0, 8> kHullLanePatch;
inline constexpr BitField<8, 8> kHullLanePoint;

// A domain wave has a point of the domain in each lane: its coordinates, its patch within the group and the patch's
// primitive id.
struct DomainLane {
    float u = 0;
    float v = 0;
    uint32_t patch = 0;
    uint32_t primitiveId = 0;
};
inline constexpr uint32_t kDomainURegister = 0;
inline constexpr uint32_t kDomainVRegister = 1;
inline constexpr uint32_t kDomainPatchRegister = 2;
inline constexpr uint32_t kDomainPrimitiveIdRegister = 3;

// Lane by lane; lanes past the span's end load 0.
void LoadHullInputs(WaveStart& wave, std::span<const HullLane> lanes);
void LoadDomainInputs(WaveStart& wave, std::span<const DomainLane> lanes);

// What the rasteriser hands one lane of a pixel wave. The barycentrics i and j weigh vertices 1 and 2, at the sample,
// the centre and the centroid.
struct PixelLaneInputs {
    using Barycentrics = std::array<float, 2>;
    static constexpr uint32_t kSample = 0;
    static constexpr uint32_t kCentre = 1;
    static constexpr uint32_t kCentroid = 2;

    std::array<Barycentrics, 3> perspective{};
    std::array<Barycentrics, 3> linear{};
    // For the pull model: the barycentrics corrected for perspective divided by w, then the reciprocal of w.
    std::array<float, 3> pull{};
    // The window position x and y, the depth, and the w of the position in clip space.
    std::array<float, 4> position{};
    uint32_t frontFace = 0;
    uint32_t ancillary = 0;
    uint32_t coverage = 0;
    uint32_t lineStipple = 0;
    uint32_t fixedPosition = 0;
};

// Of PixelLaneInputs::ancillary: the type of the primitive (0 a triangle, 1 a point, 2 a line), the sample that the
// lane shades, and the render-target array index of the primitive.
namespace pixel_ancillary {
inline constexpr BitField<0, 2> kPrimitiveType;
inline constexpr BitField<8, 4> kSampleIndex;
inline constexpr BitField<16, 11> kRenderTargetIndex;
}  // namespace pixel_ancillary

// Loads the inputs that `inputMask` (PixelInputRegister) asks for, lane by lane.
void LoadPixelInputs(WaveStart& wave, uint32_t inputMask, std::span<const PixelLaneInputs> lanes);

// A program with the register counts and the float mode of a resource word, and no LDS.
ShaderProgram ProgramOf(uint64_t codeAddress, uint32_t resourceWord);
ShaderProgram ComputeProgramOf(const sc::McIsa& isa, const ComputeState& state);

// The waves of one group; `ordinal` counts the groups of the dispatch.
std::vector<WaveStart> ComputeGroupStart(const ComputeState& state, std::array<uint32_t, 3> groupId, uint32_t ordinal);

}  // namespace yub::sim
