// The algebraic rules at level 1: each shader computes the same as the interpreter, and the operation that a rule takes
// away is gone from the IR once the values are numbered.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::IrOp;

struct Case {
    const char* name;
    // Reads r0 from the input, computes r1 and r2.
    const char* body;
    IrOp gone;  // No instruction of this opcode is left; None where only the results are compared.
};

constexpr Case kCases[] = {
    {"AddOfZero", "iadd r1.xyzw, r0.xyzw, l(0, 0, 0, 0)", IrOp::AddI32},
    {"OrOfZero", "or r1.xy, l(0, 0, 0, 0), r0.xyxx", IrOp::Or},
    {"XorOfZero", "xor r1.xyzw, r0.xyzw, l(0, 0, 0, 0)", IrOp::Xor},
    {"AndWithAllOnes", "and r1.xyzw, r0.xyzw, l(-1, -1, -1, -1)", IrOp::And},
    {"AndWithZero", "and r1.xyzw, r0.xyzw, l(0, 0, 0, 0)", IrOp::And},
    {"ShiftByZero", "ishl r1.x, r0.x, l(0); ushr r1.y, r0.y, l(0); ishr r1.z, r0.z, l(0)", IrOp::ShrI32},
    {"ShiftOfZero", "ushr r1.xyzw, l(0, 0, 0, 0), r0.xyzw", IrOp::ShrU32},
    // A product of a power of two is a shift, of 1 a move and of 0 the zero.
    {"MultiplyByEight", "imul null, r1.xyzw, r0.xyzw, l(8, 8, 8, 8)", IrOp::MulLoI32},
    {"MultiplyByOne", "umul null, r1.xy, r0.xyxx, l(1, 1, 1, 1)", IrOp::MulLoU32},
    {"MultiplyByZero", "imul null, r1.xyzw, l(0, 0, 0, 0), r0.xyzw", IrOp::MulLoI32},
    {"MultiplyChannels", "imul null, r1.xyzw, r0.xyzw, l(1, 0, 2, 0x80000000)", IrOp::MulLoI32},
    // Compares of an operand with itself, and selects of one value.
    {"EqualToItself", "ieq r1.xyzw, r0.xyzw, r0.xyzw", IrOp::CmpEqI32},
    {"UnsignedAboveItself", "ult r1.xyzw, r0.xyzw, r0.xyzw; uge r2.xyzw, r0.xyzw, r0.xyzw", IrOp::CmpGtU32},
    {"SignedAtLeastItself", "ige r1.xyzw, r0.yxwz, r0.yxwz", IrOp::CmpGeI32},
    {"SelectOfOneValue", "movc r1.xyzw, r0.xyzw, r0.yyyy, r0.yyyy", IrOp::SelectEqI32},
    // A value that an arm's branch tests is zero in that arm, and not zero in the other.
    {"ZeroInItsArm", R"(iadd r2.x, r0.x, l(1)
        if_z r2.x
          ieq r1.x, r2.x, l(0)
        else
          ine r1.x, r2.x, l(0)
        endif)",
     IrOp::CmpEqI32},
    {"EqualThroughExclusiveOr", R"(xor r2.x, r0.x, l(5)
        if_z r2.x
          ieq r1.x, r0.x, l(5)
          iadd r1.y, r0.x, l(1)
        endif)",
     IrOp::CmpEqI32},
    // A sample at level zero needs no level.
    {"SampleAtLevelZero",
     "sample_l r1.xyzw, r0.xyxx, t1.xyzw, s0, l(-0.0); sample_l r2.xyzw, r0.zwzz, t1.xyzw, s0, l(0)",
     IrOp::SampleLodIndexed},
    // Where x ^ 5 is not zero, x may be zero all the same.
    {"NotZeroThroughExclusiveOr", R"(iadd r2.y, r0.x, l(1)
        xor r2.x, r2.y, l(5)
        if_nz r2.x
          ieq r1.x, r2.y, l(0)
          ine r1.y, r2.y, l(0)
        endif)",
     IrOp::None},
};

std::string ShaderOf(const Case& row) {
    return std::string(R"(cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_resource_raw t0
        dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_input vThreadIDInGroup.x
        dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4); ld_raw r0.xyzw, r3.x, t0.xyzw
        mov r1.xyzw, l(0, 0, 0, 0); mov r2.xyzw, l(0, 0, 0, 0)
)") + row.body +
           "\nstore_raw u0.xyzw, r3.x, r1.xyzw; store_raw u1.xyzw, r3.x, r2.xyzw";
}

int CountOf(const sc::ScCompiler& compiler, IrOp opcode) {
    int count = 0;
    for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
        count += static_cast<int>(std::ranges::count(block->Insts(), opcode, &sc::ScInst::Opcode));
    }
    return count;
}

TEST(AlgebraicRules, TakeAwayWhatTheyDecide) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(ShaderOf(row));
        int left = -1;
        const CheckResult inspected = CheckShader(
            tokens, {.level = 1, .compileOnly = true, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                         left = CountOf(compiler, row.gone);
                     }});
        if (inspected.meetsNotBuilt) {
            GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
        }
        if (row.gone != IrOp::None) {
            EXPECT_EQ(left, 0) << inspected.ToString();
        }
        for (uint32_t generation : {13u, 15u}) {
            const CheckResult split =
                CheckShader(tokens, {.generation = generation, .level = 1, .passes = {sc::Option::SplitIntoScalars}});
            EXPECT_EQ(split.verdict, Verdict::Match) << "split " << generation << ": " << split.ToString();
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1});
            EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
        }
    }
}

// The first VLIW lineage shifts one value at a time, reading the value at the w component of the source's swizzle. The
// rows of the constant table reach the shifts through copies, which leave the other components as they were, so a
// shift by 0 (or by 32) that becomes a move must read the shifted component in its written channel.
TEST(AlgebraicRules, ShiftsOfOneValueMoveTheShiftedComponent) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(vs_4_0
        dcl_immediateConstantBuffer { {9, 0, 11, 12}, {-5, 6, 7, 8} }
        dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 3
        mov r0.xyzw, icb[0].wzyx; mov r1.y, icb[1].w
        ishr r2.x, r0.x, l(0); ushr r2.y, r1.y, l(32); ishl r2.z, r0.y, l(0); ishl r2.w, r1.y, l(0)
        mov o0.xyzw, v0.xyzw; mov o1.xyzw, r2.xyzw)");
    for (uint32_t generation : {1u, 4u}) {
        SCOPED_TRACE(generation);
        int shifts = -1;
        const CheckResult inspected = CheckShader(tokens, {.generation = generation,
                                                           .level = 1,
                                                           .compileOnly = true,
                                                           .stopAfter = "ssa",
                                                           .atStop = [&](sc::ScCompiler& compiler) {
                                                               shifts = CountOf(compiler, IrOp::Shl) +
                                                                        CountOf(compiler, IrOp::ShrU32) +
                                                                        CountOf(compiler, IrOp::ShrI32);
                                                           }});
        if (inspected.meetsNotBuilt) {
            GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
        }
        EXPECT_EQ(shifts, 0) << inspected.ToString();
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
    }
}

// Dot products where the IL's IEEE flag need not be honoured, so that they are legacy ones (a zero factor gives a zero
// product). Those with a unit vector, or a power of two in its place, end as moves of one channel.
constexpr Case kDotCases[] = {
    {"DotWithAUnitVector", "itof r2, r0; dp4 r1.x, r2.xyzw, l(0, 0, 1.0, 0); dp4 r1.y, l(0, 1.0, 0, 0), r2.xyzw",
     IrOp::MadLegacyF32},
    {"DotWithAScaledUnitVector", "itof r2, r0; dp3 r1.x, r2.xyzw, l(0, 0, 4.0, 0); dp3 r1.y, r2.xyzw, l(0, 0.5, 0, 0)",
     IrOp::MadLegacyF32},
    // A fourth term that is a zero of either source drops out; -0 does not.
    {"DotWithAZeroFourthTerm",
     "itof r2, r0; dp4 r1.z, r2.xyzw, l(1.0, 2.0, 3.0, 0); dp4 r1.w, l(0.5, 2.0, 3.0, 0x80000000), r2.xyzw",
     IrOp::None},
    // The same power of two, or its negation, in every term goes to the output scale; 1 and 3 stay.
    {"DotWithOnePowerOfTwo",
     "itof r2, r0; dp3 r1.x, r2.xyzw, l(2.0, 2.0, 2.0, 7.0); dp4 r1.y, l(-0.5, -0.5, -0.5, -0.5), r2.xyzw; "
     "dp4 r1.z, r2.xyzw, l(3.0, 3.0, 3.0, 3.0); dp3 r1.w, r2.xyzw, l(1.0, 1.0, 1.0, 1.0)",
     IrOp::None},
};

TEST(AlgebraicRules, TakeDotProductsApart) {
    const std::vector<sc::Option> nonIeee{sc::Option::AllowNonIeee};
    for (const Case& row : kDotCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(ShaderOf(row));
        int left = -1;
        const CheckResult inspected = CheckShader(
            tokens, {.level = 1,
                     .passes = nonIeee,
                     .compileOnly = true,
                     .stopAfter = "ssa",
                     .atStop = [&](sc::ScCompiler& compiler) {
                         left = CountOf(compiler, row.gone) + CountOf(compiler, IrOp::MulLegacyF32) +
                                CountOf(compiler, IrOp::Dot3LegacyF32) + CountOf(compiler, IrOp::Dot4LegacyF32);
                     }});
        if (inspected.meetsNotBuilt) {
            GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
        }
        if (row.gone != IrOp::None) {
            EXPECT_EQ(left, 0) << inspected.ToString();
        }
        for (uint32_t generation : {13u, 15u}) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1, .passes = nonIeee});
            EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
        }
    }
}

// Float rules that need not keep IEEE exactness. r2 holds floats made from the input's integers, so that some are
// negative, some zero and none a NaN. The operation the rule takes away is gone, and the results are the interpreter's.
// Float rules that need not keep IEEE exactness. r2 holds floats made from the input's integers: some negative, some
// zero, none -0 or a NaN. Where the non-IEEE forms may differ from IEEE arithmetic (the sign of a zero product, the
// output scale of a zero), the operands keep off it, so that the results are the interpreter's.
constexpr Case kFloatCases[] = {
    {"AddOfTheNegation", "itof r2, r0; add r1.xyzw, r2.xyzw, -r2.xyzw", IrOp::AddF32},
    {"AddOfZero", "itof r2, r0; add r1.xyzw, l(0, 0, 0, 0), r2.xyzw; add r1.xy, r2.xyxx, l(-0.0, -0.0, 0, 0)",
     IrOp::AddF32},
    {"AddOfItself", "itof r2, r0; add r1.xyzw, r2.xyzw, r2.xyzw", IrOp::AddF32},
    // |x| + -x is no zero.
    {"AddOfTheNegatedMagnitude", "itof r2, r0; add r1.xyzw, |r2.xyzw|, -r2.xyzw", IrOp::None},
    {"MultiplyByOne",
     "itof r2, r0; mul r1.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0); mul r2.xyzw, l(-1.0, -1.0, -1.0, -1.0), r2",
     IrOp::MulLegacyF32},
    {"MultiplyByZero", "itof r2, r0; mul r1.xyzw, |r2.xyzw|, l(0, 0, 0, 0)", IrOp::MulLegacyF32},
    // Powers of two go to the output scale; 3 and 16 do not.
    {"MultiplyByPowersOfTwo",
     "itof r2, r0; mul r1.xy, r2.xyxx, l(4.0, 4.0, 0, 0); mul r1.zw, l(0, 0, 0.125, 0.5), r2.zzzw; "
     "mul r2.x, r2.x, l(3.0); mul r2.y, r2.y, l(16.0)",
     IrOp::None},
    {"MultiplyAddByZero", "itof r2, r0; mad r1.xyzw, r2.xyzw, l(0, 0, 0, 0), r2.wzyx", IrOp::MadLegacyF32},
    {"MultiplyAddWithoutAddend", "itof r2, r0; mad r1.xyzw, r2.xyzw, r2.wzyx, l(-0.0, -0.0, -0.0, -0.0)",
     IrOp::MadLegacyF32},
    {"MultiplyAddByOne",
     "itof r2, r0; mad r1.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0), r2.wzyx; "
     "mad r2.xyzw, l(-1.0, -1.0, -1.0, -1.0), r2.xyzw, r2.yxwz",
     IrOp::MadLegacyF32},
    // A multiply-add of constant factors is an add of their product, read from a literal of the program that holds it
    // or from a new one.
    {"MultiplyAddOfConstants",
     "itof r2, r0; add r3.xyzw, r2.xyzw, l(6.0, 6.0, -8.0, -8.0); "
     "mad r1.xyzw, l(2.0, 2.0, 2.0, 2.0), l(3.0, 3.0, 4.0, 4.0), r2.wzyx; "
     "mad r2.xy, l(2.0, 2.0, 0, 0), l(-3.0, -3.0, 0, 0), r3.xyxx; mul r2.zw, r2.zzzw, r3.zzzw",
     IrOp::MadLegacyF32},
    {"ExtremesOfOneValue", "itof r2, r0; max r1.xyzw, r2.xyzw, r2.xyzw; min r2.xyzw, r2.wzyx, r2.wzyx",
     IrOp::MaxLegacyF32},
    // max(x, -x) = |x|, min(x, -x) = -|x|.
    {"ExtremesOfTheNegation", "itof r2, r0; max r1.xyzw, r2.xyzw, -r2.xyzw; min r2.xyzw, -r2.wzyx, r2.wzyx",
     IrOp::MinLegacyF32},
    // The root of a negative number is a NaN, whose magnitude is no number at or above zero: what the signs of float
    // values say decides no extreme and no compare.
    {"SignsOfFloatValuesDecideNothing",
     "itof r2, r0; sqrt r2, r2; max r1.xy, |r2.xyxx|, l(0, 0, 0, 0); lt r1.zw, -|r2.zzzw|, l(0, 0, 1.0, 1.0); "
     "ge r2.xyzw, |r2.xyzw|, l(0, 0, 0, 0)",
     IrOp::None},
};

TEST(AlgebraicRules, TakeAwayFloatIdentities) {
    const std::vector<sc::Option> nonIeee{sc::Option::AllowNonIeee};
    for (const Case& row : kFloatCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(ShaderOf(row));
        int left = -1;
        std::string seen;
        const CheckResult inspected =
            CheckShader(tokens, {.level = 1,
                                 .passes = nonIeee,
                                 .compileOnly = true,
                                 .stopAfter = "ssa",
                                 .atStop = [&](sc::ScCompiler& compiler) {
                                     left = CountOf(compiler, row.gone);
                                     for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                                         for (const sc::ScInst* inst : block->Insts()) {
                                             seen += std::string(sc::NameOf(inst->Opcode())) + " ";
                                         }
                                     }
                                 }});
        if (inspected.meetsNotBuilt) {
            GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
        }
        if (row.gone != IrOp::None) {
            EXPECT_EQ(left, 0) << inspected.ToString() << seen;
        }
        for (uint32_t generation : {13u, 15u}) {
            for (const std::vector<sc::Option>& passes :
                 {nonIeee, std::vector<sc::Option>{},
                  std::vector<sc::Option>{sc::Option::AllowNonIeee, sc::Option::SplitIntoScalars},
                  std::vector<sc::Option>{sc::Option::SplitIntoScalars}}) {
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .level = 1, .passes = passes});
                EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
            }
        }
    }
}

// Strict instructions keep the flushing of denormals of the operations that rules replace. Where the compile keeps
// denormals, a multiply-add still flushes its results, and the add that it would become does not: r2 holds the
// smallest normals and a little more, so that the sums below are denormals. Where the compile flushes them, the
// operations flush a denormal that a move of it would keep: r2 holds denormals of either sign there.
constexpr Case kKeptDenormalCases[] = {
    {"MultiplyAddByOneToAnAdd",
     "and r2, r0, l(0x007FFFFF, 0x007FFFFF, 0x007FFFFF, 0x007FFFFF); "
     "or r2, r2, l(0x00800000, 0x00800000, 0x00800000, 0x00800000); "
     "mad r1.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0), l(-1.1754944e-38, -1.1754944e-38, -1.1754944e-38, -1.1754944e-38)",
     IrOp::None},
};

constexpr Case kFlushedDenormalCases[] = {
    {"AddOfZero", "add r1.xyzw, r2.xyzw, l(0, 0, 0, 0)", IrOp::None},
    {"MultiplyByOne", "mul r1.xy, r2.xyxx, l(1.0, 1.0, 1.0, 1.0); mul r1.zw, r2.zzzw, l(-1.0, -1.0, -1.0, -1.0)",
     IrOp::None},
    {"MultiplyByPowersOfTwo", "mul r1.xy, r2.xyxx, l(4.0, 4.0, 0, 0); mul r1.zw, l(0, 0, 0.5, 0.25), r2.zzzw",
     IrOp::None},
    {"ExtremesOfOneValue", "max r1.xy, r2.xyxx, r2.xyxx; min r1.zw, r2.zzzw, -r2.zzzw", IrOp::None},
    {"MultiplyAddByOne", "mad r1.xyzw, r2.xyzw, l(1.0, 1.0, 1.0, 1.0), l(0, 0, 0, 0)", IrOp::None},
};

TEST(AlgebraicRules, KeepTheFlushingOfDenormalsOnStrictInstructions) {
    const auto check = [](const Case& row, const std::vector<sc::Option>& passes) {
        SCOPED_TRACE(row.name);
        const std::string body =
            std::string("and r2, r0, l(0x807FFFFF, 0x807FFFFF, 0x807FFFFF, 0x807FFFFF); ") + row.body;
        const std::vector<uint32_t> tokens = dxbc::Assemble(ShaderOf({row.name, body.c_str(), row.gone}));
        for (uint32_t generation : {13u, 15u}) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1, .passes = passes});
            EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
        }
    };
    for (const Case& row : kKeptDenormalCases) {
        check(row, {sc::Option::KeepF32Denormals});
        check(row, {sc::Option::KeepF32Denormals, sc::Option::SplitIntoScalars});
    }
    for (const Case& row : kFlushedDenormalCases) {
        check(row, {});
        check(row, {sc::Option::SplitIntoScalars});
    }
}

}  // namespace
}  // namespace yub::test
