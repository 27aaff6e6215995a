/*
 * Checks how the ALU model folds whole machine instructions whose sources are constants, rather
 * than bare requests. Each test builds an instruction, hands it to EvalByType and reads the value
 * and the carry from emu.result, where the carry stands for SCC or a compare's answer. Some tests
 * use operands worked by hand; the sweeps draw seeded random operands and compare with the
 * simulated GPU, or with ScalarDefinition where the simulator faults. Modes an instruction leaves
 * open are read from the compiler's layout at evaluation, so a test must set the layout before it
 * calls EvalByType.
 */
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>
#include <set>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "sim/gpu/alu/float_mode.h"
#include "sim/gpu/alu/float_unit.h"
#include "sim/gpu/alu/integer_ops.h"
#include "sim/gpu/gpu_fault.h"
#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t F32(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Shared base for the tests: it builds instructions and operands and holds one emulator per test.
// The emulator gets a pointer to the compiler, so a change to the layout's float or IEEE mode
// takes effect at the next evaluation without a new emulator.
class AluFoldEntryTest : public testing::Test, public test::McProgram {
protected:
    // Assigns the sources to slots 0, 1, 2 in the order they are listed. Conditions, modifiers and
    // modes stay as Create leaves them, so a test sets those afterwards on the returned
    // instruction.
    McInst* Make(McOp op, std::initializer_list<McValue> sources) {
        McInst* inst = Create(op);
        uint32_t i = 0;
        for (const McValue& source : sources) {
            inst->AssignSrc(i++, source);
        }
        return inst;
    }
    // A register whose constant the folding pass knows.
    McOperand* Known(std::array<uint32_t, 4> words, McOperandKind kind = McOperandKind::VectorReg, uint16_t size = 4) {
        // Operand and record both come from the function's arena, so callers never delete them.
        McOperand* operand = func.GetArena().New<McOperand>();
        operand->kind = kind;
        operand->size = size;
        // Each call takes a new number, so two known operands in one test are never the same
        // register.
        operand->number = nextRegister_++;
        auto* record = func.GetArena().New<McConstValueRecord>();
        record->words = words;
        // The record is what makes the register foldable: the same kind of source without one
        // makes EvalByType answer false.
        operand->SetInfo(record);
        return operand;
    }

    AluEmu emu{isa, &compiler};

private:
    int32_t nextRegister_ = 100;
};

// One row of a scalar table: the sources, the low 32 bits expected and the SCC expected. The
// one-source rows fill b with 0, and their loop never passes it on.
struct ScalarCase {
    McOp op;
    uint32_t a, b;
    uint32_t value;
    bool scc;
};

TEST_F(AluFoldEntryTest, ScalarOperationsGiveTheirValueAndScc) {
    // Signed division saturates: 0x80000000 / -1 would be 2^31, so 0x7FFFFFFF is expected, while
    // its remainder is 0. For the minimums SCC tells that the first source was taken: -1 against 1
    // sets it, 0xFFFFFFFF against 1 unsigned does not. SSubI32 sets it for signed overflow, as
    // 0x80000000 - 1 wraps to 0x7FFFFFFF.
    const ScalarCase cases[] = {
        {SDivI32, 5, 0, 0x7FFFFFFF, false},
        {SDivI32, static_cast<uint32_t>(-5), 0, 0x80000000, false},
        {SDivI32, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, false},
        {SModI32, 0x80000000, 0xFFFFFFFF, 0, false},
        {SDivU32, 9, 0, 0xFFFFFFFF, false},
        {SModU32, 9, 0, 0xFFFFFFFF, false},
        {SBfeU32, 0xFFFFFFFF, 5, 0, false},                     // Width 0.
        {SBfeI32, 0xA0000000, 28 | 8 << 16, 0xFFFFFFFA, true},  // Bits 28-31, sign-extended from bit 3 of the field.
        {SLshl2AddU32, 0x40000000, 0, 0, true},
        {SMinI32, 0xFFFFFFFF, 1, 0xFFFFFFFF, true},
        {SMinU32, 0xFFFFFFFF, 1, 1, false},
        {SAddU32, 0xFFFFFFFF, 1, 0, true},
        {SSubI32, 0x80000000, 1, 0x7FFFFFFF, true},
        {SAshrI32, 0x80000000, 4, 0xF8000000, true},
    };
    for (const ScalarCase& c : cases) {
        McInst* inst = Make(c.op, {c.a, c.b});
        ASSERT_TRUE(emu.EvalByType(*inst)) << OpInfo(c.op).mnemonic;
        EXPECT_EQ(Low32(emu.result.value), c.value) << OpInfo(c.op).mnemonic;
        EXPECT_EQ(emu.result.carry, c.scc) << OpInfo(c.op).mnemonic;
    }
    // SFlbitI32 counts the leading bits equal to the sign bit, so 1 gives 31, and a value whose
    // bits are all alike gives -1. SWqmB32 fills each group of four bits that has any bit set:
    // 0x10010 has bits in groups 1 and 4 and becomes 0xF00F0.
    const ScalarCase unary[] = {
        {SFlbitI32, 1, 0, 31, false},
        {SFlbitI32, 0, 0, 0xFFFFFFFF, false},
        {SFlbitI32, 0xFFFFFFFF, 0, 0xFFFFFFFF, false},
        {SFlbitI32B32, 0, 0, 0xFFFFFFFF, false},
        {SBrevB32, 1, 0, 0x80000000, false},
        {SWqmB32, 0x10010, 0, 0xF00F0, true},
        {SSextI32I8, 0x80, 0, 0xFFFFFF80, false},
    };
    for (const ScalarCase& c : unary) {
        McInst* inst = Make(c.op, {c.a});
        ASSERT_TRUE(emu.EvalByType(*inst)) << OpInfo(c.op).mnemonic;
        EXPECT_EQ(Low32(emu.result.value), c.value) << OpInfo(c.op).mnemonic;
        EXPECT_EQ(emu.result.carry, c.scc) << OpInfo(c.op).mnemonic;
    }
    // With no bit set there is no position to return, so the answer is -1.
    McInst* ff1 = Make(SFf1I32B64, {McValue::Imm64(0)});
    ASSERT_TRUE(emu.EvalByType(*ff1));
    EXPECT_EQ(Low32(emu.result.value), 0xFFFFFFFFu);
    // A bit set keeps the rest of its destination, which no source holds.
    EXPECT_FALSE(emu.EvalByType(*Make(SBitset1B32, {3u})));
}

// The scalar operations that the simulated GPU does not run, by their definitions: the value, and SCC where the
// operation writes it.
std::optional<sim::ScalarOutcome> ScalarDefinition(McOp op, uint64_t a64, uint64_t b64, bool& scc) {
    const uint32_t a = Low32(a64), b = Low32(b64);
    // Sign-extended to 64 bits, so that 0x80000000 / -1 and the signed products cannot overflow
    // the C++ arithmetic.
    const int64_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    // The signed result for a zero divisor follows the dividend's sign, with 0 counted as
    // positive; SDivI32 and SModI32 share it.
    const uint32_t divideByZero = sa >= 0 ? 0x7FFFFFFF : 0x80000000;
    auto shiftAdd = [&](uint32_t k) {
        // The sum keeps its bits above 31 so that they can be tested: 0x40000000 shifted by 2 plus
        // 0 is 0x100000000, which sets SCC. The caller masks the value to the destination's size
        // before comparing.
        const uint64_t sum = (uint64_t{a} << k) + b;
        scc = sum > 0xFFFFFFFF;
        return sim::ScalarOutcome{sum, true};
    };
    switch (op) {
    case SAddU64: return sim::ScalarOutcome{a64 + b64};
    case SSubU64: return sim::ScalarOutcome{a64 - b64};
    case SDivU32: return sim::ScalarOutcome{b == 0 ? 0xFFFFFFFF : a / b};
    case SModU32: return sim::ScalarOutcome{b == 0 ? 0xFFFFFFFF : a % b};
    case SDivI32:
        // The zero divisor has to be ruled out before dividing. The second case is needed because
        // the 64-bit quotient 2^31 would otherwise be cut to 0x80000000 instead of saturating.
        return sim::ScalarOutcome{b == 0                        ? divideByZero
                                  : a == 0x80000000 && sb == -1 ? 0x7FFFFFFF
                                                                : static_cast<uint32_t>(sa / sb)};
    case SModI32: return sim::ScalarOutcome{b == 0 ? divideByZero : sb == -1 ? 0 : static_cast<uint32_t>(sa % sb)};
    case SMulHiU32: return sim::ScalarOutcome{(uint64_t{a} * b) >> 32};
    // The shift is done on the unsigned product and the cast keeps the upper word: -1 * 1 gives
    // 0xFFFFFFFF.
    case SMulHiI32: return sim::ScalarOutcome{static_cast<uint32_t>(static_cast<uint64_t>(sa * sb) >> 32)};
    case SLshl1AddU32: return shiftAdd(1);
    case SLshl2AddU32: return shiftAdd(2);
    case SLshl3AddU32: return shiftAdd(3);
    case SLshl4AddU32: return shiftAdd(4);
    default: return std::nullopt;
    }
}

// Every scalar operation the model folds, against the simulated GPU's scalar unit, or where it runs no such
// instruction against the definition: the value, and SCC where both write it.
TEST_F(AluFoldEntryTest, ScalarOperationsAgreeWithTheSimulator) {
    std::mt19937_64 random(11);
    const uint32_t operands = SweepOperands(2000);
    std::set<std::string> simulated, byDefinition;
    // Walks the opcodes by number and relies on the enum's order: a scalar opcode placed at or
    // after VAdd3U32 would go uncompared.
    for (uint32_t number = 0; number < ToUnderlying(VAdd3U32); ++number) {
        const McOp op = static_cast<McOp>(number);
        const McOpInfo& info = OpInfo(op);
        if ((info.kind != McKind::Sop1 && info.kind != McKind::Sop2) || info.dstSize == 0) {
            continue;
        }
        const uint32_t sources = info.kind == McKind::Sop1 ? 1 : 2;
        uint32_t failures = 0;
        // One instruction serves the whole sweep of an opcode; its sources are overwritten for
        // each operand set.
        McInst* inst = Create(op);
        for (uint32_t n = 0; n < operands && failures < 5; ++n) {
            uint64_t values[2] = {};
            for (uint32_t i = 0; i < sources; ++i) {
                const uint32_t bytes = info.SrcWidth(i) == 8 ? 8 : 4;
                values[i] = RandomOperand(random, bytes, false);
                inst->AssignSrc(i, bytes == 8 ? McValue::Imm64(values[i]) : McValue(static_cast<uint32_t>(values[i])));
            }
            // An opcode the model declines is no failure here; its sweep just ends. One declined
            // at the first operands shows up in neither of the printed counts.
            if (!emu.EvalByType(*inst)) {
                break;
            }
            // The scalar unit reads signed sources sign-extended.
            const bool isSigned = info.srcType == McDataType::Signed;
            auto widened = [&](uint32_t i) {
                return sim::Extended(values[i], info.SrcWidth(i) == 8 ? 8 : 4, isSigned);
            };
            // For a one-source operation the second value is still the 0 it was initialised with,
            // which widens to 0 at either width.
            sim::AluLane lane{.a = widened(0), .b = widened(1)};
            sim::ScalarOutcome outcome;
            try {
                outcome = sim::EvaluateScalar(op, info.dstSize, lane);
                // Reached only when the simulator did not fault, so the set holds opcodes that ran
                // at least once. A later fault of the same opcode then depends on its operands and
                // is reported below.
                simulated.insert(info.mnemonic);
            } catch (const sim::GpuFault&) {
                EXPECT_FALSE(simulated.contains(info.mnemonic)) << info.mnemonic << " faults on some operands";
                // The definition writes its SCC into lane.flag, the same place the simulator uses,
                // so the comparison below is the same for both.
                auto defined = ScalarDefinition(op, values[0], values[1], lane.flag);
                ASSERT_TRUE(defined) << info.mnemonic << " has neither a simulation nor a definition";
                outcome = *defined;
                byDefinition.insert(info.mnemonic);
            }
            const uint64_t mask = info.dstSize >= 8 ? ~uint64_t{0} : LowMask<uint64_t>(8 * info.dstSize);
            const bool valueAgrees = (emu.result.value & mask) == (outcome.value & mask);
            // SCC is compared only where the outcome says the operation writes it; otherwise the
            // flag has no meaning.
            const bool sccAgrees = !outcome.setsScc || emu.result.carry == lane.flag;
            if (!valueAgrees || !sccAgrees) {
                ++failures;
                ADD_FAILURE() << info.mnemonic << std::hex << " (" << values[0] << ", " << values[1] << "): model "
                              << emu.result.value << " scc " << emu.result.carry << ", simulator " << outcome.value
                              << " scc " << lane.flag;
            }
        }
    }
    std::printf("%zu scalar operations compared with the simulated GPU, %zu with their definitions\n", simulated.size(),
                byDefinition.size());
}

// Every vector compare the model folds, under every condition and mode, against the simulated GPU: the compares take
// the program's mode, whose denormal fields the simulated mode word shares.
TEST_F(AluFoldEntryTest, VectorComparesAgreeWithTheSimulator) {
    std::mt19937_64 random(12);
    const uint32_t operands = SweepOperands(1024);
    uint32_t comparedOps = 0;
    for (uint32_t number = ToUnderlying(VCmpClassF16); number <= ToUnderlying(VCmpU64); ++number) {
        const McOp op = static_cast<McOp>(number);
        const McOpInfo& info = OpInfo(op);
        const bool isFloat = info.srcType == McDataType::Float;
        const bool isClass = op == VCmpClassF16 || op == VCmpClassF32 || op == VCmpClassF64;
        uint32_t failures = 0;
        McInst* inst = Create(op);
        // Leaves the denormal handling open, so that the mode put in the layout below decides it.
        inst->AsVectorAlu()->denormMode = DenormMode::Any;
        bool folded = false;
        for (uint32_t n = 0; n < operands && failures < 5; ++n) {
            // Float compares draw from every condition after 0, integer ones only up to LessEqual.
            // A class test has no condition and gives 0 here, so the next line must pick its case
            // before taking the remainder by lastCond.
            const uint32_t lastCond = isClass ? 0 : isFloat ? kMcCondCount - 1 : ToUnderlying(McCond::LessEqual);
            const auto cond = static_cast<McCond>(isClass ? 0 : 1 + random() % lastCond);
            inst->SetConditionCode(cond);
            uint64_t values[2];
            for (uint32_t i = 0; i < 2; ++i) {
                const uint32_t bytes = info.SrcWidth(i);
                // The second source of a class test is a mask of classes, so it gets ten random
                // bits rather than a number.
                values[i] = isClass && i == 1 ? random() & 0x3FF : RandomOperand(random, bytes, isFloat);
                inst->AssignSrc(i, bytes == 8 ? McValue::Imm64(values[i]) : McValue(static_cast<uint32_t>(values[i])));
            }
            // 397 is odd and so shares no factor with 1024: any 1024 consecutive n visit each mode
            // value once, in the order 0, 397, 794, 167 and so on.
            const uint32_t mode = (n * 397) % 1024;
            compiler.GetLayout().floatMode = mode & 0xFF;
            compiler.GetLayout().ieeeMode = sim::mode_field::kIeee.Get(mode);
            if (!emu.EvalByType(*inst)) {
                break;
            }
            folded = true;
            sim::DecodedInst decoded;
            decoded.op = op;
            decoded.cond = cond;
            decoded.srcCount = 2;
            const bool isSigned = info.srcType == McDataType::Signed;
            // Only integer sources may be sign-extended; a float's bits must reach the simulator
            // unchanged, with zeros above.
            sim::AluLane lane{.a = sim::Extended(values[0], info.SrcWidth(0), isSigned && !isFloat),
                              .b = sim::Extended(values[1], info.SrcWidth(1), isSigned && !isFloat)};
            bool simulated;
            if (isFloat) {
                simulated = sim::FloatUnit(isa, mode, decoded).Compare(lane);
            } else {
                simulated = isSigned ? sim::Holds<int64_t>(cond, lane.a, lane.b) : sim::Holds(cond, lane.a, lane.b);
            }
            if (emu.result.carry != simulated) {
                ++failures;
                ADD_FAILURE() << info.mnemonic << " condition " << int(ToUnderlying(cond)) << std::hex << " ("
                              << values[0] << ", " << values[1] << ") mode " << mode << ": model " << emu.result.carry
                              << ", simulator " << simulated;
            }
        }
        // Adds one for an opcode that folded at least one operand set.
        comparedOps += folded;
    }
    compiler.GetLayout().floatMode = 0;
    compiler.GetLayout().ieeeMode = false;
    // Guards against a sweep that passes because the model folded nothing; it changes when a
    // compare in this range gains or loses folding.
    EXPECT_EQ(comparedOps, 12u);
}

// The scalar compares under each condition they fold, against the simulated GPU's.
TEST_F(AluFoldEntryTest, ScalarComparesAgreeWithTheSimulator) {
    std::mt19937_64 random(13);
    for (McOp op : {SCmpI32, SCmpU32}) {
        const bool isSigned = op == SCmpI32;
        McInst* inst = Create(op);
        uint32_t failures = 0;
        for (uint32_t n = 0; n < SweepOperands(2000) && failures < 5; ++n) {
            const auto cond = static_cast<McCond>(1 + random() % ToUnderlying(McCond::LessEqual));
            const uint32_t a = static_cast<uint32_t>(RandomOperand(random, 4, false));
            // Two random words are seldom equal, so one time in eight b repeats a, which exercises
            // the conditions that depend on equality.
            const uint32_t b = random() % 8 == 0 ? a : static_cast<uint32_t>(RandomOperand(random, 4, false));
            inst->SetConditionCode(cond);
            inst->AssignSrc(0, a);
            inst->AssignSrc(1, b);
            ASSERT_TRUE(emu.EvalByType(*inst)) << OpInfo(op).mnemonic;
            // One signed 64-bit comparison serves both opcodes, since either reading of 32 bits
            // fits: 0xFFFFFFFF widens to -1 for SCmpI32 and to 4294967295 for SCmpU32.
            const bool simulated =
                sim::Holds<int64_t>(cond, sim::Extended(a, 4, isSigned), sim::Extended(b, 4, isSigned));
            if (emu.result.carry != simulated) {
                ++failures;
                ADD_FAILURE() << OpInfo(op).mnemonic << " condition " << int(ToUnderlying(cond)) << std::hex << " ("
                              << a << ", " << b << "): model " << emu.result.carry << ", simulator " << simulated;
            }
        }
    }
}

// The same bits give opposite answers: 0xFFFFFFFF is -1 and less than 1 when signed, but the
// largest value when unsigned.
TEST_F(AluFoldEntryTest, ScalarComparesSetScc) {
    McInst* less = Make(SCmpI32, {0xFFFFFFFFu, 1u});
    less->SetConditionCode(McCond::Less);
    ASSERT_TRUE(emu.EvalByType(*less));
    EXPECT_TRUE(emu.result.carry);
    McInst* unsignedLess = Make(SCmpU32, {0xFFFFFFFFu, 1u});
    unsignedLess->SetConditionCode(McCond::Less);
    ASSERT_TRUE(emu.EvalByType(*unsignedLess));
    EXPECT_FALSE(emu.result.carry);
}

// Reversed forms swap their first two sources: VSubrevF32 of 1 and 3 is 3 - 1, and VLshlrevB32 of
// 4 and 1 is 1 << 4. Negating source 1 turns 1 + 3 into 1 - 3.
TEST_F(AluFoldEntryTest, VectorSourcesTakeTheirModifiersAndReversedFormsTheirOrder) {
    McInst* subrev = Make(VSubrevF32, {1.0f, 3.0f});
    ASSERT_TRUE(emu.EvalByType(*subrev));
    EXPECT_EQ(Low32(emu.result.value), F32(2.0f));
    McInst* shift = Make(VLshlrevB32, {4u, 1u});
    ASSERT_TRUE(emu.EvalByType(*shift));
    EXPECT_EQ(Low32(emu.result.value), 16u);
    McInst* negated = Make(VAddF32, {1.0f, 3.0f});
    negated->SetSrcNegated(1, true);
    ASSERT_TRUE(emu.EvalByType(*negated));
    EXPECT_EQ(Low32(emu.result.value), F32(-2.0f));
    // The high half of a known register, read with the sign-extend mark.
    McInst* high = Create(VMovB32);
    high->SetSrcSlice(0, Known({0x80010000, 0, 0, 0}), 2, 2, McExtension::Sign);
    ASSERT_TRUE(emu.EvalByType(*high));
    EXPECT_EQ(Low32(emu.result.value), 0xFFFF8001u);
    // A part of the second dword of a known pair comes from that dword, not the first.
    McInst* upper = Create(VMovB32);
    // Byte offset 6 is byte 2 of the second dword, so the slice reads 0x8001 from 0x80013333; the
    // first dword would have given 0x1111.
    upper->SetSrcSlice(0, Known({0x11112222, 0x80013333, 0, 0}, McOperandKind::VectorReg, 8), 6, 2, McExtension::Sign);
    ASSERT_TRUE(emu.EvalByType(*upper));
    EXPECT_EQ(Low32(emu.result.value), 0xFFFF8001u);
    // A register without a known constant is not foldable.
    McInst* unknown = Make(VMovB32, {Input()});
    EXPECT_FALSE(emu.EvalByType(*unknown));
}

// What an instruction leaves open it takes from the program's mode register.
TEST_F(AluFoldEntryTest, OpenModesComeFromTheProgram) {
    // The integers are raw bits, so this adds the smallest denormal to itself: 2 if denormals are
    // kept, 0 if either the inputs or the result are flushed.
    McInst* sum = Make(VAddF32, {1u, 1u});
    sum->AsVectorAlu()->denormMode = DenormMode::Any;
    compiler.GetLayout().floatMode = 0x30;  // Single denormals kept on input and result.
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 2u);
    // The layout still keeps denormals here, so the zero shows that a mode set on the instruction
    // wins over the program's.
    sum->AsVectorAlu()->denormMode = DenormMode::FlushOutput;
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 0u);
    compiler.GetLayout().floatMode = 0;
    sum->AsVectorAlu()->denormMode = DenormMode::Any;
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 0u);

    // Singles just above 1 are 2^-23 apart, so 2^-30 is far less than half a step: rounding up
    // gives 0x3F800001, rounding to nearest gives 1.0.
    McInst* rounded = Make(VAddF32, {1.0f, F32(0x1p-30f)});
    rounded->AsVectorAlu()->roundMode = McRounding::Any;
    compiler.GetLayout().floatMode = 1;  // Singles round up.
    ASSERT_TRUE(emu.EvalByType(*rounded));
    EXPECT_EQ(Low32(emu.result.value), 0x3F800001u);
    rounded->AsVectorAlu()->roundMode = McRounding::NearestEven;
    ASSERT_TRUE(emu.EvalByType(*rounded));
    EXPECT_EQ(Low32(emu.result.value), F32(1.0f));
}

// A lane mask has one bit per lane, while folding yields one value for all of them. All ones
// selects source 2 and all zeros source 1; a mask of 1 would need both, so it is refused. A known
// 8-byte mask operand follows the same rule as an immediate.
TEST_F(AluFoldEntryTest, LaneMaskSourcesMustBeUniform) {
    McInst* select = Make(VCndmaskB32, {McValue::Imm64(~uint64_t{0}), 11u, 22u});
    ASSERT_TRUE(emu.EvalByType(*select));
    EXPECT_EQ(Low32(emu.result.value), 22u);
    select->AssignSrc(0, McValue::Imm64(0));
    ASSERT_TRUE(emu.EvalByType(*select));
    EXPECT_EQ(Low32(emu.result.value), 11u);
    select->AssignSrc(0, McValue::Imm64(1));
    EXPECT_FALSE(emu.EvalByType(*select));
    McInst* known = Make(VCndmaskB32, {Known({~0u, ~0u, 0, 0}, McOperandKind::VirtualLaneMask, 8), 11u, 22u});
    ASSERT_TRUE(emu.EvalByType(*known));
    EXPECT_EQ(Low32(emu.result.value), 22u);
}

// NotEqual holds when an operand is a NaN, Equal fails even for a NaN against itself, and the two
// zeros are equal. For VCmpClassF32 the second source is the class mask, where bit 0 selects a
// signalling NaN. VCmpxF32 is not folded at all.
TEST_F(AluFoldEntryTest, VectorComparesAnswerInTheCarry) {
    const uint32_t nan = 0x7FC00000, signalling = 0x7F800001;
    auto compare = [&](McOp op, McCond cond, uint32_t a, uint32_t b) {
        McInst* inst = Make(op, {a, b});
        inst->SetConditionCode(cond);
        return inst;
    };
    McInst* unordered = compare(VCmpF32, McCond::NotEqual, nan, F32(1.0f));
    ASSERT_TRUE(emu.EvalByType(*unordered));
    EXPECT_TRUE(emu.result.carry);
    McInst* equal = compare(VCmpF32, McCond::Equal, nan, nan);
    ASSERT_TRUE(emu.EvalByType(*equal));
    EXPECT_FALSE(emu.result.carry);
    McInst* zeros = compare(VCmpF32, McCond::Equal, 0x80000000, 0);
    ASSERT_TRUE(emu.EvalByType(*zeros));
    EXPECT_TRUE(emu.result.carry);
    // In the program's IEEE mode a signalling NaN tests as quiet; a denormal that is flushed tests as a zero.
    McInst* quietened = compare(VCmpClassF32, McCond::Never, signalling, 0x1);
    compiler.GetLayout().ieeeMode = true;
    ASSERT_TRUE(emu.EvalByType(*quietened));
    EXPECT_FALSE(emu.result.carry);
    compiler.GetLayout().ieeeMode = false;
    // The same instruction is evaluated again after only the layout has changed, so the answer
    // must not be kept from the first time.
    ASSERT_TRUE(emu.EvalByType(*quietened));
    EXPECT_TRUE(emu.result.carry);
    McInst* denormal = compare(VCmpClassF32, McCond::Never, 1, 0x80);
    denormal->AsVectorAlu()->denormMode = DenormMode::FlushBoth;
    ASSERT_TRUE(emu.EvalByType(*denormal));
    EXPECT_FALSE(emu.result.carry);
    McInst* integer = compare(VCmpI32, McCond::Less, 0xFFFFFFFF, 1);
    ASSERT_TRUE(emu.EvalByType(*integer));
    EXPECT_TRUE(emu.result.carry);
    EXPECT_FALSE(emu.EvalByType(*compare(VCmpxF32, McCond::Equal, 0, 0)));
}

}  // namespace
}  // namespace yub::sc
