// The stages of the simplifier that tidy operands: reads of equal values are written alike, kills test only what can
// fail, moves read what their source's definition wrote in place, and sources of known constants read literals.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/rules/rule_support.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

bool WithinRewriteLimit(const ScInst& inst) {
    return inst.Cfg()->rewriteCount < inst.compiler->Limits().rewrites;
}

const TargetOpcodeTable& OpcodesOf(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable();
}

// A definition whose result lives in a register of its own and may be read from anywhere.
bool IsPassable(const ScInst* def) {
    return def && def->HasDst() && IsRegisterKind(def->DstKind()) &&
           !def->flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) && !def->HasOpFlag(OpFlag::Undefined);
}

// A discard fires where a tested channel is below zero: a constant channel at or above zero never fires, and of the
// constant channels below zero the first is enough.
bool TrimKillChannels(ScVnKey& key) {
    ScInst& inst = *key.inst;
    const ScVnTables& tables = key.Tables();
    Swizzle swizzle = inst.GetSrcSwizzle(1);
    WriteMask mask = inst.writeMask;
    bool fires = false;
    for (int c = 0; c < kNumChannels; ++c) {
        const std::optional<uint32_t> bits = tables.BitsOf(key.SrcNumber(1, c));
        if (!bits) {
            continue;
        }
        if (std::bit_cast<float>(*bits) >= 0.0f) {
            swizzle[c] = kSelectNone;
            mask.Skip(c);
        } else {
            fires = true;
        }
    }
    bool firstKept = false;
    for (int c = 0; fires && c < kNumChannels; ++c) {
        const std::optional<uint32_t> bits = tables.BitsOf(key.SrcNumber(1, c));
        if (!bits || !(std::bit_cast<float>(*bits) < 0.0f)) {
            continue;
        }
        if (firstKept) {
            swizzle[c] = kSelectNone;
            mask.Skip(c);
        }
        firstKept = true;
    }
    if (swizzle == inst.GetSrcSwizzle(1)) {
        return false;
    }
    inst.SetSrcSwizzle(1, swizzle);
    inst.writeMask = mask;
    return true;
}

bool MayRewriteSwizzles(const ScInst& inst) {
    const bool plainResult = inst.HasDst() && IsRegisterKind(inst.DstKind()) &&
                             !inst.flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) &&
                             !inst.HasOpFlag(OpFlag::Undefined);
    // A fetch keeps the swizzles that its encoding fixes, unless the target takes others there.
    const bool anySource = inst.compiler->Target().HasFlag(TargetFlag::SwizzlesFixedSources);
    return ((plainResult || inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput, OpFlag::IfCompare)) &&
            (!inst.HasOpFlag(OpFlag::Fetch) || anySource)) ||
           (inst.Is(IrOp::TexKill) && anySource);
}

// Reads channels of equal value through one component, or a value that one component provides through that one.
bool CanonicalizeSrcSwizzle(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    if (!HasKindFlag(inst.SrcKind(index), KindFlag::Swizzlable) || !key.SrcKey(index)) {
        return false;
    }
    const Swizzle old = inst.GetSrcSwizzle(index);
    const ChannelFlags read = key.readChannels.ValueAt(index);
    const int uniform = key.UniformSrcChannel(index, read);
    Swizzle swizzle = uniform < kSelectNone ? Swizzle::Broadcast(uniform) : old;
    if (!OpcodesOf(inst).IsOneChannel(inst.Opcode())) {
        swizzle = SwizzleApplyMask(swizzle, read);
    }
    if (uniform == kSelectNone) {
        for (int c : read) {
            for (int earlier : read) {
                if (earlier >= c) {
                    break;
                }
                if (key.SrcNumber(index, earlier) == key.SrcNumber(index, c) && old[earlier] != swizzle[c]) {
                    swizzle[c] = old[earlier];
                    break;
                }
            }
        }
    }
    if (swizzle == old || !inst.compiler->Target().IsLegalSrcSwizzle(inst, index, swizzle)) {
        return false;
    }
    inst.SetSrcSwizzle(index, swizzle);
    return true;
}

// The value cannot be a NaN or a negative zero, so what its sign class says holds of its bits.
bool HasExactSign(const ScInst* def) {
    return def && ((def->Saturates() && def->outShift == 0) || def->Is(IrOp::CvtI32ToF32, IrOp::CvtU32ToF32));
}

bool DropModifiersBySign(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    const ScVnKey* source = key.SrcKey(index);
    if (!inst.SrcAbs(index) || !source || !HasExactSign(source->inst)) {
        return false;
    }
    bool nonNegative = true;
    bool negative = true;
    for (int c : key.readChannels.ValueAt(index)) {
        const int component = inst.GetSrcSwizzleComp(index, c);
        const SignClass sign = component < kSelectNone ? source->dst[component].classes.sign : SignClass::Unknown;
        nonNegative &= sign == SignClass::Zero || sign == SignClass::NonNegative || sign == SignClass::Positive;
        negative &= sign == SignClass::Negative;
    }
    if (nonNegative) {
        inst.SetSrcAbs(index, false);
        return true;
    }
    if (negative && inst.SrcNegate(index)) {
        inst.SetSrcAbs(index, false);
        inst.SetSrcNegate(index, false);
        return true;
    }
    return false;
}

std::optional<uint32_t> UniformConstant(const ScVnKey& key, int index) {
    const ScInst& inst = *key.inst;
    const TargetOpcodeTable& opcodes = OpcodesOf(inst);
    if (inst.Is(IrOp::StoreGeometryOutput)) {
        return std::nullopt;
    }
    if (inst.Is(IrOp::Lighting, IrOp::LightingBinary)) {
        return key.GetLightingSrcConstant(index);
    }
    if (opcodes.IsCrossChannel(inst.Opcode())) {
        return key.GetReductionSrcConstant(index);
    }
    return opcodes.IsOneChannel(inst.Opcode()) ? key.GetSrcScalarConstant(index) : key.GetSrcUniformConstant(index);
}

// A source whose read channels are all known constants reads a literal that holds them.
// A constant element outside its scratch array: the array cannot live in registers, and the attempt leaves it in
// memory.
void NoteScratchIndex(const ScInst& inst, int index, uint32_t element) {
    constexpr int kIndexSrc = 2;
    const int stateSrc = inst.Is(IrOp::LoadIndexed) ? 1 : inst.Is(IrOp::StoreIndexed) ? 3 : 0;
    if (stateSrc == 0 || index != kIndexSrc || stateSrc > inst.srcCount ||
        inst.SrcKind(stateSrc) != OperandKind::Scratch) {
        return;
    }
    const ScInst* state = inst.GetOperandDef(stateSrc);
    const int32_t number = state ? state->DstNumber() : inst.Src(stateSrc).number;
    ScCfg& cfg = *inst.Cfg();
    const int32_t size = number >= 0 ? cfg.scratchBuffers.Get(static_cast<uint32_t>(number)).size : 0;
    if (static_cast<int32_t>(element) < 0 || static_cast<int32_t>(element) >= size) {
        inst.compiler->AttemptRow().promoteScratchArrays = false;
    }
}

bool ReadLiteral(ScVnKey& key, int index, bool uniform) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    const OperandKind kind = inst.SrcKind(index);
    const ChannelFlags read = key.readChannels.ValueAt(index);
    if (read.Empty() || kind == OperandKind::InlineConst || kind == OperandKind::Literal) {
        return false;
    }
    LiteralVec4 values = LiteralVec4::Splat(0);
    bool allConstant = true;
    for (int c : read) {
        const std::optional<uint32_t> bits = key.Tables().BitsOf(key.SrcNumber(index, c));
        allConstant &= bits.has_value();
        values.bits[c] = bits.value_or(0);
    }
    if (!uniform && !allConstant) {
        return false;
    }
    const Swizzle swizzle = SwizzleApplyMask(kIdentitySwizzle, read);
    bool negate = false;
    ScInst* literal = cfg.FindLiteralInst(values, swizzle);
    if (!literal) {
        for (int c : read) {
            values.bits[c] ^= 0x80000000;
        }
        literal = cfg.FindLiteralInst(values, swizzle);
        negate = true;
    }
    const ScInst* def = key.SrcDef(index);
    if (!literal || kind == literal->DstKind() ||
        (cfg.IsDefLinked() && def && def->HasOpFlag(OpFlag::Literal) && def->DstKind() != OperandKind::ScratchSlot) ||
        !inst.compiler->Target().IsLegalSrc(inst, index, *literal, false, negate)) {
        return false;
    }
    SetSrcToDef(key, index, literal, swizzle, negate);
    inst.SetSrcAbs(index, false);
    for (int c : ~inst.writeMask.Written()) {
        key.constants[c] = nullptr;
    }
    NoteScratchIndex(inst, index, negate ? values.bits[read.First()] ^ 0x80000000 : values.bits[read.First()]);
    return true;
}

// The modifiers of a source that reads one constant, applied to that constant where that is exact. The channels may
// agree only once the modifiers are applied (-|1| and -|-1|); then no one change of the modifiers holds for them all.
bool SimplifyConstantModifiers(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    const ScVnKey* source = key.SrcKey(index);
    const auto bitsAt = [&](int c) -> std::optional<uint32_t> {
        const int component = c < 0 ? kSelectNone : inst.GetSrcSwizzleComp(index, c);
        return source && component < kSelectNone ? key.Tables().BitsOf(source->dst[component].number) : std::nullopt;
    };
    const ChannelFlags read = key.readChannels.ValueAt(index);
    const std::optional<uint32_t> bits = bitsAt(read.First());
    if (!bits) {
        return false;
    }
    for (int c : read) {
        if (bitsAt(c) != bits) {
            return false;
        }
    }
    bool changed = false;
    if (*bits == 0) {
        const bool strict = rules::IsStrict(inst);
        changed = inst.SrcAbs(index) || (inst.SrcNegate(index) && !strict);
        inst.SetSrcAbs(index, false);
        inst.SetSrcNegate(index, inst.SrcNegate(index) && strict);
    } else if (inst.SrcAbs(index)) {
        inst.SetSrcAbs(index, false);
        if (static_cast<int32_t>(*bits) < 0) {
            inst.SetSrcNegate(index, !inst.SrcNegate(index));
        }
        changed = true;
    }
    return changed;
}

// Whether every channel that the move writes reads a value that is already inside the range of a clamp.
bool ReadsOnlyClampedValues(const ScInst& move, const ScVnKey& source) {
    const Swizzle swizzle = move.GetSrcSwizzle(1);
    for (int c : move.writeMask.Written()) {
        if (swizzle[c] >= kSelectNone || source.dst[swizzle[c]].classes.range != RangeClass::ZeroToOne) {
            return false;
        }
    }
    return true;
}

constexpr int kOutputIndexSrc = 2;  // Of a move to an indexed output; the data is in source 1.

// Whether a pinned write of the register other than the index moves of `write` follows it. A direct write would share
// the channels that such a write takes over, where the indexed one did not.
bool IsWrittenAgainAfter(const ScInst& write, int32_t reg) {
    for (const ScBlock* block : write.Cfg()->Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            const bool readsWrite = inst->srcCount > 0 && inst->GetOperandDef(1) == &write;
            if (inst != &write && !readsWrite && inst->HasDst() && inst->HasFlag(InstFlag::FixedRegister) &&
                inst->DstKind() == OperandKind::Temp && inst->DstNumber() == reg && write.Dominates(inst)) {
                return true;
            }
        }
    }
    return false;
}

// The write of an indexed output at a constant index becomes a pinned write of the register it addresses.
void WriteConstantIndexDirectly(ScVnKey& key) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (!cfg.IsDefLinked() || inst.srcCount != kOutputIndexSrc || inst.HasTiedSrc()) {
        return;
    }
    const ScInst* index = inst.GetOperandDef(kOutputIndexSrc);
    const ScVnKey* indexKey = index && index->IsLinked() ? index->GetVnKey() : nullptr;
    const ValueNumber number = indexKey ? indexKey->SrcNumber(1, kChannelX) : kNoNumber;
    const std::optional<uint32_t> bits = IsConstantNumber(number) ? key.Tables().BitsOf(number) : std::nullopt;
    if (!bits) {
        return;
    }
    const int64_t reg = int64_t{inst.dstIndex} + ConstantIndexOf(*bits, true, false);
    if (reg < 0 || reg >= inst.compiler->Target().RegisterCount() ||
        IsWrittenAgainAfter(inst, static_cast<int32_t>(reg))) {
        return;
    }
    inst.SetOperandNumKind(0, static_cast<int32_t>(reg), OperandKind::Temp);
    inst.dstIndex = 0;
    inst.SetFlag(InstFlag::FixedRegister);
    inst.ClearSrcDef(kOutputIndexSrc, cfg.KeepsUseLists());
    inst.RemoveOperand(kOutputIndexSrc);
    cfg.WorkSetInsert(&inst);
    ++cfg.rewriteCount;
}

}  // namespace

bool ScSimplifier::CanonicalizeSwizzles(ScVnKey& key) {
    ScInst& inst = *key.inst;
    const bool trimmed = inst.Is(IrOp::TexKill) && TrimKillChannels(key);
    if (!MayRewriteSwizzles(inst)) {
        return trimmed;
    }
    bool changed = trimmed;
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        changed |= CanonicalizeSrcSwizzle(key, i);
    }
    return changed;
}

bool ScSimplifier::CleanUpMove(ScVnKey& key) {
    ScInst& inst = *key.inst;
    if (!WithinRewriteLimit(inst) || !inst.HasOpFlag(OpFlag::Move)) {
        return false;
    }
    bool changed = false;
    const Swizzle swizzle = inst.GetSrcSwizzle(1);
    const ScVnKey* source = key.SrcKey(1);
    if (!SwizzleIsXyz(swizzle) && source &&
        OpcodesOf(*source->inst).LowerClassOf(source->inst->Opcode()) != LowerClass::Transcendental) {
        bool inPlace = true;
        for (int c : inst.writeMask.Written()) {
            const int s = swizzle[c];
            inPlace &= s < kSelectNone && source->dst[s].number != kNoNumber &&
                       source->dst[s].number == source->dst[c].number && source->inst->writeMask.Writes(c);
        }
        if (inPlace) {
            inst.SetSrcSwizzle(1, IdentitySwizzleForMask(inst.writeMask));
            changed = true;
        }
    }
    // A clamp of a value that is already inside its range changes nothing. The class of each channel is that of the
    // value it holds: a partial write passes the channels it leaves from its tied source with their own classes.
    if (inst.Saturates() && inst.outShift == 0 && source && !inst.SrcNegate(1) &&
        ReadsOnlyClampedValues(inst, *source)) {
        inst.ClearFlag(InstFlag::Saturate);
        return true;
    }
    return changed;
}

bool ScSimplifier::SubstituteLiterals(ScVnKey& key) {
    ScInst& inst = *key.inst;
    if (!WithinRewriteLimit(inst)) {
        return false;
    }
    bool changed = false;
    for (int i = 1; !inst.IsPhi() && i <= inst.NumSrcs(); ++i) {
        changed |= DropModifiersBySign(key, i);
    }
    const bool passable = IsPassable(&inst);
    if (!passable && !inst.HasFlag(InstFlag::ExternalDst) && !inst.HasOpFlag(OpFlag::IfValue, OpFlag::IfCompare)) {
        return changed;
    }
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const std::optional<uint32_t> uniform = UniformConstant(key, i);
        if (IsPassable(key.SrcDef(i)) && !inst.HasFlag(InstFlag::ExternalDst)) {
            changed |= ReadLiteral(key, i, uniform.has_value());
        }
        if (uniform && !inst.IsPhi()) {
            changed |= SimplifyConstantModifiers(key, i);
        }
    }
    return changed;
}

bool ScSimplifier::FoldIndexMoves(ScVnKey& key) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (inst.IsMoveToOri()) {
        WriteConstantIndexDirectly(key);
        return true;
    }
    // An index move of a pinned write selects a register that is known now.
    const ScInst* written = inst.GetOperandDef(1);
    if (inst.HasOpFlag(OpFlag::Project) && inst.HasFlag(InstFlag::FixedRegister) && written &&
        written->HasFlag(InstFlag::FixedRegister)) {
        ScInst* standIn = IndexMoveStandIn(inst);
        if (!standIn || !standIn->IsLinked()) {
            return false;
        }
        inst.Dst().def = standIn;
        inst.Unlink(cfg.KeepsUseLists(), true);
        return true;
    }
    bool relinked = false;
    for (int i : inst.SrcIndices()) {
        ScInst* def = inst.GetOperandDef(i);
        if (def && !def->IsLinked() && def->HasOpFlag(OpFlag::Project) && def->HasFlag(InstFlag::FixedRegister) &&
            def->HasTiedSrc()) {
            relinked |= cfg.RelinkSrcPastDeadMoves(&inst, i, def);
        }
    }
    return relinked;
}

}  // namespace yub::sc
