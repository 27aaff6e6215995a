#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/structure/queries.h"

namespace yub::sc {
namespace {

bool InIfAtLoopDepthZero(ScBlock& block) {
    return block.nestLevel == 0 && FindEnclosingIf(&block).header;
}

// Where a source is read: a phi reads at the end of the matching predecessor, a branch at the end of the block before.
ScBlock* PlaceOfRead(const ScInst& reader, int index) {
    ScBlock* place = reader.IsPhi() ? reader.block->GetPred(index - 1) : reader.block;
    return place && place->IsIfHeader() ? place->GetPred(0) : place;
}

// The block inside an IF, and outside all loops, that comes before every read of the instruction; or null.
ScBlock* SinkTarget(const ScInst& inst) {
    ScBlock* target = nullptr;
    for (const ScInst* reader : inst.users) {
        for (int i : reader->SrcIndices()) {
            if (reader->GetOperandDef(i) != &inst) {
                continue;
            }
            ScBlock* place = PlaceOfRead(*reader, i);
            if (reader->block->IsSubrEntry() || !place || place->HasFlag(BlockFlag::DominatesExit) ||
                !inst.block->Dominates(place)) {
                return nullptr;
            }
            target = target ? ScBlock::CommonDominator(target, place) : place;
        }
    }
    if (target && target->NumSuccs() > 1) {
        target = target->GetPred(0);
    }
    return target && InIfAtLoopDepthZero(*target) ? target : nullptr;
}

bool FollowsHoistingIf(const ScBlock& block) {
    const ScBlock* above = block.idom;
    while (above && !above->IsIfHeader() && !above->HasFlag(BlockFlag::DominatesExit)) {
        above = above->idom;
    }
    return above && above->HasFlag(BlockFlag::FetchesHoisted);
}

bool IsSinkable(const ScInst& inst) {
    return inst.block->nestLevel == 0 && inst.block->HasFlag(BlockFlag::DominatesExit) &&
           inst.HasOpFlag(OpFlag::Move, OpFlag::Fetch) && !inst.HasFlag(InstFlag::Pseudo) && IsFreeToMove(inst);
}

// After the phis, and after the results of the call that a block after a call begins with: they are read where the
// callee ends, and lowering takes the block they are in for the one the call returns to.
void MoveToTop(ScInst& inst, ScBlock& block) {
    inst.RemoveFromList();
    ScInst* lastResult = nullptr;
    for (ScInst* head : block.Insts()) {
        if (!head->IsPhi() && !head->Is(IrOp::CallReturn)) {
            break;
        }
        lastResult = head->Is(IrOp::CallReturn) ? head : lastResult;
    }
    lastResult ? block.InsertInstAfter(lastResult, &inst) : block.InsertInstAtTop(&inst);
}

bool Sink(ScInst& inst) {
    ScBlock* target = SinkTarget(inst);
    if (!target || FollowsHoistingIf(*target)) {
        return false;
    }
    MoveToTop(inst, *target);
    for (const OperandRecord& src : inst.Srcs()) {
        if (inst.HasOpFlag(OpFlag::Fetch) && src.def && src.def->Is(IrOp::SetBufferIndex) && src.def->HasOneUse()) {
            MoveToTop(*src.def, *target);
        }
    }
    return true;
}

// Answers the fetches among what has sunk.
ArenaVector<ScInst*> SinkIntoArms(ScCfg& cfg) {
    ArenaVector<ScInst*> fetches(cfg.compiler.GetPassArena());
    const uint32_t tried = cfg.NewMarkEpoch();
    for (ScBlock* block : cfg.Blocks()) {
        if (block->IsEmpty() || block->IsPostLoopFooter() || !InIfAtLoopDepthZero(*block)) {
            continue;
        }
        for (const ScInst* reader : block->InstsReversed()) {
            for (const OperandRecord& src : reader->Srcs()) {
                ScInst* def = src.def;
                if (def && IsSinkable(*def) && std::exchange(def->mark, tried) != tried && Sink(*def) &&
                    def->HasOpFlag(OpFlag::FetchClause)) {
                    fetches.PushBack(def);
                }
            }
        }
    }
    return fetches;
}

// The edge is one inside an arm, or into or out of it.
void InsertOnEdge(ScBlock* from, ScBlock* to, ScBlock* block) {
    ScBlock::SplitEdge(from, to, block);
    from->cfg->InsertBlockBefore(to, block);
    block->nestLevel = from->nestLevel;
    block->scopeRoot = from->scopeRoot;
    block->reachable = from->reachable;
    block->idom = from;
    if (to->NumPreds() == 1) {
        to->idom = block;
    }
    if (auto* header = from->As<ScIfHeader>()) {
        (header->thenArm == to ? header->thenArm : header->elseArm) = block;
    }
}

ScAnyBlock* AnyBlockOf(const EnclosingIf& arm) {
    ScBlock* first = arm.Arm();
    while (first->IsMirror()) {
        first = first->GetSucc(0);
    }
    ScAnyBlock* any = first->As<ScAnyBlock>();
    if (!any) {
        any = ScBlock::Create<ScAnyBlock>(first->compiler);
        InsertOnEdge(first->GetPred(0), first, any);
    }
    return any;
}

// The mirrors of a then-arm end the else-arm; those of an else-arm start the then-arm.
void AddMirror(const EnclosingIf& arm, ScAnyBlock* any) {
    ScBlock* footer = arm.header->footer;
    ScBlock* block = arm.fromThen ? footer->GetPred(1) : arm.header->thenArm;
    if (!block) {
        return;
    }
    ScBlock* const start = block;
    for (; block->IsMirror(); block = arm.fromThen ? block->GetPred(0) : block->GetSucc(0)) {
        if (block->As<MirrorBlock>()->mirrored == any) {
            return;
        }
    }
    ScBlock* mirror = ScBlock::Create<MirrorBlock>(any->compiler, any);
    if (arm.fromThen) {
        InsertOnEdge(start, footer, mirror);
    } else {
        InsertOnEdge(block->GetPred(0), block, mirror);
    }
}

// Moves up what the fetch's own block computes for its address, as far as that needs nothing else from the arm.
void LiftAddress(const ScInst& fetch, ScAnyBlock& any) {
    ScBlock& home = *fetch.block;
    const auto follow = [&](ScInst* def) {
        if (def && def->block == &home && IsFreeToMove(*def)) {
            def->SetFlag(InstFlag::FollowsFetch);
        }
    };
    follow(fetch.GetOperandDef(1));
    for (const ScInst* inst : home.InstsReversed()) {
        if (inst->HasFlag(InstFlag::FollowsFetch)) {
            std::ranges::for_each(inst->Srcs(), follow, &OperandRecord::def);
        }
    }
    const auto isAvailable = [&](const ScInst* def) { return !def || def->block->Dominates(&any); };
    for (ScInst* inst : home.Snapshot(fetch.compiler->GetPassArena())) {
        if (inst->HasFlag(InstFlag::FollowsFetch) &&
            std::ranges::all_of(inst->Srcs(), isAvailable, &OperandRecord::def)) {
            inst->RemoveFromList();
            any.AppendInst(inst);
        }
    }
}

// Moves down what earlier blocks compute only for the address and for the fetch's block.
void SinkAddress(const ScInst& fetch, ScAnyBlock& any) {
    const auto isInside = [&](const ScInst* reader) { return reader->block == &any || reader->block == fetch.block; };
    ArenaVector<ScInst*> work(fetch.compiler->GetPassArena());
    const auto visitSources = [&](const ScInst& inst) {
        for (const OperandRecord& src : inst.Srcs()) {
            work.PushBack(src.def);
        }
    };
    work.PushBack(fetch.GetOperandDef(1));
    for (const ScInst* inst : any.Insts()) {
        visitSources(*inst);
    }
    while (!work.Empty()) {
        ScInst* inst = work.PopBack();
        if (inst && inst->block != &any && !inst->block->IsEntry() && inst->block->nestLevel == 0 &&
            inst->block->Dominates(&any) && IsFreeToMove(*inst) && std::ranges::all_of(inst->users, isInside)) {
            MoveToTop(*inst, any);
            visitSources(*inst);
        }
    }
}

void ListInputsAndOutputs(ScAnyBlock& any) {
    any.inputs.Clear();
    any.outputs.Clear();
    for (ScInst* inst : any.Insts()) {
        for (const OperandRecord& src : inst->Srcs()) {
            if (src.def && src.def->block != &any && src.def->WritesPlainRegister() && !any.inputs.Contains(src.def)) {
                any.inputs.PushBack(src.def);
            }
        }
        if (inst->WritesPlainRegister()) {
            any.outputs.PushBack(inst);
        }
    }
}

}  // namespace

void BuildMirrorBlocks(ScCfg& cfg) {
    for (const ScInst* fetch : SinkIntoArms(cfg)) {
        // It may have moved on, as part of another fetch's address.
        if (fetch->block->IsAny()) {
            continue;
        }
        const EnclosingIf arm = FindEnclosingIf(fetch->block);
        ScAnyBlock* any = AnyBlockOf(arm);
        for (EnclosingIf outer = arm; outer.header; outer = FindEnclosingIf(outer.header)) {
            AddMirror(outer, any);
        }
        LiftAddress(*fetch, *any);
        SinkAddress(*fetch, *any);
    }
    for (ScBlock* block : cfg.Blocks()) {
        if (ScAnyBlock* any = block->As<ScAnyBlock>()) {
            ListInputsAndOutputs(*any);
        }
    }
}

}  // namespace yub::sc
