#pragma once

// What the Check and Apply of a pattern see of a match, and the conditions that several patterns share.

#include <cstdint>
#include <optional>

#include "compiler/mc/inst.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/library.h"

namespace yub::sc {

class PeepholePass;

class PatternMatch {
public:
    ScCompiler* compiler = nullptr;
    PeepholePass* pass = nullptr;
    const PeepholePattern* pattern = nullptr;
    int32_t gain = INT32_MIN;
    int32_t realisedGain = 0;
    int32_t chosenAlt = -1;
    uint32_t variant = 0;

    // The instruction matched by source node i; in Apply also the one made for target node i.
    McInst* SrcInst(uint32_t i) const;
    McInst* DstInst(uint32_t i) const;
    // The position in SrcInst(i) of the pattern's source k of node i.
    uint32_t MapOperand(uint32_t i, uint32_t k) const;
    bool Swapped(uint32_t i) const;
    // The uses of an operand in the function.
    size_t UseCount(const McOperand* operand) const;
    // Whether no use of the operand reads a byte of [first, end).
    bool NoUseInByteRange(const McOperand* operand, uint32_t first, uint32_t end) const;
    const McIsa& Isa() const;
};

// The float-mode algebra of the denormal modes, as sets of admitted concrete modes.
bool FloatModeCompat(DenormMode mode, DenormMode admitting);
// The mode whose set is the meet of the two, or Unset (with `ok` false) where there is none.
DenormMode FloatModeFuse(DenormMode a, DenormMode b, bool* ok = nullptr);
// The mode of one instruction that stands for two, by the classes of their modes.
DenormMode FloatModeCombine(DenormMode first, DenormMode second);

// Source 0 of `target` gets the modifiers of a factor read through a product: those of source i of the multiply and
// those with which source j of its reader reads the product.
void PatternCombineMulModifiers(const McInst& multiply, uint32_t i, const McInst& reader, uint32_t j, McInst& target);

// Whether the value certainly is +0.0 or a float of magnitude at least 2^23, and so whole.
bool IsWideWholeFloat(const McInst& inst, uint32_t i);

// Whether a 32-bit value certainly equals its own sign- or zero-extension from bit n - 1. False where nothing is known.
bool OperandFitsSigned(const McOperand* operand, uint32_t n);
bool OperandFitsUnsigned(const McOperand* operand, uint32_t n);
bool InstResultFitsSigned(const McInst& inst, uint32_t n);
bool InstResultFitsUnsigned(const McInst& inst, uint32_t n);

// a cond b on constant operands of a compare opcode, 64-bit values with the low word first. Integer compares read the
// low 16 or 32 bits or all 64 as their opcode says; float compares flush denormal operands to zeros of their sign when
// `flush` is set and follow the IEEE ordering (the "not" conditions hold for NaN operands). Other opcodes give false.
bool PatternEvalCompare(McOp opcode, McCond cond, uint64_t a, uint64_t b, bool flush, bool quiet);
// The same for a matched compare, in its denormal mode. No value where the outcome turns on denormal handling that the
// compare's mode leaves open.
std::optional<bool> PatternEvalCompareInst(const McInst& compare, McCond cond, uint64_t a, uint64_t b);
// The compare's own condition on four constant pairs: bit 0 (a, c), bit 1 (a, d), bit 2 (b, c), bit 3 (b, d).
std::optional<uint32_t> PatternCompareTruthTable(const McInst& compare, uint64_t a, uint64_t b, uint64_t c, uint64_t d);
// The condition that holds exactly where the compare's own fails: float compares take the unordered forms.
McCond CondInvert(const McInst& compare);

// Whether a denormal mode flushes single-precision inputs: always, never, or as the mode register happens to say.
std::optional<bool> FlushesInputs(DenormMode mode);

}  // namespace yub::sc
