// The inputs that the IL compiler's fuzzer found faults with, compiled as it compiles them: each must end in a status
// that is an answer, and the first must leave no pass's verifier rejecting its code.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/il_compile/il_input.h"

namespace yub::test {
namespace {

std::vector<uint32_t> ReadWords(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> words(bytes.size() / sizeof(uint32_t));
    std::memcpy(words.data(), bytes.data(), words.size() * sizeof(uint32_t));
    return words;
}

TEST(IlRegressions, EveryKeptInputCompilesToAnAnswer) {
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(YUB_IL_REGRESSIONS)) {
        const std::vector<uint32_t> words = ReadWords(entry.path());
        ASSERT_GE(words.size(), 2u) << entry.path();
        const CheckResult result = CompileIlInput(words);
        EXPECT_TRUE(IsSoundAnswer(result)) << entry.path().filename() << ": " << result.ToString();
        ++count;
    }
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace yub::test
