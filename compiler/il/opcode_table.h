#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/il/opcode.h"
#include "compiler/ir/opcodes/ir_op.h"

namespace yub::sc {

// Which part of the translator turns an IL instruction into IR.
enum class IlClass : uint8_t {
    NoDeclaration = 0,  // goes to the declaration handler, which does nothing with it
    Special = 1,
    Ignored = 2,
    Rejected = 3,    // the numbers that are no opcode; the reader lets none of them through
    ReaderOnly = 4,  // the reader consumes or rewrites it
    Direct = 5,      // one instruction of the row's IR opcode
    Program = 6,     // an action program
    Extended = 7,    // the decoder replaces the opcode
    PerChannel = 8,  // an instruction of the row's IR opcode for each written channel
    VliwMemory = 9,
    Memory = 10,
    Declaration = 11,
};

// The operand counts are the same on every target: see GetIlOpShape.
struct IlOpcodeRow {
    IlClass translation = IlClass::Rejected;
    IrOp irOp = IrOp::None;
};

// How a family of targets translates each IL opcode.
class IlOpcodeTable {
public:
    static const IlOpcodeTable& Machine();
    // The VLIW generations differ only in their action programs.
    static const IlOpcodeTable& Vliw();

    const IlOpcodeRow& operator[](IlOp op) const {
        return rows_[ToUnderlying(op) < kIlOpCount ? ToUnderlying(op) : kIlOpCount];
    }
    // For a target's private copy.
    IlOpcodeRow& At(IlOp op) { return rows_[ToUnderlying(op) < kIlOpCount ? ToUnderlying(op) : kIlOpCount]; }

private:
    constexpr explicit IlOpcodeTable(bool vliw);

    std::array<IlOpcodeRow, kIlOpCount + 1> rows_;
};

}  // namespace yub::sc
