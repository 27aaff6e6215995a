#pragma once

#include "compiler/il/sampling/sampled_resource.h"

// Rewrites, in place, of the result of a sampling instruction.

namespace yub::sc {

// Multiplies by a factor that the driver supplies for the resource's format.
void ConvertSampleResult(IlTranslator& translator, const SampledResource& resource, IrReg result);

// For hardware that clamps the slice of a load, where it should return zero.
void ZeroOutOfRangeSlice(IlTranslator& translator, const SampledResource& resource, IrReg result, IrReg coords);

// For hardware whose level of detail ignores the sampler and the view: applies the bias and the first level to y, and
// leaves in x the same level held within the sampler's limits and the resource's levels.
void AdjustSamplerQueryResult(IlTranslator& translator, const SampledResource& resource, IrReg result, int32_t sampler);

}  // namespace yub::sc
