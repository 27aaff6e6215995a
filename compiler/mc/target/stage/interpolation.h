#pragma once

#include "compiler/ir/values/interface_values.h"
#include "compiler/mc/target/stage/editing.h"

// The hardware does not interpolate a pixel's inputs: the shader does, from barycentric coordinates and the attributes
// of the primitive's vertices. What is emitted here has its partial writes tied already.

namespace yub::sc {

// The numbers of the BarycentricCoord values.
enum class BarycentricSet : int32_t {
    PerspectiveSample,
    PerspectiveCentre,
    PerspectiveCentroid,
    LinearSample,
    LinearCentre,
    LinearCentroid,
    PullModel,  // i / w, j / w and 1 / w.
};

inline constexpr int32_t kBarycentricSetCount = static_cast<int32_t>(BarycentricSet::PullModel) + 1;

BarycentricSet EncodeInterpMode(FlagSet<InterpFlag> interpolation);
ScInputValue& Barycentrics(ScCfg& cfg, FlagSet<InterpFlag> interpolation);

// Interpolates the channels that `dst` writes, with `barycentrics` or else with those that `declaration` asks for.
// Returns the last instruction; null when no channel is written.
ScInst* EmitInputInterp(InstCursor& at, const IrDst& dst, ScInputValue& input, const ScInst& declaration,
                        ScOperand* barycentrics = nullptr);

// Four times the number of the primitives that begin before this lane's quad, plus the lane's place in its quad when a
// primitive begins there: the index of the lane's primitive among those that `newPrimitives` (a bit a quad) starts.
IrChannel BuildQuadMaskIndex(InstCursor& at, IrChannel newPrimitives);

// Interpolates every input anew wherever it is read.
void LowerInterpolatedInputUses(ScCfg& cfg);
// Turns every evaluation of an attribute at a position of its own into an interpolation and a move.
void LowerAttributeEvaluations(ScCfg& cfg);

}  // namespace yub::sc
