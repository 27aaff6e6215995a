// Pointing existing reads at another value or definition.

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

// The user list may name an instruction that no longer reads the value, or name it twice;
// comparing each source with the value filters out the first and, once the visitor has redirected
// a source, the second. The visitor must not add to this value's own list, which is being
// iterated.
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

// Bounds the walk in RelinkSrcPastDeadMoves, so a chain that leads back to itself ends; the result
// is then still unlinked and the relink is refused.
constexpr int kMaxDeadMoves = 64;

bool IsDeadIndexMove(const ScInst& def) {
    return !def.IsLinked() && def.HasOpFlag(OpFlag::Project) && def.HasFlag(InstFlag::FixedRegister);
}

}  // namespace

// Finds the instruction whose result equals that of the index move, or null if none is certain. It
// only inspects; the caller does the relinking.
ScInst* IndexMoveStandIn(const ScInst& move) {
    ScInst* written = move.GetOperandDef(1);
    if (!written || !written->HasFlag(InstFlag::FixedRegister) || !written->HasOpFlag(OpFlag::Move) ||
        written->DstKind() != OperandKind::Temp || written->DstKind() != move.DstKind()) {
        return nullptr;
    }
    // The write went to another register: this one holds what it held before.
    if (written->DstNumber() != move.DstNumber()) {
        // For example, a move of register 5 fed by a write to register 3 yields the earlier
        // definition of register 5. That is null if the move has no tied source, which ends the
        // caller's walk.
        return move.GetTiedDef();
    }
    // The write must give every channel that the move has: those it writes, and those its tied source keeps.
    const ChannelFlags read = move.writeMask.Written();
    const ChannelFlags given = written->writeMask.Written();
    // If the move writes y and keeps x, z and w from its tied source, a write of only y qualifies
    // when tied to the same definition; a write of all four channels qualifies regardless.
    const bool keepsOthers = !move.HasTiedSrc() || given.Count() == kNumChannels ||
                             (written->HasTiedSrc() && written->GetTiedDef() == move.GetTiedDef());
    if (!given.Contains(read) || !keepsOthers || move.SrcHasModifier(1) || move.Saturates()) {
        return nullptr;
    }
    // Each channel must come from the same channel of the write. A move of x from y would need a
    // swizzle that a plain change of definition cannot express.
    for (int c : read) {
        if (move.GetSrcSwizzleComp(1, c) != c) {
            return nullptr;
        }
    }
    return written;
}

void ScOperand::ReplaceAllUsesWith(ScOperand* replacement) {
    // Without this exit the visitor would append to the list being walked, and ClearUsers would
    // then drop readers that are still attached.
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
    // Walks all readers of the replacement, including those it had before the call, so their
    // swizzles on it are overwritten too.
    ForEachRead(*replacement, [&](ScInst& user, int index) { user.SetSrcSwizzle(index, swizzle); });
}

bool ScCfg::RelinkSrcPastDeadMoves(ScInst* inst, int index, ScInst* def) {
    ScInst* live = def;
    for (int step = 0; live && IsDeadIndexMove(*live) && step < kMaxDeadMoves; ++step) {
        live = IndexMoveStandIn(*live);
    }
    // A definition that is still linked never enters the loop, so live equals def and the source
    // is left alone. True is returned only when the source was changed.
    if (!live || !live->IsLinked() || live == def) {
        return false;
    }
    // The tied source is the last one and has its own setter.
    if (inst->HasTiedSrc() && index == inst->srcCount) {
        inst->SetTiedDef(live);
    } else {
        inst->ReplaceOperandDef(index, live);
    }
    // Without use lists the new reader is counted by hand.
    if (!KeepsUseLists()) {
        live->AddUse();
    }
    return true;
}

}  // namespace yub::sc
