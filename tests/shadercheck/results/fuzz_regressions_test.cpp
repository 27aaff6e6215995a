// The inputs that the compilers' fuzzers found faults with, compiled as each fuzzer compiles them: each must end in a
// status that is an answer, with no pass's verifier rejecting its code and only code emitted that decodes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/il_compile/il_input.h"
#include "tests/fuzz/shader_compile/shader_input.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

std::vector<std::byte> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto data = std::as_bytes(std::span(bytes));
    return {data.begin(), data.end()};
}

TEST(FuzzRegressions, EveryKeptIlInputCompilesToAnAnswer) {
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(YUB_IL_REGRESSIONS)) {
        const std::vector<std::byte> bytes = ReadBytes(entry.path());
        std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
        std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
        ASSERT_GE(words.size(), 2u) << entry.path();
        const CheckResult result = CompileIlInput(words);
        EXPECT_TRUE(IsSoundAnswer(result)) << entry.path().filename() << ": " << result.ToString();
        ++count;
    }
    EXPECT_GT(count, 0u);
}

// Each kept input is a program that the whole compile takes: the fuzzer's reading of it gives a result.
TEST(FuzzRegressions, EveryKeptShaderInputCompilesToAnAnswer) {
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(YUB_SHADER_REGRESSIONS)) {
        const std::optional<CheckResult> result = CompileShaderInput(ReadBytes(entry.path()));
        ASSERT_TRUE(result) << entry.path().filename() << " is not read as a program";
        EXPECT_TRUE(IsSoundAnswer(*result)) << entry.path().filename() << ": " << result->ToString();
        ++count;
    }
    EXPECT_GT(count, 0u);
}

// A whole trial of each kept input, run as well as compiled, ends in a verdict: the checker throws nothing of its own.
TEST(FuzzRegressions, EveryKeptShaderInputRunsToAVerdict) {
    for (const auto& entry : std::filesystem::directory_iterator(YUB_SHADER_REGRESSIONS)) {
        const std::optional<ShaderInput> shader = ReadShaderInput(ReadBytes(entry.path()));
        ASSERT_TRUE(shader) << entry.path().filename() << " is not read as a program";
        EXPECT_NO_THROW(CheckShader(shader->tokens, shader->settings)) << entry.path().filename();
    }
}

// A program short of what its kind of register or declaration has is given a verdict that says so: where it compiles,
// nothing is compared with its code; where the checker cannot read it, it fails with the reason.
TEST(FuzzRegressions, AProgramShortOfWhatItsRunNeedsGetsAVerdict) {
    struct Case {
        std::string_view text;
        Verdict verdict;
        std::string_view detail;
    };
    const Case cases[] = {
        {"ps_5_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; mov o0, v.xyzw", Verdict::Compiled,
         "it names a register by fewer indices than its kind has, in each of 8 draws of its inputs"},
        {"cs_5_0; dcl_uav_raw u0; dcl_constantbuffer cb0[1100000], immediateIndexed; dcl_thread_group 1, 1, 1\n"
         "store_raw u0.x, l(0), cb0[0].x",
         Verdict::Compiled, "it declares a resource too large to give it"},
        {"vs_5_0; dcl_input v; dcl_output_siv o0.xyzw, position; mov o0, l(0, 0, 0, 1)", Verdict::Failed,
         "an input declaration names no register"},
        {"cs_5_0; dcl_uav_raw u0; dcl_resource_raw t; dcl_thread_group 1, 1, 1; store_raw u0.x, l(0), l(1)",
         Verdict::Failed, "a resource declaration lacks an index or a word of its kind"},
    };
    for (const Case& c : cases) {
        CheckResult result;
        ASSERT_NO_THROW(result = CheckShader(dxbc::Assemble(c.text), {.generation = 14})) << c.text;
        EXPECT_EQ(result.verdict, c.verdict) << c.text << ": " << result.ToString();
        EXPECT_EQ(result.detail, c.detail) << c.text;
    }
    // A version token of no stage.
    std::vector<uint32_t> tokens = dxbc::Assemble(cases[0].text);
    dxbc::version_token::kProgramType.Set(tokens[0], static_cast<dxbc::ProgramType>(7));
    const CheckResult unknown = CheckShader(tokens, {.generation = 14});
    EXPECT_EQ(unknown.verdict, Verdict::Failed);
    EXPECT_EQ(unknown.detail, "unknown program type 7");
}

}  // namespace
}  // namespace yub::test
