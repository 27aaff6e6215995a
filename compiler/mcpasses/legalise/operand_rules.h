#pragma once

// What the legalisation asks of operands, beside what the instructions answer themselves.

#include <cstdint>

#include "compiler/mc/inst.h"

namespace yub::sc {

// Registers of the scalar unit that are no general scalar registers: m0, exec and what a generation adds.
constexpr bool IsSpecialScalarKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == M0 || kind == Exec || kind == VirtualM0 || (kind >= SpecialSource0 && kind <= SpecialSource4);
}

// The general scalar registers and the condition register.
constexpr bool IsScalarDataKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == ScalarReg || kind == Vcc || kind == FlatScratch || kind == VirtualScalar || kind == VirtualLaneMask;
}

// What a vector instruction reads over the scalar constant bus, literals aside.
constexpr bool IsConstantBusKind(McOperandKind kind) {
    return IsSpecialScalarKind(kind) || IsScalarDataKind(kind);
}

// Points source i at part of `operand`. Its modifiers stay, and so does a sign extension.
void PointSrcAt(McInst& inst, uint32_t i, McOperand* operand, uint32_t byteOffset, uint32_t accessSize);
// Source i reads all of `operand`, neither narrowed nor extended.
void SetWholeSrc(McInst& inst, uint32_t i, McOperand* operand);

}  // namespace yub::sc
