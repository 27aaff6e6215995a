#pragma once

// The opcode property table of the VLIW targets: a row for every IR opcode, with the flags that the group checker and
// the emitters read and the hardware opcode that stands for the IR opcode.

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "support/flag_set.h"

namespace yub::sc {

// The bits of a row's flag mask. Their numbers are those of OpProperty where both have the bit.
enum class VliwRowFlag : uint32_t {
    Commutative = 1u << 0,
    TakesAluSlot = 1u << 1,
    ScalarSlotOnly = 1u << 2,  // The group checker gives it the scalar slot and no other.
    Groupable = 1u << 3,       // Can share a group with other instructions.
    TwoSourceWord = 1u << 4,
    DotProduct = 1u << 6,
    CrossChannel = 1u << 7,  // Its channels depend on each other: it cannot move to the scalar slot.
    ScalarResult = 1u << 8,
    Float64 = 1u << 9,
    ThreeSourceWord = 1u << 11,
    Integer = 1u << 14,  // Its inline constants are the integer ones.
    FloatToNonFloat = 1u << 15,
    WordsInScalarSlot = 1u << 16,  // The emitter writes its words into the scalar slot whatever the checker chose.
};

// The class byte of a row: which emitter writes the instruction, and how many slots it takes.
enum class VliwUnitClass : uint8_t {
    Ordinary = 0,
    FourSlots = 3,  // Over all four vector slots.
    Transcendental = 5,
    Message = 7,
    Special = 9,
    ChannelPair = 10,  // Over a pair of vector slots.
    Replicated = 11,   // One word copied to slots x, y and z, or one word in the scalar slot; no row has it yet.
};

struct VliwOpcodeRow {
    FlagSet<VliwRowFlag> flags;
    VliwUnitClass unitClass = VliwUnitClass::Ordinary;
    // The hardware opcode, for ALU opcodes in the form the flags name; none where no single word stands for the IR
    // opcode.
    std::optional<uint16_t> hwOpcode;
    std::optional<uint16_t> hwOpcodeAlt;

    bool Has(VliwRowFlag flag) const { return flags.Has(flag); }
    // The flag word as the table's rows are written: the flag mask, with the class in byte 3.
    uint32_t FlagWord() const { return flags.Bits() | uint32_t{static_cast<uint8_t>(unitClass)} << 24; }
    // The two mapping half-words, the hardware opcode low; 0xFFFF where there is none.
    uint32_t MappingWord() const { return hwOpcode.value_or(0xFFFF) | uint32_t{hwOpcodeAlt.value_or(0xFFFF)} << 16; }
};

class VliwOpcodeTable {
public:
    static constexpr uint32_t kRowCount = kIrOpCount;
    using Rows = std::array<VliwOpcodeRow, kRowCount>;

    // The built-in tables of the two lineages.
    static const VliwOpcodeTable& FirstLineage();
    static const VliwOpcodeTable& Gen5Lineage();

    explicit VliwOpcodeTable(const Rows& rows) : rows_(rows) {}

    // Past the table an opcode has no row: no flags, class 0 and no hardware opcode.
    const VliwOpcodeRow& operator[](IrOp op) const {
        static const VliwOpcodeRow kNone;
        const auto index = static_cast<uint32_t>(op);
        return index < kRowCount ? rows_[index] : kNone;
    }
    VliwOpcodeRow& At(IrOp op) { return rows_[static_cast<uint32_t>(op)]; }
    bool operator==(const VliwOpcodeTable&) const;

private:
    Rows rows_;
};

// The hardware operation that stands for an IR opcode: an ALU word's opcode and form, or a fetch word's.
struct VliwHwOperation {
    std::optional<vliw::VliwAluOp> alu;
    vliw::VliwAluForm form = vliw::VliwAluForm::TwoSource;
    std::optional<vliw::VliwFetchOp> fetch;
    vliw::VliwFetchKind fetchKind = vliw::VliwFetchKind::Vertex;
    std::optional<vliw::VliwCfOp> cf;
};
VliwHwOperation VliwHwOperationOf(IrOp op);

}  // namespace yub::sc
