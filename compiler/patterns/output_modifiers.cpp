/*
 * Turns a multiply by a power of two, a self-add or a clamping median into a move with output
 * modifiers, and folds a move's output shift into an add. The shift is an exponent held in omod:
 * -1 halves, 0 leaves the value, 1 and 2 multiply by two and four. A check decides from the
 * matched instructions; the apply recomputes the same numbers and writes them to the target
 * without testing their range again.
 */
#include "compiler/patterns/output_modifiers.h"

#include <bit>
#include <cmath>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

// Here k is a position in the pattern, which MapOperand translates to the matched instruction's
// own source index.
float ConstF32(const PatternMatch& match, uint32_t node, uint32_t k) {
    return std::bit_cast<float>(match.SrcInst(node)->SrcImm(match.MapOperand(node, k)));
}

bool ShiftFits(int32_t shift) {
    return shift >= -1 && shift <= 2;
}

// The output shift that multiplying by the constant amounts to; none for other factors.
std::optional<int32_t> PowerOfTwoShift(float factor) {
    if (factor == 0.5f) {
        return -1;
    }
    if (factor == 1.0f) {
        return 0;
    }
    if (factor == 2.0f) {
        return 1;
    }
    if (factor == 4.0f) {
        return 2;
    }
    return std::nullopt;
}

// Here first and second are positions in the instruction itself, not passed through MapOperand.
// They name the bounds; the remaining source is the value being clamped.
bool Med3ClampCheck(PatternMatch& match, uint32_t first, uint32_t second) {
    const McInst& median = *match.SrcInst(0);
    return ClampRangeMatches(median, median.SrcImm64(first), median.SrcImm64(second));
}

void SetMoveModifiers(PatternMatch& match, bool clamp, int32_t shift) {
    McVopInst& move = Vop(match.DstInst(0));
    move.clamp = clamp;
    // The narrowing cast tests nothing, so the range of the shift rests on the caller.
    move.omod = static_cast<int8_t>(shift);
}

// The float-mode tables of a move's output shift folded into an add, by the add's denormal mode; -1 for none.
constexpr int8_t kAddShift[10] = {-1, -1, -1, 3, 4, 7, -1, 7, 3, 4};
// Indexed by the add's denormal mode as a number, which must therefore be below 10. In this table,
// kAddShift and kDenormalConstant just the sign of an entry is read; kShiftedMode also supplies
// the new mode.
constexpr int8_t kMoveShift[10] = {-1, 1, -1, 3, -1, 8, 1, 3, 8, -1};
constexpr int8_t kDenormalConstant[10] = {-1, -1, 2, -1, 4, 9, 2, 4, -1, 9};
constexpr int8_t kShiftedMode[10] = {-1, 1, 2, -1, -1, 6, 6, -1, 1, 2};

// Zero does not count: its mantissa is zero as well as its exponent. The sign bit is ignored.
bool IsDenormal(uint32_t bits) {
    return (bits & 0x7F800000) == 0 && (bits & 0x007FFFFF) != 0;
}

struct ShiftIntoAdd {
    int32_t moveShift;
    uint32_t mode;
    uint32_t constant;
    int32_t shift;  // Of the new add.
};

ShiftIntoAdd ReadShiftIntoAdd(const PatternMatch& match) {
    const McVopInst& move = Vop(match.SrcInst(0));
    const McVopInst& add = Vop(match.SrcInst(1));
    ShiftIntoAdd s;
    s.moveShift = move.omod;
    s.mode = static_cast<uint32_t>(add.denormMode);
    s.constant = add.SrcImm(match.MapOperand(1, 1));
    // The add's own shift joins the sum where the kAddShift entry is negative. With 1 on the move
    // and 1 on the add, the new shift is 2 in such a mode and 1 in the others.
    s.shift = s.moveShift + (kAddShift[s.mode] < 0 ? add.omod : 0);
    return s;
}

// A move with an output shift reads a denormal as zero; an operation that keeps denormal inputs does not.
bool FlushesDenormalInputs(const McInst& inst) {
    // An empty answer counts as not flushing, so a shifted result is refused when the mode leaves
    // the question open.
    return FlushesInputs(inst.AsVectorAlu()->denormMode).value_or(false);
}

}  // namespace

bool MovModifierFoldCheck(PatternMatch& match) {
    return match.CanFoldOutputMods(*match.SrcInst(0));
}

void MovModifierFoldApply(PatternMatch& match) {
    PatternFoldOutputMods(*match.SrcInst(0), *match.compiler);
}

bool MulByPowerOfTwoCheck(PatternMatch& match) {
    const std::optional<int32_t> k = PowerOfTwoShift(ConstF32(match, 0, 1));
    // A shift already on the multiply adds to that of the constant: omod 1 with factor 2.0 gives
    // 2, which fits, while 4.0 gives 3 and is refused. A sum of 0 needs no flushing, as the move
    // then has no shift.
    const int32_t shift = k ? Vop(match.SrcInst(0)).omod + *k : 0;
    return k && ShiftFits(shift) && (shift == 0 || FlushesDenormalInputs(*match.SrcInst(0)));
}

void MulByPowerOfTwoApply(PatternMatch& match) {
    const McVopInst& multiply = Vop(match.SrcInst(0));
    // The optional is dereferenced untested, so MulByPowerOfTwoCheck must have passed.
    SetMoveModifiers(match, multiply.clamp, multiply.omod + *PowerOfTwoShift(ConstF32(match, 0, 1)));
}

bool AddSelfCheck(PatternMatch& match) {
    const int32_t shift = Vop(match.SrcInst(0)).omod;
    // Since x + x doubles, the final shift is omod + 1 and the bounds are those of ShiftFits moved
    // down by one. At omod -1 halving and doubling cancel, which leaves an unshifted move.
    return shift >= -2 && shift <= 1 && (shift == -1 || FlushesDenormalInputs(*match.SrcInst(0)));
}

void AddSelfApply(PatternMatch& match) {
    const McVopInst& add = Vop(match.SrcInst(0));
    SetMoveModifiers(match, add.clamp, add.omod + 1);
}

bool Med3ClampLastBoundsCheck(PatternMatch& match) {
    return Med3ClampCheck(match, 1, 2);
}

bool Med3ClampOuterBoundsCheck(PatternMatch& match) {
    return Med3ClampCheck(match, 0, 2);
}

bool Med3ClampFirstBoundsCheck(PatternMatch& match) {
    return Med3ClampCheck(match, 0, 1);
}

bool Med3ModifiedClampCheck(PatternMatch& match) {
    const McVopInst& median = Vop(match.SrcInst(0));
    return median.HasOutputModifiers() && Med3ClampCheck(match, 0, 1);
}

// Keeps the matched shift beside the clamp, where ClampResultApply writes 0.
void CopyOutputShiftApply(PatternMatch& match) {
    SetMoveModifiers(match, true, Vop(match.SrcInst(0)).omod);
}

void ClampResultApply(PatternMatch& match) {
    SetMoveModifiers(match, true, 0);
}

// The fold rewrites (x * 4) + 1.0 as (x + 0.25) * 4: the shift moves behind the add, and the
// constant is scaled by its inverse.
bool MovShiftIntoAddCheck(PatternMatch& match) {
    const ShiftIntoAdd s = ReadShiftIntoAdd(match);
    if (s.moveShift != 0 && kMoveShift[s.mode] < 0) {
        return false;
    }
    if (kDenormalConstant[s.mode] < 0 && !IsDenormal(s.constant)) {
        if (!ShiftFits(s.moveShift)) {
            return false;
        }
        // Positive shifts scale the constant down. The smallest normal number, 0x00800000, turns
        // denormal when halved and is refused; zero stays zero and passes.
        if (s.moveShift > 0) {
            const float scaled = std::bit_cast<float>(s.constant) * (s.moveShift == 1 ? 0.5f : 0.25f);
            if (IsDenormal(std::bit_cast<uint32_t>(scaled))) {
                return false;
            }
        }
    }
    if (s.shift != 0 && kShiftedMode[s.mode] < 0) {
        return false;
    }
    return ShiftFits(s.shift);
}

void MovShiftIntoAddApply(PatternMatch& match) {
    const ShiftIntoAdd s = ReadShiftIntoAdd(match);
    McVopInst& add = Vop(match.DstInst(0));
    add.omod = static_cast<int8_t>(s.shift);
    uint32_t constant = s.constant;
    if (kDenormalConstant[s.mode] < 0 && IsDenormal(constant)) {
        // Keeping the sign bit turns a negative denormal into -0.0, which scaling leaves as it is.
        constant &= 0x80000000;
    }
    const float scale = s.moveShift == -1 ? 2.0f : s.moveShift == 1 ? 0.5f : s.moveShift == 2 ? 0.25f : 1.0f;
    const float scaled = std::bit_cast<float>(constant) * scale;
    if (s.shift != 0) {
        add.denormMode = static_cast<DenormMode>(kShiftedMode[s.mode] < 0 ? 0 : kShiftedMode[s.mode]);
    } else {
        add.denormMode = static_cast<DenormMode>(s.mode);
    }
    add.SetSrcImmF32(1, scaled);
}

}  // namespace yub::sc
