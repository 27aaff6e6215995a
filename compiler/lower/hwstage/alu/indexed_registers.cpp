// Registers that are addressed through an index or through the counter of the enclosing loop. An index is given in
// bytes, four to a register.

#include "compiler/lower/hwstage/alu/indexed_registers.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {
namespace {

McInst& LoopCounter(const HwStageLowering& lowering) {
    McLoopRegion* loop = lowering.currentBlock->region ? lowering.currentBlock->region->EnclosingLoop() : nullptr;
    if (!loop || !loop->counter) {
        lowering.compiler.Abort(ScStatus::LoopIndexOutsideLoop);
    }
    return *loop->counter;
}

int32_t DstRegisterOf(const ScInst* def) {
    return def ? def->DstNumber() : 0;
}

// The channel that the swizzle of the source gives in all the positions that it uses; -1 when they differ.
int ReplicatedChannel(const ScInst& inst, int src) {
    int channel = -1;
    for (int c : kAllChannels) {
        const int select = inst.GetSrcSwizzleComp(src, c);
        if (select > kChannelW) {
            continue;
        }
        if (channel >= 0 && select != channel) {
            return -1;
        }
        channel = select;
    }
    return channel;
}

// The position in the swizzle that reads the replicated channel; the first one that reads any when they differ.
int IndexPosition(const ScInst& inst) {
    const int channel = ReplicatedChannel(inst, 1);
    for (int c : kAllChannels) {
        const int select = inst.GetSrcSwizzleComp(1, c);
        if (select <= kChannelW && (channel < 0 || select == channel)) {
            return c;
        }
    }
    return kChannelX;
}

// A first-lane read of the index in source 1, plus `offset` registers, in bytes.
McInst& UniformByteIndex(HwStageLowering& lowering, const ScInst& inst, int32_t offset) {
    McBuilder b = lowering.Builder();
    McInst& read = *b.Create(McOp::VReadfirstlaneB32);
    b.Define(&read, 0, McDst::Scalar());
    LowerSrc(lowering, inst, 1, read, 0, IndexPosition(inst));
    McValue index = read.Src(0);
    if (offset != 0) {
        index = b.EmitTo(McDst::Vector(), McOp::VAddU32, index, offset);
    }
    read.AssignSrc(0, b.EmitTo(McDst::Vector(), McOp::VLshlB32, index, 2u));
    b.Insert(&read);
    return read;
}

// Channel k of the array that v_movrels reads relative to: from the array's first register on, where the array has
// registers of four channels; else the channel's own value.
void SetRelativeBase(HwStageLowering& lowering, const ScInst& inst, McInst& move, int channel) {
    constexpr uint32_t kRegisterBytes = 16;
    const McValue base = LocateSrc(lowering, inst, 2, kChannelX);
    if (!base.operand) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    if (base.operand->size >= kRegisterBytes) {
        move.SetSrcSlice(0, base.operand, 4u * static_cast<uint32_t>(channel), base.operand->size - 12u);
    } else {
        LowerSrc(lowering, inst, 2, move, 0, channel);
    }
}

}  // namespace

void LowerIndexedTempRead(HwStageLowering& lowering, const ScInst& inst) {
    const ScInst* array = inst.GetOperandDef(2);
    const int32_t offset = inst.dstIndex - DstRegisterOf(array ? array->GetOperandDef(1) : nullptr);
    const McValue base = LocateSrc(lowering, inst, 2, kChannelX);
    if (!base.operand) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    McBuilder b = lowering.Builder();
    if (lowering.Stage() == ShaderStage::Geometry) {
        McInst& read = *b.Create(McOp::VReadfirstlaneB32);
        b.Define(&read, 0, McDst::Scalar());
        LowerSrc(lowering, inst, 1, read, 0, IndexPosition(inst));
        if (offset != 0) {
            read.AssignSrc(0, b.EmitTo(McDst::Vector(), McOp::VAddU32, read.Src(0), offset));
        }
        b.Insert(&read);
        McInst& move = CreateLike(lowering, inst, McOp::VMovrelsB32);
        LowerDst(lowering, inst, move, kWholeDst);
        move.SetSrcSlice(0, base.operand, 0, base.operand->size);
        move.AppendSrc(read.GetDst());
        b.Insert(&move);
        return;
    }
    McInst& index = UniformByteIndex(lowering, inst, offset);
    for (int c : inst.writeMask.Written()) {
        McInst& move = CreateLike(lowering, inst, McOp::VMovrelsB32);
        LowerDst(lowering, inst, move, c);
        SetRelativeBase(lowering, inst, move, c);
        move.AssignSrc(1, index.GetDst());
        b.Insert(&move);
    }
}

void LowerIndexedTempReadSwizzled(HwStageLowering& lowering, const ScInst& inst) {
    McInst& index = UniformByteIndex(lowering, inst, inst.dstIndex);
    for (int c : inst.writeMask.Written()) {
        lowering.values.SetLoweredDst(inst, index.GetDst(), inst.WrittenChannelCount() > 1 ? c : kWholeDst);
    }
}

void LowerRegisterGather(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    McInst& merge = CreateLike(lowering, inst, McOp::Merge);
    if (lowering.Stage() == ShaderStage::Geometry) {
        for (int src : inst.SrcIndices()) {
            LowerSrc(lowering, inst, src, merge, static_cast<uint32_t>(src - 1), kChannelX);
        }
    } else {
        const int32_t first = DstRegisterOf(inst.GetOperandDef(1));
        bool consecutive = true;
        for (int src : inst.SrcIndices()) {
            const int32_t offset = DstRegisterOf(inst.GetOperandDef(src)) - first;
            if (offset < 0) {
                lowering.compiler.Abort(ScStatus::InvalidProgram);
            }
            consecutive &= offset == src - 1;
            for (int c : kAllChannels) {
                LowerSrc(lowering, inst, src, merge, static_cast<uint32_t>(kNumChannels * offset + c), c);
            }
        }
        // A register that none of the sources names repeats the one before it.
        for (uint32_t i = 1; !consecutive && i < merge.NumSrcs(); ++i) {
            if (!merge.GetSrc(i)) {
                merge.CopySrcFrom(i, merge, i - 1);
            }
        }
    }
    const uint32_t size = 4 * merge.NumSrcs();
    LowerDst(lowering, inst, merge, kWholeDst);
    merge.GetDst()->size = static_cast<uint16_t>(size);
    b.Insert(&merge);
}

void LowerIndexedWrite(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    for (int c : inst.writeMask.Written()) {
        McInst& move = CreateLike(lowering, inst, McOp::VMovreldB32);
        LowerDst(lowering, inst, move, c);
        LowerSrc(lowering, inst, 1, move, 0, c);
        LowerSrc(lowering, inst, 2, move, 1, c);
        b.Insert(&move);
    }
}

void LowerLoopIndexedWrite(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    const McValue index = b.EmitTo(McDst::Scalar(), McOp::SLshlB32, &LoopCounter(lowering), 2u);
    for (int c : inst.writeMask.Written()) {
        McInst& move = CreateLike(lowering, inst, McOp::VMovreldB32);
        LowerDst(lowering, inst, move, c);
        LowerSrc(lowering, inst, 1, move, 0, c);
        move.AssignSrc(1, index);
        b.Insert(&move);
    }
}

// The accesses go to the top of the loop's body, which every iteration runs.
void LowerLoopIndexedRead(HwStageLowering& lowering, const ScInst& inst) {
    McInst& counter = LoopCounter(lowering);
    McBlock* body = lowering.currentBlock->region->EnclosingLoop()->head->GetSucc(0);
    McBuilder b = McBuilder::AtTop(body);
    switch (inst.DstKind()) {
    case OperandKind::ConstLoopIndexed: {
        const ChannelFlags written = inst.writeMask.Written();
        const uint32_t offset = 4 * (static_cast<uint32_t>(written.First()) + 4 * static_cast<uint32_t>(inst.dstIndex));
        McValue row = b.EmitTo(McDst::Scalar(), McOp::SLshlB32, &counter, 4u);
        if (offset != 0) {
            row = b.EmitTo(McDst::Scalar(), McOp::SAddI32, row, offset);
        }
        const McValue buffer = LocateSrc(lowering, inst, 2, kChannelX);
        if (!buffer.operand) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        McInst& load = CreateLike(lowering, inst, McOp::SBufferLoadDwordx);
        const auto bytes = static_cast<uint32_t>(4 * (written.Last() - written.First() + 1));
        lowering.values.SetLoweredDst(inst, b.Define(&load, 0, McDst::Scalar(bytes)));
        load.AppendSrc(buffer);
        load.AppendSrc(row);
        load.AppendSrc(0u);
        b.Insert(&load);
        return;
    }
    case OperandKind::InputLoopIndexed: {
        const ScInst* array = inst.GetOperandDef(2);
        const int32_t offset = inst.dstIndex - DstRegisterOf(array);
        McValue element = &counter;
        if (offset != 0) {
            element = b.EmitTo(McDst::Scalar(), McOp::SAddI32, element, offset);
        }
        const McValue index = b.EmitTo(McDst::Scalar(), McOp::SLshlB32, element, 2u);
        for (int c : inst.writeMask.Written()) {
            McInst& move = CreateLike(lowering, inst, McOp::VMovrelsB32);
            LowerDst(lowering, inst, move, c);
            SetRelativeBase(lowering, inst, move, c);
            move.AssignSrc(1, index);
            b.Insert(&move);
        }
        return;
    }
    default: lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace yub::sc
