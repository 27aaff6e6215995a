/*
 * Builds the opcode tables for the machine targets and the two VLIW lineages from the descriptors
 * that FindOpRow returns. The machine rows copy the machine part of a descriptor, while the VLIW
 * rows are derived from that same part, limited to the ranges in kVliwOpcodes and then corrected
 * range by range. VliwRows starts from the finished VliwGen5Rows and changes only the shifts. A
 * table is built on the first request for it and lives in a function-local static, so the
 * references handed out stay valid.
 */
#include "compiler/ir/opcodes/target_opcode_table.h"

#include "compiler/ir/opcodes/op_row.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using Rows = TargetOpcodeTable::Rows;
using Properties = FlagSet<OpProperty>;
using enum IrOp;

// Both ends belong to the range, so a single opcode is written with the same name twice.
struct OpRange {
    IrOp first;
    IrOp last;
};

// An opcode outside these ranges keeps a default row, with no property and LowerClass::Ordinary,
// unless a later step amends it. A range may span numbers without a descriptor, because ForEachOp
// passes over them.
constexpr OpRange kVliwOpcodes[] = {
    {AddF32, Reserved59},
    {RcpClampF32, SqrtF32},
    {Reserved73, Reserved73},
    {SinF32, VliwCmpNeF32},
    {Reserved103, LegacySampleGrad},
    {IfValue, IfBool},
    {SelectGtHalfF32, SelectGtHalfF32},
    {Dot3AddLegacyF32, Dot3AddLegacyF32},
    {GroupSeparator, Reserved171},
    {LoadIndexed, StoreIndexed},
    {ExportCopy, ExportCopy},
    {MulF32, AddI32},
    {MaxI32, SubI32},
    {CmpEqI32, Dot4SplitF32},
    {EmitVertex, EmitVertex},
    {StoreGeometryOutput, StoreGeometryOutput},
    {CutStrip, CutStrip},
    {EmitThenCut, EmitThenCut},
    {LoadConstant, SampleCmpBias},
    {BufferLoadFormat, BufferLoadFormatIndexed},
    {CvtF32ToU32, ResInfoIndexed},
    {LoadImmediateConstant, LoadImmediateConstant},
    {SampleSlice, SampleCmpBiasIndexed},
    {GatherIndexed, GatherCmpOffsetIndexed},
    {SetBufferIndex, QueryLod},
    {FrexpF64, InterpolateConstant},
    {CvtByte0ToF32, Reserved452},
    {Reserved455, SqrtF64},
    {RcpF64, LoadSampleMapIndexed},
    {ReadTimer, ReadTimer},
    {UavStoreScalar, GdsWrite16},
    {UavInc, UavDec},
    {LdsReadI8, LdsWrite16},
    {GdsOrderedCount, GdsOrderedCount},
    {GatherBias, GatherCmpLodZeroOffsetIndexed},
};

// For an operation that computes a single value and gives it to every channel that it writes.
constexpr Properties kOneValue{OpProperty::OneChannel, OpProperty::ScalarResult};

// The numbers between the last image opcode and SetBufferIndex have no descriptor, but rows that the VLIW scheduler
// asks about.
constexpr OpRange kRowsWithoutDescriptor{IndexLoadCapability, static_cast<IrOp>(ToUnderlying(SetBufferIndex) - 1)};

// Does no range check, unlike TargetOpcodeTable::operator[], so `op` must be below kIrOpCount.
TargetOpcode& At(Rows& rows, IrOp op) {
    return rows[static_cast<uint32_t>(op)];
}

template <typename Action>
void ForEachOp(OpRange range, Action action) {
    for (auto n = static_cast<uint32_t>(range.first); n <= static_cast<uint32_t>(range.last); ++n) {
        if (const OpRow* row = FindOpRow(static_cast<IrOp>(n))) {
            action(*row);
        }
    }
}

// Indexes the rows by number, since ForEachOp would skip every one of them. It replaces the
// properties instead of adding to them and leaves the lowering class at its default.
void SetRowsWithoutDescriptor(Rows& rows, Properties props) {
    for (auto n = ToUnderlying(kRowsWithoutDescriptor.first); n <= ToUnderlying(kRowsWithoutDescriptor.last); ++n) {
        rows[n].props = props;
    }
}

// Removes before it adds, so a property named in both sets ends up present. It does not consult
// kVliwOpcodes: a range that reaches beyond that list would give properties to opcodes that the
// VLIW targets lack.
void Amend(Rows& rows, OpRange range, Properties added, Properties removed) {
    ForEachOp(range, [&](const OpRow& row) {
        Properties& props = At(rows, row.op).props;
        props = props.Without(removed) | added;
    });
}

// An opcode with three sources fits only as a dot product, and even then not when its row has
// ThreeSourceWord. Local share operations are refused although they may carry the Alu flag.
bool FitsTwoSourceWord(const OpRow& row) {
    const bool dot = row.machine.props.Has(OpProperty::DotProduct);
    return row.flags.Has(OpFlag::Alu) && !row.flags.Has(OpFlag::Lds) && (row.initialSrcs <= 2 || dot) &&
           !row.machine.props.Has(OpProperty::ThreeSourceWord);
}

Rows MachineRows() {
    Rows rows;
    ForEachOp({None, LdsAtomicF64Rtn}, [&](const OpRow& row) {
        At(rows, row.op) = row.machine;
        // Comes after the copy, which overwrites the whole row and would lose the bit.
        At(rows, row.op).props.Set(OpProperty::TwoSourceWord, FitsTwoSourceWord(row));
    });
    SetRowsWithoutDescriptor(rows, {OpProperty::VectorAlu, OpProperty::Integer});
    return rows;
}

TargetOpcode VliwRowOf(const OpRow& row) {
    // A denormal-sensitive operation keeps out of the VLIW scalar slot while single-precision denormals are kept.
    constexpr Properties kMachineOnly{OpProperty::FloatToInt32, OpProperty::DataShare, OpProperty::LegacyAlternative,
                                      OpProperty::PackedAlternative};
    // The machine opcodes are left empty here, which is what the VLIW targets expect.
    TargetOpcode vliw;
    vliw.props = row.machine.props.Without(kMachineOnly);
    vliw.props.Set(OpProperty::TwoSourceWord, FitsTwoSourceWord(row));
    // Groupable follows the Alu flag alone, whatever the machine row says; VliwGen5Rows takes it
    // away again from the interpolation opcodes.
    vliw.props.Set(OpProperty::Groupable, row.flags.Has(OpFlag::Alu));
    const LowerClass lowerClass = row.machine.lowerClass;
    vliw.lowerClass = lowerClass == LowerClass::WideTranscendental ? LowerClass::Wide : lowerClass;
    return vliw;
}

// The VLIW targets have a subset of the opcodes, mostly with the properties that they have on the machine targets.
Rows VliwGen5Rows() {
    Rows rows;
    // Has to come before the amendments, because it assigns whole rows and would wipe them out.
    for (OpRange range : kVliwOpcodes) {
        ForEachOp(range, [&](const OpRow& row) { At(rows, row.op) = VliwRowOf(row); });
    }
    using enum OpProperty;
    // Without VectorAlu these conversions no longer count as channelwise in IsChannelwiseAlu.
    Amend(rows, {CvtF32ToF16, CvtF16ToF32}, kOneValue, VectorAlu);
    Amend(rows, {SetBufferIndex, SelectConstBuffer}, CrossChannel, {VectorAlu, Integer});
    Amend(rows, {LdsRead, LdsCompareExchange}, {}, CrossChannel);
    Amend(rows, {InterpolateXy, InterpolateConstant}, {}, {VectorAlu, Float64, Groupable});
    Amend(rows, {SadU8, Reserved455}, {}, {Integer, CrossChannel, ScalarResult});
    // The machine table gives the same rows VectorAlu and Integer instead.
    SetRowsWithoutDescriptor(rows, CrossChannel);
    return rows;
}

// The first lineage shifts in its scalar slot only.
Rows VliwRows() {
    Rows rows = VliwGen5Rows();
    Amend(rows, {ShrI32, Shl}, kOneValue, OpProperty::VectorAlu);
    return rows;
}

// Built out of line, so that the many lookups of the machine table find it without the building's stack frame.
[[gnu::noinline]] const TargetOpcodeTable& BuildMachineTable() {
    static const TargetOpcodeTable table(MachineRows());
    return table;
}

}  // namespace

const TargetOpcodeTable& TargetOpcodeTable::Machine() {
    static const TargetOpcodeTable& table = BuildMachineTable();
    return table;
}

const TargetOpcodeTable& TargetOpcodeTable::Vliw() {
    // VliwRows calls the row builder and not the VliwGen5 table, so neither VLIW table depends on
    // the other having been requested.
    static const TargetOpcodeTable table(VliwRows());
    return table;
}

const TargetOpcodeTable& TargetOpcodeTable::VliwGen5() {
    static const TargetOpcodeTable table(VliwGen5Rows());
    return table;
}

}  // namespace yub::sc
