// The back end's value-numbering step: numbering with its simplifications, then placement and scoped reuse.

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {

McValueNumbering::McValueNumbering(McFunc& func, const McVnSettings& settings)
    : func_(func), engine_(func.Compiler().GetPassArena().New<McSccVnEngine>(func, settings)) {}

// The records this run attached live in the pass arena, which a later pass may take over while the operands still point
// at them.
McValueNumbering::~McValueNumbering() {
    func_.ClearInfoSlots();
}

bool McValueNumbering::Number() {
    McSccVnPass(func_, *engine_).Run();
    // Sources in blocks that were never numbered, and phis that read back edges, still name removed instructions.
    McVnResolveAll(*engine_);
    dominatorsBuilt_ = engine_->DomEnabled();
    for (McBlock* block : func_.Blocks()) {
        if (!McVnBlockReachable(block)) {
            return true;
        }
    }
    return false;
}

uint32_t McValueNumbering::Place(bool rebuildDominators) {
    if (!engine_->DomEnabled()) {
        return 0;
    }
    if (rebuildDominators || !engine_->Dominance().tree) {
        engine_->Dominance().tree = McVnPlacementPass::BuildDominators(func_);
        dominatorsBuilt_ = true;
    }
    McVnPlacementPass placement(func_, *engine_);
    placement.Run();
    return placement.Moved();
}

uint32_t McValueNumbering::ReuseScoped() {
    // Numbering and placement leave the block graph as it was. The dominators that either built still hold, also
    // where unreachable blocks were removed since, as the dominators are then built again first.
    if (!dominatorsBuilt_) {
        ComputeDominators(func_);
    }
    return McVnDomScopedCse(*engine_);
}

uint32_t McValueNumbering::Removed() const {
    return engine_->Removed();
}

const BitVector* McValueNumbering::ReachableBlocks() const {
    BitVector* reachable = BitVector::Create(func_.Compiler().GetPassArena(), func_.BlockNumberLimit());
    for (McBlock* block : func_.Blocks()) {
        if (McVnBlockReachable(block)) {
            reachable->SetBit(block->Number());
        }
    }
    return reachable;
}

McVnRunResult NumberMachineValues(McFunc& func, const McVnSettings& settings) {
    McVnRunResult result;
    McValueNumbering numbering(func, settings);
    result.unreachableBlocks = numbering.Number();
    if (result.unreachableBlocks) {
        result.reachable = numbering.ReachableBlocks();
    }
    if (settings.place && settings.dominance) {
        result.moved = numbering.Place(false);
    }
    if (settings.scoped) {
        numbering.ReuseScoped();
    }
    result.removed = numbering.Removed();
    return result;
}

}  // namespace yub::sc
