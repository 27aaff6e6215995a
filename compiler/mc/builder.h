#pragma once

#include <initializer_list>
#include <optional>
#include <span>

#include "compiler/mc/block.h"
#include "compiler/mc/inst_kinds.h"

namespace yub::sc {

// A destination to be made: a fresh virtual register, or a fixed one.
struct McDst {
    McOperandKind kind = McOperandKind::None;
    uint32_t size = 0;              // 0 for the size that the opcode gives its destination.
    std::optional<int32_t> number;  // Without one, a virtual register is fresh and anything else has number 0.

    static McDst Vector(uint32_t size = 0) { return {McOperandKind::VirtualVector, size, {}}; }
    static McDst Scalar(uint32_t size = 0) { return {McOperandKind::VirtualScalar, size, {}}; }
    static McDst LaneMask() { return {McOperandKind::VirtualLaneMask, 8, {}}; }
    static McDst M0() { return {McOperandKind::VirtualM0, 4, {}}; }
    // Exec, Vcc, Scc, a token, an export target, or a register of the hardware.
    static McDst Fixed(McOperandKind kind, int32_t number = 0, uint32_t size = 0) {
        return {kind, size ? size : TypeSizeInBytes(kind), number};
    }
    // Of a branch.
    static McDst Empty() { return Fixed(McOperandKind::None); }
    // Like `operand`, and fresh if that is virtual.
    static McDst Like(const McOperand& operand);
};

// A result and the lane mask of its carry or borrow.
struct McCarried {
    McValue value;
    McValue carry;
};

// Writes a sequence of machine instructions at one place of a block, in the order in which they are asked for:
//
//     McBuilder b = McBuilder::Before(inst);
//     McValue rest = b.SubU32(a, b.MulLoU32(estimate, divisor));
//     b.Replace(inst, b.Select(b.CompareU32(McCond::GreaterEqual, rest, divisor), b.AddU32(estimate, 1), estimate));
//
// C++ leaves the order of a call's arguments open, and the output must not depend on the compiler that built us: let
// at most one argument of a call emit anything. The elements of a braced list are evaluated in order.
class McBuilder {
public:
    using Srcs = std::initializer_list<McValue>;

    static McBuilder Before(McInst* inst) { return {inst->Block(), inst}; }
    static McBuilder After(McInst* inst) { return {inst->Block(), inst->Next()}; }
    static McBuilder AtEnd(McBlock* block) { return {block, nullptr}; }
    static McBuilder AtTop(McBlock* block) { return {block, block->FirstNonPhi()}; }
    static McBuilder AfterPseudoOps(McBlock* block) { return {block, block->FirstAfterPseudoOps()}; }
    static McBuilder BeforeExitOps(McBlock* block) { return {block, block->FirstExitOp()}; }
    static McBuilder BeforeTerminator(McBlock* block) { return {block, block->GetTerminator()}; }

    ScCompiler& Compiler() const;
    McBlock* Block() const { return block_; }
    // The instruction inserted last, for setting its fields.
    McInst* Last() const { return last_; }
    McVopInst* LastVop() const { return last_->As<McVopInst>(); }

    // Given to every instruction that is made from here on.
    McBuilder& WithSourcePos(McSourcePos pos);
    McBuilder& WithFlags(FlagSet<McFlag> flags);

    // Any opcode.

    // An instruction that is not inserted yet, for when making its sources emits others.
    McInst* Create(McOp opcode) const;
    McInst* Insert(McInst* inst);
    McOperand* Define(McInst* inst, uint32_t i, const McDst& dst) const;
    // The fresh register that suits an opcode: a lane mask for a compare, a scalar one for the scalar unit.
    static McDst NaturalDst(const McInst& inst);

    McInst* EmitInst(McOp opcode, std::initializer_list<McDst> dsts, std::span<const McValue> srcs);
    McInst* EmitInst(McOp opcode, std::initializer_list<McDst> dsts, Srcs srcs = {}) {
        return EmitInst(opcode, dsts, std::span(srcs));
    }
    // Into a record that another instruction defined, which passes to this one with its readers.
    McInst* EmitInto(McOperand* dst, McOp opcode, Srcs srcs);
    // The same, as the class of its kind or family.
    template <typename T>
    T* EmitAs(McOp opcode, std::initializer_list<McDst> dsts, Srcs srcs = {}) {
        return EmitInst(opcode, dsts, srcs)->As<T>();
    }
    template <typename... Values>
    McValue Emit(McOp opcode, const Values&... srcs) {
        return EmitNatural(opcode, {McValue(srcs)...});
    }
    template <typename... Values>
    McValue EmitTo(const McDst& dst, McOp opcode, const Values&... srcs) {
        return EmitInst(opcode, {dst}, {McValue(srcs)...});
    }
    template <typename... Values>
    McCarried EmitCarried(McOp opcode, const Values&... srcs) {
        McInst* inst = EmitInst(opcode, {McDst::Vector(), McDst::LaneMask()}, {McValue(srcs)...});
        return {inst->GetDst(0), inst->GetDst(1)};
    }

    // Makes the readers of `inst`'s result read `value`, and removes `inst`. The instruction emitted last takes over
    // the destination if `value` is all of its result; otherwise a move does. Returns the one that did.
    McInst* Replace(McInst* inst, const McValue& value);
    // The same, but `inst` stays, without its destination `i`.
    McInst* TakeOverDst(McInst* inst, uint32_t i, const McValue& value);

    // Moves, of any size.

    McValue Move(const McValue& a) { return MoveTo(McDst::Vector(), a); }
    McValue ScalarMove(const McValue& a) { return MoveTo(McDst::Scalar(), a); }
    McValue MoveTo(McDst dst, const McValue& a);
    // The parts side by side, the first lowest; in vector registers if any of them is.
    McValue Merge(std::span<const McValue> parts);
    McValue Merge(Srcs parts) { return Merge(std::span(parts)); }
    McValue MergeTo(McDst dst, std::span<const McValue> parts);
    McValue MergeTo(const McDst& dst, Srcs parts) { return MergeTo(dst, std::span(parts)); }
    // Goes to the top of the block, wherever the builder stands.
    McInst* Phi(const McDst& dst, Srcs srcs = {});
    McValue Undefined(const McDst& dst) { return EmitTo(dst, McOp::Undefined); }
    McValue ReadFirstLane(const McValue& a) { return Emit(McOp::VReadfirstlaneB32, a); }
    // The number of each lane in its wave.
    McValue LaneIndex() { return Emit(McOp::VMbcntLoU32B32, -1, Emit(McOp::VMbcntHiU32B32, -1, 0)); }

    // Vector integers.

    McValue AddU32(const McValue& a, const McValue& b) { return Emit(McOp::VAddU32, a, b); }
    McValue SubU32(const McValue& a, const McValue& b) { return Emit(McOp::VSubU32, a, b); }
    McCarried AddCarry(const McValue& a, const McValue& b) { return EmitCarried(McOp::VAddCoU32, a, b); }
    McCarried SubBorrow(const McValue& a, const McValue& b) { return EmitCarried(McOp::VSubCoU32, a, b); }
    McCarried AddCarry(const McValue& a, const McValue& b, const McValue& carry) {
        return EmitCarried(McOp::VAddcCoU32, a, b, carry);
    }
    McCarried SubBorrow(const McValue& a, const McValue& b, const McValue& borrow) {
        return EmitCarried(McOp::VSubbCoU32, a, b, borrow);
    }
    McValue MulLoU32(const McValue& a, const McValue& b) { return Emit(McOp::VMulLoU32, a, b); }
    McValue MulHiU32(const McValue& a, const McValue& b) { return Emit(McOp::VMulHiU32, a, b); }
    McValue MulHiI32(const McValue& a, const McValue& b) { return Emit(McOp::VMulHiI32, a, b); }
    McValue MulU24(const McValue& a, const McValue& b) { return Emit(McOp::VMulU32U24, a, b); }
    McValue MadU24(const McValue& a, const McValue& b, const McValue& c) { return Emit(McOp::VMadU32U24, a, b, c); }
    McValue MinU32(const McValue& a, const McValue& b) { return Emit(McOp::VMinU32, a, b); }
    McValue MaxU32(const McValue& a, const McValue& b) { return Emit(McOp::VMaxU32, a, b); }
    McValue MinI32(const McValue& a, const McValue& b) { return Emit(McOp::VMinI32, a, b); }
    McValue MaxI32(const McValue& a, const McValue& b) { return Emit(McOp::VMaxI32, a, b); }
    McValue And(const McValue& a, const McValue& b) { return Emit(McOp::VAndB32, a, b); }
    McValue Or(const McValue& a, const McValue& b) { return Emit(McOp::VOrB32, a, b); }
    McValue Xor(const McValue& a, const McValue& b) { return Emit(McOp::VXorB32, a, b); }
    McValue Not(const McValue& a) { return Emit(McOp::VNotB32, a); }
    McValue Shl(const McValue& a, const McValue& count) { return Emit(McOp::VLshlB32, a, count); }
    // The reversed shifts, which every generation has, take the count first.
    McValue ShrRev(const McValue& count, const McValue& a) { return Emit(McOp::VLshrrevB32, count, a); }
    McValue Shr(const McValue& a, const McValue& count) { return Emit(McOp::VLshrB32, a, count); }
    McValue Sar(const McValue& a, const McValue& count) { return Emit(McOp::VAshrI32, a, count); }
    McValue FirstBitLow(const McValue& a) { return Emit(McOp::VFfblB32, a); }
    McValue LeadingZeros(const McValue& a) { return Emit(McOp::VFfbhU32, a); }
    McValue BfeU32(const McValue& a, const McValue& first, const McValue& count) {
        return Emit(McOp::VBfeU32, a, first, count);
    }
    McValue BfeI32(const McValue& a, const McValue& first, const McValue& count) {
        return Emit(McOp::VBfeI32, a, first, count);
    }

    // Vector floats.

    McValue AddF32(const McValue& a, const McValue& b) { return Emit(McOp::VAddF32, a, b); }
    McValue SubF32(const McValue& a, const McValue& b) { return Emit(McOp::VSubF32, a, b); }
    McValue MulF32(const McValue& a, const McValue& b) { return Emit(McOp::VMulF32, a, b); }
    McValue MadF32(const McValue& a, const McValue& b, const McValue& c) { return Emit(McOp::VMadF32, a, b, c); }
    McValue FmaF32(const McValue& a, const McValue& b, const McValue& c) { return Emit(McOp::VFmaF32, a, b, c); }
    McValue RcpF32(const McValue& a) { return Emit(McOp::VRcpF32, a); }
    McValue TruncF32(const McValue& a) { return Emit(McOp::VTruncF32, a); }
    // a * k + c, with the constant k in the instruction.
    McValue MadmkF32(const McValue& a, const McValue& k, const McValue& c) { return Emit(McOp::VMadmkF32, a, k, c); }
    McValue CvtF32U32(const McValue& a) { return Emit(McOp::VCvtF32U32, a); }
    McValue CvtU32F32(const McValue& a) { return Emit(McOp::VCvtU32F32, a); }
    McValue AddF64(const McValue& a, const McValue& b) { return Emit(McOp::VAddF64, a, b); }
    McValue MulF64(const McValue& a, const McValue& b) { return Emit(McOp::VMulF64, a, b); }
    McValue FmaF64(const McValue& a, const McValue& b, const McValue& c) { return Emit(McOp::VFmaF64, a, b, c); }

    // Lane masks.

    McValue Compare(McOp opcode, McCond cond, const McValue& a, const McValue& b);
    McValue CompareU32(McCond cond, const McValue& a, const McValue& b) { return Compare(McOp::VCmpU32, cond, a, b); }
    McValue CompareI32(McCond cond, const McValue& a, const McValue& b) { return Compare(McOp::VCmpI32, cond, a, b); }
    McValue CompareU64(McCond cond, const McValue& a, const McValue& b) { return Compare(McOp::VCmpU64, cond, a, b); }
    McValue CompareF32(McCond cond, const McValue& a, const McValue& b) { return Compare(McOp::VCmpF32, cond, a, b); }
    McValue CompareF64(McCond cond, const McValue& a, const McValue& b) { return Compare(McOp::VCmpF64, cond, a, b); }
    // The lanes whose value is of a class in the mask of a v_cmp_class opcode, which has no condition.
    McValue TestClass(McOp opcode, const McValue& a, uint32_t classes) {
        return Compare(opcode, McCond::Never, a, classes);
    }
    // Mind the order: v_cndmask_b32 itself has the value for a clear bit first.
    McValue Select(const McValue& mask, const McValue& ifSet, const McValue& ifClear) {
        return Emit(McOp::VCndmaskB32, mask, ifClear, ifSet);
    }
    McValue MaskAnd(const McValue& a, const McValue& b) { return EmitTo(McDst::LaneMask(), McOp::SAndB64, a, b); }
    McValue MaskAndNot(const McValue& a, const McValue& b) { return EmitTo(McDst::LaneMask(), McOp::SAndn2B64, a, b); }
    McValue MaskOr(const McValue& a, const McValue& b) { return EmitTo(McDst::LaneMask(), McOp::SOrB64, a, b); }
    McValue MaskXor(const McValue& a, const McValue& b) { return EmitTo(McDst::LaneMask(), McOp::SXorB64, a, b); }
    McValue MaskNot(const McValue& a) { return EmitTo(McDst::LaneMask(), McOp::SNotB64, a); }

    // Scalar integers.

    McValue ScalarAdd(const McValue& a, const McValue& b) { return Emit(McOp::SAddU32, a, b); }
    McValue ScalarSub(const McValue& a, const McValue& b) { return Emit(McOp::SSubU32, a, b); }
    McValue ScalarMul(const McValue& a, const McValue& b) { return Emit(McOp::SMulI32, a, b); }
    McValue ScalarAddI32(const McValue& a, const McValue& b) { return Emit(McOp::SAddI32, a, b); }
    McValue ScalarSubI32(const McValue& a, const McValue& b) { return Emit(McOp::SSubI32, a, b); }
    McValue ScalarMaxI32(const McValue& a, const McValue& b) { return Emit(McOp::SMaxI32, a, b); }
    McValue ScalarMulHi(const McValue& a, const McValue& b) { return Emit(McOp::SMulHiU32, a, b); }
    McValue ScalarBfeU32(const McValue& a, const McValue& field) { return Emit(McOp::SBfeU32, a, field); }
    McValue ScalarLeadingZeros(const McValue& a) { return Emit(McOp::SFlbitI32B32, a); }
    McValue ScalarAnd(const McValue& a, const McValue& b) { return Emit(McOp::SAndB32, a, b); }
    McValue ScalarOr(const McValue& a, const McValue& b) { return Emit(McOp::SOrB32, a, b); }
    McValue ScalarXor(const McValue& a, const McValue& b) { return Emit(McOp::SXorB32, a, b); }
    McValue ScalarShl(const McValue& a, const McValue& count) { return Emit(McOp::SLshlB32, a, count); }
    McValue ScalarShr(const McValue& a, const McValue& count) { return Emit(McOp::SLshrB32, a, count); }
    McValue ScalarSar(const McValue& a, const McValue& count) { return Emit(McOp::SAshrI32, a, count); }
    // `opcode` is one of the s_cmpsel forms.
    McValue ScalarSelect(McOp opcode, McCond cond, const McValue& a, const McValue& b, const McValue& ifTrue,
                         const McValue& ifFalse);

    // Control. These make no edges; the function keeps the instructions.

    // One of the if_th and if_wv pseudo-instructions.
    McControlInst* If(McOp opcode, Srcs srcs, McCond cond = McCond::Never);
    // s_branch, or a conditional branch with the value that it tests.
    McInst* Branch(McOp opcode, McBlock* target, const McValue& tested = {});

private:
    McBuilder(McBlock* block, McInst* before) : block_(block), before_(before) {}

    McValue EmitNatural(McOp opcode, Srcs srcs);

    McBlock* block_;
    McInst* before_;  // Null at the end of the block.
    McInst* last_ = nullptr;
    McSourcePos sourcePos_;
    FlagSet<McFlag> flags_;
};

}  // namespace yub::sc
