#include "compiler/il/special/special.h"

#include "support/not_built.h"

namespace yub::sc {

bool TranslateSpecial(IlTranslator&) {
    return NOT_BUILT("the translation of special instructions");
}

}  // namespace yub::sc
