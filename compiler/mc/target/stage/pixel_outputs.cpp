// The outputs of a pixel shader, in the form that the hardware takes them.

#include <algorithm>

#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "compiler/mc/target/stage/setup_steps.h"

namespace yub::sc {
namespace {

// PackExportPair shifts the operation up by this much and ORs the value in below. Operation 3 over
// value 0x12 gives 0x312, which relies on the value staying below 256.
constexpr uint32_t kStencilValueBits = 8;

// The kind and number are held twice, in operand 0 and in the interface payload, and have to
// change together, or readers of one would disagree with readers of the other.
void Retarget(ScInst& output, OperandKind kind, int32_t number) {
    output.SetOperandNumKind(0, number, kind);
    output.EditPayload().io.declaredKind = kind;
    output.EditPayload().io.declaredNumber = number;
}

bool RunsPerSample(const ScCfg& cfg) {
    const auto isPerSample = [](const ScInst* inst) {
        return inst->HasOpFlag(OpFlag::Input) && inst->Payload().io.interpolation.Has(InterpFlag::Sample);
    };
    return std::ranges::any_of(cfg.entryBlock->Insts(), isPerSample) || FindEntryInputDecl(cfg, Semantic::SampleIndex);
}

// Yields the depth that ConvertDepthExport clamps against. A declared position is reused, and its
// z takes the tag of the first channel that carries the semantic: if only x and y were declared, z
// gets x's tag. Otherwise the window position is requested as a new input.
IrChannel RasterisedDepth(ScCfg& cfg) {
    if (const TaggedInput position = FindEntryInputDecl(cfg, Semantic::Position)) {
        auto& tags = position.declaration->EditPayload().io.tags;
        tags[kChannelZ] = tags[position.channels.First()];
        return IrReg(position.declaration->GetDst()).Z();
    }
    const bool perSample = RunsPerSample(cfg);
    ScInputValue& position = PixelInput(cfg, OperandKind::WindowPosition);
    InterfacePayload& io = position.declInst->EditPayload().io;
    io.interpolation.Clear({InterpFlag::Center, InterpFlag::Constant, InterpFlag::PullModel});
    io.interpolation.Set(InterpFlag::NoPerspective);
    // A shader that runs per sample needs the depth of its own sample, not one depth for the whole
    // pixel.
    io.interpolation.Set(InterpFlag::Sample, perSample);
    io.tags.fill({0, Semantic::WindowPosition, ChannelMode::NoDefault});
    return IrReg(&position).Z();
}

}  // namespace

void ConvertDepthExport(ScCfg& cfg) {
    ScInst* depth = cfg.exports.depthExportInst;
    if (!depth || depth->DstKind() == OperandKind::DepthExport) {
        return;
    }
    // Taken before Retarget overwrites the kind that tells the two promises apart.
    const bool atMost = depth->DstKind() == OperandKind::DepthLessEqualExport;
    cfg.Target().AsMachine().shader.conservativeDepth =
        atMost ? ConservativeDepth::LessEqual : ConservativeDepth::GreaterEqual;
    Retarget(*depth, OperandKind::DepthExport, 0);
    // The clamp enforces the promise: under "less or equal", a written 0.7 over a rasterised 0.5
    // leaves as 0.5. With the option on, the mode is still recorded but the written value goes out
    // unchanged.
    if (!cfg.compiler.IsFlagOn(Option::IgnoreConservativeDepthClamp)) {
        const IrOp clamp = atMost ? IrOp::MinF32 : IrOp::MaxF32;
        const IrSrc written = IrSrc(depth->Src(1)).X();
        RebindSrc(*depth, 1, InstCursor::Before(*depth).Compute(clamp, {written, RasterisedDepth(cfg)}));
    }
}

void PackExportPair(ScCfg& cfg) {
    ScInst*& operation = cfg.exports.stencilOpExportInst;
    ScInst* value = cfg.exports.stencilExportInst;
    if (!operation) {
        return;
    }
    InstCursor at = InstCursor::AtTop(*cfg.exitBlock);
    IrChannel packed = at.Compute(IrOp::Shl, {IrSrc(operation->Src(1)).Y(), kStencilValueBits});
    if (value) {
        packed = at.Compute(IrOp::Or, {packed, IrSrc(value->Src(1)).Y()});
        // The value's export survives, and from here both stencil slots name it. Without a value,
        // the operation's own export carries the result, with its low eight bits zero.
        EraseInst(*std::exchange(operation, value));
    }
    Retarget(*operation, OperandKind::StencilExport, 0);
    RebindSrc(*operation, 1, packed);
}

void MergeDepthStencilMaskOutputs(ScCfg& cfg) {
    SpecialExports& exports = cfg.exports;
    // The index is the channel of the merged export. Only one stencil export is gathered, so
    // PackExportPair has to have joined the two before.
    const std::array<ScInst*, 3> outputs{
        exports.depthExportInst, exports.stencilExportInst ? exports.stencilExportInst : exports.stencilOpExportInst,
        exports.sampleMaskExportInst};
    const ChannelFlags present = ChannelFlags::Where([&](int c) { return c < std::ssize(outputs) && outputs[c]; });
    if (present.Count() < 2) {
        return;
    }
    ScInst* merged = outputs[present.First()];
    InstCursor at = InstCursor::Before(*merged);
    const IrReg gathered = at.NewTemp();
    for (int c : present) {
        at.Emit(IrOp::Mov, gathered.At(c), {outputs[c]->Src(1)});
        if (outputs[c] == merged) {
            continue;
        }
        EraseInst(*outputs[c]);
        // Slots that named the erased export now name the merged one, so that none is left
        // pointing at an erased instruction.
        for (ScInst** slot : exports.Slots()) {
            *slot = *slot == outputs[c] ? merged : *slot;
        }
    }
    merged->writeMask = WriteMask(present);
    RebindSrc(*merged, 1, gathered);
}

void McTarget::CompactColorExports(ScCfg& cfg) {
    if (!CompactsRegisteredInsts() || compiler_.IsFlagOn(Option::KeepRenderTargetNumbers)) {
        return;
    }
    // The exports that the passes removed give their numbers up to those above them: the hardware hands the k-th
    // export to the k-th target that has a format, and only the targets exported get one.
    std::array<ScInst*, kColourTargetCount> kept{};
    for (uint32_t target = 0; target < kColourTargetCount; ++target) {
        ScInst* color = shader.colorExports[target];
        // An unlinked export counts as absent. With targets 0, 2 and 3 left, the exports become 0,
        // 1 and 2.
        kept[target] = color && color->IsLinked() ? color : nullptr;
    }
    NumberColorExportsInOrder(kept, cfg);
}

}  // namespace yub::sc
