// The colour targets of a pixel shader on the two VLIW lineages. The first exports each target under its own number
// and enables every target up to the highest; the second numbers its exports from 0 without gaps and enables just
// the targets written, and the hardware sends the k-th export to the k-th target enabled. Either way each target
// must receive its own colour on the simulated VLIW GPU.

#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/include/compile_output.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// A pixel shader that writes each of `targets` a colour of its own, and discards the pixels whose first input is
// below 0.5 when asked.
std::string ShaderWriting(const std::vector<uint32_t>& targets, bool discards) {
    std::string text = "ps_4_0\ndcl_input_ps linear v0.xyzw\n";
    for (uint32_t t : targets) {
        text += "dcl_output o" + std::to_string(t) + ".xyzw\n";
    }
    text += "dcl_temps 1\n";
    if (discards) {
        text += "lt r0.x, v0.x, l(0.5)\ndiscard_nz r0.x\n";
    }
    for (uint32_t t : targets) {
        const std::string scale = std::to_string(t + 2) + ".0";
        const std::string bias = std::to_string(10 * (t + 1)) + ".0";
        text += "mad o" + std::to_string(t) + ".xyzw, v0.wzyx, l(" + scale + ", " + scale + ", " + scale + ", " +
                scale + "), l(" + bias + ", 1.0, 2.0, 3.0)\n";
    }
    return text;
}

// The array bases of the colour exports of the microcode, in order.
std::vector<uint32_t> ColourExportBases(const std::string& dump) {
    std::vector<uint32_t> bases;
    std::istringstream lines(dump);
    bool microcode = false;
    for (std::string line; std::getline(lines, line);) {
        microcode = microcode || line.starts_with("== microcode");
        const size_t base = line.find(" BASE(");
        if (!microcode || line.find("EXPORT") == std::string::npos || line.find("TYPE(0)") == std::string::npos ||
            base == std::string::npos) {
            continue;
        }
        const uint32_t first = static_cast<uint32_t>(std::stoul(line.substr(base + 6)));
        const size_t burst = line.find(" BURST(");
        const uint32_t count =
            burst == std::string::npos ? 1 : static_cast<uint32_t>(std::stoul(line.substr(burst + 7)));
        for (uint32_t k = 0; k < count; ++k) {
            bases.push_back(first + k);
        }
    }
    return bases;
}

sc::ScVliwProgramInfo OutputRecord(const std::string& text, uint32_t generation) {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(text), {}, il), TranslateStatus::Ok);
    TestCompiler host(generation, sc::ShaderStage::Pixel);
    const std::vector<uint32_t> words(il.words.begin(), il.words.end());
    host.input.il = words;
    EXPECT_EQ(host.compiler.Compile(host.input, host.output), sc::ScStatus::Ok);
    return host.output.vliw;
}

TEST(VliwColourTargets, EachTargetGetsItsOwnColourThroughTheEnabledTargets) {
    const struct {
        std::vector<uint32_t> targets;
        bool discards;
    } cases[] = {
        {{0}, false}, {{0, 2}, false}, {{1, 3}, false}, {{3}, false}, {{0, 1, 2, 3}, false}, {{0, 2}, true},
    };
    for (const auto& c : cases) {
        const std::string text = ShaderWriting(c.targets, c.discards);
        uint32_t written = 0;
        for (uint32_t t : c.targets) {
            written |= 1u << t;
        }
        for (const uint32_t generation : {1u, 5u}) {
            const bool secondLineage = generation == 5;
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << text << "generation " << generation << ", level " << level);
                std::ostringstream dump;
                const CheckResult result =
                    CheckShader(dxbc::Assemble(text), {.generation = generation, .level = level, .dump = &dump});
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
                // The second lineage's exports are 0 to n - 1; the first's, the targets.
                std::vector<uint32_t> expected;
                for (uint32_t k = 0; k < c.targets.size(); ++k) {
                    expected.push_back(secondLineage ? k : c.targets[k]);
                }
                std::vector<uint32_t> bases = ColourExportBases(dump.str());
                std::ranges::sort(bases);
                EXPECT_EQ(bases, expected);
            }
            const sc::ScVliwProgramInfo info = OutputRecord(text, generation);
            const uint32_t highest = 31 - static_cast<uint32_t>(std::countl_zero(written));
            const uint32_t enabled = secondLineage ? written : (2u << highest) - 1;
            EXPECT_EQ(info.colorEnableMask, enabled) << text << "generation " << generation;
            uint32_t components = 0;
            for (uint32_t t = 0; t < 8; ++t) {
                components |= (enabled >> t & 1) != 0 ? 0xFu << (4 * t) : 0u;
            }
            EXPECT_EQ(info.colorComponentMask, components) << text << "generation " << generation;
        }
    }
}

}  // namespace
}  // namespace yub::test
