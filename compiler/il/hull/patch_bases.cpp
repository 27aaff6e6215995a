#include "compiler/il/hull/patch_bases.h"

#include "support/not_built.h"

namespace yub::sc {

void SetupHullCpBase(IlTranslator&) {
    NOT_BUILT("the addresses of the control points of a hull shader");
}

}  // namespace yub::sc
