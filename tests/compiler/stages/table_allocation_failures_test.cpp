// Shaders of the results table compiled at level 2, the driver's level, with each of the client's allocations failed in
// turn: every failure ends the compile with OutOfMemory and gives back all but the pattern library, which the compiler
// keeps whole or not at all; the compile that is left alone gives the words of one that never failed.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/bits.h"
#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/compiled_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// One of each stage, and among the compute shaders those whose level-2 passes have the most to do: loops, a switch,
// an array in registers or in scratch memory, 64-bit values, a division's expansion, samples and shared memory.
constexpr std::string_view kSwept[] = {"Loop",
                                       "Switch",
                                       "IndexableTemporary",
                                       "Doubles",
                                       "IntegerDivide",
                                       "SampledTextures",
                                       "SharedMemoryWithBarrier",
                                       "VertexBranches",
                                       "PixelDiscardAndDerivatives",
                                       "GeometryInstancesAndStreams",
                                       "HullPhases",
                                       "DomainQuad"};

const Case& CaseNamed(std::string_view name) {
    const auto found = std::ranges::find(kCases, name, &Case::name);
    if (found == std::end(kCases)) {
        throw std::invalid_argument("no shader " + std::string(name) + " in the results table");
    }
    return *found;
}

struct SweptCase {
    std::string_view shader;
    uint32_t generation;
};

// Each shader on one generation, the generations in turn: a sweep takes some hundreds of compiles.
std::vector<SweptCase> SweptCases() {
    std::vector<SweptCase> cases;
    uint32_t generation = 13;
    for (std::string_view shader : kSwept) {
        cases.push_back({shader, generation});
        generation = generation == 16 ? 13 : generation + 1;
    }
    return cases;
}

class TableAllocationFailure : public testing::TestWithParam<SweptCase> {};
INSTANTIATE_TEST_SUITE_P(LevelTwo, TableAllocationFailure, testing::ValuesIn(SweptCases()),
                         [](const testing::TestParamInfo<SweptCase>& info) {
                             return std::string(info.param.shader) + "Generation" +
                                    std::to_string(info.param.generation);
                         });

TEST_P(TableAllocationFailure, EveryFailedAllocationGivesOutOfMemoryAndLeaksNothing) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(CaseNamed(GetParam().shader)));
    const CheckSettings settings{.generation = GetParam().generation, .level = 2, .compileOnly = true};
    // The checker names a compile that failed by the compiler's status.
    const std::string outOfMemory = "compiler status " + std::to_string(ToUnderlying(sc::ScStatus::OutOfMemory)) + " ";

    TestCompiler compiler(GetParam().generation);
    const size_t idleBlocks = compiler.client.LiveBlocks();
    std::vector<uint32_t> undisturbed;
    try {
        undisturbed = CompiledShader(tokens, settings, compiler).Words();
    } catch (const CheckResult& result) {
        FAIL() << result.ToString();
    }
    ASSERT_FALSE(undisturbed.empty());
    const size_t libraryBlocks = compiler.client.LiveBlocks() - idleBlocks;

    uint32_t count = 0;
    for (;; ++count) {
        // The library is built again in each compile, so that its build fails in turn too.
        compiler.compiler.ReleasePeepholeLibrary();
        compiler.client.FailAfter(count);
        try {
            const std::vector<uint32_t> words = CompiledShader(tokens, settings, compiler).Words();
            ASSERT_FALSE(compiler.client.HasFailed()) << "failing allocation " << count << " compiled";
            EXPECT_EQ(words, undisturbed);
            break;
        } catch (const CheckResult& result) {
            ASSERT_TRUE(compiler.client.HasFailed()) << result.ToString();
            ASSERT_TRUE(result.detail.starts_with(outOfMemory))
                << "failing allocation " << count << ": " << result.ToString();
        }
        compiler.compiler.Cleanup();
        const size_t live = compiler.client.LiveBlocks();
        ASSERT_TRUE(live == idleBlocks || live == idleBlocks + libraryBlocks)
            << "failing allocation " << count << ": " << live << " blocks live, " << idleBlocks << " idle, "
            << libraryBlocks << " in the library";
    }
    compiler.client.FailAfter(TestClient::kNever);
    EXPECT_GT(count, 10u);
}

}  // namespace
}  // namespace yub::test
