// Half-precision code with and without the sub-dword packing, allocated, assembled and run on the simulated core.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mcanalysis/allocation_check.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/regalloc/allocator.h"
#include "compiler/mcpasses/subdword/sub_dword_packing.h"
#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McOp;

// The order here fixes the order of the halves and so their weights in the sum: the low and high
// results of the first opcode weigh 1 and 2, those of the last 64 and 128.
constexpr McOp kOpcodes[] = {VAddF16, VMulF16, VMaxF16, VMinF16};
constexpr uint32_t kPairs = std::size(kOpcodes);

// Four operations on the low halves of two registers and the same four on their high halves, all live at once, then
// widened and summed with weights that tell each apart.
struct HalfProgram {
    // The order of steps matters. Packing works on lowered code, and the values are recorded after
    // both passes but before allocation, so that the check afterwards compares only what the
    // allocator did.
    HalfProgram(uint32_t generation, bool pack) : p(generation) {
        const McValue a = p.Input(McDst::Fixed(McOperandKind::VectorReg, 0));
        const McValue b = p.Input(McDst::Fixed(McOperandKind::VectorReg, 1));
        std::vector<McValue> halves;
        for (const McOp opcode : kOpcodes) {
            // Slice takes a byte offset and a byte size: (0, 2) is bits 0 to 15 of the register
            // and (2, 2) is bits 16 to 31, as HalfInputs lays them out.
            halves.push_back(p.b.EmitTo(McDst::Vector(), opcode, a.Slice(0, 2), b.Slice(0, 2)));
            halves.push_back(p.b.EmitTo(McDst::Vector(), opcode, a.Slice(2, 2), b.Slice(2, 2)));
        }
        McValue sum = 0.0f;
        float weight = 1.0f;
        // Widening starts only after all eight halves are computed, which is what keeps them live
        // together. The sum is h0 + 2*h1 + 4*h2 and so on up to 128*h7, so swapping h0 and h1
        // changes it wherever the two differ.
        for (const McValue& half : halves) {
            const McValue wide = p.b.EmitTo(McDst::Vector(), VCvtF32F16, half);
            sum = p.b.EmitTo(McDst::Vector(), VMadF32, wide, weight, sum);
            weight *= 2.0f;
        }
        // Kept as a pointer into the program held by p, because its number is read after
        // allocation to find the register that holds the sum.
        result = sum.operand;
        p.func.MarkInst(sum.Def());
        McLoweringVisitor::Create(p.compiler)->Run();
        if (pack) {
            packed = SubDwordPackingPass(p.compiler).Run();
        }
        const McValueRecord& before = RecordValues(p.func);
        status = p.compiler.RunGuarded([&] { RunRegisterAllocator(p.func); });
        faults = CheckAllocatedValues(p.func, before);
    }

    uint32_t Count(McOp opcode) const {
        uint32_t n = 0;
        for (const McBlock* block : p.func.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                n += inst->Is(opcode) ? 1 : 0;
            }
        }
        return n;
    }

    // One past the highest vector register written, not a count of distinct ones: a two-dword
    // destination at register 3 gives 5, even if registers 0 to 2 are never written. Registers
    // that are only read do not count, and destination slots may be null.
    uint32_t VectorRegisters() const {
        uint32_t end = 0;
        for (const McBlock* block : p.func.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                for (const McOperand* dst : inst->Dsts()) {
                    if (dst && dst->Is(McOperandKind::VectorReg)) {
                        end = std::max<uint32_t>(end, dst->number + dst->Dwords());
                    }
                }
            }
        }
        return end;
    }

    AllocatedProgram p;
    McOperand* result = nullptr;
    bool packed = false;
    ScStatus status = ScStatus::Ok;
    std::string faults;
};

// Rebiases the exponent from 127 to 15 and cuts the fraction from 23 bits to 10 without rounding.
// For -0.75 the sign is 0x8000, the exponent 126 - 127 + 15 = 14 and the fraction 0x200, which
// gives 0xBA00. Nonzero inputs must lie in the normal range of a half; HalfInputs stays between -2
// and 4.
uint16_t Half(float value) {
    // Values that a half holds exactly: small multiples of 1/4.
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // Zero has an exponent field of 0, which would rebias to -112 and spill into the other bits.
    // Negative zero compares equal too and becomes plain zero.
    if (value == 0.0f) {
        return 0;
    }
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t fraction = (bits >> 13) & 0x3ffu;
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | fraction);
}

// Two registers of two halves each, different in every lane.
sim::WaveStart HalfInputs() {
    sim::WaveStart start;
    for (uint32_t r = 0; r < 2; ++r) {
        sim::LaneWords words{};
        for (uint32_t lane = 0; lane < words.size(); ++lane) {
            // Low halves repeat every 17 lanes and high halves every 13, so a pair recurs only
            // after 221 lanes. The terms in r keep the two registers apart: in lane 0, register 1
            // holds -0.25 and -1.5 where register 0 holds -1 and -2.
            const float low = 0.25f * static_cast<float>((lane + 3 * r) % 17) - 1.0f;
            const float high = 0.5f * static_cast<float>((lane * 7 + r) % 13) - 2.0f;
            words[lane] = Half(low) | (uint32_t{Half(high)} << 16);
        }
        start.vgprs[r] = words;
    }
    return start;
}

class SubDwordPackingRun : public testing::TestWithParam<uint32_t> {};

// Where the generation encodes packed adds the halves become them; elsewhere they share registers half by half.
TEST_P(SubDwordPackingRun, PackedHalvesTakeFewerRegistersAndComputeTheSame) {
    const uint32_t generation = GetParam();
    HalfProgram plain(generation, false);
    HalfProgram packed(generation, true);
    ASSERT_EQ(plain.status, ScStatus::Ok);
    ASSERT_EQ(packed.status, ScStatus::Ok);
    EXPECT_EQ(plain.faults, "");
    EXPECT_EQ(packed.faults, "") << PrintMc(packed.p.func);
    EXPECT_TRUE(packed.packed);
    if (HwOpcode(packed.p.isa.Generation(), VPkAddF16) != kNoHwOpcode) {
        EXPECT_EQ(packed.Count(VPkAddF16), kPairs) << PrintMc(packed.p.func);
        EXPECT_EQ(packed.Count(VAddF16), 0u);
    }
    // Eight halves are live at once, so two to a register they need four registers instead of
    // eight.
    EXPECT_LT(packed.VectorRegisters(), plain.VectorRegisters());

    ASSERT_TRUE(plain.p.AssembleWithEncoders());
    ASSERT_TRUE(packed.p.AssembleWithEncoders()) << PrintMc(packed.p.func);
    const sim::WaveStart start = HalfInputs();
    const sim::WaveResult plainRun = plain.p.Run(start);
    const sim::WaveResult packedRun = packed.p.Run(start);
    // The two allocations may put the sum in different registers, so each run is indexed by its
    // own result, after a check that the register exists.
    ASSERT_GT(plainRun.vgprs.size(), static_cast<size_t>(plain.result->number));
    ASSERT_GT(packedRun.vgprs.size(), static_cast<size_t>(packed.result->number));
    EXPECT_EQ(packedRun.vgprs[packed.result->number], plainRun.vgprs[plain.result->number]);
    // Equality is allowed because sharing registers by halves need not remove an instruction.
    EXPECT_LE(packedRun.instructions, plainRun.instructions);
    RecordProperty("vector_registers",
                   std::to_string(plain.VectorRegisters()) + " -> " + std::to_string(packed.VectorRegisters()));
}

// A multiply-add of a half that went into the high half of another register reads it there, and adds into its
// addend's register, which still holds a value that is read afterwards.
TEST_P(SubDwordPackingRun, AMultiplyAddOfAMovedHalfComputesTheSame) {
    struct MadProgram {
        MadProgram(uint32_t generation, bool pack) : p(generation) {
            const McValue a = p.Input(McDst::Fixed(McOperandKind::VectorReg, 0));
            const McValue b = p.Input(McDst::Fixed(McOperandKind::VectorReg, 1));
            const McValue low = p.b.EmitTo(McDst::Vector(), VAddF16, a.Slice(0, 2), b.Slice(0, 2));
            const McValue high = p.b.EmitTo(McDst::Vector(), VMulF16, a.Slice(2, 2), b.Slice(2, 2));
            const McValue addend = p.b.EmitTo(McDst::Vector(), VSubF16, a.Slice(0, 2), b.Slice(2, 2));
            // The moved half is source 0, which the byte offset check below relies on.
            const McValue product = p.b.EmitTo(McDst::Vector(), VMadF16, high, low, addend);
            McValue sum = p.b.EmitTo(McDst::Vector(), VCvtF32F16, product);
            float weight = 2.0f;
            // Reading all three again after the multiply-add keeps them live across it. The sum is
            // product + 2*low + 4*high + 8*addend, so an addend overwritten too early shows up in
            // the result.
            for (const McValue& half : {low, high, addend}) {
                sum = p.b.EmitTo(McDst::Vector(), VMadF32, p.b.EmitTo(McDst::Vector(), VCvtF32F16, half), weight, sum);
                weight *= 2.0f;
            }
            result = sum.operand;
            p.func.MarkInst(sum.Def());
            McLoweringVisitor::Create(p.compiler)->Run();
            if (pack) {
                SubDwordPackingPass(p.compiler).Run();
            }
            const McValueRecord& before = RecordValues(p.func);
            status = p.compiler.RunGuarded([&] { RunRegisterAllocator(p.func); });
            faults = CheckAllocatedValues(p.func, before);
        }
        AllocatedProgram p;
        McOperand* result = nullptr;
        ScStatus status = ScStatus::Ok;
        std::string faults;
    };
    MadProgram plain(GetParam(), false);
    MadProgram packed(GetParam(), true);
    ASSERT_EQ(packed.status, ScStatus::Ok);
    EXPECT_EQ(packed.faults, "") << PrintMc(packed.p.func);
    uint32_t macs = 0;
    for (const McBlock* block : packed.p.func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            // The remainder picks the half within a dword: offsets 2 and 6 are high halves, 0 and
            // 4 low ones. The program has a single half multiply-add, hence exactly one match.
            macs += inst->Is(VMacF16) && inst->GetSrcByteOffset(0) % 4 == 2 ? 1 : 0;
        }
    }
    EXPECT_EQ(macs, 1u) << PrintMc(packed.p.func);
    ASSERT_TRUE(plain.p.AssembleWithEncoders());
    ASSERT_TRUE(packed.p.AssembleWithEncoders()) << PrintMc(packed.p.func);
    const sim::WaveStart start = HalfInputs();
    const sim::WaveResult plainRun = plain.p.Run(start);
    const sim::WaveResult packedRun = packed.p.Run(start);
    ASSERT_GT(packedRun.vgprs.size(), static_cast<size_t>(packed.result->number));
    EXPECT_EQ(packedRun.vgprs[packed.result->number], plainRun.vgprs[plain.result->number]);
}

INSTANTIATE_TEST_SUITE_P(Generations, SubDwordPackingRun, testing::Values(15u, 16u));

}  // namespace
}  // namespace yub::test
