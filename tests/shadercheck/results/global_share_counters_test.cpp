// UAV counters of programs of the device-side translator, which the driver keeps in the global data share: each
// program's results and final counters are compared, and a planted twin that counts otherwise is caught.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct CountingShader {
    const char* name;
    const char* text;
    // Parts of the text and what each twin puts in their place.
    std::vector<std::pair<const char*, const char*>> twins;
};

const CountingShader kShaders[] = {
    {"an append and a consume where the program starts",
     R"(cs_5_0; dcl_uav_structured_opc u1, 4; dcl_uav_structured_opc u2, 4; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u1
        imm_atomic_consume r0.y, u2; ishl r1.x, vThreadIDInGroup.x, l(3); store_raw u0.xy, r1.x, r0.xyxx; ret)",
     {{"imm_atomic_consume r0.y, u2", "imm_atomic_consume r1.y, u2; imm_atomic_consume r0.y, u2"}}},
    // Only the lanes that reach the consume count, wherever the arms before it left them.
    {"a consume after arms that part the lanes",
     R"(cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_structured_opc u2, 4; dcl_uav_raw u1
        dcl_input vThreadIDInGroup.x; dcl_temps 3; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2)
        and r0.z, cb0[0].x, l(15); ult r0.y, vThreadIDInGroup.x, r0.z; if_nz r0.y; mov r1.x, l(1); else
        mov r1.x, l(2); endif; imm_atomic_consume r2.x, u2; imad r1.x, r2.x, l(4), r1.x; store_raw u1.x, r0.x, r1.x
        ret)",
     {{"if_nz r0.y; mov r1.x, l(1); else", "if_nz r0.y; mov r1.x, l(1); imm_atomic_consume r2.y, u2; else"}}},
    {"an append inside a loop of some lanes",
     R"(cs_5_0; dcl_uav_structured u3, 4; dcl_uav_raw u1; dcl_input vThreadIDInGroup.x; dcl_temps 3
        dcl_thread_group 16, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); and r0.y, vThreadIDInGroup.x, l(3)
        mov r1.xy, l(0, 0, 0, 0); loop; uge r0.z, r1.y, r0.y; breakc_nz r0.z; imm_atomic_alloc r2.x, u3
        iadd r1.x, r1.x, r2.x; iadd r1.y, r1.y, l(1); endloop; store_raw u1.x, r0.x, r1.x; ret)",
     {{"uge r0.z, r1.y, r0.y", "ult r0.z, r0.y, r1.y"}}},
};

TEST(GlobalShareCounters, AreComparedThroughTheDeviceTranslator) {
    for (const CountingShader& shader : kShaders) {
        SCOPED_TRACE(shader.name);
        const std::vector<uint32_t> right = dxbc::Assemble(shader.text);
        std::vector<std::vector<uint32_t>> twins;
        for (const auto& [from, to] : shader.twins) {
            twins.push_back(PlantedDeviceIl(Replaced(shader.text, from, to)));
        }
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            for (uint32_t level : {0u, 2u}) {
                for (uint32_t seed = 1; seed <= 3; ++seed) {
                    SCOPED_TRACE(testing::Message()
                                 << "generation " << generation << ", level " << level << ", seed " << seed);
                    const CheckSettings settings{
                        .generation = generation, .level = level, .seed = seed, .deviceTranslator = true};
                    const CheckResult result = CheckShader(right, settings);
                    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
                    for (size_t i = 0; i < twins.size(); ++i) {
                        CheckSettings planted = settings;
                        planted.il = twins[i];
                        const CheckResult wrong = CheckShader(right, planted);
                        EXPECT_EQ(wrong.verdict, Verdict::Mismatch)
                            << shader.twins[i].second << ": " << wrong.ToString();
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
