/*
 * Implements operand records and the values that sources read from them. McOperand compares and
 * hashes shared records, while McValue is a small copyable view that either holds a constant
 * itself or points at a record with an offset, size and modifiers. Slicing and modifier methods
 * return new values and leave the record untouched.
 */
#include "compiler/mc/operand.h"

#include "compiler/containers/hash.h"
#include "compiler/mc/inst.h"
#include "compiler/mc/isa/mc_isa.h"
#include "support/bits.h"

namespace yub::sc {

bool McOperand::NeedsLiteral(const McIsa& isa, bool asHalf) const {
    if (!IsImmediate()) {
        return false;
    }
    // Without asHalf, a two-byte constant is tested as a 32-bit one.
    if (size == 2 && asHalf) {
        return !isa.IsInlineConstant16(static_cast<uint16_t>(bits));
    }
    return size == 8 ? !isa.IsInlineConstant64(bits) : !isa.IsInlineConstant(Low32(bits));
}

bool McOperand::Equal(const McOperand* a, const McOperand* b) {
    // For other kinds bits may overlay a pointer, so it is compared only for constants. Hash
    // follows the same rule, so that equal operands hash alike.
    return a->kind == b->kind && a->number == b->number && (!a->IsImmediate() || a->bits == b->bits);
}

uint32_t McOperand::Hash(const McOperand* operand) {
    uint64_t bits = operand->IsImmediate() ? operand->bits : 0;
    uint32_t hash = ToUnderlying(operand->kind);
    for (uint32_t word : {static_cast<uint32_t>(operand->number), Low32(bits), High32(bits)}) {
        hash = Hash32Shift(hash) + word;
    }
    return Hash32Shift(hash);
}

uint32_t ExtractSubDwordValue(uint32_t value, McExtension extension, uint32_t byteOffset, uint32_t accessSize) {
    // Shifting a 32-bit value by 32 or more is undefined, so offsets past the last byte yield 0.
    // For 0x1280 at offset 0 and size 1, Sign gives 0xFFFFFF80, Zero gives 0x80 and None leaves
    // 0x1280.
    uint32_t shifted = byteOffset < 4 ? value >> (8 * byteOffset) : 0;
    if (extension == McExtension::None || accessSize == 0 || accessSize >= 4) {
        return shifted;
    }
    return extension == McExtension::Sign ? static_cast<uint32_t>(SignExtend(shifted, 8 * accessSize))
                                          : shifted & LowMask(8 * accessSize);
}

McValue::McValue(McOperand* whole) {
    if (whole) {
        size = whole->size;
        // A constant is copied and operand stays null, which is how IsImmediate recognises it.
        if (whole->IsImmediate()) {
            bits = whole->bits;
        } else {
            operand = whole;
        }
    }
}

McValue::McValue(const McInst* inst) : McValue(inst->GetDst()) {}

McValue McValue::Imm16(uint16_t constant) {
    McValue value(uint32_t{constant});
    value.size = 2;
    return value;
}

McValue McValue::Imm64(uint64_t constant) {
    McValue value;
    value.bits = constant;
    value.size = 8;
    return value;
}

McOperandKind McValue::Kind() const {
    return operand ? operand->kind : IsImmediate() ? McOperandKind::Immediate : McOperandKind::None;
}

// Slices of a constant are folded at once, and those of up to four bytes become 4-byte constants:
// the upper half of 0x12345678 is 0x1234 with size 4. Slices of an operand nest by adding offsets,
// so Half(1) of Hi() starts at byte 6.
McValue McValue::Slice(uint32_t byteOffset, uint32_t byteCount, McExtension how) const {
    if (IsImmediate()) {
        uint64_t shifted = byteOffset < 8 ? bits >> (8 * byteOffset) : 0;
        return byteCount > 4 ? Imm64(shifted) : McValue(ExtractSubDwordValue(Low32(shifted), how, 0, byteCount));
    }
    McValue part(operand);
    part.offset = static_cast<uint16_t>(offset + byteOffset);
    part.size = static_cast<uint16_t>(byteCount);
    part.extension = byteCount < 4 ? how : McExtension::None;
    return part;
}

McValue McValue::Neg() const {
    McValue value = *this;
    value.negate = !negate;
    return value;
}

McValue McValue::Abs() const {
    // Since abs applies before negate, an old negate would make the result negative, so it is
    // cleared first.
    McValue value = WithoutModifiers();
    value.abs = true;
    return value;
}

McValue McValue::WithoutModifiers() const {
    McValue value = *this;
    value.negate = value.abs = false;
    return value;
}

}  // namespace yub::sc
