#pragma once

// Runs a compute shader as an application would, through root signature, pipeline, descriptor heap, command list and
// queue on the simulated GPU, and compares what it leaves in its unordered access views with what the reference
// interpreter computes from the same inputs. Textures are filled from buffers of rows by the copies of the command
// list, and the texture views read back the same way; a multisampled texture is filled by a draw whose pixel shader
// runs at each sample. Samplers sit in a heap of their own.

#include <functional>
#include <span>
#include <vector>

#include "compiler/mc/isa/generation.h"
#include "sim/gpu/gpu_memory.h"
#include "sim/kmd/adapter_models.h"
#include "tests/support/checker/check.h"
#include "tests/support/driver/output_digest.h"

namespace yub::test {

// Refused: the driver refused the shader or its pipeline. Compiled: the shader could not be compared, as it is not a
// compute shader, reads a texture of more samples than a target can have, or has results that the interpreter leaves
// undefined. With `outputs`, digests what left the driver on the way. With `planted`, the driver is given that
// program in place of `tokens`, which the interpreter still runs: a wrong program that a test plants. Where a draw of
// inputs leaves the reference's way open in more places than it goes, it follows the way that the GPU went, once the
// GPU's value at each such place is shown to lie where Direct3D allows (see CheckSettings::followsGpu), in a dispatch
// and in the draw of a vertex or a pixel shader; without `followsGpu`, only drawing the inputs again. A draw that
// leaves the run undefined is drawn again too; the ordinary inputs and the edge values are each drawn until one is
// compared, as CompareOrdinaryThenEdgeValues draws them, and the result names the draws compared. A pixel shader whose
// coverage mask beside a depth, or whose samples, a draw of one sample a pixel leaves unseen is drawn again at four
// samples a pixel without a depth target, and the worse of the two draws is its result.
CheckResult CheckThroughDriver(std::span<const uint32_t> tokens, const sim::AdapterModel& model, uint32_t seed,
                               DriverOutputs* outputs = nullptr, std::span<const uint32_t> planted = {},
                               bool followsGpu = true);
// The worst result on each adapter model of a single GPU, whose detail names the model.
CheckResult CheckThroughDriverOnAllAdapters(std::span<const uint32_t> tokens, uint32_t seed);

// A shader set, a shader of each stage in any order, drawn through one pipeline: a vertex shader or none, a hull and a
// domain shader or none, a geometry shader or none (a hull or a geometry shader at least, where a vertex and a pixel
// shader alone are given one made to pass each of a list of triangles through), and a pixel shader or none. What the
// last stage before the rasteriser writes streams out (a domain shader's through a geometry shader made to pass each
// primitive through), and is compared with what the reference computes through the same stages: the stage after the
// vertex shader on its outputs, the domain shader at the points that the hull shader's factors make, with its output
// control points and patch constants, a geometry shader after it over the primitives of those points. A pixel shader at
// the end draws the triangles of that stage, and the pixels of its targets, and of a depth-stencil target where it
// writes its depth or stencil reference, are compared with the reference's rasterisation of them and its invocations
// of the pixel shader (see RasteriseSet); Compiled where the set's pixels cannot be compared so. A set of one shader is
// checked as that shader alone. Where the freedom of the factors leaves the tessellator a choice of points, each patch
// is divided by the factors that the draw took, each of which must lie within its interval (see TessellatePatches).
// Compiled: the set is of other stages, its stages do not fit together, or a factor may be anything. With `planted`,
// the driver is given the program of each stage that is not empty there in place of the set's own. The draw of a set
// that writes depth or a stencil reference tests each sample's depth by a comparison and against a cleared depth that
// the seed chooses (always passing, or less, less or equal, greater, greater or equal or not equal, against 0.3125,
// 0.5 or 0.75), a sample that fails keeping its colour, depth and stencil; with `plantedDepthFunction` (of Direct3D's
// numbering) the draw takes that comparison, and the reference still the seed's.
// With `plantedPixelCode`, the words of the pixel shader's machine code are rewritten in GPU memory, from the
// address given on, before its first wave runs: machine code that the compiler would not make.
using PixelCodePlant = std::function<void(sim::GpuMemory& memory, sc::McGeneration generation, uint64_t codeAddress)>;
CheckResult CheckSetThroughDriver(std::span<const std::vector<uint32_t>> stages, const sim::AdapterModel& model,
                                  uint32_t seed, std::span<const std::vector<uint32_t>> planted = {},
                                  bool followsGpu = true, uint32_t plantedDepthFunction = 0,
                                  const PixelCodePlant& plantedPixelCode = {});
CheckResult CheckSetThroughDriverOnAllAdapters(std::span<const std::vector<uint32_t>> stages, uint32_t seed);

}  // namespace yub::test
