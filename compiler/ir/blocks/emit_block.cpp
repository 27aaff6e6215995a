#include "compiler/ir/block.h"
#include "support/not_built.h"

namespace yub::sc {

void ScBlock::Emit(ScCodeGenContext&) {
    NOT_BUILT("handing blocks to the code generator");
}

}  // namespace yub::sc
