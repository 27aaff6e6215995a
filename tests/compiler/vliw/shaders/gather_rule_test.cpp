// Gathers under the legacy rule: from the texel that holds the point, in the legacy order of the texels.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

std::string Shader(const char* gather) {
    return std::string(
               "vs_4_1\n"
               "dcl_sampler s0, mode_default\n"
               "dcl_resource_texture2d (float,float,float,float) t0\n"
               "dcl_input_sgv v2.x, vertex_id\n"
               "dcl_output_siv o0.xyzw, position\n"
               "dcl_output o1.xyzw\n"
               "dcl_temps 2\n"
               "and r0.x, v2.x, l(3)\n"
               "ieq r0.y, r0.x, l(1)\n"
               "movc r1.xyzw, r0.yyyy, l(0.26, 0.3, 0, 0), l(0.51, 0.72, 0, 0)\n") +
           gather +
           "mov o1.xyzw, r0.xyzw\n"
           "mov o0.xyzw, l(0, 0, 0, 0)\n"
           "ret\n";
}

// The microcode of the shader as the dump shows it.
std::string Microcode(const std::string& text, CheckSettings settings, CheckResult& result) {
    std::ostringstream dump;
    settings.dump = &dump;
    result = CheckShader(dxbc::Assemble(text), settings);
    const std::string all = dump.str();
    const size_t at = all.find("== microcode");
    return at == std::string::npos ? std::string() : all.substr(at);
}

// The gather's fetch word as the dump shows it: its four words and the destination it names.
struct GatherWord {
    uint32_t words[4] = {};
    std::string dst;
};

GatherWord GatherOf(const std::string& code) {
    GatherWord out;
    const size_t line = code.rfind('\n', code.find("GATHER4"));
    std::istringstream in(code.substr(line + 1));
    std::string opcode;
    in >> std::hex >> out.words[0] >> out.words[1] >> out.words[2] >> out.words[3] >> opcode >> out.dst;
    return out;
}

// Under the legacy rule a gather moves by half a texel in x and y, so that it starts at the texel that holds the
// point, and keeps the texels in the legacy order: chip 4, which gathers in the order of the shader language, puts
// them back into that order, where the others take them as they come. Without the rule the offsets stay and the
// other chips reorder theirs.
TEST(VliwGatherRuleTest, ALegacyGatherMovesByHalfATexelAndKeepsTheLegacyOrder) {
    constexpr uint32_t kOffsetsMask = 0x7FFF;  // Offsets x, y and z: five bits each, in halves of a texel.
    const std::string shader = Shader("gather4 r0.xyzw, r1.xyzw, t0.xyzw, s0.x\n");
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        CheckResult result;
        const GatherWord plain = GatherOf(Microcode(shader, {.generation = generation}, result));
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.detail;
        const GatherWord legacy = GatherOf(Microcode(
            shader, {.generation = generation, .passes = {sc::Option::Fetch4UsesLegacyRule}, .compileOnly = true},
            result));
        EXPECT_FALSE(result.meetsNotBuilt) << generation << ": " << result.detail;
        EXPECT_EQ(plain.words[2] & kOffsetsMask, 0u) << generation;
        // Half a texel in x and y; z is cleared for a 2D texture.
        EXPECT_EQ(legacy.words[2] & kOffsetsMask, 1u | 1u << 5) << generation;
        EXPECT_EQ(plain.dst, generation == 4 ? "R1.xyzw," : "R1.yzxw,") << generation;
        EXPECT_EQ(legacy.dst, generation == 4 ? "R1.zxyw," : "R1.xyzw,") << generation;
    }
}

}  // namespace
}  // namespace yub::test
