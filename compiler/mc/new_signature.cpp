/*
 * Creates a signature in the arena, numbered by the count before insertion, and puts it at index 0
 * of the list.
 */
#include "compiler/mc/func.h"
#include "compiler/mcanalysis/func_signature.h"

namespace yub::sc {

McFuncSignature* McFunc::NewSignature() {
    return signatures.InsertAt(0, GetArena().New<McFuncSignature>(*this, signatures.Size()));
}

}  // namespace yub::sc
