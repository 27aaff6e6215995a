/*
 * Lowers declarations of inputs, memories and undefined values. A declaration either becomes an
 * instruction at the top of the current block, through DeclareAtTop, or is bound to a value made
 * elsewhere, through SetLoweredDst. Values that several declarations share, such as the packed
 * hull ids and the global share ranges, sit in the lowering's inputs and shared state: the first
 * user makes them and later ones find them there. Compute and vertex inputs are also recorded in
 * the register layout.
 */
#include "compiler/lower/hwstage/inputs/declarations.h"

#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// The IR register in whose z a domain shader finds the wave's configuration.
constexpr int32_t kWaveConfigRegister = 2;

// Inserts behind the pseudo-instructions at the head of the current block instead of appending, so
// that the value is defined ahead of the ordinary instructions already in the block. With
// kWholeDst one destination covers the whole value; otherwise it covers the given channel.
McInst* DeclareAtTop(HwStageLowering& lowering, const ScInst& inst, McOp opcode, int channel = kWholeDst) {
    McInst& declaration = CreateLike(lowering, inst, opcode);
    LowerDst(lowering, inst, declaration, channel);
    return McBuilder::AfterPseudoOps(lowering.currentBlock).Insert(&declaration);
}

// Needs the bindings to have been placed, which SetupStage does. A range that was given registers
// is bound to the instruction that defines them at entry; any other is loaded by way of its parent
// entry.
void BindConstantBufferRange(HwStageLowering& lowering, const ScInst& inst) {
    const BindingGroup* range = lowering.bindings.FindClassGroup(ResourceClass::ConstantBuffers, inst.DstNumber());
    if (!range || !range->placed) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    lowering.values.SetLoweredDst(
        inst, range->InRegisters() ? range->entryInst->GetDst() : LoadDescriptorEntryById(lowering, range->parentId));
}

// The range is a reference to the shared slot itself, so filling it here makes later calls do
// nothing.
void FindGlobalShareRange(HwStageLowering& lowering, ResourceClass id, McInst*& range) {
    if (!range) {
        range = GlobalShareRangeValue(lowering, id);
    }
}

// Narrows the write mask to the ids that are needed before the input is created from the
// instruction. A mask of x and w leaves x; if the flat thread index is wanted, x, y and z are all
// kept, even when the shader reads none of them.
void LowerComputeIds(HwStageLowering& lowering, ScInst& inst) {
    const ChannelFlags ids = "xyz";
    const ChannelFlags read = lowering.compiler.WantsFlatThreadIndex() ? ids : inst.writeMask.Written() & ids;
    inst.writeMask = WriteMask(read);
    if (read.Empty()) {
        return;
    }
    McInst* input = DeclareAtTop(lowering, inst, McOp::SysInput);
    ComputeRegLayout& layout = lowering.Layout().As<ComputeRegLayout>();
    if (inst.DstNumber() == lowering.target.ThreadIdRegister(OperandKind::GroupId)) {
        for (int c : read) {
            layout.loadsGroupId[c] = true;
        }
        // Only vector kinds get this far, but the group id arrives in scalar registers, so the
        // destination is replaced by one that starts at scalar register 0 and keeps its size.
        input->SetDst(0, McOperandKind::ScalarReg, 0, input->GetDst()->size);
        lowering.inputs.groupId = input;
    } else if (inst.DstNumber() == lowering.target.ThreadIdRegister(OperandKind::ThreadIdInGroup)) {
        // Just the highest component is recorded: a shader that reads x and z records z, and y
        // counts as included.
        layout.lastThreadIdComponent = read.Last();
        lowering.inputs.threadId = input;
    }
}

// The patch is in the lowest byte of the second vector register, and the control point in five bits of the next.
void UnpackHullId(HwStageLowering& lowering, const ScInst& inst, int channel) {
    McInst*& packed = lowering.inputs.packedHullIds;
    if (!packed) {
        packed = DeclareAtTop(lowering, inst, McOp::SysInput, channel);
    }
    const RegChannel controlPoint = lowering.target.LocateSystemValue(SystemValue::OutputControlPointId);
    // The packed input may have been declared in an earlier block than the current one. Extracting
    // in its own block, behind the pseudo-instructions, puts the result after its source and lets
    // both ids share one input. A packed value of 0x0305 gives control point 3 and patch 5.
    McBuilder b = McBuilder::AfterPseudoOps(packed->Block());
    const McValue id =
        static_cast<uint32_t>(channel) == controlPoint.channel ? b.BfeU32(packed, 8, 5) : b.BfeU32(packed, 0, 8);
    BindChannel(lowering, inst, channel, id.operand);
}

void LowerTessellationIds(HwStageLowering& lowering, const ScInst& inst) {
    if (inst.DstNumber() == 0) {
        for (int c : inst.writeMask.Written()) {
            // In a hull shader x has an input of its own and the other channels are cut out of the
            // packed one. A domain shader gets a separate input for each channel written.
            if (lowering.Stage() == ShaderStage::Hull && c != kChannelX) {
                UnpackHullId(lowering, inst, c);
            } else {
                DeclareAtTop(lowering, inst, McOp::SysInput, c);
            }
        }
    } else if (lowering.Stage() == ShaderStage::Domain && inst.DstNumber() == kWaveConfigRegister &&
               inst.writeMask.Writes(kChannelZ)) {
        // Reuses the wave's configuration if something has already asked for it, so that the stage
        // has one such input.
        McInst*& config = lowering.inputs.waveConfig;
        config = config ? config : NewSystemInput(lowering);
        lowering.values.SetLoweredDst(inst, config->GetDst());
    }
}

}  // namespace

void LowerResourceDecl(HwStageLowering& lowering, const ScInst& inst) {
    if (inst.DstKind() == OperandKind::ConstBuffer) {
        return;
    }
    if (inst.DstKind() == OperandKind::ConstBufferRange && lowering.target.UsesDescriptorLayout()) {
        return BindConstantBufferRange(lowering, inst);
    }
    // Does not return: the two ranges are made ready first, and the memory is then declared like
    // the others.
    if (inst.DstKind() == OperandKind::Gds) {
        FindGlobalShareRange(lowering, ResourceClass::CounterRange, lowering.shared.gdsCounterRange);
        FindGlobalShareRange(lowering, ResourceClass::GlobalSharedRange, lowering.shared.gdsRange);
    }
    DeclareAtTop(lowering, inst, McOp::InitOpnd);
}

// The layout entry takes its register number from the lowered destination, not from the IR, so the
// declaration has to come first.
void LowerVertexInputDecl(HwStageLowering& lowering, const ScInst& inst) {
    const McInst* input = DeclareAtTop(lowering, inst, McOp::InitOpnd);
    lowering.Layout().inputs.PushBack({.usage = InterfaceUsage::Generic,
                                       .usageIndex = static_cast<uint32_t>(inst.Payload().immediate),
                                       .reg = static_cast<uint32_t>(input->GetDst()->number),
                                       .componentMask = inst.writeMask.Written().Bits()});
}

void LowerSystemValueDecl(HwStageLowering& lowering, ScInst& inst) {
    if (inst.DstKind() == OperandKind::UserData) {
        return lowering.values.SetLoweredDst(inst, GetEntryValueById(lowering, inst.DstNumber())->GetDst());
    }
    if (inst.DstKind() == OperandKind::Kill) {
        DeclareAtTop(lowering, inst, McOp::InitOpnd);
    }
    // From here on the stage decides how an input arrives, which concerns vector registers only.
    if (!IsVectorKind(MapRegKind(lowering, inst.DstKind()))) {
        return;
    }
    switch (lowering.Stage()) {
    case ShaderStage::Compute: return LowerComputeIds(lowering, inst);
    case ShaderStage::Hull:
    case ShaderStage::Domain: return LowerTessellationIds(lowering, inst);
    default: DeclareAtTop(lowering, inst, McOp::InitOpnd);
    }
}

void LowerUndefined(HwStageLowering& lowering, const ScInst& inst) {
    // One register does for all channels.
    lowering.values.SetLoweredDst(inst, DeclareAtTop(lowering, inst, McOp::Undefined, kChannelX)->GetDst());
}

}  // namespace yub::sc
