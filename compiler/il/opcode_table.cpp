#include "compiler/il/opcode_table.h"

#include <utility>

namespace yub::sc {

namespace {

struct Description {
    IlOp op;
    IlClass machine;
    IlClass vliw;
    IrOp irOp;
};

constexpr Description kDescriptions[] = {
#define IL_ROW(op, machine, vliw, irOp) {IlOp::op, IlClass::machine, IlClass::vliw, IrOp::irOp},
#include "compiler/il/opcode_table.inc"
#undef IL_ROW
};

// Where the VLIW targets use another IR opcode.
constexpr std::pair<IlOp, IrOp> kVliwIrOps[] = {
    {IlOp::FrexpF64, IrOp::FrexpF64},
    {IlOp::CmpNeF64, IrOp::VliwCmpNeF64},
    {IlOp::UavAdd, IrOp::UavAdd},
    {IlOp::UavSub, IrOp::UavSub},
    {IlOp::UavSubRev, IrOp::UavSubRev},
    {IlOp::UavMinI32, IrOp::UavMinI32},
    {IlOp::UavMaxI32, IrOp::UavMaxI32},
    {IlOp::UavMinU32, IrOp::UavMinU32},
    {IlOp::UavMaxU32, IrOp::UavMaxU32},
    {IlOp::UavAnd, IrOp::UavAnd},
    {IlOp::UavOr, IrOp::UavOr},
    {IlOp::UavXor, IrOp::UavXor},
    {IlOp::UavAddRtn, IrOp::UavAdd},
    {IlOp::UavSubRtn, IrOp::UavSub},
    {IlOp::UavSubRevRtn, IrOp::UavSubRev},
    {IlOp::UavMinI32Rtn, IrOp::UavMinI32},
    {IlOp::UavMaxI32Rtn, IrOp::UavMaxI32},
    {IlOp::UavMinU32Rtn, IrOp::UavMinU32},
    {IlOp::UavMaxU32Rtn, IrOp::UavMaxU32},
    {IlOp::UavAndRtn, IrOp::UavAnd},
    {IlOp::UavOrRtn, IrOp::UavOr},
    {IlOp::UavXorRtn, IrOp::UavXor},
    {IlOp::UavInc, IrOp::UavInc},
    {IlOp::UavDec, IrOp::UavDec},
    {IlOp::UavIncRtn, IrOp::UavInc},
    {IlOp::UavDecRtn, IrOp::UavDec},
    {IlOp::AddU32, IrOp::AddI32},
    {IlOp::SubU32, IrOp::SubI32},
};

}  // namespace

constexpr IlOpcodeTable::IlOpcodeTable(bool vliw) {
    for (const Description& description : kDescriptions) {
        const IlClass translation = vliw ? description.vliw : description.machine;
        const bool usesIrOp = translation != IlClass::Program && translation != IlClass::Ignored;
        rows_[ToUnderlying(description.op)] = {translation, usesIrOp ? description.irOp : IrOp::None};
    }
    if (vliw) {
        for (const auto& [op, irOp] : kVliwIrOps) {
            rows_[ToUnderlying(op)].irOp = irOp;
        }
    }
}

const IlOpcodeTable& IlOpcodeTable::Machine() {
    static constexpr IlOpcodeTable kTable(false);
    return kTable;
}

const IlOpcodeTable& IlOpcodeTable::Vliw() {
    static constexpr IlOpcodeTable kTable(true);
    return kTable;
}

}  // namespace yub::sc
