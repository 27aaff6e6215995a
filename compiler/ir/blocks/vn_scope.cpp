// Where instructions and blocks keep their value-numbering keys.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/vn_key.h"

namespace yub::sc {

ArenaVector<ScVnKey*>*& ScInst::VnKeys() {
    return vnKeys[Cfg()->secondNumbering];
}

void ScInst::EnsureVnKeys() {
    if (!VnKeys()) {
        Arena& arena = compiler->GetPassArena();
        VnKeys() = arena.New<ArenaVector<ScVnKey*>>(arena);
        if (!Cfg()->IsDefLinked()) {
            VnKeys()->PushBack(ScVnKey::Create(this));
        }
    }
}

BlockVnScope& ScBlock::VnScope() {
    if (!vnScope) {
        Arena& arena = compiler->GetPassArena();
        vnScope = arena.New<BlockVnScope>(arena);
    }
    return *vnScope;
}

void ScBlock::PushVnKey(ScOperand* value, ScVnKey* key) {
    BlockVnScope& scope = VnScope();
    if (!scope.vnValueIds.Contains(value->id)) {
        scope.vnValueIds.Insert(value->id);
        scope.vnValues.PushBack(value);
    }
    value->PushVnKey(*this, key);
}

void ScBlock::CollectVnTops() {
    BlockVnScope& scope = VnScope();
    scope.vnTops.Clear();
    for (const ScOperand* value : scope.vnValues) {
        scope.vnTops.PushBack(value->TopVnKey()->inst);
    }
}

void ScBlock::PushVnKeysFor() {
    BlockVnScope& scope = VnScope();
    for (uint32_t i = 0; i < scope.vnValues.Size(); ++i) {
        ScInst* def = scope.vnTops[i];
        scope.vnValues[i]->PushVnKey(*this, def->IsPhi() ? def->payload.phi.key : ScVnKey::Create(def));
    }
}

}  // namespace yub::sc
