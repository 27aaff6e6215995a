#include "compiler/il/sampling/sampling.h"

#include "support/not_built.h"

namespace yub::sc {

void TranslateSample(IlTranslator&) {
    NOT_BUILT("the translation of sampling");
}

}  // namespace yub::sc
