#pragma once

#include "compiler/containers/arena_std.h"
#include "compiler/ir/structured_blocks.h"

namespace yub::sc {

// A copy of consecutive blocks of the block list, with their instructions, the edges among them and the links of their
// structures. Only the first block may be entered from outside. Lives in the pass arena.
class RegionCopy {
public:
    // Lists the copies behind `after`. The caller adds the edges into and out of them.
    RegionCopy(std::span<ScBlock* const> originals, ScBlock* after);

    std::span<ScBlock* const> Blocks() const { return copies_; }
    ScBlock* First() const { return copies_.Front(); }
    ScBlock* Last() const { return copies_.Back(); }

    // What lies outside the region stands for itself.
    template <typename T>
    T* CopyOf(T* block) const {
        return Contains(block) ? static_cast<T*>(copies_[block->regionIndex]) : block;
    }
    ScInst* CopyOf(ScInst* inst) const;

private:
    bool Contains(const ScBlock* block) const;
    void CopyBlockInsts(const ScBlock* from, ScBlock* to);
    void RemapClonedLinks(ScBlock* original);
    void RemapIf(const ScIfHeader& from, ScIfHeader& to);
    void RemapLoop(const ScLoopHeader& from, ScLoopHeader& to);

    ScCfg& cfg_;
    ArenaVector<ScBlock*> originals_;
    ArenaVector<ScBlock*> copies_;
    ArenaUnorderedMap<uint32_t, ScInst*> instCopies_;  // By the original's id.
};

// Copies the blocks from `first` up to, not including, `stop` into the place behind `after`, and so into the loops
// around that. For the IR in its value form; once it is def-linked the copies' sources are the caller's to settle.
RegionCopy CloneRegion(ScBlock* first, const ScBlock* stop, ScBlock* after);

}  // namespace yub::sc
