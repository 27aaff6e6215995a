#pragma once

// Multisample resolves broken into sequences of internal operations over cached scratch surfaces, and the
// sample-pattern data that the resolve passes read.

#include <array>
#include <cstdint>

#include "driver/formats/op_record.h"

namespace yub::iop {

class InternalOpDevice;

// The sample positions of the set, in pixels, less their mean, as x, y pairs; with centredOnly false also the
// second moments over the pixel and its eight neighbours, and their inverse.
void ComputeSamplePatternMoments(const InternalOpDevice& device, const InternalOpRecord& record, uint32_t set,
                                 bool centredOnly, std::array<float, kSamplePositionValues>& positions,
                                 std::array<float, 4>& moments, std::array<float, 4>& inverse);

// For each coverage sample beyond the colour samples (up to 8): the colour sample that stands in for it, and the
// neighbouring pixel it is taken from. Two halves for samples 0 to 3 and 4 to 7, each four x offsets, four y
// offsets and four colour-sample numbers times 4.
void MapCoverageSamples(const InternalOpDevice& device, const InternalOpRecord& record, uint32_t set,
                        std::array<int32_t, 24>& map);

OpStatus ExecuteCombineFromCache(InternalOpDevice& device, InternalOpState& state, const SurfaceDesc& surface);
OpStatus PrepareResolveMetadata(const InternalOpRecord& resolve, SurfaceDesc& source);
OpStatus ExecuteMultiPassResolve(const InternalOpRecord& resolve);
// The resolve that reads the source through its cached metadata (`OpKind::ResolveWithCachedMetadata`).
OpStatus ExecuteResolveKind24(const InternalOpRecord& resolve);
OpStatus ExecuteTwoPassResolve(const InternalOpRecord& resolve);

}  // namespace yub::iop
