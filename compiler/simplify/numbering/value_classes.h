#pragma once

#include "compiler/simplify/numbering/value_number.h"

// Derives the sign and the range of a result from those of its sources.

namespace yub::sc {

class ScVnKey;

enum class NumberKind : uint8_t { Unknown, Integer, Float };

// How the key's instruction takes a channel of an operand; a move takes it as what it copies.
NumberKind OperandNumberKind(const ScVnKey& key, int index, int c);

SignClass ValueSignClass(uint32_t bits, NumberKind kind);
RangeClass ValueRangeClass(uint32_t bits, NumberKind kind);

ValueClasses ClassesOfAbs(ValueClasses classes);
ValueClasses ClassesOfNegation(ValueClasses classes);
ValueClasses ClassesOfSaturation(ValueClasses classes);

// Gives the written channels entries with the classes that the opcode has whatever its sources are.
void MarkResultClassesByOpcode(ScVnKey& key);
// Stores the channel's classes in its entry. True when the instruction saturates a value that is in range already.
bool PropagateClasses(ScVnKey& key, int c);
// Fills in the classes of the key's numbered result.
void ComputeResultClasses(ScVnKey& key);

}  // namespace yub::sc
