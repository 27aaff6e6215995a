// What the simplifier's rules ask a key about its sources.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

bool IsOneChannel(const ScInst& inst) {
    return inst.compiler->Target().GetOpcodeTable().IsOneChannel(inst.Opcode());
}

// The channels of the source from which the written ones are computed. A dot product reads its fixed channels
// whichever it writes.
ChannelFlags OperandChannels(const ScInst& inst, int index) {
    // For other opcodes the written channels join those read, so a source counts as uniform only
    // if it also agrees in each channel being written.
    const ChannelFlags read = inst.SrcChannelsReadByOpcode(index, inst.writeMask);
    return IsOneChannel(inst) ? read : inst.writeMask.Written() | read;
}

// kNoNumber when the channels differ, or when there are none.
ValueNumber CommonNumber(const ScVnKey& key, int index, ChannelFlags channels) {
    // Only the asked channels have to agree: with numbers 7, 7, 9 in x, y, z, asking for xy gives
    // 7 and asking for xyz gives kNoNumber.
    const ValueNumber first = channels.Empty() ? kNoNumber : key.SrcNumber(index, channels.First());
    const auto same = ChannelFlags::Where([&](int c) { return key.SrcNumber(index, c) == first; });
    return same.Contains(channels) ? first : kNoNumber;
}

std::optional<uint32_t> CommonConstant(const ScVnKey& key, int index, ChannelFlags channels) {
    return key.Tables().BitsOf(CommonNumber(key, index, channels));
}

}  // namespace

bool ScVnKey::SrcsSame(int a, int b) const {
    // Channels that are not written may differ; with an empty write mask the answer is true.
    return ChannelFlags::Where([&](int c) { return SrcsSameChannel(c, a, b); }).Contains(inst->writeMask.Written());
}

bool ScVnKey::SrcsSameChannel(int c, int a, int b) const {
    // The rules compare the modifiers themselves, so a constant counts as it was before them.
    const auto unmodified = [&](int index) {
        // Build stores a constant with its negate and abs already applied, but keeps them apart
        // for other numbers. Going back to the source's key undoes that: 1.0 and a negated 1.0
        // both count as 1.0 here, and the caller must still compare the modifiers. Phi rows are
        // filled without modifiers, so they need no such step.
        const ValueNumber number = SrcNumber(index, c);
        const Swizzle swizzle = inst->GetSrcSwizzle(index);
        const ScVnKey* source = IsConstantNumber(number) && !inst->IsPhi() && swizzle.Uses(c) ? SrcKey(index) : nullptr;
        return source ? source->dst[swizzle[c]].number : number;
    };
    // Two channels without a number are not known to be equal.
    return unmodified(a) != kNoNumber && unmodified(a) == unmodified(b);
}

bool ScVnKey::SrcIsUniform(int index) const {
    const ChannelFlags read = readChannels.ValueAt(index);
    // The empty case is tested first because CommonNumber answers kNoNumber for it, which would
    // read as "not uniform".
    return read.Empty() || CommonNumber(*this, index, read) != kNoNumber;
}

bool ScVnKey::AllSrcsUniform() const {
    const IrOp op = inst->Opcode();
    // An instruction without sources would pass the test below vacuously, and a key without rows
    // has no numbers to compare, so both are refused here.
    if (!inst->compiler->Target().GetOpcodeTable().IsChannelwiseAlu(op) || inst->HasOpFlag(OpFlag::Lds) ||
        inst->NumSrcs() == 0 || rows.Empty()) {
        return false;
    }
    return std::ranges::all_of(inst->OwnSrcIndices(), [&](int i) { return SrcIsUniform(i); });
}

bool ScVnKey::SrcEqualsNumber(ValueNumber number, int index) const {
    return ChannelFlags::Where([&](int c) { return SrcNumber(index, c) == number; })
        .Contains(OperandChannels(*inst, index));
}

std::optional<uint32_t> ScVnKey::GetSrcUniformConstant(int index) const {
    return CommonConstant(*this, index, OperandChannels(*inst, index));
}

std::optional<uint32_t> ScVnKey::GetSrcScalarConstant(int index) const {
    // Outside one-channel opcodes only x is examined: constants 5 and 6 in x and y still give 5,
    // so the answer says nothing about y.
    return CommonConstant(*this, index, IsOneChannel(*inst) ? OperandChannels(*inst, index) : ChannelFlags("x"));
}

std::optional<uint32_t> ScVnKey::GetReductionSrcConstant(int index) const {
    switch (inst->Opcode()) {
    case IrOp::ReduceChannelsF32:
    case IrOp::Dot4LegacyF32: return CommonConstant(*this, index, kAllChannels);
    case IrOp::Dot3LegacyF32: return CommonConstant(*this, index, "xyz");
    // The third source supplies a single addend, read from z; the first two are multiplied over x
    // and y.
    case IrOp::Dot2AddLegacyF32: return CommonConstant(*this, index, index == 3 ? ChannelFlags("z") : "xy");
    default: return std::nullopt;
    }
}

std::optional<uint32_t> ScVnKey::GetLightingSrcConstant(int index) const {
    constexpr std::array<ChannelFlags, 3> kSeparateOperands{"x", "y", "w"};
    if (!inst->Is(IrOp::Lighting) || index > 3) {
        return std::nullopt;
    }
    // A lone untied source must hold one constant across x, y and w. Otherwise sources 1, 2 and 3
    // are examined in x, y and w respectively; sources count from 1, hence the subtraction.
    return CommonConstant(*this, index, inst->NumUntiedSrcs() == 1 ? "xyw" : kSeparateOperands[index - 1]);
}

int ScVnKey::UniformSrcChannel(int index, ChannelFlags read) const {
    const ValueNumber wanted = CommonNumber(*this, index, read);
    const ScVnKey* source = SrcKey(index);
    if (wanted == kNoNumber || !source) {
        return kSelectNone;
    }
    // The wanted number comes from the rows, where constants already include the modifiers, so a
    // constant in the source needs them applied before the comparison. Other numbers match without
    // regard to negate or abs.
    const auto delivers = [&](int channel) {
        const ValueNumber number = source->dst[channel].number;
        return (IsConstantNumber(number) ? WithSrcModifiers(number, index, read.First()) : number) == wanted;
    };
    // Channels written by the source's instruction are preferred, even over the one now selected.
    // If x and y both hold 9 and the reader selects y, the answer is x.
    for (int channel : source->inst->writeMask.Written()) {
        if (delivers(channel)) {
            return channel;
        }
    }
    // The reader may select a channel that the source's instruction does not write, so the
    // selected ones are tried next. A value that comes only from a literal in the swizzle has no
    // channel, and kSelectNone is the answer.
    const Swizzle swizzle = inst->GetSrcSwizzle(index);
    for (int c : inst->writeMask.Written()) {
        if (swizzle.Uses(c) && delivers(swizzle[c])) {
            return swizzle[c];
        }
    }
    return kSelectNone;
}

}  // namespace yub::sc
