#include "compiler/il/direct/precise_split.h"

#include "support/not_built.h"

namespace yub::sc {

void SplitByChannelMask(IlTranslator&, ScInst&) {
    NOT_BUILT("the split of partly precise instructions");
}

}  // namespace yub::sc
