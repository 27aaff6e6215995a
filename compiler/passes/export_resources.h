#pragma once

#include "compiler/ir/operand_kind.h"

namespace yub::sc {

class ScCfg;

// An output that goes to the rasteriser's fixed functions, not to the next shader.
bool IsPositionLike(OperandKind kind);

// The last pass before code is generated. The target gives the interface its registers, and every export of the exit
// block comes to depend on one of two resource instructions, whose `immediate` is the number of their exports less one.
void BindExportResources(ScCfg& cfg);

}  // namespace yub::sc
