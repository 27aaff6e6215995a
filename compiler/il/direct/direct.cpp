#include "compiler/il/direct/direct.h"

#include "compiler/il/direct/precise_split.h"
#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// The components from which an opcode that computes one value reads its first three sources.
constexpr std::array kScalarSourceComponents{kChannelW, kChannelX, kChannelZ};

void CheckSupported(const IlTranslator& t) {
    const IlOp op = t.Inst().Op();
    if (!t.IsMachine() && (op == IlOp::MadI24 || op == IlOp::MulI24 || op == IlOp::MulHiI24)) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
}

ScInst* MakeWithDst(IlTranslator& t) {
    const IlToken dst = t.Inst().Dst();
    PrepareDst(t, dst);
    t.NoteDstType(dst.GetRegType());
    ScInst* inst = t.Here().Make(t.IrOpcodeForIl(), DstRegister(t));
    ApplyDstModifier(t, *inst, dst);
    return inst;
}

void ApplyControls(IlInst& il, ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::Derivative)) {
        inst.EditPayload().fineDerivative = il.Get(il::alu::kFineDerivative);
    } else if (il.Op() == IlOp::BindResource) {
        const bool sampler = il.Dst().GetRegType() == IlRegType::SamplerDescriptor;
        inst.SetFlag(sampler ? InstFlag::NonUniformSampler : InstFlag::NonUniformResource,
                     il.Get(il::bind::kNonUniform));
    } else if (il.Op() == IlOp::MakeDescriptor) {
        inst.srcCount = static_cast<int>(il.SrcCount());
    }
}

// With `scalar`, the IL gives the first source in w and the others in x.
void SetSources(IlTranslator& t, ScInst& inst, bool scalar) {
    for (unsigned i = 0; i < t.Inst().SrcCount(); ++i) {
        const IrSrc source = t.ResolveSource(i);
        (scalar ? source.At(i == 0 ? kChannelW : kChannelX) : source).StoreIn(inst, static_cast<int>(i) + 1);
    }
    t.FlushPendingList(t.before);
}

// The machine targets export the stencil operation, y of the stencil register, on its own. Returns what is left to
// emit.
ScInst* SplitStencilWrite(IlTranslator& t, ScInst* move) {
    ScInst* operation = move->Clone();
    IrDst(IrReg(OperandKind::StencilOpExport, move->DstNumber()).Y()).StoreIn(*operation);
    if (!move->writeMask.WritesResult(kChannelX)) {
        return operation;
    }
    move->writeMask.Skip(kChannelY);
    SplitByChannelMask(t, *operation);
    t.EmitInst(operation);
    return move;
}

// The read stands alone in a barrier block, so that no work moves across it.
void IsolateTimerRead(IlTranslator& t, ScInst& move) {
    const IrReg timer = IrReg::Of(move.Src(1));
    const IrReg time = t.NewTemp();
    ScInst* read = t.Here().Make(timer.number == 0 ? IrOp::ReadTimer : IrOp::ReadRealTime, time.Write("xy"), {timer});
    read->SetFlag(InstFlag::Immovable);
    move.SetOperand(1, time.value);

    t.StartBarrierBlock(read);
    read->BindOperands();
    t.StartSimpleBlock();
}

void Emit(IlTranslator& t, ScInst* inst) {
    const bool isMove = inst->HasOpFlag(OpFlag::Move);
    if (isMove && t.IsMachine() && inst->DstKind() == OperandKind::StencilExport &&
        inst->writeMask.WritesResult(kChannelY)) {
        inst = SplitStencilWrite(t, inst);
    }
    if (isMove && inst->Src(1).kind == OperandKind::Timer) {
        IsolateTimerRead(t, *inst);
    } else {
        SplitByChannelMask(t, *inst);
    }
    t.EmitInst(inst);
}

// An opcode with one result for all channels writes the first, and a move spreads it.
void EmitReplicated(IlTranslator& t, ScInst* inst) {
    const WriteMask mask = inst->writeMask;
    const ChannelFlags computed = WriteMaskToChannelFlags(mask);
    if (!t.target.HasScalarResult(*inst) || computed.Count() < 2) {
        return Emit(t, inst);
    }
    const IrReg dst = IrReg::Of(inst->Dst());
    const int first = computed.First();
    for (int c : computed.Without(ChannelFlags::Only(first))) {
        inst->writeMask.Skip(c);
    }
    Emit(t, inst);
    t.Here().Mov(dst.Write(mask), dst.At(first));
}

void NarrowToChannel(const IlTranslator& t, ScInst& inst, int channel) {
    inst.writeMask = WriteMask::Only(channel);
    if (t.target.GetOpcodeTable().IsOneChannel(inst.Opcode())) {
        for (int index : inst.OwnSrcIndices()) {
            inst.SetSrcSwizzleComp(index, kScalarSourceComponents[index - 1], inst.GetSrcSwizzleComp(index, channel));
        }
    }
}

// Several results gather in a temporary, so that none overwrites a source of the next.
void EmitEachChannel(IlTranslator& t, ScInst* inst) {
    const ChannelFlags written = inst->writeMask.Written();
    ScInst* deliver = nullptr;
    if (written.Count() > 1 || inst->DstKind() != OperandKind::Temp) {
        const IrReg results = t.NewTemp();
        deliver = t.Here().Make(IrOp::Mov, {}, {results});
        deliver->CopyDstFrom(inst);
        inst->SetDst(results.value);
    }
    for (int c : written) {
        ScInst* part = c == written.Last() ? inst : inst->Clone();
        NarrowToChannel(t, *part, c);
        Emit(t, part);
    }
    if (deliver) {
        t.EmitInst(deliver);
    }
}

// The two halves of a double come from one instruction.
bool ComputesDouble(const IlInst& il) {
    return il.WritesDouble() && il.Op() != IlOp::FrexpExponentF64;
}

}  // namespace

void TranslateDirect(IlTranslator& t, bool perChannel) {
    CheckSupported(t);
    ScInst* inst = MakeWithDst(t);
    ApplyControls(t.Inst(), *inst);
    SetSources(t, *inst, !perChannel && t.target.GetOpcodeTable().IsOneChannel(inst->Opcode()));
    if (perChannel && !ComputesDouble(t.Inst())) {
        EmitEachChannel(t, inst);
    } else {
        EmitReplicated(t, inst);
    }
    t.FlushPendingList(t.after);
}

}  // namespace yub::sc
