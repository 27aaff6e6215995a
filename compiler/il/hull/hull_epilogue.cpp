#include "compiler/il/hull/hull_epilogue.h"

#include "support/not_built.h"

namespace yub::sc {

void EmitHullEpilogue(IlTranslator&) {
    NOT_BUILT("the end of a hull shader");
}

}  // namespace yub::sc
