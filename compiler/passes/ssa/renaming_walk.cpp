// Walks the dominator tree of the main program. Each value's key stack, and the scoped tables, hold what the blocks on
// the path from the entry have defined. A block comes after all its predecessors but those over back edges.
//
// A subroutine is walked once, at its first call, and knows nothing of its callers: what it reads from them are phis
// at its entry. Every call then fills its own source of those, and takes over the definitions that hold at the exit.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/ssa/convert_to_ssa.h"
#include "compiler/passes/ssa/rename_block.h"
#include "compiler/passes/structure/sweep_unreachable.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

constexpr int32_t kEntryWeight = 16;
constexpr int32_t kMostUsesPerInst = 5;

bool IsEdgeTaken(const ScBlock& from, const ScBlock& to) {
    const auto* header = from.As<ScIfHeader>();
    if (!header || header->takenArm == TakenArm::Unknown) {
        return true;
    }
    return &to == (header->takenArm == TakenArm::Then ? header->thenArm : header->elseArm);
}

bool EndsFoldedIf(const ScBlock& block) {
    const auto* footer = block.As<IfFooterBlock>();
    return footer && footer->header && footer->header->takenArm != TakenArm::Unknown;
}

class RenamingWalk {
public:
    explicit RenamingWalk(ScCfg& cfg)
        : cfg_(cfg),
          arena_(cfg.compiler.GetPassArena()),
          tables_(CreateVnTables(cfg)),
          renamer_(cfg),
          postorderIndex_(arena_),
          subroutines_(arena_),
          steps_(arena_),
          calls_(arena_) {
        uint32_t index = 0;
        for (const ScBlock* block : cfg.GetDfsPostorder()) {
            postorderIndex_.At(block->id) = index++;
        }
    }

    // One stack of steps for the whole program: a call puts its routine's steps above its own, so the routine is walked
    // before what the call dominates, and the walk needs no deeper native stack however deep the calls go.
    void Walk(ScFunctionEntry& main) {
        BeginFunction(main);
        while (!steps_.Empty()) {
            const auto [block, parent, kind] = steps_.PopBack();
            switch (kind) {
            case StepKind::EnterFunction:
            case StepKind::Enter:
                if (block->reachable && block->idom == parent) {
                    block->domDepth = kind == StepKind::EnterFunction ? 0 : parent->domDepth + 1;
                    Visit(*block);
                }
                break;
            case StepKind::Leave:
                block->PopVnKeys();
                tables_.CloseScope();
                break;
            case StepKind::EndFunction: tables_.PopScopedTables(); break;
            case StepKind::Return: Return(*block->As<ScCallBlock>()); break;
            }
        }
    }

private:
    struct ExitDef {
        ScOperand* value;
        ScVnKey* key;
    };

    struct Subroutine {
        ArenaVector<ExitDef> exitDefs;
    };

    enum class StepKind : uint8_t {
        EnterFunction,
        Enter,
        Leave,
        EndFunction,
        Return,  // From the routine of a call block, whose children come next.
    };

    struct Step {
        ScBlock* block;
        ScBlock* parent;  // When the step was planned.
        StepKind kind;
    };

    // The edges out of a function only chain the functions together.
    static bool EndsFunction(const ScBlock& block) { return block.IsExit() || block.IsSubrExit(); }

    ArenaVector<ScBlock*> ChildrenInPostorder(const ScBlock& block) {
        ArenaVector<ScBlock*> children(arena_);
        if (!EndsFunction(block)) {
            children.Append(block.domChildren);
            std::ranges::sort(children, {}, [this](const ScBlock* child) { return postorderIndex_[child->id]; });
        }
        return children;
    }

    void BeginFunction(ScFunctionEntry& entry) {
        entry.reachable = true;
        tables_.PushScopedTables(entry.instTotal);
        steps_.PushBack({&entry, nullptr, StepKind::EndFunction});
        steps_.PushBack({&entry, entry.idom, StepKind::EnterFunction});
    }

    void Visit(ScBlock& block) {
        steps_.PushBack({&block, block.idom, StepKind::Leave});
        tables_.OpenScope();
        for (ScVnKey* fact : block.VnScope().pendingKeys) {
            tables_.InsertFact(fact);
        }
        renamer_.RenameInsts(block);
        auto* call = block.As<ScCallBlock>();
        if (!call || !Call(*call)) {
            Finish(block);
        }
    }

    // What comes after the block's instructions: its successors' phis, then its children in the dominator tree.
    void Finish(ScBlock& block) {
        if (const auto* exit = block.As<ScSubrExitBlock>()) {
            RecordExitDefs(*exit);
        }
        if (!EndsFunction(block)) {
            for (ScBlock* succ : block.succs) {
                FollowEdge(block, *succ);
            }
        }
        for (ScBlock* child : ChildrenInPostorder(block)) {
            steps_.PushBack({child, &block, StepKind::Enter});
        }
    }

    void FollowEdge(ScBlock& from, ScBlock& to) {
        if (!IsEdgeTaken(from, to)) {
            return;
        }
        to.reachable = true;
        if (EndsFoldedIf(to) && to.idom != &from) {
            // The arm's definitions reach the footer without phis.
            to.idom = &from;
            from.domChildren.PushBack(&to);
        } else {
            CreatePendingPhis(to);
            renamer_.FillPhis(to, to.PredIndex(&from) + 1, from);
        }
    }

    // True when the routine is walked first, the call being finished when its steps are done.
    bool Call(ScCallBlock& call) {
        ScSubrEntryBlock& entry = *call.subrEntry;
        if (subroutines_.Find(entry.id)) {
            if (std::ranges::any_of(calls_, [&](const ScCallBlock* outer) { return outer->subrEntry == &entry; })) {
                // A routine that calls itself, on either road: it has no results to hand back yet, and its phis
                // would take nothing from this call.
                cfg_.compiler.Abort(ScStatus::Unsupported);
            }
            TakeResults(call);
            return false;
        }
        subroutines_.Set(entry.id, arena_.New<Subroutine>(ArenaVector<ExitDef>(arena_)));
        entry.MarkStructure();
        calls_.PushBack(&call);
        steps_.PushBack({&call, nullptr, StepKind::Return});
        BeginFunction(entry);
        return true;
    }

    void Return(ScCallBlock& call) {
        calls_.PopBack();
        TakeResults(call);
        Finish(call);
    }

    // The call gives the routine its own source of the phis at the entry, and takes the routine's results back.
    void TakeResults(ScCallBlock& call) {
        ScSubrEntryBlock& entry = *call.subrEntry;
        renamer_.FillPhis(entry, entry.callers.IndexOf(&call) + 1, call);
        for (const auto& [value, key] : subroutines_.Find(entry.id)->exitDefs) {
            if (!value->TracksReachingDefs()) {
                call.PushVnKey(value, key);
            } else if (value->flags.Has(ValueFlag::CrossesCalls)) {
                value->MakeCallReturnDef(call, key->inst);
            }
        }
    }

    // The values that the subroutine writes; one that still has its phi from the entry was only read.
    void RecordExitDefs(const ScSubrExitBlock& exit) {
        const ScSubrEntryBlock* entry = exit.subrEntry;
        ArenaVector<ExitDef>& exitDefs = subroutines_.Find(entry->id)->exitDefs;
        ArenaHashSet<uint32_t> seen(arena_);
        for (const ScBlock* block = &exit; block != entry->idom; block = block->idom) {
            for (ScOperand* value : block->vnScope->vnValues) {
                const ScInst* def = value->TopVnKey()->inst;
                const bool onlyRead = def->IsPhi() && def->block == entry && def->GetDst() == value;
                if (!onlyRead && !seen.Contains(value->id)) {
                    seen.Insert(value->id);
                    exitDefs.PushBack({value, value->TopVnKey()});
                }
            }
        }
    }

    ScCfg& cfg_;
    Arena& arena_;
    ScVnTables& tables_;
    BlockRenamer renamer_;
    ArenaVector<uint32_t> postorderIndex_;             // By block id.
    ArenaHashMap<uint32_t, Subroutine*> subroutines_;  // By the id of the entry block.
    ArenaVector<Step> steps_;
    ArenaVector<ScCallBlock*> calls_;  // Those whose routine is being walked, innermost last.
};

}  // namespace

void RenameAndNumberValues(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        block->reachable = false;
    }
    cfg.entryBlock->weight = kEntryWeight;
    cfg.hasIndexedLoad = false;
    cfg.useCountBase += kMostUsesPerInst * static_cast<int32_t>(cfg.compiler.ir.nextInstId);

    RenamingWalk(cfg).Walk(*cfg.entryBlock->As<ScFunctionEntry>());
    cfg.flags.Set({CfgFlag::Ssa, CfgFlag::DefLinked});

    if (SweepUnreachableBlocks(cfg)) {
        ScCfgGraphView view(cfg);
        view.ComputeDominators();
        view.BuildDomTour();
    }
}

}  // namespace yub::sc
