#pragma once

namespace yub::sc {

class ScInst;
class ScVnKey;

// Removes a plain copy, so that its destination stands for what it copied. Tells whether it did.
bool FoldCopy(ScInst& inst);
// Lets the key's resolved sources read through copies of constants and inputs.
void PropagateCopies(ScVnKey& key);

}  // namespace yub::sc
