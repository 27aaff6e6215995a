// The back end's value-numbering step: numbering with its simplifications, then placement and scoped reuse.

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {

McVnRunResult NumberMachineValues(McFunc& func, const McVnSettings& settings) {
    McVnRunResult result;
    McSccVnEngine engine(func, settings);
    McSccVnPass(func, engine).Run();
    // Sources in blocks that were never numbered, and phis that read back edges, still name removed instructions.
    McVnResolveAll(engine);
    for (McBlock* block : func.Blocks()) {
        if (!McVnBlockReachable(block)) {
            result.unreachableBlocks = true;
        }
    }
    if (result.unreachableBlocks) {
        BitVector* reachable = BitVector::Create(func.Compiler().GetPassArena(), func.BlockNumberLimit());
        for (McBlock* block : func.Blocks()) {
            if (McVnBlockReachable(block)) {
                reachable->SetBit(block->Number());
            }
        }
        result.reachable = reachable;
    }
    if (settings.place && settings.dominance) {
        McVnPlacementPass placement(func, engine);
        placement.Run();
        result.moved = placement.Moved();
    }
    if (settings.scoped) {
        ComputeDominators(func);
        McVnDomScopedCse(engine);
    }
    result.removed = engine.Removed();
    return result;
}

}  // namespace yub::sc
