#pragma once

#include "compiler/il/ir_builder.h"

namespace yub::sc {

class IlTranslator;
enum class TessParam : uint8_t;

// The index of the patch within its thread group.
IrChannel PatchIndex(IlTranslator& translator);
// Emits, into x of a new temporary, how many patches the group really has. It takes over the word at hull.gateLdsAddr.
IrReg CountPatches(IlTranslator& translator);
// Has every thread apply `atomic`, which lacks its operands, to the word at hull.gateLdsAddr, and wait for the others.
void CombineInGate(IlTranslator& translator, ScInst* atomic, IrChannel value);
// The address after the patch constants of the group's last patch.
ScInst* ComputeOutputsEnd(IlTranslator& translator, IrBuilder b, IrChannel end);
// The driver knows the size of the patch constants when it pads them; otherwise the end of the shader fills it in.
bool DriverSizesPatchData(const IlTranslator& translator);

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
