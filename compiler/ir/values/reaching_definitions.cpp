// Finds the definition of a value that a block sees during the renaming walk. Within one function that is the top of
// the value's key stack. A definition enters a subroutine through a phi at its entry, with a source for each caller,
// and leaves it through a CallReturn after each call.

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

void DefineAtTop(ScOperand& value, ScBlock& block, ScInst* def) {
    def->SetDst(&value);
    def->writeMask = kWriteAll;
    if (value.IsTemp()) {
        def->SetFreshTempDst();
    }
    block.PrependInst(def);
    value.AddRef(def);
}

// The walk fills the sources as it comes to the calls.
ScVnKey* DefineOnEntry(ScOperand& value, ScSubrEntryBlock& entry) {
    ScInst* phi = ScInst::Create(IrOp::Phi, entry.compiler);
    phi->srcCount = static_cast<int>(entry.callers.Size());
    DefineAtTop(value, entry, phi);
    ScVnKey* key = ScVnKey::MakeForDeclaration(phi);
    entry.PushVnKey(&value, key);
    return key;
}

}  // namespace

bool ScOperand::TracksReachingDefs() const {
    switch (kind) {
    case OperandKind::Slot:
    case OperandKind::Kill: return cfg.compiler.UsesMachineBackEnd();
    case OperandKind::Memory:
    case OperandKind::Scratch:
    case OperandKind::GlobalMemory:
    case OperandKind::Lds:
    case OperandKind::Gds:
    case OperandKind::Uav: return true;
    default: return IsTemp();
    }
}

void ScOperand::MakeCallReturnDef(ScBlock& call, ScInst* def) {
    ScInst* result = NewInst(IrOp::CallReturn);
    DefineAtTop(*this, *call.FirstSimpleSucc(), result);
    result->SetOperandDef(1, def);
}

ScVnKey* ScOperand::GetReachingVnKey(ScBlock& block) {
    ScVnKey* key = TopVnKey();
    auto* subroutine = block.scopeRoot->As<ScSubrEntryBlock>();
    if (subroutine && TracksReachingDefs() && (!key || key->inst->block->scopeRoot != subroutine)) {
        return DefineOnEntry(*this, *subroutine);
    }
    if (!key) {
        key = MakeDefinition(*cfg.entryBlock);
        if (key) {
            cfg.entryBlock->PushVnKey(this, key);
        }
    }
    return key;
}

}  // namespace yub::sc
