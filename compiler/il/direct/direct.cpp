#include "compiler/il/direct/direct.h"

#include "support/not_built.h"

namespace yub::sc {

void TranslateDirect(IlTranslator&, bool) {
    NOT_BUILT("the direct translation of an instruction");
}

}  // namespace yub::sc
