#include "compiler/passes/expand_read_level.h"

#include "support/not_built.h"

namespace yub::sc {

void ExpandResourceReadLevel(ScInst&) {
    NOT_BUILT("computing the level of detail from gradients");
}

}  // namespace yub::sc
