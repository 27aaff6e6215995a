// Two-source instructions of the three-operand form. The signed additions, subtractions and 16-bit products that a
// generation cannot encode become their unsigned twins, which give the same bits; their clamp is emulated.

#include <optional>

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"

namespace yub::sc {
namespace {

using enum McOp;

// Lowers two-source vector instructions to a form that the target generation can encode.
// VisitVop3Binary only makes the operands legal where the opcode exists or has no twin in the
// table; otherwise it rebuilds the instruction as its unsigned twin and visits that, or hands a
// clamped one to EmulateVop3BinaryClamp. The emulation computes a 32-bit result and then limits it
// to the signed range. New instructions are inserted before the old one, and what they take from
// it is read before it is given to Replace.
struct Twin {
    McOp signedOp;
    McOp unsignedOp;
};

// The low bits of a sum, difference or product do not depend on the sign: 0xffff * 2 gives 0xfffe
// in 16 bits whether 0xffff is read as -1 or as 65535. Only a clamp tells the two readings apart.
constexpr Twin kTwins[] = {
    {VMulLoI16, VMulLoU16}, {VAddI16, VAddU16}, {VSubI16, VSubU16}, {VAddI32, VAddCoU32}, {VSubI32, VSubCoU32},
};

// An opcode that is no signedOp of the table gives nullopt, and the caller then keeps the
// instruction as it is apart from its operands.
std::optional<McOp> UnsignedTwin(McOp opcode) {
    for (const Twin& twin : kTwins) {
        if (twin.signedOp == opcode) {
            return twin.unsignedOp;
        }
    }
    return std::nullopt;
}

constexpr uint32_t kInt16Max = 0x7fff;
// Sign-extended to the whole dword because the median compares 32-bit values; 0x8000 alone would
// count as 32768.
constexpr uint32_t kInt16Min = 0xffff8000;
constexpr uint32_t kInt32Max = 0x7fffffff;
constexpr uint32_t kInt32Min = 0x80000000;

}  // namespace

void McLoweringVisitor::VisitVop3Binary(McVop3BinaryInst& inst) {
    const McIsa& isa = Isa();
    const bool preserves = inst.HasNarrowDst();
    // With a narrow destination the old register value comes in as one more source behind the
    // fixed ones, at this index.
    const uint32_t preserved = inst.FixedSrcCount();
    if (preserves && inst.SrcIsImm(preserved)) {
        MoveSrcToVgpr(inst, preserved);
    }
    const auto fixUnlessVgpr = [&](uint32_t i) {
        if (!IsVectorKind(inst.SrcKind(i))) {
            FixSrcInVgpr(inst, i);
        }
    };

    if (isa.HasHwOpcode(inst.Opcode())) {
        if (!preserves) {
            LegalizeSrcSlices(inst);
        } else if (!isa.HasLargeHwOpcode(inst.Opcode())) {
            // The sub-dword form of a compact encoding reads vector registers only.
            fixUnlessVgpr(0);
            fixUnlessVgpr(1);
            fixUnlessVgpr(preserved);
        }
        return LegalizeConstantBus(inst, true, true);
    }
    const std::optional<McOp> twin = UnsignedTwin(inst.Opcode());
    if (!twin) {
        LegalizeSrcSlices(inst);
        return LegalizeConstantBus(inst, true, true);
    }
    if (inst.clamp) {
        return EmulateVop3BinaryClamp(inst, *twin);
    }

    if (!preserves) {
        LegalizeSrcSlices(inst);
    } else if (*twin == VMulLoU16) {
        fixUnlessVgpr(0);
        fixUnlessVgpr(1);
    }
    // The operands are made legal before they are copied, so the twin starts from the changed
    // sources.
    LegalizeConstantBus(inst, true, true);
    McVopInst& replacement = *Make(*twin)->As<McVopInst>();
    replacement.SetDstOperand(0, inst.GetDst());
    replacement.CopySrcFrom(0, inst, 0);
    replacement.CopySrcFrom(1, inst, 1);
    replacement.flags = inst.flags;
    if (preserves) {
        // The bytes that the instruction leaves keep their old value in the twin too.
        replacement.dstByteOffset = inst.dstByteOffset;
        replacement.dstWidth = inst.dstWidth;
        // The old value sits behind the fixed sources in both instructions, so each index comes
        // from its own instruction.
        replacement.CopySrcFrom(replacement.FixedSrcCount(), inst, preserved);
    }
    InsertInstBefore(&inst, &replacement);
    Replace(inst, replacement);
    replacement.Accept(*this);
}

void McLoweringVisitor::EmulateVop3BinaryClamp(McVopInst& inst, McOp replacement) {
    const auto emit = [&](McOp opcode, McOperandKind kind = McOperandKind::VirtualVector, uint32_t size = 4) {
        McInst* made = Make(opcode);
        FreshDst(*made, 0, kind, size);
        return made;
    };
    const auto signExtendedHalf = [&](McInst& to, uint32_t i) {
        to.SetSrcSlice(i, inst.GetSrc(i), inst.GetSrcByteOffset(i), 2, McExtension::Sign);
    };
    // The median of x, 32767 and -32768 is x limited to that range: 300 * 300 = 90000 gives 32767,
    // and -40000 gives -32768.
    const auto clampTo16Bits = [&](McInst* wide) {
        McInst* median = Make(VMed3I32);
        if (inst.HasNarrowDst()) {
            FreshDst(*median, 0, McOperandKind::VirtualVector, 4);
        } else {
            median->SetDstOperand(0, inst.GetDst());
        }
        median->SetSrc(0, wide->GetDst());
        median->SetSrcImm(1, kInt16Max);
        median->SetSrcImm(2, kInt16Min);
        InsertInstBefore(&inst, median);
        median->Accept(*this);
        if (!inst.HasNarrowDst()) {
            return Replace(inst, *median);
        }
        // The three-operand median writes the whole dword; a copy puts its low half where the instruction wrote,
        // and the bytes that the instruction leaves keep their old value, as they do without clamp.
        McVopInst& copy = *Make(VMovB32)->As<McVopInst>();
        copy.SetDstOperand(0, inst.GetDst());
        copy.SetSrc(0, median->GetDst());
        copy.dstByteOffset = inst.dstByteOffset;
        copy.dstWidth = inst.dstWidth;
        copy.CopySrcFrom(copy.FixedSrcCount(), inst, inst.FixedSrcCount());
        InsertInstBefore(&inst, &copy);
        Replace(inst, copy);
        copy.Accept(*this);
    };

    if (inst.Is(VMulLoI16)) {
        // Sign-extended halves fit the 24-bit inputs, and the largest product, -32768 times
        // itself, is 2^30, so the dword holds it exactly.
        McInst* product = emit(VMulI32I24);
        signExtendedHalf(*product, 0);
        signExtendedHalf(*product, 1);
        InsertInstBefore(&inst, product);
        product->Accept(*this);
        return clampTo16Bits(product);
    }
    if (inst.Is(VAddI16, VSubI16)) {
        MoveUnlessVgpr(inst, 0);
        MoveUnlessVgpr(inst, 1);
        McInst* sum = emit(inst.Is(VAddI16) ? VAddCoU32 : VSubCoU32);
        signExtendedHalf(*sum, 0);
        signExtendedHalf(*sum, 1);
        InsertInstBefore(&inst, sum);
        sum->Accept(*this);
        return clampTo16Bits(sum);
    }

    // 32 bits: the sum overflows where the operands have signs that allow it and the result's sign is the other.
    const bool isSub = inst.Is(VSubI32);
    McInst* sum = emit(replacement);
    sum->CopySrcFrom(0, inst, 0);
    sum->CopySrcFrom(1, inst, 1);
    sum->flags = inst.flags;
    InsertInstBefore(&inst, sum);
    sum->Accept(*this);
    // The constant is source 0, so Greater asks whether 0 > value and LessEqual whether 0 <=
    // value.
    const auto isNegative = [&](McCond cond, const McValue& value) {
        McInst* test = emit(VCmpI32, McOperandKind::VirtualLaneMask, 8);
        test->SetConditionCode(cond);
        test->SetSrcImm(0, 0);
        test->AssignSrc(1, value);
        InsertInstBefore(&inst, test);
        test->Accept(*this);
        return test->GetDst();
    };
    const auto mask = [&](McOp opcode, McOperand* a, McOperand* b) {
        McInst* made = emit(opcode, McOperandKind::VirtualLaneMask, 8);
        made->SetSrc(0, a);
        made->SetSrc(1, b);
        InsertInstBefore(&inst, made);
        return made->GetDst();
    };
    McOperand* resultNegative = isNegative(McCond::Greater, McValue(sum->GetDst()));
    McOperand* firstNegative = isNegative(McCond::Greater, sum->Src(0).WithoutModifiers());
    // For a difference: the second operand is not negative.
    McOperand* secondSide = isNegative(isSub ? McCond::LessEqual : McCond::Greater, sum->Src(1).WithoutModifiers());
    // An addition can overflow only when the signs are equal, a subtraction only when they differ.
    // As secondSide is inverted for a difference, one XNOR serves both.
    McOperand* mayOverflow = mask(SXnorB64, firstNegative, secondSide);
    McOperand* signFlipped = mask(SXorB64, secondSide, resultNegative);
    // Example: 0x7fffffff + 1 gives 0x80000000. Neither operand is negative but the result is, so
    // both masks are set and the bound is taken.
    McOperand* overflow = mask(SAndB64, mayOverflow, signFlipped);

    // Source 2 is picked where the mask is set. A result overflows downwards when a negative
    // number is added or a non-negative one subtracted, which is what secondSide says, so it
    // selects the minimum.
    McInst* bound = emit(VCndmaskB32);
    bound->SetSrc(0, secondSide);
    bound->SetSrcImm(1, kInt32Max);
    bound->SetSrcImm(2, kInt32Min);
    InsertInstBefore(&inst, bound);
    bound->Accept(*this);
    McInst* result = Make(VCndmaskB32);
    result->SetDstOperand(0, inst.GetDst());
    result->SetSrc(0, overflow);
    result->SetSrc(1, sum->GetDst());
    result->SetSrc(2, bound->GetDst());
    InsertInstBefore(&inst, result);
    Replace(inst, *result);
}

}  // namespace yub::sc
