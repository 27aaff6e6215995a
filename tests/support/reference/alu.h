#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "driver/shaderxlate/dxbc/tokens.h"
#include "tests/support/reference/value.h"

namespace yub::test::reference {

// What a source's negate and absolute-value modifiers act on.
enum class SourceType { Float, Integer, Double };
SourceType SourceTypeOf(dxbc::Opcode opcode, unsigned source);

// dxbc::InfoOf(opcode).destinations, looked up in a table.
unsigned DestinationCount(dxbc::Opcode opcode);

// The bits that every word an integer instruction may read for `value` has clear and set: of a float interval, those
// that the patterns of its floats share.
Value::KnownBits KnownBitsOfWords(const Value& value);

// The results of `function` over the bit patterns that `value` may hold, where they are few; else undefined.
Value OfEachPattern(const Value& value, uint32_t (*function)(uint32_t));

// The result of an integer instruction whose two sources are one and the same value, where that result does not
// depend on the value (a comparison of it with itself) or is the value (its minimum with itself); else nothing.
std::optional<Value> OfOneValueTwice(dxbc::Opcode opcode, const Value& value);

// The result of an integer instruction (`second` for its second destination) where some of `sources` are one and the
// same value read again: `sameAs` gives for each source the first source that it repeats, or itself. The result is
// taken over the patterns of the values that are distinct, each repeat with the pattern of its first; nothing where
// the patterns are too many, or no source repeats another.
std::optional<Value> OfSharedOperands(dxbc::Opcode opcode, bool second, std::span<const Value> sources,
                                      const std::array<uint8_t, 4>& sameAs);

// Runs of words, from the least up, that hold every word that `value` may be, where it is an exact word, a range of
// integers, a set of words, a float interval or a lost set that has an end (the numbers within its ends); nothing for
// other values.
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> PatternRuns(const Value& value);

// The value for each destination of an instruction that only computes. Throws for any other instruction.
std::vector<Vec4> EvaluateAlu(dxbc::Opcode opcode, std::span<const Vec4> sources, uint32_t writeMask, bool saturate);

// The same for the instructions on doubles, which have one destination.
bool IsDoubleOpcode(dxbc::Opcode opcode);
Vec4 EvaluateDouble(dxbc::Opcode opcode, std::span<const Vec4> sources, uint32_t writeMask, bool saturate);
// The words of a saturated double that the run does not know: a double from +0 to 1, or -0. The high word is one of
// those doubles' high words, and the low word any, but 0 where the high word is 1.0's or -0's, which a comparison of
// the low word just before the high one checks (TexelChoiceCheck).
Value SaturatedDoubleLow();
const Value& SaturatedDoubleHigh();

// What an operation that may not be fused with the one that computed `value` sees: the rounded float, without its
// rounding error.
Value Settled(const Value& value);

// `condition ? a : b` on the condition's bits.
Value Select(const Value& condition, const Value& a, const Value& b);

}  // namespace yub::test::reference
