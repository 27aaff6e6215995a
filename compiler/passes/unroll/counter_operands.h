#pragma once

#include <cstdint>

// The operands that are addressed through a loop's counter, which in a copy of the body is a known number.

namespace yub::sc {

class ScBlock;
class ScInst;
class ScLoopHeader;

// Only these loops have a counter that operands can name.
bool HasCounterOperands(const ScLoopHeader& loop);
// Turns the reads of counter-addressed constants into loads, for the targets that cannot address them so.
void MaterializeLoopIndexReads(ScBlock& block);
// Makes the instruction's counter-addressed operands name the registers that they stand for.
void ResolveRelativeSrcs(ScInst& inst, int32_t counter);

}  // namespace yub::sc
