// Level queries of a cube whose quads point at two faces, each row or column of a quad at one: every generation's own
// level matches, and twins whose level lies too far below it are caught on each, as is one that loses the steps. And
// of a 2D texture where every quad has a lane at an infinity, so that the quads may go more ways than the run holds:
// each lane's level is still compared.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// On each generation that reads textures the query matches, and each twin, the query with `from` replaced by it, is
// caught.
void ExpectMatchAndTwinsCaught(const std::string& query, const std::string& from, std::span<const std::string> twins) {
    const std::vector<uint32_t> right = dxbc::Assemble(query);
    for (const uint32_t generation : {1u, 4u, 5u, 6u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        const CheckSettings settings{.generation = generation};
        const CheckResult result = CheckShader(right, settings);
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        for (const std::string& twin : twins) {
            CheckSettings planted = settings;
            const std::vector<uint32_t> il = PlantedIl(right, Replaced(query, from, twin), generation);
            planted.il = il;
            const CheckResult wrong = CheckShader(right, planted);
            EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << twin << ": " << wrong.ToString();
        }
    }
}

// Each column of a quad points at one face (+x on the left, +z on the right), and steps down it; or each row (+x above,
// +y below), and steps across it. The unclamped level lands in r2.y.
const char* const kQueries[] = {
    R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texturecube (float,float,float,float) t1
       dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3; ftou r0.x, v0.x
       and r0.x, r0.x, l(1); utof r0.x, r0.x; mul r1.z, r0.x, l(3.0); mul r1.y, v0.y, l(0.0625); mov r1.x, l(1.0)
       lod r2.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.xyzw, r2.xyzw; ret)",
    R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texturecube (float,float,float,float) t1
       dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3; ftou r0.y, v0.y
       and r0.y, r0.y, l(1); utof r0.y, r0.y; mul r1.y, r0.y, l(3.0); mul r1.z, v0.x, l(0.0625); mov r1.x, l(1.0)
       lod r2.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.xyzw, r2.xyzw; ret)",
};

TEST(CubeLevels, OfQuadsOnTwoFacesAreBoundedFromBelow) {
    const char* const kLevelQuery = "lod r2.xyzw, r1.xyzx, t1.xyzw, s0";
    // Six levels down, past what the shortest step on a face allows; and the level of a quad whose lanes stand still.
    const std::string kTwins[] = {
        std::string(kLevelQuery) + "; add r2.y, r2.y, l(-6.0)",
        "lod r2.xyzw, l(1.0, 0.25, 0.25, 0), t1.xyzw, s0",
    };
    for (const char* query : kQueries) {
        SCOPED_TRACE(query);
        ExpectMatchAndTwinsCaught(query, kLevelQuery, kTwins);
    }
}

// The first lane of each quad stands at +infinity in x, so that in every quad some steps across and down meet it and
// others do not: each quad may go several ways, far more over the block than the run goes.
TEST(PartlyInfiniteLevels, OfEveryQuadAreComparedLaneByLane) {
    const std::string query = R"(ps_5_0; dcl_sampler s0, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_temps 4; mul r0.xy, v0.xyxx, l(0.03125, 0.0625, 0, 0); ftou r3.xy, v0.xyxx
        and r3.xy, r3.xyxx, l(1, 1, 0, 0); ieq r3.xy, r3.xyxx, l(0, 0, 0, 0); and r3.x, r3.x, r3.y
        movc r1.x, r3.x, l(0x7F800000), r0.x; mov r1.y, r0.y; lod r2.xyzw, r1.xyxx, t0.xyzw, s0
        mov o0.xyzw, r2.xyzw; ret)";
    const std::string kOutput = "mov o0.xyzw, r2.xyzw";
    // Right of the first quad, where the run no longer goes each way of each quad: a finite level far above what any
    // choice of the steps gives, and -infinity, which none gives.
    const std::string kRight = "lt r3.z, l(2.0), v0.x; ";
    const std::string kTwins[] = {
        kRight + "movc r2.y, r3.z, l(3.0), r2.y; " + kOutput,
        kRight + "movc r2.y, r3.z, l(0xFF800000), r2.y; " + kOutput,
    };
    ExpectMatchAndTwinsCaught(query, kOutput, kTwins);
}

}  // namespace
}  // namespace yub::test
