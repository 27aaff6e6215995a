// The rewrite hooks of the add, integer, bitwise and minimum and maximum opcodes. The VLIW targets call a hook for an
// instruction alone (no reader) and for each edge to a reader; a hook answers whether to call it again, whether it
// made progress, and whether the caller's generic follow-up rewrites may still run. Only the targets' per-use
// optimisation calls them, so nothing here runs on the machine-instruction road.

#include "compiler/simplify/expand/rewrite_hooks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

using enum IrOp;

// The answers of the hooks.
constexpr RewriteResult kNothing{.allowFollowUps = false};
constexpr RewriteResult kAgain{.callAgain = true, .allowFollowUps = false};
constexpr RewriteResult kAgainWithProgress{.callAgain = true, .progress = true, .allowFollowUps = false};

constexpr uint32_t kFloatSignBit = 0x80000000;

// Makes `inst`'s source read what `from`'s source `fromIndex` reads, seen through `swizzle` (the swizzle through
// which `inst` read `from`).
void ReadThrough(ScInst& inst, int index, const ScInst& from, int fromIndex, Swizzle swizzle) {
    const OperandRecord record = from.Src(fromIndex);
    inst.RedirectSrcRemovingOld(index, record.def);
    OperandRecord& src = inst.Src(index);
    src.value = record.value;
    src.kind = record.kind;
    src.number = record.number;
    src.CopyModsAndSwizzle(record);
    src.swizzle = SwizzleCompose(record.swizzle, swizzle);
}

// The source is the constant `value` in every channel that the instruction computes.
bool IsUniformConstant(const ScInst& inst, int index, uint32_t value) {
    LiteralComponent constant;
    return inst.GetSrcScalarConstant(index, inst.writeMask, constant) && constant.bits == value;
}

// A definition whose value can be looked through: no output modifier, no modified source, and every channel that
// `user` reads through `index` written by it.
bool IsTransparentDef(const ScInst& user, int index, const ScInst* def, IrOp opcode) {
    if (!def || !def->Is(opcode) || def->HasOutputModifiers() || user.SrcHasModifier(index)) {
        return false;
    }
    for (int i : def->OwnSrcIndices()) {
        if (def->SrcHasModifier(i)) {
            return false;
        }
    }
    return user.SrcReadsOnlyWrittenChannels(index);
}

// a + (0 - b) becomes a - b.
bool AddOfNegatedToSub(ScInst& inst) {
    for (int k : inst.OwnSrcIndices()) {
        ScInst* negation = inst.GetOperandDef(k);
        if (!negation || !negation->Is(SubI32) || !IsUniformConstant(*negation, 1, 0)) {
            continue;
        }
        if (!IsTransparentDef(inst, k, negation, SubI32)) {
            return false;
        }
        inst.SetOpcode(SubI32);
        ReadThrough(inst, k, *negation, 2, inst.GetSrcSwizzle(k));
        if (k == 1) {
            inst.SwapOperands(1, 2);
        }
        return true;
    }
    return false;
}

// a + (mask AND 1) becomes a - mask, for a compare's mask of all ones or zero.
bool AddOfMaskBitToSub(ScInst& inst) {
    for (int k : inst.OwnSrcIndices()) {
        ScInst* bit = inst.GetOperandDef(k);
        if (!IsTransparentDef(inst, k, bit, And) || !IsUniformConstant(*bit, 2, 1)) {
            continue;
        }
        const ScInst* mask = bit->GetOperandDef(1);
        if (!mask || !mask->Is(CmpEqF32, CmpNeF32, CmpGtF32, CmpGeF32) || !bit->SrcReadsOnlyWrittenChannels(1)) {
            continue;
        }
        inst.SetOpcode(SubI32);
        if (k == 1) {
            inst.SwapOperands(1, 2);
        }
        ReadThrough(inst, 2, *bit, 1, inst.GetSrcSwizzle(2));
        return true;
    }
    return false;
}

// 0 - (0 - x) becomes a move of x.
bool NegateOfNegateToMove(ScInst& inst) {
    ScInst* negation = inst.GetOperandDef(2);
    if (!IsUniformConstant(inst, 1, 0) || !IsTransparentDef(inst, 2, negation, SubI32) ||
        !IsUniformConstant(*negation, 1, 0)) {
        return false;
    }
    ReadThrough(inst, 2, *negation, 2, inst.GetSrcSwizzle(2));
    inst.ReplaceByMoveOfSrc(2, false);
    return true;
}

// a - (0 - x) becomes a + x.
bool SubOfNegatedToAdd(ScInst& inst) {
    ScInst* negation = inst.GetOperandDef(2);
    if (!IsTransparentDef(inst, 2, negation, SubI32) || !IsUniformConstant(*negation, 1, 0)) {
        return false;
    }
    inst.SetOpcode(AddI32);
    ReadThrough(inst, 2, *negation, 2, inst.GetSrcSwizzle(2));
    return true;
}

// 0 - (a - b) becomes b - a.
bool NegateOfSubToSub(ScInst& inst) {
    ScInst* difference = inst.GetOperandDef(2);
    if (!IsUniformConstant(inst, 1, 0) || !IsTransparentDef(inst, 2, difference, SubI32)) {
        return false;
    }
    const Swizzle through = inst.GetSrcSwizzle(2);
    ReadThrough(inst, 1, *difference, 2, through);
    ReadThrough(inst, 2, *difference, 1, through);
    return true;
}

// A low-half multiply of two values that fit in 24 signed bits becomes the 24-bit multiply, which reads per channel:
// the one-channel multiply reads its first operand in component 3 and its second in component 0, and the 24-bit one
// reads them in each channel it writes.
bool MulToMul24(ScInst& inst) {
    const ScInst* a = inst.GetOperandDef(1);
    const ScInst* b = inst.GetOperandDef(2);
    if (!a || !b || inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() || inst.writeMask.Written().Count() == 0) {
        return false;
    }
    const int fromA = inst.GetSrcSwizzleComp(1, kChannelW);
    const int fromB = inst.GetSrcSwizzleComp(2, kChannelX);
    if (fromA >= kNumChannels || fromB >= kNumChannels || !a->FitsSignedBits(fromA, 24) ||
        !b->FitsSignedBits(fromB, 24)) {
        return false;
    }
    // Every written channel takes the one product, as the one-channel multiply gave it to them all.
    Swizzle readA = kUnusedSwizzle;
    Swizzle readB = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        readA[c] = static_cast<uint8_t>(fromA);
        readB[c] = static_cast<uint8_t>(fromB);
    }
    inst.SetOpcode(MulI24);
    inst.SetSrcSwizzle(1, readA);
    inst.SetSrcSwizzle(2, readB);
    return true;
}

// max(min(x, 1.0), 0.0) and min(max(x, 0.0), 1.0) become a saturated move of x. A NaN x gives 0 from the saturation
// but depends on the operand order in the legacy minimum and maximum, so only where the instruction may be computed
// inexactly; the bounds must be exactly +0.0 and 1.0.
bool ClampToSaturate(ScInst& inst, ScCompiler& compiler) {
    constexpr uint32_t kZero = 0x00000000;
    constexpr uint32_t kOne = 0x3F800000;
    const bool isMax = inst.Is(MaxLegacyF32);
    const IrOp inner = isMax ? MinLegacyF32 : MaxLegacyF32;
    const uint32_t outerBound = isMax ? kZero : kOne;
    const uint32_t innerBound = isMax ? kOne : kZero;
    if (compiler.RequiresIeeeFor(inst) || inst.HasOutputModifiers() || inst.NumUntiedSrcs() != 2) {
        return false;
    }
    for (int k : {1, 2}) {
        ScInst* clamp = inst.GetOperandDef(k);
        if (!IsUniformConstant(inst, 3 - k, outerBound) || !IsTransparentDef(inst, k, clamp, inner) ||
            clamp->NumUntiedSrcs() != 2 || compiler.RequiresIeeeFor(*clamp)) {
            continue;
        }
        for (int j : {1, 2}) {
            if (!IsUniformConstant(*clamp, 3 - j, innerBound) || !clamp->GetOperandDef(j)) {
                continue;
            }
            ++inst.Cfg()->expandStatistics.clampsToSaturate;
            ReadThrough(inst, k, *clamp, j, inst.GetSrcSwizzle(k));
            inst.ReplaceByMoveOfSrc(k, false);
            inst.SetFlag(InstFlag::Saturate);
            return true;
        }
    }
    return false;
}

// The conversions look back through at most four partial writes that write none of the channels read, to the prior
// value each ties; a value further back is not taken.
constexpr int kMaxPartialWriteSteps = 4;

bool WithinPartialWriteSteps(const ScInst* def, Swizzle order) {
    const ChannelFlags read = SwizzleChannelsRead(order);
    for (int steps = 0; def; ++steps) {
        if (!(read & WriteMaskToChannelFlags(def->writeMask)).Empty()) {
            return true;
        }
        if (steps == kMaxPartialWriteSteps) {
            return false;
        }
        def = def->GetTiedDef();
    }
    return false;
}

// A conversion to an integer of a conversion from one becomes a move of the integer, when the integer fits in 24 bits
// and so converts to a float exactly. A conversion to unsigned gives 0 for a negative float, so it undoes only the
// conversion from unsigned.
bool ConvertOfConvertedInt(ScInst& inst, ScCompiler& compiler) {
    const int channel = WriteMaskSingleChannel(inst.writeMask);
    ScInst* read = inst.GetOperandDef(1);
    if (channel < 0 || !read || inst.HasOutputModifiers() || inst.SrcHasModifier(1) || inst.NumUntiedSrcs() != 1) {
        return false;
    }
    const bool oneChannel = compiler.Target().GetOpcodeTable().IsOneChannel(inst.Opcode());
    Swizzle swizzle = kUnusedSwizzle;
    swizzle[channel] = inst.GetSrcSwizzleComp(1, oneChannel ? kChannelW : channel);
    if (!WithinPartialWriteSteps(read, swizzle)) {
        return false;
    }
    ScInst* conversion = ScInst::ResolveReadDef(read, swizzle);
    const bool fromSigned = conversion && conversion->Is(CvtI32ToF32);
    if (!conversion || !(fromSigned || conversion->Is(CvtU32ToF32)) || (fromSigned && inst.Is(CvtF32ToU32)) ||
        conversion->HasOutputModifiers() || conversion->SrcHasModifier(1) || !swizzle.Uses(channel) ||
        !conversion->writeMask.Writes(swizzle[channel]) || !conversion->GetOperandDef(1)) {
        return false;
    }
    const bool convOneChannel = compiler.Target().GetOpcodeTable().IsOneChannel(conversion->Opcode());
    const int source = conversion->GetSrcSwizzleComp(1, convOneChannel ? kChannelW : swizzle[channel]);
    const ScInst& integer = *conversion->GetOperandDef(1);
    if (source >= kNumChannels ||
        !(fromSigned ? integer.FitsSignedBits(source, 24) : integer.FitsUnsignedBits(source, 24))) {
        return false;
    }
    ++inst.Cfg()->expandStatistics.conversionsUndone;
    Swizzle moved = kUnusedSwizzle;
    moved[channel] = static_cast<uint8_t>(source);
    ReadThrough(inst, 1, *conversion, 1, kIdentitySwizzle);
    inst.SetSrcSwizzle(1, moved);
    inst.SetOpcode(Mov);
    return true;
}

// Whether `holds` holds for every channel that `inst` writes.
template <typename Predicate>
bool EveryWritten(const ScInst& inst, Predicate holds) {
    for (int c : inst.writeMask.Written()) {
        if (!holds(c)) {
            return false;
        }
    }
    return true;
}

// A term of a float sum whose conversion to an integer is the integer sum: an integral literal, or a conversion of an
// integer of 23 bits. Two such terms sum to an integer of 24 bits at most, which the float sum holds exactly.
struct IntegerTerm {
    const ScInst* literal = nullptr;
    std::array<uint32_t, kNumChannels> values{};  // Of the literal, in the channels that the conversion writes.
    OperandRecord integer;                        // Otherwise: what the conversion from an integer reads.
    bool nonNegative = true;
};

// Source `k` of `sum`, read in the conversion's channel c through sum's channel `read[c]`.
std::optional<IntegerTerm> IntegerTermOf(const ScInst& inst, const ScInst& sum, int k, Swizzle read) {
    ScInst* def = sum.GetOperandDef(k);
    if (!def || sum.SrcHasModifier(k)) {
        return std::nullopt;
    }
    IntegerTerm term;
    if (def->IsLiteralDef() && def->DstKind() != OperandKind::ScratchSlot) {
        term.literal = def;
        for (int c : inst.writeMask.Written()) {
            const int component = sum.GetSrcSwizzleComp(k, read[c]);
            if (component >= kNumChannels || !def->IsLiteralChannel(component)) {
                return std::nullopt;
            }
            // Bounded like a converted term, so that the float sum stays exact.
            const float value = std::bit_cast<float>(def->LiteralBits(component));
            if (!(value >= -0x1p22f && value < 0x1p23f) || std::trunc(value) != value) {
                return std::nullopt;
            }
            term.values[c] = static_cast<uint32_t>(static_cast<int32_t>(value));
            term.nonNegative = term.nonNegative && value >= 0;
        }
        return term;
    }
    Swizzle through = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        through[c] = sum.GetSrcSwizzleComp(k, read[c]);
    }
    if (!WithinPartialWriteSteps(def, through)) {
        return std::nullopt;
    }
    ScInst* conversion = ScInst::ResolveReadDef(def, through);
    if (!conversion || !conversion->Is(CvtI32ToF32, CvtU32ToF32) || conversion->HasOutputModifiers() ||
        conversion->SrcHasModifier(1) || !conversion->GetOperandDef(1)) {
        return std::nullopt;
    }
    const bool fromSigned = conversion->Is(CvtI32ToF32);
    const bool oneChannel = expand::IsScalarForm(*conversion);
    const ScInst& integer = *conversion->GetOperandDef(1);
    term.integer = conversion->Src(1);
    term.integer.swizzle = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        const int channel = through[c];
        const int source =
            channel < kNumChannels ? conversion->GetSrcSwizzleComp(1, oneChannel ? kChannelW : channel) : kSelectNone;
        if (source >= kNumChannels || !conversion->writeMask.Writes(channel) ||
            !(fromSigned ? integer.FitsSignedBits(source, 23) : integer.FitsUnsignedBits(source, 23))) {
            return std::nullopt;
        }
        term.integer.swizzle[c] = static_cast<uint8_t>(source);
    }
    term.nonNegative = !fromSigned;
    return term;
}

// A conversion to an integer of a float sum of integral terms becomes the integer add of the terms. A conversion to
// unsigned gives 0 for a negative sum, so only terms that cannot be negative are added for it.
bool ConvertOfIntegerSum(ScInst& inst, ScCompiler& compiler) {
    ScInst* read = inst.GetOperandDef(1);
    if (!read || inst.HasOutputModifiers() || inst.SrcHasModifier(1) || inst.NumUntiedSrcs() != 1 ||
        inst.writeMask.Written().Empty()) {
        return false;
    }
    const bool oneChannel = compiler.Target().GetOpcodeTable().IsOneChannel(inst.Opcode());
    Swizzle through = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        through[c] = inst.GetSrcSwizzleComp(1, oneChannel ? kChannelW : c);
    }
    if (!WithinPartialWriteSteps(read, through)) {
        return false;
    }
    ScInst* sum = ScInst::ResolveReadDef(read, through);
    if (!sum || !sum->Is(AddF32) || sum->HasOutputModifiers() || sum->NumUntiedSrcs() != 2 ||
        !EveryWritten(inst, [&](int c) { return through[c] < kNumChannels && sum->writeMask.Writes(through[c]); })) {
        return false;
    }
    const std::optional<IntegerTerm> terms[2] = {IntegerTermOf(inst, *sum, 1, through),
                                                 IntegerTermOf(inst, *sum, 2, through)};
    if (!terms[0] || !terms[1] || (inst.Is(CvtF32ToU32) && !(terms[0]->nonNegative && terms[1]->nonNegative))) {
        return false;
    }
    ++inst.Cfg()->expandStatistics.conversionsUndone;
    expand::ChangeOpcode(inst, AddI32);
    for (int k : {2, 1}) {
        const IntegerTerm& term = *terms[k - 1];
        if (term.literal) {
            expand::SetPerChannelInts(inst, k, term.values);
        } else {
            expand::SetSrc(inst, k, term.integer);
        }
    }
    expand::RemoveDeadChain(read);
    return true;
}

// (x AND m1) AND m2 becomes x AND (m1 AND m2).
bool AndOfAnd(ScInst& inst) {
    ScInst* inner = inst.GetOperandDef(1);
    LiteralVec4 outer;
    LiteralVec4 first;
    if (!IsTransparentDef(inst, 1, inner, And) || inst.SrcHasModifier(2) || inst.NumUntiedSrcs() != 2 ||
        !inst.GetSrcConstantVector(2, inst.writeMask, outer) || !inner->GetOperandDef(1)) {
        return false;
    }
    // The inner mask in the channels that the outer instruction reads of it.
    WriteMask innerRead;
    for (int c = 0; c < kNumChannels; ++c) {
        innerRead.Skip(c);
    }
    for (int c : inst.writeMask.Written()) {
        innerRead.Write(inst.GetSrcSwizzleComp(1, c));
    }
    if (!inner->GetSrcConstantVector(2, innerRead, first)) {
        return false;
    }
    const ChannelFlags written = inst.writeMask.Written();
    uint32_t combined[kNumChannels] = {};
    for (int c : written) {
        combined[c] = first.bits[inst.GetSrcSwizzleComp(1, c)] & outer.bits[c];
    }
    for (int c : ~written) {
        combined[c] = combined[written.First()];
    }
    ++inst.Cfg()->expandStatistics.masksCombined;
    ReadThrough(inst, 1, *inner, 1, inst.GetSrcSwizzle(1));
    inst.SetSrcSwizzle(2, IdentitySwizzleForMask(inst.writeMask));
    inst.RedirectSrcRemovingOld(2, nullptr);
    inst.SetSrcIntLiteral(2, combined[0], combined[1], combined[2], combined[3]);
    return true;
}

// ---- Masks, shifts and extracts of constants.

// What a rewrite reads through: the definition of source `index`, when it writes every channel read of it and
// neither it nor the read changes the bits. A shift of the scalar slot reads other channels than those it writes, so
// it is not read through.
ScInst* PlainBitsDef(const ScInst& inst, int index, std::initializer_list<IrOp> opcodes) {
    ScInst* def = inst.GetOperandDef(index);
    if (!def || inst.SrcHasModifier(index) || !expand::DefWritesRead(inst, index) || def->HasOutputModifiers() ||
        def->HasTiedSrc() || expand::IsScalarForm(*def) ||
        std::ranges::none_of(opcodes, [&](IrOp opcode) { return def->Is(opcode); })) {
        return nullptr;
    }
    for (int i : def->OwnSrcIndices()) {
        if (def->SrcHasModifier(i)) {
            return nullptr;
        }
    }
    return def;
}

// The integer that source `index` reads in each channel that `inst` writes, from a literal.
std::optional<std::array<uint32_t, kNumChannels>> IntsIn(const ScInst& inst, int index) {
    std::array<uint32_t, kNumChannels> values{};
    for (int c : inst.writeMask.Written()) {
        const ScInst* def = inst.GetOperandDef(index);
        const int component = inst.GetSrcSwizzleComp(index, c);
        if (!def || !def->IsLiteralDef() || inst.SrcHasModifier(index) || component >= kNumChannels ||
            !def->IsLiteralChannel(component)) {
            return std::nullopt;
        }
        values[c] = def->LiteralBits(component);
    }
    return values;
}

// The integer that source `index` of `def` reads in the channel of `def` that `inst` reads in its channel `c`
// through source `through`.
std::optional<uint32_t> IntThrough(const ScInst& inst, int through, int c, const ScInst& def, int index) {
    const int channel = inst.GetSrcSwizzleComp(through, c);
    const ScInst* literal = def.GetOperandDef(index);
    const int component = channel < kNumChannels ? def.GetSrcSwizzleComp(index, channel) : kSelectNone;
    if (!literal || !literal->IsLiteralDef() || component >= kNumChannels || !literal->IsLiteralChannel(component)) {
        return std::nullopt;
    }
    return literal->LiteralBits(component);
}

// What source `index` of `def` reads, in the channels in which `inst` reads `def` through its source `through`.
OperandRecord ReadAcross(const ScInst& inst, int through, const ScInst& def, int index) {
    OperandRecord record = def.Src(index);
    record.swizzle =
        SwizzleApplyMask(SwizzleCompose(record.swizzle, inst.GetSrcSwizzle(through)), inst.writeMask.Written());
    return record;
}

bool IsLowMask(uint32_t mask) {
    return (mask & (mask + 1)) == 0;
}

// x AND (2^n - 1) of ((x << s) >> s): the mask drops what the arithmetic shift copied of the sign, so the AND reads x.
// A mask of all ones over a shift left is the shift itself.
bool AndOfLowMask(ScInst& inst) {
    const std::optional<std::array<uint32_t, kNumChannels>> masks = IntsIn(inst, 2);
    if (!masks || inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() || inst.HasOutputModifiers() ||
        !EveryWritten(inst, [&](int c) { return IsLowMask((*masks)[c]); })) {
        return false;
    }
    ScInst* shift = PlainBitsDef(inst, 1, {ShrI32, Shl});
    if (!shift || shift->NumUntiedSrcs() != 2) {
        return false;
    }
    if (shift->Is(ShrI32)) {
        ScInst* left = PlainBitsDef(*shift, 1, {Shl});
        if (!left || left->NumUntiedSrcs() != 2) {
            return false;
        }
        for (int c : inst.writeMask.Written()) {
            const std::optional<uint32_t> right = IntThrough(inst, 1, c, *shift, 2);
            if (!right) {
                return false;
            }
            const uint32_t s = *right & 31;
            const std::optional<uint32_t> leftAmount = IntThrough(*shift, 1, inst.GetSrcSwizzleComp(1, c), *left, 2);
            if (!leftAmount || (*leftAmount & 31) != s || (s != 0 && (*masks)[c] >> (32 - s) != 0)) {
                return false;
            }
        }
        OperandRecord value = left->Src(1);
        value.swizzle = SwizzleApplyMask(
            SwizzleCompose(SwizzleCompose(value.swizzle, shift->GetSrcSwizzle(1)), inst.GetSrcSwizzle(1)),
            inst.writeMask.Written());
        ++inst.Cfg()->expandStatistics.masksCombined;
        expand::SetSrc(inst, 1, value);
        expand::RemoveDeadChain(shift);
        return true;
    }
    if (!EveryWritten(inst, [&](int c) { return (*masks)[c] == ~0u; }) || !shift->GetOperandDef(2)) {
        return false;
    }
    for (int c : inst.writeMask.Written()) {
        if (!IntThrough(inst, 1, c, *shift, 2)) {
            return false;
        }
    }
    const OperandRecord value = ReadAcross(inst, 1, *shift, 1);
    const OperandRecord amount = ReadAcross(inst, 1, *shift, 2);
    ++inst.Cfg()->expandStatistics.masksCombined;
    expand::ChangeOpcode(inst, Shl);
    expand::SetSrc(inst, 1, value);
    expand::SetSrc(inst, 2, amount);
    expand::RemoveDeadChain(shift);
    return true;
}

// The width of a mask 2^w - 1 with w from 1 to 31; none for another mask.
std::optional<uint32_t> FieldWidth(uint32_t mask) {
    if (mask == 0 || mask == ~0u || !IsLowMask(mask)) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::popcount(mask));
}

// The AND becomes the unsigned extract of the fields of what `inner` reads; `inner` goes when nothing else reads it.
void BecomeUnsignedExtract(ScInst& inst, ScInst& inner, const std::array<uint32_t, kNumChannels>& offsets,
                           const std::array<uint32_t, kNumChannels>& widths) {
    const OperandRecord value = ReadAcross(inst, 1, inner, 1);
    ++inst.Cfg()->expandStatistics.masksCombined;
    expand::ChangeOpcode(inst, BitExtractU32);
    expand::SetSrc(inst, 1, value);
    expand::SetPerChannelInts(inst, 2, offsets);
    expand::SetPerChannelInts(inst, 3, widths);
    expand::RemoveDeadChain(&inner);
}

// (x >> s) AND (2^w - 1) is the unsigned extract of w bits at s, while the field ends inside the word.
bool AndOfShiftToBitfieldExtract(ScInst& inst, ScCompiler& compiler) {
    const std::optional<std::array<uint32_t, kNumChannels>> masks = IntsIn(inst, 2);
    ScInst* shift = PlainBitsDef(inst, 1, {ShrI32, ShrU32});
    if (!compiler.Target().SupportsOpcode(BitExtractU32) || !masks || !shift || inst.NumUntiedSrcs() != 2 ||
        inst.HasTiedSrc() || inst.HasOutputModifiers() || shift->NumUntiedSrcs() != 2) {
        return false;
    }
    std::array<uint32_t, kNumChannels> offsets{};
    std::array<uint32_t, kNumChannels> widths{};
    for (int c : inst.writeMask.Written()) {
        const std::optional<uint32_t> width = FieldWidth((*masks)[c]);
        const std::optional<uint32_t> amount = IntThrough(inst, 1, c, *shift, 2);
        if (!width || !amount || *width + (*amount & 31) > 32) {
            return false;
        }
        offsets[c] = *amount & 31;
        widths[c] = *width;
    }
    BecomeUnsignedExtract(inst, *shift, offsets, widths);
    return true;
}

// A signed extract of w bits masked with 2^w - 1 is the unsigned extract. Only for a field that ends inside the word:
// one that reaches past bit 31 is the value shifted right, whose sign bits the mask would keep.
bool AndOfSignedExtractToUnsigned(ScInst& inst) {
    const std::optional<std::array<uint32_t, kNumChannels>> masks = IntsIn(inst, 2);
    ScInst* extract = PlainBitsDef(inst, 1, {BitExtractI32});
    if (!masks || !extract || inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() || inst.HasOutputModifiers() ||
        extract->NumUntiedSrcs() != 3) {
        return false;
    }
    std::array<uint32_t, kNumChannels> offsets{};
    std::array<uint32_t, kNumChannels> widths{};
    for (int c : inst.writeMask.Written()) {
        const std::optional<uint32_t> offset = IntThrough(inst, 1, c, *extract, 2);
        const std::optional<uint32_t> width = IntThrough(inst, 1, c, *extract, 3);
        if (!offset || !width || (*offset & 31) + (*width & 31) > 32 ||
            (*masks)[c] != (uint32_t{1} << (*width & 31)) - 1) {
            return false;
        }
        offsets[c] = *offset & 31;
        widths[c] = *width & 31;
    }
    BecomeUnsignedExtract(inst, *extract, offsets, widths);
    return true;
}

// One side of an OR of two masked values: the AND, what it masks (read in the OR's channels) and the mask.
struct MaskedTerm {
    ScInst* masking = nullptr;
    OperandRecord value;
    std::array<uint32_t, kNumChannels> mask{};
};

std::optional<MaskedTerm> MaskedTermOf(const ScInst& inst, int k) {
    ScInst* masking = PlainBitsDef(inst, k, {And});
    if (!masking || masking->NumUntiedSrcs() != 2 || !masking->GetOperandDef(1)) {
        return std::nullopt;
    }
    MaskedTerm term{masking, ReadAcross(inst, k, *masking, 1)};
    for (int c : inst.writeMask.Written()) {
        const std::optional<uint32_t> mask = IntThrough(inst, k, c, *masking, 2);
        if (!mask) {
            return std::nullopt;
        }
        term.mask[c] = *mask;
    }
    return term;
}

// Whether two reads give the same bits in the channels that `inst` writes: one instruction read alike, seen through
// moves and partial writes that leave the channels read alone.
bool SameBits(const ScInst& inst, const OperandRecord& a, const OperandRecord& b) {
    Swizzle first = a.swizzle;
    Swizzle second = b.swizzle;
    const ScInst* x = ScInst::ResolveReadDef(a.def, first);
    const ScInst* y = ScInst::ResolveReadDef(b.def, second);
    return x && x == y && EveryWritten(inst, [&](int c) { return first[c] == second[c]; });
}

// (x AND m1) OR (y AND m2) of constant masks: x AND (m1 OR m2) when x and y are one value, else a bit select of x
// where m1 has its bits and of y where m2, m2 being the complement of m1.
bool OrOfMaskedPair(ScInst& inst, ScCompiler& compiler) {
    if (inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() || inst.HasOutputModifiers()) {
        return false;
    }
    const std::optional<MaskedTerm> first = MaskedTermOf(inst, 1);
    const std::optional<MaskedTerm> second = first ? MaskedTermOf(inst, 2) : std::nullopt;
    if (!second) {
        return false;
    }
    const bool same = SameBits(inst, first->value, second->value);
    if (!same && !compiler.Target().SupportsOpcode(BitSelect)) {
        return false;
    }
    std::array<uint32_t, kNumChannels> combined{};
    bool allOnes = true;
    for (int c : inst.writeMask.Written()) {
        combined[c] = same ? first->mask[c] | second->mask[c] : first->mask[c];
        if (!same && ~combined[c] != second->mask[c]) {
            return false;
        }
        allOnes = allOnes && combined[c] == ~0u;
    }
    ++inst.Cfg()->expandStatistics.masksCombined;
    if (same && allOnes) {
        expand::ChangeOpcode(inst, Mov);
        expand::SetSrc(inst, 1, first->value);
    } else if (same) {
        expand::ChangeOpcode(inst, And);
        expand::SetSrc(inst, 1, first->value);
        expand::SetPerChannelInts(inst, 2, combined);
    } else {
        expand::ChangeOpcode(inst, BitSelect);
        expand::SetSrc(inst, 2, first->value);
        expand::SetSrc(inst, 3, second->value);
        expand::SetPerChannelInts(inst, 1, combined);
    }
    expand::RemoveDeadChain(first->masking);
    expand::RemoveDeadChain(second->masking);
    return true;
}

// (x AND m) << k by constants: ((w >> k) AND m) << k is w AND (m << k); and where m keeps every bit that survives the
// shift, the AND goes.
bool ShiftLeftOfMasked(ScInst& inst) {
    const std::optional<std::array<uint32_t, kNumChannels>> amounts = IntsIn(inst, 2);
    ScInst* masking = PlainBitsDef(inst, 1, {And});
    if (expand::IsScalarForm(inst) || !amounts || !masking || inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() ||
        inst.HasOutputModifiers() || masking->NumUntiedSrcs() != 2) {
        return false;
    }
    std::array<uint32_t, kNumChannels> masks{};
    for (int c : inst.writeMask.Written()) {
        const std::optional<uint32_t> mask = IntThrough(inst, 1, c, *masking, 2);
        if (!mask) {
            return false;
        }
        masks[c] = *mask;
    }
    if (ScInst* right = PlainBitsDef(*masking, 1, {ShrI32, ShrU32}); right && right->NumUntiedSrcs() == 2) {
        std::array<uint32_t, kNumChannels> shifted{};
        bool matches = true;
        for (int c : inst.writeMask.Written()) {
            const std::optional<uint32_t> amount = IntThrough(*masking, 1, inst.GetSrcSwizzleComp(1, c), *right, 2);
            const uint32_t k = (*amounts)[c] & 31;
            matches = matches && amount && (*amount & 31) == k;
            shifted[c] = masks[c] << k;
        }
        if (matches) {
            OperandRecord value = right->Src(1);
            value.swizzle = SwizzleApplyMask(
                SwizzleCompose(SwizzleCompose(value.swizzle, masking->GetSrcSwizzle(1)), inst.GetSrcSwizzle(1)),
                inst.writeMask.Written());
            ++inst.Cfg()->expandStatistics.masksCombined;
            expand::ChangeOpcode(inst, And);
            expand::SetSrc(inst, 1, value);
            expand::SetPerChannelInts(inst, 2, shifted);
            expand::RemoveDeadChain(masking);
            return true;
        }
    }
    for (int c : inst.writeMask.Written()) {
        const uint32_t s = (*amounts)[c] & 31;
        if (static_cast<uint32_t>(static_cast<int32_t>(masks[c] << s) >> s) != ~0u) {
            return false;
        }
    }
    ++inst.Cfg()->expandStatistics.masksCombined;
    expand::SetSrc(inst, 1, ReadAcross(inst, 1, *masking, 1));
    expand::RemoveDeadChain(masking);
    return true;
}

// The compare whose all-ones-or-zero mask is the complement of `op`'s with the operands exchanged, and whether that
// holds also for NaN operands. A set compare's 1.0 or 0.0 has no complement among the compares.
struct InverseCompare {
    IrOp op;
    bool exact;
};

std::optional<InverseCompare> InverseOf(IrOp op) {
    switch (op) {
    case CmpEqF32: return InverseCompare{CmpNeF32, true};
    case CmpNeF32: return InverseCompare{CmpEqF32, true};
    case CmpGtF32: return InverseCompare{CmpGeF32, false};
    case CmpGeF32: return InverseCompare{CmpGtF32, false};
    case CmpEqI32: return InverseCompare{CmpNeI32, true};
    case CmpNeI32: return InverseCompare{CmpEqI32, true};
    case CmpGtI32: return InverseCompare{CmpGeI32, true};
    case CmpGeI32: return InverseCompare{CmpGtI32, true};
    case CmpGtU32: return InverseCompare{CmpGeU32, true};
    case CmpGeU32: return InverseCompare{CmpGtU32, true};
    default: return std::nullopt;
    }
}

// The set compare (1.0 or 0.0) of a float mask compare's condition; none for another compare.
std::optional<IrOp> SetCompareOf(const ScInst& compare) {
    constexpr IrOp kSetCompares[] = {SetEqF32, SetNeF32, SetGtF32, SetGeF32};
    const auto condition = static_cast<size_t>(GetCompareCondition(&compare));
    if (!compare.opInfo->IsMaskCompare() || condition >= std::size(kSetCompares) || compare.HasTiedSrc() ||
        compare.NumUntiedSrcs() != 2 || compare.SrcHasModifier(1) || compare.SrcHasModifier(2)) {
        return std::nullopt;
    }
    return kSetCompares[condition];
}

// A mask compare ANDed with the bits of 1.0 is the set compare of its condition.
bool AndOfMaskCompareToSetCompare(ScInst& inst) {
    ScInst* compare = inst.GetOperandDef(1);
    const std::optional<uint32_t> bits = expand::ScalarBits(inst, 2, inst.writeMask);
    if (!bits || *bits != 0x3F800000u || !compare || inst.HasOutputModifiers() || inst.SrcHasModifier(1) ||
        !expand::DefWritesRead(inst, 1)) {
        return false;
    }
    const std::optional<IrOp> setCompare = SetCompareOf(*compare);
    if (!setCompare) {
        return false;
    }
    ++inst.Cfg()->expandStatistics.masksCombined;
    const Swizzle through = inst.GetSrcSwizzle(1);
    const OperandRecord first = compare->Src(1);
    const OperandRecord second = compare->Src(2);
    expand::ChangeOpcode(inst, *setCompare);
    expand::SetSrcThrough(inst, 1, first, through);
    expand::SetSrcThrough(inst, 2, second, through);
    expand::RemoveIfDead(compare);
    return true;
}

// A term of a sum that is a quarter of a compare: a float mask compare read once, ANDed with the bits of 0.25, or
// half a set compare moved with a halving. The compare it reads, and how.
struct QuarterTerm {
    ScInst* holder = nullptr;  // The AND or the move.
    ScInst* compare = nullptr;
    Swizzle read;  // Of the compare, in the sum's channels.
    bool masked = false;
};

std::optional<QuarterTerm> QuarterTermOf(const ScInst& inst, int k) {
    ScInst* holder = inst.GetOperandDef(k);
    if (!holder || inst.SrcHasModifier(k) || !expand::DefWritesRead(inst, k) || holder->HasTiedSrc() ||
        holder->SrcHasModifier(1) || !expand::DefWritesRead(*holder, 1)) {
        return std::nullopt;
    }
    ScInst* compare = holder->GetOperandDef(1);
    const Swizzle read = SwizzleCompose(holder->GetSrcSwizzle(1), inst.GetSrcSwizzle(k));
    if (holder->Is(And) && !holder->HasOutputModifiers()) {
        const std::optional<uint32_t> bits = expand::ScalarBits(*holder, 2, holder->writeMask);
        if (bits && *bits == 0x3E800000u && compare && compare->HasOneUse() && SetCompareOf(*compare)) {
            return QuarterTerm{holder, compare, read, true};
        }
    } else if (holder->Is(Mov) && holder->outShift == -1 && !holder->Saturates() && compare &&
               compare->opInfo->IsSetCompare()) {
        return QuarterTerm{holder, compare, read, false};
    }
    return std::nullopt;
}

// a + b, each a quarter of a float compare, becomes half the sum of the two set compares, each halved: no AND and no
// move stays between them. Exact: every term is 0, 0.25 or 0.5.
bool AddSumOfQuarterCompares(ScInst& inst) {
    if (inst.outShift != 0 || inst.NumUntiedSrcs() != 2) {
        return false;
    }
    const std::optional<QuarterTerm> terms[2] = {QuarterTermOf(inst, 1), QuarterTermOf(inst, 2)};
    if (!terms[0] || !terms[1] || terms[0]->holder == terms[1]->holder) {
        return false;
    }
    ++inst.Cfg()->expandStatistics.masksCombined;
    for (int k = 1; k <= 2; ++k) {
        const QuarterTerm& term = *terms[k - 1];
        if (term.masked) {
            // The compare becomes half its set compare, and the AND a halving move of it.
            term.compare->ChangeOpcode(*SetCompareOf(*term.compare));
            term.compare->outShift = -1;
            expand::ChangeOpcode(*term.holder, Mov);
            term.holder->outShift = -1;
        }
        expand::Repoint(inst, k, term.compare);
        inst.SetSrcSwizzle(k, term.read);
        expand::RemoveIfDead(term.holder);
    }
    inst.outShift = -1;
    return true;
}

// NOT of a compare becomes the inverse compare with its operands exchanged, and NOT of NOT a move of the bits.
bool InvertCompare(ScInst& inst, ScCompiler& compiler) {
    ScInst* def = inst.GetOperandDef(1);
    const TargetOpcodeTable& table = compiler.Target().GetOpcodeTable();
    if (!def || table.IsOneChannel(inst.Opcode()) || table.IsOneChannel(def->Opcode()) || inst.HasOutputModifiers() ||
        inst.SrcHasModifier(1) || def->HasOutputModifiers() || def->HasTiedSrc() ||
        !inst.SrcReadsOnlyWrittenChannels(1)) {
        return false;
    }
    const Swizzle through = inst.GetSrcSwizzle(1);
    if (def->Is(Not)) {
        ++inst.Cfg()->expandStatistics.comparesInverted;
        ReadThrough(inst, 1, *def, 1, through);
        inst.SetOpcode(MovBits);
        return true;
    }
    const std::optional<InverseCompare> inverse = InverseOf(def->Opcode());
    if (!inverse || def->NumUntiedSrcs() != 2 || (!inverse->exact && compiler.RequiresIeeeFor(*def))) {
        return false;
    }
    ++inst.Cfg()->expandStatistics.comparesInverted;
    // The new second source is read first, so that the compare stays until both of its sources have their reader.
    inst.ChangeOpcode(inverse->op);
    ReadThrough(inst, 2, *def, 1, through);
    ReadThrough(inst, 1, *def, 2, through);
    return true;
}

// The chain hook: a chain is reshaped from its root only, so an instruction that an instruction of its own opcode
// reads is left for that reader's turn. Integer subtractions also leave the chains that adds continue.
RewriteResult ChainHook(const ScOpInfo& info, ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) {
    if (srcIndex > inst.srcCount || (user && user->Opcode() == info.Opcode()) ||
        (user && info.Opcode() == SubI32 && user->Is(AddI32))) {
        return kNothing;
    }
    return ScExpand::ReassociateChain(info, user, inst, compiler) ? kAgain : kNothing;
}

// Writes a shared register that one of its own sources reads: such an update stays as it is.
bool UpdatesSharedRegisterInPlace(const ScInst& inst) {
    const bool shared = inst.DstKind() == OperandKind::SharedReg ||
                        (inst.HasOpFlag(OpFlag::Move) && inst.DstKind() == OperandKind::SharedRegIndexed);
    if (!shared) {
        return false;
    }
    for (int i : inst.SrcIndices()) {
        const ScInst* def = inst.GetOperandDef(i);
        const OperandKind kind = def ? def->DstKind() : inst.Src(i).kind;
        const int32_t number = def ? def->DstNumber() : inst.Src(i).number;
        if (kind == inst.DstKind() && number == inst.DstNumber()) {
            return true;
        }
    }
    return false;
}

bool IsFusableMultiply(const ScInst* def, IrOp opcode) {
    return def && def->Is(opcode) && def->NumUntiedSrcs() == 2;
}

// The add becomes the multiply-add `fused` of the two factors and the addend, in its place. The factors and the
// addend gain their new reads before the multiply may lose its last reader.
void FuseIntoAdd(ScInst& inst, IrOp fused, const OperandRecord (&factors)[2], const OperandRecord& addend) {
    ScCfg& cfg = *inst.Cfg();
    ++cfg.expandStatistics.addsFusedToMad;
    const OperandRecord* reads[] = {&factors[0], &factors[1], &addend};
    for (const OperandRecord* read : reads) {
        read->def->AddUse();
        if (cfg.KeepsUseLists()) {
            read->def->users.PushBack(&inst);
        }
    }
    inst.RedirectSrcRemovingOld(1, nullptr);
    inst.RedirectSrcRemovingOld(2, nullptr);
    inst.ChangeOpcode(fused);
    inst.Src(1) = factors[0];
    inst.Src(2) = factors[1];
    inst.Src(3) = addend;
}

// add(mul(a, b), c) becomes mad(a, b, c) in the add's place. The multiply-add rounds the product before the sum, as
// the add did, but reads the product unflushed: so only where the add may be computed inexactly.
bool AddToMad(ScInst& inst, ScCompiler& compiler) {
    if (compiler.RequiresIeeeFor(inst) || inst.NumUntiedSrcs() != 2) {
        return false;
    }
    IrOp multiply = MulLegacyF32;
    IrOp fused = MadLegacyF32;
    int k = IsFusableMultiply(inst.GetOperandDef(1), multiply)   ? 1
            : IsFusableMultiply(inst.GetOperandDef(2), multiply) ? 2
                                                                 : 0;
    if (k == 0 && compiler.Target().MadAcceptsOutShift(inst.outShift, !compiler.IsFlagOn(Option::KeepF32Denormals))) {
        multiply = MulF32;
        fused = MadF32;
        k = IsFusableMultiply(inst.GetOperandDef(1), multiply)   ? 1
            : IsFusableMultiply(inst.GetOperandDef(2), multiply) ? 2
                                                                 : 0;
    }
    if (k == 0) {
        return false;
    }
    ScInst* mul = inst.GetOperandDef(k);
    ScInst* other = inst.GetOperandDef(3 - k);
    const bool alternative = k == 1 && IsFusableMultiply(other, multiply);
    if (!other || UpdatesSharedRegisterInPlace(*mul) || UpdatesSharedRegisterInPlace(*other)) {
        return false;
    }
    if (mul->UseCount() > 1 && alternative && other->UseCount() < mul->UseCount()) {
        std::swap(mul, other);
        k = 3 - k;
    }
    const auto qualifies = [&](const ScInst& candidate, int index) {
        const ChannelFlags read =
            SwizzleChannelsRead(SwizzleApplyMask(inst.GetSrcSwizzle(index), inst.writeMask.Written()));
        return read == candidate.writeMask.Written() && !candidate.HasOutputModifiers() && !candidate.HasTiedSrc() &&
               (candidate.UseCount() <= 1 ||
                (!candidate.HasFlag(InstFlag::FeedsNonAdd) && (inst.UseCount() > 1 || !other->WritesPlainRegister())));
    };
    if (!qualifies(*mul, k)) {
        if (!(k == 1 || alternative) || !IsFusableMultiply(other, multiply) || other->UseCount() != 1 ||
            !qualifies(*other, 3 - k)) {
            return false;
        }
        std::swap(mul, other);
        k = 3 - k;
    }
    if (!mul->HasSingleUse() && !other->HasSingleUse()) {
        return false;
    }
    const OperandRecord product = inst.Src(k);
    const OperandRecord addend = inst.Src(3 - k);
    OperandRecord factors[2] = {mul->Src(1), mul->Src(2)};
    for (int f = 0; f < 2; ++f) {
        OperandRecord& factor = factors[f];
        factor.swizzle = SwizzleCompose(factor.swizzle, product.swizzle);
        if (product.abs) {
            factor.abs = true;
            factor.negate = f == 0 && product.negate;
        } else if (f == 0) {
            factor.negate = factor.negate != product.negate;
        }
        if (!factor.def || !compiler.Target().IsLegalSrc(inst, f + 1, *factor.def, factor.abs, factor.negate)) {
            return false;
        }
    }
    FuseIntoAdd(inst, fused, factors, addend);
    return true;
}

// The fused form of a multiply, when the add's scale allows it.
IrOp FusedFormOf(const ScInst& mul) {
    return mul.Is(MulLegacyF32) ? MadLegacyF32 : MadF32;
}

// add(mul(a, b), c) becomes mad(a, b, c) in the add's place where the multiply is read once, by the add, and writes
// every channel that the add reads of it, more perhaps: the factors are read through the add's swizzle. No other
// multiply is tried in its stead.
bool AddToMadInPlace(ScInst& inst, ScCompiler& compiler) {
    if (compiler.RequiresIeeeFor(inst) || inst.NumUntiedSrcs() != 2) {
        return false;
    }
    const bool scaleFits =
        compiler.Target().MadAcceptsOutShift(inst.outShift, !compiler.IsFlagOn(Option::KeepF32Denormals));
    for (int k : {1, 2}) {
        ScInst* mul = inst.GetOperandDef(k);
        const bool fusable = IsFusableMultiply(mul, MulLegacyF32) || (scaleFits && IsFusableMultiply(mul, MulF32));
        if (!fusable || inst.SrcAbs(k) || !expand::DefWritesRead(inst, k) || UpdatesSharedRegisterInPlace(*mul) ||
            mul->HasOutputModifiers() || mul->HasTiedSrc() || !mul->HasSingleUse()) {
            continue;
        }
        const OperandRecord product = inst.Src(k);
        const OperandRecord addend = inst.Src(3 - k);
        OperandRecord factors[2] = {mul->Src(1), mul->Src(2)};
        bool legal = addend.def != nullptr;
        for (int f = 0; f < 2 && legal; ++f) {
            OperandRecord& factor = factors[f];
            factor.swizzle = SwizzleCompose(factor.swizzle, product.swizzle);
            factor.negate = factor.negate != (f == 0 && product.negate);
            legal = factor.def && compiler.Target().IsLegalSrc(inst, f + 1, *factor.def, factor.abs, factor.negate);
        }
        if (!legal) {
            continue;
        }
        FuseIntoAdd(inst, FusedFormOf(*mul), factors, addend);
        return true;
    }
    return false;
}

// add(mov(x) scaled by 2^s, y) becomes mad(x, 2^s, y), the scale read from a literal: a move that doubles, quadruples
// or eighths its source, or anything between, feeds the add no longer. The move flushes a scaled value below the
// normal range and keeps the sign of a zero, where the multiply-add adds the product unflushed and as +0: so only
// where the add may be computed inexactly.
bool AddShiftedMoveToMad(ScInst& inst, ScCompiler& compiler) {
    if (inst.outShift != 0 || inst.NumUntiedSrcs() != 2 || compiler.RequiresIeeeFor(inst)) {
        return false;
    }
    ScCfg& cfg = *inst.Cfg();
    for (int k : {1, 2}) {
        ScInst* move = inst.GetOperandDef(k);
        if (!move || !move->Is(Mov) || move->Saturates() || move->HasTiedSrc() || move->outShift == 0 ||
            move->outShift < -3 || move->outShift > 3 || UpdatesSharedRegisterInPlace(*move) ||
            !move->GetOperandDef(1) || !expand::DefWritesRead(inst, k)) {
            continue;
        }
        const float scale = std::ldexp(1.0f, move->outShift);
        const Swizzle order = IdentitySwizzleForMask(inst.writeMask);
        ScInst* literal = cfg.FindLiteralInst(LiteralVec4::InitFloats(scale, scale, scale, scale), order);
        if (!literal) {
            continue;
        }
        // The absolute value of the scaled move is that of its source, scaled.
        OperandRecord value = move->Src(1);
        const OperandRecord read = inst.Src(k);
        value.swizzle = SwizzleCompose(value.swizzle, read.swizzle);
        value.negate = read.abs ? read.negate : value.negate != read.negate;
        value.abs = value.abs || read.abs;
        if (!compiler.Target().IsLegalSrc(inst, 1, *value.def, value.abs, value.negate) ||
            !compiler.Target().IsLegalSrc(inst, 2, *literal, false, false)) {
            continue;
        }
        const OperandRecord other = inst.Src(3 - k);
        ++cfg.expandStatistics.addsFusedToMad;
        expand::ChangeOpcode(inst, MadLegacyF32);
        expand::SetSrc(inst, 3, other);
        expand::SetSrc(inst, 1, value);
        expand::Repoint(inst, 2, literal);
        inst.SetSrcSwizzle(2, order);
        inst.SetSrcNegate(2, false);
        inst.SetSrcAbs(2, false);
        expand::RemoveIfDead(move);
        return true;
    }
    return false;
}

// add(add(x.a, x.b), x.c), each add writing one channel, becomes dot3(x.abc, 1): the three channels of one value
// summed in one instruction. The dot product starts its sum from +0, so a sum of negative zeros loses its sign: only
// where neither add is strict. A tied source of the outer add stays the dot product's.
bool AddTripleToDot3(ScInst& inst, ScCompiler& compiler) {
    if (inst.NumUntiedSrcs() != 2 || inst.writeMask.Written().Count() != 1 || compiler.RequiresIeeeFor(inst)) {
        return false;
    }
    const int w = inst.writeMask.Written().First();
    for (int k : {1, 2}) {
        ScInst* inner = inst.GetOperandDef(k);
        ScInst* value = inst.GetOperandDef(3 - k);
        if (!inner || !value || !inner->Is(AddF32) || !inner->HasSingleUse() || inner->NumUntiedSrcs() != 2 ||
            inner->writeMask.Written().Count() != 1 || inner->HasOutputModifiers() ||
            UpdatesSharedRegisterInPlace(*inner) || compiler.RequiresIeeeFor(*inner) ||
            inner->GetOperandDef(1) != value || inner->GetOperandDef(2) != value || inst.SrcHasModifier(k) ||
            !expand::DefWritesRead(inst, k)) {
            continue;
        }
        const int innerChannel = inner->writeMask.Written().First();
        const OperandRecord other = inst.Src(3 - k);
        const bool negate = other.negate;
        if (inst.GetSrcSwizzle(k)[w] != innerChannel || other.abs || inner->SrcAbs(1) || inner->SrcAbs(2) ||
            inner->SrcNegate(1) != negate || inner->SrcNegate(2) != negate) {
            continue;
        }
        // The channels of the value in the order of the sum.
        const Swizzle terms(inner->GetSrcSwizzle(1)[innerChannel], inner->GetSrcSwizzle(2)[innerChannel],
                            other.swizzle[w], kSelectNone);
        if (!compiler.Target().IsLegalSrc(inst, 1, *value, false, negate)) {
            continue;
        }
        ++inst.Cfg()->expandStatistics.addsFormedToDots;
        OperandRecord read = other;
        read.swizzle = terms;
        expand::ChangeOpcode(inst, Dot3LegacyF32);
        expand::SetSrc(inst, 1, read);
        expand::SetFloatLiteral(inst, 2, 1.0f, 1.0f, 1.0f, 1.0f);
        expand::RemoveDeadChain(inner);
        return true;
    }
    return false;
}

// add(dp3(a, b), c), the sum of one channel of each, becomes dp3add(a, b, c): the dot product adds c in the slot
// that a three-channel dot product leaves empty. The dot product's sum is never -0, and it adds c as c times 1, so
// the result is the same.
bool AddDot3ToDot3Add(ScInst& inst) {
    if (inst.NumUntiedSrcs() != 2 || inst.HasTiedSrc() || !SwizzleIsReplicate(inst.GetSrcSwizzle(1)) ||
        !SwizzleIsReplicate(inst.GetSrcSwizzle(2))) {
        return false;
    }
    for (int k : {1, 2}) {
        ScInst* dot = inst.GetOperandDef(k);
        const ScInst* otherDef = inst.GetOperandDef(3 - k);
        if (!dot || !dot->Is(Dot3LegacyF32) || !dot->HasSingleUse() || dot->HasTiedSrc() || dot->HasOutputModifiers() ||
            inst.SrcHasModifier(k) || !expand::DefWritesRead(inst, k) || UpdatesSharedRegisterInPlace(*dot) ||
            (otherDef && UpdatesSharedRegisterInPlace(*otherDef))) {
            continue;
        }
        OperandRecord addend = inst.Src(3 - k);
        addend.swizzle = SwizzleFillUnused(addend.swizzle);
        const OperandRecord factors[2] = {dot->Src(1), dot->Src(2)};
        ++inst.Cfg()->expandStatistics.addsFormedToDots;
        expand::ChangeOpcode(inst, Dot3AddLegacyF32);
        expand::SetSrc(inst, 3, addend);
        expand::SetSrc(inst, 1, factors[0]);
        expand::SetSrc(inst, 2, factors[1]);
        expand::RemoveDeadChain(dot);
        return true;
    }
    return false;
}

// The multiply-add that source `k` reads, with the product it adds, when the add may take the product's place:
// add(mad(a, b, mul(c, d)), e). Each is read once, by the next, through channels that it writes.
std::optional<std::pair<ScInst*, ScInst*>> MadChainOf(const ScInst& inst, int k, ScCompiler& compiler) {
    ScInst* mad = inst.GetOperandDef(k);
    if (inst.SrcNegate(k) || inst.SrcAbs(k) || !inst.SrcReadsOnlyWrittenChannels(k) || !mad || !mad->Is(MadLegacyF32) ||
        !mad->HasSingleUse() || mad->HasTiedSrc() || mad->NumUntiedSrcs() != 3 || UpdatesSharedRegisterInPlace(*mad) ||
        mad->HasOutputModifiers() || mad->SrcAbs(3) || !mad->SrcReadsOnlyWrittenChannels(3) ||
        compiler.RequiresIeeeFor(*mad)) {
        return std::nullopt;
    }
    ScInst* product = mad->GetOperandDef(3);
    if (!product || !product->Is(MulLegacyF32) || !product->HasSingleUse() || product->HasTiedSrc() ||
        product->NumUntiedSrcs() != 2 || product->HasOutputModifiers() || compiler.RequiresIeeeFor(*product)) {
        return std::nullopt;
    }
    return std::pair{mad, product};
}

// add(mad(a, b, mul(c, d)), e) becomes mad(a, b, mad(c, d, e)): the product takes the add's other term, in the
// channels of the multiply-add that the add reads, and the add becomes a move of the multiply-add. The sums are
// taken in another order, so only where none of the three is strict. A tied source of the add stays the move's.
bool AddMadChainToMad(ScInst& inst, ScCompiler& compiler) {
    if (inst.Saturates() || inst.NumUntiedSrcs() != 2 || compiler.RequiresIeeeFor(inst)) {
        return false;
    }
    for (int k : {1, 2}) {
        const std::optional<std::pair<ScInst*, ScInst*>> chain = MadChainOf(inst, k, compiler);
        const OperandRecord term = inst.Src(3 - k);
        if (!chain || !term.def || !term.def->Dominates(chain->second)) {
            continue;
        }
        auto [mad, product] = *chain;
        // Channel c of the multiply-add, read by the add in channel w, now adds term's channel of w to its product.
        const Swizzle read = inst.GetSrcSwizzle(k);
        const Swizzle addend = mad->GetSrcSwizzle(3);
        ChannelFlags used;
        Swizzle factors[2] = {kUnusedSwizzle, kUnusedSwizzle};
        Swizzle terms = kUnusedSwizzle;
        bool once = true;
        for (int w : inst.writeMask.Written()) {
            const int c = read[w];
            once = once && c < kNumChannels && !used.Has(c) && addend[c] < kNumChannels;
            if (!once) {
                break;
            }
            used.Add(c);
            for (int f = 0; f < 2; ++f) {
                factors[f][c] = product->GetSrcSwizzle(f + 1)[addend[c]];
            }
            terms[c] = term.swizzle[w];
        }
        const bool negated = term.negate != mad->SrcNegate(3);
        if (!once || !compiler.Target().IsLegalSrc(*mad, 3, *term.def, term.abs, negated)) {
            continue;
        }
        ++inst.Cfg()->expandStatistics.addsFusedToMad;
        expand::ChangeOpcode(*product, MadLegacyF32);
        for (int f = 0; f < 2; ++f) {
            product->SetSrcSwizzle(f + 1, factors[f]);
        }
        expand::SetSrc(*product, 3, term);
        product->SetSrcSwizzle(3, terms);
        product->SetSrcNegate(3, negated);
        product->writeMask = WriteMask(used);
        Swizzle identity = kUnusedSwizzle;
        for (int c : used) {
            identity[c] = static_cast<uint8_t>(c);
        }
        for (int i = 1; i <= 2; ++i) {
            mad->SetSrcSwizzle(i, SwizzleApplyMask(mad->GetSrcSwizzle(i), used));
        }
        mad->SetSrcSwizzle(3, identity);
        mad->writeMask = WriteMask(used);
        inst.ReplaceByMoveOfSrc(k, false);
        return true;
    }
    return false;
}

// The float adds fold a chain only while the instruction may be computed inexactly, and never one that a
// position-like output depends on.
RewriteResult AddHook(const ScOpInfo& info, ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) {
    const bool quartersSummed = compiler.IsFlagOn(Option::FoldCompareMasks) && AddSumOfQuarterCompares(inst);
    if (quartersSummed) {
        return kAgain;
    }
    if (!compiler.IsFlagOn(Option::PushScalesDown) || inst.HasFlag(InstFlag::FeedsOutput)) {
        return kNothing;
    }
    if (!compiler.RequiresIeeeFor(inst) && srcIndex <= inst.srcCount) {
        if ((!user || user->Opcode() != inst.Opcode()) && ScExpand::ReassociateChain(info, user, inst, compiler)) {
            return kAgain;
        }
        // An inner sum of a replicated and a full value gives its replicated term to the outer sum: a negated inner
        // sum passes its negation to both terms, and one read through an absolute value stays.
        for (const int k : {1, 2}) {
            const ScInst* def = inst.GetOperandDef(k);
            if (def && def->Opcode() == inst.Opcode()) {
                ScExpand::PairScalarOperands(inst, k, false, true, compiler);
            }
        }
    }
    if (AddToMad(inst, compiler) || (compiler.IsFlagOn(Option::FormMadInPlace) && AddToMadInPlace(inst, compiler)) ||
        (compiler.IsFlagOn(Option::FormDot3FromAdds) && AddTripleToDot3(inst, compiler)) ||
        AddShiftedMoveToMad(inst, compiler)) {
        return kNothing;
    }
    // A move that keeps channels of the value before it is not taken up again at once.
    if (compiler.IsFlagOn(Option::FormMadChains) && compiler.IsFlagOn(Option::RegroupOperations) &&
        AddMadChainToMad(inst, compiler)) {
        return {.callAgain = !inst.HasTiedSrc(), .progress = true, .allowFollowUps = false};
    }
    if (compiler.IsFlagOn(Option::FormDot3Add)) {
        AddDot3ToDot3Add(inst);
    }
    return kNothing;
}

}  // namespace

bool HasRewriteHook(IrOp op) {
    switch (op) {
    case AddF32:
    case VliwAddF32:
    case MaxLegacyF32:
    case MinLegacyF32:
    case MaxF32:
    case MinF32:
    case And:
    case Or:
    case Xor:
    case ShrI32:
    case ShrU32:
    case Shl:
    case AddI32:
    case SubI32:
    case MaxI32:
    case MinI32:
    case MaxU32:
    case MinU32:
    case MulLoI32:
    case MulHiI32:
    case MulLoU32:
    case MulHiU32:
    case Not:
    case CvtF32ToI32:
    case CvtF32ToI32Round:
    case CvtF32ToI32Floor:
    case CvtF32ToU32: return true;
    default: return false;
    }
}

RewriteResult RunOpcodeRewriteHook(const ScOpInfo& info, ScInst* user, int srcIndex, ScInst& inst,
                                   ScCompiler& compiler) {
    switch (info.Opcode()) {
    case AddF32:
    case VliwAddF32: return AddHook(info, user, srcIndex, inst, compiler);
    case AddI32:
        if (AddOfNegatedToSub(inst) || AddOfMaskBitToSub(inst)) {
            return kAgainWithProgress;
        }
        return ChainHook(info, user, srcIndex, inst, compiler);
    case SubI32:
        if (NegateOfNegateToMove(inst) || SubOfNegatedToAdd(inst) || NegateOfSubToSub(inst)) {
            return kAgainWithProgress;
        }
        return ChainHook(info, user, srcIndex, inst, compiler);
    // The high halves of products do not associate: mulhi(mulhi(a, b), c) is not mulhi(a, mulhi(b, c)).
    case MulHiI32:
    case MulHiU32: return kNothing;
    case MulLoI32:
        if (compiler.IsFlagOn(Option::NarrowIntegerOperations) && compiler.Target().PrefersMul24() &&
            MulToMul24(inst)) {
            return kAgain;
        }
        return ChainHook(info, user, srcIndex, inst, compiler);
    case CvtF32ToI32:
    case CvtF32ToI32Round:
    case CvtF32ToI32Floor:
    case CvtF32ToU32:
        return ConvertOfConvertedInt(inst, compiler) || ConvertOfIntegerSum(inst, compiler) ? kAgain : kNothing;
    case Not: return InvertCompare(inst, compiler) ? kAgain : kNothing;
    case MaxLegacyF32:
    case MinLegacyF32:
        if (srcIndex <= inst.srcCount && (!user || user->Opcode() != info.Opcode()) &&
            ScExpand::ReassociateChain(info, user, inst, compiler)) {
            return kAgain;
        }
        if (compiler.IsFlagOn(Option::ClampToSaturate) && ClampToSaturate(inst, compiler)) {
            return kAgain;
        }
        // max(x, -x) is |x| and min(x, -x) is -|x|, where not strict.
        if (compiler.IsFlagOn(Option::MinMaxOfNegation) && user && srcIndex <= user->srcCount &&
            ScExpand::FoldMaxMinOfNegation(inst, compiler)) {
            return kAgain;
        }
        return kNothing;
    case And:
        if (compiler.IsFlagOn(Option::FoldCompareMasks) && AndOfMaskCompareToSetCompare(inst)) {
            return kAgain;
        }
        if (compiler.IsFlagOn(Option::NarrowIntegerOperations) &&
            (AndOfLowMask(inst) || AndOfAnd(inst) || AndOfShiftToBitfieldExtract(inst, compiler) ||
             AndOfSignedExtractToUnsigned(inst))) {
            return {.progress = true, .allowFollowUps = false};
        }
        return ChainHook(info, user, srcIndex, inst, compiler);
    case Or:
        if (compiler.IsFlagOn(Option::NarrowIntegerOperations) && OrOfMaskedPair(inst, compiler)) {
            return kAgain;
        }
        return ChainHook(info, user, srcIndex, inst, compiler);
    case ShrI32:
    case ShrU32:
        return compiler.IsFlagOn(Option::NarrowIntegerOperations) &&
                       (ScExpand::CombineShifts(inst, compiler) || ScExpand::FormBitFieldExtract(inst, compiler))
                   ? kAgain
                   : kNothing;
    case Shl:
        return compiler.IsFlagOn(Option::NarrowIntegerOperations) &&
                       (ScExpand::CombineShifts(inst, compiler) || ShiftLeftOfMasked(inst))
                   ? kAgain
                   : kNothing;
    default: return HasRewriteHook(info.Opcode()) ? ChainHook(info, user, srcIndex, inst, compiler) : RewriteResult{};
    }
}

bool FoldLiteralSourcesToConstant(ScInst& inst, ScCompiler& compiler) {
    const int count = inst.NumSrcs();
    for (int i = 1; i <= count; ++i) {
        const ScInst* def = inst.GetOperandDef(i);
        if (!def || !def->IsLiteralDef()) {
            return false;
        }
        for (int c : inst.writeMask.Written()) {
            if (!def->IsLiteralChannel(inst.GetSrcSwizzleComp(i, c))) {
                return false;
            }
        }
    }
    std::array<uint32_t, kNumChannels> results;
    results.fill(LiteralVec4::kUndefinedBits);
    bool first = true;
    for (int c : inst.writeMask.Written()) {
        uint32_t values[4] = {};
        for (int i = 1; i <= count; ++i) {
            uint32_t bits = inst.GetOperandDef(i)->LiteralBits(inst.GetSrcSwizzleComp(i, c));
            if (inst.SrcAbs(i)) {
                bits &= ~kFloatSignBit;
            }
            values[i] = inst.ApplySrcNegate(i, bits);
        }
        uint32_t result = 0;
        if (!inst.opInfo->FoldChannel(result, values, compiler)) {
            return false;
        }
        if (first) {
            results.fill(result);
            first = false;
        }
        results[c] = result;
    }
    for (int i = 1; i <= count; ++i) {
        inst.RedirectSrcRemovingOld(i, nullptr);
    }
    inst.ChangeOpcode(Mov);
    inst.SetSrcSwizzle(1, kIdentitySwizzle);
    inst.SetSrcNegate(1, false);
    inst.SetSrcAbs(1, false);
    LiteralComponents components;
    for (int c = 0; c < kNumChannels; ++c) {
        components[c] = {LiteralType::Float, results[c]};
    }
    inst.SetSrcLiteral(1, components);
    return true;
}

}  // namespace yub::sc
