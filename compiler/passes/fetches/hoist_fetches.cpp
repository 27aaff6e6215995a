#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

// The nearest simple block before `block` that always runs when their function, or their case of a jump table, does;
// failing that, the first block of the function or case. Null when `block` always runs itself.
ScBlock* HoistTarget(ScCfg& cfg, ScBlock& block) {
    ScBlock* first = cfg.entryBlock->GetSucc(0);
    const ScBlock* last = cfg.exitBlock;
    if (const EnclosingJumpTable inside = FindEnclosingJumpTable(&block); inside.table) {
        first = inside.table->GetSucc(inside.caseIndex);
        last = inside.table->footer->GetPred(inside.caseIndex);
    } else if (const ScSubrEntryBlock* subroutine = FindEnclosingSubrEntry(&block)) {
        first = subroutine->GetSucc(0);
        last = subroutine->subrExit;
    }
    if (&block == first || block.Dominates(last)) {
        return nullptr;
    }
    ScBlock* above = block.idom;
    for (; above && above != first; above = above->idom) {
        if (above->IsSimple() && above->Dominates(last)) {
            return above;
        }
    }
    return above;
}

// A sample that is given its level of detail needs no neighbours, and so can stay in conditional code.
bool WantsHoisting(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::FetchClause) && IsFreeToMove(inst) && !IsLevelReadOpcode(inst.Opcode());
}

bool YieldsConstant(const ScInst& inst) {
    const int src = inst.HasOpFlag(OpFlag::Move) ? 1 : inst.Is(IrOp::LoadConstant) ? 2 : 0;
    const ScInst* def = src != 0 ? inst.GetOperandDef(src) : nullptr;
    return def && def->IsLiteralDef();
}

// The fetch and all that must move to `target` with it, each after its sources. Empty when some of that cannot move.
ArenaVector<ScInst*> CollectDependences(ScInst& fetch, const ScBlock& target) {
    Arena& arena = fetch.compiler->GetPassArena();
    const uint32_t collected = fetch.Cfg()->NewMarkEpoch();
    const auto isMissing = [&](const ScInst* def) {
        return def && def->mark != collected && !def->block->Dominates(&target);
    };
    ArenaVector<ScInst*> tree(arena);
    ArenaVector<ScInst*> path(arena);
    path.PushBack(&fetch);
    while (!path.Empty()) {
        auto srcs = path.Back()->Srcs();
        const auto missing = std::ranges::find_if(srcs, isMissing, &OperandRecord::def);
        if (missing == srcs.end()) {
            path.Back()->mark = collected;
            tree.PushBack(path.PopBack());
        } else if (ScInst* def = (*missing).def;
                   IsFreeToMove(*def) && (def->block == fetch.block || YieldsConstant(*def))) {
            path.PushBack(def);
        } else {
            tree.Clear();
            break;
        }
    }
    return tree;
}

void Hoist(ScInst& fetch, ScBlock& target) {
    const bool stays = fetch.block->nestLevel != 0 && std::ranges::any_of(fetch.users, &ScInst::IsPhi);
    for (ScInst* inst : CollectDependences(fetch, target)) {
        if (inst != &fetch || !stays) {
            inst->RemoveFromList();
            target.AppendInst(inst);
        }
    }
}

}  // namespace

void HoistFetches(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (block->HasFlag(BlockFlag::DominatesExit) || block->IsSubrEntry() || block->IsEmpty()) {
            continue;
        }
        if (ScBlock* target = HoistTarget(cfg, *block)) {
            for (ScInst* inst : block->Snapshot(cfg.compiler.GetPassArena())) {
                if (inst->block == block && WantsHoisting(*inst)) {
                    Hoist(*inst, *target);
                }
            }
        }
    }
}

}  // namespace yub::sc
