#include "compiler/il/operands/destinations.h"

#include "support/not_built.h"

namespace yub::sc {

void PrepareDst(IlTranslator&, IlToken) {
    NOT_BUILT("the preparation of IL destinations");
}

}  // namespace yub::sc
