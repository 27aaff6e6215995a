// The memory options of the VLIW back end that no level turns on: folding a literal of an address into the access's
// offset (with the address read past the moves that copy it), and the acknowledgement sequence that the UAV-sync
// workaround writes after acknowledged view writes. Under each, every shader of the results table that matches
// without it still matches, at levels 0 and 2.

#include <gtest/gtest.h>

#include <string>

#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

CheckResult Checked(const std::vector<uint32_t>& tokens, const CheckSettings& settings) {
    try {
        return CheckShader(tokens, settings);
    } catch (const CheckResult& thrown) {
        return thrown;
    }
}

TEST(VliwMemoryOptionsTest, TheResultsTableMatchesUnderEachOption) {
    for (const sc::Option option : {sc::Option::FoldAddressOffsets, sc::Option::UavSyncWorkaround}) {
        for (const uint32_t generation : {1u, 5u}) {
            for (const uint32_t level : {0u, 2u}) {
                uint32_t matched = 0;
                for (const Case& shader : kCases) {
                    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(shader));
                    const CheckResult plain = Checked(tokens, {.generation = generation, .level = level});
                    if (plain.verdict != Verdict::Match) {
                        continue;
                    }
                    const CheckResult with =
                        Checked(tokens, {.generation = generation, .level = level, .passes = {option}});
                    EXPECT_EQ(with.verdict, Verdict::Match)
                        << shader.name << " on generation " << generation << " at level " << level << " under option "
                        << static_cast<int>(option) << ": " << with.ToString();
                    ++matched;
                }
                EXPECT_GT(matched, 0u) << generation << " " << level;
            }
        }
    }
}

// Random programs whose register arrays the level-2 allocation moves into registers, with addresses that are a
// register plus a literal: the fold changes their code, and each access still reaches its element once the array is
// in registers.
TEST(VliwMemoryOptionsTest, FoldedOffsetsReachTheirElementsInPromotedArrays) {
    for (const uint32_t seed : {107u, 154u, 187u, 214u, 286u}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(RandomShader(seed));
        for (const uint32_t generation : {1u, 5u}) {
            const CheckSettings plain{.generation = generation, .level = 2, .seed = seed};
            CheckSettings folded = plain;
            folded.passes = {sc::Option::FoldAddressOffsets};
            const CheckResult before = Checked(tokens, plain);
            const CheckResult after = Checked(tokens, folded);
            ASSERT_EQ(before.verdict, Verdict::Match) << seed << " on " << generation << ": " << before.ToString();
            EXPECT_EQ(after.verdict, Verdict::Match) << seed << " on " << generation << ": " << after.ToString();
            EXPECT_NE(after.figures.codeDigest, before.figures.codeDigest) << seed << " on " << generation;
        }
    }
}

}  // namespace
}  // namespace yub::test
