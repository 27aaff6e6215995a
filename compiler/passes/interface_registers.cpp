#include "compiler/passes/interface_registers.h"

#include "support/not_built.h"

namespace yub::sc {

void AddImplicitOperands(ScCfg&) {
    NOT_BUILT("implicit operands");
}

void AssignPixelInputRegs(ScCfg&) {
    NOT_BUILT("pixel input registers");
}

void AssignVertexInputRegs(ScCfg&) {
    NOT_BUILT("vertex input registers");
}

void ApplyRegisterBases(ScCfg&) {
    NOT_BUILT("interface register bases");
}

}  // namespace yub::sc
