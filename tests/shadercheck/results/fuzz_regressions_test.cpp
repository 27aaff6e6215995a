// The inputs that the compilers' fuzzers found faults with, compiled as each fuzzer compiles them: each must end in a
// status that is an answer, with no pass's verifier rejecting its code and only code emitted that decodes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/il_compile/il_input.h"
#include "tests/fuzz/shader_compile/shader_input.h"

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

}  // namespace
}  // namespace yub::test
