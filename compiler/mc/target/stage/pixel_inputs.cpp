// The inputs of a pixel shader that the hardware delivers otherwise than the shader declares them.

#include "compiler/mc/target/stage/pixel_inputs.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/editing.h"
#include "compiler/mc/target/stage/interpolation.h"
#include "compiler/mc/target/stage/setup_steps.h"

namespace yub::sc {
namespace {

// What the declaration of a position asks to be done to it, beside its interpolation.
constexpr FlagSet<InterpFlag> kPositionAdjustments{InterpFlag::AddWindowOffset, InterpFlag::FlipY,
                                                   InterpFlag::SubtractHalfPixel};

// The constants that the driver supplies as the window's offset.
constexpr LiteralComponent kWindowOffsetX = LiteralComponent::Untyped(11);
constexpr LiteralComponent kWindowOffsetY = LiteralComponent::Untyped(12);

// Looks up number 0 of the kind and returns null when the shader has no such input, whereas
// PixelInput creates the value.
ScInputValue* FindInput(const ScCfg& cfg, OperandKind kind) {
    return static_cast<ScInputValue*>(cfg.valueTable->Find(kind, 0));
}

void TagAllChannels(ScInst& declaration, Semantic semantic) {
    declaration.EditPayload().io.tags.fill({0, semantic, ChannelMode::NoDefault});
}

// A new temporary that all readers of the input read in its place.
IrReg Interpose(ScOperand& input) {
    // Must run before anything that computes the temporary from the input is emitted, since that
    // read would be replaced as well and the value would depend on itself.
    ScOperand* temp = input.cfg.NewTemp();
    input.ReplaceAllUsesWith(temp);
    return temp;
}

void ReadInstead(ScInst& user, int index, const IrReg& reg, Swizzle swizzle) {
    IrSrc src = user.Src(index);
    src.reg = reg;
    src.swizzle = swizzle;
    RebindSrc(user, index, src);
}

// The user's swizzle picks from a broadcast, so whichever channel it selects, it gets the one that
// `from` names.
void ReadChannelInstead(ScInst& user, int index, IrChannel from) {
    ReadInstead(user, index, from.reg, SwizzleCompose(Swizzle::Broadcast(from.channel), user.GetSrcSwizzle(index)));
}

// Takes channels out of an input; whoever read them reads `from` through `swizzle`.
void RemapInputDeclChannels(TaggedInput input, IrReg from, Swizzle swizzle) {
    ScInst& declaration = *input.declaration;
    for (int c : input.channels) {
        declaration.SetChannelTag(c, Semantic::Generic, 0);
    }
    // Taken after the tags were reset, so that it no longer holds the channels being removed.
    const ChannelFlags kept = DeclaredChannels(declaration);
    IrReg merged;
    ForEachRead(*declaration.GetDst(), [&](ScInst& user, int index) {
        const ChannelFlags read = SwizzleChannelsRead(user.GetSrcSwizzle(index));
        // With x taken out and yzw kept, a read of xxxx goes straight to `from`, one of yyyy stays
        // as it is, and one of xyzz needs both and goes to the merged copy.
        if (!read.Meets(kept)) {
            ReadInstead(user, index, from, SwizzleCompose(swizzle, user.GetSrcSwizzle(index)));
        } else if (read.Meets(input.channels)) {
            merged = merged ? merged : user.Cfg()->NewTemp();
            ReadInstead(user, index, merged, user.GetSrcSwizzle(index));
        }
    });
    if (merged) {
        // The moves come after the rebinding, or their own read of the declaration would be
        // rebound too. They stand right behind the declarations, so `from` has to hold its value
        // by then.
        InstCursor at = InstCursor::AfterDeclarations(*declaration.Cfg());
        at.Emit(IrOp::Mov, merged.Write(WriteMask(input.channels)), {{from, swizzle}});
        const IrSrc rest(declaration.GetDst(), IdentitySwizzleForMask(WriteMask(kept)));
        at.Emit(IrOp::Mov, merged.Write(WriteMask(kept)), {rest});
    }
}

// The same for a value in one channel, which every channel taken out reads.
void RemapInputDeclChannels(TaggedInput input, IrChannel from) {
    RemapInputDeclChannels(input, from.reg, Swizzle::Broadcast(from.channel));
}

void BuildLineStipple(ScInputValue& stipple) {
    TagAllChannels(*stipple.declInst, Semantic::BarycentricCoord);
    const IrReg result = Interpose(stipple);
    IrBuilder(stipple.cfg, stipple.cfg.entryBlock).Mov(result.Write("xy"), {&stipple, "xyyy"});
}

// The coordinates are z and w of their attribute.
void BuildPrimitiveCoord(ScInputValue& coord) {
    ScCfg& cfg = coord.cfg;
    TagAllChannels(*coord.declInst, Semantic::PrimitiveCoord);
    const IrReg result = Interpose(coord);

    using enum PrimCoordMode;
    // Modes other than the three tested here leave both flags clear, which selects the perspective
    // centroid set.
    const PrimCoordMode mode = cfg.compiler.ClientHwInfo().primCoordMode;
    FlagSet<InterpFlag> interpolation;
    interpolation.Set(InterpFlag::Center, mode == Centre || mode == LinearCentre);
    interpolation.Set(InterpFlag::NoPerspective, mode == LinearCentroid || mode == LinearCentre);
    InstCursor at = InstCursor::AtEnd(*cfg.entryBlock);
    const IrReg attribute = at.NewTemp();
    // The coordinates given here replace those that the declaration would ask for. The channels
    // keep their places while they are interpolated, and the move then brings z to x and w to y.
    EmitInputInterp(at, attribute.Write("zw"), coord, *coord.declInst, &Barycentrics(cfg, interpolation));
    at.Emit(IrOp::Mov, result.Write("xy"), {attribute.Read("zwww")});
}

// One input register carries the face, the primitive's type, the coverage and the pixel's address.
class PackedSystemInput {
public:
    explicit PackedSystemInput(ScCfg& cfg) : cfg_(cfg) {}

    void Build() {
        // Face is looked up before any call of Use, which creates the Face value: afterwards the
        // lookup would succeed in every shader. The tagged input is the fallback for shaders that
        // have no Face value.
        if (!Redirect(OperandKind::Face, kChannelX)) {
            TakeFromInput(Semantic::IsFrontFace, kChannelX);
        }
        if (ScInputValue* type = FindInput(cfg_, OperandKind::PrimitiveType)) {
            UnpackPrimitiveType(*type);
        }
        if (!Redirect(OperandKind::CoverageMask, kChannelZ)) {
            TakeFromInput(Semantic::SampleCoverage, kChannelZ);
        }
        Redirect(OperandKind::PixelAddress, kChannelW);
        if (!used_.Empty()) {
            TagUsedChannels(*PixelInput(cfg_, OperandKind::Face).declInst);
        }
    }

private:
    IrChannel Use(int channel) {
        // Build reaches the register's channels through here, which keeps `used_` in step with
        // what is read; the tags and the write mask are made from it.
        used_.Add(channel);
        return IrReg(&PixelInput(cfg_, OperandKind::Face)).At(channel);
    }

    bool Redirect(OperandKind kind, int channel) {
        ScInputValue* input = FindInput(cfg_, kind);
        if (input) {
            const IrChannel from = Use(channel);
            ForEachRead(*input, [&](ScInst& user, int index) { ReadChannelInstead(user, index, from); });
        }
        return input != nullptr;
    }

    void TakeFromInput(Semantic semantic, int channel) {
        if (const TaggedInput input = FindEntryInputDecl(cfg_, semantic)) {
            // Use is called only when the input exists, so a channel that nobody wants is not
            // declared.
            RemapInputDeclChannels(input, Use(channel));
        }
    }

    // The shader finds a point by the sign of x, and a line by that of y.
    void UnpackPrimitiveType(ScInputValue& input) {
        const IrChannel type = Use(kChannelY);
        const IrReg result = Interpose(input);
        const IrBuilder b(cfg_, cfg_.entryBlock);
        // Type 0 sets the sign bit of x. The shift by 31 moves the lowest bit of the type into the
        // sign of y: type 1 gives 0x80000000 and type 2 gives 0.
        b.SelectIfZero(result.X(), type, 0x80000000u, 0);
        b.Shl(result.Y(), type, 31);
    }

    void TagUsedChannels(ScInst& declaration) const {
        using enum Semantic;
        // Indexed by channel, so its order has to match the channels that Build hands out.
        constexpr Semantic kContents[] = {Face, PrimitiveType, SampleCoverage, VertexAddress};
        declaration.EditPayload().io.tags.fill({.semantic = Generic});
        for (int c : used_) {
            declaration.SetChannelTag(c, kContents[c], 0, ChannelMode::NoDefault);
        }
        declaration.writeMask = WriteMask(used_);
    }

    ScCfg& cfg_;
    ChannelFlags used_;
};

// A register that holds the position beside attributes would be interpolated whole, as attributes are: the channels
// of the position become an input of their own, which the hardware loads as it loads any position, with the location
// and adjustments that its declaration gave them, and only the rest of the register is interpolated.
void SeparatePositionInput(ScCfg& cfg) {
    const TaggedInput input = FindEntryInputDecl(cfg, Semantic::Position);
    // Nothing is to be done when no attribute holds the position, or when the position has the
    // register to itself.
    if (!input || !input.declaration->IsSpecialDeclaration() ||
        DeclaredChannels(*input.declaration) == input.channels) {
        return;
    }
    ScInst& shared = *input.declaration;
    auto& value = static_cast<ScInputValue&>(*shared.GetDst());
    const IrReg position = cfg.NewTemp();
    ScInst* declaration = IrBuilder(cfg, cfg.entryBlock).Make(IrOp::Input, position.Write(kWriteAll));
    InterfacePayload& io = declaration->EditPayload().io;
    // The adjustments are read from the shared declaration as a whole and the location from the
    // channel's own flags, so the new mode is put together from both.
    io.interpolation = (shared.Payload().io.interpolation & kPositionAdjustments) |
                       value.componentFlags[input.channels.First()].Without(kPositionAdjustments);
    for (int c : input.channels) {
        io.tags[c] = shared.Payload().io.tags[c];
    }
    cfg.entryBlock->InsertDeclaration(declaration);
    declaration->BindOperands();
    // This clears the position's tags in the shared register, so a later search by semantic finds
    // the new declaration.
    RemapInputDeclChannels(input, position, kIdentitySwizzle);

    // What is left is interpolated as a register that declared only those channels would be.
    const FlagSet<InterpFlag> rest = value.componentFlags[DeclaredChannels(shared).First()];
    for (int c : input.channels) {
        value.componentFlags[c] = rest;
    }
}

void BuildPositionInput(ScCfg& cfg) {
    // The separation comes first: the adjustment looks the position up by its tag and copies the
    // whole input.
    SeparatePositionInput(cfg);
    AdjustWindowPositionInput(cfg);
}

// The flags must equal Half exactly, which shuts out inputs that are paired already. PairInputs
// takes the first declared channel of both inputs, so neither may be empty, and one mode has to
// hold for the whole register.
bool CanBePaired(const ScInst& declaration) {
    const InterfacePayload& io = declaration.Payload().io;
    return declaration.IsSpecialDeclaration() && io.inputFlags == InputFlag::Half && IsHalfInterpolated(declaration) &&
           !io.interpolation.Has(InterpFlag::PullModel) && !DeclaredChannels(declaration).Empty() &&
           !IsMixed(static_cast<const ScInputValue&>(*declaration.GetDst()));
}

void PairInputs(ScInst& low, ScInst& high) {
    InterfacePayload& io = low.EditPayload().io;
    const ChannelTag own = io.tags[DeclaredChannels(low).First()];
    // The shared attribute must declare what either half needs: when low has xy and high has xyzw,
    // low gains z and w under its own semantic, defaulting to zero.
    for (int c : DeclaredChannels(high).Without(DeclaredChannels(low))) {
        low.SetChannelTag(c, own.semantic, own.number, ChannelMode::DefaultZero);
    }
    // The links are uneven: low keeps the tag number of high, while high keeps the declared number
    // of low, by which IsHighHalf knows it.
    io.partnerNumber = high.Payload().io.tags[DeclaredChannels(high).First()].number;
    io.inputFlags.Set(InputFlag::Paired);
    high.EditPayload().io.inputFlags.Set(InputFlag::Paired);
    high.EditPayload().io.partnerIndex = io.declaredNumber;
}

}  // namespace

// The window position as its declaration asks to have it adjusted: offset, with y flipped, half a pixel less.
void AdjustWindowPositionInput(ScCfg& cfg) {
    using enum InterpFlag;
    // A WindowPosition value takes precedence over an entry input tagged as position.
    const ScInputValue* window = FindInput(cfg, OperandKind::WindowPosition);
    const ScInst* declaration = window ? window->declInst : FindEntryInputDecl(cfg, Semantic::Position).declaration;
    if (!declaration || !declaration->Payload().io.interpolation.HasAny(kPositionAdjustments)) {
        return;
    }
    const FlagSet<InterpFlag> adjustments = declaration->Payload().io.interpolation;
    const IrReg position = Interpose(*declaration->GetDst());
    const IrBuilder b(cfg, cfg.entryBlock);
    b.Mov(position, declaration->GetDst());
    // The order of the three steps matters: with an offset of 2 and all of them asked for, a y of
    // 10.5 becomes 12.5, then -12.5, then -13.
    if (adjustments.Has(AddWindowOffset)) {
        const LiteralComponents offset{kWindowOffsetX, kWindowOffsetY, kWindowOffsetX, kWindowOffsetY};
        ScInst* add = b.Make(IrOp::AddF32, position.Write("xy"), {position, offset});
        // The load of the offset goes to the end of this block as well, and must get there first.
        add->SrcValue(2)->ResolveForMask(kWriteNone);
        b.Place(add);
    }
    if (adjustments.Has(FlipY)) {
        b.Mov(position.Y(), IrSrc(position.Y()).Negated());
    }
    if (adjustments.Has(SubtractHalfPixel)) {
        b.Emit(IrOp::AddF32, position.Write("xy"), {position, IrSrc(0.5f).Negated()});
    }
}

ChannelFlags DeclaredChannels(const ScInst& declaration) {
    return ChannelFlags::Where([&](int c) { return declaration.Payload().io.tags[c].mode != ChannelMode::Unused; });
}

// A channel counts if it has the semantic, is declared and is written. The first match in block
// order wins, and an empty result tests as false.
TaggedInput FindEntryInputDecl(const ScCfg& cfg, Semantic semantic) {
    for (ScInst* inst : cfg.entryBlock->Insts()) {
        const ChannelFlags channels =
            ChannelFlags::Where([&](int c) { return inst->Payload().io.tags[c].semantic == semantic; }) &
            DeclaredChannels(*inst) & inst->writeMask.Written();
        if (inst->HasOpFlag(OpFlag::Input) && !channels.Empty()) {
            return {inst, channels};
        }
    }
    return {};
}

ScInputValue& PixelInput(ScCfg& cfg, OperandKind kind, int32_t number) {
    return static_cast<ScInputValue&>(*cfg.valueTable->GetOrCreate(kind, number));
}

// The presence of one 16-bit opcode decides for all of them.
bool InterpolatesHalves(const ScCompiler& compiler) {
    return McIsa(static_cast<McGeneration>(compiler.Generation())).IsOpcodeAvailable(McOp::VInterpP2F16);
}

bool IsHalfInterpolated(const ScInst& declaration) {
    return declaration.Payload().io.inputFlags.Has(InputFlag::Half) && InterpolatesHalves(declaration.Cfg()->compiler);
}

bool IsMixed(const ScInputValue& input) {
    return std::ranges::count(input.componentFlags, input.componentFlags.front()) != kNumChannels;
}

void BuildPixelSpecialInputs(ScCfg& cfg) {
    if (ScInputValue* stipple = FindInput(cfg, OperandKind::LineStipple)) {
        BuildLineStipple(*stipple);
    }
    if (ScInputValue* coord = FindInput(cfg, OperandKind::PrimitiveCoord)) {
        BuildPrimitiveCoord(*coord);
    }
    PackedSystemInput(cfg).Build();
    BuildPositionInput(cfg);
}

void SeparatePrimitiveIdInput(ScCfg& cfg) {
    if (cfg.Target().AsMachine().PassesPrimitiveId(ShaderStage::Pixel)) {
        ReadPrimitiveIdFromStageBefore(cfg);
    }
}

// The stage before passes the id on in x of an output of its own, one past the highest input the shader declares.
void ReadPrimitiveIdFromStageBefore(ScCfg& cfg) {
    const TaggedInput input = FindEntryInputDecl(cfg, Semantic::PrimitiveId);
    if (!input) {
        return;
    }
    // Storing the number back in the counter reserves it: with a counter of 3 and a last varying
    // of 5 the id gets 6, and the counter stands at 6 for whoever numbers next.
    const int32_t number = cfg.io.exportCounter = std::max(cfg.io.exportCounter, cfg.io.varyings.declared.last) + 1;
    ScInputValue& id = PixelInput(cfg, OperandKind::Varying, number);
    InterfacePayload& io = id.declInst->EditPayload().io;
    io.declaredKind = input.declaration->Payload().io.declaredKind;
    io.declaredNumber = input.declaration->Payload().io.declaredNumber;
    // Constant has EmitInputInterp read the id as it is, without barycentric weighting, which
    // would garble an integer.
    io.interpolation = {InterpFlag::Center, InterpFlag::Constant};
    id.declInst->SetChannelTag(kChannelX, Semantic::PrimitiveId, number, ChannelMode::NoDefault);
    RemapInputDeclChannels(input, IrReg(&id).X());
    cfg.io.inputAttrMode = InputAttrMode::ByNumber;
}

void SeparateSampleIndexInput(ScCfg& cfg) {
    const TaggedInput input = FindEntryInputDecl(cfg, Semantic::SampleIndex);
    if (!input) {
        return;
    }
    const IrChannel index = IrReg(cfg.NewTemp()).W();
    ScInst* declaration = IrBuilder(cfg, cfg.entryBlock).Make(IrOp::Input, index);
    // NoPerspective is the one flag carried over; Sample is added whatever the old declaration
    // said.
    declaration->EditPayload().io.interpolation =
        (input.declaration->Payload().io.interpolation & InterpFlag::NoPerspective) | InterpFlag::Sample;
    declaration->SetChannelTag(kChannelW, Semantic::SampleIndex, 0, ChannelMode::DefaultZero);
    cfg.entryBlock->InsertDeclaration(declaration);
    declaration->BindOperands();
    RemapInputDeclChannels(input, index);
}

void PairInterpolatedInputs(ScCfg& cfg) {
    if (cfg.compiler.IsFlagOn(Option::NoD16InterfacePacking)) {
        return;
    }
    // A flat input only pairs with another flat one.
    std::array<ScInst*, 2> waiting{};
    for (ScInst* input : cfg.entryBlock->Insts()) {
        if (!CanBePaired(*input)) {
            continue;
        }
        // Entry 1 waits for flat inputs and entry 0 for the rest. With smooth A, B and C and a
        // flat D, A pairs with B, while C and D find no partner and stay unpaired.
        ScInst*& partner = waiting[input->Payload().io.interpolation.Has(InterpFlag::Constant)];
        if (partner) {
            PairInputs(*std::exchange(partner, nullptr), *input);
        } else {
            partner = input;
        }
    }
}

// A rank must lie below kInputAssignmentRanks, since PixelInputAssigner::Run goes through the
// ranks up to there and would pass over an input with a higher one.
int InputAssignmentRank(OperandKind kind) {
    switch (kind) {
    case OperandKind::Fog: return 1;
    case OperandKind::PrimitiveCoord:
    case OperandKind::PrimitiveType: return 2;
    case OperandKind::PixelAddress: return 3;
    case OperandKind::LineStipple: return 4;
    default: return 0;
    }
}

}  // namespace yub::sc
