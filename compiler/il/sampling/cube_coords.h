#pragma once

#include <span>

#include "compiler/il/ir_builder.h"

namespace yub::sc {

class IlTranslator;

// Turns the direction in x, y and z of `coords` into two coordinates on a face, from 1 to 2, and the number of that
// face; w stays. Each of `gradients` becomes, in x and y, the gradient of those two coordinates.
void TransformCubeCoords(IlTranslator& translator, IrReg coords, std::span<const IrReg> gradients);

}  // namespace yub::sc
