#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/bindings/binding_scan.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// The ballot of a value that is true in every lane is the mask of the active lanes. The mask read is the one that the
// wave starts with, so only where no lane can have left yet: in the entry block, of a stage that kills no lanes there.
// Elsewhere the ballot stays, and its compare gives the lanes active where it is.
void ReadActiveMaskForFullBallot(const HwStageLowering& lowering, ScInst& count) {
    const ScInst* ballot = count.GetOperandDef(1);
    LiteralVec4 vote;
    if (!ballot || !ballot->Is(IrOp::Ballot) || !ballot->GetSrcConstantVector(1, "x", vote) || vote.bits[0] == 0) {
        return;
    }
    if (!count.block->IsEntry() || lowering.Stage() == ShaderStage::Pixel) {
        return;
    }
    ScInst* mask = ScInst::Create(IrOp::Literal, count.compiler);
    mask->SetOperandNumKind(0, static_cast<int32_t>(count.block->id), OperandKind::ActiveMask);
    mask->writeMask = ballot->writeMask;
    count.block->InsertInstAtTop(mask);
    count.ReplaceOperandDef(1, mask);
}

void SettleForm(HwStageLowering& lowering, ScInst& inst) {
    switch (inst.Opcode()) {
    case IrOp::InterpolateXy:
    case IrOp::InterpolateZw:
    case IrOp::ReadPackedInput: McTarget::FixHighHalfSwizzle(inst); break;
    case IrOp::CountLowerLanes: ReadActiveMaskForFullBallot(lowering, inst); break;
    case IrOp::ExpandedDivU32:
    case IrOp::ExpandedModU32: inst.ReplaceByMoveOfSrc(3, true); break;
    case IrOp::SetBufferIndex: inst.writeMask = "x"; break;
    case IrOp::LoadDescriptor: PrepareDescriptorLoad(lowering, inst); break;
    case IrOp::Export:
        if (const ScInst* value = inst.GetOperandDef(1); value && value->HasOpFlag(OpFlag::Undefined)) {
            inst.writeMask = kWriteNone;
        }
        break;
    default:
        if (inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == OperandKind::Kill) {
            inst.ClearUnreadSrcComponents();
        }
    }
}

void NotePosition(PixelRegLayout& layout, const ScInst& input, int channel) {
    layout.Load(PixelValue{static_cast<uint32_t>(PixelValue::PositionX) + channel});
    if (input.Payload().io.interpolation.Has(InterpFlag::Sample)) {
        layout.positionLocation = PositionLocation::Sample;
        layout.runsPerSample = true;
    } else if (!input.Payload().io.interpolation.Has(InterpFlag::Center)) {
        layout.positionLocation = PositionLocation::Centroid;
    }
}

void NotePixelInputChannel(PixelRegLayout& layout, const ScInst& input, int channel) {
    switch (input.Payload().io.tags[channel].semantic) {
    case Semantic::Position:
    case Semantic::WindowPosition: NotePosition(layout, input, channel); break;
    case Semantic::SampleCoverage: layout.Load(PixelValue::SampleCoverage); break;
    case Semantic::Face:
    case Semantic::IsFrontFace: layout.Load(PixelValue::FrontFace); break;
    case Semantic::SampleIndex: layout.runsPerSample = true; [[fallthrough]];
    case Semantic::PrimitiveType:
    case Semantic::VertexAddress: layout.Load(PixelValue::Ancillary); break;
    case Semantic::BarycentricCoord: layout.Load(PixelValue::LineStipple); break;
    case Semantic::PrimitiveCoord: layout.generatesPrimitiveCoord = true; break;
    case Semantic::Fog: layout.fogInput = input.DstNumber(); [[fallthrough]];
    default:
        if (input.DstKind() == OperandKind::LdsParameter) {
            layout.maxInputIndex = std::max(layout.maxInputIndex, input.DstNumber());
        }
    }
}

void NotePixelInput(PixelRegLayout& layout, const ScInst& input) {
    const InterfacePayload& io = input.Payload().io;
    if (io.declaredKind == OperandKind::BarycentricCoord) {
        if (static_cast<uint32_t>(io.declaredNumber) >= kBarycentricCount) {
            input.compiler->Abort(ScStatus::InvalidProgram);
        }
        const PixelValue value = BarycentricValue(io.declaredNumber);
        layout.Load(value);
        layout.runsPerSample |= value == PixelValue::PerspectiveSample || value == PixelValue::LinearSample;
        return;
    }
    for (int c : input.writeMask.Written()) {
        if (input.DstKind() != OperandKind::LdsParameter || io.tags[c].mode != ChannelMode::Unused) {
            NotePixelInputChannel(layout, input, c);
        }
    }
}

// The hardware wants some barycentrics loaded, whether or not they are read.
void SettlePixelRegisters(PixelRegLayout& layout) {
    if (layout.RegisterOf(PixelValue::LineStipple) == 0) {
        layout.Load(PixelValue::PerspectiveCentre);
    }
    layout.RaiseVectorRegisters(layout.LoadedRegisterCount());
}

// Whether the export or the input takes a slot among the stage's parameters.
bool IsParameter(const ScInst& inst, InputAttrMode mode) {
    using enum OperandKind;
    if (inst.Is(IrOp::Export) && inst.WrittenChannelCount() > 0 && mode != InputAttrMode::None) {
        return HasKindFlag(inst.DstKind(), KindFlag::Attribute) ||
               (HasKindFlag(inst.DstKind(), KindFlag::Color) && mode != InputAttrMode::BySemantic);
    }
    if (!inst.Is(IrOp::Input) || mode == InputAttrMode::None) {
        return false;
    }
    const OperandKind kind = inst.Payload().io.declaredKind;
    return mode == InputAttrMode::ByRegisterType ? kind >= TexCoord && kind <= Fog : kind == Varying;
}

void ScanInst(HwStageLowering& lowering, ScInst& original) {
    SettleForm(lowering, original);
    ScInst& inst = LegaliseOperands(original);
    if (inst.HasOpFlag(OpFlag::UavWrite) && inst.UavDecl().accessMode == kReadOnlyUav) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    RegisterBindings(lowering, inst);

    if (lowering.Stage() == ShaderStage::Pixel) {
        PixelRegLayout& layout = lowering.Layout().As<PixelRegLayout>();
        layout.wholeQuadMode |= inst.HasOpFlag(OpFlag::NeedsQuad);
        if (inst.HasOpFlag(OpFlag::Input)) {
            NotePixelInput(layout, inst);
        }
    }
    if (IsParameter(inst, lowering.cfg.io.inputAttrMode)) {
        uint32_t& count = lowering.memoryParameters.slotCount;
        count = std::max<uint32_t>(count, lowering.cfg.InputAttributeIndex(inst) + 1);
    }
}

}  // namespace

void ScanProgram(HwStageLowering& lowering) {
    for (ScBlock* block : lowering.cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            ScanInst(lowering, *inst);
        }
    }
    if (lowering.Stage() == ShaderStage::Pixel) {
        PixelRegLayout& layout = lowering.Layout().As<PixelRegLayout>();
        layout.runsPerSample |= lowering.cfg.io.ioFlags.Has(IoFlag::RunsPerSample);
        // Derivatives taken through shared memory read the words of the other pixels of the quad, which a killed
        // pixel has to go on writing.
        layout.wholeQuadMode |= lowering.cfg.scratchLoweringOffset >= 0;
        SettlePixelRegisters(layout);
    }
    if (lowering.compiler.WantsFlatThreadIndex()) {
        // The size of a group that is known only at run time is in this row.
        lowering.bindings.GetOrCreateBinding(ResourceClass::ConstantBuffers, 0, 1);
        lowering.bindings.GetOrCreateGroup(ResourceClass::ConstantBuffers, 0).SetSize(4);
    }
}

}  // namespace yub::sc
