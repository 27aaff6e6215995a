// The inputs of a VLIW program: the clause that sets the vertex input registers before the fetch program loads them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

const char* const kVertexShader =
    "vs_4_0\n"
    "dcl_input v0.xyzw\n"
    "dcl_input v1.xy\n"
    "dcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\n"
    "mov o1.xyzw, v0.xyzw\n"
    "mul o0.xy, v1.xyxx, v0.wzww\n"
    "mov o0.zw, v0.xxxy\n"
    "ret\n";

// The microcode of the shader as the dump shows it, from the first control-flow word.
std::string Microcode(const CheckSettings& given, CheckResult& result) {
    std::ostringstream dump;
    CheckSettings settings = given;
    settings.dump = &dump;
    result = CheckShader(dxbc::Assemble(kVertexShader), settings);
    const std::string text = dump.str();
    const size_t at = text.find("== microcode");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// Asked for, the program first sets (0, 0, 0, 1) in each register that the fetch program loads and then calls it:
// what the fetch program loads replaces those values, and the results still match.
TEST(VliwStageInputsTest, VertexInputRegistersAreSetBeforeTheFetchProgramRuns) {
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        CheckSettings settings{.generation = generation, .passes = {sc::Option::InitVertexInputs}};
        CheckResult result;
        const std::string code = Microcode(settings, result);
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.detail;
        const size_t clause = code.find(" ALU ");
        const size_t call = code.find("MARKED_CALL");
        ASSERT_NE(clause, std::string::npos) << code;
        ASSERT_NE(call, std::string::npos) << code;
        EXPECT_LT(clause, call) << code;
        // Four moves for each of the two inputs, the last of each group writing 1.0 into w.
        const std::string init = code.substr(clause, call - clause);
        size_t moves = 0;
        for (size_t p = init.find("MOV "); p != std::string::npos; p = init.find("MOV ", p + 1)) {
            ++moves;
        }
        EXPECT_EQ(moves, 8u) << init;
        EXPECT_NE(init.find(".w, 1.0"), std::string::npos) << init;

        // Without the option the fetch program is still called first, and nothing sets its registers before.
        settings.passes.clear();
        const std::string plain = Microcode(settings, result);
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.detail;
        const size_t first = plain.find("\n0000 ");
        ASSERT_NE(first, std::string::npos) << plain;
        EXPECT_NE(plain.substr(first, plain.find('\n', first + 1) - first).find("MARKED_CALL"), std::string::npos)
            << plain;
    }
}

}  // namespace
}  // namespace yub::test
