/*
 * Answers each call through NOT_BUILT alone; the graph and key stay untouched.
 */
#include "compiler/simplify/number_and_simplify.h"

#include "support/not_built.h"

namespace yub::sc {

bool NumberAndSimplify(ScCfg&, ScVnKey*&) {
    return NOT_BUILT("the value-numbering visit of an instruction");
}

}  // namespace yub::sc
