/*
 * Removes instructions by marking what the roots reach and sweeping away the rest. MarkFromRoots
 * must finish before Sweep, since it sets the marks, recounts the uses and records which
 * operations have their returned value read. Sweep relies on all marks being final, and turns
 * shared-memory operations whose result goes unread into their silent forms. A fresh epoch for
 * each run makes the marks of earlier runs stale without clearing them.
 */
#include "compiler/passes/dead_code.h"

#include <algorithm>
#include <span>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum IrOp;

// A run of opcodes that return a value, and the start of the run of their silent forms.
struct SilentForms {
    IrOp first;
    IrOp last;
    IrOp firstSilent;
};

constexpr SilentForms kLdsForms[] = {
    {LdsAddRtn, LdsMaskOrRtn, LdsAdd},
    {LdsExchange, LdsExchange2, LdsWrite},
    {LdsCompareExchange, LdsCompareExchange, LdsCompareStore},
    {LdsAdd64Rtn, LdsMaskOr64Rtn, LdsAdd64},
    {LdsExchange64, LdsExchange64, LdsWrite64},
    {LdsCompareExchange64, LdsCompareExchange64, LdsCompareStore64},
    {LdsMinF32Rtn, LdsCompareExchangeF32, LdsMinF32},
    {LdsMinF64Rtn, LdsCompareExchangeF64, LdsMinF64},
    // The atomics whose operation their payload names, which the silent form keeps.
    {LdsAtomicU32Rtn, LdsAtomicF64Rtn, LdsAtomicU32},
};

constexpr SilentForms kGdsForms[] = {
    {GdsAddRtn, GdsSubRevRtn, GdsAdd},
    {GdsMinI32Rtn, GdsXorRtn, GdsMinI32},
    {GdsExchange, GdsExchange, GdsWrite},
    {GdsCompareExchange, GdsCompareExchange, GdsCompareStore},
    {GdsAdd64Rtn, GdsSubRev64Rtn, GdsAdd64},
    {GdsMinI64Rtn, GdsXor64Rtn, GdsMinI64},
    {GdsExchange64, GdsExchange64, GdsWrite64},
    {GdsCompareExchange64, GdsCompareExchange64, GdsCompareStore64},
    {GdsMinF32Rtn, GdsCompareExchangeF32, GdsMinF32},
    {GdsMinF64Rtn, GdsCompareExchangeF64, GdsMinF64},
    // The atomics whose operation their payload names, which the silent form keeps.
    {GdsAtomicU32Rtn, GdsAtomicF64Rtn, GdsAtomicU32},
};

IrOp SilentFormOf(IrOp opcode, std::span<const SilentForms> table) {
    for (const SilentForms& run : table) {
        if (IsInRange(opcode, run.first, run.last)) {
            // The offset into the run carries over to the silent run, so both must list their
            // operations in the same order: LdsExchange2, one past LdsExchange, becomes the opcode
            // one past LdsWrite.
            return static_cast<IrOp>(ToUnderlying(run.firstSilent) + ToUnderlying(opcode) - ToUnderlying(run.first));
        }
    }
    return opcode;
}

class DeadCodeEliminator {
public:
    explicit DeadCodeEliminator(ScCfg& cfg)
        : cfg_(cfg),
          epoch_(cfg.NewMarkEpoch()),
          work_(cfg.compiler.GetPassArena()),
          resultRead_(cfg.compiler.GetPassArena(), cfg.compiler.ir.nextInstId) {}

    void MarkFromRoots() {
        // More than any instruction has uses, so that every stored count reads as none.
        constexpr int32_t kUsesPerInst = 5;
        cfg_.useCountBase += kUsesPerInst * static_cast<int32_t>(cfg_.compiler.ir.nextInstId);

        for (ScInst* root : cfg_.rootSet) {
            // A root with an empty write mask is not a starting point. It survives the sweep
            // because it is a root, but its sources must be reached from elsewhere to stay.
            if (root->IsLinked() && root->writeMask != kWriteNone) {
                Reach(root);
            }
        }
        while (!work_.Empty()) {
            ReachSources(*work_.PopBack());
        }
    }

    // Answers how many instructions went.
    int32_t Sweep() {
        cfg_.BeginUserRemovals(cfg_.compiler.GetPassArena());
        int32_t removed = 0;
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (IsDead(*inst)) {
                    // Removed constants are left out of the count.
                    removed +=
                        inst->DstKind() != OperandKind::FloatConst && inst->DstKind() != OperandKind::InlineConst;
                    Remove(*inst);
                } else if (inst->mark != epoch_) {
                    ForgetDeadSources(*inst);
                }
            }
        }
        cfg_.EndUserRemovals();
        return removed;
    }

private:
    bool IsDead(const ScInst& inst) const { return inst.mark != epoch_ && !inst.IsRoot(); }

    void Reach(ScInst* inst) {
        // The exchange marks and tests in one step, so an instruction is queued at most once and
        // cycles through phis end.
        if (std::exchange(inst->mark, epoch_) != epoch_) {
            work_.PushBack(inst);
        }
    }

    void ReachSources(const ScInst& inst) {
        for (const OperandRecord& src : inst.Srcs()) {
            if (src.def) {
                // Uses are counted per operand, before the mark is looked at: an instruction that
                // reads the same definition twice adds two, even if that definition was already
                // reached.
                src.def->AddUse();
                Reach(src.def);
            }
        }
        if (const ScInst* operation = ProjectedOperation(inst)) {
            // Only live instructions get here, so the bit stays clear when every projection of the
            // operation is dead.
            resultRead_.SetBit(operation->id);
        }
    }

    static ScInst* ProjectedOperation(const ScInst& inst) {
        return inst.HasOpFlag(OpFlag::Project) ? inst.GetOperandDef(1) : nullptr;
    }

    void Remove(ScInst& inst) {
        // A dead projection alone does not make its operation silent, because another projection
        // may still be live. The bit, complete once marking is done, settles this whichever of
        // them the sweep meets first.
        if (ScInst* operation = ProjectedOperation(inst); operation && !resultRead_.TestBit(operation->id)) {
            if (operation->DstKind() == OperandKind::Lds) {
                operation->SetOpcode(LdsNoReturnOpcode(operation->Opcode()));
            } else if (operation->DstKind() == OperandKind::Gds) {
                operation->SetOpcode(GdsNoReturnOpcode(operation->Opcode()));
            }
        }
        inst.Unlink(cfg_.KeepsUseLists(), false);
    }

    // A root that writes nothing stays, but keeps nothing else alive.
    void ForgetDeadSources(ScInst& root) const {
        for (OperandRecord& src : root.Srcs()) {
            // The test uses only the mark and the root status, so it gives the same answer whether
            // the sweep has already passed the source or has yet to come to it.
            if (src.def && IsDead(*src.def)) {
                src.def = nullptr;
            }
        }
    }

    ScCfg& cfg_;
    const uint32_t epoch_;
    ArenaVector<ScInst*> work_;
    BitVector resultRead_;  // By id: the operations whose returned value a live instruction takes.
};

}  // namespace

IrOp LdsNoReturnOpcode(IrOp opcode) {
    return SilentFormOf(opcode, kLdsForms);
}

IrOp GdsNoReturnOpcode(IrOp opcode) {
    return SilentFormOf(opcode, kGdsForms);
}

void EliminateDeadCode(ScCfg& cfg) {
    // Each run has its own slot until the last one, which all further runs share. With four slots,
    // runs 0 to 2 stand alone and run 3 and later add up in slot 3, hence the += below.
    const size_t run = std::min<size_t>(cfg.deadCodeCounter++, cfg.deadCodeRemovals.size() - 1);
    DeadCodeEliminator eliminator(cfg);
    eliminator.MarkFromRoots();
    cfg.deadCodeRemovals[run] += eliminator.Sweep();
}

}  // namespace yub::sc
