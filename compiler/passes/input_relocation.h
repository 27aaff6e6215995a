#pragma once

namespace yub::sc {

class ScCfg;
class ScInst;

// When the inputs nearly fill the register file, stores them to a scratch buffer at the start, and reloads them in each
// block that reads them.
void RelocateInputsToScratch(ScCfg& cfg);

// The declaration of the scratch buffer that spills share, made on first use. Its size is the caller's to set.
ScInst* GetScratchDeclInst(ScCfg& cfg);

}  // namespace yub::sc
