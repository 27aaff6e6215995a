/*
 * Moves an operation with constant operands into the select that feeds it, by computing the
 * operation on both of the select's constants at compile time. Each fold function reads the
 * operation's constants from the second matched instruction and passes a lambda to one helper,
 * which writes the two results into the new select. The float fold relies on FloatFoldIsDecided
 * having accepted the match; both use the same arithmetic helper, so what was checked is what gets
 * written.
 */
#include "compiler/patterns/select_folds.h"

#include <bit>
#include <cmath>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Writes op(x) and op(y), x and y the select's constants, as the new select's two values.
template <typename Fold>
void FoldIntoSelect(PatternMatch& match, Fold fold) {
    const McInst& select = *match.SrcInst(0);
    McInst& target = *match.DstInst(0);
    target.SetSrcImm(1, fold(select.SrcImm(1)));
    target.SetSrcImm(2, fold(select.SrcImm(2)));
}

// The constant's place comes from MapOperand, since it need not be the same in each matched
// instruction.
uint32_t ConstantOf(PatternMatch& match) {
    return match.SrcInst(1)->SrcImm(match.MapOperand(1, 1));
}

// Extracts width bits from offset up, using only the low five bits of both numbers. For value
// 0xF200, offset 8 and width 8, the field is moved up by 16 to 0xF2000000 and back down by 24,
// giving 0xF2, or 0xFFFFFFF2 when signed.
uint32_t FieldOf(uint32_t value, uint32_t offset, uint32_t width, bool isSigned) {
    offset &= 31;
    width &= 31;
    // A width of 32 also lands here, as its low five bits are zero. Leaving early avoids a shift
    // by 32 below, which C++ does not define.
    if (width == 0) {
        return 0;
    }
    if (offset + width < 32) {
        const uint32_t placed = value << (32 - width - offset);
        return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(placed) >> (32 - width)) : placed >> (32 - width);
    }
    // The field reaches or passes bit 31, so one shift right is enough: offset 28 with width 8
    // gives just the top four bits.
    return isSigned ? static_cast<uint32_t>(static_cast<int32_t>(value) >> offset) : value >> offset;
}

// A zero exponent means zero or a denormal; either way only the sign is kept, so 0x80000001
// becomes 0x80000000.
uint32_t FlushedF32(uint32_t bits) {
    return (bits & 0x7F800000) == 0 ? bits & 0x80000000 : bits;
}

// Whether a mode flushes denormal results: always, never, or as the mode register happens to say.
std::optional<bool> FlushesResults(DenormMode mode) {
    switch (mode) {
    case DenormMode::FlushBoth:
    case DenormMode::FlushOutputOnly:
    case DenormMode::FlushOutput: return true;
    case DenormMode::FlushInputOnly:
    case DenormMode::AllowBoth:
    case DenormMode::AllowOutput: return false;
    default: return std::nullopt;
    }
}

uint32_t FloatFold(bool isAdd, uint32_t constant, uint32_t z, bool flushInputs, bool flushResults) {
    if (flushInputs) {
        constant = FlushedF32(constant);
        z = FlushedF32(z);
    }
    const float a = std::bit_cast<float>(constant), b = std::bit_cast<float>(z);
    const uint32_t folded = std::bit_cast<uint32_t>(isAdd ? a + b : a * b);
    return flushResults ? FlushedF32(folded) : folded;
}

// With the sign removed, infinity is exactly 0x7F800000 and anything above it is a NaN.
bool IsNan(uint32_t bits) {
    return (bits & 0x7FFFFFFF) > 0x7F800000;
}

}  // namespace

void FoldAndIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [z](uint32_t x) { return x & z; });
}

void FoldOrIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [z](uint32_t x) { return x | z; });
}

void FoldXorIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [z](uint32_t x) { return x ^ z; });
}

void FoldNotIntoSelect(PatternMatch& match) {
    FoldIntoSelect(match, [](uint32_t x) { return ~x; });
}

void FoldAddIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [z](uint32_t x) { return x + z; });
}

// The select's value is the minuend here, and the result wraps: 3 - 5 gives 0xFFFFFFFE.
void FoldSubIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [z](uint32_t x) { return x - z; });
}

void FoldSubFromIntoSelect(PatternMatch& match) {
    // The constant is the minuend, the operation's first source.
    const uint32_t z = match.SrcInst(1)->SrcImm(0);
    FoldIntoSelect(match, [z](uint32_t x) { return z - x; });
}

bool FloatFoldIsDecided(PatternMatch& match) {
    // Where the mode leaves denormal handling open, the folded values must not depend on it; a NaN's payload is the
    // host's, which need not be the GPU's.
    const McInst& operation = *match.SrcInst(1);
    const bool isAdd = operation.Is(McOp::VAddF32);
    const DenormMode mode = operation.AsVectorAlu()->denormMode;
    const std::optional<bool> inputs = FlushesInputs(mode);
    const std::optional<bool> results = FlushesResults(mode);
    const uint32_t z = ConstantOf(match);
    for (const uint32_t i : {1u, 2u}) {
        const uint32_t x = match.SrcInst(0)->SrcImm(i);
        uint32_t first = 0;
        bool seen = false;
        // Tries each flush choice that the mode leaves open: one if it settles both inputs and
        // results, four if it settles neither. Multiplying the denormal 0x00000001 by 1.0 gives 1
        // unflushed and 0 flushed, so an open mode refuses it.
        for (const bool flushInputs : {false, true}) {
            for (const bool flushResults : {false, true}) {
                if ((inputs && *inputs != flushInputs) || (results && *results != flushResults)) {
                    continue;
                }
                const uint32_t folded = FloatFold(isAdd, x, z, flushInputs, flushResults);
                // The results are compared as bits, so +0 and -0 count as different. The seen flag
                // keeps the first result from being compared with the initial 0.
                if (IsNan(folded) || (seen && folded != first)) {
                    return false;
                }
                first = folded;
                seen = true;
            }
        }
    }
    return true;
}

void FoldFloatIntoSelect(PatternMatch& match) {
    const McInst& operation = *match.SrcInst(1);
    const bool isAdd = operation.Is(McOp::VAddF32);
    const DenormMode mode = operation.AsVectorAlu()->denormMode;
    // Where the mode is open either choice would do, because the check let through only constants
    // whose results agree under both.
    const bool flushInputs = FlushesInputs(mode).value_or(true);
    const bool flushResults = FlushesResults(mode).value_or(true);
    const uint32_t z = ConstantOf(match);
    FoldIntoSelect(match, [&](uint32_t x) { return FloatFold(isAdd, x, z, flushInputs, flushResults); });
}

void FoldSignedConversionIntoSelect(PatternMatch& match) {
    FoldIntoSelect(match,
                   [](uint32_t x) { return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(x))); });
}

// The same bits convert differently by sign: 0xFFFFFFFF becomes 4294967296.0 here but -1.0 in the
// signed fold.
void FoldUnsignedConversionIntoSelect(PatternMatch& match) {
    FoldIntoSelect(match, [](uint32_t x) { return std::bit_cast<uint32_t>(static_cast<float>(x)); });
}

void FoldShiftLeftIntoSelect(PatternMatch& match) {
    // Only the low five bits of the count are used, so 33 shifts by 1; C++ leaves a shift by 32 or
    // more undefined.
    const uint32_t z = ConstantOf(match) & 31;
    FoldIntoSelect(match, [z](uint32_t x) { return x << z; });
}

void FoldShiftRightIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match) & 31;
    FoldIntoSelect(match, [z](uint32_t x) { return x >> z; });
}

void FoldArithmeticShiftIntoSelect(PatternMatch& match) {
    const uint32_t z = ConstantOf(match) & 31;
    FoldIntoSelect(match, [z](uint32_t x) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> z); });
}

void FoldSignedFieldIntoSelect(PatternMatch& match) {
    const uint32_t offset = match.SrcInst(1)->SrcImm(1), width = match.SrcInst(1)->SrcImm(2);
    FoldIntoSelect(match, [=](uint32_t x) { return FieldOf(x, offset, width, true); });
}

void FoldUnsignedFieldIntoSelect(PatternMatch& match) {
    const uint32_t offset = match.SrcInst(1)->SrcImm(1), width = match.SrcInst(1)->SrcImm(2);
    FoldIntoSelect(match, [=](uint32_t x) { return FieldOf(x, offset, width, false); });
}

}  // namespace yub::sc
