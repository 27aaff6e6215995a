#pragma once

// How the reference rasterises the triangles that a shader set's last stage before the rasteriser makes, for the pixel
// shader at the end of the set, into the checker's target of kBlockWidth by kBlockHeight pixels under a viewport of
// the same size and depths 0 to 1. As the rasteriser does, it snaps each vertex to 1/256 of a pixel and covers the
// samples (the pixel centres, at one sample a pixel) that lie inside the triangle or on a top or left edge of it; a
// triangle without area covers nothing, and neither face is culled. Of a triangle in front of the eye that the depth
// planes cut, it covers the pixels whose interpolated depths lie within 0 to 1, and leaves open those within a subpixel
// or two of where the cut may lie. A point covers the samples that lie in the square of a pixel about it, its left
// and top edges included, and gives each its vertex's attributes. A line, drawn one sample a pixel, covers the pixels
// whose diamonds it leaves on its way from its first end to its second, as Direct3D draws aliased lines, and leaves
// open those whose diamonds' edges it passes or ends within a subpixel of; each pixel is weighed at the projection of
// its centre onto the line. Of a line that the depth planes cut, it draws the part whose depths lie within 0 to 1,
// weighed over the whole line, and leaves open the pixels within a few subpixels of where the cut may lie. With more
// samples a line covers those in the rectangle 1.4 pixels wide centred on it, from end to end, and leaves open those
// that the rasteriser's narrower 1.375 and its fixed point may leave out; each sample is weighed at its projection
// onto the line, and of a cut line those whose depths lie near 0 or 1 are open. Each quad
// that a primitive covers a pixel of is shaded whole, its other pixels helping their neighbours to derivatives alone.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/checker/pixel_block.h"
#include "tests/support/reference/interpreter.h"

namespace yub::test {

// The viewports that a set's draw binds, each over the whole target with the depths 0 to 1, and each with a scissor of
// its own: the first the whole target, the second its left half, so that a primitive drawn through the wrong one
// shows.
inline constexpr uint32_t kSetViewports = 2;
// The slices of a set's colour targets where its last stage before the rasteriser writes a render-target array index.
inline constexpr uint32_t kSetSlices = 2;

struct SetScissor {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = kBlockWidth;
    uint32_t bottom = kBlockHeight;
};

inline SetScissor SetViewportScissor(uint32_t viewport) {
    return viewport == 0 ? SetScissor{} : SetScissor{.right = kBlockWidth / 2};
}

// A triangle as the last stage left it: each vertex's outputs, the first the provoking vertex, in the order that
// gives the triangle its winding; or a line, its first two, from the first end to the second; or a point, its first
// vertex alone.
using SetTriangle = std::array<const reference::Registers*, 3>;

struct RasterisedSet {
    // In quads of four (upper left, upper right, lower left, lower right), the quads of each triangle in turn, from
    // the top row of quads and each row from the left. A pixel that only helps is discarded from the start.
    std::vector<reference::Invocation> invocations;
    // By invocation: the pixel that it shades, as slice * kBlockPixels + y * kBlockWidth + x, or -1 where it only
    // helps.
    std::vector<int32_t> pixels;
    // By invocation: the samples of its pixel that it shades, bit s for sample s: those that the triangle covers, of
    // a shader that runs for each sample the one it runs for.
    std::vector<uint32_t> samples;
    // By invocation: those of its samples that the rasteriser may cover or not, as near where the depth planes cut a
    // triangle.
    std::vector<uint32_t> open;
    // By invocation: the depth that the rasteriser interpolates at its centre, which its position gives.
    std::vector<reference::Value> depths;
    // By invocation and sample of its pixel: the depth that the rasteriser interpolates there, which the depth test
    // takes and a conservative depth output is measured against (at one sample, the centre's).
    std::vector<std::vector<reference::Value>> sampleDepths;
};

// A system value that the last stage before the rasteriser writes besides its position: its name, its register and
// the components that it declares.
struct SetSystemOutput {
    dxbc::SystemValue name = dxbc::SystemValue::Undefined;
    uint32_t reg = 0;
    uint32_t mask = 0;
};

// What the rasteriser takes of the last stage before it.
struct SetRasterStage {
    uint32_t positionRegister = 0;
    std::vector<SetSystemOutput> systemOutputs;
    // By triangle, where no geometry shader comes last: the primitive ID that the pixel shader reads, its patch's.
    std::vector<uint32_t> primitiveIds;
    // The slices of the draw's targets, which a render-target array index chooses among.
    uint32_t slices = 1;
};

// Covers each of the `samples` samples of a pixel (1, 2, 4, 8 or 16, at Direct3D's standard positions; one at the
// centre) by the same rule at its own position; a pixel is shaded once where it has a covered sample, or, where the
// pixel shader reads its sample index or an input at its sample, once for each covered sample, the samples in turn.
// Gives each invocation the inputs that `pixel` declares from the outputs of the same registers of the triangle's
// vertices: a constant one the provoking vertex's, a linear one interpolated at the pixel's centre (at its sample, or
// where the covered samples bound its centroid), corrected for perspective unless it is declared without, within a
// tolerance for the interpolation's rounding; its position (the centre, the depth and w) and its face; its coverage
// (the covered samples, or the one it runs for) and its sample index (0 where it runs once a pixel); the clip and cull
// distances as linear inputs; the primitive ID that the geometry shader writes, or the patch's; the render-target and
// viewport array indexes that the last stage writes, or 0. A primitive that a cull distance culls (one negative at
// each of its vertices) covers nothing, and so does one that a clip distance is negative at each vertex of; a clip
// distance cuts a triangle where it is 0, interpolated with perspective as in clip space, and the samples within a
// subpixel or two of where the cut may lie after its new vertices snap are open. Throws a Compiled where the pixel
// shader reads what the draw does not give it, a line may be clipped against w or a point at all, a clip distance
// may be negative at a point, or may cut a line or a triangle that reaches behind the eye, a distance is no finite
// float or a cull distance's freedom leaves open whether the primitive is culled, an array index is left open (a
// render-target array index past the stage's slices draws into slice 0), a viewport array index lies past the draw's
// kSetViewports, the
// pixel shader reads an array index left undefined, or the freedom of a position leaves open where a vertex snaps
// to. A primitive covers only the samples of pixels
// inside the scissor of the viewport that its provoking vertex's viewport array index chooses, in the slice that its
// render-target array index chooses.
RasterisedSet RasteriseSet(std::span<const SetTriangle> triangles, const SetRasterStage& stage,
                           const dxbc::Program& pixel, uint32_t samples = 1);

// The reasons of RasteriseSet's Compiled where the freedom of the last stage's position, distances or array indexes
// leaves open what a primitive covers. Direct3D lets the rasteriser take any value that the stage may
// write; once the draw has run, the words that it streamed out, where each lies where the reference allows, decide it.
inline constexpr std::string_view kSnapLeftOpen =
    "in a set, a position that an earlier stage gives only within an interval moves where a vertex of a triangle snaps";
inline constexpr std::string_view kCutBehindLeftOpen =
    "in a set, a position that an earlier stage gives only within an interval moves where a triangle behind the eye is "
    "cut";
inline constexpr std::string_view kLineCutLeftOpen =
    "in a set, a position that an earlier stage gives only within an interval moves where the depth planes cut a line";
inline constexpr std::string_view kCullLeftOpen =
    "in a set, a cull distance within its freedom of 0 leaves open whether a primitive is culled";
inline constexpr std::string_view kPointClipLeftOpen = "in a set, the rasteriser may clip a point";
inline constexpr std::string_view kSliceLeftOpen =
    "in a set, a primitive goes to a render-target array index left open";
inline constexpr std::string_view kViewportLeftOpen = "in a set, a primitive goes to a viewport array index left open";
inline constexpr std::string_view kPointDistanceLeftOpen = "in a set, a clip distance may be negative at a point";
inline bool LeftToTheStreamedWords(std::string_view reason) {
    return reason == kSnapLeftOpen || reason == kCutBehindLeftOpen || reason == kLineCutLeftOpen ||
           reason == kCullLeftOpen || reason == kPointClipLeftOpen || reason == kSliceLeftOpen ||
           reason == kViewportLeftOpen || reason == kPointDistanceLeftOpen;
}

}  // namespace yub::test
