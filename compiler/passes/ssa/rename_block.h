#pragma once

#include <cstdint>

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScInst;
class ScVnKey;

// What the renaming walk does in a block. The key stacks must hold the definitions that reach it.
class BlockRenamer {
public:
    explicit BlockRenamer(ScCfg& cfg);

    // Links the sources of the block's instructions and pushes their destinations. Its phis must have the sources of
    // all edges but the back edges.
    void RenameInsts(ScBlock& block);
    // Gives source `index` of each phi of `join` the definition that holds at the end of `from`.
    void FillPhis(ScBlock& join, int index, ScBlock& from);

private:
    void Rename(ScInst& inst);
    bool RemoveTrivialPhi(ScInst& phi);
    void LinkSources(ScVnKey& key);

    ScCfg& cfg_;
    const bool simplifies_;
};

}  // namespace yub::sc
