#pragma once

#include <cstdint>

#include "compiler/ir/inst_payload.h"

// The steps that turn a freshly translated shader into one for its hardware stage. McTarget::AfterIlTranslation gives
// their order. All work on the value form, before the partial writes have been tied.

namespace yub::sc {

class ScCfg;

// Vertex and domain shaders.

// Passes the primitive id on as one more output, if the next stage wants it.
void ExportPrimitiveId(ScCfg& cfg);
// The point size, the edge flag and the two array indices reach the rasteriser as x, y, z and w of one export.
void MergeRtaVpaOutputs(ScCfg& cfg);
void MergeEfIntoEsOutput(ScCfg& cfg);
// Packs two 16-bit outputs into one export.
void PairExitOutputs(ScCfg& cfg);
// For a vertex shader whose outputs a hull shader reads.
void StoreExitOutputsToLds(ScCfg& cfg);
// Gives a domain shader a second body, for the thread groups whose patch data stayed in LDS.
void DuplicateBodyForLds(ScCfg& cfg);
// Makes a domain shader skip a patch that its hull shader has culled.
void GuardBodyByLdsFlag(ScCfg& cfg);

// Pixel shaders.

// Unpacks the values that the rasteriser generates.
void BuildPixelSpecialInputs(ScCfg& cfg);
// Each of these moves a system value out of the input register that the shader declared it in.
void SeparatePrimitiveIdInput(ScCfg& cfg);
// Where the client says that the stage before passes the primitive id on, the shader reads it from there: a flat
// input of its own after all that the shader declares, in x.
void ReadPrimitiveIdFromStageBefore(ScCfg& cfg);
// Adds an output after all that the shader declares which takes the primitive id in x; returns that output's interface
// instruction.
ScInst& AddPrimitiveIdOutput(ScCfg& cfg);
void SeparateSampleIndexInput(ScCfg& cfg);
// Lets two 16-bit inputs share one attribute.
void PairInterpolatedInputs(ScCfg& cfg);
// Turns a conservative depth into a plain one that keeps its promise.
void ConvertDepthExport(ScCfg& cfg);
// The stencil operation goes above the stencil value, in the same channel.
void PackExportPair(ScCfg& cfg);
// Depth, stencil and sample mask leave as x, y and z of one export.
void MergeDepthStencilMaskOutputs(ScCfg& cfg);

// Geometry shaders.

// Gives each output store the stream of the emit that follows it, and drops those that no stream wants.
void AssignStoresToStreams(ScCfg& cfg);
// Counts the vertices of each stream, and addresses the output stores by that count.
void CountEmittedVertices(ScCfg& cfg);

// Every stage.

// Keeps a discard in order with the writes that it could suppress.
void OrderKills(ScCfg& cfg);
// Declares the constant buffers that are read, and makes each resource access load its descriptors from their tables.
void AddDescriptorOperands(ScCfg& cfg);

// The usage code under which a channel is reported to the client.
uint32_t InterfaceUsageOf(Semantic semantic);

}  // namespace yub::sc
