/*
 * Marks backwards from the function's marked instructions, sweeps away what the marking did not
 * reach, then replaces phis that carry a single value. The stages share one stack: marking empties
 * it before the sweep fills it with the needed phis that have users. Copies are forwarded before a
 * source's definition is looked up, so a copy that its readers have gone past is not marked for
 * their sake and goes in the sweep.
 */
#include "compiler/mcpasses/dead_code.h"

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/copy_propagation.h"

namespace yub::sc {
namespace {

// Of a phi whose result is needed.
struct McPhiUseRecord {
    explicit McPhiUseRecord(Arena& arena) : users(arena) {}

    // One that reads the phi in two sources is noted twice.
    ArenaVector<McInst*> users;
    // True while the phi waits on the stack, which keeps it from being pushed twice.
    bool queued = false;
};

class DeadCodeEliminator {
public:
    explicit DeadCodeEliminator(McFunc& func)
        : func_(func),
          arena_(func.Compiler().GetPassArena()),
          needed_(arena_, func.Compiler().mc.nextInstId),
          stack_(arena_),
          phiRecords_(arena_) {
        phiRecords_.Resize(needed_.BitCount());
    }

    bool Run() {
        MarkNeeded();
        Sweep();
        while (!stack_.Empty()) {
            ReplaceIfSingleValued(*stack_.PopBack());
        }
        return changed_;
    }

private:
    void MarkNeeded() {
        for (McInst* root : func_.MarkedInsts()) {
            Need(root);
        }
        while (!stack_.Empty()) {
            McInst* inst = stack_.PopBack();
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                changed_ |= PropagateCopiesIntoSrc(*inst, i);
                if (McInst* def = inst->SrcDef(i)) {
                    Need(def);
                    NoteUse(*def, inst);
                }
            }
        }
    }

    // The bit is set before the instruction is worked on, so a cycle through a phi ends.
    void Need(McInst* inst) {
        if (inst->Block() && !needed_.TestBit(inst->Id())) {
            needed_.SetBit(inst->Id());
            stack_.PushBack(inst);
        }
    }

    void NoteUse(const McInst& def, McInst* user) {
        if (def.IsPhi()) {
            McPhiUseRecord*& record = phiRecords_[def.Id()];
            record = record ? record : arena_.New<McPhiUseRecord>(arena_);
            record->users.PushBack(user);
        }
    }

    // Takes any instruction, but only phis get records, so others drop out at the null test.
    void Queue(McInst* inst) {
        McPhiUseRecord* record = phiRecords_[inst->Id()];
        if (record && !std::exchange(record->queued, true)) {
            stack_.PushBack(inst);
        }
    }

    void Sweep() {
        for (McBlock* block : func_.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (needed_.TestBit(inst->Id())) {
                    Queue(inst);
                    continue;
                }
                if (inst->Is(McOp::Call) && block->Callee()) {
                    block->UnlinkCallSite();
                }
                inst->RemoveAndDestroy();
                changed_ = true;
            }
        }
    }

    void ReplaceIfSingleValued(McInst& phi) {
        McPhiUseRecord& record = *phiRecords_[phi.Id()];
        // Cleared first, so that a later change to one of its sources can queue the phi again.
        record.queued = false;
        const int unique = phi.UniquePhiSource();
        if (unique < 0) {
            return;
        }
        const McSrcEntry value = phi.Srcs()[unique];
        // The list is taken out of the record, so it cannot grow while it is walked, whatever uses
        // Redirect notes.
        for (McInst* user : std::exchange(record.users, ArenaVector<McInst*>(arena_))) {
            // Over a back edge a phi can be its own user, and a user that was a phi may have been
            // replaced already.
            if (user != &phi && user->IsLive()) {
                Redirect(*user, phi.GetDst(), value);
                Queue(user);
            }
        }
        phi.RemoveAndDestroy();
        changed_ = true;
    }

    void Redirect(McInst& user, const McOperand* old, const McSrcEntry& value) {
        for (uint32_t i = 0; i < user.NumSrcs(); ++i) {
            if (user.GetSrc(i) != old) {
                continue;
            }
            // Offsets add up: a user at byte 4 of the phi, whose value starts at byte 8 of its
            // operand, now reads byte 12.
            user.SetSrcSlice(i, value.operand, user.GetSrcByteOffset(i) + value.byteOffset, user.GetSrcAccessSize(i),
                             user.SrcPartialReadKind(i));
            user.FoldSrcModifiersToConst(i);
            PropagateCopiesIntoSrc(user, i);
            // If the new definition is a phi too, it must know this user for when its own turn
            // comes.
            if (const McInst* def = user.SrcDef(i)) {
                NoteUse(*def, &user);
            }
        }
    }

    McFunc& func_;
    Arena& arena_;
    BitVector needed_;
    ArenaVector<McInst*> stack_;
    ArenaVector<McPhiUseRecord*> phiRecords_;  // By instruction id.
    bool changed_ = false;
};

}  // namespace

bool EliminateDeadCode(McFunc& func) {
    return DeadCodeEliminator(func).Run();
}

}  // namespace yub::sc
