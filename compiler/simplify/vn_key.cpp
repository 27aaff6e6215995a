/*
 * Allocates value-numbering keys in the pass arena of the instruction's compiler, so a key and its
 * definition array share one lifetime.
 */
#include "compiler/simplify/vn_key.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "support/not_built.h"

namespace yub::sc {

ScVnKey* ScVnKey::Create(ScInst* inst) {
    Arena& arena = inst->compiler->GetPassArena();
    ScVnKey* key = arena.New<ScVnKey>();
    key->inst = inst;
    // Sources count from record 1, so record 0 and the destination's previous definition need the
    // two extra entries: two sources give four.
    key->srcDefs = arena.NewArray<ScInst*>(inst->srcCount + 2);
    return key;
}

ScVnKey* ScVnKey::MakeForDeclaration(ScInst* inst) {
    ScVnKey* key = Create(inst);
    key->AssignValueNumbers();
    key->NumberDstChannels();
    return key;
}

void ScVnKey::Build() {
    NOT_BUILT("building a value-numbering key");
}

void ScVnKey::AssignValueNumbers() {
    NOT_BUILT("numbering an instruction's result");
}

void ScVnKey::NumberDstChannels() {
    NOT_BUILT("numbering a destination's channels");
}

}  // namespace yub::sc
