#include "compiler/emit/assembler.h"
#include "support/not_built.h"

namespace yub::sc {

bool AssembleShader(ScCompiler&) {
    NOT_BUILT("the encoders of the instruction kinds");
    return true;
}

}  // namespace yub::sc
