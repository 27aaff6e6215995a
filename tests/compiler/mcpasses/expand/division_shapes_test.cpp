// The shapes of the division expansions that their results on the simulated core do not show: which reciprocal
// they take, where they build control flow, how an immediate dividend is read, and the masks that they define.

#include <gtest/gtest.h>

#include <map>

#include "compiler/core/compiler.h"
#include "compiler/mc/debug/verify_mc.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McOp;

size_t CountBlocks(const McFunc& func) {
    size_t count = 0;
    for ([[maybe_unused]] McBlock* block : func.Blocks()) {
        ++count;
    }
    return count;
}

// With integer-division exceptions asked for, the reciprocal estimate of every register divisor flags them.
TEST(DivisionShapes, ReciprocalFollowsTheDivideExceptionOption) {
    for (const bool exceptions : {false, true}) {
        McProgram p(14);
        if (exceptions) {
            p.compiler.SetSupportedFlag(Option::IntegerDivideExceptions);
            p.compiler.SetEnabledFlag(Option::IntegerDivideExceptions);
        }
        p.b.Emit(VDivU32, p.Input(), p.Input());
        p.b.Emit(VModU64, p.Input(McDst::Vector(8)), p.Input(McDst::Vector(8)));
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountInsts(p.func, VRcpIflagF32), exceptions ? 2u : 0u);
        EXPECT_EQ(CountInsts(p.func, VRcpF32), exceptions ? 0u : 2u);
    }
}

// The 64-bit quotient by 0, 1 or a power of two is straight-line code; other divisors, and every remainder, build
// the if-regions. The scalar signed quotient keeps its scalar form for a positive power of two only.
TEST(DivisionShapes, WideDivisionsBuildRegionsOnlyForGeneralDivisors) {
    struct Case {
        McOp opcode;
        uint64_t divisor;
        bool regions;
    };
    const Case cases[] = {
        {VDivU64, 0, false},
        {VDivU64, 1, false},
        {VDivU64, uint64_t{1} << 40, false},
        {VDivU64, 3, true},
        {VDivU64, uint64_t{1} << 63, false},
        {VModU64, 8, true},
        {VDivI64, 0, false},
        {VDivI64, 0 - uint64_t{4}, true},
        {VDivI64, uint64_t{1} << 63, true},
        {SDivI64, 8, false},
        {SDivI64, 0 - uint64_t{4}, true},
        {SDivU64, uint64_t{1} << 63, false},
        {SDivU64, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.opcode).mnemonic << " by " << std::hex << c.divisor);
        McProgram p(14);
        const bool scalar = OpInfo(c.opcode).mnemonic[0] == 's';
        const McDst wide = scalar ? McDst::Scalar(8) : McDst::Vector(8);
        p.b.EmitTo(wide, c.opcode, p.Input(wide), McValue::Imm64(c.divisor));
        const size_t blocksBefore = CountBlocks(p.func);
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountBlocks(p.func) > blocksBefore, c.regions);
        EXPECT_EQ(CountInsts(p.func, IfWvI64) + CountInsts(p.func, IfThBit1) > 0, c.regions);
        // The general scalar form computes in vector registers and reads both words back.
        EXPECT_EQ(CountInsts(p.func, VReadfirstlaneB32), scalar && c.regions ? 2u : 0u);
        EXPECT_EQ(CountInsts(p.func, c.opcode), 0u);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// A dividend that needs a literal is moved into a register once; an inline constant is read where it is used.
TEST(DivisionShapes, ImmediateDividendTakesOneMoveUnlessInline) {
    for (const uint32_t dividend : {0x12345u, 5u}) {
        SCOPED_TRACE(dividend);
        McProgram p(14);
        p.b.Emit(VDivU32, dividend, p.Input());
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        size_t moves = 0, readers = 0;
        for (McInst* inst : p.body->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (inst->Src(i).IsImmediate() && inst->SrcImm(i) == dividend) {
                    ++(inst->Is(VMovB32) ? moves : readers);
                }
            }
        }
        const bool literal = dividend == 0x12345u;
        EXPECT_EQ(moves, literal ? 1u : 0u);
        // The quotient estimate, the remainder estimate and its compare read the dividend.
        EXPECT_EQ(readers, literal ? 0u : 3u);
    }
}

// Each division of doubles, and each IEEE division of floats, defines the mask of its scale step in a lane mask of its
// own, which its fused step reads: a fixed mask register, or one fixed number of lane mask, would be defined by every
// division and by any other mask that took its number, such as the compare that is made first here.
TEST(DivisionShapes, DivisionsKeepTheirScaleMasksApart) {
    struct Form {
        McOp division, scale, fused;
        uint32_t bytes;
        bool early;
    };
    for (const Form& form :
         {Form{VDivF64, VDivScaleF64, VDivFmasF64, 8, false}, Form{VDivIeeeF32, VDivScaleF32, VDivFmasF32, 4, true}}) {
        SCOPED_TRACE(OpInfo(form.division).mnemonic);
        McProgram p(14);
        const McValue other = p.b.CompareI32(McCond::Equal, p.Input(), 0);
        const McValue n = p.Input(McDst::Vector(form.bytes)), d = p.Input(McDst::Vector(form.bytes));
        p.b.Emit(form.division, n, d);
        p.b.Emit(form.division, d, n);
        p.b.Emit(VCndmaskB32, other, 0u, 1u);
        if (form.early) {
            ASSERT_TRUE(RunExpandVisitor(p.func, *McEarlyExpandVisitor::Create(p.compiler)));
        } else {
            ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        }
        std::map<int32_t, int> laneMaskDefs;
        for (McBlock* block : p.func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                for (uint32_t i = 0; i < inst->NumDsts(); ++i) {
                    const McOperand* dst = inst->GetDst(i);
                    if (dst && dst->Is(McOperandKind::VirtualLaneMask)) {
                        ++laneMaskDefs[dst->number];
                    }
                }
            }
        }
        EXPECT_EQ(laneMaskDefs.size(), 3u);
        for (const auto& [number, defs] : laneMaskDefs) {
            EXPECT_EQ(defs, 1) << "lane mask " << number;
        }
        size_t fused = 0;
        for (McInst* inst : p.body->Insts()) {
            if (inst->Is(form.fused)) {
                ++fused;
                const McInst* scale = inst->Src(3).Def();
                ASSERT_TRUE(scale && scale->Is(form.scale));
                EXPECT_EQ(inst->Src(3).operand, scale->GetDst(1));
            }
        }
        EXPECT_EQ(fused, 2u);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

}  // namespace
}  // namespace yub::test
