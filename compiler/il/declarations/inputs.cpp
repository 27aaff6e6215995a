/*
 * Turns the input declarations of a shader, one current instruction at a time, into values in the
 * value table and interface payloads on the instructions that declare them. Pixel inputs are
 * fetched through PixelInput and then get channel tags and interpolation flags, while
 * DefineInputValue places the inputs of a vertex shader in a block. The register ranges and the
 * attribute mode gather in t.cfg.io along the way. NoteSampleFrequency reads back the flags and
 * tags that the others left, so it has to run after them.
 */
#include "compiler/il/declarations/inputs.h"

#include "compiler/il/declarations/register_numbers.h"
#include "compiler/il/declarations/semantics.h"
#include "compiler/il/declarations/streams.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/ir/values/entry_builder.h"
#include "compiler/ir/values/interface_values.h"

namespace yub::sc {
namespace {

using Interpolation = FlagSet<InterpFlag>;

// These flags share one set with the interpolation mode. The two setters below use this mask so
// that writing one group leaves the other as it was.
constexpr Interpolation kPositionAdjustments{InterpFlag::AddWindowOffset, InterpFlag::FlipY,
                                             InterpFlag::SubtractHalfPixel};

// Centroid has no flag of its own: it is the absence of Center, so LinearCentroid gives the empty
// set. Plain linear takes the default and gives Center alone. The per-sample modes carry Center as
// well as Sample.
Interpolation InterpolationOf(IlInterpolation mode) {
    using enum InterpFlag;
    switch (mode) {
    case IlInterpolation::Constant: return {Center, Constant};
    case IlInterpolation::LinearCentroid: return {};
    case IlInterpolation::NoPerspective: return {Center, NoPerspective};
    case IlInterpolation::NoPerspectiveCentroid: return NoPerspective;
    case IlInterpolation::LinearSample: return {Center, Sample};
    case IlInterpolation::NoPerspectiveSample: return {Center, Sample, NoPerspective};
    default: return Center;
    }
}

Interpolation InterpolationOf(IlOp op) {
    switch (op) {
    case IlOp::InterpolateNoPerspectiveCentroid: return InterpolationOf(IlInterpolation::NoPerspectiveCentroid);
    case IlOp::InterpolateNoPerspective: return InterpolationOf(IlInterpolation::NoPerspective);
    case IlOp::InterpolateNoPerspectiveSample: return InterpolationOf(IlInterpolation::NoPerspectiveSample);
    case IlOp::InterpolateLinearCentroid: return InterpolationOf(IlInterpolation::LinearCentroid);
    case IlOp::InterpolateLinearSample: return InterpolationOf(IlInterpolation::LinearSample);
    // The pull model has no counterpart among the declared modes, and its set has neither Center
    // nor Sample.
    case IlOp::InterpolatePull: return InterpFlag::PullModel;
    default: return InterpolationOf(IlInterpolation::Linear);
    }
}

void SetInterpolation(InterfacePayload& io, Interpolation interpolation) {
    io.interpolation = (io.interpolation & kPositionAdjustments) | interpolation;
}

void SetPositionAdjustments(InterfacePayload& io, const IlInst& inst) {
    // Multiplying by the lowest flag shifts the field into place: a field of 1 becomes
    // AddWindowOffset itself, and a field of 2 the flag of twice its value. This needs the three
    // flags to be adjacent, in the order of the field's bits, and to fit in eight bits.
    const uint32_t bits = inst.Get(il::dcl_io::kPositionAdjustments) * ToUnderlying(InterpFlag::AddWindowOffset);
    io.interpolation =
        io.interpolation.Without(kPositionAdjustments) | Interpolation::FromBits(static_cast<uint8_t>(bits));
}

void TagChannels(ScInst& declaration, ChannelFlags channels, Semantic semantic, int32_t number) {
    for (int c : channels) {
        declaration.SetChannelTag(c, semantic, number, ChannelMode::DefaultZero);
    }
}

// The value is created if the table lacks it. The cast at the end holds only for a value that
// passed the check for the pixel stage and IsInput, so every caller depends on that check.
ScInputValue& PixelInput(IlTranslator& t, OperandKind kind, int32_t number) {
    ScOperand* value = t.cfg.valueTable->GetOrCreate(kind, number);
    if (t.Stage() != ShaderStage::Pixel || !value->IsInput()) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    return static_cast<ScInputValue&>(*value);
}

ScInputValue& PixelInput(IlTranslator& t, IlToken token) {
    return PixelInput(t, t.KindOf(token.GetRegType()), DeclaredNumber(t, token));
}

void DeclareInterpolatedInput(IlTranslator& t, IlToken token, Semantic semantic) {
    const IlInst& inst = t.Inst();
    // This must be asked before PixelInput, which creates the value and would make every input
    // look known.
    const bool isNew = !t.cfg.valueTable->Find(t.KindOf(token.GetRegType()), token.GetRegNumber());
    ScInputValue& input = PixelInput(t, token);
    const ChannelFlags channels = ResultChannelsOf(token);
    const Interpolation interpolation = InterpolationOf(inst.Get(il::dcl_io::kInterpolation));

    input.declInst->EditPayload().io.inputFlags.Set(InputFlag::Half, inst.Get(il::dcl_io::kHalfPrecision));
    TagChannels(*input.declInst, channels, semantic, input.number);
    // The first declaration gives its mode to all four channels, later ones only to their own. If
    // xy is declared linear and then zw constant, z and w change to constant while x and y stay
    // linear.
    for (int c : isNew ? kAllChannels : channels) {
        input.componentFlags[c] = interpolation;
    }

    // The half flag and the tags are already on declInst when it is handed over here. The mode
    // goes to the declaration that comes back, so keep using that one below.
    InterfacePayload& io = DeclarationForOpenStream(t, *input.declInst).EditPayload().io;
    SetInterpolation(io, interpolation);
    io.partnerIndex = io.declaredNumber;
    if (semantic == Semantic::Position) {
        SetPositionAdjustments(io, inst);
    }
}

// Every register of an index range has its value, the last included, so that an element that the shader reads only
// through an index still gets its place in the range.
void CreateValues(IlTranslator& t, OperandKind kind, int32_t first, int32_t last) {
    // Both ends are included, so 2 to 4 gives three values, and a range whose first is above its
    // last gives none.
    for (int32_t number = first; number <= last; ++number) {
        t.cfg.valueTable->GetOrCreate(kind, number);
    }
}

}  // namespace

// Only the vertex and pixel stages define anything here. For other stages the sole effect is the
// note about the primitive ID.
void DeclareInput(IlTranslator& t) {
    const IlUsage usage = DeclaredUsage(t);
    const IlToken token = t.Inst().Dst();
    ShaderInterface& io = t.cfg.io;
    if (usage == IlUsage::PrimitiveId) {
        t.target.LocateSystemValue(SystemValue::PrimitiveId);  // Notes that the shader reads it.
    }
    if (t.Stage() == ShaderStage::Vertex) {
        io.vertexInputs.declared.Extend(DeclaredNumber(t, token));
        DefineInputValue(t, token, t.cfg.entryBlock, usage);
    } else if (t.Stage() == ShaderStage::Pixel) {
        io.varyings.declared.Extend(DeclaredNumber(t, token));
        // A pixel register whose kind is not an input still widens the declared range and sets the
        // attribute mode, but never reaches PixelInput, which would abort on it.
        if (HasKindFlag(t.KindOf(token.GetRegType()), KindFlag::Input)) {
            DeclareInterpolatedInput(t, token, SemanticOf(usage));
        }
        io.inputAttrMode = InputAttrMode::ByNumber;
    }
    // A geometry shader's per-vertex instance ID is what the stage before wrote for that vertex, and comes from the
    // ring like any other input of the vertex: the geometry instance is an input of its own.
}

bool DeclareIndexRange(IlTranslator& t) {
    const IlRegType type = t.Inst().Src(0).GetRegType();
    if (type == IlRegType::InputControlPoint || type == IlRegType::PatchConstant ||
        type == IlRegType::OutputControlPoint) {
        return false;
    }
    const OperandKind kind = t.KindOf(type);
    const int32_t first = DeclaredNumber(t, t.Inst().Src(0));
    const int32_t last = DeclaredNumber(t, t.Inst().Src(1));
    if (t.Stage() == ShaderStage::Hull && (type == IlRegType::Output || type == IlRegType::VertexOutput)) {
        // One bit stands for one register, so the range is clamped to 0 to 63; a shift by 64 or
        // more would be undefined. A range from 2 to 4 sets bits 2, 3 and 4, which is 0x1C.
        for (int32_t reg = std::max(first, 0); reg <= std::min(last, 63); ++reg) {
            t.hull.phaseRangeRegs |= uint64_t{1} << reg;
        }
    }
    const bool isInput = kind == OperandKind::Interpolant || kind == OperandKind::VertexInput;
    const bool isVertexStage = t.Stage() == ShaderStage::Vertex;
    ShaderInterface& io = t.cfg.io;

    // Outside the pixel stage an indexed input counts as a vertex input, whichever of the two
    // kinds it has. Values are created for the vertex stage alone.
    if (isInput && t.Stage() != ShaderStage::Pixel) {
        io.ioFlags.Set(IoFlag::VertexInputRangeLatched);
        io.vertexInputs.indexed.Extend(first, last);
        if (isVertexStage) {
            CreateValues(t, kind, first, last);
        }
    } else if (isInput || kind == OperandKind::TexCoord || kind == OperandKind::Varying) {
        io.ioFlags.Set(IoFlag::VaryingRangeLatched);
        io.varyings.indexed.Extend(first, last);
        io.varyingKind = kind;
        if (isVertexStage) {
            // This covers the gathered range as it stands after Extend, which can be wider than
            // the one declared here.
            CreateValues(t, kind, io.varyings.indexed.first, io.varyings.indexed.last);
        }
    }
    return true;
}

void DeclareChannelDefaults(IlTranslator& t) {
    const bool ofTemps = t.Inst().Dst().GetRegType() == IlRegType::Temp;
    auto& defaults = ofTemps ? t.cfg.defaultChannelTypes : t.cfg.interfaceDefaultChannels;
    for (int c : kAllChannels) {
        const ChannelMode mode = ChannelModeOf(t.Inst().Get(il::dcl_register::kChannelModes), c);
        // A channel without a default keeps what an earlier declaration gave it. The cast relies
        // on DefaultChannel using the same numbers as ChannelMode.
        if (mode != ChannelMode::NoDefault) {
            defaults[c] = static_cast<DefaultChannel>(mode);
        }
    }
}

void DeclareVertexInput(IlTranslator& t) {
    t.cfg.io.vertexInputs.declared.Extend(DeclaredNumber(t, t.Inst().Dst()));
    DefineInputValue(t, t.Inst().Dst(), t.cfg.entryBlock);
}

void DeclarePixelRegister(IlTranslator& t) {
    // Other stages are left alone, and this has to come before PixelInput, which would abort for
    // them.
    if (t.Stage() != ShaderStage::Pixel) {
        return;
    }
    IlInst& inst = t.Inst();
    const IlRegType type = inst.Dst().GetRegType();
    const ScInputValue& input = PixelInput(t, inst.Dst());
    for (int c : kAllChannels) {
        const ChannelMode mode = ChannelModeOf(inst.Get(il::dcl_register::kChannelModes), c);
        input.declInst->SetChannelTag(c, SemanticOf(type), input.number, mode);
    }
    InterfacePayload& io = input.declInst->EditPayload().io;
    // Only Center and the position adjustments are rewritten; the other interpolation flags keep
    // their state.
    io.interpolation.Set(InterpFlag::Center, inst.Get(il::dcl_register::kAtCenter));
    SetPositionAdjustments(io, inst);
    // The window position does not decide how attributes are matched, so a shader that declares
    // only that register leaves the mode untouched.
    if (type != IlRegType::WindowPosition) {
        t.cfg.io.inputAttrMode = InputAttrMode::ByRegisterType;
    }
}

void DeclarePixelInput(IlTranslator& t) {
    using namespace il::dcl_semantic;
    IlInst& inst = t.Inst();
    const Semantic semantic = SemanticOf(DeclaredUsage(t));
    // Without a flags word the mask of the channel modes stands in: each channel reads as the mode
    // with all its bits set, and the centroid, constant and no-perspective flags read as clear,
    // which gives perspective interpolation at the centre.
    const uint32_t flags = inst.HasFlagsWord() ? inst.FlagsWord() : kChannelModes.kMask;
    const ScInputValue& input = PixelInput(t, inst.Dst());
    t.cfg.io.varyings.declared.Extend(input.number);
    t.cfg.io.varyingKind = OperandKind::Varying;
    t.cfg.io.inputAttrMode = InputAttrMode::BySemantic;

    Interpolation& interpolation = input.declInst->EditPayload().io.interpolation;
    interpolation.Set(InterpFlag::Center, !kCentroid.Get(flags));
    interpolation.Set(InterpFlag::Constant, kConstant.Get(flags));
    interpolation.Set(InterpFlag::NoPerspective, kNoPerspective.Get(flags));
    for (int c : kAllChannels) {
        // Skipping unused channels keeps the tags that another declaration of the same register
        // gave them. The tag carries the usage index rather than the register number, in line with
        // InputAttrMode::BySemantic.
        if (const ChannelMode mode = ChannelModeOf(kChannelModes.Get(flags), c); mode != ChannelMode::Unused) {
            input.declInst->SetChannelTag(c, semantic, static_cast<int>(inst.Get(kUsageIndex)), mode);
        }
    }
}

void DeclareInputAttribute(IlTranslator& t) {
    const IlToken token = t.Inst().Dst();
    ScInputValue& input = PixelInput(t, token);
    t.cfg.io.varyings.declared.Extend(input.number);
    t.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
    // No interpolation mode is set for such an input; it is marked per vertex instead.
    input.isPerVertex = true;
    input.declInst->EditPayload().io.inputFlags.Set(InputFlag::BoundToSemantic);
    TagChannels(*input.declInst, ResultChannelsOf(token), SemanticOf(DeclaredUsage(t)), input.number);
    DeclarationForOpenStream(t, *input.declInst);
}

void TranslateInterpolate(IlTranslator& t) {
    const IlToken token = t.Inst().Dst();
    const IrReg result(t.KindOf(token.GetRegType()), token.GetRegNumber());
    const ChannelFlags channels = ResultChannelsOf(token);
    // Each interpolating instruction takes the next number and so gets an input of its own. Its
    // mode then cannot disturb that of another read.
    ScInputValue& copy = PixelInput(t, OperandKind::Varying, ++t.cfg.io.lastInterpolatedCopy);
    copy.isInterpolatedCopy = true;
    TagChannels(*copy.declInst, channels, Semantic::Generic, result.number);

    const Interpolation interpolation = InterpolationOf(t.Inst().Op());
    InterfacePayload& io = DeclarationForOpenStream(t, *copy.declInst).EditPayload().io;
    // This goes by the absence of NoPerspective, so a pull-model copy counts as linear too.
    io.inputFlags.Set(InputFlag::LinearCopy, !interpolation.Has(InterpFlag::NoPerspective));
    SetInterpolation(io, interpolation);
    t.Here().Emit(IrOp::ReadPackedInput, result.Write(WriteMask(channels)), {&copy});
}

// The number is taken from the token unchecked; DeclareInput and DeclareVertexInput pass it
// through DeclaredNumber first. An input other than the vertex or instance ID gets an instruction
// from the target, which is placed in the block.
void DefineInputValue(IlTranslator& t, IlToken token, ScBlock* block, IlUsage usage) {
    if (t.Stage() == ShaderStage::Geometry) {
        return;
    }
    const IrBuilder b(t.cfg, block);
    const int32_t number = token.GetRegNumber();
    ScOperand* input = t.cfg.valueTable->GetOrCreate(t.KindOf(token.GetRegType()), number);
    if (usage == IlUsage::VertexId || usage == IlUsage::InstanceId) {
        const RegChannel location =
            t.target.LocateSystemValue(usage == IlUsage::VertexId ? SystemValue::VertexId : SystemValue::InstanceId);
        // The two IDs arrive in one channel of a physical register, and the move copies that
        // channel to every channel it writes. The register is taken from the entry even when the
        // move goes into another block.
        const IrReg delivered = EntryBuilder(t.cfg).PhysicalReg(location.reg);
        // The other channels may hold what an earlier declaration put there.
        const WriteMask mask = input->FirstDef() ? WriteMask(ResultChannelsOf(token)) : kWriteAll;
        b.Mov({input, mask}, delivered.At(static_cast<int>(location.channel)));
        return;
    }
    ScInst* declaration = t.target.MakeVertexInput(number);
    declaration->SetDst(input);
    declaration->EditPayload().io.ilRegister = number;
    b.Place(declaration);
}

void NoteSampleFrequency(IlTranslator& t) {
    const auto declaresSampleFrequency = [](const ScInst* inst) {
        if (!inst->HasOpFlag(OpFlag::Input)) {
            return false;
        }
        const InterfacePayload& io = inst->Payload().io;
        if (io.interpolation.Has(InterpFlag::Sample)) {
            return true;
        }
        // Only written channels count, since a tag on an unwritten one says nothing about what the
        // shader reads.
        for (int c : inst->writeMask.Written()) {
            if (io.tags[c].semantic == Semantic::SampleIndex) {
                return true;
            }
        }
        return false;
    };
    if (t.Stage() == ShaderStage::Pixel && std::ranges::any_of(t.cfg.entryBlock->Insts(), declaresSampleFrequency)) {
        t.cfg.io.ioFlags.Set(IoFlag::RunsPerSample);
    }
}

}  // namespace yub::sc
