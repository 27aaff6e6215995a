#pragma once

#include <cstdint>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McBlock;
class McFunc;
class McInst;
class McLoopRegion;
class McOperand;
class McRegion;
class ScCompiler;
struct LoopTripRecord;

// Copies ranges of blocks with their instructions, and rewires edges, phis and regions, for the loop transforms: the
// cut of a counted loop's exit path, and the unrolling that follows.
class LoopCloner {
public:
    LoopCloner(ScCompiler& compiler, McFunc& func, Arena& arena)
        : compiler_(compiler),
          func_(func),
          blockClones_(arena),
          regionClones_(arena),
          links_(arena),
          forwarded_(arena),
          copiedPhis_(arena) {}

    // Its copy in the current round of copies, or null.
    McBlock* ClonedBlockOf(const McBlock* block) const;
    void RecordDstClone(const McOperand* operand, McOperand* copy);
    // Sources defined in blocks copied in the current round read their latest copies.
    void RemapSources(McInst* inst);
    // Copies first..last in layout order after `after`, and splices the copy in on after's first successor edge.
    void CloneBlocks(McBlock* after, McBlock* first, McBlock* last, McBlock* skip);
    // Readers of the current head's phis in first..last read the phis' entry values.
    void ResolveHeaderPhiUses(McBlock* first, McBlock* last);
    // Folds the head's phis to their last values and moves them into the loop's end.
    void FoldHeaderPhis(bool copied);

    // `copies` further copies of the body; `full` when they make up all of its iterations.
    bool Unroll(McLoopRegion& loop, int32_t copies, bool full);
    void RemoveZeroTripLoop(McLoopRegion& loop);
    // Takes the exit path from `test` (the if-head of the exit test) to `breakBlock` out of a loop that is being
    // counted. With `rotate`, what runs before the test is copied once behind the loop. False, with nothing changed,
    // for a shape that is not handled.
    bool CutExitPath(McLoopRegion& loop, McBlock* test, McBlock* breakBlock, bool rotate);

private:
    struct CloneLinks {
        uint32_t stamp = 0;
        McOperand* previous = nullptr;
        McOperand* current = nullptr;
    };

    bool IsClonedNow(const McBlock* block) const { return block && ClonedBlockOf(block); }
    McOperand* CurrentClone(const McOperand* operand) const;
    McOperand* PreviousClone(const McOperand* operand) const;
    McRegion* RegionOfCopy(McBlock* block, McRegion* outer);
    void NextRound();
    void Recount(const McLoopRegion& loop, LoopTripRecord& record);
    void ForwardPhi(McInst* phi, uint32_t from);
    void ForwardCopiedPhis();

    ScCompiler& compiler_;
    McFunc& func_;
    McBlock* header_ = nullptr;
    uint32_t stamp_ = 1;
    ArenaUnorderedMap<const McBlock*, McBlock*> blockClones_;
    ArenaUnorderedMap<const McRegion*, McRegion*> regionClones_;
    ArenaUnorderedMap<const McOperand*, CloneLinks> links_;
    struct Slice {
        McOperand* operand = nullptr;
        uint32_t offset = 0;
    };
    ArenaUnorderedMap<const McOperand*, Slice> forwarded_;  // What took the place of a phi's result.
    ArenaVector<McInst*> copiedPhis_;
};

}  // namespace yub::sc
