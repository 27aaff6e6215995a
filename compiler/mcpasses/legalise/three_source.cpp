// Three-source vector instructions: parts of registers are extracted, a multiply-add with one literal takes the form
// that carries it, and the clamp of the 24-bit multiply-adds is emulated where the generation does not clamp them.

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kSign16 = 0x8000;
constexpr uint32_t kSign32 = 0x80000000;

bool IsVector(const McInst& inst, uint32_t i) {
    return IsVectorKind(inst.SrcKind(i));
}

// The attributes after the output modifier.
void CopyModes(const McVopInst& from, McVopInst& to) {
    // Clamp and output modifier are left out: the forms that this fills have no place for them,
    // and the caller has checked that both are unset.
    to.denormMode = from.denormMode;
    to.roundMode = from.roundMode;
    to.minMaxMode = from.minMaxMode;
    to.halfMode = from.halfMode;
    to.precise = from.precise;
}

// Makes every constant among the sources a 16-bit one.
void NarrowConstants(McInst& inst, std::initializer_list<uint32_t> srcs) {
    for (uint32_t i : srcs) {
        if (inst.SrcIsImm(i)) {
            inst.SetSrcImm16(i, static_cast<uint16_t>(inst.SrcImm(i)));
        }
    }
}

}  // namespace

void McLoweringVisitor::VisitVop3(McVopInst& inst) {
    if (inst.Is(VPermB32) && SimplifyPerm(inst)) {
        return;
    }
    LegalizeSrcSlices(inst);
    if (inst.Is(VMadF32, VMadLegacyF32, VMadF16)) {
        return LowerMadLiteral(inst);
    }
    if (inst.clamp && !inst.SupportsClamp(Isa()) && inst.Is(VMadI32I24, VMadU32U24)) {
        const bool isUnsigned = inst.Row().dstType == McDataType::Unsigned;
        const McOp wide = isUnsigned ? VMadU64U32 : VMadI64I32;
        // Without the wide opcode the clamp is not emulated, and the instruction goes on to the
        // constant bus rules as it is.
        if (Isa().IsOpcodeAvailable(wide)) {
            return EmulateMad24Clamp(inst, wide, isUnsigned ? VBfeU32 : VBfeI32);
        }
    }
    LegalizeConstantBus(inst, true, !inst.Is(VPermB32));
}

// The 64-bit multiply-add has the exact result, whose high dword then tells whether it fits in 32
// bits. Unsigned, 0xffffff * 0xffffff + 0 is 0xfffffe000001: the high dword is 0xffff and not 0,
// so the result becomes all ones.
void McLoweringVisitor::EmulateMad24Clamp(McVopInst& inst, McOp wide, McOp extract) {
    const bool isUnsigned = wide == VMadU64U32;
    const auto emit = [&](McOp opcode, McOperandKind kind, uint32_t size) {
        McInst* made = Make(opcode);
        FreshDst(*made, 0, kind, size);
        return made;
    };
    for (uint32_t i = 0; i < 2; ++i) {
        McInst* operand = emit(extract, McOperandKind::VirtualVector, 4);
        // The 24 bits from bit 0 are taken, as the wide opcode would read all 32. The signed
        // extract also copies bit 23 upwards: 0x800000 becomes 0xff800000.
        operand->CopySrcFrom(0, inst, i);
        operand->SetSrcImm(1, 0);
        operand->SetSrcImm(2, 24);
        InsertInstBefore(&inst, operand);
        // It may read a literal, which its form cannot hold.
        operand->Accept(*this);
        SetWholeSrc(inst, i, operand->GetDst());
    }
    McInst* product = emit(wide, McOperandKind::VirtualVector, 8);
    product->CopySrcFrom(0, inst, 0);
    product->CopySrcFrom(1, inst, 1);

    McInst* addend = Make(Merge);
    FreshDst(*addend, 0, McOperandKind::VirtualVector, 8);
    addend->CopySrcFrom(0, inst, 2);
    // The wide opcode adds 64 bits. The high dword of the addend is 0 when unsigned and 32 copies
    // of its sign otherwise, so that -5 stays -5.
    if (isUnsigned) {
        addend->SetSrcImm(1, 0);
    } else {
        McInst* sign = emit(VAshrrevI32, McOperandKind::VirtualVector, 4);
        sign->SetSrcImm(0, 31);
        sign->CopySrcFrom(1, inst, 2);
        InsertInstBefore(&inst, sign);
        // The addend may be a literal, which the shift cannot read where the multiply-add could.
        sign->Accept(*this);
        addend->SetSrc(1, sign->GetDst());
    }
    // Definitions have to precede their uses: the sign goes in first, then the addend, then the
    // product, although the product was made first.
    InsertInstBefore(&inst, addend);
    product->SetSrc(2, addend->GetDst());
    InsertInstBefore(&inst, product);
    // The new instructions stand before the one that the walk is at, so they are visited here and
    // not left to the walk.
    product->Accept(*this);

    const McValue low = McValue(product->GetDst()).Lo();
    const McValue high = McValue(product->GetDst()).Hi();
    const auto compare = [&](McOp opcode, McCond cond, const McValue& a, const McValue& b) {
        McInst* test = emit(opcode, McOperandKind::VirtualLaneMask, 8);
        test->SetConditionCode(cond);
        test->AssignSrc(0, a);
        test->AssignSrc(1, b);
        InsertInstBefore(&inst, test);
        return test;
    };
    McInst* result = Make(VCndmaskB32);
    result->SetDstOperand(0, inst.GetDst());
    if (isUnsigned) {
        result->SetSrc(0, compare(VCmpU32, McCond::Equal, 0u, high)->GetDst());
        result->SetSrcImm(1, ~0u);
    } else {
        // The select takes source 1 for a clear mask bit and source 2 for a set one, so a negative
        // result is bounded by 0x80000000 and any other by 0x7fffffff.
        McInst* negative = compare(VCmpI32, McCond::Greater, 0u, high);
        McInst* bound = emit(VCndmaskB32, McOperandKind::VirtualVector, 4);
        bound->SetSrc(0, negative->GetDst());
        bound->SetSrcImm(1, 0x7fffffff);
        bound->SetSrcImm(2, kSign32);
        InsertInstBefore(&inst, bound);
        bound->Accept(*this);
        // The result fits if the high dword equals the sign of the low one. For a low dword of
        // 0x80000000 and a high one of 0 the sign is 0xffffffff, the two differ, and the bound
        // 0x7fffffff is taken.
        McInst* sign = emit(VAshrrevI32, McOperandKind::VirtualVector, 4);
        sign->SetSrcImm(0, 31);
        sign->AssignSrc(1, low);
        InsertInstBefore(&inst, sign);
        result->SetSrc(0, compare(VCmpU32, McCond::Equal, McValue(sign->GetDst()), high)->GetDst());
        result->SetSrc(1, bound->GetDst());
    }
    result->AssignSrc(2, low);
    InsertInstBefore(&inst, result);
    Replace(inst, *result);
}

void McLoweringVisitor::LowerMadLiteral(McVopInst& inst) {
    const McIsa& isa = Isa();
    // The legacy multiply-add is not rewritten to a form with a literal and goes to the
    // three-operand rules directly.
    if (!lowerModifiedMoves || inst.Is(VMadLegacyF32)) {
        return LegalizeConstantBus(inst, true, true);
    }
    const bool half = inst.Is(VMadF16);
    const auto isLiteral = [&](uint32_t i) {
        const McOperand* src = inst.GetSrc(i);
        return src && src->IsImmediate() &&
               !(half ? isa.IsInlineConstant16(static_cast<uint16_t>(src->bits))
                      : isa.IsInlineConstant(Low32(src->bits)));
    };
    const bool literal[3] = {isLiteral(0), isLiteral(1), isLiteral(2)};
    // Abs, a negated addend, clamp and output scaling cannot go into the forms with a constant.
    // Negated factors are not excluded, since their signs can be worked into the constant or
    // cancel.
    const bool plain = (inst.absMask & 7) == 0 && !inst.SrcNegated(2) && !inst.clamp && inst.omod == 0;
    const uint32_t sign = half ? kSign16 : kSign32;

    const bool multiplyForm = !literal[2] && IsVector(inst, 2) && plain &&
                              ((literal[0] && IsVector(inst, 1)) || (literal[1] && IsVector(inst, 0)));
    if (multiplyForm) {
        const uint32_t factor = literal[0] ? 1 : 0;
        const uint32_t constantSrc = 1 - factor;
        uint32_t constant = inst.SrcImm(constantSrc);
        // A negation of either factor goes into the constant.
        if (inst.SrcNegated(factor) != inst.SrcNegated(constantSrc)) {
            // For -x * 2.5 + y the constant 0x40200000 becomes 0xc0200000. Two negated factors
            // leave it as it is.
            constant ^= sign;
        }
        inst.SetSrcNegated(factor, false);
        inst.SetSrcNegated(constantSrc, false);
        McVopInst& madk = *Make(half ? VMadmkF16 : VMadmkF32)->As<McVopInst>();
        madk.SetDstOperand(0, inst.GetDst());
        madk.CopySrcFrom(0, inst, factor);
        madk.SetSrcImm(1, constant);
        madk.CopySrcFrom(2, inst, 2);
        if (half) {
            NarrowConstants(madk, {0, 2});
        }
        CopyModes(inst, madk);
        InsertInstBefore(&inst, &madk);
        return Replace(inst, madk);
    }

    // A literal addend leaves no room for a second literal, so the factors must be registers or
    // inline constants, with a vector register among them. Signs that differ would negate the
    // product, which this form cannot express.
    const bool addForm =
        literal[2] && !literal[0] && !literal[1] && plain && inst.SrcNegated(0) == inst.SrcNegated(1) &&
        ((IsVector(inst, 0) && (IsVector(inst, 1) || inst.SrcIsImm(1))) || (IsVector(inst, 1) && inst.SrcIsImm(0)));
    if (addForm) {
        // Equal signs cancel in the product.
        inst.SetSrcNegated(0, false);
        inst.SetSrcNegated(1, false);
        McVopInst& madk = *Make(half ? VMadakF16 : VMadakF32)->As<McVopInst>();
        madk.SetDstOperand(0, inst.GetDst());
        // Source 1 of the form must be a vector register. For x * 2.0 + K the factors are
        // exchanged, which leaves the product unchanged and puts 2.0 in source 0.
        const bool inOrder = IsVector(inst, 1);
        madk.CopySrcFrom(0, inst, inOrder ? 0 : 1);
        madk.CopySrcFrom(1, inst, inOrder ? 1 : 0);
        madk.SetSrcImm(2, inst.SrcImm(2));
        if (half) {
            NarrowConstants(madk, {0, 1});
        }
        CopyModes(inst, madk);
        InsertInstBefore(&inst, &madk);
        return Replace(inst, madk);
    }
    LegalizeConstantBus(inst, true, true);
}

}  // namespace yub::sc
