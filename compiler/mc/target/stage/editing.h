#pragma once

#include "compiler/core/compiler.h"
#include "compiler/il/ir_builder.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

// Changes a translated shader while its sources still name values, keeping the values' lists in step.

namespace yub::sc {

// Inserts a sequence of instructions in the middle of a block.
class InstCursor {
public:
    static InstCursor After(ScInst& inst) { return {&inst, &inst}; }
    static InstCursor Before(ScInst& inst) { return {inst.prev, &inst}; }
    static InstCursor AtTop(ScBlock& block) { return After(*block.headMarker); }
    static InstCursor AtEnd(ScBlock& block) { return After(*block.tailMarker->prev); }
    // Ahead of everything that the shader computes.
    static InstCursor AfterDeclarations(ScCfg& cfg) { return After(*cfg.entryBlock->As<ScEntryBlock>()->declPoint); }

    ScCfg& Cfg() const { return *last_->Cfg(); }
    IrReg NewTemp() const { return Cfg().NewTemp(); }

    ScInst* Make(IrOp opcode, const IrDst& dst, IrBuilder::Srcs srcs) const;
    ScInst* Place(ScInst* inst);
    ScInst* Emit(IrOp opcode, const IrDst& dst, IrBuilder::Srcs srcs) { return Place(Make(opcode, dst, srcs)); }
    // Into x of a new temporary.
    IrChannel Compute(IrOp opcode, IrBuilder::Srcs srcs);

private:
    InstCursor(ScInst* last, const ScInst* neighbour) : last_(last), position_(neighbour->srcPos) {}

    ScInst* last_;
    SourcePos position_;
};

// Makes a source of a bound instruction read something else.
void RebindSrc(ScInst& inst, int index, const IrSrc& src);
// Adds a source that only orders a bound instruction.
void PushBoundSrc(ScInst& inst, ScOperand* value);
// Removes the instruction, a root or not.
void EraseInst(ScInst& inst);

// Calls `visit(user, index)` for each source that reads the value. It may rebind that source.
template <typename Visit>
void ForEachRead(ScOperand& value, Visit visit) {
    for (ScInst* user : value.users.Snapshot(value.cfg.compiler.GetPassArena()) | std::views::reverse) {
        for (int i : user->SrcIndices()) {
            if (user->IsLinked() && user->SrcValue(i) == &value) {
                visit(*user, i);
            }
        }
    }
}

// The instructions of the whole program that `wanted` accepts, in list order. In the pass arena.
template <typename Predicate>
ArenaVector<ScInst*> CollectInsts(ScCfg& cfg, Predicate wanted) {
    ArenaVector<ScInst*> found(cfg.compiler.GetPassArena());
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (wanted(*inst)) {
                found.PushBack(inst);
            }
        }
    }
    return found;
}

}  // namespace yub::sc
