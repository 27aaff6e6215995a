#include "compiler/passes/ssa/convert_to_ssa.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

// There will be about one key for each instruction.
constexpr size_t kChunksOfKeys = 16;

void MarkExitDominators(ScCfg& cfg) {
    for (ScBlock* block = cfg.exitBlock; block; block = block->idom) {
        block->SetFlag(BlockFlag::DominatesExit);
    }
}

// They lie in the pass arena, and describe values that are about to go.
void ForgetValueSets(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        block->pendingPhis = nullptr;
        block->useSet = block->defSet = block->liveIn = block->liveOut = nullptr;
    }
}

}  // namespace

void ConvertToSsa(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    compiler.GetPassArena().ExpectBulk(size_t{compiler.ir.nextInstId} * sizeof(ScVnKey) / kChunksOfKeys);
    RemoveUnreachableBlocks(cfg);
    ComputeDominanceFrontiers(cfg);
    MarkExitDominators(cfg);
    PlacePhis(cfg);
    cfg.nonLocalTemps->ClearAll();

    cfg.AddBlockInstCounts();
    RenameAndNumberValues(cfg);
    if (compiler.AttemptRow().hoistLoopInvariants && !compiler.UsesMachineBackEnd()) {
        cfg.ComputeBlockWeights();
        cfg.HoistLoopInvariants();
    }

    // The instructions' keys go in the walk that drops the values.
    ReleaseVnScopes(cfg);
    ForgetValueSets(cfg);
    cfg.DropSourceValues();
    InsertSimpleBlocks(cfg);
}

}  // namespace yub::sc
