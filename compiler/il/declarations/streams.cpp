/*
 * Keeps track of the open stream, which the declarations after it belong to. DeclareStream stores
 * it in geometry.openStream, where a negative value stands for none, and for a pixel shader also
 * builds a block that runs when the primitive's stream id matches. DeclareOutputTopology and
 * DeclarationForOpenStream read openStream later, so a stream has to be declared before whatever
 * applies to it.
 */
#include "compiler/il/declarations/streams.h"

#include "compiler/il/translator.h"
#include "compiler/ir/values/interface_values.h"

namespace yub::sc {
namespace {

// The first input of the pixel stage then tells which stream the primitive came from.
void DeclareStreamId(IlTranslator& t) {
    t.streamIdDecl = static_cast<ScInputValue*>(t.cfg.valueTable->GetOrCreate(OperandKind::Varying, 0))->declInst;
    FlagSet<InterpFlag>& interpolation = t.streamIdDecl->EditPayload().io.interpolation;
    // The flags are a set, so Constant alone would leave the other modes standing beside it, and a
    // stream number must not be blended between vertices.
    interpolation.Clear({InterpFlag::Center, InterpFlag::Sample, InterpFlag::NoPerspective, InterpFlag::PullModel});
    interpolation.Set(InterpFlag::Constant);
    for (int c : kAllChannels) {
        t.streamIdDecl->SetChannelTag(c, Semantic::StreamId, 0, ChannelMode::DefaultZero);
    }
}

void AddStreamBlock(IlTranslator& t, uint32_t stream) {
    if (!t.streamIdDecl) {
        DeclareStreamId(t);
    }
    t.OpenIf(t.BuildIfLiteralCompare(IlRelation::Equal, IrReg(t.streamIdDecl->GetDst()).X(), stream));
    // The body of the if is the current block just between OpenIf and CloseIf, so it has to be
    // noted here.
    t.cfg.geometry.streamBlocks[stream] = t.curBlock;
    t.CloseIf();
}

}  // namespace

void DeclareStream(IlTranslator& t) {
    GeometryDecls& geometry = t.cfg.geometry;
    const uint32_t stream = t.Inst().Control();
    if (stream >= GeometryDecls::kStreamCount) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    if (t.Stage() == ShaderStage::Geometry) {
        // Outputs declared before the first stream would belong to none.
        if (t.outputDeclared && geometry.openStream < 0) {
            t.compiler.Abort(ScStatus::OutputOutsideStream);
        }
        t.cfg.flags.Set(CfgFlag::MultipleStreams);
    } else if (t.Stage() == ShaderStage::Pixel && t.IsMachine()) {
        AddStreamBlock(t, stream);
    } else {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    geometry.openStream = static_cast<int32_t>(stream);
}

void DeclareOutputTopology(IlTranslator& t) {
    GeometryDecls& geometry = t.cfg.geometry;
    // A code above Undefined counts as Undefined.
    const auto topology = static_cast<IlOutputTopology>(
        std::min<uint32_t>(t.Inst().Control(), ToUnderlying(IlOutputTopology::Undefined)));
    if (geometry.openStream < 0) {
        geometry.outputTopology.fill(topology);
    } else {
        geometry.outputTopology[geometry.openStream] = topology;
    }
}

ScInst& DeclarationForOpenStream(IlTranslator& t, ScInst& declaration) {
    const GeometryDecls& geometry = t.cfg.geometry;
    if (geometry.openStream < 0) {
        return declaration;
    }
    // The original stays as it is, so later edits must go to the returned copy.
    return *IrBuilder(t.cfg, geometry.streamBlocks[geometry.openStream]).Place(declaration.Clone());
}

}  // namespace yub::sc
