/*
 * Runs short assembled programs on the simulated shader core and compares the registers they
 * leave, bit for bit where the value matters, with expected results. A test fills the start
 * registers, appends instructions through the encoder and calls Run, which uploads the code,
 * executes one wave and leaves the outcome in `result`. Start registers and mode persist from one
 * run to the next, while the code begins empty again, so loops over cases must set whatever a
 * former case changed. The suite repeats for each generation, and instructions that exist on one
 * layout only are guarded by a check.
 */
#include <cmath>
#include <random>

#include "tests/sim/gpu/core_fixture.h"

namespace yub::sim {
namespace {

using namespace mode_field;

YUB_CORE_SUITE(Alu);

// The two NaNs differ in the sign bit, which lets a case tell a NaN that the operation made (zero
// times infinity gives kDefaultNan) from one that came in as a source.
constexpr uint32_t kInfinity = 0x7F800000, kNan = 0x7FC00000, kDefaultNan = 0xFFC00000, kNegativeZero = 0x80000000;
// With a mode of zero, denormals are flushed: adding the bit patterns 1 and 1 as floats gives 0,
// and gives 2 under this mask.
constexpr uint32_t kKeepDenormals = kSingleDenormalInputs.kMask | kSingleDenormalResults.kMask |
                                    kDoubleDenormalInputs.kMask | kDoubleDenormalResults.kMask;

constexpr uint64_t F64(double value) {
    return std::bit_cast<uint64_t>(value);
}

// `expected` covers two registers. A 32-bit result must leave the upper one at zero, and sources
// that a row omits are zero.
struct VectorCase {
    McOp op;
    std::array<uint64_t, 3> sources;
    uint64_t expected;
    uint32_t mode = 0;
    VopModifiers modifiers{};
};

// Many rows sit beside a near twin that differs in one rule. With 0x3F800001 squared, 1 + 2^-22 +
// 2^-46, VMadF32 rounds the product before it subtracts 1 + 2^-22 and gives 0, while VFmaF32 keeps
// the 2^-46. Modifiers have an order too: absolute value comes before negation, so -1 and 4 give 1
// - 4 = -3, and the output multiplier comes before the clamp, so 0.375 times 4 is 1.5 and ends as
// 1. The multiplier has no effect when denormals are kept.
const VectorCase kVectorCases[] = {
    {VSubrevCoU32, {1, 0}, 0xFFFFFFFF},
    {VMulHiI32, {0xFFFFFFFE, 3}, 0xFFFFFFFF},
    {VMulHiU32, {0xFFFFFFFE, 0xFFFFFFFF}, 0xFFFFFFFD},
    {VMadI32I24, {0x12FFFFFF, 5, 1}, 0xFFFFFFFC},
    {VMadU64U32, {0xFFFFFFFF, 2, 3}, 0x200000001},
    {VMed3I32, {0xFFFFFFFF, 7, 3}, 3},
    {VBfeU32, {0xA0000000, 28, 8}, 0xA},
    {VBfeI32, {0xA0000000, 28, 8}, 0xFFFFFFFA},
    {VBfeI32, {0x00000180, 4, 5}, 0xFFFFFFF8},
    {VFfbhI32, {0xFFFF0000}, 16},
    {VAlignbyteB32, {0x11223344, 0x55667788, 1}, 0x44556677},
    {VPermB32, {0x800000AB, 0, 0x040B0D0C}, 0xABFFFF00},
    {VAshrrevI16, {20, 0x12348000}, 0xF800},
    {VAshrI64, {0x8000000000000000, 65}, 0xC000000000000000},
    {VMsadU8, {0x01020304, 0x00000901, 10}, 19},
    {VCvtPkI16I32, {40000, 0xFFFF0000}, 0x80007FFF},
    {VAddU16, {0xFFFF, 2}, 0xFFFF, 0, {.clamp = true}},

    {VMulF32, {0, kInfinity}, kDefaultNan},
    {VMulLegacyF32, {kNegativeZero, kNan}, 0},
    {VAddF32, {0x7F800001, 0}, 0x7F800001},
    {VAddF32, {0x7F800001, 0}, 0x7FC00001, kIeee.kMask},
    {VAddF32, {1, 1}, 0},
    {VAddF32, {1, 1}, 2, kKeepDenormals},
    {VMadF32, {1, F32(1), 1}, 0, kKeepDenormals},
    {VMadF32, {0x3F800001, 0x3F800001, 0xBF800002}, 0},
    {VFmaF32, {0x3F800001, 0x3F800001, 0xBF800002}, F32(0x1p-46)},
    {VAddF32, {F32(1), F32(0x1p-60)}, 0x3F800001, kSingleRounding(Rounding::Up)},
    {VMulF32, {F32(0x1p100), F32(0x1p100)}, 0x7F7FFFFF, kSingleRounding(Rounding::TowardZero)},
    {VAddF64, {F64(1), F64(-0x1p-80)}, F64(1) - 1, kDoubleRounding(Rounding::Down)},
    {VMinF32, {0, kNegativeZero}, kNegativeZero},
    {VMaxF32, {kNan, 5}, 5},
    {VMinLegacyF32, {F32(1), kNan}, kNan},
    {VMed3F32, {F32(3), kNan, F32(2)}, F32(2)},
    {VRndneF32, {F32(-2.5)}, F32(-2), kSingleRounding(Rounding::Down)},
    {VCeilF32, {F32(-0.5)}, kNegativeZero},
    {VFractF32, {F32(-0.25)}, F32(0.75)},
    {VLdexpF32, {F32(3), 0xFFFFFFFE}, F32(0.75)},
    {VFrexpExpI32F32, {F32(8)}, 4},
    {VRcpClampF32, {0}, 0x7F7FFFFF},
    {VRsqF32, {kNegativeZero}, 0xFF800000},
    {VSqrtF32, {F32(-1)}, kDefaultNan},
    {VSinF32, {F32(1.5)}, 0},
    {VSinF32, {F32(0.75)}, F32(-1)},
    {VCosF32, {F32(300.25)}, F32(1)},
    {VCvtI32F32, {F32(-3e9)}, 0x80000000},
    {VCvtU32F32, {kNan}, 0},
    {VCvtRpiI32F32, {0x3EFFFFFF}, 0},
    {VCvtF32U32, {0xFFFFFFFF}, F32(0x1p32)},
    {VCvtOffF32I4, {8}, F32(-0.5)},
    {VCvtPknormU16F32, {F32(0.5), F32(2)}, 0xFFFF8000},
    {VCvtPkrtzF16F32, {F32(1e6), F32(-1.0009)}, 0xBC007BFF},
    {VCvtF16F32, {F32(65520)}, 0x7C00},
    {VCvtF16F32, {F32(0x1.8p-24)}, 2, kKeepDenormals},
    {VCvtF32F16, {0xFFFF8001}, F32(-0x1p-24), kKeepDenormals},
    {VFmaF16, {0x4000, 0x4200, 0xBC00}, 0x4500},
    {VCubeidF32, {F32(1), F32(-4), F32(2)}, F32(3)},
    {VCubetcF32, {F32(1), F32(-4), F32(2)}, F32(-2)},

    {VAddF32, {F32(-1), F32(4)}, F32(-3), 0, {.absMask = 3, .negMask = 2}},
    {VMulF32, {F32(3), F32(1)}, F32(1.5), 0, {.outputModifier = OutputModifier::Half}},
    {VMulF32, {F32(3), F32(1)}, F32(3), kKeepDenormals, {.outputModifier = OutputModifier::Half}},
    {VMovB32, {F32(0.375)}, F32(1), 0, {.clamp = true, .outputModifier = OutputModifier::Times4}},
    {VMaxF32, {kNan, kNan}, 0, kClampNanToZero.kMask, {.clamp = true}},
    {VMulF64, {F64(2), F64(3)}, F64(-6), 0, {.negMask = 1}},
};

TEST_P(Alu, VectorOperations) {
    for (const VectorCase& test : kVectorCases) {
        if (!e.Isa().HasHwOpcode(test.op)) {
            continue;
        }
        auto [a, b, c] = test.sources;
        // Eight values fill v2 to v9: three 64-bit sources, then zeros in the destination pair v8
        // and v9, so that nothing of the previous case shows through a 32-bit result.
        SetVgprs(2, {Low32(a), High32(a), Low32(b), High32(b), Low32(c), High32(c), 0, 0});
        program.mode = test.mode;
        // An opcode with a second destination, such as a carry, needs the encoding that has a
        // field for it; here that mask goes to VCC and is not checked.
        if (OpInfo(test.op).flags.Has(McOpFlag::SecondDst)) {
            e.EncodeVop3Sdst(test.op, 8, kVccCode, V(2), V(4), V(6), test.modifiers);
        } else {
            e.EncodeVop3(test.op, 8, V(2), V(4), V(6), test.modifiers);
        }
        Run();
        // Lane 63 stands for the wave, as the sources are alike in all lanes. Opcodes recur in the
        // table, so the message adds the row's index.
        EXPECT_EQ(Join64(result.vgprs[8][63], result.vgprs[9][63]), test.expected)
            << Mnemonic(test.op) << ", case " << &test - kVectorCases;
    }
}

TEST_P(Alu, ScalarOperations) {
    struct Case {
        McOp op;
        uint64_t a, b, expected;
        bool scc;  // It starts set.
    };
    // Shift counts wrap at the operand's width: 33 acts as 1 and pushes the top bit out. A bit
    // field operand holds the offset low and the width from bit 16, so 0x8001C is offset 28, width
    // 8; only four bits remain above 28, and they extend from bit 31 to 0xFFFFFFF8. The carry-in
    // counts as well: 5 - 4 - 1 is 0.
    const Case cases[] = {
        {SAddcU32, 0xFFFFFFFF, 0, 0, true},
        {SSubbU32, 5, 4, 0, false},
        {SSubI32, 0x80000000, 1, 0x7FFFFFFF, true},
        {SAddI32, 0xFFFFFFFF, 1, 0, false},
        {SMinI32, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
        {SMinU32, 0xFFFFFFFF, 1, 1, false},
        {SNotB32, 0xFFFFFFFF, 0, 0, false},
        {SLshlB32, 0x80000000, 33, 0, false},
        {SAshrI64, 0x8000000000000000, 63, ~uint64_t{0}, true},
        {SBfeI32, 0x80000000, 0x8001C, 0xFFFFFFF8, true},
        {SBfeU64, 0xAB00000000, 0x80020, 0xAB, true},
        {SFlbitI32, 1, 0, 31, true},
        {SFf1I32B64, 0, 0, 0xFFFFFFFF, true},
        {SWqmB64, 0x1000010010, 0, 0xF0000F00F0, true},
        {SCselectB64, 1, 2, 1, true},
    };
    for (const Case& test : cases) {
        start.sgprs = {Low32(test.a), High32(test.a), Low32(test.b), High32(test.b), 0, 0};
        // Bit 0 of zero is clear, so this comparison sets SCC. The carry, borrow and select cases
        // depend on it.
        e.EncodeSopc(SBitcmp0B32, e.Constant(0), e.Constant(0));
        if (OpInfo(test.op).kind == McKind::Sop1) {
            e.EncodeSop1(test.op, 4, 0);
        } else {
            e.EncodeSop2(test.op, 4, 0, 2);
        }
        // SCC is copied to s6 right after the tested instruction, by a move that leaves SCC as it
        // is.
        e.EncodeSop1(SMovB32, 6, kSccCode);
        Run();
        EXPECT_EQ(Join64(result.sgprs[4], result.sgprs[5]), test.expected) << Mnemonic(test.op);
        EXPECT_EQ(result.sgprs[6], test.scc) << Mnemonic(test.op);
    }
}

// A smoke test: it checks that no opcode faults on plain operands, not what the opcode computes.
// An opcode that the switch passes over still runs the three instructions before it.
TEST_P(Alu, EveryComputingOpcodeRuns) {
    SetVgprs(1, Words(15, 1));
    start.sgprs.assign(16, 0);
    for (const McOpInfo& info : McOpcodeTable) {
        if (!e.Isa().HasHwOpcode(info.opcode) || info.kind == McKind::Interp ||
            IsOneOf(info.opcode, VTrigPreopF64, VMqsadU32U8)) {
            continue;
        }
        // Writes s0 & s0, which is zero, to both halves of VCC and to M0, so that opcodes that
        // read these without naming them find a known value.
        for (uint32_t code : {kVccCode, kVccCode + 1, kM0Code}) {
            e.EncodeSop2(SAndB32, code, 0, 0);
        }
        switch (HomeEncoding(LayoutOf(GetParam()), info.opcode)) {
        // Opcodes of kind ScalarPc are left out, because s4 holds zero here and not the address of
        // any code.
        case McEncoding::Sop1: info.kind == McKind::ScalarPc ? void() : e.EncodeSop1(info.opcode, 2, 4); break;
        case McEncoding::Sop2: info.kind == McKind::Control ? void() : e.EncodeSop2(info.opcode, 2, 4, 6); break;
        case McEncoding::Sopc: e.EncodeSopc(info.opcode, 4, 6); break;
        case McEncoding::Vop1: e.EncodeVop1(info.opcode, 2, V(4)); break;
        case McEncoding::Vop2: e.EncodeVop2(info.opcode, 2, info.kind == McKind::VMadK ? e.Literal(1) : V(4), 6); break;
        case McEncoding::Vop3: e.EncodeVop3(info.opcode, 2, V(4), 6, V(8)); break;
        default: break;
        }
        EXPECT_EQ(FaultOfRun(), "") << info.mnemonic;
    }
}

TEST_P(Alu, ConstantsTakeTheWidthOfTheirSource) {
    SetVgprs(2, {0, High32(F64(2.5)), 0x4000});
    // For a double operand the literal supplies the high word and the low word is zero, so v10
    // becomes 1.5.
    e.EncodeVop1(VCvtF32F64, 10, e.Literal(High32(F64(1.5))));
    // The same inline constant is read as a double here: -4 times 2.5 is -10, in v12 and v13.
    e.EncodeVop3(VMulF64, 12, e.Constant(F32(-4)), V(2));
    e.EncodeSop1(SMovB64, 0, e.Constant(-2));
    // The one literal serves as both the first source and the multiplier: 3 * 3 + 1.5 = 10.5.
    e.EncodeVop2(VMadmkF32, 14, e.Literal(F32(3)), 10);
    if (OnLayoutB()) {
        e.EncodeVop2(VAddF16, 15, e.Constant(F32(1)), 4);
    }
    Run();
    EXPECT_EQ(Vgprs(12, 3), (Words{0, High32(F64(-10)), F32(10.5)}));
    EXPECT_EQ(result.sgprs[1], 0xFFFFFFFF);
    EXPECT_TRUE(!OnLayoutB() || result.vgprs[15][0] == 0x4200);
}

TEST_P(Alu, MasksCoverTheActiveLanesOnly) {
    // Lanes 0 to 15 and 48 to 55 are active. Neither mask nor vector results may touch the others.
    start.exec = 0x00FF00000000FFFF;
    SetVgprs(1, {kNan, 0xFFFFFFF8, 7, 7});
    // NaN is not less than 0, so this unordered comparison holds in the active lanes and the
    // result equals EXEC.
    e.EncodeVop3(CompareHwOpcode(GetParam(), VCmpF32, McCond::NotLess), 0, V(1), e.Constant(0));
    e.EncodeVop3(CompareHwOpcode(GetParam(), VCmpClassF32, McCond::Never), 2, V(0), e.Constant(0x40));
    // Adds -8 to the lane number, which carries from lane 8 on (8 + 0xFFFFFFF8 wraps to 0). The
    // next instruction takes that carry from VCC and makes 7 into 8.
    e.EncodeVop2(VAddCoU32, 3, V(0), 2);
    e.EncodeVop2(VAddcCoU32, 4, e.Constant(0), 4);
    // Comes last because it overwrites EXEC. v3 is negative in lanes 0 to 7 alone, which leaves
    // 0xFF.
    e.EncodeVopc(CompareHwOpcode(GetParam(), VCmpxI32, McCond::Greater), e.Constant(0), 3);
    Run();
    EXPECT_EQ(Join64(result.sgprs[0], result.sgprs[1]), start.exec);
    EXPECT_EQ(result.sgprs[2], 0xFFFF);  // The lane numbers are denormals, which the mode flushes.
    ExpectLanes(4, [&](uint32_t lane) { return 7 + (lane >= 8 && TestBit(start.exec, lane)); });
    EXPECT_EQ(Join64(result.sgprs[kExecCode], result.sgprs[kExecCode + 1]), 0xFF);
}

// The sequence that the compiler emits for a correctly rounded quotient, over the whole range of exponents.
TEST_P(Alu, DivisionStepsGiveTheHostsQuotient) {
    enum : uint32_t { Numerator = 1, Denominator, A, B, R, E, Q };
    const VopModifiers negated{.negMask = 1};
    std::mt19937 random(1);
    for (int round = 0; round < 24; ++round) {
        // Random bit patterns reach denormals, infinities and NaNs as well as ordinary numbers;
        // lanes 0 and 1 make sure of an infinite numerator and a zero denominator. The fixed seed
        // makes a failure repeatable.
        SetVgpr(Numerator, [&](uint32_t lane) { return lane == 0 ? kInfinity : random(); });
        SetVgpr(Denominator, [&](uint32_t lane) { return lane == 1 ? 0 : random(); });
        e.Literal(kKeepDenormals);
        e.EncodeSopk(SSetregImm32B32, 0, McIsa::ModeRegFieldCode(8, 0));
        e.EncodeVop3Sdst(VDivScaleF32, A, kVccCode, V(Denominator), V(Denominator), V(Numerator));
        // Both scale steps write VCC, and VDivFmasF32 reads it to undo the scaling. The
        // numerator's step must therefore come second, with no other write to VCC in between.
        e.EncodeVop3Sdst(VDivScaleF32, B, kVccCode, V(Numerator), V(Denominator), V(Numerator));
        e.EncodeVop1(VRcpF32, R, V(A));
        // Negating A gives the error 1 - A * R, with which the next step refines the reciprocal.
        // The later pairs do the same for the quotient, with the remainder B - A * Q.
        e.EncodeVop3(VFmaF32, E, V(A), V(R), e.Constant(F32(1)), negated);
        e.EncodeVop3(VFmaF32, R, V(E), V(R), V(R));
        e.EncodeVop2(VMulF32, Q, V(B), R);
        e.EncodeVop3(VFmaF32, E, V(A), V(Q), V(B), negated);
        e.EncodeVop3(VFmaF32, Q, V(E), V(R), V(Q));
        e.EncodeVop3(VFmaF32, E, V(A), V(Q), V(B), negated);
        e.EncodeVop3(VDivFmasF32, Q, V(E), V(R), V(Q));
        // Takes the unscaled operands to settle what the iteration cannot, such as division by
        // zero or infinity.
        e.EncodeVop3(VDivFixupF32, Q, V(Q), V(Denominator), V(Numerator));
        Run();
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            auto value = [&](uint32_t reg) { return std::bit_cast<float>(result.vgprs[reg][lane]); };
            float quotient = value(Numerator) / value(Denominator);
            // Any NaN matches a NaN, whatever its payload; other results must agree in every bit,
            // so the sign of zero counts.
            ASSERT_TRUE(std::isnan(quotient) ? std::isnan(value(Q)) : F32(quotient) == F32(value(Q)))
                << value(Numerator) << " / " << value(Denominator) << " gives " << value(Q);
        }
    }
}

TEST_P(Alu, LanesExchangeValues) {
    // Clears bit 1, so lane 1 is inactive. It keeps the 99 of the next line, a value that no lane
    // number equals.
    start.exec = ~LaneMask{2};
    SetVgprs(1, Words(7, 99));
    // Lanes 0 and 1 of each group of four read lane 1 of the group, and lanes 2 and 3 read lane 3.
    // Lane 0 gets 0 because its source is inactive.
    e.EncodeDs(DsSwizzleB32, {.dst = 1, .address = 0, .offset = 0x8000 | 0xF5});
    e.EncodeDs(DsSwizzleB32, {.dst = 2, .address = 0, .offset = 16 << 10 | 31});
    // The two counts chain through v3: the active lanes below the current one, first in the low
    // half of EXEC, then in the high half. Lane 40 gets 39, as lane 1 is missing.
    e.EncodeVop3(VMbcntLoU32B32, 3, kExecCode, e.Constant(0));
    e.EncodeVop3(VMbcntHiU32B32, 3, kExecCode + 1, V(3));
    if (OnLayoutB()) {
        uint32_t shiftRight = shuffle_control::kRowShiftRight + 1;
        e.EncodeVop1(VMovB32, 4, e.LaneShuffleSource(0, {.control = shiftRight, .rowMask = 0b0111}));
        e.EncodeVop2(VOrB32, 5, e.LaneShuffleSource(0, {.control = shiftRight, .boundControl = true}), 5);
        e.EncodeDs(DsSwizzleB32, {.dst = 6, .address = 0, .offset = 0xC000 | 3 << 5 | 24});
        e.EncodeDs(DsBpermuteB32, {.dst = 7, .address = 0, .offset = 8, .data0 = 0});
    }
    Run();
    EXPECT_EQ(FirstLanes(1, 6), (Words{0, 99, 3, 3, 5, 5}));
    EXPECT_EQ(Vgprs(2, 2, 40), (Words{56, 39}));
    if (OnLayoutB()) {
        // Lanes that keep 99 have no left neighbour in their row of 16, are inactive or read
        // inactive lane 1 (lane 2), or lie in the fourth row, which rowMask leaves out.
        ExpectLanes(4, [](uint32_t lane) { return lane % 16 == 0 || lane < 3 || lane >= 48 ? 99 : lane - 1; });
        // In lane 46, v6 rotates by three within its group of eight, 40 to 47, and gets 41; v7
        // reads lane (46 + 8) / 4 = 13.
        EXPECT_EQ(Vgprs(5, 3, 46), (Words{99 | 45, 41, 13}));
    }
}

TEST_P(Alu, SubDwordFormsSelectAndPreserve) {
    if (!OnLayoutB()) {
        return;
    }
    using enum SubDwordSelect;
    SetVgprs(1, {0x3C008011, 0x40000002, 0xAABBCCDD, 0xAABBCCDD});
    // Byte 1 of v1 is 0x80, extended to 0xFFFFFF80; adding the low half of v2, which is 2, gives
    // 0xFFFFFF82.
    e.EncodeVop2(VAddCoU32, 5, e.SubDwordSource(1, {.srcSelect = {Byte1, LowHalf}, .signExtendMask = 1}), 2);
    e.EncodeVop1(VMovB32, 3, e.SubDwordSource(1, {.dstSelect = Byte2, .dstUnused = SubDwordUnused::Preserve}));
    // 1.0 - 2.0 in half precision is 0xBC00. It lands in the high half, and the low half becomes
    // zero because Preserve is not asked for, unlike in v3 above.
    e.EncodeVop2(VAddF16, 4,
                 e.SubDwordSource(1, {.srcSelect = {HighHalf, HighHalf}, .dstSelect = HighHalf}, {.negMask = 2}), 2);
    Run();
    EXPECT_EQ(Vgprs(3, 3), (Words{0xAA11CCDD, 0xBC000000, 0xFFFFFF82}));
}

}  // namespace
}  // namespace yub::sim
