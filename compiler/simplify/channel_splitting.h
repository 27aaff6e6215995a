#pragma once

// Breaks vector instructions apart while the IR is in its value form. The key stays with its instruction, which
// becomes the first of the pieces; the others follow it in the block, where the renaming walk comes to them next.

namespace yub::sc {

class ScInst;
class ScVnKey;

// What the options and the target ask for before an instruction is numbered. Leaves the key built. `masksCurrent`
// says that the key's read channels were worked out from the instruction as it stands; unless a step changes the
// instruction they are then kept.
void PrepareChannels(ScVnKey& key, bool masksCurrent);

// The instruction keeps only channel `c`, which it writes to a new temporary. Returns it.
ScInst* SplitChannel(ScVnKey& key, int c);

// Turns a dot product into multiplications and additions, and answers whether the instruction was one. The key is
// left to be rebuilt.
bool ExpandDotProduct(ScVnKey& key);

}  // namespace yub::sc
