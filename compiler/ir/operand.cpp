/*
 * Keeps the def-use records of a value up to date as instructions start to read it, are replaced
 * or declare it. Readers go into `users` and definitions into `defs`, both allocated from the
 * arena of the graph, while `readChannels` gathers the channels that are read.
 */
#include "compiler/ir/operand.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {

ScOperand::ScOperand(ScCfg& cfg, OperandKind kind, int32_t number)
    : cfg(cfg),
      kind(kind),
      number(number),
      id(cfg.compiler.ir.nextValueId++),
      users(cfg.arena),
      defs(cfg.arena),
      vnStack(cfg.arena) {}

void ScOperand::AddUser(int record, ScInst* user) {
    flags.Set(ValueFlag::Read);
    readChannels |= SwizzleChannelsRead(user->GetSrcSwizzle(record)).Bits();
    // An instruction is listed once even when several of its sources read this value. Sources must
    // therefore be bound in ascending order; a repeat still adds its channels above.
    for (int earlier = 1; earlier < record; ++earlier) {
        if (user->SrcValue(earlier) == this) {
            return;
        }
    }
    if (user->IsLinked() || users.HashesNext()) {
        users.Add(user);
    }
}

void ScOperand::ReplaceUser(ScInst* old, ScInst* replacement) {
    if (replacement->IsLinked() || users.IsHashed()) {
        users.Replace(old, replacement);
    }
}

// With `bits` 3, writes at literal indices 1 and 2 above `key` give true; a write at 3 or at an
// unknown index gives false. A key that is not on the stack makes the whole stack count.
bool ScOperand::CheckVnStack(uint32_t bits, const ScVnKey* key) const {
    for (const ScVnKey* entry : vnStack | std::views::reverse) {
        if (entry == key) {
            break;
        }
        const ScInst* indexLoad = entry->SrcDef(2);
        const ScInst* index = indexLoad ? indexLoad->GetOperandDef(1) : nullptr;
        if (!index || !index->IsLiteralChannel(kChannelX) || index->LiteralBits(kChannelX) == bits) {
            return false;
        }
    }
    return true;
}

void ScOperand::AssignDefDestination(ScInst& def) const {
    if (HasFixedRegister()) {
        def.SetOperandNumKind(0, index, kind);
        def.SetFlag(InstFlag::FixedRegister);
    } else if (IsTemp()) {
        def.SetFreshTempDst();
    }
}

ScVnKey* ScOperand::Declare(ScBlock& block, ScInst* declaration) {
    declaration->SetDst(this);
    declaration->writeMask = kWriteAll;
    block.InsertDeclaration(declaration);
    ScVnKey* key = ScVnKey::MakeForDeclaration(declaration);
    AddRef(declaration);
    AssignDefDestination(*declaration);
    return key;
}

ScInst* ScOperand::NewInst(IrOp opcode) const {
    return ScInst::Create(opcode, &cfg.compiler);
}

}  // namespace yub::sc
