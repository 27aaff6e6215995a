// Unsigned quotients and remainders by constants agree on the GPU with the interpreter's exact arithmetic, on dividends
// at the quotients' boundaries: on a machine generation, whose lowering divides by constants, and on a VLIW one, where
// the simplifier turns the quotients and remainders into shifts, masks and multiply-highs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::IrOp;

std::vector<uint32_t> Divisors() {
    std::set<uint32_t> divisors{0, 7, 641, 0x80000001, 0xFFFFFFFF};
    for (uint32_t d = 1; d <= 64; ++d) {
        divisors.insert(d);
    }
    for (int k = 1; k < 32; ++k) {
        const uint32_t power = uint32_t{1} << k;
        divisors.insert({power - 1, power, power + 1});
    }
    return {divisors.begin(), divisors.end()};
}

std::string Literal(std::initializer_list<uint64_t> words) {
    std::ostringstream text;
    text << "l(";
    for (const char* separator = ""; uint64_t word : words) {
        text << separator << "0x" << std::hex << static_cast<uint32_t>(word);
        separator = ", ";
    }
    text << ")";
    return text.str();
}

// Each of the eight threads takes the bases less its thread id: eight dividends up to each base. The bases are past
// twice the divisor, past its highest multiple, and at the ends of the range.
std::string ShaderOf(const std::array<uint32_t, 4>& d) {
    const auto pastDouble = [](uint32_t divisor) { return uint64_t{divisor} * 2 + 3; };
    const auto pastTop = [](uint32_t divisor) { return (divisor == 0 ? 0 : 0xFFFFFFFFull / divisor * divisor) + 3; };
    const std::string divisors = Literal({d[0], d[1], d[2], d[3]});
    return "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 6; dcl_thread_group 8, 1, 1\n"
           "ishl r3.x, vThreadIDInGroup.x, l(6); ineg r4.x, vThreadIDInGroup.x\n"
           "iadd r0, " +
           Literal({pastDouble(d[0]), pastDouble(d[1]), pastTop(d[2]), pastTop(d[3])}) + ", r4.xxxx\n" + "iadd r5, " +
           Literal({0xFFFFFFFF, 0x80000003, 7, pastTop(d[0])}) + ", r4.xxxx\n" + "udiv r1, r2, r0, " + divisors +
           "; store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16)\n"
           "store_raw u0.xyzw, r3.x, r2.xyzw; iadd r3.x, r3.x, l(16)\n"
           "udiv r1, r2, r5, " +
           divisors +
           "; store_raw u0.xyzw, r3.x, r1.xyzw; iadd r3.x, r3.x, l(16)\n"
           "store_raw u0.xyzw, r3.x, r2.xyzw";
}

int CountOf(const sc::ScCompiler& compiler, IrOp opcode) {
    int count = 0;
    for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
        count += static_cast<int>(std::ranges::count(block->Insts(), opcode, &sc::ScInst::Opcode));
    }
    return count;
}

void ExpectMatches(const std::array<uint32_t, 4>& divisors, bool& notBuilt) {
    const std::string text = ShaderOf(divisors);
    SCOPED_TRACE(text);
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    for (const CheckSettings& settings :
         {CheckSettings{.generation = 15, .level = 1}, CheckSettings{.generation = 5, .level = 2}}) {
        const CheckResult result = CheckShader(tokens, settings);
        notBuilt |= result.meetsNotBuilt;
        if (!result.meetsNotBuilt) {
            EXPECT_EQ(result.verdict, Verdict::Match) << settings.generation << ": " << result.ToString();
        }
    }
    // The general division, whose reciprocal estimate the constant forms need not, is gone.
    int reciprocals = -1;
    const CheckResult inspected = CheckShader(
        tokens, {.generation = 5,
                 .level = 2,
                 .compileOnly = true,
                 .stopAfter = "dead-code",
                 .atStop = [&](sc::ScCompiler& compiler) { reciprocals = CountOf(compiler, IrOp::RcpU32); }});
    if (!inspected.meetsNotBuilt) {
        EXPECT_EQ(reciprocals, 0) << inspected.ToString();
    }
}

TEST(ConstantDivision, AgreesWithExactArithmetic) {
    bool notBuilt = false;
    const std::vector<uint32_t> divisors = Divisors();
    // The same divisor in every channel, then four different ones, which the rules take channel by channel.
    for (uint32_t d : divisors) {
        ExpectMatches({d, d, d, d}, notBuilt);
        if (notBuilt) {
            GTEST_SKIP() << "level 1 meets a part of the compiler that is not built";
        }
    }
    for (size_t i = 0; i + 3 < divisors.size(); i += 4) {
        ExpectMatches({divisors[i], divisors[i + 1], divisors[i + 2], divisors[i + 3]}, notBuilt);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// Without the simplifier, but with the rules of division, the numbering walk still gives the divisions by the group's
// extents that split a thread's flat index the forms that the extents allow: the general divisions that stand in them
// go with the dead code, and the indices stay exact. Without those rules the general divisions stay.
TEST(ConstantDivision, ThreadIndicesTakeTheirConstantFormsWithoutTheSimplifier) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.xyz; dcl_input vThreadIDInGroupFlattened\n"
        "dcl_temps 2; dcl_thread_group 8, 3, 2\n"
        "imad r0.x, vThreadIDInGroup.z, l(100), vThreadIDInGroup.y; imad r0.x, r0.x, l(100), "
        "vThreadIDInGroup.x; ishl r1.x, vThreadIDInGroupFlattened, l(2); store_raw u0.x, r1.x, r0.x");
    for (bool rules : {false, true}) {
        SCOPED_TRACE(rules);
        std::vector<sc::Option> passes{sc::Option::EliminateDeadCode};
        if (rules) {
            passes.push_back(sc::Option::SimplifyIntegerDivision);
        }
        const CheckResult result = CheckShader(tokens, {.generation = 5, .level = 0, .passes = passes});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        int reciprocals = -1;
        CheckShader(tokens,
                    {.generation = 5,
                     .level = 0,
                     .passes = passes,
                     .compileOnly = true,
                     .stopAfter = "dead-code",
                     .atStop = [&](sc::ScCompiler& compiler) { reciprocals = CountOf(compiler, IrOp::RcpU32); }});
        if (rules) {
            EXPECT_EQ(reciprocals, 0);
        } else {
            EXPECT_GT(reciprocals, 0);
        }
    }
}

}  // namespace
}  // namespace yub::test
