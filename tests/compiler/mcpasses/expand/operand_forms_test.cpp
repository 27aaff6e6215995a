// Shifts in the operand order that a generation lacks, rewritten into the reversed form, and the 16-bit multiplies
// into 32 bits rewritten into multiply-adds; the shifts run against host arithmetic.

#include <random>

#include "compiler/mcpasses/expand/expand_visitor.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

struct Shift {
    McOp opcode;
    McOp reversed;
    uint32_t bits;
    uint64_t (*reference)(uint64_t value, uint32_t count);
};

constexpr Shift kShifts[] = {
    {VLshlB16, VLshlrevB16, 16, [](uint64_t x, uint32_t n) { return uint64_t(uint16_t(x << (n & 15))); }},
    {VLshrB16, VLshrrevB16, 16, [](uint64_t x, uint32_t n) { return uint64_t(uint16_t(x) >> (n & 15)); }},
    {VAshrI16, VAshrrevI16, 16, [](uint64_t x, uint32_t n) { return uint64_t(uint16_t(int16_t(x) >> (n & 15))); }},
    {VLshlB32, VLshlrevB32, 32, [](uint64_t x, uint32_t n) { return uint64_t(uint32_t(x) << (n & 31)); }},
    {VLshrB32, VLshrrevB32, 32, [](uint64_t x, uint32_t n) { return uint64_t(uint32_t(x) >> (n & 31)); }},
    {VAshrI32, VAshrrevI32, 32, [](uint64_t x, uint32_t n) { return uint64_t(uint32_t(int32_t(x) >> (n & 31))); }},
    {VLshlB64, VLshlrevB64, 64, [](uint64_t x, uint32_t n) { return x << (n & 63); }},
    {VLshrB64, VLshrrevB64, 64, [](uint64_t x, uint32_t n) { return x >> (n & 63); }},
    {VAshrI64, VAshrrevI64, 64, [](uint64_t x, uint32_t n) { return uint64_t(int64_t(x) >> (n & 63)); }},
};

class OperandForms : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Generations, OperandForms, testing::Values(13, 14, 15, 16));

// By a count in a register and by a constant count, where the generation has the forward form and where it does not.
TEST_P(OperandForms, ShiftsEqualHostArithmetic) {
    std::mt19937_64 random(99);
    std::vector<std::pair<uint64_t, uint32_t>> cases;
    for (uint32_t count : {0u, 1u, 7u, 31u, 32u, 33u, 63u, 64u}) {
        for (uint64_t value : {0ull, ~0ull, 1ull << 63, 0x80000000ull, 0x123456789abcdef0ull}) {
            cases.emplace_back(value, count);
        }
    }
    while (cases.size() % sim::kWaveLanes != 0) {
        cases.emplace_back(random(), uint32_t(random() % 80));
    }
    for (const Shift& shift : kShifts) {
        const uint32_t dwords = shift.bits == 64 ? 2 : 1;
        const bool half = shift.bits == 16;
        for (const std::optional<uint32_t> constant : {std::optional<uint32_t>(), std::optional<uint32_t>(13)}) {
            SCOPED_TRACE(testing::Message() << OpInfo(shift.opcode).mnemonic << (constant ? " by 13" : ""));
            ExpandedProgram p(GetParam());
            // The 16-bit shifts come with the 16-bit arithmetic.
            if (!p.isa.IsOpcodeAvailable(shift.opcode)) {
                break;
            }
            const McValue value = half ? p.Input(Vgpr(0)).Half(0) : p.Input(Vgpr(0, dwords));
            const McValue count = constant ? McValue(*constant) : half ? p.Input(Vgpr(2)).Half(0) : p.Input(Vgpr(2));
            const McValue result = p.Op(shift.opcode, {value, count});
            McInst* inst = result.Def();
            p.StoreVector(result, 4);
            ASSERT_TRUE(p.Build());
            // The same instruction, with the count first, where the forward form has no encoding.
            const bool reversed = !p.isa.HasHwOpcode(shift.opcode);
            EXPECT_TRUE(inst->Is(reversed ? shift.reversed : shift.opcode));
            std::vector<std::vector<uint32_t>> laneInputs;
            for (const auto& [v, n] : cases) {
                laneInputs.push_back({uint32_t(v), uint32_t(v >> 32), n});
            }
            const auto results = p.RunLanes(laneInputs, 4, dwords);
            for (size_t i = 0; i < cases.size(); ++i) {
                const uint32_t n = constant ? *constant : cases[i].second;
                uint64_t got = results[i][0] | (dwords == 2 ? uint64_t{results[i][1]} << 32 : 0);
                got = half ? got & 0xffff : got;
                ASSERT_EQ(got, shift.reference(cases[i].first, n))
                    << std::hex << cases[i].first << " by " << std::dec << n;
            }
        }
    }
}

// Sources read from the upper halves of their registers: each half keeps its offset as it changes position, and the
// other half of each register does not reach the result.
TEST_P(OperandForms, UpperHalvesMoveWithTheirSources) {
    std::mt19937_64 random(7);
    for (const Shift& shift : kShifts) {
        if (shift.bits != 16) {
            continue;
        }
        SCOPED_TRACE(OpInfo(shift.opcode).mnemonic);
        ExpandedProgram p(GetParam());
        if (!p.isa.IsOpcodeAvailable(shift.opcode)) {
            break;
        }
        const McValue result = p.Op(shift.opcode, {p.Input(Vgpr(0)).Half(1), p.Input(Vgpr(2)).Half(1)});
        p.StoreVector(result, 4);
        ASSERT_TRUE(p.Build());
        std::vector<std::pair<uint32_t, uint32_t>> cases;
        std::vector<std::vector<uint32_t>> laneInputs;
        while (cases.size() < sim::kWaveLanes) {
            const auto value = uint32_t(random()), count = uint32_t(random() % 20);
            cases.emplace_back(value >> 16, count);
            laneInputs.push_back({value, uint32_t(random()), (count << 16) | uint32_t(random() & 0xffff)});
        }
        const auto results = p.RunLanes(laneInputs, 4, 1);
        for (size_t i = 0; i < cases.size(); ++i) {
            ASSERT_EQ(results[i][0] & 0xffff, shift.reference(cases[i].first, cases[i].second))
                << std::hex << cases[i].first << " by " << std::dec << cases[i].second;
        }
    }
}

// No generation encodes the 16-bit multiplies into 32 bits; the multiply-add of zero takes over the result.
TEST_P(OperandForms, SixteenBitMultipliesBecomeMultiplyAdds) {
    for (const auto& [mul, mad] : {std::pair(VMulU32U16, VMadU32U16), std::pair(VMulI32I16, VMadI32I16)}) {
        McProgram p(GetParam());
        const McValue x = p.Input(), y = p.Input();
        McInst* multiply = p.b.EmitInst(mul, {McDst::Vector()}, {x.Half(1), y.Half(0)});
        multiply->AsVectorAlu()->clamp = true;
        McOperand* result = multiply->GetDst();
        EXPECT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_FALSE(multiply->IsLive());
        McInst* replacement = result->def;
        ASSERT_TRUE(replacement->Is(mad));
        for (const auto& [i, expected] : {std::pair(0u, x.Half(1)), std::pair(1u, y.Half(0))}) {
            EXPECT_EQ(replacement->GetSrc(i), expected.operand);
            EXPECT_EQ(replacement->GetSrcByteOffset(i), expected.offset);
            EXPECT_EQ(replacement->GetSrcAccessSize(i), expected.size);
        }
        EXPECT_TRUE(replacement->Src(2).IsImmediate(0));
        EXPECT_TRUE(replacement->AsVectorAlu()->clamp);
    }
}

}  // namespace
}  // namespace yub::test
