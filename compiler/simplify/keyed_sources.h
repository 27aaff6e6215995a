#pragma once

#include "compiler/ir/inst.h"

// Changes the sources of an instruction while values are being numbered, so that what they now read has a key. Those
// that return an instruction return the source's definition. None rebuilds the key of the instruction itself.

namespace yub::sc {

void LinkSrcToDef(ScInst& inst, int index, ScInst* def);
// For a source that has just been made a literal.
ScInst* KeySrcDef(ScInst& inst, int index);
ScInst* SetSrcFloatLiteralKeyed(ScInst& inst, int index, const LiteralVec4& values);
ScInst* SetSrcIntLiteralKeyed(ScInst& inst, int index, const LiteralVec4& values);
ScInst* SetSrcToDef(ScVnKey& key, int index, ScInst* def, Swizzle swizzle, bool negate);

// The instruction becomes a move: of its own source, or, without output modifiers, of another's result.
void ReplaceBySource(ScVnKey& key, int index);
void MoveFromDef(ScVnKey& key, ScInst* def, Swizzle swizzle, bool negate);

}  // namespace yub::sc
