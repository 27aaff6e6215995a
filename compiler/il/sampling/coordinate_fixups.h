#pragma once

#include "compiler/il/sampling/sampled_resource.h"

// Rewrites, in place, of the coordinates of a sampling instruction into what the hardware expects.

namespace yub::sc {

// The slice of a cube array, in z of a new temporary; 0 for a single cube.
IrReg ExtractCubeSlice(IlTranslator& translator, const SampledResource& resource, IrReg coords);
// Counts the faces of a cube array in z, through all of its cubes.
void MergeCubeSlice(IlTranslator& translator, IrReg coords);
void RoundArraySlice(IlTranslator& translator, const SampledResource& resource, IrReg coords);

// The legacy gather takes the texels from the one that is hit onwards, so the result is unnormalized.
void ScaleToLegacyGatherTexels(IlTranslator& translator, const SampledResource& resource, IrReg coords);
// The hardware does not filter integer formats, and so gathers them without the half-texel step of a bilinear
// footprint.
void CorrectIntegerGather(IlTranslator& translator, const SampledResource& resource, IrReg coords, CoordinateForm form);

}  // namespace yub::sc
