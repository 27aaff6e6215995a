#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "sim/gpu/geometry_waves.h"
#include "sim/gpu/raster/primitive_raster.h"
#include "sim/gpu/shader_core.h"

// The stages of a draw before the rasteriser: the program of a graphics stage, the vertices that its exports make,
// and the geometry stage, which runs the vertex shader on the export stage into a ring, the geometry shader over the
// primitives, and its copy program over the vertices that it emits.

namespace yub::sim {

class StreamOutput;

// The program of a graphics stage and the words that its registers hold.
struct GraphicsStage {
    ShaderProgram program;
    uint32_t programWord = 0;
    uint32_t resourceWord = 0;
    std::vector<uint32_t> userData;
};

// The primitive type (packets::GeometryOutputPrimitive) that a stream of the geometry shader emits, by the output
// primitive word.
uint32_t StreamPrimitive(uint32_t outputPrimitiveWord, uint32_t stream);

// Reads the program and user data of a graphics stage from the registers that the stream set.
GraphicsStage ReadGraphicsStage(const std::map<uint32_t, uint32_t>& registers, const packets::StageRegisters& stage);

// The two instance step rates by which the hardware divides the instance of every vertex wave, whatever stage the
// vertex shader runs as; 0 where a rate is not set.
std::array<uint32_t, 2> ReadInstanceStepRates(const std::map<uint32_t, uint32_t>& registers);

// The clip control word of the last stage before the rasteriser (sc::clip_control_word): which distances it exports
// and which of them clip or cull, and whether it exports the array indices; 0 where the stream never set it.
uint32_t ReadClipControl(const std::map<uint32_t, uint32_t>& registers);

// Takes the position, point size and parameter exports of the first `count` lanes of a wave into `vertices`, one a
// lane, and those that `clipControl` names: the render-target and viewport array indices in z and w of the second
// position vector, and the distances, four to a vector, in the vectors after it (after the position where the stage
// exports no second vector). A wave without a position export faults.
void TakeVertexExports(const WaveResult& result, std::span<ClipVertex> vertices, uint32_t clipControl);

// The triangles of a list or strip over `count` vertices, as positions of the vertices, each in the order that gives
// its winding. A strip starts again after a position whose index is the restart index.
std::vector<std::array<uint32_t, 3>> AssembleTriangles(packets::PrimitiveType type, std::span<const uint32_t> indices,
                                                       std::optional<uint32_t> restartIndex);

// The primitives that a geometry shader takes from a topology: the positions of their vertices, in the order of the
// shader's input vertices.
struct InputPrimitive {
    std::array<uint32_t, 6> positions{};
};
uint32_t VerticesPerInputPrimitive(packets::PrimitiveType type);
std::vector<InputPrimitive> AssembleInputPrimitives(packets::PrimitiveType type, std::span<const uint32_t> indices,
                                                    std::optional<uint32_t> restartIndex);

// A draw's geometry stages, from the registers that its stream set.
class GeometryStages {
public:
    using WaveRunner = std::function<WaveResult(const ShaderProgram&, const WaveStart&, const char*)>;
    // Fills the lanes of an export wave from the positions of the vertices that they shade, one a lane.
    using ExportLoader = std::function<void(WaveStart&, std::span<const uint32_t> positions)>;

    // The export stage runs `exportStage` when it is given, else the program that the registers name.
    GeometryStages(const std::map<uint32_t, uint32_t>& registers, WaveRunner runWave,
                   std::optional<GraphicsStage> exportStage = std::nullopt);

    // Where the copy program writes the streams' primitives; without it, it writes none.
    void WriteStreamOutput(StreamOutput* output) { streamOutput_ = output; }

    // The points, lines or triangles of the rasterised streams (RasterisedStreams) of one instance of the draw, in the
    // order of the primitives and, for each, of the geometry shader's instances.
    std::vector<ClipPrimitive> Run(packets::PrimitiveType type, std::span<const uint32_t> indices,
                                   std::optional<uint32_t> restartIndex, uint32_t instance);

    // The same over primitives of `verticesPerPrimitive` vertices whose positions `load` gives the export waves (the
    // points of a tessellated patch, for one); `primitiveIds` are the primitives' ids, one for each primitive.
    std::vector<ClipPrimitive> RunPrimitives(std::span<const InputPrimitive> primitives, uint32_t verticesPerPrimitive,
                                             std::span<const uint32_t> primitiveIds, const ExportLoader& load);

private:
    uint32_t Read(uint32_t reg) const;
    // The offsets in the export ring of the vertices at `positions`, after shading them.
    std::map<uint32_t, uint32_t> ShadeIntoExportRing(const std::vector<uint32_t>& positions, const ExportLoader& load);
    // The primitives of each lane's rasterised streams.
    std::vector<std::vector<ClipPrimitive>> RunGeometryWave(std::span<const InputPrimitive> primitives,
                                                            std::span<const uint32_t> primitiveIds,
                                                            const std::map<uint32_t, uint32_t>& offsets,
                                                            uint32_t geometryInstance);
    // Where a stream's part of the geometry ring begins, in dwords.
    uint32_t StreamRingOffset(uint32_t stream) const;
    // Runs the copy program over the vertices that the first `lanes` lanes emitted to `stream`, lane after lane, and
    // keeps its exports.
    std::vector<ClipVertex> CopyStream(const WaveStreams& streams, uint32_t lanes, uint32_t stream);
    // Appends to each lane's primitives those of its strips of `stream`, whose copied `vertices` follow one another
    // lane after lane.
    void AssembleStream(const WaveStreams& streams, uint32_t stream, std::span<const ClipVertex> vertices,
                        std::vector<std::vector<ClipPrimitive>>& drawn) const;

    const std::map<uint32_t, uint32_t>& registers_;
    WaveRunner runWave_;
    GraphicsStage export_;
    GraphicsStage geometry_;
    GraphicsStage copy_;
    uint32_t verticesPerPrimitive_ = 1;
    uint32_t maxVertices_ = 0;
    uint32_t geometryInstances_ = 1;
    uint32_t exportItemDwords_ = 0;
    uint64_t exportRingBytes_ = 0;
    uint32_t waves_ = 0;
    // How many lanes of the draw shaded each primitive id at each geometry instance before (ShadedItem): a tessellated
    // patch's primitives share its id.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> shadedPrimitives_;
    uint32_t rasterisedStreams_ = 1;
    std::array<packets::GeometryOutputPrimitive, sc::kStreamCount> streamPrimitives_{};
    StreamOutput* streamOutput_ = nullptr;
};

}  // namespace yub::sim
