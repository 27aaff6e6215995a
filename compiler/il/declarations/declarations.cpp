#include "compiler/il/declarations/declarations.h"

#include "support/not_built.h"

namespace yub::sc {

bool TranslateDeclaration(IlTranslator&) {
    return NOT_BUILT("the translation of declarations");
}

}  // namespace yub::sc
