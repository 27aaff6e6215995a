/*
 * Records what a shader declares as its outputs, in a different way for each stage. DeclareOutput
 * reads the instruction into an OutputDecl and hands it on: vertex and domain outputs become
 * tagged export instructions, geometry outputs go to the target, and hull outputs only update the
 * register counts and tessellation factors of the patch. DeclareVertexOutput handles outputs
 * matched by usage and index. In both varying paths NoteVarying has to run before OutputValue.
 */
#include "compiler/il/declarations/outputs.h"

#include "compiler/il/declarations/register_numbers.h"
#include "compiler/il/declarations/semantics.h"
#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/operands/dst_modifiers.h"

namespace yub::sc {
namespace {

// The number has passed DeclaredNumber, so the casts to unsigned and the additions of one below
// cannot go wrong.
struct OutputDecl {
    IlRegType type;
    int32_t number;
    ChannelFlags channels;
    IlUsage usage;
    bool isHalf;
};

// Callers dereference the interface instruction without a test of their own, which is why a value
// that has none aborts here.
ScOperand& OutputValue(IlTranslator& t, IlRegType type, int32_t number) {
    ScOperand& value = *t.cfg.valueTable->GetOrCreate(t.KindOf(type), number);
    if (!value.GetInterfaceInst()) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    return value;
}

// The position and the point size have values of their own, so this must come before the value is asked for.
void NoteVarying(IlTranslator& t, int32_t number, Semantic semantic) {
    // ReadValueOf in literals.cpp compares against these same two numbers to find the export
    // behind a varying.
    if (semantic == Semantic::Position) {
        t.cfg.valueTable->positionOutputNumber = number;
    } else if (semantic == Semantic::PointSize) {
        t.cfg.valueTable->pointSizeOutputNumber = number;
    }
    t.cfg.io.varyings.declared.Extend(number);
    t.cfg.io.varyingKind = OperandKind::Varying;
}

// The export that hands a system value to the rasteriser, besides the one that passes it on as a parameter; or null.
ScInst* SystemExport(IlTranslator& t, ScOperand& value, Semantic semantic, int32_t number) {
    switch (semantic) {
    // Clip and cull distances share one kind of export and are told apart by the number that
    // NoteCldNumber returns for the register. The other two exist once, under index 0.
    case Semantic::ClipDistance:
    case Semantic::CullDistance:
        return value.GetAuxInst(OperandKind::ClipDistance, t.cfg.valueTable->NoteCldNumber(number));
    case Semantic::RenderTargetIndex: return value.GetAuxInst(OperandKind::RenderTargetIndex, 0);
    case Semantic::ViewportIndex: return value.GetAuxInst(OperandKind::ViewportIndex, 0);
    default: return nullptr;
    }
}

void RedirectToMemory(IlTranslator& t, ScInst& output, int32_t number) {
    // A register can be declared several times, and an output already sent to memory must not have
    // its references moved again. The old reference is dropped first, while GetDst still names the
    // old destination.
    if (output.DstKind() != OperandKind::Memory) {
        ScOperand* memory = t.cfg.valueTable->GetOrCreate(OperandKind::Memory, number);
        output.GetDst()->RemoveRef(&output);
        output.SetDst(memory);
        memory->AddRef(&output);
    }
}

void DeclareVaryingOutput(IlTranslator& t, const OutputDecl& decl) {
    const Semantic semantic = SemanticOf(decl.usage);
    t.cfg.io.exportCounter = std::max(t.cfg.io.exportCounter, decl.number);
    t.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
    NoteVarying(t, decl.number, semantic);

    ScOperand& value = OutputValue(t, decl.type, decl.number);
    ScInst& output = *value.GetInterfaceInst();
    if (semantic == Semantic::PointSize) {
        t.cfg.exports.pointSizeExportInst = &output;
    }
    output.EditPayload().io.declaredNumber = decl.number;
    // The position and the point size may come back as a value of another kind, which gets no half
    // flag.
    if (value.kind == OperandKind::Varying) {
        output.EditPayload().io.outputFlags.Set(OutputFlag::Half, decl.isHalf);
    }
    // An empty mask marks the first declaration, which tags all four channels; so this must
    // precede the merge below. If xy is declared and then zw, the second pass only widens the mask
    // and leaves the tags alone.
    if (output.writeMask == kWriteNone) {
        for (int c : kAllChannels) {
            output.SetChannelTag(c, semantic, decl.number);
        }
    }
    MergeWriteMask(output.writeMask, WriteMask(decl.channels));

    // The extra export is tagged and written for the declared channels alone, on every
    // declaration, unlike the parameter above.
    if (ScInst* system = SystemExport(t, value, semantic, decl.number)) {
        for (int c : decl.channels) {
            system->SetChannelTag(c, semantic, decl.number);
            system->writeMask.Write(c);
        }
    }
    if (t.target.FeedsGeometry()) {
        RedirectToMemory(t, output, decl.number);
    }
}

void DeclareGeometryOutput(IlTranslator& t, const OutputDecl& decl) {
    if (decl.usage == IlUsage::Position) {
        t.cfg.valueTable->positionOutputNumber = decl.number;
    }
    const auto number = static_cast<uint32_t>(decl.number);
    const InterfaceDecl variable{.usage = ToUnderlying(decl.usage),
                                 .usageIndex = number,
                                 .slot = number,
                                 .reg = number,
                                 .mask = decl.channels.Bits(),
                                 .is16Bit = decl.isHalf};
    // Stream 0 is a valid stream; only a negative number means that none is open.
    if (const int32_t stream = t.cfg.geometry.openStream; stream >= 0) {
        t.target.DeclareStreamOutput(stream, variable);
    } else {
        t.target.DeclareInterfaceVar(variable);
    }
}

// A shader without phases runs a thread for each output control point, or a single one if they pass through.
void BeginPatchConstants(IlTranslator& t) {
    TessellationDecls& patch = t.cfg.tessellation;
    patch.declaresPatchConstants = true;
    // The option must be applied before the count is taken from cpPassThrough. With three control
    // points the count is 1 if they pass through and 3 if not. Each patch constant output repeats
    // this, so the count follows the state at that time.
    if (t.compiler.IsFlagOn(Option::HullNoPassThrough)) {
        patch.cpPassThrough = false;
    }
    patch.cpOutCount = patch.cpPassThrough ? 1 : patch.cpCount;
    EnsureTfOffset(t);
}

TessFactorOutputs* FactorsOf(TessellationDecls& patch, IlUsage usage) {
    switch (usage) {
    case IlUsage::EdgeTessFactor:
    case IlUsage::DetailTessFactor:
    case IlUsage::DensityTessFactor: return &patch.edgeFactors;
    case IlUsage::InsideTessFactor: return &patch.insideFactors;
    default: return nullptr;
    }
}

void DeclareHullOutput(IlTranslator& t, const OutputDecl& decl) {
    TessellationDecls& patch = t.cfg.tessellation;
    EnsureOutputSizes(t);
    // A patch constant register counts as such in any phase. Other registers belong to the control
    // point, except in the fork and join phases, where they fall through to the patch constant
    // counts below.
    if (decl.type == IlRegType::PatchConstant) {
        BeginPatchConstants(t);
    } else if (t.hull.phase != HullPhase::Fork && t.hull.phase != HullPhase::Join) {
        // Counts are one above the highest register: declaring register 4 gives at least 5.
        // Writing a control point output also ends the pass-through.
        patch.cpOutRegs = std::max(patch.cpOutRegs, decl.number + 1);
        patch.cpPassThrough = false;
        return;
    }
    patch.pcOutRegs = std::max(patch.pcOutRegs, decl.number + 1);
    if (TessFactorOutputs* factors = FactorsOf(patch, decl.usage)) {
        factors->regs.Extend(decl.number);
        // A negative channel means unset, so the first declaration of a factor fixes it, and later
        // ones only extend the registers.
        if (factors->channel < 0) {
            factors->channel = decl.channels.First();
        }
    }
    if (decl.usage == IlUsage::DensityTessFactor) {
        patch.densityFactorReg = decl.number;
    }
}

}  // namespace

void DeclareOutput(IlTranslator& t) {
    IlInst& inst = t.Inst();
    const OutputDecl decl{inst.Dst().GetRegType(), DeclaredNumber(t, inst.Dst()), ResultChannelsOf(inst.Dst()),
                          DeclaredUsage(t),
                          inst.Get(il::dcl_io::kHalfPrecision) || inst.Get(il::dcl_io::kHalfPrecisionOutput)};
    // Set for every stage, even those that do nothing more with the declaration.
    t.outputDeclared = true;
    switch (t.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Domain: return DeclareVaryingOutput(t, decl);
    case ShaderStage::Geometry: return DeclareGeometryOutput(t, decl);
    case ShaderStage::Hull: return DeclareHullOutput(t, decl);
    case ShaderStage::Pixel: {
        // A pixel output takes nothing but its precision from the declaration; its tags and mask
        // stay untouched.
        ScInst* output = OutputValue(t, decl.type, decl.number).GetInterfaceInst();
        return output->EditPayload().io.outputFlags.Set(OutputFlag::Half, decl.isHalf);
    }
    case ShaderStage::Compute: return;
    }
}

void DeclareVertexOutput(IlTranslator& t) {
    using namespace il::dcl_semantic;
    IlInst& inst = t.Inst();
    const Semantic semantic = SemanticOf(DeclaredUsage(t));
    const int32_t number = DeclaredNumber(t, inst.Dst());
    NoteVarying(t, number, semantic);
    t.cfg.io.inputAttrMode = InputAttrMode::BySemantic;

    ScInst* output = OutputValue(t, inst.Dst().GetRegType(), number).GetInterfaceInst();
    for (int c : kAllChannels) {
        // Without a flags word all four channels are tagged, and the test order keeps the missing
        // word from being read. The tag holds the usage index, where DeclareVaryingOutput puts the
        // register number.
        if (!inst.HasFlagsWord() || ChannelModeOf(kChannelModes.Get(inst.FlagsWord()), c) != ChannelMode::Unused) {
            output->SetChannelTag(c, semantic, static_cast<int>(inst.Get(kUsageIndex)));
        }
    }
}

}  // namespace yub::sc
