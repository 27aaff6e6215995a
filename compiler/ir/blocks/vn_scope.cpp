// Where instructions and blocks keep their value-numbering keys.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {

ScVnKey* ScInst::GetVnKey(int slot) const {
    // Each of the two numberings has its own keys, so the second does not overwrite those of the
    // first.
    const ArenaVector<ScVnKey*>* keys = vnKeys[Cfg()->secondNumbering];
    return keys ? keys->ValueAt(slot) : nullptr;
}

bool ScInst::SetVnKey(int slot, ScVnKey* key) {
    ArenaVector<ScVnKey*>*& keys = vnKeys[Cfg()->secondNumbering];
    if (!keys) {
        Arena& arena = compiler->GetPassArena();
        keys = arena.New<ArenaVector<ScVnKey*>>(arena);
    }
    const ScVnKey* old = std::exchange(keys->At(slot), key);
    // Reports a changed key, where a first key counts as a change. Until definitions are linked
    // the answer is always false.
    return Cfg()->IsDefLinked() && (!old || !old->DstEquals(*key));
}

BlockVnScope& ScBlock::VnScope() {
    if (!vnScope) {
        Arena& arena = compiler->GetPassArena();
        vnScope = arena.New<BlockVnScope>(arena);
    }
    return *vnScope;
}

// A block holds at most one entry on a value's stack: a second key replaces the first. The block's
// entry must therefore be on top, so blocks have to be popped in reverse order.
void ScBlock::PushVnKey(ScOperand* value, ScVnKey* key) {
    BlockVnScope& scope = VnScope();
    if (scope.vnValueIds.Contains(value->id)) {
        value->vnStack.Back() = key;
        return;
    }
    scope.vnValueIds.Insert(value->id);
    scope.vnValues.PushBack(value);
    value->vnStack.PushBack(key);
}

void ScBlock::PopVnKeys() {
    // Detaching the scope makes a second call harmless.
    if (const BlockVnScope* scope = std::exchange(vnScope, nullptr)) {
        for (ScOperand* value : scope->vnValues) {
            value->vnStack.PopBack();
        }
    }
}

}  // namespace yub::sc
