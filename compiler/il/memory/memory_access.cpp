#include "compiler/il/memory/memory_access.h"

#include "support/not_built.h"

namespace yub::sc {

void TranslateMemoryAccess(IlTranslator&) {
    NOT_BUILT("the translation of unordered accesses");
}

}  // namespace yub::sc
