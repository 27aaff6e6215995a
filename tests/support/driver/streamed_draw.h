#pragma once

// How a draw through the driver gives a geometry shader, or a hull or domain shader, what the checker seeds its stage
// with, and where its outputs go. A vertex shader made for the stage after it passes each vertex's words on from a
// vertex buffer, as they stand; what the last stage before the rasteriser writes streams out, one buffer for each
// stream, and nothing is rasterised. The reference's invocations are made with the draw, and the buffers, filled as
// the stream-output stage fills them, are compared record by record with what those invocations wrote.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/states.h"
#include "tests/support/checker/input_data.h"

namespace yub::test {

struct StreamedDraw {
    // The stage under test, which the draw makes the others for.
    enum class Last { Geometry, Domain, Hull };

    Last last = Last::Geometry;
    // The vertex shader's text, and that of a hull or domain shader made for a lone one (empty where none is made).
    std::string vertexShader;
    std::string hullShader;
    std::string domainShader;
    // After a domain shader, one that passes each primitive through, whose stream 0 streams out.
    std::string geometryShader;
    std::vector<ddi::ElementDesc> elements;
    std::vector<uint32_t> vertexWords;
    uint32_t vertexStride = 0;
    uint32_t vertexCount = 0;
    ddi::PrimitiveTopology topology{};
    uint32_t topologyType = 0;
    // The stream-output entries, and by buffer its stride and the bytes it has room for.
    std::vector<ddi::StreamOutputEntry> entries;
    std::vector<uint32_t> strides;
    std::vector<uint64_t> room;
    // The stream that each buffer takes.
    std::vector<uint32_t> streamOfBuffer;
    // For each stream, the primitives that its vertices make: 1 points, 2 lines or 3 triangles.
    std::vector<uint32_t> verticesPerPrimitive;
    // The reference's invocations: of a geometry shader, each primitive's instances in order; of a domain shader, the
    // points of each patch in order.
    std::vector<reference::Invocation> invocations;
    // Of a domain shader: the invocation of each vertex that streams out, in order.
    std::vector<uint32_t> recordPoints;

    // Of a hull shader: what the made domain shader passes on in each output register, a control point's register
    // (as the hull shader wrote it, or as it came where the points pass through) or a patch constant; where each
    // tessellation factor lies among the patch constants (register, component); and how the tessellator divides.
    struct Passed {
        bool patchConstant = false;
        uint32_t point = 0;
        uint32_t reg = 0;
    };
    std::vector<Passed> passed;
    // The draws of the patches, each of which passes on those of `passed` from `first` on, through shaders of its own,
    // to the buffer of its number.
    struct Slice {
        uint32_t first = 0;
        uint32_t count = 0;
        std::string domainShader;
        std::string geometryShader;
    };
    std::vector<Slice> slices;
    bool passesPointsThrough = false;
    std::vector<std::pair<uint32_t, uint32_t>> factorPlaces;
    uint32_t tessDomain = 0;
    uint32_t partitioning = 0;
    uint32_t outputTopology = 0;
    float maxFactor = 64;
    // Of a shader set's geometry shader: its instances and the most vertices that an invocation emits.
    uint32_t geometryInstances = 1;
    uint32_t geometryMaxVertices = 1;
    // Of a shader set's vertex shader: an invocation for each vertex of the draw, with its inputs.
    std::vector<reference::Invocation> vertexInvocations;
    // Of a shader set's or a hull shader's draw, once drawn: the factors that the simulated GPU divided each patch by,
    // in order.
    std::vector<std::vector<float>> drawnFactors;
};

// A geometry shader's draw: a list of its input primitives, each vertex its own. Throws a CheckResult where the
// shader cannot be compared so.
StreamedDraw MakeGeometryDraw(const dxbc::Program& program, InputData& inputs);

// A domain shader's draw: a list of patches, each control point a vertex of its own, and a hull shader made for it
// that passes the control points through and gives each patch the patch constants from its first control point's
// registers past those the domain shader reads, and factors of its own. The domain points and the primitives over
// them are those that the tessellator makes of those factors; a geometry shader passes each primitive through to
// stream output. Throws a CheckResult where the shader cannot be
// compared so.
StreamedDraw MakeDomainDraw(const dxbc::Program& program, InputData& inputs);

// A hull shader's draw: a list of patches, each control point a vertex of its own, and a domain shader made for it
// that passes every control point and patch constant that the hull shader writes on to each domain point, which a
// geometry shader streams out; where those are more than a domain shader's outputs, a draw for each slice of them.
// Throws a CheckResult where the shader cannot be compared so.
StreamedDraw MakeHullDraw(const dxbc::Program& program, InputData& inputs);

// Of a hull shader's draw: the patch of each vertex that streams out, as the tessellator divides each patch by the
// factors that the reference's invocation of it (in `shaded`) wrote. Where the freedom of those factors leaves the
// division open (the ends of their intervals divide the patch otherwise, or one culls it), the patch is divided by the
// factors that the simulated GPU's tessellator took (`draw.drawnFactors`): a Mismatch where one lies outside its
// interval. Throws a Compiled where a factor may be anything.
std::vector<uint32_t> HullRecordPatches(const StreamedDraw& draw, std::span<const reference::Invocation> shaded);
// How the reason ends of a Compiled where a hull shader's tessellation factor may be anything, as it is where the
// shader makes it from a word that the reference does not know exactly (an integer operation on an inexact float's
// bits): the GPU's word there may settle it.
inline constexpr std::string_view kMayBeAnything = " may be anything";
inline bool LosesAFactor(std::string_view reason) {
    return reason.starts_with("the hull shader's tessellation factor") && reason.ends_with(kMayBeAnything);
}
// The most vertices that the patches may stream out, by either end of their factors' intervals. Throws a Compiled
// where a factor may be anything.
size_t HullMostRecords(const StreamedDraw& draw, std::span<const reference::Invocation> shaded);
// The most vertices that `patches` patches may stream out, whatever their factors: each at the most that the hull
// shader declares.
size_t HullMostRecordsOfAnyFactors(const StreamedDraw& draw, size_t patches);

// A shader set's draw: a hull and a domain shader, and a geometry shader after them or none, in one pipeline. The
// vertex stage and the patches are those of the hull shader's draw; what the last stage writes streams out, of a
// domain shader through a geometry shader made to pass each primitive through, which writes the patch's ID in
// `primitiveId` where a pixel shader after it reads it there. The domain points and the geometry shader's invocations
// follow from what the reference's hull invocations write (TessellatedInvocations), so the records and the room of
// the buffers are set there. Throws a CheckResult where the set cannot be compared so.
StreamedDraw MakeTessellatedDraw(const dxbc::Program& hull, const dxbc::Program& domain, const dxbc::Program* geometry,
                                 InputData& inputs, std::optional<uint32_t> primitiveId = std::nullopt);

// Of a shader set's draw: the domain shader's invocations, the points of each patch in order, as the tessellator
// divides it by the factors that the reference's invocation of the patch (in `hulls`) wrote, each given the patch's
// output control points (or the input ones, where the hull shader passes them through) and patch constants; and the
// primitives over them, as the points of each (`primitiveVertices`, so many a primitive) and its patch. Where the
// freedom of a patch's factors leaves the tessellator a choice of points (the ends of their intervals divide the patch
// differently, of any partitioning), the patch is divided by the factors that the simulated GPU divided it by
// (`draw.drawnFactors`), each of which must lie within its interval (a Mismatch where one does not); before the draw,
// by the least ends, and `followsDrawnFactors` is set. Sets `draw.recordPoints`, and the room of the buffers (with a
// geometry shader, for the most primitives that it may emit over them), for the most records of either end, where it
// is not set yet. Throws a Compiled where the factors may be anything or make more domain points than are compared.
struct TessellatedInvocations {
    std::vector<reference::Invocation> points;
    uint32_t verticesPerPrimitive = 0;
    std::vector<uint32_t> primitiveVertices;
    std::vector<uint32_t> primitivePatches;
    size_t mostPrimitives = 0;
    bool followsDrawnFactors = false;
};
TessellatedInvocations TessellatePatches(StreamedDraw& draw, std::span<const reference::Invocation> hulls);
// Of a shader set's draw whose factors are not known before it is drawn (the reference follows the GPU through its hull
// shader): sets the room of each buffer that has none yet for `patches` patches of any factors. Throws a Compiled where
// that room is too large to be made.
void RoomForAnyFactors(StreamedDraw& draw, size_t patches);

// Of a shader set's draw with a geometry shader: its invocations, each primitive's instances in order, each given the
// vertices as the domain shader left them (`domains`, in TessellatePatches' order) and the patch's primitive ID.
std::vector<reference::Invocation> GeometryInvocations(StreamedDraw& draw, const TessellatedInvocations& tessellated,
                                                       std::span<const reference::Invocation> domains);

// Of a shader set with a vertex shader: the draw gives that shader its inputs from the vertex buffer, in place of the
// vertex stage made for the stage after it, and `vertexInvocations` what the reference's invocations of it are given:
// the vertex IDs from 0, and instance 0. Throws a CheckResult where the draw gives no such input.
void DrawWithVertexShader(StreamedDraw& draw, const dxbc::Program& vertex, InputData& inputs);

// Gives each of `invocations`, the reference's of the stage after a set's vertex shader, the outputs of the vertices
// that it takes as its input vertices or control points, as `vertices` left them.
void FeedVertices(std::span<const reference::Invocation> vertices, std::span<reference::Invocation> invocations);

// A geometry shader that emits each primitive of `vertices` vertices as it comes, every output of the stage before,
// `program`, as that declares it; with `primitiveId`, also the primitive's ID in x of that output register, as the
// draw would give it to a pixel shader without a geometry shader. Throws a Compiled where `program` declares a system
// value that it cannot pass on, or an output in that register.
std::string PassThroughGeometry(const dxbc::Program& program, uint32_t vertices,
                                std::optional<uint32_t> primitiveId = std::nullopt);

// The primitives of a stream that an invocation emitted, as the vertices of each in order, `verticesPerPrimitive` a
// primitive: a strip ends where the shader cut it and at its last vertex, and the odd triangles of a strip swap their
// first two vertices.
std::vector<uint32_t> AssembledVertices(const std::vector<const reference::EmittedVertex*>& emitted,
                                        uint32_t verticesPerPrimitive);

// The word that the draw streamed out into `buffers` (as far as each is filled) for each value of `shaded` that their
// records hold, where they hold it as one word.
std::map<const reference::Value*, uint32_t> StreamedWords(const StreamedDraw& draw,
                                                          std::span<const reference::Invocation> shaded,
                                                          std::span<const std::vector<uint32_t>> buffers);

// Throws a Mismatch where a buffer's words (as far as its filled size) are not what `shaded`, the invocations as the
// reference left them, wrote; `allows` says whether a word may be what the reference has there.
void CompareStreamedOutputs(const StreamedDraw& draw, std::span<const reference::Invocation> shaded,
                            std::span<const std::vector<uint32_t>> buffers, std::span<const uint64_t> filled,
                            const std::function<bool(const reference::Value&, uint32_t)>& allows);

}  // namespace yub::test
