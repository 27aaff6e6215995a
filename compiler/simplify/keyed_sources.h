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

// What a move builder keeps of the tied last source that the instruction had.
struct SavedTiedSource {
    bool present = false;
    ScInst* def = nullptr;  // The key's definition of the record.
    OperandRecord record;
};

// Outside global-table mode, remembers the tied last source; in it, the record stays where it is and nothing is kept.
SavedTiedSource SaveTiedSource(const ScVnKey& key);
// Puts a remembered tied source back as source 2 of the move, and gives the key its definition there; with none, the
// move keeps source 1 alone.
void RestoreTiedSource(ScVnKey& key, const SavedTiedSource& saved);

// The instruction becomes a move: of its own source, or, without output modifiers, of another's result.
void ReplaceBySource(ScVnKey& key, int index);
void MoveFromDef(ScVnKey& key, ScInst* def, Swizzle swizzle, bool negate);

}  // namespace yub::sc
