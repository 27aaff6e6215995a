// Integer multiplies, unsigned quotients and unsigned remainders by a constant: factors of 0, 1 and powers of two
// become moves and shifts, divisors of 0 and 1 literals and moves, other divisors a multiply-high and shifts, and
// remainders an and or a subtraction of the quotient's multiple. A quotient or remainder that no rule takes is the
// general result that its third source holds.
//
// The sequences are written while the program is in its value form, one scalar instruction a channel, after the
// instruction, which then writes nothing; the renaming walk numbers them next. A destination that carries its
// earlier value through a tied source gets the result through a move that carries it.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/divide_by_constant.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

bool DividesByRule(const ScInst& inst) {
    return inst.compiler->IsFlagOn(Option::SimplifyIntegerDivision);
}

bool IsPowerOfTwo(uint32_t c) {
    return std::has_single_bit(c);
}

// Reads the channel of each written channel from itself.
Swizzle WrittenChannelsSwizzle(const ScInst& inst) {
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        swizzle[c] = static_cast<uint8_t>(c);
    }
    return swizzle;
}

OperandRecord ReadOf(ScOperand* value, Swizzle swizzle) {
    return {.value = value, .number = value->GetNumber(), .kind = value->kind, .swizzle = swizzle};
}

void EnterInValueLists(ScInst& inst) {
    inst.GetDst()->AddRef(&inst);
    for (int i : inst.SrcIndices()) {
        if (ScOperand* value = inst.SrcValue(i)) {
            value->AddUser(i, &inst);
        }
    }
}

// New instructions after the one being rewritten, in the order they are made.
class Sequence {
public:
    explicit Sequence(ScInst& inst) : inst_(inst), last_(&inst) {}

    ScOperand* Temp() const { return inst_.Cfg()->NewTemp(); }

    // One instruction a written channel, reading channel `swizzle[c]` of x and the integer k.
    ScInst* PerChannel(IrOp opcode, ScOperand* dst, WriteMask mask, OperandRecord x, Swizzle swizzle, uint32_t k) {
        bool first = true;
        for (int c : mask.Written()) {
            ScInst* step = Start(opcode, dst, WriteMask::Only(c));
            x.swizzle = Swizzle::Broadcast(swizzle[c]);
            step->srcCount = 2;
            step->Src(1) = x;
            SetSrcIntLiteralKeyed(*step, 2, LiteralVec4::Splat(k));
            if (!first) {
                step->AppendSrc(dst);
            }
            first = false;
            EnterInValueLists(*step);
        }
        return last_;
    }

    // With `tied`, the step also carries the channels that it does not write from the instruction's tied source.
    ScInst* Binary(IrOp opcode, ScOperand* dst, WriteMask mask, const OperandRecord& a, const OperandRecord& b,
                   bool tied = false) {
        ScInst* step = Start(opcode, dst, mask);
        step->srcCount = 2;
        step->Src(1) = a;
        step->Src(2) = b;
        if (tied) {
            CarryTiedSrc(*step);
        }
        EnterInValueLists(*step);
        return step;
    }

    // The result of the sequence, in `from`, moved into the instruction's destination over its tied source.
    ScInst* MoveOverTiedSrc(ScOperand* from, Swizzle swizzle) {
        ScInst* move = Start(IrOp::Mov, inst_.GetDst(), inst_.writeMask);
        move->srcCount = 1;
        move->Src(1) = ReadOf(from, swizzle);
        CarryTiedSrc(*move);
        EnterInValueLists(*move);
        return move;
    }

private:
    ScInst* Start(IrOp opcode, ScOperand* dst, WriteMask mask) {
        ScInst* step = ScInst::Create(opcode, inst_.compiler);
        step->SetDst(dst);
        step->writeMask = mask;
        Place(step);
        return step;
    }

    void Place(ScInst* step) {
        inst_.block->InsertInstAfter(last_, step);
        if (!step->srcPos.IsSet()) {
            step->srcPos = inst_.srcPos;
        }
        last_ = step;
    }

    void CarryTiedSrc(ScInst& step) const {
        OperandRecord tied = inst_.Src(inst_.srcCount);
        tied.def = nullptr;
        step.Src(++step.srcCount) = tied;
        step.SetFlag(InstFlag::TiedSrc);
    }

    ScInst& inst_;
    ScInst* last_;
};

// Where a sequence may replace the instruction: in the value form.
bool MaySequence(const ScInst& inst) {
    return !inst.Cfg()->IsDefLinked() && !inst.writeMask.Written().Empty();
}

void WriteNothing(ScVnKey& key) {
    key.inst->writeMask = kWriteNone;
    key.Recompute();
}

OperandRecord Dividend(const ScInst& inst) {
    OperandRecord n = inst.Src(1);
    n.def = nullptr;
    return n;
}

// Writes the quotient of source 1 by c into `dst`.
void EmitQuotient(Sequence& sequence, const ScInst& inst, ScOperand* dst, uint32_t c) {
    const UDivPlan plan = PlanUDiv(c);
    const WriteMask mask = inst.writeMask;
    const OperandRecord n = Dividend(inst);
    const Swizzle s1 = n.swizzle, w = WrittenChannelsSwizzle(inst);
    switch (plan.form) {
    case UDivPlan::Form::Shift:
        sequence.PerChannel(IrOp::ShrU32, dst, mask, n, s1, static_cast<uint32_t>(plan.postShift));
        return;
    case UDivPlan::Form::MultiplyAdd: {
        ScOperand* high = sequence.Temp();
        sequence.PerChannel(IrOp::MulHiU32, high, mask, n, s1, plan.multiplier);
        ScOperand* rest = sequence.Temp();
        sequence.Binary(IrOp::SubI32, rest, mask, n, ReadOf(high, w));
        ScOperand* half = sequence.Temp();
        sequence.PerChannel(IrOp::ShrU32, half, mask, ReadOf(rest, w), w, 1);
        ScOperand* sum = sequence.Temp();
        sequence.Binary(IrOp::AddI32, sum, mask, ReadOf(high, w), ReadOf(half, w));
        sequence.PerChannel(IrOp::ShrU32, dst, mask, ReadOf(sum, w), w, static_cast<uint32_t>(plan.postShift - 1));
        return;
    }
    case UDivPlan::Form::MultiplyHigh: {
        OperandRecord x = n;
        Swizzle xSwizzle = s1;
        if (plan.preShift > 0) {
            ScOperand* shifted = sequence.Temp();
            sequence.PerChannel(IrOp::ShrU32, shifted, mask, n, s1, static_cast<uint32_t>(plan.preShift));
            x = ReadOf(shifted, w);
            xSwizzle = w;
        }
        if (plan.postShift == 0) {
            sequence.PerChannel(IrOp::MulHiU32, dst, mask, x, xSwizzle, plan.multiplier);
            return;
        }
        ScOperand* high = sequence.Temp();
        sequence.PerChannel(IrOp::MulHiU32, high, mask, x, xSwizzle, plan.multiplier);
        sequence.PerChannel(IrOp::ShrU32, dst, mask, ReadOf(high, w), w, static_cast<uint32_t>(plan.postShift));
        return;
    }
    }
}

// The factor that makes the product trivial: the source kept, and whether the result is that source or 0.
std::optional<int> KeptFactor(const ScVnKey& key) {
    for (int s : {1, 2}) {
        if (HoldsEverywhere(key, s, 1)) {
            return 3 - s;
        }
        if (HoldsEverywhere(key, s, 0)) {
            return s;
        }
    }
    return std::nullopt;
}

// The one component that a swizzle reads, if it reads one only.
std::optional<int> ReplicatedComponent(Swizzle swizzle) {
    const int component = SwizzleReplicatedChannel(swizzle);
    return component < 0 ? std::nullopt : std::optional(component);
}

void SetSecondSrcInt(ScVnKey& key, uint32_t amount) {
    key.inst->ClearOperand(2);
    ScInst* literal = SetSrcIntLiteralKeyed(*key.inst, 2, LiteralVec4::Splat(amount));
    key.srcDefs.At(2) = literal;
}

}  // namespace

bool ScSimplifier::IntMulByOneOrZero(ScVnKey& key, SimplifyState&) {
    const std::optional<int> kept = KeptFactor(key);
    ScInst& inst = *key.inst;
    const int first = inst.writeMask.Written().First();
    if (!kept || first < 0) {
        return false;
    }
    const Swizzle keptSwizzle = inst.GetSrcSwizzle(*kept);
    const std::optional<int> replicated = ReplicatedComponent(keptSwizzle);
    // A one-channel opcode reads its sources at fixed places of their swizzles, not at the written channel.
    const int readAt = key.readChannels.ValueAt(*kept).First();
    Swizzle swizzle = WrittenChannelsSwizzle(inst);
    swizzle[first] = static_cast<uint8_t>(replicated.value_or(keptSwizzle[readAt < 0 ? first : readAt]));
    if (ScInst* def = key.SrcDef(*kept)) {
        MoveFromDef(key, def, swizzle, false);
    } else {
        ReplaceBySource(key, *kept);
        inst.SetSrcSwizzle(1, swizzle);
    }
    return Rebuilt(key);
}

bool ScSimplifier::IntMulByPowerOfTwo(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    const TargetOpcodeTable& opcodes = inst.compiler->Target().GetOpcodeTable();
    const bool hasDefs = key.SrcDef(1) || key.SrcDef(2);
    int kept = 1;
    std::optional<uint32_t> factor = key.GetSrcUniformConstant(2);
    if (hasDefs && (!factor || !IsPowerOfTwo(*factor))) {
        kept = 2;
        factor = key.GetSrcUniformConstant(1);
    }
    if (!factor || !IsPowerOfTwo(*factor)) {
        return false;
    }
    const Swizzle previous = inst.GetSrcSwizzle(1);
    // Without definitions source 1 stays as it is, which is only right while the shift reads it where the multiply
    // did: a one-channel multiply reads it at w for every written channel, a vector shift at each written channel.
    const bool readsMove = opcodes.IsOneChannel(inst.Opcode()) != opcodes.IsOneChannel(IrOp::Shl);
    std::optional<int> component;
    if (hasDefs) {
        component = ReplicatedComponent(inst.GetSrcSwizzle(kept));
    } else if (readsMove) {
        component = opcodes.IsOneChannel(inst.Opcode())
                        ? ReplicatedComponent(SwizzleApplyMask(previous, ChannelFlags::Only(kChannelW)))
                        : ReplicatedComponent(SwizzleApplyMask(previous, inst.writeMask.Written()));
    }
    if ((hasDefs || readsMove) && !component) {
        return false;
    }
    ScInst* const keptDef = key.SrcDef(kept);
    if (kept == 2) {
        OperandRecord moved = inst.Src(2);
        inst.SetOperandDef(2, nullptr);
        inst.ClearOperand(1);
        inst.Src(1) = moved;
    }
    inst.ChangeOpcode(IrOp::Shl);
    if (component) {
        // Every channel that the shift reads is the one component that the multiply read.
        Swizzle swizzle = kUnusedSwizzle;
        const bool oneChannel = opcodes.IsOneChannel(IrOp::Shl);
        for (int c : kAllChannels) {
            if (oneChannel ? previous.Uses(c) : inst.writeMask.Writes(c)) {
                swizzle[c] = static_cast<uint8_t>(*component);
            }
        }
        inst.SetSrcSwizzle(1, swizzle);
    }
    key.srcDefs.At(1) = keptDef;
    SetSecondSrcInt(key, static_cast<uint32_t>(std::countr_zero(*factor)));
    return Rebuilt(key);
}

bool ScSimplifier::IntMulByPowerOfTwoChannel(ScVnKey& key, SimplifyState& result, int c) {
    const std::optional<uint32_t> factor = ConstantIn(key, 2, c);
    if (!factor || (*factor & (*factor - 1)) != 0) {
        return false;
    }
    SplitChannel(key, c);
    IntMulByPowerOfTwo(key, result);
    return true;
}

bool ScSimplifier::UDivByZeroOrOne(ScVnKey& key, SimplifyState&) {
    const std::optional<uint32_t> divisor = key.GetSrcUniformConstant(2);
    if (!DividesByRule(*key.inst) || !divisor || *divisor > 1) {
        return false;
    }
    if (*divisor == 0) {
        return MoveLiteral(key, LiteralVec4::Splat(0xFFFFFFFF)) && Rebuilt(key);
    }
    ReplaceBySource(key, 1);
    return Rebuilt(key);
}

bool ScSimplifier::UDivByConstant(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    const std::optional<uint32_t> divisor = key.GetSrcUniformConstant(2);
    if (!DividesByRule(inst) || !divisor || *divisor < 2 || !MaySequence(inst)) {
        return false;
    }
    Sequence sequence(inst);
    if (inst.HasTiedSrc()) {
        ScOperand* quotient = sequence.Temp();
        EmitQuotient(sequence, inst, quotient, *divisor);
        sequence.MoveOverTiedSrc(quotient, WrittenChannelsSwizzle(inst));
    } else {
        EmitQuotient(sequence, inst, inst.GetDst(), *divisor);
    }
    WriteNothing(key);
    return true;
}

bool ScSimplifier::URemByZeroOrOne(ScVnKey& key, SimplifyState&) {
    const std::optional<uint32_t> divisor = key.GetSrcUniformConstant(2);
    if (!DividesByRule(*key.inst) || !divisor || *divisor > 1) {
        return false;
    }
    return MoveLiteral(key, LiteralVec4::Splat(*divisor == 0 ? 0xFFFFFFFF : 0)) && Rebuilt(key);
}

bool ScSimplifier::URemByPowerOfTwo(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    const std::optional<uint32_t> divisor = key.GetSrcUniformConstant(2);
    if (!DividesByRule(inst) || !divisor || !IsPowerOfTwo(*divisor)) {
        return false;
    }
    // The general result goes; a tied source follows the two that stay, and the key finds its definition again.
    inst.ChangeOpcode(IrOp::And);
    key.ResolveSrcDefs();
    SetSecondSrcInt(key, *divisor - 1);
    return Rebuilt(key);
}

bool ScSimplifier::URemByConstant(ScVnKey& key, SimplifyState&) {
    ScInst& inst = *key.inst;
    const std::optional<uint32_t> divisor = key.GetSrcUniformConstant(2);
    if (!DividesByRule(inst) || !divisor || *divisor < 2 || !MaySequence(inst)) {
        return false;
    }
    const Swizzle w = WrittenChannelsSwizzle(inst);
    Sequence sequence(inst);
    // The quotient by the same sequence as a division by the constant; the instruction's third source holds the
    // general remainder, which a quotient could not fall back on.
    ScOperand* quotient = sequence.Temp();
    EmitQuotient(sequence, inst, quotient, *divisor);
    ScOperand* multiple = sequence.Temp();
    sequence.PerChannel(IrOp::MulLoU32, multiple, inst.writeMask, ReadOf(quotient, w), w, *divisor);
    sequence.Binary(IrOp::SubI32, inst.GetDst(), inst.writeMask, Dividend(inst), ReadOf(multiple, w),
                    inst.HasTiedSrc());
    WriteNothing(key);
    return true;
}

namespace {

// A channel split off for a rule that then declines it (in the def-linked form, where no sequence is written) takes
// the general result, as the whole instruction would: no quotient or remainder instruction is left to the lowering.
template <bool (*Rule)(ScVnKey&, SimplifyState&)>
bool SplitAndRun(ScVnKey& key, SimplifyState& result, int c, bool applies) {
    if (!applies || !DividesByRule(*key.inst)) {
        return false;
    }
    SplitChannel(key, c);
    if (!Rule(key, result)) {
        ReplaceBySource(key, 3);
        key.Recompute();
    }
    return true;
}

bool DivisorIn(const ScVnKey& key, int c, bool (*test)(uint32_t)) {
    const std::optional<uint32_t> divisor = ConstantIn(key, 2, c);
    return divisor && test(*divisor);
}

bool IsZeroOrOne(uint32_t c) {
    return c <= 1;
}
bool AnyConstant(uint32_t) {
    return true;
}

}  // namespace

bool ScSimplifier::UDivByZeroOrOneChannel(ScVnKey& key, SimplifyState& result, int c) {
    return SplitAndRun<UDivByZeroOrOne>(key, result, c, DivisorIn(key, c, IsZeroOrOne));
}

bool ScSimplifier::UDivByConstantChannel(ScVnKey& key, SimplifyState& result, int c) {
    return SplitAndRun<UDivByConstant>(key, result, c, DivisorIn(key, c, AnyConstant));
}

bool ScSimplifier::URemByZeroOrOneChannel(ScVnKey& key, SimplifyState& result, int c) {
    return SplitAndRun<URemByZeroOrOne>(key, result, c, DivisorIn(key, c, IsZeroOrOne));
}

bool ScSimplifier::URemByPowerOfTwoChannel(ScVnKey& key, SimplifyState& result, int c) {
    return SplitAndRun<URemByPowerOfTwo>(key, result, c, DivisorIn(key, c, IsPowerOfTwo));
}

bool ScSimplifier::URemByConstantChannel(ScVnKey& key, SimplifyState& result, int c) {
    return SplitAndRun<URemByConstant>(key, result, c, DivisorIn(key, c, AnyConstant));
}

}  // namespace yub::sc
