#include "compiler/passes/stage_exports.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/il/ir_builder.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

bool HasPixelExport(const ScCfg& cfg) {
    const SpecialExports& exports = cfg.exports;
    const auto exportsColor = [](const ScInst* inst) { return inst->DstKind() == OperandKind::ColorExport; };
    return exports.colorExportInst || exports.depthExportInst || exports.stencilExportInst ||
           exports.stencilOpExportInst || exports.sampleMaskExportInst ||
           std::ranges::any_of(cfg.exitBlock->Insts(), exportsColor);
}

// On the VLIW chips the first unordered-access view takes the slot of the first render target.
bool FirstColorSlotIsTaken(const ScCfg& cfg) {
    return cfg.Target().IsVliw() && cfg.Target().Limits().uavCount > 0 &&
           cfg.uavDecls.ValueAt(0).layout != ResourceLayout::Undeclared;
}

ScInst* MakeZeroExport(ScCfg& cfg, OperandKind kind, WriteMask mask) {
    ScInst* inst = IrBuilder(cfg, cfg.exitBlock).Make(IrOp::Export, IrReg(kind).Write(mask), {0.0f});
    inst->EditPayload().io.declaredKind = kind;
    return inst;
}

// Moves the channels to a copy of the export, just before it.
void SplitOff(ScInst* inst, ChannelFlags channels) {
    ScInst* part = inst->Clone();
    part->writeMask = SwizzleSelectByMask(inst->writeMask, channels);
    inst->writeMask = SwizzleSelectByMask(inst->writeMask, ~channels);
    inst->block->InsertInstBefore(inst, part);
    for (int i : part->SrcIndices()) {
        part->SrcValue(i)->AddUser(i, part);
    }
}

void SplitAtLastChannel(ScInst* inst) {
    const OperandKind kind = inst->DstKind();
    const bool staysWhole =
        kind == OperandKind::PositionExport || kind == OperandKind::PointSizeExport || kind == OperandKind::Memory;
    if (!staysWhole && inst->writeMask.Writes(kChannelW) && inst->WrittenChannelCount() > 1) {
        SplitOff(inst, "xyz");
    }
}

// The position is written by one export, which the stage's finish completes, so it stays whole.
void SplitByChannel(ScInst* inst) {
    const OperandKind kind = inst->DstKind();
    const bool staysWhole = kind == OperandKind::PointSizeExport || kind == OperandKind::PositionExport;
    while (!staysWhole && inst->WrittenChannelCount() > 1) {
        SplitOff(inst, ChannelFlags::Only(WriteMaskFirstChannel(inst->writeMask)));
    }
}

}  // namespace

void FillPositionChannels(ScInst& positionExport) {
    const ChannelFlags missing = ~positionExport.writeMask.Written();
    if (missing.Empty()) {
        return;
    }
    const IrDst rest(positionExport.SrcValue(1), WriteMask(missing));
    ScInst* fill =
        IrBuilder(*positionExport.Cfg(), positionExport.block).Make(IrOp::Mov, rest, {IrSrc::Floats(0, 0, 0, 1)});
    positionExport.block->PrependInst(fill);
    fill->BindOperands();
    positionExport.writeMask = kWriteAll;
}

void CompletePositionExport(ScInst* positionExport, ScCfg& cfg) {
    if (!positionExport) {
        cfg.compiler.Abort(ScStatus::MissingProgramOrPosition);
    }
    FillPositionChannels(*positionExport);
}

void AddDefaultPixelExport(ScCfg& cfg) {
    cfg.Target().CompactColorExports(cfg);
    if (HasPixelExport(cfg)) {
        return;
    }
    ScInst* inst;
    if (FirstColorSlotIsTaken(cfg)) {
        inst = cfg.exports.depthExportInst = MakeZeroExport(cfg, OperandKind::DepthExport, "x");
    } else {
        inst = cfg.exports.colorExportInst = MakeZeroExport(cfg, OperandKind::ColorExport, kWriteAll);
        cfg.Target().NoteColorExport(*inst);
    }
    if (ScOperand* kills = cfg.valueTable->Find(OperandKind::Kill, 0); kills && cfg.compiler.UsesMachineBackEnd()) {
        inst->PushSrc(kills);
    }
    EmitInst(cfg, inst, cfg.exitBlock);
}

void SplitExitExports(ScCfg& cfg) {
    // Only the VLIW allocation puts the parts of an output together again; the machine code would export the target
    // once for each part, and the last would stand. No machine chip takes either split.
    if (!cfg.Target().IsVliw()) {
        return;
    }
    const TargetOpcodeTable& table = cfg.Target().GetOpcodeTable();
    for (ScInst* inst : cfg.exitBlock->Insts()) {
        if (!inst->HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) ||
            table.LowerClassOf(inst->Opcode()) != LowerClass::Ordinary) {
            continue;
        }
        if (cfg.compiler.IsFlagOn(Option::SplitExportsAtLastChannel)) {
            SplitAtLastChannel(inst);
        } else if (cfg.compiler.IsFlagOn(Option::SplitExportsByChannel)) {
            SplitByChannel(inst);
        }
    }
}

}  // namespace yub::sc
