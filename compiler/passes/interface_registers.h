#pragma once

namespace yub::sc {

class ScCfg;

void AddImplicitOperands(ScCfg& cfg);
void AssignPixelInputRegs(ScCfg& cfg);
void AssignVertexInputRegs(ScCfg& cfg);
void ApplyRegisterBases(ScCfg& cfg);

}  // namespace yub::sc
