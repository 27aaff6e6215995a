#pragma once

namespace yub::sc {

class ScBlock;
class ScCfg;

// Takes the IR from its value form into SSA form: afterwards a source names the one instruction that defines it, and
// no value. Uses the liveness of the temporaries where that has been computed.
void ConvertToSsa(ScCfg& cfg);

// Notes at each block the values that need a phi there. Needs the dominance frontiers.
void PlacePhis(ScCfg& cfg);
// Makes the phis that are noted at the block.
void CreatePendingPhis(ScBlock& block);
// Links every source to its definition, numbering and simplifying the instructions on the way.
void RenameAndNumberValues(ScCfg& cfg);

}  // namespace yub::sc
