#pragma once

// Completes the exports of a shader that has just been translated.

namespace yub::sc {

class ScCfg;
class ScInst;

// Makes a position export whole: the channels that the shader leaves out become those of (0, 0, 0, 1).
void FillPositionChannels(ScInst& positionExport);
// For the targets that have no default position: a shader without one fails.
void CompletePositionExport(ScInst* positionExport, ScCfg& cfg);
// A pixel shader must export something; one that does not exports zeroes.
void AddDefaultPixelExport(ScCfg& cfg);
// Splits the exports of the exit block for the targets that write their channels apart.
void SplitExitExports(ScCfg& cfg);

}  // namespace yub::sc
