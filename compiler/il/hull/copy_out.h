#pragma once

namespace yub::sc {

class IlTranslator;

// Copies to memory what the domain stage is to find there and a hull shader has left in the LDS, in the way that the
// options ask for. Memory has the layout of the LDS.
void CopyOutputsToMemory(IlTranslator& translator);

}  // namespace yub::sc
