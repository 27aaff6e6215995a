// What a source reads when its definition is a literal.

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kSignBit32 = 0x80000000;
constexpr uint32_t kSignBit16 = 0x8000;

// Null covers both a source without a definition and one whose definition is no literal, so the
// callers need a single test.
const LiteralPayload* LiteralOf(const ScInst& inst, int index) {
    const ScInst* def = inst.GetOperandDef(index);
    return def && def->IsLiteralDef() ? &def->Payload().literal : nullptr;
}

// The result holds positions in the swizzle, not channels of the literal. Callers still go through
// swizzle[c] to reach a component, and leaving out unused positions keeps that index valid.
ChannelFlags ChannelsAsked(WriteMask mask, Swizzle swizzle) {
    return WriteMaskToChannelFlags(mask) & SwizzleUsedComponents(swizzle);
}

// The order matters when both modifiers are set: 0xC0000000 (-2.0) first becomes 0x40000000 and
// then 0xC0000000 again, the negated absolute value.
uint32_t WithModifiers(const ScInst& inst, int index, uint32_t bits, uint32_t signBit) {
    if (inst.SrcAbs(index)) {
        bits &= ~signBit;
    }
    return inst.SrcNegate(index) ? bits ^ signBit : bits;
}

// A 64-bit value has its sign in the second of its two channels.
uint32_t SignBitOf(int channel, uint32_t dataSize) {
    switch (dataSize) {
    case 2: return kSignBit16;
    // A sign bit of 0 turns both modifiers into no-ops, so the low half of a 64-bit value passes
    // unchanged.
    case 8: return channel % 2 == 1 ? kSignBit32 : 0;
    default: return kSignBit32;
    }
}

// Accepts 0x00000000 and 0x80000000. The type has to be Float, since the second pattern is not
// zero as an integer.
bool IsFloatZero(const LiteralComponent& component) {
    return component.type == LiteralType::Float && (component.bits & ~kSignBit32) == 0;
}

}  // namespace

// Gives the width of what is read, not of what is produced, so the conversions from 32 bits to 64
// report 4 despite their category.
uint32_t ScInst::SrcFloatBytes() const {
    switch (opInfo->GetCategory()) {
    case OpCategory::Float64: return Is(IrOp::CvtF32ToF64, IrOp::CvtI32ToF64, IrOp::CvtU32ToF64) ? 4 : 8;
    // A conversion to halves reads 32-bit floats.
    case OpCategory::Float16: return Is(IrOp::CvtF32ToF16) ? 4 : 2;
    default: return 4;
    }
}

// Compares the stored bits, without applying abs or negate. A channel that `expected` does not
// know counts as a mismatch, and when no channel is asked for, the answer for a literal is true.
bool ScInst::SrcConstantEquals(int index, WriteMask mask, const LiteralVec4& expected) const {
    const LiteralPayload* literal = LiteralOf(*this, index);
    if (!literal) {
        return false;
    }
    const Swizzle swizzle = GetSrcSwizzle(index);
    for (int c : ChannelsAsked(mask, swizzle)) {
        if (!literal->present.Has(swizzle[c]) || !expected.known[c] ||
            literal->components[swizzle[c]].bits != expected.bits[c]) {
            return false;
        }
    }
    return true;
}

// Writes each value to the channel that reads it, with the modifiers applied. Channels not asked
// for keep what `out` held, and a false return can leave some channels already set.
bool ScInst::GetSrcConstantVector(int index, WriteMask mask, LiteralVec4& out, bool broadcastFirst,
                                  uint32_t dataSize) const {
    const LiteralPayload* literal = LiteralOf(*this, index);
    if (!literal) {
        return false;
    }
    Swizzle swizzle = GetSrcSwizzle(index);
    if (const int first = SwizzleFirstUsedChannel(swizzle); broadcastFirst && first >= 0) {
        swizzle = Swizzle::Broadcast(first);
    }
    for (int c : ChannelsAsked(mask, swizzle)) {
        if (!literal->present.Has(swizzle[c])) {
            return false;
        }
        out.Set(c, WithModifiers(*this, index, literal->components[swizzle[c]].bits, SignBitOf(c, dataSize)));
    }
    return true;
}

// Succeeds when all channels asked for read one value. Zeros of either sign count as equal, and
// the result then takes the sign of the first channel asked for, before modifiers.
bool ScInst::GetSrcScalarConstant(int index, WriteMask mask, LiteralComponent& out) const {
    out = {};
    const LiteralPayload* literal = LiteralOf(*this, index);
    const Swizzle swizzle = GetSrcSwizzle(index);
    const ChannelFlags asked = ChannelsAsked(mask, swizzle);
    if (!literal || asked.Empty()) {
        return false;
    }
    // `asked` is not empty here, so First is valid. The loop visits this channel too and so checks
    // that it is present.
    const LiteralComponent& first = literal->components[swizzle[asked.First()]];
    for (int c : asked) {
        const LiteralComponent& component = literal->components[swizzle[c]];
        const bool same = component.bits == first.bits || (IsFloatZero(component) && IsFloatZero(first));
        if (!literal->present.Has(swizzle[c]) || !same) {
            return false;
        }
    }
    out = {first.type, WithModifiers(*this, index, first.bits, kSignBit32)};
    return true;
}

bool ScInst::GetSrcScalarConstantMasked(int index, LiteralComponent& out) const {
    constexpr std::array<WriteMask, 3> kOneChannelReads{"w", "x", "z"};
    // The bounds on `index` also protect the array: sources 1, 2 and 3 of a one-channel opcode are
    // asked for through w, x and z. Other sources use the instruction's write mask.
    const bool oneChannel = index >= 1 && index <= 3 && compiler->Target().GetOpcodeTable().IsOneChannel(Opcode());
    return GetSrcScalarConstant(index, oneChannel ? kOneChannelReads[index - 1] : writeMask, out);
}

bool ScInst::FirstSrcIsNonNegativeFloatLiteral() const {
    const LiteralPayload* literal = LiteralOf(*this, 1);
    if (!literal) {
        return false;
    }
    for (int c : SwizzleChannelsRead(GetSrcSwizzle(1))) {
        const LiteralComponent& component = literal->components[c];
        // -0.0 and NaN pass, as neither compares less than zero.
        if (!literal->present.Has(c) || component.type != LiteralType::Float || component.AsFloat() < 0.0f) {
            return false;
        }
    }
    return true;
}

}  // namespace yub::sc
