#pragma once

#include "compiler/il/sampling/sampled_resource.h"

namespace yub::sc {

// The shader resource or unordered-access view that the current instruction, a query, asks about.
struct QueriedResource : SampledResource {
    // Resolves the index source, if there is one, and emits everything that is queued before the instruction.
    explicit QueriedResource(IlTranslator& translator);

    // A query of the resource, which must be the next instruction to be emitted.
    ScInst* MakeQuery(IlTranslator& translator, IrOp direct, IrOp indexed, const IrDst& dst,
                      IrBuilder::Srcs srcs = {}) const;

    // Declared, or chosen at run time.
    bool IsKnown() const { return index || desc.layout != ResourceLayout::Undeclared; }
    // The same, asked before anything of the instruction is read.
    static bool IsKnown(const IlTranslator& translator);

    bool isUav = false;
};

}  // namespace yub::sc
