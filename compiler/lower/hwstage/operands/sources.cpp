#include "compiler/lower/hwstage/operands/sources.h"

#include <array>

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// The position in its swizzle that each source of a one-channel operation is read from.
constexpr int kOneChannelPositions[] = {kChannelW, kChannelX, kChannelZ, kChannelY};

int SelectorOf(const ScInst& inst, int src, int channel) {
    const TargetOpcodeTable& table = TargetOpcodeTable::Machine();
    const bool oneChannel = table.IsOneChannel(inst.Opcode()) && src <= inst.NumSrcs() &&
                            table.LowerClassOf(inst.Opcode()) != LowerClass::WideTranscendental;
    return inst.GetSrcSwizzleComp(src, oneChannel ? kOneChannelPositions[src - 1] : channel);
}

bool IsLaneMask(const McValue& value) {
    return value.Kind() == McOperandKind::VirtualLaneMask || value.Kind() == McOperandKind::Vcc;
}

bool HoldsLiteral(const ScInst& def, int channel) {
    using enum OperandKind;
    const OperandKind kind = def.DstKind();
    return (kind == Literal || kind == IntLiteral || kind == InlineConst || kind == ImmediateConstBuffer) &&
           def.IsLiteralChannel(channel);
}

McValue MaskToValue(McBuilder& b, const McValue& mask) {
    return b.Select(mask, IsCarryMask(mask) ? 1 : -1, 0);
}

// The lanes in which a select takes its last source; for anything else, those in which the value is not 0.
McCond MaskConditionOf(const ScInst& inst) {
    switch (inst.Opcode()) {
    case IrOp::SelectGeI32: return McCond::Less;
    case IrOp::SelectGtI32: return McCond::LessEqual;
    default: return McCond::NotEqual;
    }
}

McValue ValueToMask(McBuilder& b, McValue value, McCond cond) {
    if (value.IsImmediate()) {
        const auto number = static_cast<int32_t>(value.bits);
        const bool holds = cond == McCond::NotEqual ? number != 0 : cond == McCond::Less ? number < 0 : number <= 0;
        return McValue::Imm64(holds ? UINT64_MAX : 0);
    }
    if (IsLaneMask(value)) {
        if (cond == McCond::NotEqual || (cond == McCond::Less && !IsCarryMask(value))) {
            return value;
        }
        value = MaskToValue(b, value);
    }
    return b.CompareI32(cond, value, 0);
}

McValue ExtractSlice(McBuilder& b, const McValue& slice) {
    return b.BfeU32(McValue(slice.operand).Dword(slice.offset / 4), 8 * (slice.offset % 4), 8 * slice.size);
}

// Those of a constant are folded into it.
McValue WithModifiers(McValue value, const ScInst& inst, int src) {
    const bool abs = inst.SrcAbs(src);
    const bool negate = inst.SrcNegate(src);
    if (value.IsImmediate()) {
        const uint64_t sign = uint64_t{1} << (8 * value.size - 1);
        value.bits = (value.bits & ~(abs ? sign : 0)) ^ (negate ? sign : 0);
    } else if (value) {
        value.abs = abs;
        value.negate = negate;
    }
    return value;
}

// Only the vector ALU applies modifiers and reads parts of a register.
McValue MakePlain(McBuilder& b, const McValue& value) {
    if (value.HasModifiers()) {
        return value.size == 2 ? b.Emit(McOp::VMovB16, value) : b.Move(value);
    }
    return value.operand && value.size < 4 ? ExtractSlice(b, value) : value;
}

// The constant in the width that the source is read in.
McValue FitLiteral(const McValue& literal, const McInst& lowered, uint32_t index) {
    const uint32_t width = lowered.GetSrcWidth(index);
    const McDataType type = lowered.Row().srcType;
    if (width == 2 && type == McDataType::Float) {
        return McValue::Imm16(static_cast<uint16_t>(literal.bits));
    }
    return width == 8 && type == McDataType::Unsigned ? McValue::Imm64(literal.bits ? UINT64_MAX : 0) : literal;
}

// A phi reads at the end of the way that the source belongs to, and a call's result at the end of the callee.
McBuilder ReadPoint(const HwStageLowering& lowering, const McInst& lowered, uint32_t index) {
    McBlock* block = lowering.currentBlock;
    if (lowered.IsPhi()) {
        block = block->IsRoutineEntry() ? block->Routine()->callSites[index] : block->GetPred(index);
    } else if (lowered.Is(McOp::Callrtn)) {
        block = block->GetPred(0)->Callee()->end;
    } else {
        return lowering.Builder();
    }
    return McBuilder::BeforeTerminator(block);
}

bool AreConsecutiveDwords(std::span<const McValue> parts) {
    for (uint32_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].operand || IsLaneMask(parts[i]) || parts[i] != parts[0].Dword(i)) {
            return false;
        }
    }
    return true;
}

McValue Gather(McBuilder b, std::span<McValue> parts) {
    for (McValue& part : parts) {
        part = IsLaneMask(part) ? MaskToValue(b, part) : part.size < 4 ? ExtractSlice(b, part) : part;
    }
    if (parts.size() == 1) {
        return parts[0];
    }
    const bool scalar =
        std::ranges::all_of(parts, [](const McValue& part) { return part.Kind() == McOperandKind::VirtualScalar; });
    return b.MergeTo(scalar ? McDst::Scalar() : McDst::Vector(), parts);
}

}  // namespace

ChannelDef FindChannelDef(const ScInst& inst, int src, int channel) {
    const int selector = SelectorOf(inst, src, channel);
    for (ScInst* def = inst.GetOperandDef(src); def; def = def->GetTiedDef()) {
        if (def->HasOpFlag(OpFlag::Undefined) || IsResourceKind(def->DstKind())) {
            return {def, selector < kNumChannels ? selector : kChannelX};
        }
        if (selector < kNumChannels && def->writeMask.Writes(selector)) {
            return {def, selector};
        }
    }
    return {};
}

McValue LocateSrc(HwStageLowering& lowering, const ScInst& inst, int src, int channel) {
    if (const int selector = SelectorOf(inst, src, channel); selector > kSelectNone) {
        return selector == kSelectOne ? 1.0f : 0.0f;
    }
    const auto [def, c] = FindChannelDef(inst, src, channel);
    if (!def) {
        return GetUndefinedValue(lowering);
    }
    if (HoldsLiteral(*def, c)) {
        return def->LiteralBits(c);
    }
    if (def->writeMask.WritesConstant(c)) {
        return def->writeMask[c] == ChannelWrite::One ? 1.0f : 0.0f;
    }
    const LoweredChannel place = lowering.values.GetLoweredDst(*def, c);
    const McValue whole(place.operand);
    if (!whole.operand) {
        return whole;
    }
    if (const uint32_t element = TypeSizeInBytes(whole.Kind()); whole.size > element) {
        // A declaration is read in any channel, and one that is bound to fewer elements than that has no value there:
        // a range of buffers is bound to the two dwords of its table's address.
        const uint32_t offset = element * ChannelIndexInOperand(lowering, *def, *whole.operand, c);
        return offset + element <= whole.size ? whole.Slice(offset, element) : GetUndefinedValue(lowering);
    }
    return place.size < 4 ? whole.Slice(place.offset, place.size) : whole;
}

McValue SrcValue(HwStageLowering& lowering, const ScInst& inst, int src, int channel) {
    McBuilder b = lowering.Builder();
    const McValue value = LocateSrc(lowering, inst, src, channel);
    return WithModifiers(IsLaneMask(value) ? MaskToValue(b, value) : value, inst, src);
}

McValue PlainSrcValue(HwStageLowering& lowering, const ScInst& inst, int src, int channel) {
    McBuilder b = lowering.Builder();
    return MakePlain(b, SrcValue(lowering, inst, src, channel));
}

McValue SrcVector(HwStageLowering& lowering, const ScInst& inst, int src, ChannelFlags channels) {
    std::array<McValue, kNumChannels> storage;
    uint32_t count = 0;
    for (int c : channels& SwizzleUsedComponents(inst.GetSrcSwizzle(src))) {
        const McValue part = LocateSrc(lowering, inst, src, c);
        storage[count++] = part ? part : GetUndefinedValue(lowering);
    }
    const std::span<McValue> parts(storage.data(), count);
    if (parts.empty()) {
        return GetUndefinedValue(lowering);
    }
    if (count == 2 && parts[0].IsImmediate() && parts[1].IsImmediate()) {
        return McValue::Imm64(parts[1].bits << 32 | parts[0].bits);
    }
    return AreConsecutiveDwords(parts) ? parts[0].Slice(0, 4 * count) : Gather(lowering.Builder(), parts);
}

void LowerSrc(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered, uint32_t index, int channel) {
    McValue value = LocateSrc(lowering, inst, src, channel);
    if (!value) {
        return lowered.SetSrcRaw(index, nullptr);
    }
    McBuilder b = ReadPoint(lowering, lowered, index);
    if (lowered.SrcIsLaneMask(index)) {
        return lowered.AssignSrc(index, ValueToMask(b, value, MaskConditionOf(inst)));
    }
    if (value.IsImmediate()) {
        value = FitLiteral(value, lowered, index);
    } else if (IsLaneMask(value)) {
        value = MaskToValue(b, value);
    }
    value = WithModifiers(value, inst, src);
    lowered.AssignSrc(index, lowered.IsVectorAlu() ? value : MakePlain(b, value));
}

void LowerSrcVector(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered, uint32_t index,
                    ChannelFlags channels) {
    const ChannelFlags used = channels & SwizzleUsedComponents(inst.GetSrcSwizzle(src));
    if (used.Count() == 1) {
        return LowerSrc(lowering, inst, src, lowered, index, used.First());
    }
    McBuilder b = lowering.Builder();
    const McValue value = WithModifiers(SrcVector(lowering, inst, src, channels), inst, src);
    lowered.AssignSrc(index, lowered.IsVectorAlu() ? value : MakePlain(b, value));
}

void LowerNextSrc(HwStageLowering& lowering, const ScInst& inst, int src, McInst& lowered) {
    const uint32_t index = lowered.NumSrcs();
    ChannelFlags channels = SwizzleUsedComponents(inst.GetSrcSwizzle(src));
    if (lowered.SrcIsLaneMask(index) || IsResourceKind(inst.SrcKind(src)) || lowered.GetSrcWidth(index) <= 4) {
        return LowerSrc(lowering, inst, src, lowered, index, std::max(channels.First(), kChannelX));
    }
    while (4u * channels.Count() > lowered.GetSrcWidth(index)) {
        channels.Remove(channels.Last());
    }
    LowerSrcVector(lowering, inst, src, lowered, index, channels);
}

bool IsCarryMask(const McValue& mask) {
    const McInst* def = mask.Def();
    return def && def->WideDstIndex() >= 0 && def->GetDst(def->WideDstIndex()) == mask.operand;
}

McInst* GetUndefinedValue(HwStageLowering& lowering) {
    McInst*& undefined = lowering.shared.undefined;
    if (!undefined) {
        undefined = lowering.Prologue().Undefined(McDst::Vector(4)).Def();
    }
    return undefined;
}

void AddFirstConstantSrc(HwStageLowering& lowering, const ScInst& inst, McInst& lowered, uint32_t index) {
    if (lowering.Stage() != ShaderStage::Pixel) {
        return;
    }
    for (int src : inst.SrcIndices()) {
        const ScInst* def = inst.GetOperandDef(src);
        if (def && def->DstKind() == OperandKind::Kill && def->IsLinked()) {
            return LowerSrc(lowering, inst, src, lowered, index, kChannelX);
        }
    }
}

}  // namespace yub::sc
