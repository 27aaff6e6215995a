// The middle-end group of the VLIW road. It runs once per attempt, after the empty blocks are gone and before the IFs
// on constants fold. Its value is the order and the gates: each pass relies on what the earlier ones leave (values
// numbered, dead code gone, block orders dropped after every change of the block graph). User lists are kept up to
// date through the first phase and no longer afterwards.

#include "compiler/passes/optgroup/optimization_group.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/fetches/place_fetches.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// The IR value numbering and the walks over strongly connected components of the definition graph are a subsystem
// of their own; these are the places where the group runs them.

// One sweep, and with `twice` a second one into the instructions' second key lists.
void NumberValues(ScCfg&, bool /*twice*/) {
    NOT_BUILT("IR value numbering");
}

// True when the component walk changed something.
bool RunSccPass(ScCfg&) {
    return NOT_BUILT("IR value numbering");
}

void RunSccCleanup(ScCfg&) {
    NOT_BUILT("IR value numbering");
}

// Sweeps until nothing asks for another; true when the last sweep changed something.
bool RenumberAfterLoopTransforms(ScCfg&) {
    return NOT_BUILT("IR value numbering");
}

// Only where the exit block ends the program.
void RunExitValueNumbering(ScCfg& cfg) {
    if (cfg.compiler.IsFlagOn(Option::GlobalCodeMotion) && cfg.exitBlock->NumSuccs() == 0) {
        NOT_BUILT("IR value numbering");
    }
}

bool TransformLoops(ScCfg&) {
    return NOT_BUILT("IR loop transformation");
}

void RepairLoopStructures(ScCfg&) {
    NOT_BUILT("IR loop transformation");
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

void MergeScalarLoads(ScCfg& cfg) {
    if (cfg.compiler.AttemptRow().mergeScalarLoads) {
        NOT_BUILT("merging of single-channel loads");
    }
}

void MergeScalarStores(ScCfg& cfg) {
    if (cfg.compiler.AttemptRow().mergeScalarStores) {
        NOT_BUILT("merging of chained stores");
    }
}

// Not written: the exit edge of a repeat loop is also its way out when the count runs out, and the phis after the
// loop take their value on that way from it.
void RemoveRepLoopSkipPaths(ScCfg&) {
    NOT_BUILT("removal of the exit edges of repeat loops");
}

void CompactWriteChains(ScCfg&) {
    NOT_BUILT("compaction of partial-write chains");
}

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
            NOT_BUILT("forwarding of resource sources");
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
