#pragma once

// What the patterns that move sub-dword reads, dword halves and byte fields use: slices of source entries, runs of
// one bits, and byte-permute selectors.

#include <cstdint>

#include "compiler/mc/inst.h"

namespace yub::sc {

// The low 32 bits of the constant at source k of a matched node, through the node's commutation.
class PatternMatch;
uint32_t PatternConst(const PatternMatch& match, uint32_t node, uint32_t k);
uint64_t PatternConst64(const PatternMatch& match, uint32_t node, uint32_t k);

// Moves the slice that source i reads n bytes on, at 4 bytes: a constant of more than 4 bytes becomes the 4-byte
// constant of its value shifted right by 8n bits.
void AdvanceSrcBytes(McInst& inst, uint32_t i, uint32_t n);
// Whether source k of `b` reads the same operand as source 0 of `a`, from where that read ends.
bool SrcContinuesSrc0(const McInst& a, const McInst& b, uint32_t k);
// Whether the 64-bit value is one unbroken run of one bits; its lowest bit and its length. All ones is the run 0, 64.
bool IsContiguousMask64(uint32_t low, uint32_t high, uint32_t* shift, uint32_t* width);
// The byte-permute selector that takes a byte or half-word field at shiftA from the first source and one at shiftB
// from the second, and zeros elsewhere.
uint32_t PermSelectorForMasks(uint32_t shiftA, uint32_t widthA, uint32_t shiftB, uint32_t widthB);

}  // namespace yub::sc
