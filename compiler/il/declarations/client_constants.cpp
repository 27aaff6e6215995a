#include "compiler/il/declarations/client_constants.h"

#include "support/not_built.h"

namespace yub::sc {

void LoadClientConstants(IlTranslator&) {
    NOT_BUILT("loading the known constants");
}

void DefineClientConstants(IlTranslator&) {
    NOT_BUILT("defining the known constants");
}

}  // namespace yub::sc
