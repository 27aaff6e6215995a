#pragma once

// What the Check and Apply of a pattern see of a match, and the conditions that several patterns share.

#include <cstdint>
#include <optional>
#include <span>

#include "compiler/mc/inst.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/patterns/library.h"

namespace yub::sc {

class PeepholePass;
struct McUse;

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
    std::span<const McUse> UsesOf(const McOperand* operand) const;
    const McIsa& Isa() const;

    // Whether every reader of the instruction's destination 0 has the opcode; true when nothing reads it.
    bool AllUsersHaveOpcode(const McInst& inst, McOp opcode) const;
    // Whether every reader of the instruction's destination 0 is a cube-map coordinate operation; true when nothing
    // reads it.
    bool AllUsersAreCubeOps(const McInst& inst) const;
    // Whether every reader of the operand reads it as the address of a data-share instruction (its source 0).
    bool AllUsesAreLdsAddress(const McOperand* operand) const;
    // Whether the instruction neither makes a value of its own per lane nor reads one, as the pass found before it
    // matched anything.
    bool IsUniformInst(const McInst& inst) const;
    // Whether the clamp, output shift and half-precision mode of a vector move can go onto the instruction that
    // defines its source 0, which nothing else reads. Changes nothing.
    bool CanFoldOutputMods(const McInst& move) const;

    // Whether the instruction's result may differ between the lanes of a wave.
    bool IsDivergentInst(const McInst& inst) const;

    // Whether a data-share access may take a constant added to its address register into its offset: where the
    // generation applies the offset whatever the register holds, under the option, for no register, where another
    // access through the register already relies on an offset, or where the register is known to stay below 2^31.
    bool MemOffsetFoldOk(const McInst& ds, const McOperand* address) const;
    // Whether the address and offset of a data-share access may add up past 2^32, as a negative constant folded into
    // the offset makes them: where the generation adds them modulo 2^32, or under the option. Elsewhere the register's
    // part is checked against the window by itself, and the access before the fold is outside it.
    bool DsOffsetMayWrap(const McInst& ds) const;
    // The same for a pair form, whose two offsets, raised by the low 32 bits of the constant in bytes, must stay whole
    // multiples of the access's unit and below 256 units.
    bool LdsOffsetsFit(const McInst& ds, const McOperand* address, uint64_t constant) const;
    // Whether no reader of the operand reads any byte of [first, end).
    bool NoUseInByteRange(const McOperand* operand, uint32_t first, uint32_t end) const;
    // A constant, or a value that is the same in every lane.
    bool IsUniformOperand(const McOperand* operand) const;
};

// Puts the move's clamp, output shift and half-precision mode onto the instruction that defines its source 0, and
// clears them on the move. Only after CanFoldOutputMods.
void PatternFoldOutputMods(McInst& move, const ScCompiler& compiler);

// Whether a clamp of the instruction's result between two single-precision constants (low 32 bits of each, in either
// order) does nothing beyond what the instruction's clamp bit and output shift already give.
bool ClampRangeMatches(const McInst& inst, uint64_t x, uint64_t y);

// Whether the 64-bit value is one run of one bits: `shift` its lowest bit, `width` its length. False for 0.
bool IsContiguousMask64(uint32_t lo, uint32_t hi, uint32_t* shift, uint32_t* width);

// Whether an instruction that is not a scalar-unit one reads no vector register, so the scalar unit could do it.
bool HasNoVectorRegSrc(const McInst& inst);

// The unit of a data-share access's offsets, as a power of two of bytes: 2 and 3 for the 4- and 8-byte reads and
// writes and their pairs, 8 and 9 for the pairs that stride by 64 elements, 1 for the 16-bit forms, else 0.
uint32_t LdsAccessSizeCode(const McInst& inst);
// The same, and for the exchange pairs the unit of their elements.
uint32_t LdsPairUnitCode(const McInst& inst);

// The fields of a buffer access that a replacement access takes over: its ordering, atomic operation, stride, cache
// and scratch flags, range check and whether it is skipped for an empty descriptor; with its offset and its
// addressing, with its offset only, or with its offset raised by the low 32 bits of `delta`.
void CopyBufferFields(const McInst& from, McInst& to);
void CopyBufferFieldsKeepAddressing(const McInst& from, McInst& to);
void CopyBufferFieldsAddOffset(const McInst& from, McInst& to, int64_t delta);
// Every attribute that the memory classes of both accesses have in common, onto the second: ordering; for data-share
// accesses the two offsets, atomic operation, data-share choice and quad swizzle; for buffer and flat accesses the
// offset, atomic operation and cache flags, then for buffer accesses the stride, addressing, scratch flag, range check
// and, between loads, whether the data goes to the data share, and for typed ones the formats. Whether an empty
// descriptor skips the access goes along in every case.
void CopyMemAttrsAll(const McInst& from, McInst& to);

// The operands of the accesses that a data-share pair access is taken apart into. Around `pair`: the readers of the
// first and the second dword of its source 0 (each may be null) read 4 bytes from where its slice starts and 4
// further on; `takesOffset1` (may be null) takes the pair's second offset as its source 1 where that offset is not 0,
// and `takesOffset0` the first; `narrowed` takes the size of `narrowFrom`'s destination, and `narrowFrom` then reads
// that many bytes of its source 0.
void PatternSplitLdsPair(const McInst& pair, McInst* firstDword, McInst* secondDword, McInst* takesOffset1,
                         McInst& takesOffset0, McInst& narrowed, McInst& narrowFrom);
// The same where the pair itself keeps the first dword of its source 0: `secondDword` (may be null) reads the dword
// after the one it read, `takesConstant` (may be null) takes the 64-bit constant as its source 1.
void PatternSplitLdsPairB(McInst& pair, McInst* secondDword, McInst* takesConstant, uint64_t constant, McInst& narrowed,
                          McInst& narrowFrom);

// The scalar load that stands for a uniform buffer load: the readers of the index and byte offset take their dwords of
// the address, the multiply the stride, the add the immediate offset, and the load the size of the merge's result.
void FillScalarBufferLoad(const McInst& load, McInst* indexReader, McInst* offsetReader, McInst* multiply,
                          McInst& offsetAdd, McInst& scalarLoad, McInst& merge);
// The same for a load from a 64-bit address: the readers take its two dwords, the add the constant.
void FillScalarLoad64(McInst& low, McInst* high, McInst* add, uint32_t constant, McInst& scalarLoad, McInst& merge);
// Whether a buffer load whose value an LDS store writes may write the LDS itself.
bool CheckLdsDirectLoad(const PatternMatch& match, const McInst& load, const McInst& store, const McOperand* base);

// A byte-permute selector that takes the byte or half-word field at shiftA from the first source and that at shiftB
// from the second, and zeros elsewhere.
uint32_t PermSelectorForMasks(uint32_t shiftA, uint32_t widthA, uint32_t shiftB, uint32_t widthB);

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
// The ordered relation that holds also where an operand is a NaN: greater becomes not less or equal, and so on. Never
// for the other conditions.
McCond CondOrUnordered(McCond cond);
// The condition that holds exactly where the compare's own fails: float compares take the unordered forms.
McCond CondInvert(const McInst& compare);

// The mode that keeps only what the given one asks of the inputs.
DenormMode ModeInputOnly(DenormMode mode);
// Whether the opcode's results follow the denormal mode, as the patterns that narrow a mode may rely on: minimums and
// maximums are left out, whose handling of denormals no mode settles here.
bool IsModeSensitiveOpcode(const McIsa& isa, McOp opcode);

// Every attribute of an image instruction, onto another: its dimension, channels, caching and sampling fields, and
// whether a missing resource skips it.
void CopyImageAttributes(const McInst& from, McInst& to);

// The single-precision bits of the half-precision value in the low 16 bits, exactly; a NaN keeps its payload.
uint32_t HalfBitsToFloatBits(uint32_t value);

// Whether a denormal mode flushes single-precision inputs: always, never, or as the mode register happens to say.
std::optional<bool> FlushesInputs(DenormMode mode);

}  // namespace yub::sc
