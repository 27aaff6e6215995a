// Further results of instructions that have been lowered already, and the results of calls.

#include "compiler/lower/hwstage/alu/extra_results.h"

#include "compiler/lower/hwstage/alu/indexed_registers.h"
#include "compiler/lower/hwstage/bindings/binding_scan.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"

namespace yub::sc {
namespace {

// Finds the machine operand bound to the whole result of def. An operand that is missing or has no
// defining instruction aborts the compile here, which is why callers follow value->def without a
// test of their own.
McOperand* WholeValue(const HwStageLowering& lowering, const ScInst& def) {
    McOperand* value = lowering.values.GetLoweredDst(def, kWholeDst).operand;
    if (!value || !value->def) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    return value;
}

// A memory access that was lowered as a store, whose old value is now asked for, returns it first.
void ReturnOldValue(McInst& access, McOperand* state, uint32_t stateIndex) {
    // The memory token stood in destination 0 and the new value was just added at stateIndex, so
    // the two change places. With one earlier destination, stateIndex is 1 and {token, value}
    // becomes {value, token}.
    McOperand* returned = access.GetDst(stateIndex);
    access.SetDstOperand(0, returned);
    access.SetDstOperand(stateIndex, state);
    // For image and buffer atomics the opcode stays the same and the glc bit asks for the value
    // before the operation.
    if (state->Is(McOperandKind::UavToken)) {
        if (auto* image = access.TryAs<McImageInst>()) {
            image->glc = true;
        } else if (auto* buffer = access.TryAs<McVmemInst>()) {
            buffer->glc = true;
        }
        return;
    }
    // LDS and GDS accesses have no such bit: the returning form is an opcode of its own. Opcodes
    // not listed keep their form.
    switch (access.Opcode()) {
    case McOp::DsCmpstB32: access.SetOpcode(McOp::DsCmpstRtnB32); break;
    case McOp::DsCmpstF32: access.SetOpcode(McOp::DsCmpstRtnF32); break;
    case McOp::DsMskorB32: access.SetOpcode(McOp::DsMskorRtnB32); break;
    default: break;
    }
}

// An access with a further result.
void AddResultTo(HwStageLowering& lowering, const ScInst& inst, McOperand* value, bool replacesFence) {
    McInst& access = *value->def;
    // A fence token gives up destination 0 to the new result. In every other case the result goes
    // behind the existing destinations.
    const bool replaces = replacesFence && value->Is(McOperandKind::FenceToken);
    const uint32_t index = replaces ? 0 : access.NumDsts();
    LowerDst(lowering, inst, access, kWholeDst, index);
    // A memory token as the whole value means that the access has returned no data so far, so it
    // must also be turned into its returning form. With an ordinary value, the added destination
    // is enough.
    if (!replaces && (value->Is(McOperandKind::LdsToken) || value->Is(McOperandKind::GdsToken) ||
                      value->Is(McOperandKind::UavToken))) {
        ReturnOldValue(access, value, index);
    }
}

// Reads component `channel` of the source, where the swizzle says none.
void LowerOwnChannel(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered, uint32_t index,
                     int channel) {
    // The swizzle is changed only while LowerSrc reads it and is then put back, so the IR
    // instruction ends as it began. For channel 2, an empty select reads component 2, while a
    // select that is set is used as it stands.
    auto& record = const_cast<ScInst&>(inst).Src(src);
    const uint8_t select = record.swizzle[channel];
    if (select == kSelectNone) {
        record.swizzle[channel] = static_cast<uint8_t>(channel);
    }
    LowerSrc(lowering, inst, src, lowered, index, channel);
    record.swizzle[channel] = select;
}

// The elements of a register array that an indexed move writes: each of its instructions defines one more.
void AddIndexedElements(HwStageLowering& lowering, const ScInst& inst, const ScInst& write) {
    // The move for channel c is found through what the write bound to c. It gains one destination
    // and one source at the end of its lists, so the order in which elements are lowered is their
    // order in the move.
    for (int c : inst.writeMask.Written()) {
        McInst& move = *lowering.values.GetLoweredDst(write, c).operand->def;
        LowerDst(lowering, inst, move, c, move.NumDsts());
        LowerOwnChannel(lowering, inst, 2, move, move.NumSrcs(), c);
    }
}

// Those of a loop-indexed write are the last instructions of the block, one for each channel.
void AddLoopIndexedElements(HwStageLowering& lowering, const ScInst& inst) {
    // Steps back from the last instruction to the move of the first written channel: with three
    // channels, two steps. This holds only while nothing has been appended to the block since
    // those moves.
    McInst* move = lowering.currentBlock->LastInst();
    for (int skipped = 1; skipped < inst.WrittenChannelCount() && move; ++skipped) {
        move = move->Prev();
    }
    for (int c : inst.writeMask.Written()) {
        // The block held fewer instructions than there are channels.
        if (!move) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        LowerDst(lowering, inst, *move, c, move->NumDsts());
        LowerOwnChannel(lowering, inst, 2, *move, move->NumSrcs(), c);
        move = move->Next();
    }
}

bool HasStatusResult(const ScInst& inst) {
    return inst.HasResourceFlag(ResourceFlag::Status) || inst.HasResourceFlag(ResourceFlag::LodStatus);
}

ScInst* SkipMoves(ScInst* def) {
    while (def && def->Is(IrOp::Mov)) {
        def = def->GetOperandDef(1);
    }
    return def;
}

}  // namespace

// The order of the tests matters. Source 1 may have no definition, which only the indexed
// temporaries allow, so the earlier tests check def and the later ones rely on the abort below
// them.
void LowerExtraResult(HwStageLowering& lowering, const ScInst& inst) {
    ScInst* def = inst.GetOperandDef(1);
    if (def && def->HasOpFlag(OpFlag::FenceOrTimer)) {
        return AddResultTo(lowering, inst, WholeValue(lowering, *def), true);
    }
    // Here the instruction already has its result in destination 0, so it is bound and nothing is
    // added. Appends and consumes on a buffer counter fall through to the next test, which adds a
    // destination.
    if (def && def->Is(IrOp::GdsAppend, IrOp::GdsConsume) && !IsBufferCounterOp(lowering, *def)) {
        return BindChannel(lowering, inst, kWholeDst, WholeValue(lowering, *def)->def->GetDst(0));
    }
    if (def && (def->HasOpFlag(OpFlag::UavWrite, OpFlag::LdsReturn, OpFlag::GdsReturn) ||
                def->Is(IrOp::GdsAppend, IrOp::GdsConsume, IrOp::GdsOrderedCount))) {
        return AddResultTo(lowering, inst, WholeValue(lowering, *def), false);
    }
    if (inst.DstKind() == OperandKind::TempIndexed) {
        lowering.Layout().hasIndexedTemps = true;
        return inst.Payload().indexOnly ? LowerIndexedTempReadSwizzled(lowering, inst)
                                        : LowerIndexedTempRead(lowering, inst);
    }
    if (!def) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    if (def->IsMoveToOri()) {
        return AddIndexedElements(lowering, inst, *def);
    }
    if (def->DstKind() == OperandKind::OutputLoopIndexed) {
        return AddLoopIndexedElements(lowering, inst);
    }
    // The status of an access is the last dword of its result.
    if (HasStatusResult(*def) && def->HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad, OpFlag::UavLoad)) {
        // Binds the whole result, data included; LowerAccessStatus cuts out the last dword.
        return BindChannel(lowering, inst, kWholeDst, WholeValue(lowering, *def));
    }
    // The lane mask that a division's scaling step also computes.
    if (ScInst* scale = SkipMoves(def); scale && scale->Is(IrOp::DivScaleF32, IrOp::DivScaleF64)) {
        McInst& step = *WholeValue(lowering, *scale)->def;
        // The mask is defined on the first request only. Later requests find two destinations and
        // share the same mask.
        if (step.NumDsts() == 1) {
            lowering.Builder().Define(&step, 1, McDst::LaneMask());
        }
        return BindChannel(lowering, inst, kWholeDst, step.GetDst(1));
    }
    lowering.compiler.Abort(ScStatus::Unsupported);
}

void LowerAccessStatus(HwStageLowering& lowering, const ScInst& inst) {
    McOperand* result = WholeValue(lowering, *inst.GetOperandDef(1));
    McBuilder b = lowering.Builder();
    // Sizes and offsets are in bytes: a result of four data dwords and a status has size 20, so
    // the slice starts at 16. Every written channel gets a copy of that same dword.
    for (int c : inst.writeMask.Written()) {
        McInst& move = CreateLike(lowering, inst, McOp::VMovB32);
        LowerDst(lowering, inst, move, c);
        move.SetSrcSlice(0, result, result->size - 4u, 4);
        b.Insert(&move);
    }
}

// The value of a source after a call. A memory or a mask is one value, however many channels it has.
void HwStageLowering::EmitSubrReturn(ScInst& inst) {
    // One Callrtn is made for each written channel, but for a resource kind the loop stops after
    // the first, which defines the whole value.
    const bool isState = IsResourceKind(inst.DstKind());
    bool complete = true;
    for (int c : inst.writeMask.Written()) {
        McInst& result = CreateLike(*this, inst, McOp::Callrtn);
        LowerDst(*this, inst, result, isState ? kWholeDst : c);
        // IR sources count from 1 and machine sources from 0, so source 1 becomes operand 0.
        for (int src = 1; src <= inst.NumSrcs(); ++src) {
            LowerSrc(*this, inst, src, result, src - 1, c);
            complete &= result.GetSrc(src - 1) != nullptr;
        }
        Builder().Insert(&result);
        if (isState) {
            break;
        }
    }
    // A source that got no operand leaves its gap in the inserted instruction. The IR instruction
    // is queued once, however many operands are missing across its channels.
    if (!complete) {
        pendingSources.PushBack(&inst);
    }
}

}  // namespace yub::sc
