// UAV counters: those of programs of the device-side translator, which the driver keeps in the global data share, are
// compared with each program's results, and a planted twin that counts otherwise is caught; and on every road of the
// checker the index that a counter step gives each thread is compared with the GPU's for it, so that a twin that uses
// an index other than the one its thread was given, or whose threads step the counter otherwise, is caught.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/mc/isa/formats.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/isa/operand_codes.h"
#include "sim/gpu/isa/decoder.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/shadercheck/results/planted_sets.h"
#include "tests/shadercheck/results/planted_through_driver.h"
#include "tests/support/checker/check.h"
#include "tests/support/driver/driver_check.h"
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

// Each thread keeps its index in u0 and its id in the element of u1 at that index.
const CountingShader kIndexShaders[] = {
    {"an append",
     R"(cs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u1; ishl r1.x, vThreadIDInGroup.x, l(2)
        store_raw u0.x, r1.x, r0.x; store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x; ret)",
     // The index of the thread beside it, whose element it still writes; and every other thread stepping twice.
     {{"store_raw u0.x, r1.x, r0.x", "xor r0.y, r0.x, l(1); store_raw u0.x, r1.x, r0.y"},
      {"imm_atomic_alloc r0.x, u1",
       "and r0.z, vThreadIDInGroup.x, l(1); mov r0.x, l(0); if_nz r0.z; imm_atomic_alloc r0.x, u1; "
       "imm_atomic_alloc r0.w, u1; endif"}}},
    {"a consume in some threads",
     R"(cs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_thread_group 8, 1, 1; mov r0.x, l(7); ult r0.y, vThreadIDInGroup.x, l(5); if_nz r0.y
        imm_atomic_consume r0.x, u1; store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x; endif
        ishl r1.x, vThreadIDInGroup.x, l(2); store_raw u0.x, r1.x, r0.x; ret)",
     // The count before the step, not after it.
     {{"store_raw u0.x, r1.x, r0.x",
       "ult r0.y, vThreadIDInGroup.x, l(5); iadd r0.z, r0.x, l(1); "
       "movc r0.x, r0.y, r0.z, r0.x; store_raw u0.x, r1.x, r0.x"}}},
    // Steps both ways of one counter: the indices are those of the order in which the threads stepped.
    {"an append in some threads and a consume in the others",
     R"(cs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_thread_group 8, 1, 1; and r0.y, vThreadIDInGroup.x, l(1); if_nz r0.y; imm_atomic_alloc r0.x, u1; else
        imm_atomic_consume r0.x, u1; endif; ishl r1.x, vThreadIDInGroup.x, l(2); store_raw u0.x, r1.x, r0.x; ret)",
     // One thread keeps the index beside its own, which another thread that stepped its way has. (All of them
     // doing so would be a ranking of the steps that a whole wave takes at once.)
     {{"store_raw u0.x, r1.x, r0.x",
       "ieq r0.z, vThreadIDInGroup.x, l(1); and r0.z, r0.z, l(1); xor r0.y, r0.x, r0.z; store_raw u0.x, r1.x, r0.y"}}},
    // Each pixel keeps its index at its place in u0, and its place in the element of u1 at that index.
    {"an append in each pixel",
     R"(ps_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_temps 2; imm_atomic_alloc r0.x, u1; ftou r1.xy, v0.xyxx
        imad r1.x, r1.y, l(16), r1.x; ishl r1.x, r1.x, l(2); store_raw u0.x, r1.x, r0.x
        store_structured u1.x, r0.x, l(0), r1.x; utof o0.xyzw, r0.xxxx; ret)",
     {{"store_raw u0.x, r1.x, r0.x", "xor r0.y, r0.x, l(2); store_raw u0.x, r1.x, r0.y"}}},
};

TEST(CounterIndices, AreThoseThatEachThreadWasGivenOnEveryGeneration) {
    for (const CountingShader& shader : kIndexShaders) {
        SCOPED_TRACE(shader.name);
        const std::vector<uint32_t> right = dxbc::Assemble(shader.text);
        for (uint32_t generation : {1u, 2u, 3u, 4u, 5u, 6u, 13u, 14u, 15u, 16u}) {
            for (const bool device : {false, true}) {
                if (device && generation <= 6) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "generation " << generation << (device ? ", device" : ""));
                const CheckSettings settings{.generation = generation, .deviceTranslator = device};
                const CheckResult result = CheckShader(right, settings);
                // A chip without counters; the VLIW pixel trial binds no views.
                if (result.verdict == Verdict::Refused ||
                    (generation <= 6 && std::string_view(shader.text).starts_with("ps_"))) {
                    continue;
                }
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
                for (const auto& [from, to] : shader.twins) {
                    const std::string twin = Replaced(shader.text, from, to);
                    CheckSettings planted = settings;
                    const std::vector<uint32_t> il =
                        device ? PlantedDeviceIl(twin) : PlantedIl(right, twin, generation);
                    planted.il = il;
                    const CheckResult wrong = CheckShader(right, planted);
                    EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << to << ": " << wrong.ToString();
                }
            }
        }
    }
}

// A step that the whole wave takes at once (of a counter of a device-side program, in the global data share) gives its
// lanes one run of indices, 100 to 107 here, which the wave's program ranks: Direct3D leaves open which thread takes
// which. A twin that ranks them in another order, as a correct compile may (from the top, or any other), matches, and
// the steps of a thread that steps twice are ranked each in its own order; one that gives two threads one index, one
// outside the run, leaves a gap in it, keeps the index of another thread than the one whose element it writes, or
// takes an index of another step, does not. Before, only the order of the lanes and that from the top were taken.
struct RankedTwin {
    const char* from;
    const char* to;
    Verdict verdict;
};

// Each thread steps twice, keeping both indices in u0 and its id in the elements of u1 at them: the first step's run
// is 100 to 107, the second's 108 to 115.
constexpr char kSteppingTwice[] = R"(cs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
    dcl_temps 2; dcl_thread_group 8, 1, 1; imm_atomic_alloc r0.x, u1; imm_atomic_alloc r0.y, u1
    ishl r1.x, vThreadIDInGroup.x, l(3); store_raw u0.xy, r1.x, r0.xyxx; store_structured u1.x, r0.x, l(0), vThreadIDInGroup.x
    store_structured u1.x, r0.y, l(0), vThreadIDInGroup.x; ret)";

TEST(CounterIndices, OfAStepOfTheWholeWaveMayGoToItsLanesInAnyOrder) {
    const struct {
        const char* text;
        std::vector<RankedTwin> twins;
    } shaders[] = {
        {kIndexShaders[0].text,
         {
             {"imm_atomic_alloc r0.x, u1", "imm_atomic_alloc r0.x, u1; ineg r0.x, r0.x; iadd r0.x, r0.x, l(207)",
              Verdict::Match},
             // Neighbours swapped, and each rank taken thrice over, modulo the eight.
             {"imm_atomic_alloc r0.x, u1", "imm_atomic_alloc r0.x, u1; xor r0.x, r0.x, l(1)", Verdict::Match},
             {"imm_atomic_alloc r0.x, u1",
              "imm_atomic_alloc r0.x, u1; iadd r0.x, r0.x, l(-100); ishl r0.y, r0.x, l(1); iadd r0.x, r0.x, r0.y; "
              "and r0.x, r0.x, l(7); iadd r0.x, r0.x, l(100)",
              Verdict::Match},
             // Two threads with one index; one outside the run; a gap, where the last lane takes the index past
             // the run; and a thread that keeps another's index while the element it writes is its own.
             {"imm_atomic_alloc r0.x, u1", "imm_atomic_alloc r0.x, u1; and r0.x, r0.x, l(-2)", Verdict::Mismatch},
             {"imm_atomic_alloc r0.x, u1", "imm_atomic_alloc r0.x, u1; iadd r0.x, r0.x, l(8)", Verdict::Mismatch},
             {"imm_atomic_alloc r0.x, u1",
              "imm_atomic_alloc r0.x, u1; ieq r0.y, r0.x, l(107); and r0.y, r0.y, l(1); iadd r0.x, r0.x, r0.y",
              Verdict::Mismatch},
             {"store_raw u0.x, r1.x, r0.x", "ineg r0.y, r0.x; iadd r0.y, r0.y, l(207); store_raw u0.x, r1.x, r0.y",
              Verdict::Mismatch},
         }},
        {kSteppingTwice,
         {
             // The first step ranked from the top, the second with neighbours swapped.
             {"imm_atomic_alloc r0.y, u1",
              "imm_atomic_alloc r0.y, u1; ineg r0.x, r0.x; iadd r0.x, r0.x, l(207); xor r0.y, r0.y, l(1)",
              Verdict::Match},
             // Thread 0 keeps an index of the second step for its first, and the first's for its second.
             {"imm_atomic_alloc r0.y, u1",
              "imm_atomic_alloc r0.y, u1; ieq r1.y, vThreadIDInGroup.x, l(0); movc r0.xy, r1.yyyy, r0.yxyy, r0.xyxx",
              Verdict::Mismatch},
         }},
    };
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        const CheckSettings settings{.generation = generation, .deviceTranslator = true};
        for (const auto& [text, twins] : shaders) {
            const std::vector<uint32_t> right = dxbc::Assemble(text);
            const CheckResult result = CheckShader(right, settings);
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            for (const RankedTwin& twin : twins) {
                CheckSettings planted = settings;
                const std::vector<uint32_t> il = PlantedDeviceIl(Replaced(text, twin.from, twin.to));
                planted.il = il;
                const CheckResult checked = CheckShader(right, planted);
                EXPECT_EQ(checked.verdict, twin.verdict) << twin.to << ": " << checked.ToString();
            }
        }
    }
}

// The same freedom in every trial of a stage that steps a counter once a whole wave, in the global data share of a
// device-side program. Each invocation keeps its
// index at a place of its own in u0 and its place in the element of u1 at that index. Neighbours swapped is a ranking
// that neither the order of the lanes nor that from the top gives, and matches; two invocations given one index, and a
// place that keeps an index other than its own, are caught.
constexpr char kSwapped[] = "imm_atomic_alloc r0.x, u1; xor r0.x, r0.x, l(1)";
constexpr char kPaired[] = "imm_atomic_alloc r0.x, u1; and r0.x, r0.x, l(-2)";

struct RankedStage {
    const char* name;
    const char* text;
    // Of the plant that keeps at the invocation's place an index other than its own.
    const char* store;
    const char* otherIndex;
};

TEST(CounterIndices, OfAStepOfTheWholeWaveMayGoToItsLanesInAnyOrderInEveryTrial) {
    const RankedStage stages[] = {
        {"a vertex shader",
         R"(vs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_input_sgv v0.x, vertex_id
            dcl_output_siv o0.xyzw, position; dcl_temps 2; imm_atomic_alloc r0.x, u1; ishl r1.x, v0.x, l(2)
            store_raw u0.x, r1.x, r0.x; store_structured u1.x, r0.x, l(0), v0.x; utof o0.xyzw, r0.xxxx; ret)",
         "store_raw u0.x, r1.x, r0.x", "xor r0.y, r0.x, l(2); store_raw u0.x, r1.x, r0.y"},
        {"a pixel shader", kIndexShaders[3].text, "store_raw u0.x, r1.x, r0.x",
         "xor r0.y, r0.x, l(2); store_raw u0.x, r1.x, r0.y"},
        {"a geometry shader",
         R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle
            dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3; dcl_uav_structured u1, 4
            dcl_uav_raw u0; dcl_temps 1; imm_atomic_alloc r0.x, u1; ishl r0.y, vPrim, l(2)
            store_raw u0.x, r0.y, r0.x; store_structured u1.x, r0.x, l(0), vPrim; mov o0.xyzw, v[0][0].xyzw; emit
            mov o0.xyzw, v[1][0].xyzw; emit; mov o0.xyzw, v[2][0].xyzw; emit; ret)",
         "store_raw u0.x, r0.y, r0.x", "xor r0.z, r0.x, l(2); store_raw u0.x, r0.y, r0.z"},
        {"a hull shader's control points",
         R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
            dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
            dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
            dcl_uav_structured u1, 4; dcl_uav_raw u0; hs_control_point_phase; dcl_input vOutputControlPointID
            dcl_input vPrim; dcl_output o0.xyzw; dcl_temps 2; imm_atomic_alloc r0.x, u1
            imad r0.y, vPrim, l(3), vOutputControlPointID; ishl r1.x, r0.y, l(2); store_raw u0.x, r1.x, r0.x
            store_structured u1.x, r0.x, l(0), r0.y; mov o0.xyzw, l(0, 0, 0, 1.0); ret; hs_fork_phase
            dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
            dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor
            mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0); ret)",
         "store_raw u0.x, r1.x, r0.x", "xor r0.z, r0.x, l(2); store_raw u0.x, r1.x, r0.z"},
        {"a domain shader",
         R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
            dcl_input vPrim; dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_output_siv o0.xyzw, position; dcl_temps 2
            imm_atomic_alloc r0.x, u1; mul r1.xy, vDomain.xyxx, l(6.0, 6.0, 0, 0); ftou r1.xy, r1.xyxx
            imad r1.y, r1.y, l(7), r1.x; imad r1.y, vPrim, l(49), r1.y; ishl r1.x, r1.y, l(2)
            store_raw u0.x, r1.x, r0.x; store_structured u1.x, r0.x, l(0), r1.y; mov o0.xyz, vDomain.xyzx
            mov o0.w, l(1.0); ret)",
         "store_raw u0.x, r1.x, r0.x", "xor r0.z, r0.x, l(2); store_raw u0.x, r1.x, r0.z"},
    };
    for (const RankedStage& stage : stages) {
        SCOPED_TRACE(stage.name);
        const std::vector<uint32_t> right = dxbc::Assemble(stage.text);
        const std::pair<std::string, Verdict> twins[] = {
            {Replaced(stage.text, "imm_atomic_alloc r0.x, u1", kSwapped), Verdict::Match},
            {Replaced(stage.text, "imm_atomic_alloc r0.x, u1", kPaired), Verdict::Mismatch},
            {Replaced(Replaced(stage.text, "imm_atomic_alloc r0.x, u1", kSwapped), stage.store, stage.otherIndex),
             Verdict::Mismatch},
        };
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(testing::Message() << "generation " << generation);
            const CheckSettings settings{.generation = generation, .deviceTranslator = true};
            const CheckResult result = CheckShader(right, settings);
            ASSERT_EQ(result.verdict, Verdict::Match) << result.ToString();
            for (const auto& [twin, verdict] : twins) {
                CheckSettings planted = settings;
                const std::vector<uint32_t> il = PlantedDeviceIl(twin);
                planted.il = il;
                const CheckResult checked = CheckShader(right, planted);
                EXPECT_EQ(checked.verdict, verdict) << twin << ": " << checked.ToString();
            }
        }
    }
}

TEST(CounterIndices, AreThoseThatEachThreadWasGivenThroughTheDriver) {
    std::vector<std::pair<std::string, std::string>> planted;
    for (const CountingShader& shader : kIndexShaders) {
        for (const auto& [from, to] : shader.twins) {
            planted.emplace_back(shader.text, Replaced(shader.text, from, to));
        }
    }
    ExpectEachPlantCaughtThroughTheDriver(planted);
}

// A hull shader's lane runs a control point and then the instances of the fork phase that share its thread (here lane 0
// instances 0 and 2), each stepping the counter: each is given the lane's next index, on every generation and through
// the driver.
constexpr char kCountingHull[] = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 2
    dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); dcl_uav_structured u1, 4
    dcl_uav_raw u0; hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw
    dcl_temps 1; imm_atomic_alloc r0.x, u1; imad r0.y, vPrim, l(5), vOutputControlPointID; ishl r0.y, r0.y, l(2)
    store_raw u0.x, r0.y, r0.x; mov o0.xyzw, r0.xxxx; ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3
    dcl_input vForkInstanceID; dcl_input vPrim; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
    dcl_indexrange o0.x 3; dcl_temps 1; imm_atomic_alloc r0.x, u1; imad r0.y, vPrim, l(5), vForkInstanceID
    iadd r0.y, r0.y, l(2); ishl r0.y, r0.y, l(2); store_raw u0.x, r0.y, r0.x; mov r0.z, vForkInstanceID
    mov o[r0.z + 0].x, l(2.0); ret; hs_fork_phase; dcl_output_siv o3.x, finalTriInsideTessFactor
    mov o3.x, l(2.0); ret)";

// The hull shader matches on every machine generation and through the driver, and its twin is a mismatch on each.
void ExpectHullMatchesAndItsTwinIsCaught(const char* text, const std::string& twin) {
    const std::vector<uint32_t> right = dxbc::Assemble(text);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        const CheckSettings settings{.generation = generation};
        const CheckResult result = CheckShader(right, settings);
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        CheckSettings planted = settings;
        const std::vector<uint32_t> il = PlantedIl(right, twin, generation);
        planted.il = il;
        const CheckResult wrong = CheckShader(right, planted);
        EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << wrong.ToString();
    }
    ExpectEachPlantCaughtThroughTheDriver(std::vector<std::pair<std::string, std::string>>{{text, twin}});
}

TEST(CounterIndices, AreThoseOfEachInvocationThatAHullShadersLaneRuns) {
    ExpectHullMatchesAndItsTwinIsCaught(
        kCountingHull,
        Replaced(kCountingHull, "iadd r0.y, r0.y, l(2); ishl r0.y, r0.y, l(2); store_raw u0.x, r0.y, r0.x",
                 "iadd r0.y, r0.y, l(2); ishl r0.y, r0.y, l(2); xor r0.x, r0.x, l(1); "
                 "store_raw u0.x, r0.y, r0.x"));
}

// Two fork phases of three instances each run as one on a patch of two lanes: lane 0 runs instance 0 of each, then
// instance 2 of each, and every one of them steps the counter. Each invocation is given the index of its own step,
// so a twin that uses another index in the second phase is caught, on every generation and through the driver.
constexpr char kMergedCountingHull[] = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
    dcl_output_control_point_count 2; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); dcl_uav_structured u1, 4
    dcl_uav_raw u0; hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_output o0.xyzw
    dcl_temps 1; mov o0.xyzw, l(0, 0, 0, 1.0); ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3
    dcl_input vForkInstanceID; dcl_input vPrim; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
    dcl_indexrange o0.x 3; dcl_temps 1; imm_atomic_alloc r0.x, u1; imad r0.y, vPrim, l(6), vForkInstanceID
    ishl r0.y, r0.y, l(2); store_raw u0.x, r0.y, r0.x; mov r0.z, vForkInstanceID; mov o[r0.z + 0].x, l(2.0); ret
    hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_input vPrim
    dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_temps 1; imm_atomic_alloc r0.x, u1
    imad r0.y, vPrim, l(6), vForkInstanceID; iadd r0.y, r0.y, l(3); ishl r0.y, r0.y, l(2); store_raw u0.x, r0.y, r0.x
    mov o3.x, l(2.0); ret)";

TEST(CounterIndices, AreThoseOfEachInvocationOfHullPhasesThatRunAsOne) {
    ExpectHullMatchesAndItsTwinIsCaught(kMergedCountingHull,
                                        Replaced(kMergedCountingHull, "iadd r0.y, r0.y, l(3); ishl r0.y, r0.y, l(2)",
                                                 "iadd r0.y, r0.y, l(3); ishl r0.y, r0.y, l(2); xor r0.x, r0.x, l(1)"));
}

// Through the driver, the steps of a stage of a shader set are paired as those of a shader alone: the geometry shader
// of a set appends for each primitive, and its twins that use a neighbour's index, or step twice for some, are caught.
TEST(CounterIndices, AreThoseThatEachInvocationOfASetWasGivenThroughTheDriver) {
    const char* vertex = R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v2.x, vertex_id
        dcl_output_siv o0.xyzw, position; dcl_temps 2; imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
        and r0.xy, r0.xyxx, l(7, 7, 0, 0); utof r1.xy, r0.xyxx
        mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0); mov o0.zw, l(0, 0, 0.5, 1.0); ret)";
    const char* geometry = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim
        dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3
        dcl_uav_structured u1, 4; dcl_uav_raw u0; dcl_temps 1; imm_atomic_alloc r0.x, u1; ishl r0.y, vPrim, l(2)
        store_raw u0.x, r0.y, r0.x; store_structured u1.x, r0.x, l(0), vPrim; mov o0.xyzw, v[0][0].xyzw; emit
        mov o0.xyzw, v[1][0].xyzw; emit; mov o0.xyzw, v[2][0].xyzw; emit; ret)";
    const std::vector<std::vector<const char*>> sets = {{vertex, geometry}};
    const std::vector<PlantedStage> planted = {
        {geometry,
         Replaced(geometry, "store_raw u0.x, r0.y, r0.x", "xor r0.z, r0.x, l(1); store_raw u0.x, r0.y, r0.z")},
        {geometry, Replaced(geometry, "imm_atomic_alloc r0.x, u1",
                            "and r0.z, vPrim, l(1); if_nz r0.z; imm_atomic_alloc r0.w, u1; endif; "
                            "imm_atomic_alloc r0.x, u1")}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted);
}

// The triangles of a set cover quads in part: the pixels that only help their quads neither store nor step the
// counter. Each pixel keeps its index at its own place in u0 and its place in the element of u1 at that index; with a
// derivative the program turns on whole quads and keeps its live lanes for the store and the step. The twins use a
// neighbour's index, or store at the place of the pixel beside them too; and machine code that lets the helpers store
// and step is caught.
TEST(CounterIndices, AreThoseOfThePixelsThatASetCoversAndNoneOfTheirHelpers) {
    const char* vertex = R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v2.x, vertex_id
        dcl_output_siv o0.xyzw, position; dcl_temps 2; imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0)
        and r0.xy, r0.xyxx, l(7, 7, 0, 0); utof r1.xy, r0.xyxx
        mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0); mov o0.zw, l(0, 0, 0.5, 1.0); ret)";
    const char* plain = R"(ps_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0
        dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps_sgv constant v1.x, primitive_id
        dcl_output o0.xyzw; dcl_temps 2; imm_atomic_alloc r0.x, u1; ftou r1.xy, v0.xyxx; imad r1.x, r1.y, l(8), r1.x
        imad r1.x, v1.x, l(64), r1.x; ishl r1.x, r1.x, l(2)
        store_raw u0.x, r1.x, r0.x; store_structured u1.x, r0.x, l(0), r1.x; utof o0.xyzw, r0.xxxx; ret)";
    const char* wholeQuads = R"(ps_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0
        dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps_sgv constant v1.x, primitive_id
        dcl_output o0.xyzw; dcl_temps 2; deriv_rtx_fine r0.y, v0.x; imm_atomic_alloc r0.x, u1; ftou r1.xy, v0.xyxx
        imad r1.x, r1.y, l(8), r1.x; imad r1.x, v1.x, l(64), r1.x; ishl r1.x, r1.x, l(2)
        store_raw u0.x, r1.x, r0.x; store_structured u1.x, r0.x, l(0), r1.x; utof o0.xyw, r0.xxxx; mov o0.z, r0.y; ret)";
    // Each pixel keeps its own place there, and counts nothing.
    const char* wholeQuadStores = R"(ps_5_0; dcl_uav_raw u0; dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_input_ps_sgv constant v1.x, primitive_id; dcl_output o0.xyzw; dcl_temps 2; deriv_rtx_fine r0.y, v0.x
        ftou r1.xy, v0.xyxx; imad r1.x, r1.y, l(8), r1.x; imad r1.x, v1.x, l(64), r1.x; ishl r1.x, r1.x, l(2)
        store_raw u0.x, r1.x, r1.x; mov o0.xyzw, r0.yyyy; ret)";
    const std::vector<std::vector<const char*>> sets = {
        {vertex, plain}, {vertex, wholeQuads}, {vertex, wholeQuadStores}};
    std::vector<PlantedStage> planted;
    for (const char* pixel : {plain, wholeQuads}) {
        planted.push_back(
            {pixel, Replaced(pixel, "store_raw u0.x, r1.x, r0.x", "xor r0.z, r0.x, l(1); store_raw u0.x, r1.x, r0.z")});
        planted.push_back({pixel, Replaced(pixel, "store_raw u0.x, r1.x, r0.x",
                                           "store_raw u0.x, r1.x, r0.x; xor r1.y, r1.x, l(4); store_raw u0.x, r1.y, "
                                           "r0.x")});
    }
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted);

    // Machine code that lets the helpers store and step: its copy of EXEC at the start, which its stores and its step
    // take for the lanes that really run, copies the whole quads of EXEC instead.
    const PixelCodePlant helpersLive = [](sim::GpuMemory& memory, sc::McGeneration generation, uint64_t address) {
        const sc::InstField op = sc::FormatsOf(sc::McIsa(generation).Layout())[sc::McEncoding::Sop1].op;
        for (uint64_t at = address;;) {
            std::array<uint32_t, 2> words{memory.Read<uint32_t>(at), memory.Read<uint32_t>(at + 4)};
            const sim::DecodeResult decoded = sim::Decode(generation, words);
            ASSERT_TRUE(decoded.inst) << decoded.error;
            const sim::DecodedInst& inst = *decoded.inst;
            ASSERT_NE(inst.op, sc::McOp::SEndpgm) << "the program keeps no copy of EXEC";
            if (inst.op == sc::McOp::SMovB64 && inst.src[0] == sc::kExecCode && inst.sdst != sc::kExecCode) {
                for (uint32_t number = 0; number <= op.Max(); ++number) {
                    words[0] = Low32((words[0] & ~op.Mask()) | op(number));
                    const sim::DecodeResult wqm = sim::Decode(generation, words);
                    if (wqm.inst && wqm.inst->op == sc::McOp::SWqmB64 && wqm.inst->sdst == inst.sdst) {
                        memory.Write(at, words[0]);
                        return;
                    }
                }
                FAIL() << "no s_wqm_b64 on generation " << ToUnderlying(generation);
            }
            at += inst.wordCount * sizeof(uint32_t);
        }
    };
    for (const auto& [pixel, shown] : {std::pair{wholeQuads, "counter"}, std::pair{wholeQuadStores, "u0 at byte"}}) {
        const std::vector<std::vector<uint32_t>> set = Assembled({vertex, pixel});
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount == 1) {
                const CheckResult result = CheckSetThroughDriver(set, model, 1, {}, true, 0, helpersLive);
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << model.name << ": " << result.ToString();
                EXPECT_NE(result.detail.find(shown), std::string::npos) << model.name << ": " << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
