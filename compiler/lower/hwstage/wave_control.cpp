/*
 * Lowers the instructions that act on the wave as a whole or end some of its lanes: geometry
 * messages, wave commands and pixel kills. LowerScalarMessage sorts the first two by opcode. All
 * geometry messages go through CreateGeometryMessage, which leaves the insertion to its caller so
 * that operands can still be added. They need the wave's id in m0, which EmitEntryInputs provides
 * for the hardware geometry stage. LowerGeometryDone and LowerKill also record that they ran, in
 * the output state and in the pixel layout.
 */
#include "compiler/lower/hwstage/wave_control.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mcanalysis/func_signature.h"

namespace yub::sc {
namespace {

// Follows the wave's id at 0 and the state of the outputs at 1.
constexpr uint32_t kEmittingLanesSrc = 2;

// Its sources are the wave's id and the state of the outputs. It is not inserted yet.
McSoppMiscInst& CreateGeometryMessage(HwStageLowering& lowering, const ScInst& inst, McMessage message) {
    if (!lowering.inputs.geometryWaveM0) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    McSoppMiscInst& send = *CreateLike(lowering, inst, McOp::SSendmsg).As<McSoppMiscInst>();
    send.message = message;
    LowerDst(lowering, inst, send);
    send.AppendSrc(lowering.inputs.geometryWaveM0);
    LowerSrc(lowering, inst, 1, send, 1, kChannelX);
    lowering.Func().MarkInst(&send);
    return send;
}

// The second source, when it is a temporary, says which lanes have room for another vertex.
void AddEmittingLanes(HwStageLowering& lowering, const ScInst& inst, McInst& send) {
    const ScInst* lanes = inst.srcCount >= 2 ? inst.GetOperandDef(2) : nullptr;
    if (!lanes || lanes->DstKind() != OperandKind::Temp) {
        return;
    }
    // A constant needs no register: any value but zero becomes a mask of all ones, with one bit
    // per lane, and zero an empty one.
    if (LiteralVec4 all; lanes->HasOpFlag(OpFlag::Move) && lanes->GetSrcConstantVector(1, "x", all)) {
        send.SetSrcImm64(kEmittingLanesSrc, all.bits[0] != 0 ? UINT64_MAX : 0);
    } else {
        LowerSrc(lowering, inst, 2, send, kEmittingLanesSrc, kChannelX);
    }
}

void LowerStreamMessage(HwStageLowering& lowering, const ScInst& inst, McMessage message) {
    McSoppMiscInst& send = CreateGeometryMessage(lowering, inst, message);
    send.stream = static_cast<uint32_t>(inst.Payload().io.stream);
    // A cut adds no vertex, so it does not matter which lanes have room.
    if (message != McMessage::Cut) {
        AddEmittingLanes(lowering, inst, send);
    }
    lowering.Builder().Insert(&send);
}

void LowerWaveCommand(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    McInst& command = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
    b.Define(&command, 0, McDst::Empty());
    // A wakeup has no operand to read, so a zero fills the slot.
    command.AppendSrc(inst.Is(IrOp::Wakeup) ? 0 : PlainSrcValue(lowering, inst, 1, kChannelX));
    if (inst.Is(IrOp::Trap)) {
        McFuncSignature* handler = lowering.Func().NewSignature();
        handler->status = McFuncSignature::Status::TrapHandler;
        command.SetSrc1ObjectRef(handler);
    }
    b.Insert(&command);
}

}  // namespace

void LowerScalarMessage(HwStageLowering& lowering, const ScInst& inst) {
    switch (inst.Opcode()) {
    case IrOp::EmitVertex: return LowerStreamMessage(lowering, inst, McMessage::Emit);
    case IrOp::CutStrip: return LowerStreamMessage(lowering, inst, McMessage::Cut);
    case IrOp::EmitThenCut: return LowerStreamMessage(lowering, inst, McMessage::EmitThenCut);
    default: return LowerWaveCommand(lowering, inst);
    }
}

// `finalRead` stands in for a message instruction: its first source is the state of the outputs
// that the message takes.
void LowerGeometryDone(HwStageLowering& lowering, const ScInst& finalRead) {
    McInst& done = CreateGeometryMessage(lowering, finalRead, McMessage::GeometryDone);
    lowering.Builder().Insert(&done);
    lowering.outputs.geometryDoneSent = true;
}

void LowerKill(HwStageLowering& lowering, const ScInst& inst) {
    if (lowering.Stage() != ShaderStage::Pixel) {
        // This also protects the cast to PixelRegLayout at the end.
        lowering.compiler.Abort(ScStatus::InvalidProgram);
    }
    McBuilder b = lowering.Builder();
    const int channel = std::max(inst.writeMask.Written().First(), kChannelX);
    McInst& kill = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
    LowerDst(lowering, inst, kill);
    if (const McValue tested = LocateSrc(lowering, inst, 1, channel); tested.IsImmediate()) {
        // The kill takes a mask of lanes, which a plain number is not. The compare makes one, true
        // in every lane for 1 and in none for 0, and is emitted before the kill is inserted.
        kill.AppendSrc(b.CompareI32(McCond::NotEqual, 0, tested));
    } else {
        LowerSrc(lowering, inst, 1, kill, 0, channel);
    }

    // The lanes that were alive, and whatever else it has to wait for.
    bool ordered = false;
    // Sources before the first one of kind Kill are left out, and from there on each is appended
    // whatever its kind. If only source 3 of 4 is a Kill, 3 and 4 go to slots 1 and 2.
    for (int src = 2; src <= inst.srcCount; ++src) {
        ordered |= inst.SrcKind(src) == OperandKind::Kill;
        if (ordered) {
            LowerSrc(lowering, inst, src, kill, kill.NumSrcs(), channel);
        }
    }
    b.Insert(&kill);
    lowering.Layout().As<PixelRegLayout>().depthControl.kills = true;
}

}  // namespace yub::sc
