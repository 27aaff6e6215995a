#pragma once

#include "compiler/il/ir_builder.h"

namespace yub::sc {

class IlTranslator;
enum class TessParam : uint8_t;

// Loads the vector of the tessellation parameters that holds `param`, and returns the parameter's channel of it.
IrChannel LoadTessParam(IrBuilder b, TessParam param);

// Each makes, in the block after the entry, the addresses that the accesses to a patch start from. None may run twice.

void SetupDomainBases(IlTranslator& translator);
// Those of the input control points, and what the end of the shader needs to copy the outputs.
void SetupHullCpBase(IlTranslator& translator);
// Those of the outputs. After SetupHullCpBase.
void SetupHullPatchBase(IlTranslator& translator);

// Runs those of the three that the stage needs and that have not run.
void EnsurePatchBases(IlTranslator& translator);

}  // namespace yub::sc
