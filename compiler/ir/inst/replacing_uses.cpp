// Pointing existing reads at another value or definition.

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

template <typename Visit>
void ForEachRead(ScOperand& value, Visit visit) {
    for (ScInst* user : value.users) {
        for (int i : user->SrcIndices()) {
            if (user->IsLinked() && user->SrcValue(i) == &value) {
                visit(*user, i);
            }
        }
    }
}

// A removed index move either passed on its first source, or left the register as its second source had it.
ScInst* LiveStandIn(ScInst* def) {
    while (!def->IsLinked()) {
        ScInst* moved = def->GetOperandDef(1);
        if (!moved || moved->DstNumber() == def->DstNumber()) {
            return moved ? moved : def;
        }
        if (!def->GetOperandDef(2)) {
            break;
        }
        def = def->GetOperandDef(2);
    }
    return def;
}

}  // namespace

void ScOperand::ReplaceAllUsesWith(ScOperand* replacement) {
    if (replacement == this) {
        return;
    }
    ForEachRead(*this, [&](ScInst& user, int index) {
        user.SetOperand(index, replacement);
        replacement->AddUser(index, &user);
    });
    ClearUsers();
}

void ScOperand::ReplaceAndSetSwizzle(ScOperand* replacement, Swizzle swizzle) {
    ReplaceAllUsesWith(replacement);
    ForEachRead(*replacement, [&](ScInst& user, int index) { user.SetSrcSwizzle(index, swizzle); });
}

void ScCfg::RepointSrcToLive(ScInst* inst, int index, ScInst* def) {
    inst->ReplaceOperandDef(index, LiveStandIn(def));
}

}  // namespace yub::sc
