#include <gtest/gtest.h>

#include <bit>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t F32(float v) {
    return std::bit_cast<uint32_t>(v);
}

class AluFoldEntryTest : public testing::Test, public test::McProgram {
protected:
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
        McOperand* operand = func.GetArena().New<McOperand>();
        operand->kind = kind;
        operand->size = size;
        operand->number = nextRegister_++;
        auto* record = func.GetArena().New<McConstValueRecord>();
        record->words = words;
        operand->SetInfo(record);
        return operand;
    }

    AluEmu emu{isa, &compiler};

private:
    int32_t nextRegister_ = 100;
};

struct ScalarCase {
    McOp op;
    uint32_t a, b;
    uint32_t value;
    bool scc;
};

TEST_F(AluFoldEntryTest, ScalarOperationsGiveTheirValueAndScc) {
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
    McInst* ff1 = Make(SFf1I32B64, {McValue::Imm64(0)});
    ASSERT_TRUE(emu.EvalByType(*ff1));
    EXPECT_EQ(Low32(emu.result.value), 0xFFFFFFFFu);
    // A bit set keeps the rest of its destination, which no source holds.
    EXPECT_FALSE(emu.EvalByType(*Make(SBitset1B32, {3u})));
}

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
    // A register without a known constant is not foldable.
    McInst* unknown = Make(VMovB32, {Input()});
    EXPECT_FALSE(emu.EvalByType(*unknown));
}

// What an instruction leaves open it takes from the program's mode register.
TEST_F(AluFoldEntryTest, OpenModesComeFromTheProgram) {
    McInst* sum = Make(VAddF32, {1u, 1u});
    sum->AsVectorAlu()->denormMode = DenormMode::Any;
    compiler.GetLayout().floatMode = 0x30;  // Single denormals kept on input and result.
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 2u);
    sum->AsVectorAlu()->denormMode = DenormMode::FlushOutput;
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 0u);
    compiler.GetLayout().floatMode = 0;
    sum->AsVectorAlu()->denormMode = DenormMode::Any;
    ASSERT_TRUE(emu.EvalByType(*sum));
    EXPECT_EQ(Low32(emu.result.value), 0u);

    McInst* rounded = Make(VAddF32, {1.0f, F32(0x1p-30f)});
    rounded->AsVectorAlu()->roundMode = McRounding::Any;
    compiler.GetLayout().floatMode = 1;  // Singles round up.
    ASSERT_TRUE(emu.EvalByType(*rounded));
    EXPECT_EQ(Low32(emu.result.value), 0x3F800001u);
    rounded->AsVectorAlu()->roundMode = McRounding::NearestEven;
    ASSERT_TRUE(emu.EvalByType(*rounded));
    EXPECT_EQ(Low32(emu.result.value), F32(1.0f));
}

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
