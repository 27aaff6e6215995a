#include "compiler/passes/dead_code.h"

#include "support/not_built.h"

namespace yub::sc {

void EliminateDeadCode(ScCfg&) {
    NOT_BUILT("IR dead-code elimination");
}

}  // namespace yub::sc
