/*
 * Builds the two compile-time opcode tables, one for each word form, and answers lookups into
 * them. Rows are written as chained builder calls, flattened into plain arrays of VliwAluOpRow,
 * and checked by static assertions, so a misnumbered row stops the build instead of giving a wrong
 * decode. The lookups scan one table linearly and rely on those checks for there being at most one
 * match. The same number can stand for different operations in the two forms, so an opcode has to
 * travel together with its form. The opcode remapping at the end works on bare numbers and does
 * not consult the tables.
 */
#include <algorithm>
#include <array>

#include "compiler/vliw/isa/alu_ops.h"

namespace yub::vliw {
namespace {

using enum VliwAluOp;
using enum VliwAluFunction;
using Fn = VliwAluFunction;

// The notation of the rows: a row starts as a float operation of any slot.
struct Row {
    VliwAluOpRow row;

    // The flags not named here keep the defaults of VliwAluOpRow, and the chained calls below then
    // change single ones. Each of those calls returns a reference to the row it was called on,
    // often a temporary, so the result has to be copied within the same expression, as the array
    // initializers do.
    constexpr Row(VliwAluOp op, VliwAluForm form, const char* mnemonic, Fn computes, uint8_t srcCount)
        : row{op, form, mnemonic, computes, srcCount} {}
    // Follows the type of the sources, not of the result: INT_TO_FLT carries the flag, while
    // FLT_TO_INT does not, because it reads a float.
    constexpr Row& Integer() {
        row.integer = true;
        return *this;
    }
    // A transcendental or wide integer operation of the scalar unit.
    constexpr Row& Scalar() {
        // Both flags are needed, since they have different readers: this one binds the group
        // checker, the next one the emitter.
        row.scalarSlotOnly = true;
        row.wordsInScalarSlot = true;
        return *this;
    }
    constexpr Row& ScalarOnFirst() {
        // Leaves wordsInScalarSlot clear, so that on the second generation, where the shifts may
        // take any slot, the word stays in the slot that the checker chose.
        row.scalarSlotOnlyOnFirst = true;
        return *this;
    }
    constexpr Row& Slots(VliwSlots slots) {
        row.slots = slots;
        return *this;
    }
    // Required on every two-source row numbered 128 or more; an assertion below fails without it.
    constexpr Row& SecondGeneration() {
        row.secondGenerationOnly = true;
        return *this;
    }
    // Reserves the three numbers after the row's own, so the next row of the table must start at
    // least four higher.
    constexpr Row& Modifiers() {
        row.outputModifierForms = true;
        return *this;
    }
};

// The count defaults to two, so a row of a one-source operation has to pass 1 itself, and NOP
// passes 0.
constexpr Row Op2(VliwAluOp op, const char* mnemonic, Fn computes, uint8_t srcCount = 2) {
    return Row(op, VliwAluForm::TwoSource, mnemonic, computes, srcCount);
}

constexpr Row Op3(VliwAluOp op, const char* mnemonic, Fn computes) {
    return Row(op, VliwAluForm::ThreeSource, mnemonic, computes, 3);
}

constexpr VliwSlots kFour = VliwSlots::FourSlots;
constexpr VliwSlots kPair = VliwSlots::ChannelPair;

// clang-format off
constexpr Row kTwoSourceRows[] = {
    Op2(Add, "ADD", AddF32),
    Op2(Mul, "MUL", MulLegacyF32),
    Op2(MulAlt, "MUL_ALT", MulLegacyF32),
    Op2(MulIeee, "MUL_IEEE", MulF32),
    Op2(Max, "MAX", MaxLegacyF32),
    Op2(Min, "MIN", MinLegacyF32),
    Op2(MaxDx10, "MAX_DX10", MaxF32),
    Op2(MinDx10, "MIN_DX10", MinF32),
    Op2(SetE, "SETE", SetEqF32),
    Op2(SetGt, "SETGT", SetGtF32),
    Op2(SetGe, "SETGE", SetGeF32),
    Op2(SetNe, "SETNE", SetNeF32),
    Op2(SetEDx10, "SETE_DX10", CmpEqF32),
    Op2(SetGtDx10, "SETGT_DX10", CmpGtF32),
    Op2(SetGeDx10, "SETGE_DX10", CmpGeF32),
    Op2(SetNeDx10, "SETNE_DX10", CmpNeF32),
    Op2(Fract, "FRACT", FractF32, 1),
    Op2(Trunc, "TRUNC", TruncF32, 1),
    Op2(Ceil, "CEIL", CeilF32, 1),
    Op2(RndNe, "RNDNE", RoundEvenF32, 1),
    Op2(FractAlt, "FRACT_ALT", FractF32, 1),
    Op2(TruncAlt, "TRUNC_ALT", TruncF32, 1),
    Op2(CeilAlt, "CEIL_ALT", CeilF32, 1),
    Op2(RndNeAlt, "RNDNE_ALT", RoundEvenF32, 1),
    Op2(Floor, "FLOOR", FloorF32, 1),
    Op2(Mov, "MOV", Move, 1),
    Op2(Nop, "NOP", Nothing, 0),
    Op2(PredSetE, "PRED_SETE", PredSetEqF32),
    Op2(PredSetGt, "PRED_SETGT", PredSetGtF32),
    Op2(PredSetGe, "PRED_SETGE", PredSetGeF32),
    Op2(PredSetNe, "PRED_SETNE", PredSetNeF32),
    Op2(PredSetInv, "PRED_SET_INV", PredSetInvert, 1),
    Op2(PredSetPop, "PRED_SET_POP", PopPredicate),
    Op2(PredSetRestore, "PRED_SET_RESTORE", RestorePredicate, 1),
    Op2(KillE, "KILLE", KillEqF32),
    Op2(KillGt, "KILLGT", KillGtF32),
    Op2(KillGe, "KILLGE", KillGeF32),
    Op2(KillNe, "KILLNE", KillNeF32),
    Op2(AndInt, "AND_INT", And).Integer(),
    Op2(OrInt, "OR_INT", Or).Integer(),
    Op2(XorInt, "XOR_INT", Xor).Integer(),
    Op2(NotInt, "NOT_INT", Not, 1).Integer(),
    Op2(SubInt, "SUB_INT", SubI32).Integer(),
    Op2(MaxInt, "MAX_INT", MaxI32).Integer(),
    Op2(MinInt, "MIN_INT", MinI32).Integer(),
    Op2(MaxUint, "MAX_UINT", MaxU32).Integer(),
    Op2(MinUint, "MIN_UINT", MinU32).Integer(),
    Op2(SetEInt, "SETE_INT", CmpEqI32).Integer(),
    Op2(SetGtInt, "SETGT_INT", CmpGtI32).Integer(),
    Op2(SetGeInt, "SETGE_INT", CmpGeI32).Integer(),
    Op2(SetNeInt, "SETNE_INT", CmpNeI32).Integer(),
    Op2(SetGtUint, "SETGT_UINT", CmpGtU32).Integer(),
    Op2(AddInt, "ADD_INT", AddI32).Integer(),
    Op2(SetGeUint, "SETGE_UINT", CmpGeU32).Integer(),
    Op2(KillEInt, "KILLE_INT", KillEqI32).Integer(),
    Op2(KillNeInt, "KILLNE_INT", KillNeI32).Integer(),
    Op2(KillGtInt, "KILLGT_INT", KillGtI32).Integer(),
    Op2(KillGeInt, "KILLGE_INT", KillGeI32).Integer(),
    Op2(KillGtUint, "KILLGT_UINT", KillGtU32).Integer(),
    Op2(KillGeUint, "KILLGE_UINT", KillGeU32).Integer(),
    Op2(PredSetEInt, "PRED_SETE_INT", PredSetEqI32).Integer(),
    Op2(PredSetGtInt, "PRED_SETGT_INT", PredSetGtI32).Integer(),
    Op2(PredSetGeInt, "PRED_SETGE_INT", PredSetGeI32).Integer(),
    Op2(PredSetNeInt, "PRED_SETNE_INT", PredSetNeI32).Integer(),
    Op2(AshrInt, "ASHR_INT", ShrI32).Integer().ScalarOnFirst(),
    Op2(LshrInt, "LSHR_INT", ShrU32).Integer().ScalarOnFirst(),
    Op2(LshlInt, "LSHL_INT", Shl).Integer().ScalarOnFirst(),
    Op2(ExpIeee, "EXP_IEEE", Exp2F32, 1).Scalar(),
    Op2(LogClamped, "LOG_CLAMPED", Log2ClampF32, 1).Scalar(),
    Op2(LogIeee, "LOG_IEEE", Log2F32, 1).Scalar(),
    Op2(RecipClamped, "RECIP_CLAMPED", RcpClampF32, 1).Scalar(),
    Op2(RecipFf, "RECIP_FF", RcpLegacyF32, 1).Scalar(),
    Op2(RecipIeee, "RECIP_IEEE", RcpF32, 1).Scalar(),
    Op2(RecipSqrtClamped, "RECIPSQRT_CLAMPED", RsqClampF32, 1).Scalar(),
    Op2(RecipSqrtFf, "RECIPSQRT_FF", RsqLegacyF32, 1).Scalar(),
    Op2(RecipSqrtIeee, "RECIPSQRT_IEEE", RsqF32, 1).Scalar(),
    Op2(SqrtIeee, "SQRT_IEEE", SqrtF32, 1).Scalar(),
    Op2(Sin, "SIN", SinF32, 1).Scalar(),
    Op2(Cos, "COS", CosF32, 1).Scalar(),
    Op2(MulloInt, "MULLO_INT", MulLoI32).Integer().Scalar(),
    Op2(FltToInt, "FLT_TO_INT", CvtF32ToI32, 1).Scalar(),
    Op2(FltToIntAlt, "FLT_TO_INT_ALT", CvtF32ToI32, 1).Scalar(),
    Op2(IntToFlt, "INT_TO_FLT", CvtI32ToF32, 1).Integer().Scalar(),
    Op2(UintToFlt, "UINT_TO_FLT", CvtU32ToF32, 1).Integer().Scalar(),
    Op2(FltToUint, "FLT_TO_UINT", CvtF32ToU32, 1).Scalar(),
    Op2(MulhiInt, "MULHI_INT", MulHiI32).Integer().Scalar(),
    Op2(MulloUint, "MULLO_UINT", MulLoU32).Integer().Scalar(),
    Op2(MulhiUint, "MULHI_UINT", MulHiU32).Integer().Scalar(),
    Op2(RecipUint, "RECIP_UINT", RcpU32, 1).Integer().Scalar(),
    Op2(Flt32ToFlt16, "FLT32_TO_FLT16", CvtF32ToF16, 1).Scalar(),
    Op2(Flt16ToFlt32, "FLT16_TO_FLT32", CvtF16ToF32, 1).Scalar(),
    Op2(BitCount, "BCNT_INT", CountBits, 1).Integer(),
    Op2(FfbhUint, "FFBH_UINT", FirstBitHighU32, 1).Integer(),
    Op2(FfbhInt, "FFBH_INT", FirstBitHighI32, 1).Integer(),
    Op2(FfblInt, "FFBL_INT", FirstBitLow, 1).Integer(),
    Op2(BfrevInt, "BFREV_INT", ReverseBits, 1).Integer(),
    Op2(MulUint24, "MUL_UINT24", MulU24).Integer(),
    Op2(Dot4, "DOT4", Dot4LegacyF32).Slots(kFour),
    Op2(Cube, "CUBE", CubeCoords).Slots(kFour),
    Op2(CubeAlt, "CUBE_ALT", CubeCoords).Slots(kFour),
    Op2(Max4, "MAX4", Max4F32, 1).Slots(kFour),
    Op2(Max4Alt, "MAX4_ALT", Max4F32, 1).Slots(kFour),
    Op2(Max4Alt2, "MAX4_ALT2", Max4F32, 1).Slots(kFour),
    Op2(MovaFloor, "MOVA_FLOOR", LoadAddressFloor, 1),
    Op2(MovaFloorAlt, "MOVA_FLOOR_ALT", LoadAddressFloor, 1),
    Op2(MovaFloorAlt2, "MOVA_FLOOR_ALT2", LoadAddressFloor, 1),
    Op2(Mova, "MOVA", LoadAddressRound, 1),
    Op2(MovaInt, "MOVA_INT", LoadAddressInt, 1).Integer(),
    Op2(Dot4Ieee, "DOT4_IEEE", Dot4F32).Slots(kFour),
    Op2(Add64, "ADD_64", AddF64).Slots(kPair),
    Op2(Mul64, "MUL_64", MulF64).Slots(kFour),
    Op2(Min64, "MIN_64", MinF64).Slots(kPair),
    Op2(Max64, "MAX_64", MaxF64).Slots(kPair),
    Op2(SetE64, "SETE_64", CmpEqF64).Slots(kPair),
    Op2(SetLt64, "SETLT_64", CmpLtF64).Slots(kPair),
    Op2(SetLe64, "SETLE_64", CmpLeF64).Slots(kPair),
    Op2(SetNe64, "SETNE_64", CmpNeF64).Slots(kPair),
    Op2(Flt32ToFlt64, "FLT32_TO_FLT64", CvtF32ToF64, 1).Slots(kPair),
    Op2(Flt64ToFlt32, "FLT64_TO_FLT32", CvtF64ToF32, 1).Slots(kPair),
    Op2(Fract64, "FRACT_64", FractF64, 1).Slots(kPair),
    Op2(Frexp64, "FREXP_64", FrexpF64, 1).Slots(kFour),
    Op2(Ldexp64, "LDEXP_64", LdexpF64).Slots(kPair),
    Op2(Sqrt64, "SQRT_64", SqrtF64, 1).Slots(kPair),
    Op2(Recip64, "RECIP_64", RcpF64, 1).Slots(kPair),
    Op2(RecipSqrt64, "RECIPSQRT_64", RsqF64, 1).Slots(kPair),
    Op2(PredSetEPush, "PRED_SETE_PUSH", PredPushEqF32),
    Op2(PredSetNePush, "PRED_SETNE_PUSH", PredPushNeF32),
    Op2(PredSetNeIntPush, "PRED_SETNE_PUSH_INT", PredPushNeI32),
    Op2(CountLowerLanesHi, "COUNT_LOWER_LANES_HI", CountLowerLanesHigh, 1).Integer().Slots(kPair).SecondGeneration(),
    Op2(CountLowerLanesLo, "COUNT_LOWER_LANES_LO", CountLowerLanesLow, 1).Integer().Slots(kPair).SecondGeneration(),
    Op2(CountBits64Hi, "COUNT_BITS_64_HI", CountBits64High, 1).Integer().Slots(kPair).SecondGeneration(),
    Op2(CountBits64Lo, "COUNT_BITS_64_LO", CountBits64Low, 1).Integer().Slots(kPair).SecondGeneration(),
};

// The numbers start over in this form: 12 is CNDE here and SETE_DX10 in the table above. Rows must
// stay in ascending order, as in the other table.
constexpr Row kThreeSourceRows[] = {
    Op3(MulAdd, "MULADD", MadLegacyF32).Modifiers(),
    Op3(MulAddIeee, "MULADD_IEEE", MadF32).Modifiers(),
    Op3(CndE, "CNDE", SelectEqF32),
    Op3(CndGt, "CNDGT", SelectGtF32),
    Op3(CndGe, "CNDGE", SelectGeF32),
    Op3(CndEInt, "CNDE_INT", SelectEqI32).Integer(),
    Op3(CndGtInt, "CNDGT_INT", SelectGtI32).Integer(),
    Op3(CndGeInt, "CNDGE_INT", SelectGeI32).Integer(),
    Op3(BfeUint, "BFE_UINT", BitExtractU32).Integer(),
    Op3(BfeInt, "BFE_INT", BitExtractI32).Integer(),
    Op3(BfiInt, "BFI_INT", BitSelect).Integer(),
    Op3(BitAlign, "BIT_ALIGN_INT", AlignBit).Integer(),
    Op3(ByteAlign, "BYTE_ALIGN_INT", AlignByte).Integer(),
    Op3(LerpUint, "LERP_UINT", LerpU8).Integer(),
    Op3(SadUint, "SAD_UINT", SadU8).Integer(),
    Op3(SadHiUint, "SADHI_UINT", SadHiU8).Integer(),
    Op3(MulAddUint24, "MULADD_UINT24", MadU24).Integer(),
    Op3(Fma, "FMA", FmaF32),
    Op3(Fma64, "FMA_64", FmaF64).Slots(kFour),
    Op3(LdsIdxOp, "LDS_IDX_OP", LdsAccess).Integer(),
};
// clang-format on

template <size_t N>
constexpr std::array<VliwAluOpRow, N> Table(const Row (&rows)[N]) {
    // Copies only the plain rows out of the builder type, so that callers can be given a span of
    // VliwAluOpRow without seeing the notation.
    std::array<VliwAluOpRow, N> table{};
    for (size_t i = 0; i < N; ++i) {
        table[i] = rows[i].row;
    }
    return table;
}

constexpr auto kTwoSource = Table(kTwoSourceRows);
constexpr auto kThreeSource = Table(kThreeSourceRows);

// Checks that the rows ascend from `first`, that no two claim the same number, and that all of
// them, modifier forms included, lie below `limit`. Gaps between rows are allowed.
template <size_t N>
constexpr bool InOrderAndInRange(const std::array<VliwAluOpRow, N>& rows, uint32_t first, uint32_t limit) {
    uint32_t next = first;
    for (const VliwAluOpRow& row : rows) {
        // `next` is the lowest number still free, so this rejects a duplicate, a row out of order,
        // and a row that falls among the modifier forms of the one before it.
        if (row.Number() < next || row.Number() >= limit) {
            return false;
        }
        // MULADD at 4 takes 4 to 7, which makes 8 the lowest number that MULADD_IEEE may have;
        // that one in turn leaves 12 for CNDE.
        next = row.Number() + (row.outputModifierForms ? kOutputModifierForms : 1);
    }
    // Catches modifier forms of the last row that run past the end: a row at 30 with forms passes
    // the test in the loop, but leaves `next` at 34, above a limit of 32.
    return next <= limit;
}

// The table mixes both generations, so it is held to the wider limit here; the next check holds
// the rows that the first generation shares to 128.
static_assert(InOrderAndInRange(kTwoSource, 0, kSecondGenerationTwoSourceOpcodeLimit));
constexpr bool FirstGenerationRowsFitItsField() {
    for (const VliwAluOpRow& row : kTwoSource) {
        if (!row.secondGenerationOnly && row.Number() >= kTwoSourceOpcodeLimit) {
            return false;
        }
    }
    return true;
}
static_assert(FirstGenerationRowsFitItsField());
// A lower start would make words ambiguous: opcode 3 is 00011 in bits 13-17, which leaves bits
// 15-17 zero, the mark of a two-source word.
static_assert(InOrderAndInRange(kThreeSource, kFirstThreeSourceOpcode, kThreeSourceOpcodeLimit));

}  // namespace

// The span views a constant table of static storage, so it and references to its rows stay valid
// for the whole run.
std::span<const VliwAluOpRow> VliwAluRows(VliwAluForm form) {
    if (form == VliwAluForm::TwoSource) {
        return kTwoSource;
    }
    return kThreeSource;
}

// Does not look at the generation: opcode 128 is found for either one, and a caller that cares
// asks the row's IsEncodable. When nothing matches, `modifier` is left unwritten.
std::optional<VliwAluOpRow> FindVliwAluRow(VliwAluForm form, uint32_t opcode, uint32_t* modifier) {
    for (const VliwAluOpRow& row : VliwAluRows(form)) {
        const uint32_t forms = row.outputModifierForms ? kOutputModifierForms : 1;
        // Three-source opcode 6 falls in the range 4 to 7 of MULADD, so it gives that row with
        // modifier 2, multiply by four. A row without forms matches its own number alone and gives
        // modifier 0.
        if (opcode >= row.Number() && opcode < row.Number() + forms) {
            if (modifier) {
                *modifier = opcode - row.Number();
            }
            return row;
        }
    }
    return std::nullopt;
}

// `op` must be the number of a row in the table of `form`, because the search result is
// dereferenced unchecked. A modifier form such as three-source 5 has no row of its own;
// FindVliwAluRow resolves those.
const VliwAluOpRow& VliwAluRowOf(VliwAluForm form, VliwAluOp op) {
    const std::span<const VliwAluOpRow> rows = VliwAluRows(form);
    return *std::ranges::find(rows, op, &VliwAluOpRow::op);
}

// Takes two-source opcodes only, since it sees no form: 20 is FRACT_ALT there but BFI_INT among
// the three-source ones, and bit 1 would change either. A replacement has the same source count
// and slot rules as the opcode it replaces, so a slot chosen earlier still fits.
uint32_t RemapVliwAluOpcode(uint32_t workarounds, uint32_t opcode) {
    const auto bit = [&](uint32_t n) { return (workarounds >> n & 1) != 0; };
    using enum VliwAluOp;
    const auto is = [&](VliwAluOp op) { return opcode == static_cast<uint32_t>(op); };
    const auto number = [](VliwAluOp op) { return static_cast<uint32_t>(op); };
    if (bit(0) && is(MulAlt)) {
        return number(Mul);
    }
    if (bit(1) && opcode >= number(FractAlt) && opcode <= number(RndNeAlt)) {
        // Relies on the four alternates standing in the same order as their originals, a constant
        // four apart: CEIL_ALT, 22, becomes CEIL, 18.
        return opcode - (number(FractAlt) - number(Fract));
    }
    if (bit(2) && is(FltToIntAlt)) {
        return number(FltToInt);
    }
    if (bit(3) && is(CubeAlt)) {
        return number(Cube);
    }
    // Two bits can redirect this opcode, and the higher one wins: with bits 4 and 5 both set, 102
    // becomes 100, with bit 4 alone 101. MAX4_ALT itself is not replaced.
    if (is(Max4Alt2)) {
        return bit(5) ? number(Max4) : bit(4) ? number(Max4Alt) : opcode;
    }
    // The same scheme with bits 6 and 7: 105 becomes 103 when bit 7 is set, 104 when only bit 6
    // is.
    if (is(MovaFloorAlt2)) {
        return bit(7) ? number(MovaFloor) : bit(6) ? number(MovaFloorAlt) : opcode;
    }
    return opcode;
}

}  // namespace yub::vliw
