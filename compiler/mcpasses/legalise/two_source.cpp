// Two-source vector instructions. Their compact form wants a vector register in source 1 and has no modifiers, but
// takes a literal; the three-operand form takes modifiers and scalar registers in both sources, but no literal. The
// handler picks the form, commutes the sources to reach the compact one, and rewrites opcodes that the generation
// lacks.

#include <optional>

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

struct OpcodePair {
    McOp from;
    McOp to;
};

// The opcode that computes the same with sources 0 and 1 exchanged. Commutative ones keep theirs.
constexpr OpcodePair kCommuted[] = {
    {VAddcCoU32, VAddcCoU32}, {VAddCoU32, VAddCoU32},      {VAddF16, VAddF16},        {VAddF32, VAddF32},
    {VAddF64, VAddF64},       {VAddU16, VAddU16},          {VAddU32, VAddU32},        {VAndB32, VAndB32},
    {VOrB32, VOrB32},         {VXorB32, VXorB32},          {VMaxF16, VMaxF16},        {VMaxF32, VMaxF32},
    {VMaxI16, VMaxI16},       {VMaxI32, VMaxI32},          {VMaxU16, VMaxU16},        {VMaxU32, VMaxU32},
    {VMinF16, VMinF16},       {VMinF32, VMinF32},          {VMinI16, VMinI16},        {VMinI32, VMinI32},
    {VMinU16, VMinU16},       {VMinU32, VMinU32},          {VMulF16, VMulF16},        {VMulF32, VMulF32},
    {VMulF64, VMulF64},       {VMulHiI32, VMulHiI32},      {VMulHiU32, VMulHiU32},    {VMulLegacyF32, VMulLegacyF32},
    {VMulLoU16, VMulLoU16},   {VMulLoU32, VMulLoU32},      {VAshrI32, VAshrrevI32},   {VLshlB32, VLshlrevB32},
    {VLshrB32, VLshrrevB32},  {VSubbCoU32, VSubbrevCoU32}, {VSubCoU32, VSubrevCoU32}, {VSubrevCoU32, VSubCoU32},
    {VSubF16, VSubrevF16},    {VSubrevF16, VSubF16},       {VSubF32, VSubrevF32},     {VSubrevF32, VSubF32},
    {VSubU16, VSubrevU16},    {VSubrevU16, VSubU16},       {VSubU32, VSubrevU32},     {VSubrevU32, VSubU32},
};

// The float additions that absorb the negation of one source.
struct NegationFold {
    // The source whose negation the change of opcode takes away. Source 0 leads to the reversed
    // subtraction: -a + b is VSubrev of a and b, which computes b - a.
    uint32_t negatedSrc;
    McOp from;
    McOp to;
};

constexpr NegationFold kNegationFolds[] = {
    {1, VAddF16, VSubF16},    {1, VSubF16, VAddF16},    {1, VAddF32, VSubF32},    {1, VSubF32, VAddF32},
    {0, VAddF16, VSubrevF16}, {0, VSubrevF16, VAddF16}, {0, VAddF32, VSubrevF32}, {0, VSubrevF32, VAddF32},
};

// The forms with a carry-out that stand in where the generation has none without it.
constexpr OpcodePair kCarryForms[] = {{VAddU32, VAddCoU32}, {VSubrevU32, VSubrevCoU32}, {VSubU32, VSubCoU32}};

// No value means that the table has no row. For the exchange table that rules out a swap
// altogether, as opcodes that commute have a row that names themselves.
std::optional<McOp> Lookup(std::span<const OpcodePair> table, McOp opcode) {
    for (const OpcodePair& row : table) {
        if (row.from == opcode) {
            return row.to;
        }
    }
    return std::nullopt;
}

bool IsVector(const McInst& inst, uint32_t i) {
    return IsVectorKind(inst.SrcKind(i));
}

}  // namespace

bool McLoweringVisitor::FoldNegateIntoOpcode(McVopInst& inst) {
    for (const NegationFold& fold : kNegationFolds) {
        // The whole mask is compared, so the fold applies when exactly this source is negated.
        // With both negated no row matches and the opcode stays.
        if (inst.Is(fold.from) && inst.negMask == (1u << fold.negatedSrc)) {
            inst.SetSrcNegated(fold.negatedSrc, false);
            inst.SetOpcode(fold.to);
            return true;
        }
    }
    return false;
}

// The steps build on one another. Constants and slices are settled first, since they change the
// sources; then a negation may vanish into the opcode; then missing opcodes and clamps are
// replaced. The form and the order of the sources are decided last, on what is left.
void McLoweringVisitor::VisitVop2(McVopInst& inst) {
    const McIsa& isa = Isa();
    const McDataType type = inst.Row().srcType;
    if (legalizeOperands) {
        for (uint32_t i = 0; i < inst.FixedSrcCount(); ++i) {
            const McOperand* src = inst.GetSrc(i);
            // An 8-byte constant may stay when it is inline or when a 32-bit literal can stand for
            // it, which a result of 0 denies. Anything else needs a register pair.
            if (src && src->IsImmediate() && src->size == 8 && !isa.IsInlineConstant64(src->bits) &&
                McIsa::Literal32For64(type, src->bits) == 0) {
                MoveSrcToVgpr(inst, i);
            }
        }
    }

    // Asked again after slices are extracted and after a negation is folded, because either can
    // change the answer.
    const auto needsFullForm = [&] { return inst.NeedsFullFormForModifiers() || inst.NeedsFullFormForOperands(isa); };
    bool threeOperand = needsFullForm();
    const bool partial =
        inst.SrcPartialReadKind(0) != McExtension::None || inst.SrcPartialReadKind(1) != McExtension::None;
    const uint32_t preserved = inst.FixedSrcCount();
    if (inst.HasNarrowDst() && inst.SrcIsImm(preserved)) {
        MoveSrcToVgpr(inst, preserved);
    }

    // The sub-dword form keeps the parts that sources read, and their modifiers with them.
    bool slicesKept = false;
    if (partial || inst.HasNarrowDst()) {
        // Extracting the parts leaves modifiers that the sub-dword form would have held: the form is chosen again.
        const auto extract = [&] {
            LegalizeSrcSlices(inst);
            threeOperand = needsFullForm();
        };
        if (isa.NeedsSliceExtract()) {
            extract();
        } else if (isa.HasFeature(McFeature::SubDwordScalarSources)) {
            if (threeOperand) {
                extract();
            } else {
                for (uint32_t i = 0; i < 2; ++i) {
                    const McOperand* src = inst.GetSrc(i);
                    if (!src || !src->IsImmediate()) {
                        continue;
                    }
                    // The sub-dword form has no room for a literal. A float source of 2 bytes is
                    // tested against the half constants, the rest by their low 32 bits.
                    const bool isInline = inst.GetSrcWidth(i) == 2 && type == McDataType::Float
                                              ? isa.IsInlineConstant16(static_cast<uint16_t>(src->bits))
                                              : isa.IsInlineConstant(Low32(src->bits));
                    if (!isInline) {
                        MoveSrcToVgpr(inst, i);
                    }
                }
                if (IsScalarKind(inst.SrcKind(0)) && IsScalarKind(inst.SrcKind(1))) {
                    MoveSrcToVgpr(inst, 0);
                }
                slicesKept = true;
            }
        } else if (!isa.HasFeature(McFeature::SubDword) || threeOperand) {
            extract();
        } else {
            MoveUnlessVgpr(inst, 0);
            MoveUnlessVgpr(inst, 1);
            slicesKept = true;
        }
    }

    const bool plainOutput = (inst.absMask & 3) == 0 && !inst.clamp && inst.omod == 0;
    // The fold helps when the negation is the reason for the three-operand form. Abs, clamp or
    // output scaling would demand that form anyway, and kept slices hold their modifiers in the
    // sub-dword form.
    if (!slicesKept && threeOperand && lowerModifiedMoves && plainOutput && FoldNegateIntoOpcode(inst)) {
        threeOperand = needsFullForm();
    }

    if (!isa.HasHwOpcode(inst.Opcode()) && lowerModifiedMoves) {
        if (const std::optional<McOp> carried = Lookup(kCarryForms, inst.Opcode())) {
            inst.SetOpcode(*carried);
            // Without clamp the opcode with carry gives the same sum and goes on like the others.
            // With clamp the carry itself is needed to saturate.
            if (inst.clamp) {
                return ExpandSaturatingAdd(inst);
            }
        }
    } else if (isa.HasHwOpcode(inst.Opcode()) && inst.clamp && !inst.SupportsClamp(isa) &&
               inst.Is(VMulI32I24, VMulU32U24)) {
        const McOp mad = inst.Row().dstType == McDataType::Unsigned ? VMadU64U32 : VMadI64I32;
        if (isa.IsOpcodeAvailable(mad)) {
            return ExpandSaturatingMul24(inst, mad);
        }
    }

    if (threeOperand) {
        return LegalizeConstantBus(inst, true, true);
    }
    // With s scalar, x - s becomes VSubrev of s and x, which still computes x - s and has the
    // vector register in source 1. The shifts have rows in one direction: a reversed shift with a
    // scalar in source 1 goes to the three-operand form.
    if (!IsVector(inst, 1) && IsVector(inst, 0)) {
        const std::optional<McOp> commuted = Lookup(kCommuted, inst.Opcode());
        if (!lowerModifiedMoves || !commuted) {
            return LegalizeConstantBus(inst, true, true);
        }
        // The opcode and the sources change together; one without the other would turn x - s into
        // s - x.
        inst.SetOpcode(*commuted);
        // The modifiers and the extensions go with their sources.
        inst.SwapSrcs(0, 1);
    }

    // A literal calls for the compact form, with source 1 moved to a vector register if needed.
    // Two sources that are neither literals nor vector registers, such as two scalar registers, go
    // to the three-operand form instead.
    if (inst.SrcNeedsLiteral(0, isa) || inst.SrcNeedsLiteral(1, isa) || IsVector(inst, 1)) {
        if (legalizeOperands) {
            MoveUnlessVgpr(inst, 1);
        }
        LegalizeConstantBus(inst, false, true);
    } else {
        LegalizeConstantBus(inst, true, true);
    }
}

// The caller has already changed the opcode to the one with a carry-out. Both the sum made here
// and the choice of the bound at the end rely on that.
void McLoweringVisitor::ExpandSaturatingAdd(McVopInst& inst) {
    MoveUnlessVgpr(inst, 0);
    MoveUnlessVgpr(inst, 1);
    McInst* sum = Make(inst.Opcode());
    FreshDst(*sum, 0, McOperandKind::VirtualVector, 4);
    FreshDst(*sum, 1, McOperandKind::VirtualLaneMask, 8);
    sum->CopySrcFrom(0, inst, 0);
    sum->CopySrcFrom(1, inst, 1);
    InsertInstBefore(&inst, sum);
    // The sum is a new instruction on which no clamp was set, so visiting it does not lead back
    // here.
    sum->Accept(*this);

    // All ones on a carry, zero on a borrow.
    McInst* select = Make(VCndmaskB32);
    select->SetDstOperand(0, inst.GetDst());
    select->SetSrc(0, sum->GetDst(1));
    select->SetSrc(1, sum->GetDst(0));
    // Here 0xffffffff + 2 wraps to 1 with a carry and gives 0xffffffff, while 1 - 2 borrows and
    // gives 0.
    select->SetSrcImm(2, inst.Is(VAddCoU32) ? ~0u : 0u);
    InsertInstBefore(&inst, select);
    Replace(inst, *select);
}

// The factors are widened from 24 bits and multiplied to 64, and the low dword is kept if it alone
// holds the product. Signed, 0x7fffff * 0x7fffff is 0x3fffff000001: the high dword 0x3fff is not
// the sign of the low one, 0xff000001, so the result is 0x7fffffff.
void McLoweringVisitor::ExpandSaturatingMul24(McVopInst& inst, McOp mad) {
    const bool isUnsigned = mad == VMadU64U32;
    for (uint32_t i = 0; i < 2; ++i) {
        McInst* extract = Make(isUnsigned ? VBfeU32 : VBfeI32);
        FreshDst(*extract, 0, McOperandKind::VirtualVector, 4);
        extract->CopySrcFrom(0, inst, i);
        extract->SetSrcImm(1, 0);
        extract->SetSrcImm(2, 24);
        InsertInstBefore(&inst, extract);
        // It may read a literal, which its form cannot hold.
        extract->Accept(*this);
        SetWholeSrc(inst, i, extract->GetDst());
    }
    McInst* product = Make(mad);
    FreshDst(*product, 0, McOperandKind::VirtualVector, 8);
    product->CopySrcFrom(0, inst, 0);
    product->CopySrcFrom(1, inst, 1);
    // The opcode has an addend in any case; a 64-bit zero leaves the bare product.
    product->SetSrcImm64(2, 0);
    InsertInstBefore(&inst, product);
    product->Accept(*this);
    McOperand* wide = product->GetDst();

    const auto compare = [&](McOp opcode, McCond cond, const McValue& a, const McValue& b) {
        McInst* test = Make(opcode);
        test->SetConditionCode(cond);
        FreshDst(*test, 0, McOperandKind::VirtualLaneMask, 8);
        test->AssignSrc(0, a);
        test->AssignSrc(1, b);
        InsertInstBefore(&inst, test);
        return test;
    };
    const McValue low = McValue(wide).Lo();
    const McValue high = McValue(wide).Hi();
    McInst* select = Make(VCndmaskB32);
    select->SetDstOperand(0, inst.GetDst());
    if (isUnsigned) {
        // The low dword where the high one is 0, else all ones.
        McInst* fits = compare(VCmpU32, McCond::Equal, 0u, high);
        select->SetSrc(0, fits->GetDst());
        select->SetSrcImm(1, ~0u);
    } else {
        // The low dword where the high one only repeats its sign, else the bound on the side of the sign.
        McInst* negative = compare(VCmpI32, McCond::Greater, 0u, high);
        McInst* bound = Make(VCndmaskB32);
        FreshDst(*bound, 0, McOperandKind::VirtualVector, 4);
        bound->SetSrc(0, negative->GetDst());
        bound->SetSrcImm(1, 0x7fffffff);
        bound->SetSrcImm(2, 0x80000000);
        InsertInstBefore(&inst, bound);
        bound->Accept(*this);
        McInst* sign = Make(VAshrrevI32);
        FreshDst(*sign, 0, McOperandKind::VirtualVector, 4);
        sign->SetSrcImm(0, 31);
        sign->AssignSrc(1, low);
        InsertInstBefore(&inst, sign);
        // For -1 * 1 both dwords are all ones. The sign of the low one then equals the high one,
        // and -1 is kept.
        McInst* fits = compare(VCmpU32, McCond::Equal, McValue(sign->GetDst()), high);
        select->SetSrc(0, fits->GetDst());
        select->SetSrc(1, bound->GetDst());
    }
    select->AssignSrc(2, low);
    // The select stands in the block and holds the destination before the old instruction goes;
    // otherwise the uses would be left without a definition.
    InsertInstBefore(&inst, select);
    Replace(inst, *select);
}

}  // namespace yub::sc
