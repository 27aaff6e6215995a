/*
 * Turns reads of pixel inputs into instructions that compute their values from attributes and
 * barycentric coordinates. EmitInputInterp does the work for one destination, a channel at a time,
 * and its callers decide where the result goes. LowerInterpolatedInput computes an input once into
 * a fixed register, so that indexed reads can reach it. LowerInterpolatedInputUses gives the other
 * reads an interpolation of their own; it finds those fixed registers by looking through the entry
 * block, so the indexed inputs have to be placed there before it runs.
 */
#include "compiler/mc/target/stage/interpolation.h"

#include "compiler/containers/arena_std.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// The rounding override of a 16-bit interpolation.
constexpr uint8_t kHalfRounding = 4;
constexpr uint32_t kHalfBits = 16;

// The input lies in the upper halves of its partner's attribute.
bool IsHighHalf(const ScInst& declaration) {
    // Pairing flags both inputs, so the flag alone does not tell the halves apart; the partner's
    // index has to name another input as well.
    const InterfacePayload& io = declaration.Payload().io;
    return io.inputFlags.Has(InputFlag::Paired) && io.partnerIndex != io.declaredNumber;
}

// A 16-bit input on a chip without the 16-bit forms: its attribute holds a 32-bit value, which is interpolated or
// read into a temporary and rounded to 16 bits.
bool IsWidenedHalf(const ScInst& declaration) {
    return declaration.Payload().io.inputFlags.Has(InputFlag::Half) && !IsHalfInterpolated(declaration);
}

// Left for the caller to place; for a widened input, the rounding, after the interpolation placed here.
ScInst* MakeInterpolation(InstCursor& at, IrChannel dst, IrReg attribute, const ScInst& declaration,
                          IrReg barycentrics) {
    const IrOp opcode = dst.channel <= kChannelY ? IrOp::InterpolateXy : IrOp::InterpolateZw;
    if (IsWidenedHalf(declaration)) {
        // The wide interpolation is placed at once, while the rounding goes back unplaced, so that
        // the caller can still tie it to the channels written before.
        const IrChannel wide = IrReg(declaration.Cfg()->NewTemp()).At(dst.channel);
        at.Emit(opcode, wide, {attribute.At(dst.channel), barycentrics.Read("xyyy")});
        return at.Make(IrOp::CvtF32ToF16Nearest, dst, {wide});
    }
    ScInst* inst = at.Make(opcode, dst, {attribute.At(dst.channel), barycentrics.Read("xyyy")});
    // For an upper half the attribute operand is the partner's, so the instruction itself has to
    // say which half it reads.
    inst->EditPayload().io.readsHighHalf = IsHighHalf(declaration);
    if (declaration.Payload().io.inputFlags.Has(InputFlag::Half)) {
        inst->EditPayload().io.interpolatesHalf = true;
        inst->outRounding = kHalfRounding;
    }
    return inst;
}

// The interpolation that gives `inst` its value: itself, or the one that a widened 16-bit input rounds.
const ScInst* InterpolationOf(const ScInst& inst) {
    if (inst.Opcode() == IrOp::CvtF32ToF16Nearest) {
        // A conversion of some other value is no interpolation, hence the look at what defines its
        // source.
        const ScInst* wide = inst.SrcValue(1)->FirstDef();
        return wide && IsInterpolation(wide->Opcode()) ? wide : nullptr;
    }
    return IsInterpolation(inst.Opcode()) ? &inst : nullptr;
}

// Only the entry and the simple blocks take further instructions.
InstCursor PlaceBefore(ScInst& user) {
    // In a closed block the instructions go to the end of its first simple predecessor; without
    // one they end up before the user after all.
    const bool isOpen = user.block->IsSimple() || user.block->IsEntry();
    ScBlock* pred = isOpen ? nullptr : user.block->FirstSimplePred();
    return pred ? InstCursor::AtEnd(*pred) : InstCursor::Before(user);
}

// Each stream declares the inputs in its own way, in a block that runs for the pixels of that stream.
void InterpolateByStream(const IrDst& dst, ScInputValue& input) {
    // The copies for all streams write the same `dst`, so the reader finds its value there
    // whichever stream's block ran.
    for (ScBlock* block : input.cfg.geometry.streamBlocks) {
        if (!block) {
            continue;
        }
        for (ScInst* declaration : block->Insts()) {
            if (declaration->HasOpFlag(OpFlag::Input) && declaration->GetDst() == &input) {
                InstCursor at = InstCursor::Before(*declaration);
                EmitInputInterp(at, dst, input, *declaration);
            }
        }
    }
}

ScOperand* InterpolateForRead(ScInst& user, int index, ScInputValue& input) {
    // Interpolates just the channels that the read selects, each in its own place, so the reader's
    // swizzle stays valid: a read of xxzz writes x and z.
    const IrDst dst(input.cfg.NewTemp(), WriteMask(SwizzleChannelsRead(user.GetSrcSwizzle(index))));
    const bool isStreamId = input.kind == OperandKind::Varying && input.number == 0;
    if (input.cfg.geometry.openStream < 0 || isStreamId) {
        InstCursor at = PlaceBefore(user);
        EmitInputInterp(at, dst, input, *input.declInst);
    } else {
        InterpolateByStream(dst, input);
    }
    return dst.reg.value;
}

void InterpolateInputAtUses(ScInputValue& input, ScOperand* interpolated) {
    ForEachRead(input, [&](ScInst& user, int index) {
        // Interpolations take the attribute itself, as evaluations do in source 1; replacing those
        // reads would hand them a finished value in place of the attribute.
        if (!IsInterpolation(user.Opcode()) && !(IsEvalOp(user.Opcode()) && index == 1)) {
            IrSrc src = user.Src(index);
            src.reg = interpolated ? interpolated : InterpolateForRead(user, index, input);
            RebindSrc(user, index, src);
        }
    });
}

// The inputs that are addressed through an index have been interpolated into registers already. By declared number.
ArenaUnorderedMap<int32_t, ScOperand*> FindIndexedInputs(ScCfg& cfg) {
    ArenaUnorderedMap<int32_t, ScOperand*> registers(cfg.compiler.GetPassArena());
    if (!cfg.io.ioFlags.HasAny({IoFlag::VaryingsLoopIndexed, IoFlag::VaryingsIndexed})) {
        return registers;
    }
    for (const ScInst* inst : cfg.entryBlock->Insts()) {
        const ScInst* interpolation = InterpolationOf(*inst);
        // LowerInterpolatedInput fixes the register of its result, which tells it from the
        // interpolations made for single reads.
        if (!interpolation || !inst->GetDst()->HasFixedRegister()) {
            continue;
        }
        const InterfacePayload& attribute = interpolation->SrcValue(1)->FirstDef()->Payload().io;
        // For an upper half the attribute is the partner's declaration, whose partnerNumber leads
        // back: input 5 packed above input 2 is found as 5.
        const int32_t number =
            interpolation->Payload().io.readsHighHalf ? attribute.partnerNumber : attribute.declaredNumber;
        if (cfg.io.varyings.indexed.Contains(number)) {
            registers.emplace(number, inst->GetDst());
        }
    }
    return registers;
}

}  // namespace

BarycentricSet EncodeInterpMode(FlagSet<InterpFlag> interpolation) {
    using enum BarycentricSet;
    const bool linear = interpolation.Has(InterpFlag::NoPerspective);
    // Sample wins over Center, and neither of the two means centroid. PullModel counts only when
    // Sample, Center and NoPerspective are all absent.
    if (interpolation.Has(InterpFlag::Sample)) {
        return linear ? LinearSample : PerspectiveSample;
    }
    if (interpolation.Has(InterpFlag::Center)) {
        return linear ? LinearCentre : PerspectiveCentre;
    }
    if (linear) {
        return LinearCentroid;
    }
    return interpolation.Has(InterpFlag::PullModel) ? PullModel : PerspectiveCentroid;
}

ScInputValue& Barycentrics(ScCfg& cfg, FlagSet<InterpFlag> interpolation) {
    return PixelInput(cfg, OperandKind::BarycentricCoord, ToUnderlying(EncodeInterpMode(interpolation)));
}

ScInst* EmitInputInterp(InstCursor& at, const IrDst& dst, ScInputValue& input, const ScInst& declaration,
                        ScOperand* barycentrics) {
    ScCfg& cfg = input.cfg;
    const InterfacePayload& io = declaration.Payload().io;
    if (input.isInterpolatedCopy) {
        // Such an input stands for the coordinates themselves.
        const Swizzle swizzle = io.interpolation.Has(InterpFlag::PullModel) ? Swizzle("xyzz") : Swizzle("xyxy");
        return at.Emit(IrOp::Mov, dst, {{barycentrics ? barycentrics : &Barycentrics(cfg, io.interpolation), swizzle}});
    }

    // An upper half is read through the value of its partner, which has the same kind.
    const IrReg attribute = IsHighHalf(declaration) ? &PixelInput(cfg, input.kind, io.partnerIndex) : &input;
    ScInst* last = nullptr;
    for (int c : dst.mask.Written()) {
        const FlagSet<InterpFlag> mode = IsMixed(input) ? input.componentFlags[c] : io.interpolation;
        ScInst* inst;
        if (mode.Has(InterpFlag::Constant) && IsWidenedHalf(declaration)) {
            const IrChannel wide = IrReg(cfg.NewTemp()).At(c);
            at.Emit(IrOp::InterpolateConstant, wide, {attribute.At(c)});
            inst = at.Make(IrOp::CvtF32ToF16Nearest, dst.reg.At(c), {wide});
        } else if (mode.Has(InterpFlag::Constant)) {
            inst = at.Make(IrOp::InterpolateConstant, dst.reg.At(c), {attribute.At(c)});
            inst->EditPayload().io.readsHighHalf = IsHighHalf(declaration);
        } else {
            inst = MakeInterpolation(at, dst.reg.At(c), attribute, declaration,
                                     barycentrics ? barycentrics : &Barycentrics(cfg, mode));
        }
        // Each instruction writes one channel. From the second on it also reads the destination,
        // which keeps the channels written before it alive.
        if (last) {
            inst->AppendSrc(dst.reg.value);
        }
        last = at.Place(inst);
    }
    // A flat read copies all 32 bits, so the upper half must be shifted down: 0x3C004000 becomes
    // 0x3C00. CanBePaired turns mixed inputs away, so one mode holds for all channels here.
    if (last && IsHighHalf(declaration) && io.interpolation.Has(InterpFlag::Constant)) {
        last = at.Emit(IrOp::ShrU32, dst, {dst.reg, kHalfBits});
    }
    return last;
}

void LowerInterpolatedInputUses(ScCfg& cfg) {
    const auto indexed = FindIndexedInputs(cfg);
    // Interpolations are added to the entry block on the way, so the walk goes over a copy of its
    // list.
    for (ScInst* declaration : cfg.entryBlock->Snapshot(cfg.compiler.GetPassArena())) {
        if (!declaration->IsSpecialDeclaration()) {
            continue;
        }
        auto& input = static_cast<ScInputValue&>(*declaration->GetDst());
        // The map is keyed by number alone, so inputs of other kinds must not look themselves up
        // in it.
        const auto found = input.kind == cfg.io.varyingKind ? indexed.find(input.number) : indexed.end();
        InterpolateInputAtUses(input, found == indexed.end() ? nullptr : found->second);
    }
}

ScInst* McTarget::LowerInterpolatedInput(ScInst& declaration, int32_t reg) {
    // Inputs that are no attributes are left alone, with null as the answer.
    if (!declaration.IsSpecialDeclaration()) {
        return nullptr;
    }
    ScCfg& cfg = *declaration.Cfg();
    ScOperand* result = cfg.NewTemp();
    result->FixRegister(reg);
    InstCursor at = InstCursor::AtEnd(*cfg.entryBlock);
    ScInst* last = EmitInputInterp(at, result, static_cast<ScInputValue&>(*declaration.GetDst()), declaration);
    // An indexed read names no register, so nothing else keeps this one alive.
    for (ScInst* def : result->defs) {
        def->MakeRoot();
    }
    cfg.WorkSetRemove(&declaration);
    return last;
}

}  // namespace yub::sc
