#pragma once

// How a draw through the driver gives a pixel shader the checker's block of pixels: a target of 8 by 8 pixels, and
// for each quad of the block a triangle of its own that covers samples of that quad's four pixels and no others, drawn
// in the quads' order so that the primitive ID of each is its quad. A vertex shader made for the pixel shader passes
// what the stage before passes to each primitive, the same at each of its vertices, from a vertex buffer.

#include <random>
#include <string>
#include <vector>

#include "platform/ddi/records/states.h"
#include "tests/support/checker/pixel_block.h"

namespace yub::test {

struct PixelDraw {
    // The vertex shader's text, the elements of its inputs and the vertices, three a quad, each a position of four
    // floats and then four words for each register the stage before passes.
    std::string vertexShader;
    std::vector<ddi::ElementDesc> elements;
    std::vector<uint32_t> vertexWords;
    uint32_t vertexStride = 0;
    uint32_t vertexCount = 0;
};

// What the draw gives each primitive and pixel: the primitive ID of its quad, a face that `random` decides, the
// first slice and viewport, sample 0 of one, and a depth that `random` decides, the same over each primitive.
Rasterised DrawnBlock(std::mt19937& random);

// The samples of the pixel of `lane` that the draw covers, at Direct3D's standard positions of `samples` samples: 1, 2
// or 4, at which the triangle of each quad covers some sample of each of its pixels and none of another quad's.
uint32_t DrawnCoverage(uint32_t lane, uint32_t samples);

// The draw of `made`'s primitives as `rasterised` places them; `interface` is the pixel shader's.
PixelDraw MakePixelDraw(const PixelInterface& interface, const PixelInvocations& made, const Rasterised& rasterised);

}  // namespace yub::test
