// The middle-end group of the VLIW road. It runs once per attempt, after the empty blocks are gone and before the IFs
// on constants fold. Its value is the order and the gates: each pass relies on what the earlier ones leave (values
// numbered, dead code gone, block orders dropped after every change of the block graph). User lists are kept up to
// date through the first phase and no longer afterwards.

#include "compiler/passes/optgroup/optimization_group.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/ir_numbering/counted_loops.h"
#include "compiler/passes/ir_numbering/strength_reduction.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/unroll/unroll_loops.h"

namespace yub::sc {
namespace {

// The value-numbering runs of the group. Each leaves the container without a current scope and releases the
// analysis arena.

// True when the component walk changed something.
bool RunSccPass(ScCfg& cfg) {
    const bool changed = ConvertCountedLoops(cfg).changed;
    if (changed) {
        cfg.InvalidateBlockOrders();
        EliminateDeadCode(cfg);
        InsertSimpleBlocks(cfg);
    }
    cfg.compiler.GetAnalysisArena().ReleaseAll();
    return changed;
}

// The strength reduction of loop counters, and when it replaced something, a numbering of what it left.
void RunSccCleanup(ScCfg& cfg) {
    if (ReduceLoopStrength(cfg) > 0) {
        EliminateDeadCode(cfg);
        NumberValues(cfg, false);
        cfg.vnScope = nullptr;
        EliminateDeadCode(cfg);
    }
    cfg.compiler.GetAnalysisArena().ReleaseAll();
}

// Sweeps until nothing asks for another; true when the last sweep changed something.
bool RenumberAfterLoopTransforms(ScCfg& cfg) {
    return NumberValuesForReachability(cfg);
}

// Only where the exit block ends the program.
void RunExitValueNumbering(ScCfg& cfg) {
    if (cfg.compiler.IsFlagOn(Option::GlobalCodeMotion) && cfg.exitBlock->NumSuccs() == 0) {
        NumberValuesWithMotion(cfg);
    }
}

// The loops that are counted by now are unrolled where they are small enough.
bool TransformLoops(ScCfg& cfg) {
    return UnrollLoops(cfg);
}

bool IsEmptyIf(const ScIfHeader& header) {
    const auto emptyArm = [&](const ScBlock* arm) {
        return arm && arm->IsSimple() && arm->IsEmpty() && arm->NumSuccs() == 1 && arm->GetSucc(0) == header.footer;
    };
    return header.footer && header.footer->IsEmpty() && header.NumSuccs() == 2 && emptyArm(header.thenArm) &&
           emptyArm(header.elseArm);
}

// The target's work between and after the phases.

void StageKind3OptHook(ScCfg& cfg) {
    // Only the last VLIW generation merges partial writes and fetches here.
    if (cfg.Target().IsVliwGen5()) {
        cfg.Target().VliwOptimize(cfg);
    }
}

void AfterFirstOptPhase(ScCfg& cfg) {
    cfg.Target().VliwCleanup(cfg);
}

void StageKind1OptHook(ScCfg& cfg) {
    cfg.Target().LateLowering(cfg);
}

// The memory-access merges check their own switches of the attempt.

void ReleaseAnalysisArena(ScCfg& cfg) {
    cfg.compiler.GetAnalysisArena().ReleaseAll();
}

void RunFirstPhase(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    NumberValues(cfg, compiler.IsFlagOn(Option::NumberValuesTwice));
    cfg.vnScope = nullptr;
    ReleaseAnalysisArena(cfg);
    if (compiler.IsFlagOn(Option::RemoveRedundantPhis)) {
        RemoveRedundantPhis(cfg);
    }
    MergeScalarLoads(cfg);
    MergeScalarStores(cfg);
    if (compiler.IsFlagOn(Option::CompactWriteChains)) {
        CompactWriteChains(cfg);
    }
    TargetRewriteDefTree(cfg);
    PlaceFetches(cfg);
    if (compiler.Stage() == ShaderStage::Compute) {
        StageKind3OptHook(cfg);
    }
}

// Every block on the dominator chain of the exit runs in every invocation; every block on that of a subroutine's end
// in every call.
void MarkAlwaysExecutedBlocks(ScCfg& cfg) {
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    for (ScBlock* block = cfg.exitBlock; block; block = block->idom) {
        block->SetFlag(BlockFlag::DominatesExit);
    }
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* entry = block->As<ScSubrEntryBlock>()) {
            entry->MarkStructure();
        }
    }
}

void RunComponentPasses(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    if (!compiler.IsFlagOn(Option::FindCountedLoops)) {
        RunSccCleanup(cfg);
        return;
    }
    const bool changed = RunSccPass(cfg);
    RunSccCleanup(cfg);
    bool loopsChanged = false;
    if (changed || compiler.IsFlagOn(Option::AlwaysTransformLoops)) {
        loopsChanged = TransformLoops(cfg);
        if (loopsChanged) {
            if (compiler.IsFlagOn(Option::RenumberAfterUnrolling)) {
                if (RenumberAfterLoopTransforms(cfg)) {
                    RepairLoopStructures(cfg);
                }
                RemoveUnreadSmbWrite(cfg);
                cfg.vnScope = nullptr;
            }
            ForwardResourceSources(cfg);
            ReleaseAnalysisArena(cfg);
            EliminateDeadCode(cfg);
        }
    }
    if (!changed && !loopsChanged) {
        return;
    }
    cfg.InvalidateBlockOrders();
    InsertSimpleBlocks(cfg);
    MarkAlwaysExecutedBlocks(cfg);
    if (loopsChanged) {
        MergeScalarStores(cfg);
        MergeScalarLoads(cfg);
    }
}

// A conversion takes the header out of the block list; the walk goes on with the block that took its place.
void ConvertIfsToSelects(ScCfg& cfg) {
    bool changed = false;
    for (ScBlock* block = cfg.FirstBlock(); block && block->next;) {
        ScBlock* next = block->next;
        if (auto* header = block->As<ScIfHeader>()) {
            ScBlock* before = header->prev;
            ConvertIfToSelect(*header, cfg);
            ScBlock* now = before ? before->next : cfg.FirstBlock();
            if (now != block) {
                changed = true;
                block = now;
                continue;
            }
        }
        block = next;
    }
    if (changed) {
        cfg.InvalidateBlockOrders();
    }
}

}  // namespace

void RepairLoopStructures(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* loop = block->As<ScLoopHeader>()) {
            loop->breakCount = static_cast<int32_t>(std::ranges::count_if(loop->postFooter->preds, [&](ScBlock* pred) {
                const auto* jump = pred ? pred->As<ScBreakBlock>() : nullptr;
                return jump && jump->loop == loop;
            }));
        }
    }
    bool changed = false;
    for (ScBlock* block = cfg.FirstBlock(); block;) {
        ScBlock* next = block->next;
        if (auto* header = block->As<ScIfHeader>(); header && IsEmptyIf(*header)) {
            header->takenArm = TakenArm::Then;
            cfg.CollapseIf(header, header->footer);
            changed = true;
        }
        block = next;
    }
    if (changed) {
        cfg.InvalidateBlockOrders();
    }
}

void RunOptimizationGroup(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    if (compiler.IsFlagOn(Option::NumberValuesAndPlaceFetches)) {
        RunFirstPhase(cfg);
    }
    AfterFirstOptPhase(cfg);
    cfg.flags.Clear(CfgFlag::UseListsKept);
    RunComponentPasses(cfg);
    RemoveRepLoopSkipPaths(cfg);
    if (compiler.Stage() == ShaderStage::Pixel) {
        StageKind1OptHook(cfg);
    }
    if (compiler.IsFlagOn(Option::ConvertIfsToSelects)) {
        ConvertIfsToSelects(cfg);
    }
    RewriteDefTree(cfg);
    RunExitValueNumbering(cfg);
    EliminateDeadCode(cfg);
}

}  // namespace yub::sc
