/*
 * Decides whether matched vector products and sums may be replaced, and fills in the float modes
 * of what replaces them. A check reads the matched source instructions through PatternMatch; an
 * apply then writes the new destination instructions. The reassociation check also searches beyond
 * the match for a second pair that shares operands with it. ReassociatedApply marks its results
 * with a flag that this check refuses, so a rewritten pair is not taken again.
 */
#include "compiler/patterns/product_rewrites.h"

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The instruction must be a vector ALU one, because the cast's result is dereferenced at once.
McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

// The same bytes of the same value: kind and number, and for a constant its bits.
bool SameSource(const McValue& a, const McValue& b) {
    if (a.size != b.size || a.offset != b.offset) {
        return false;
    }
    // A constant held in the value itself never equals one held in an operand, even with the same
    // bits.
    if (!a.operand || !b.operand) {
        return !a.operand && !b.operand && a.bits == b.bits;
    }
    return a.operand->kind == b.operand->kind && a.operand->number == b.operand->number &&
           (!a.operand->IsImmediateKind() || a.operand->bits == b.operand->bits);
}

bool IsConstant(const McValue& value) {
    return !value.operand || value.operand->IsImmediateKind();
}

}  // namespace

// The multiply-add flushes denormals whatever the mode says: its operands, its rounded product and its result. The
// packed multiply and the add that stand for it do so too, which the product may do only where its mode lets it
// flush its operands.
bool HalfProductPairCheck(PatternMatch& match) {
    const McVopInst& product = Vop(match.SrcInst(0));
    const McVopInst& mad = Vop(match.SrcInst(1));
    bool flushes = product.denormMode == DenormMode::Unset;
    if (!flushes) {
        FloatModeFuse(product.denormMode, DenormMode::FlushBoth, &flushes);
    }
    // Round and half modes must agree because the apply copies the product's to both new
    // instructions and never reads the multiply-add's.
    return product.roundMode == mad.roundMode && product.halfMode == mad.halfMode && !mad.SrcAbs(2) &&
           !mad.SrcNegated(2) && flushes;
}

void HalfProductPairApply(PatternMatch& match) {
    const McVopInst& product = Vop(match.SrcInst(0));
    McVopInst& packed = Vop(match.DstInst(0));
    McVopInst& add = Vop(match.DstInst(1));
    packed.denormMode = DenormMode::FlushBoth;
    packed.roundMode = product.roundMode;
    packed.halfMode = product.halfMode;
    add.roundMode = product.roundMode;
    add.halfMode = product.halfMode;
    add.denormMode = DenormMode::FlushBoth;
}

// Looks for a second pair shaped like this one. With first = P(a, b) and second = Q(first, x),
// another P(a, c) whose result is read by a Q that also reads x makes x the common value.
bool HasReassociationPartner(const McInst& first, const McInst& second, const PatternMatch& match) {
    if (first.flags.Has(McFlag::Reassociated) || second.flags.Has(McFlag::Reassociated)) {
        return false;
    }
    // With another reader, first would have to stay beside its replacement.
    if (match.UseCount(first.GetDst(0)) > 1) {
        return false;
    }
    for (uint32_t r = 0; r < 2; ++r) {
        if (first.GetSrc(r) && first.GetSrc(r)->IsScalarKind()) {
            return false;
        }
    }
    const McOp firstOp = first.Opcode();
    const McOp secondOp = second.Opcode();
    // Modifiers are dropped, so x and a negated x count as shared.
    const McValue x[2] = {second.Src(0).WithoutModifiers(), second.Src(1).WithoutModifiers()};
    std::optional<McValue> common;
    for (uint32_t r = 0; r < 2 && !common; ++r) {
        const McOperand* factor = first.GetSrc(r);
        if (!factor || factor->IsImmediateKind()) {
            continue;
        }
        for (const McUse& use : match.UsesOf(factor)) {
            const McInst& other = *use.inst;
            if (&other == &first || !other.Is(firstOp) || other.NumDsts() == 0 || !other.GetDst(0)) {
                continue;
            }
            for (const McUse& reader : match.UsesOf(other.GetDst(0))) {
                const McInst& w = *reader.inst;
                if (!w.Is(secondOp)) {
                    continue;
                }
                const McValue ws[2] = {w.Src(0).WithoutModifiers(), w.Src(1).WithoutModifiers()};
                // All four pairings are tried, so the shared value may stand in either place of
                // either instruction.
                for (const auto& [i, j] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
                    if (SameSource(ws[i], x[j])) {
                        common = ws[i];
                        break;
                    }
                }
                if (common) {
                    break;
                }
            }
            if (common) {
                break;
            }
        }
    }
    if (!common) {
        return false;
    }
    if (IsConstant(*common)) {
        return true;
    }
    // A common value that is not a constant is refused if an instruction with first's opcode reads
    // it. If both opcodes are the same, the partner's own reader is such a use, so only a constant
    // passes.
    for (const McUse& use : match.UsesOf(common->operand)) {
        if (use.inst->Is(firstOp)) {
            return false;
        }
    }
    return true;
}

bool ReassociationPartnerCheck(PatternMatch& match) {
    return HasReassociationPartner(*match.SrcInst(0), *match.SrcInst(1), match);
}

void ReassociatedApply(PatternMatch& match) {
    for (uint32_t t = 0; t < 2; ++t) {
        McVopInst& made = Vop(match.DstInst(t));
        const McVopInst& from = Vop(match.SrcInst(t));
        // Both results carry the flag, since the check refuses a pair when either member has it.
        made.flags.Set(McFlag::Reassociated);
        made.denormMode = from.denormMode;
        made.roundMode = from.roundMode;
    }
}

void SquareModesApply(PatternMatch& match) {
    McVopInst& made = Vop(match.DstInst(0));
    const McVopInst& square = Vop(match.SrcInst(0));
    made.denormMode = square.denormMode;
    made.roundMode = square.roundMode;
}

}  // namespace yub::sc
