#pragma once

namespace yub::sc {

class ScCfg;
class ScInst;

// Trims the chain of emits that leads to a geometry shader's memory export to the declared most vertices, and notes
// whether every path emits the same number of vertices and whether the viewport index stays the same from one vertex
// to the next. True when it changed the IR.
bool LimitExportChain(ScCfg& cfg);

// The first linked export that writes to memory; null when there is none.
ScInst* FindMemExportRoot(const ScCfg& cfg);

// The node of the chain that source `index` of `inst` stands for: the nearest linked emit or join, or the
// instruction without sources at the chain's start; null where the chain breaks off without one.
ScInst* ResolveChainSource(const ScInst& inst, int index);

}  // namespace yub::sc
