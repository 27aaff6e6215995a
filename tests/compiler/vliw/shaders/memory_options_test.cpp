// The memory options of the VLIW back end that no level turns on: folding a literal of an address into the access's
// offset (with the address read past the moves that copy it), and the acknowledgement sequence that the UAV-sync
// workaround writes after acknowledged view writes. Under each, every shader of the results table that matches
// without it still matches, at levels 0 and 2.

#include <gtest/gtest.h>

#include <string>

#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/check.h"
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

}  // namespace
}  // namespace yub::test
