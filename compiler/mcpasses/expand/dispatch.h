#pragma once

// The dispatchers' tables: an opcode, whether it is expanded only where the generation has no encoding for it, and
// its expansion.

#include <span>

#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {

enum class McGate : bool { Always, WithoutEncoding };

struct McExpandRoute {
    McOp opcode;
    McGate gate;
    McExpansion expand;
};

// Expands the instruction by the route of its opcode, if the table has one that applies, and sets the visitor's
// changed flag. Returns whether it did.
bool DispatchExpansion(McExpandVisitor& visitor, McInst& inst, std::span<const McExpandRoute> routes);

}  // namespace yub::sc
