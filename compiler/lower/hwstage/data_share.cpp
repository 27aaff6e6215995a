#include "compiler/lower/hwstage/data_share.h"

#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/bindings/binding_scan.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/lds_limit.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/system_inputs.h"

namespace yub::sc {
namespace {

constexpr uint32_t kCounterBytes = 4;

// The second offset of an ordered count.
namespace ordered_count {
constexpr BitField<0, 2> kRelease;
constexpr BitFlag<2> kPixelStage;
constexpr BitFlag<3> kVertexStage;
constexpr BitField<4, 4> kOperation;
}  // namespace ordered_count

McValue Uniform(McBuilder& b, const McValue& value) {
    return value.IsVector() ? b.ReadFirstLane(value) : value;
}

McAtomicOp AtomicOpOf(const ScInst& inst) {
    const bool exchanges = inst.Is(IrOp::LdsExchange, IrOp::GdsExchange, IrOp::LdsExchange64, IrOp::GdsExchange64);
    return exchanges ? McAtomicOp::Swap : static_cast<McAtomicOp>(inst.Payload().memory.atomicOp);
}

// The states of the shares that the access comes after, each once. A tied last source only keeps the channels that
// the access does not write, so it is none of them.
void AppendShareStates(HwStageLowering& lowering, const ScInst& inst, McInst& access) {
    for (int src = inst.NumSrcs() + 1; src <= inst.NumUntiedSrcs(); ++src) {
        if (inst.SrcKind(src) != OperandKind::Lds && inst.SrcKind(src) != OperandKind::Gds) {
            continue;
        }
        const McValue state = LocateSrc(lowering, inst, src, kChannelX);
        if (state && std::ranges::count(access.Srcs(), state.operand, &McSrcEntry::operand) == 0) {
            access.AppendSrc(state);
        }
    }
}

// Under a descriptor layout a counter is the first word of a buffer. Both steps wrap at all ones.
void LowerBufferCounter(HwStageLowering& lowering, const ScInst& inst) {
    McBufferInst& atomic = *CreateLike(lowering, inst, McOp::BufferAtomicU32).As<McBufferInst>();
    atomic.atomicOp = inst.Is(IrOp::GdsAppend) ? McAtomicOp::Increment : McAtomicOp::Decrement;
    LowerDst(lowering, inst, atomic);
    atomic.SetSrcImm(McBufferInst::kAddressSrc, 0);
    atomic.SetSrcImm(McBufferInst::kScalarOffsetSrc, 0);
    atomic.SetSrcImm(McBufferInst::kDataSrc, UINT32_MAX);
    SetResourceFromIrValue(lowering, inst, atomic);
    AddFirstConstantSrc(lowering, inst, atomic, atomic.NumSrcs());
    AppendShareStates(lowering, inst, atomic);
    lowering.Builder().Insert(&atomic);
}

McInst* WaveInput(HwStageLowering& lowering, McInst*& input) {
    return input ? input : input = NewSystemInput(lowering);
}

// The wave's place in the order of its draw or dispatch.
McValue OrderedWaveId(HwStageLowering& lowering, McBuilder& b) {
    SystemInputs& inputs = lowering.inputs;
    switch (lowering.Stage()) {
    case ShaderStage::Vertex: return WaveInput(lowering, inputs.waveId);
    case ShaderStage::Pixel: return b.ScalarAnd(WaveInput(lowering, inputs.waveId), 0xFFF);
    case ShaderStage::Compute: return b.ScalarAnd(b.ScalarShr(WaveInput(lowering, inputs.groupInfo), 6), 0x7FF);
    default: lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

void SetOrderedCountOffsets(const HwStageLowering& lowering, const CounterPayload& counter, McDsInst& count) {
    using namespace ordered_count;
    const uint32_t release = counter.value == 1 ? 1 : counter.value == 2 ? 3 : 0;
    count.offset0 = kCounterBytes * counter.index;
    count.offset1 = kRelease(release) | kPixelStage(lowering.Stage() == ShaderStage::Pixel) |
                    kVertexStage(lowering.Stage() == ShaderStage::Vertex) | kOperation(counter.operation);
}

McInst* Required(const HwStageLowering& lowering, McInst* range) {
    if (!range) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    return range;
}

// The part of the global share that the access may touch: its base in the upper half, its size in the lower.
McValue GlobalShareWindow(HwStageLowering& lowering, const ScInst& inst, const McValue& counterIndex) {
    McBuilder b = lowering.Builder();
    const auto setM0 = [&](McOp opcode, const auto&... srcs) {
        return b.WithFlags(McFlag::KeepCopy).EmitTo(McDst::M0(), opcode, srcs...);
    };
    if (inst.Is(IrOp::GdsOrderedCount)) {
        const McValue wave = OrderedWaveId(lowering, b);
        const McValue base = b.ScalarShl(Uniform(b, PlainSrcValue(lowering, inst, 2, kChannelX)), 16);
        return setM0(McOp::SMovB32, b.ScalarOr(base, wave));
    }
    McInst* range = inst.IsAppendConsume() ? lowering.shared.gdsCounterRange : lowering.shared.gdsRange;
    if (!range) {
        // Where nothing declares the share, as the device-side translator declares none for its UAVs' counters, the
        // range is read at the access.
        range = GlobalShareRangeValue(
            lowering, inst.IsAppendConsume() ? ResourceClass::CounterRange : ResourceClass::GlobalSharedRange);
    }
    Required(lowering, range);
    if (!counterIndex) {
        return setM0(McOp::SMovB32, range);
    }
    // Raises the base to the counter, and takes as much off the size.
    const McValue bytes = b.ScalarShl(Uniform(b, counterIndex), 2);
    return setM0(McOp::SSubU32, range, b.ScalarOr(bytes, b.ScalarShl(b.ScalarSub(0, bytes), 16)));
}

// Returns the index of a counter that is chosen at run time; otherwise nothing.
McValue LowerAddressAndData(HwStageLowering& lowering, const ScInst& inst, McDsInst& access) {
    const bool isCounter = inst.IsAppendConsume() || IsLdsCounterOp(inst.Opcode());
    if (LiteralVec4 index; isCounter && inst.GetSrcConstantVector(1, "x", index)) {
        access.offset0 = kCounterBytes * index.bits[0];
        return {};
    }
    // The last source of an ordered count goes into m0.
    for (int src = 1; src <= inst.NumSrcs() - inst.Is(IrOp::GdsOrderedCount); ++src) {
        LowerNextSrc(lowering, inst, src, access);
    }
    return isCounter ? access.Src(0) : McValue();
}

}  // namespace

void LowerDataShareInst(HwStageLowering& lowering, const ScInst& inst) {
    if (IsBufferCounterOp(lowering, inst)) {
        return LowerBufferCounter(lowering, inst);
    }
    McDsInst& access = *CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst)).As<McDsInst>();
    LowerDst(lowering, inst, access);
    if (inst.Is(IrOp::GdsAppend, IrOp::GdsConsume)) {
        // The counter's old value, which the access writes whether or not the program reads it, as its first result;
        // a projection of it names that.
        McOperand* state = access.GetDst(0);
        McOperand* returned = lowering.Builder().Define(&access, 1, McDst::Vector(4));
        access.SetDstOperand(0, returned);
        access.SetDstOperand(1, state);
    }
    access.atomicOp = AtomicOpOf(inst);
    access.gds = inst.HasOpFlag(OpFlag::Gds);
    if (inst.Is(IrOp::LdsWrite2)) {
        access.offset1 = static_cast<uint32_t>(inst.Payload().memory.secondOffset);
    } else if (inst.Is(IrOp::GdsOrderedCount)) {
        SetOrderedCountOffsets(lowering, inst.Payload().counter, access);
    }

    const McValue counterIndex = LowerAddressAndData(lowering, inst, access);
    AppendShareStates(lowering, inst, access);
    if (access.gds) {
        access.AppendSrc(GlobalShareWindow(lowering, inst, counterIndex));
        AddFirstConstantSrc(lowering, inst, access, access.NumSrcs());
    } else if (lowering.inputs.primitiveMaskM0) {
        access.AppendSrc(lowering.inputs.primitiveMaskM0);
    } else if (const McValue limit = LdsLimitM0(lowering)) {
        access.AppendSrc(limit);
    }
    lowering.Builder().Insert(&access);
    CopyInterfaceRecords(lowering, inst, access);
}

}  // namespace yub::sc
