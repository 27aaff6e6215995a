#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "compiler/include/il/opcode.h"
#include "driver/shaderxlate/dxbc/tokens.h"

namespace yub {

// The device-side translator's own table of the DXBC opcodes: operand count, IL opcode and whether the saturate bit
// counts. IlOp::Special marks an opcode that only its handler translates.
class DxbcOpcodeInfoTable {
public:
    struct Row {
        std::string_view name = "Uninitialized";
        uint32_t operandCount = 0;
        sc::IlOp ilOp = sc::IlOp::MinF32;
        bool saturates = false;
        bool known = false;  // the opcode has a row of its own
    };

    DxbcOpcodeInfoTable() { Init(); }
    void Init();

    // A number past the table gives an empty row.
    const Row& RowOf(uint32_t opcode) const { return opcode < dxbc::kOpcodeCount ? rows_[opcode] : noRow_; }
    uint32_t OperandCount(uint32_t opcode) const { return RowOf(opcode).operandCount & 0xFF; }
    sc::IlOp IlOpcode(uint32_t opcode) const { return RowOf(opcode).ilOp; }

private:
    std::array<Row, dxbc::kOpcodeCount> rows_;
    Row noRow_{.name = "", .ilOp = sc::IlOp::None};
};

}  // namespace yub
