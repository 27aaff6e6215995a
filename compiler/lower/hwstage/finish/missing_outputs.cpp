/*
 * Appends to the function's exit block the outputs that lowering has not made: default position
 * and parameter exports for a shader that feeds the rasterizer, or else the closing message of a
 * geometry shader. It reads the flags and the slot count that lowering the outputs leaves behind,
 * so it has to run after that.
 */
#include "compiler/lower/hwstage/finish/finish_steps.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

void ExportConstants(McFunc& func, McOperandKind target, McBuilder::Srcs channels) {
    McExportInst* inst =
        McBuilder::AtEnd(func.ExitBlock()).EmitAs<McExportInst>(McOp::Exp, {McDst::Fixed(target, 0, 16)}, channels);
    inst->channelMask = 0xF;
    func.MarkInst(inst);
}

void AddDefaultExports(HwStageLowering& lowering) {
    if (!lowering.outputs.positionExported) {
        ExportConstants(lowering.Func(), McOperandKind::PositionTarget, {0.0f, 0.0f, 0.0f, 1.0f});
    }
    // A reference into the layout: setting it to 1 below records the slot that the default export
    // fills.
    if (uint32_t& parameters = lowering.Layout().As<VertexRegLayout>().paramSlotCount; parameters == 0) {
        ExportConstants(lowering.Func(), McOperandKind::ParameterTarget, {1.0f, 1.0f, 1.0f, 1.0f});
        parameters = 1;
    }
}

void SendGeometryDone(HwStageLowering& lowering) {
    // The message takes this value as its first source, so without it the compile ends.
    if (!lowering.inputs.geometryWaveM0) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    const McDst ring = McDst::Fixed(McOperandKind::RingToken);
    const McValue ringState = lowering.Prologue().EmitTo(ring, McOp::InitOpnd);
    McSoppMiscInst* done =
        McBuilder::AtEnd(lowering.Func().ExitBlock())
            .EmitAs<McSoppMiscInst>(McOp::SSendmsg, {ring}, {lowering.inputs.geometryWaveM0, ringState});
    done->message = McMessage::GeometryDone;
    lowering.Func().MarkInst(done);
}

}  // namespace

void AddMissingOutputs(HwStageLowering& lowering) {
    if (lowering.target.FeedsRasterizer()) {
        AddDefaultExports(lowering);
    } else if (lowering.Stage() == ShaderStage::Geometry && !lowering.outputs.geometryDoneSent) {
        SendGeometryDone(lowering);
    }
}

}  // namespace yub::sc
