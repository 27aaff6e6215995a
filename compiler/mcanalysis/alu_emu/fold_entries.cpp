// The door through which the machine passes fold an instruction whose sources are constants.

#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "support/not_built.h"

namespace yub::sc {

bool AluEmu::EvalByType(const McInst& inst) {
    (void)inst;
    return NOT_BUILT("folding machine instructions through their constant value records");
}

}  // namespace yub::sc
