#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "driver/hwl/packets/registers.h"
#include "sim/cp/geometry_stages.h"
#include "sim/gpu/raster/primitive_raster.h"
#include "sim/gpu/shader_core.h"
#include "sim/gpu/tessellator.h"

namespace yub::sim {

// Whether the stage enables of a draw run the tessellation stages: the hull or the local stage.
bool RunsTessellationStages(uint32_t stageEnables);

// The stages of a tessellated draw, up to the points, lines or triangles that go to the rasteriser, from the registers
// that the stream set. The draw's vertices come in patches of the configured control points, and the patches in groups
// of the configured count. For each group of each instance: the local waves store the group's control points in the
// LDS, the hull waves (all of the group's, meeting at their barriers) leave the output points, the patch constants and
// the tessellation factors, and then each patch that its factors keep goes through the tessellator and the domain
// program, one domain point a lane, as the vertex stage; or, when the stage enables name the geometry stage, as the
// export stage into the ring, each of the patch's primitives one of the geometry stage, whose streams may stream
// out; without the geometry stage, the domain program streams out each patch's primitives. Strict like the graphics
// pipe: what it cannot take for certain faults.
class TessellationStages {
public:
    using PrimitiveSink = std::function<void(const ClipPrimitive&)>;

    TessellationStages(ShaderCore& core, const std::map<uint32_t, uint32_t>& registers)
        : core_(core), registers_(registers) {}

    // Through the geometry stage, its streams go to `output` as those of an untessellated draw do; without it, the
    // domain program's stream 0.
    void WriteStreamOutput(StreamOutput* output) { streamOutput_ = output; }
    // The factors of each patch that the tessellator divides, in the order that it takes them, go on `record`.
    void RecordFactors(std::vector<std::vector<float>>* record) { factorRecord_ = record; }

    // `indices` are the draw's vertex indices, one instance's worth.
    void Draw(std::span<const uint32_t> indices, uint32_t instances, const PrimitiveSink& drawPrimitive);

private:
    struct Group {
        uint32_t instance = 0;
        uint32_t firstPatch = 0;
        uint32_t patches = 0;
    };

    uint32_t Read(uint32_t reg) const;
    // Of the two register maps, the one that the stream wrote.
    uint32_t ReadEither(uint32_t first, uint32_t second) const;
    GraphicsStage ReadStage(const packets::StageRegisters& registers) const;
    void ReadState();

    void RunLocalWaves(std::span<const uint32_t> indices, const Group& group);
    void RunHullWaves(const Group& group);
    std::vector<float> ReadFactors(uint32_t patch) const;
    std::vector<ClipVertex> ShadeDomainPoints(std::span<const DomainPoint> points, uint32_t patch,
                                              uint32_t primitiveId);
    // Without the geometry stage, the patch's primitives to stream 0.
    void WritePatchStreamOutput(const Tessellation& mesh, uint32_t patch, uint32_t primitiveId);
    // The patch's points, lines or triangles through the geometry stage.
    void DrawThroughGeometry(GeometryStages& geometry, const Tessellation& mesh, uint32_t patch, uint32_t primitiveId,
                             const PrimitiveSink& drawPrimitive);

    ShaderCore& core_;
    const std::map<uint32_t, uint32_t>& registers_;
    GraphicsStage local_;
    GraphicsStage hull_;
    GraphicsStage domain_;
    bool geometry_ = false;
    uint32_t groupPatches_ = 0;
    uint32_t inputPoints_ = 0;
    uint32_t outputPoints_ = 0;
    TessellatorState tessellator_;
    uint64_t factorRing_ = 0;
    uint32_t factorRingBytes_ = 0;
    StreamOutput* streamOutput_ = nullptr;
    std::vector<std::vector<float>>* factorRecord_ = nullptr;
};

}  // namespace yub::sim
