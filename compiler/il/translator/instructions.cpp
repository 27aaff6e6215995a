// What the translations of all instructions read from the IL in the same way.

#include "compiler/core/debug_info_tracker.h"
#include "compiler/il/operands/output_stores.h"
#include "compiler/il/operands/source_operands.h"
#include "compiler/il/translator.h"
#include "compiler/ir/il_register_kinds.h"
#include "compiler/mc/block.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

Swizzle SelectsOf(IlToken token) {
    Swizzle selects;
    if (!token.HasModifier()) {
        return selects;
    }
    // The group id has no w: a read of it repeats the component before.
    const bool lacksW = token.GetRegType() == IlRegType::GroupId;
    // Tracks the last of x, y and z selected so far, starting at x, and replaces each w of a group
    // id. A read of .xyww becomes .xyyy, and one of .wzzz becomes .xzzz. Selects from w upwards
    // leave it as it is.
    uint8_t standIn = kChannelX;
    for (int c : kAllChannels) {
        const uint8_t select = ToUnderlying(token.Select(c));
        selects[c] = lacksW && select == kChannelW ? standIn : select;
        standIn = select < kChannelW ? select : standIn;
    }
    return selects;
}

}  // namespace

void SetSrcSwizzleFromIl(ScInst& inst, int index, IlToken token, Swizzle swizzle) {
    // The operand's old swizzle is overwritten even when there is no token.
    OperandRecord& src = inst.Src(index);
    src.swizzle = swizzle;
    if (token) {
        src.swizzle = SwizzleCompose(SelectsOf(token), swizzle);
        // The modifiers combine with those the operand already carries: a second negation cancels
        // the first, while an absolute value once set stays set.
        src.negate ^= token.NegatesAll();
        src.abs |= token.ModAbs();
    }
}

IrSrc IlTranslator::SourceOf(IlToken token) const {
    IrSrc src(IrReg(MapIlRegisterType(cfg, token), token.GetRegNumber()), SelectsOf(token));
    // One flag covers the whole source, so a token that negates only some of its components can't
    // be expressed here and has to be resolved beforehand.
    src.negate = token.NegatesAll();
    src.abs = token.ModAbs();
    return src;
}

IrSrc IlTranslator::ResolveSource(unsigned index) {
    const IlToken token = Inst().Src(index);
    // Operands count from 1 here, so source 0 is passed as 1. This has to come before SourceOf,
    // which emits nothing itself.
    ResolveSrcOperand(*this, token, static_cast<int>(index) + 1);
    return SourceOf(token);
}

bool IlTranslator::IsResourceDeclared(uint32_t number) const {
    // The bit set is sized to the resource limit, so the range test must come first; a number at
    // or past the limit counts as undeclared.
    return number < static_cast<uint32_t>(target.Limits().resourceCount) && declaredResources.TestBit(number);
}

IrOp IeeeFormOf(IrOp opcode) {
    switch (opcode) {
    case IrOp::MulLegacyF32: return IrOp::MulF32;
    case IrOp::MadLegacyF32: return IrOp::MadF32;
    case IrOp::MaxLegacyF32: return IrOp::MaxF32;
    case IrOp::MinLegacyF32: return IrOp::MinF32;
    case IrOp::Dot3LegacyF32: return IrOp::Dot3F32;
    case IrOp::Dot4LegacyF32: return IrOp::Dot4F32;
    default: return opcode;
    }
}

IrOp IlTranslator::IrOpcodeForIl() const {
    return Inst().Get(il::alu::kIeee) && compiler.RequiresIeee() ? IeeeFormOf(Row().irOp) : Row().irOp;
}

OperandKind IlTranslator::KindOf(IlRegType type) const {
    return TargetRegTypeForIlType(cfg, type);
}

void IlTranslator::NoteDstType(IlRegType type) {
    using enum IlRegType;
    const bool fixedFunction = type == PointSize || type == Position || type == Fog || type == TexCoord ||
                               type == PrimaryColor || type == SecondaryColor;
    // The flag accumulates over the program: later writes to other outputs, or calls in other
    // stages, never clear it.
    cfg.exports.writesFixedFunctionOutput |= fixedFunction && Stage() == ShaderStage::Vertex;
}

void IlTranslator::PlaceMachineInst(McInst& inst, bool toEntry, bool toEntrySucc) {
    McBlock* entry = compiler.GetMcFunc().EntryBlock();
    McBlock* block = entry->NumSuccs() > 0 ? entry->GetSucc(0) : nullptr;
    // `toEntrySucc` only cancels `toEntry`: the entry block is chosen for (true, false), and its
    // first successor for the other three combinations.
    if (toEntry && !toEntrySucc) {
        block = entry;
    }
    // Only placement in the entry block itself works before that block has a successor.
    if (!block) {
        compiler.Abort(ScStatus::DirectTranslationFailed);
    }
    block->Append(&inst);
    // The destination's record names the instruction as its definition, and the machine passes find users for
    // themselves. The IR value's definition and user lists hold IR instructions, which only the passes over the IR
    // read: the machine instruction goes into neither.
    const McOperand* dst = inst.NumDsts() > 0 ? inst.GetDst() : nullptr;
    // Only channel references to temporaries with a number of 0 or more are traced. The
    // translator's own temporaries, such as the reserved switch selectors, have negative numbers.
    const ScOperand* value = dst && dst->kind == McOperandKind::ChannelRef ? dst->irValue : nullptr;
    if (!compiler.WantsDebugInfo() || !value || value->kind != OperandKind::Temp || value->number < 0) {
        return;
    }
    // The tracker gets a byte offset: token 10 is recorded as 40.
    const auto position = static_cast<int32_t>(sizeof(uint32_t) * cfg.position.FirstToken());
    for (int c = 0; c < static_cast<int>(std::min<uint32_t>(dst->Dwords(), kNumChannels)); ++c) {
        cfg.debugInfoTracker->Record(static_cast<int32_t>(inst.Id()), value->number, c, position);
    }
}

void IlTranslator::FlushPendingList(PendingInsts& list) {
    for (ScInst* inst : list) {
        EmitInst(inst);
    }
    list.Clear();
    // The list is recognised by its address, so flushing `before` leaves the guarded stores
    // waiting. Flushing `after` emits them behind its own instructions, even when it held none.
    if (&list == &after && !hull.guardedFactorStores.Empty()) {
        EmitGuardedFactorStores(*this);
    }
}

}  // namespace yub::sc
