#pragma once

// The ALU opcodes of the VLIW microcode, which is our own dialect: the numbers, and what each opcode computes, are
// chosen here once, and the compiler and the simulated VLIW GPU both read them from this table.

#include <cstdint>
#include <optional>
#include <span>

namespace yub::vliw {

// The microcode generations: the first belongs to chips 1 to 4, the second to chips 5 and 6.
enum class VliwGeneration : uint8_t { First, Second };

// A two-source word holds its opcode in word 1 bits 8-17 (first generation) or 7-17 (second). A reader takes a word
// whose bits 15-17 are zero for a two-source word, so every two-source opcode of the first generation lies below 128,
// and one of the second below 256.
inline constexpr uint32_t kTwoSourceOpcodeLimit = 128;
inline constexpr uint32_t kSecondGenerationTwoSourceOpcodeLimit = 256;
// A three-source word holds its opcode in word 1 bits 13-17; bits 15-17 are not all zero, so it lies in 4 to 31.
inline constexpr uint32_t kFirstThreeSourceOpcode = 4;
inline constexpr uint32_t kThreeSourceOpcodeLimit = 32;
// A three-source opcode whose row has output-modifier forms is followed by them: opcode + m scales by modifier m
// (1 doubles, 2 multiplies by four, 3 halves), since the three-source word has no modifier field of its own.
inline constexpr uint32_t kOutputModifierForms = 4;

enum class VliwAluForm : uint8_t { TwoSource, ThreeSource };

// Which slots of a group an opcode's word may go to.
enum class VliwSlots : uint8_t {
    Any,          // A vector slot of its channel, or the scalar slot.
    FourSlots,    // One instruction over all four vector slots (dot products, cube coordinates).
    ChannelPair,  // Two vector slots, x and y or z and w, for one 64-bit value.
};

// What an opcode computes, per channel of its group slot. `s0`, `s1` and `s2` are the word's sources. Float
// operations flush denormal inputs and results; "legacy" multiplies give 0 when either factor is 0, whatever the
// other is. Compares that give a float give 1.0 or 0.0; those that give an integer give all ones or 0.
enum class VliwAluFunction : uint8_t {
    Nothing,  // Computes nothing; its word writes nothing.
    Move,     // s0.
    AddF32,   // s0 + s1.
    MulLegacyF32,
    MulF32,
    MaxLegacyF32,  // s0 >= s1 ? s0 : s1, so that a NaN in s1 gives s0.
    MinLegacyF32,  // s0 < s1 ? s0 : s1.
    MaxF32,        // The larger, a NaN losing to a number.
    MinF32,
    SetEqF32,  // 1.0 or 0.0.
    SetGtF32,
    SetGeF32,
    SetNeF32,
    CmpEqF32,  // All ones or 0.
    CmpGtF32,
    CmpGeF32,
    CmpNeF32,
    FractF32,
    TruncF32,
    CeilF32,
    RoundEvenF32,
    FloorF32,
    PredSetEqF32,  // Sets the predicate to s0 == s1, and gives 0.0 when it is set, else 1.0.
    PredSetGtF32,
    PredSetGeF32,
    PredSetNeF32,
    PredSetEqI32,
    PredSetGtI32,
    PredSetGeI32,
    PredSetNeI32,
    // The predicate functions below work on a lane's branch counter s0, the number of enclosing conditions that are
    // false for it: each gives the new counter, and sets the predicate when that is 0.
    PredSetInvert,     // Swaps the two arms of the innermost condition: 0 gives 1.0, 1 gives 0.0, others stay.
    PopPredicate,      // Leaves s1 conditions: s0 - s1, or 0.0 when s0 is not above s1.
    RestorePredicate,  // The predicate becomes s0 == 0.0, giving s0.
    PredPushEqF32,     // Enters a condition, s1 == 0.0: 0.0 when s0 is 0.0 and it holds, else s0 + 1.0.
    PredPushNeF32,     // The same with s1 != 0.0.
    PredPushNeI32,     // The same with the integer s1 != 0.
    KillEqF32,         // Discards the pixel when s0 == s1; gives 1.0 when it does, else 0.0.
    KillGtF32,
    KillGeF32,
    KillNeF32,
    KillEqI32,
    KillNeI32,
    KillGtI32,
    KillGeI32,
    KillGtU32,
    KillGeU32,
    And,
    Or,
    Xor,
    Not,  // ~s0.
    AddI32,
    SubI32,  // s0 - s1.
    MaxI32,
    MinI32,
    MaxU32,
    MinU32,
    CmpEqI32,
    CmpGtI32,
    CmpGeI32,
    CmpNeI32,
    CmpGtU32,
    CmpGeU32,
    ShrI32,  // Shifts by s1 & 31.
    ShrU32,
    Shl,
    Exp2F32,
    Log2ClampF32,  // log2, with -infinity clamped to the most negative float.
    Log2F32,
    RcpClampF32,   // 1/s0 with infinities clamped to the largest float.
    RcpLegacyF32,  // 1/s0, giving 0 for an infinite s0 and the largest float for 0.
    RcpF32,
    RsqClampF32,
    RsqLegacyF32,
    RsqF32,
    SqrtF32,
    SinF32,  // Of s0 radians on the first generation, of s0 turns (s0 * 2pi radians) on the second.
    CosF32,
    CvtF32ToI32,  // Toward zero, saturating.
    CvtF32ToU32,
    CvtI32ToF32,
    CvtU32ToF32,
    CvtF32ToF16,  // Toward zero, into the low half.
    CvtF16ToF32,  // From the low half.
    MulLoI32,
    MulHiI32,
    MulLoU32,
    MulHiU32,
    RcpU32,  // About 2^32 / s0.
    CountBits,
    FirstBitHighU32,  // The bit counted from bit 31, -1 when none.
    FirstBitHighI32,
    FirstBitLow,
    ReverseBits,
    MulU24,
    Dot4F32,           // Over the four slots: the sum of s0 * s1 of each slot, in every slot.
    Dot4LegacyF32,     // The same with legacy multiplies.
    CubeCoords,        // Over the four slots, as the IR's cube-coordinate opcode.
    Max4F32,           // Over the four slots: the largest s0.
    LoadAddressRound,  // Loads the address register with s0 rounded to the nearest integer, gives the integer.
    LoadAddressFloor,  // Loads the address register with floor(s0).
    LoadAddressInt,    // Loads the address register with the integer s0.
    AddF64,            // Over a channel pair: the double in s0.xy (low word in y) plus the one in s1.xy.
    MulF64,
    MinF64,
    MaxF64,
    CmpEqF64,  // All ones or 0 in both slots of the pair.
    CmpLtF64,
    CmpLeF64,
    CmpNeF64,
    CvtF32ToF64,
    CvtF64ToF32,
    FractF64,
    FrexpF64,  // The exponent in one slot of the pair, the mantissa in the other.
    LdexpF64,  // s0 * 2^s1.
    SqrtF64,
    RcpF64,
    RsqF64,
    // The lane counts over a channel pair x, y or z, w: the first slot holds the low half of the 64-bit lane mask in
    // its s0 and the low operation, the second the high half and the high operation; each written slot of the pair
    // gets the count. The mask's bit n stands for lane n.
    CountLowerLanesLow,   // The set bits of the mask below the lane.
    CountLowerLanesHigh,  // The second slot of CountLowerLanesLow.
    CountBits64Low,       // The set bits of the whole mask.
    CountBits64High,      // The second slot of CountBits64Low.
    // Three-source operations.
    MadLegacyF32,  // s0 * s1 + s2, the multiply legacy.
    MadF32,        // s0 * s1 + s2, rounded twice.
    FmaF32,        // Rounded once.
    SelectEqF32,   // s0 == 0.0 ? s1 : s2.
    SelectGtF32,   // s0 > 0.0 ? s1 : s2.
    SelectGeF32,
    SelectEqI32,  // s0 == 0 ? s1 : s2.
    SelectGtI32,
    SelectGeI32,
    BitExtractU32,  // s0 >> s1 & ((1 << s2) - 1), widths and offsets taken & 31.
    BitExtractI32,
    BitSelect,  // (s0 & s1) | (~s0 & s2).
    AlignBit,   // The low word of ((s0 << 32 | s1) >> (s2 & 31)).
    AlignByte,  // The same, shifted by bytes.
    LerpU8,
    SadU8,
    SadHiU8,
    MadU24,
    FmaF64,  // Over a channel pair.
    // The second generation's access to the LDS: the operation of the word's LDS operation field on the dword at
    // byte address s0, with operands s1 and s2. A returning operation pushes the dword's old value onto the lane's
    // LDS queue once the group has run; the word writes no register.
    LdsAccess,
};

// Whether a word of the function acts on more than the registers, predicate and execute mask of its lanes: it
// discards pixels or accesses the LDS.
constexpr bool ActsBeyondItsLanes(VliwAluFunction function) {
    return (function >= VliwAluFunction::KillEqF32 && function <= VliwAluFunction::KillGeU32) ||
           function == VliwAluFunction::LdsAccess;
}

enum class VliwAluOp : uint8_t {
    // Two-source opcodes.
    Add = 0,
    Mul = 1,
    MulAlt = 2,  // Computes what Mul does; a chip's workaround word may ask for Mul in its place.
    MulIeee = 3,
    Max = 4,
    Min = 5,
    MaxDx10 = 6,
    MinDx10 = 7,
    SetE = 8,
    SetGt = 9,
    SetGe = 10,
    SetNe = 11,
    SetEDx10 = 12,
    SetGtDx10 = 13,
    SetGeDx10 = 14,
    SetNeDx10 = 15,
    Fract = 16,
    Trunc = 17,
    Ceil = 18,
    RndNe = 19,
    FractAlt = 20,  // 20 to 23 compute what 16 to 19 do.
    TruncAlt = 21,
    CeilAlt = 22,
    RndNeAlt = 23,
    Floor = 24,
    Mov = 25,
    Nop = 26,
    PredSetE = 27,
    PredSetGt = 28,
    PredSetGe = 29,
    PredSetNe = 30,
    PredSetInv = 31,
    PredSetPop = 32,
    PredSetRestore = 33,
    KillE = 34,
    KillGt = 35,
    KillGe = 36,
    KillNe = 37,
    AndInt = 38,
    OrInt = 39,
    XorInt = 40,
    NotInt = 41,
    SubInt = 42,
    MaxInt = 43,
    MinInt = 44,
    MaxUint = 45,
    MinUint = 46,
    SetEInt = 47,
    SetGtInt = 48,
    SetGeInt = 49,
    SetNeInt = 50,
    SetGtUint = 51,
    AddInt = 52,
    SetGeUint = 53,
    KillEInt = 54,
    KillNeInt = 55,
    KillGtInt = 56,
    KillGeInt = 57,
    KillGtUint = 58,
    KillGeUint = 59,
    PredSetEInt = 60,
    PredSetGtInt = 61,
    PredSetGeInt = 62,
    PredSetNeInt = 63,
    AshrInt = 64,
    LshrInt = 65,
    LshlInt = 66,
    ExpIeee = 67,
    LogClamped = 68,
    LogIeee = 69,
    RecipClamped = 70,
    RecipFf = 71,
    RecipIeee = 72,
    RecipSqrtClamped = 73,
    RecipSqrtFf = 74,
    RecipSqrtIeee = 75,
    SqrtIeee = 76,
    Sin = 77,
    Cos = 78,
    MulloInt = 79,
    FltToInt = 80,
    FltToIntAlt = 81,  // Computes what FltToInt does, like the other Alt opcodes.
    IntToFlt = 82,
    UintToFlt = 83,
    FltToUint = 84,
    MulhiInt = 85,
    MulloUint = 86,
    MulhiUint = 87,
    RecipUint = 88,
    Flt32ToFlt16 = 89,
    Flt16ToFlt32 = 90,
    BitCount = 91,
    FfbhUint = 92,
    FfbhInt = 93,
    FfblInt = 94,
    BfrevInt = 95,
    MulUint24 = 96,
    Dot4 = 97,
    Cube = 98,
    CubeAlt = 99,
    Max4 = 100,
    Max4Alt = 101,  // 101 and 102 compute what 100 does.
    Max4Alt2 = 102,
    MovaFloor = 103,
    MovaFloorAlt = 104,  // 104 and 105 compute what 103 does.
    MovaFloorAlt2 = 105,
    Mova = 106,
    MovaInt = 107,
    Dot4Ieee = 108,
    Add64 = 109,
    Mul64 = 110,
    Min64 = 111,
    Max64 = 112,
    SetE64 = 113,
    SetLt64 = 114,
    SetLe64 = 115,
    SetNe64 = 116,
    Flt32ToFlt64 = 117,
    Flt64ToFlt32 = 118,
    Fract64 = 119,
    Frexp64 = 120,
    Ldexp64 = 121,
    Sqrt64 = 122,
    Recip64 = 123,
    RecipSqrt64 = 124,
    PredSetEPush = 125,
    PredSetNePush = 126,
    PredSetNeIntPush = 127,
    // Second generation only: the first has no two-source opcode above 127.
    CountLowerLanesHi = 128,
    CountLowerLanesLo = 129,
    CountBits64Hi = 130,
    CountBits64Lo = 131,

    // Three-source opcodes.
    MulAdd = 4,      // 5 to 7: its output-modifier forms.
    MulAddIeee = 8,  // 9 to 11: its output-modifier forms.
    CndE = 12,
    CndGt = 13,
    CndGe = 14,
    CndEInt = 15,
    CndGtInt = 16,
    CndGeInt = 17,
    BfeUint = 18,
    BfeInt = 19,
    BfiInt = 20,
    BitAlign = 21,
    ByteAlign = 22,
    LerpUint = 23,
    SadUint = 24,
    SadHiUint = 25,
    MulAddUint24 = 26,
    Fma = 27,
    Fma64 = 28,
    LdsIdxOp = 29,  // Second generation only.
};

struct VliwAluOpRow {
    VliwAluOp op;
    VliwAluForm form;
    const char* mnemonic;
    VliwAluFunction computes;
    uint8_t srcCount;
    VliwSlots slots = VliwSlots::Any;
    // The group checker gives the instruction the scalar slot and no other.
    bool scalarSlotOnly = false;
    // The same on the first generation only.
    bool scalarSlotOnlyOnFirst = false;
    // The emitter writes the words into the scalar slot, whatever slot the checker chose.
    bool wordsInScalarSlot = false;
    // Its sources are integers: the inline constants are 0, 1 and -1, not 0.0, 0.5, 1.0, -0.5 and -1.0.
    bool integer = false;
    // Three-source only: the next three opcodes are its output-modifier forms.
    bool outputModifierForms = false;
    // Its number lies beyond the first generation's two-source opcodes.
    bool secondGenerationOnly = false;

    constexpr uint32_t Number() const { return static_cast<uint32_t>(op); }
    constexpr bool IsScalarSlotOnly(VliwGeneration generation) const {
        return scalarSlotOnly || (scalarSlotOnlyOnFirst && generation == VliwGeneration::First);
    }
    constexpr bool IsEncodable(VliwGeneration generation) const {
        return !secondGenerationOnly || generation == VliwGeneration::Second;
    }
};

// Every row of one form, in opcode order.
std::span<const VliwAluOpRow> VliwAluRows(VliwAluForm form);
// The row of a word's opcode; for a three-source opcode that is an output-modifier form, the row it modifies, with
// `modifier` set to the form's number. Nothing for an unknown opcode.
std::optional<VliwAluOpRow> FindVliwAluRow(VliwAluForm form, uint32_t opcode, uint32_t* modifier = nullptr);
const VliwAluOpRow& VliwAluRowOf(VliwAluForm form, VliwAluOp op);

// The opcode that a chip's workaround word asks to be encoded in place of `opcode`; only the low byte of the word
// counts. Each replacement computes what the opcode it replaces does.
uint32_t RemapVliwAluOpcode(uint32_t workarounds, uint32_t opcode);

}  // namespace yub::vliw
