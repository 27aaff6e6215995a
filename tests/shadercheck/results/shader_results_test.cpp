// Shaders, compiled at level 0 and run on the simulated GPU of each generation, compute what the reference interpreter
// computes from the same inputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/translate.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/shadercheck/results/planted_through_driver.h"
#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/driver_check.h"
#include "tests/support/vliw/allocation_verifier.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Programs that call through interfaces, which only the device-side translator takes. The seed picks the function
// table behind each element of an interface, for the reference interpreter and for the GPU alike.
constexpr Case kInterfaceCases[] = {
    {"InterfaceCallSites", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
        dcl_function_table ft0 = {fb0, fb1}; dcl_function_table ft1 = {fb2, fb3}
        dcl_interface fp0[2][2] = {ft0, ft1}; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(4)
        mov r1.xyzw, l(0, 0, 0, 0); fcall fp0[0][0]; fcall fp0[1][1]; store_raw u0.xyzw, r0.x, r1.xyzw; ret
        label fb0; iadd r1.x, r1.x, l(1); ret; label fb1; iadd r1.y, r1.y, l(10); ret
        label fb2; iadd r1.z, r1.z, l(100); ret; label fb3; iadd r1.w, r1.w, vThreadIDInGroup.x; ret)"},
    {"InterfaceElementFromData", R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x
        dcl_temps 4; dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
        dcl_function_table ft0 = {fb0}; dcl_function_table ft1 = {fb1}; dcl_function_table ft2 = {fb2}
        dcl_function_table ft3 = {fb3}; dcl_interface_dynamicindexed fp0[4][1] = {ft0, ft1, ft2, ft3}
        dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4); ld_raw r0.xyzw, r3.x, t0.xyzw
        ld_raw r2.x, l(0), t0.xxxx; and r2.x, r2.x, l(3); mov r1.xyzw, l(0, 0, 0, 0); fcall fp0[r2.x + 0][0]
        fcall fp0[1][0]; store_raw u0.xyzw, r3.x, r1.xyzw; ret; label fb0; iadd r1.x, r0.x, r0.y; ret
        label fb1; ishl r1.y, r0.z, l(3); ret; label fb2; xor r1.z, r0.w, l(5); ret
        label fb3; iadd r1.w, r1.w, vThreadIDInGroup.x; ret)"},
    // The bodies pick a resource by an index, which the descriptors of the resources by register serve.
    {"InterfaceBodiesIndexResources", R"(cs_5_0; dcl_resource_raw t0; dcl_resource_raw t1; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_function_body fb0; dcl_function_body fb1
        dcl_function_table ft0 = {fb0}; dcl_function_table ft1 = {fb1}; dcl_interface fp0[1][1] = {ft0, ft1}
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); mov r1.x, l(0); fcall fp0[0][0]
        store_raw u0.x, r0.x, r1.x; ret; label fb0; ld_raw r1.x, r0.x, t[r1.x + 1].xxxx; ret
        label fb1; mov r0.w, l(1); ld_raw r1.x, r0.x, t[r0.w + 0].xxxx; ret)"},
    // Or by the class instance of their slot, which the seed picks as it picks the tables.
    {"InterfaceInstancesPickResources", R"(cs_5_0; dcl_resource_raw t0; dcl_resource_raw t1; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_function_body fb0; dcl_function_body fb1
        dcl_function_table ft0 = {fb0}; dcl_function_table ft1 = {fb1}; dcl_interface fp0[1][1] = {ft0, ft1}
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); mov r1.x, l(0); fcall fp0[0][0]
        store_raw u0.x, r0.x, r1.x; ret; label fb0; ld_raw r1.x, r0.x, t[this[0].z + 0].xxxx; ret
        label fb1; mov r0.w, this[0].z; ld_raw r1.x, r0.x, t[r0.w + 0].xxxx; ret)"},
    // A sample through a picked resource names the resource's dimension, as compiled shaders do.
    {"InterfaceInstancesPickSamplers", R"(cs_5_0; dcl_sampler s0, mode_default; dcl_sampler s1, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2d (float,float,float,float) t1
        dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 3; dcl_function_body fb0
        dcl_function_table ft0 = {fb0}; dcl_interface fp0[1][1] = {ft0}; dcl_thread_group 8, 1, 1
        ishl r0.x, vThreadIDInGroup.x, l(4); utof r2.x, vThreadIDInGroup.x; mul r2.xy, r2.xx, l(0.125, 0.0625, 0, 0)
        fcall fp0[0][0]; store_raw u0.xyzw, r0.x, r1.xyzw; ret; label fb0
        sample_l_indexable(texture2d)(float,float,float,float) r1.xyzw, r2.xyxx, t[this[0].z + 0].xyzw, s[this[0].w + 0], l(0)
        ret)"},
    // Or read their members from the constant buffer of their slot's instance, at its offset, there or further on by
    // the data: the buffer and the row both picked while the program runs.
    {"InterfaceInstancesPickConstantBuffers", R"(cs_5_0; dcl_constantbuffer cb0[4], immediateIndexed
        dcl_constantbuffer cb2[4], immediateIndexed; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 3; dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = {fb0}
        dcl_function_table ft1 = {fb1}; dcl_interface fp0[2][1] = {ft0, ft1}; dcl_thread_group 8, 1, 1
        ishl r0.x, vThreadIDInGroup.x, l(4); ld_raw r2.x, l(0), t0.xxxx; and r2.x, r2.x, l(1)
        mov r1.xyzw, vThreadIDInGroup.xxxx; fcall fp0[0][0]; fcall fp0[1][0]; store_raw u0.xyzw, r0.x, r1.xyzw; ret
        label fb0; iadd r1.xyzw, r1.xyzw, cb[this[0].x + 0][this[0].y + 1].xyzw; ret; label fb1; mov r0.w, this[1].x
        mov r0.z, this[1].y; iadd r0.z, r0.z, r2.x; iadd r1.xyzw, r1.xyzw, cb[r0.w + 0][r0.z + 2].wzyx; ret)"},
};

// Records the digest of a compile's machine code as a property of the test, `words_<generation>` after the prefix, in
// the test report (--gtest_output), where scripts/compare-machine-words compares it between builds.
void RecordWords(std::string_view prefix, uint32_t generation, const CheckResult& result) {
    if (result.figures.codeBytes > 0) {
        std::ostringstream digest;
        digest << std::hex << std::setw(16) << std::setfill('0') << result.figures.codeDigest;
        testing::Test::RecordProperty(std::string(prefix) + "words_" + std::to_string(generation), digest.str());
    }
}

class ShaderResults : public testing::TestWithParam<Case> {};

// A generation that meets a part of the compiler that is not written yet is skipped, and named; any other failure
// fails the test.
TEST_P(ShaderResults, MatchOnEveryGeneration) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    std::string notBuilt;
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation});
        RecordWords("", generation, result);
        if (result.meetsNotBuilt) {
            notBuilt += " " + std::to_string(generation) + " (" + result.detail + ")";
            continue;
        }
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
    }
    if (!notBuilt.empty()) {
        GTEST_SKIP() << "not built yet on generations" << notBuilt;
    }
}

// The same at level 2, which runs the passes of its own that are built.
TEST_P(ShaderResults, MatchAtLevelTwo) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 2});
        RecordWords("level2_", generation, result);
        if (result.meetsNotBuilt) {
            GTEST_SKIP() << "not built yet on generation " << generation << " (" << result.detail << ")";
        }
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
    }
}

// On the VLIW generations a shader matches at level 0, or is refused, or is of a stage or reads something that the
// VLIW trial does not run; a mismatch or a fault of the run fails the test. Level 2 (and the optimisation group with
// it) keeps what matches at level 0.
TEST_P(ShaderResults, MatchOnTheVliwGenerations) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    std::string notBuilt;
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        const CheckResult first = CheckShader(tokens, {.generation = generation});
        if (first.meetsNotBuilt) {
            notBuilt += " " + std::to_string(generation) + " (" + first.detail + ")";
            continue;
        }
        EXPECT_TRUE(first.verdict == Verdict::Match || first.verdict == Verdict::Compiled ||
                    first.verdict == Verdict::Refused)
            << "generation " << generation << ": " << first.ToString();
        if (first.verdict != Verdict::Match) {
            continue;
        }
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 2});
        if (result.meetsNotBuilt) {
            notBuilt += " " + std::to_string(generation) + " (" + result.detail + ")";
            continue;
        }
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ", level 2: " << result.ToString();
    }
    if (!notBuilt.empty()) {
        GTEST_SKIP() << "not built yet on generations" << notBuilt;
    }
}

// The checker keeps no counters in the global data share, which a shader that allocates or consumes one needs once
// the device's translator has rewritten it.
bool UsesCounters(std::string_view text) {
    return text.find("imm_atomic_alloc") != std::string_view::npos ||
           text.find("imm_atomic_consume") != std::string_view::npos;
}

// The shaders of the table without counters.
class DeviceTranslatorResults : public testing::TestWithParam<Case> {};

std::vector<Case> CasesWithoutCounters() {
    std::vector<Case> cases;
    std::ranges::copy_if(kCases, std::back_inserter(cases),
                         [](const Case& shader) { return !UsesCounters(TextOf(shader)); });
    return cases;
}

// The same results through the translator that the device uses for shader objects.
TEST_P(DeviceTranslatorResults, MatchThroughTheDeviceTranslator) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .deviceTranslator = true});
        RecordWords("device_", generation, result);
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
    }
}

// Translated for a debugger, which copies the thread and group ids into its array, all four components, in every
// stage: the shaders of the table still compile and give the reference results, in the stages whose waves have no
// such ids as in compute. Left out are the shaders with counters, which the checker does not keep.
TEST(DebugTranslationResults, MatchInEveryStageWithOrWithoutThreadIds) {
    for (const Case& shader : CasesWithoutCounters()) {
        const std::string text = TextOf(shader);
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        const UniquePtr<IlProgramRecord> record =
            TranslateDeviceShader(tokens, {.debugTemps = true, .debugInfo = true});
        ASSERT_TRUE(record) << shader.name;
        const std::vector<uint32_t> il(record->Il().begin(), record->Il().end());
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .deviceTranslator = true, .il = il});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << shader.name << ", generation " << generation << ": " << result.ToString();
        }
    }
}

// Translated for a debugger, which keeps every temp and input in one indexed array, a shader still gives its own
// results: the first declares an indexed temp after its first instruction, the others are geometry shaders with
// per-vertex inputs.
TEST(DebugTranslationResults, MatchWithTheRegistersKeptForADebugger) {
    for (const std::string_view name :
         {"DwordArrayWithLaneIndexes", "GeometryPerVertexInstanceId", "GeometryRelativeVertices",
          "GeometryInstancesAndStreams", "GeometryPerVertexSystemValues"}) {
        const Case* shader = std::ranges::find_if(kCases, [&](const Case& entry) { return entry.name == name; });
        ASSERT_NE(shader, std::end(kCases)) << name;
        const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(*shader));
        const UniquePtr<IlProgramRecord> record =
            TranslateDeviceShader(tokens, {.debugTemps = true, .debugInfo = true, .halfPrecision = true});
        ASSERT_TRUE(record) << name;
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .deviceTranslator = true, .il = record->Il()});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << name << ", generation " << generation << ": " << result.ToString();
        }
    }
}

// The VLIW generations only compile: a shader gets through translation, the IR passes, scheduling and register
// allocation, whose result an independent reading of the program checks, or stops where a step is not built yet, or
// is refused; never by a crash. The first stop is named.
TEST_P(ShaderResults, PassTheVliwRoadThroughAllocation) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    std::string stops;
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        std::optional<sc::AllocationCheck> allocated;
        CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = "allocate-registers"};
        settings.atStop = [&](sc::ScCompiler& compiler) { allocated = sc::VerifyAllocation(compiler.GetCfg()); };
        const CheckResult result = CheckShader(tokens, settings);
        if (allocated) {
            EXPECT_TRUE(allocated->faults.empty()) << "generation " << generation << ": " << allocated->faults.front();
            EXPECT_LT(allocated->highestGeneralRegister, allocated->registerCount) << "generation " << generation;
            continue;
        }
        EXPECT_TRUE(result.meetsNotBuilt || result.verdict == Verdict::Refused ||
                    result.detail.find("compiler status") != std::string::npos)
            << "generation " << generation << ": " << result.ToString();
        stops += " " + std::to_string(generation) + " (" + result.detail.substr(0, result.detail.find('\n')) + ")";
    }
    if (!stops.empty()) {
        GTEST_SKIP() << "stops before the end of allocation on generations" << stops;
    }
}

// The compute shaders of the table, which the driver runs by dispatches; a multisampled texture is filled by a draw.
class ComputeShaderResults : public testing::TestWithParam<Case> {};

std::vector<Case> ComputeCases() {
    std::vector<Case> cases;
    std::ranges::copy_if(kCases, std::back_inserter(cases),
                         [](const Case& shader) { return TextOf(shader).starts_with("cs_"); });
    return cases;
}

// Compute shaders give the same results when an application runs them through root signature, pipeline, descriptor
// heap, command list and queue, on each adapter model.
TEST_P(ComputeShaderResults, MatchThroughTheDriver) {
    const std::string text = TextOf(GetParam());
    const CheckResult result = CheckThroughDriverOnAllAdapters(dxbc::Assemble(text), 1);
    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
}

// Under limits that force spilling, a shader computes what it computes without them, or the compile is refused with
// error 3; it never uses more registers than the limits allow.
TEST_P(ShaderResults, MatchOrRefuseUnderTightLimits) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(TextOf(GetParam()));
    struct Limits {
        uint32_t vector;
        uint32_t scalar;
    };
    for (const Limits limits : {Limits{8, 24}, Limits{4, 16}}) {
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result = CheckShader(
                tokens,
                {.generation = generation, .vectorRegisterLimit = limits.vector, .scalarRegisterLimit = limits.scalar});
            const std::string where = "generation " + std::to_string(generation) + ", " +
                                      std::to_string(limits.vector) + " vector and " + std::to_string(limits.scalar) +
                                      " scalar registers: " + result.ToString();
            if (result.meetsNotBuilt || result.detail.starts_with("compiler status 3 ")) {
                continue;
            }
            EXPECT_EQ(result.verdict, Verdict::Match) << where;
            EXPECT_LE(result.figures.vectorRegisters, limits.vector) << where;
            EXPECT_LE(result.figures.scalarRegisters, limits.scalar) << where;
        }
    }
}

// In this shader, once a random program, two values live across a loop nest whose inner loop takes their registers
// for its own values; the back edge has to bring them back, or the code after the loops reads the inner loop's values
// in their place.
constexpr std::string_view kLoopNestWithEvictedValues = R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed
dcl_resource_raw t0; dcl_resource_structured t1, 32
dcl_uav_structured u0, 144; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened; dcl_input vThreadID.x
dcl_temps 18; dcl_indexableTemp x0[4], 4
dcl_tgsm_structured g0, 16, 64; dcl_thread_group 64, 1, 1
mov r9.x, vThreadID.x
imad r0.xyzw, r9.xxxx, l(4, 12, 5, 16), cb0[0].xyzw
mov x0[0].xyzw, r0.xyzw
and r8.xyzw, r0.xyzw, l(15, 15, 15, 15)
itof r4.xyzw, r8.xyzw
imad r1.xyzw, r9.xxxx, l(1000, 0xFFFF, -3, 0xFFFF), cb0[1].xyzw
mov x0[1].xyzw, r1.xyzw
and r8.xyzw, r1.xyzw, l(15, 15, 15, 15)
itof r5.xyzw, r8.xyzw
imad r2.xyzw, r9.xxxx, l(16, 18, 0, 4), cb0[2].xyzw
mov x0[2].xyzw, r2.xyzw
and r8.xyzw, r2.xyzw, l(15, 15, 15, 15)
itof r6.xyzw, r8.xyzw
imad r3.xyzw, r9.xxxx, l(9, 13, 17, -4), cb0[3].xyzw
mov x0[3].xyzw, r3.xyzw
and r8.xyzw, r3.xyzw, l(15, 15, 15, 15)
itof r7.xyzw, r8.xyzw
min_sat r4.y, r6.wxxw, |cb1[0].zyxw|
ushr r1.w, r1.xyyy, r0.xwzz
and r8.x, r3.z, l(7)
switch r8.x
case l(0)
  bfi r3.zw, r3.yzwy, r0.yzwx, r3.wwxy, r0.wzyz
  ult r0.xz, r0.xwxy, r1.yyxz
  ilt r8.w, r3.x, l(1)
  if_z r8.w
    and r8.x, r3.w, l(3)
    iadd r1.xyzw, icb[r8.x + 0].xzzy, r1.xwzw
  endif
  umin r0.xyzw, r2.wwzw, l(16, 4, 0xFFFF, 2)
  break
case l(3)
  and r8.w, r0.w, l(4)
  if_nz r8.w
    firstbit_shi r0.xyzw, r2.wyzz
    ge r8.xyzw, -r6.wzwy, r7.xyxy
    and r5.xyzw, r8.xyzw, l(7.25, 1.0, 0.3, 100.0)
  endif
  break
case l(6)
case l(7)
  mul r4.x, r4.xwxx, r6.wzww
  break
endswitch
and r8.x, r3.x, l(252)
ld_raw r0.xz, r8.x, t0.xzzz
imad r1.xyzw, cb0[2].wwww, r1.xxxz, r2.wwyy
ishl r2.zw, r1.zxzx, r1.wxxz
uge r8.w, r1.w, l(3)
if_z r8.w
  and r11.x, r3.w, l(3)
  loop
    breakc_z r11.x; iadd r11.x, r11.x, l(-1)
    and r12.x, r2.y, l(3)
    loop
      breakc_z r12.x; iadd r12.x, r12.x, l(-1)
      ilt r8.w, r1.x, l(3)
      if_nz r8.w
        umin r2.zw, r3.yxyy, r0.xwyx
        ld_structured r0.xyzw, r9.x, l(128), u0.zwyy
        eq r8.xyzw, r7.xxww, cb1[3].xwxw
        and r5.yw, r8.xyzw, r5.wzxx
      endif
    endloop
  endloop
endif
uge r8.w, r0.x, l(5)
if_nz r8.w
  ige r3.yzw, r2.wzzz, r3.xwyz
  add r6.xy, r7.yxyy, l(1.0, 7.25, 100.0, 2.0)
  ld_structured r0.yzw, r9.x, l(128), u0.yywy
else
  ishr r8.xyzw, cb0[4].yyzw, l(0, 2, 20, 28)
  itof r6.xy, r8.xywy
  round_ni r7.xy, l(0.5, 0.5, 1.0, 0.5)
endif
round_ne r6.y, -r4.ywzy
and r8.w, r3.z, l(5)
if_nz r8.w
  and r8.x, r2.z, l(1)
  mov r2.x, x0[r8.x + 0].zxzy
endif
uge r8.w, r0.z, l(1)
if_z r8.w
  imad r0.w, cb0[0].ywyw, l(0, 9, 12, 13), r3.wxzx
  ge r8.xyzw, |r5.xywy|, l(0.5, 7.25, 0.5, 0.3)
  and r5.xyzw, r8.xyzw, r7.wyzx
endif
store_structured u0.xyzw, r9.x, l(0), r0.xyzw
store_structured u0.xyzw, r9.x, l(16), r1.xyzw
store_structured u0.xyzw, r9.x, l(32), r2.xyzw
store_structured u0.xyzw, r9.x, l(48), r3.xyzw
store_structured u0.xyzw, r9.x, l(64), r4.xyzw
store_structured u0.xyzw, r9.x, l(80), r5.xyzw
store_structured u0.xyzw, r9.x, l(96), r6.xyzw
store_structured u0.xyzw, r9.x, l(112), r7.xyzw
ret)";

TEST(SpilledShaderResults, ValuesEvictedInsideALoopComeBackOnItsBackEdge) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoopNestWithEvictedValues);
    for (uint32_t generation = 14; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .vectorRegisterLimit = 32});
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
        EXPECT_LE(result.figures.vectorRegisters, 32u) << "generation " << generation;
    }
}

// The pipeline translator refuses interfaces by design; through the device-side translator each choice of tables
// gives the results of the bodies that it chooses.
TEST(InterfaceShaderResults, MatchThroughTheDeviceTranslatorForEachChoiceOfTables) {
    for (const Case& shader : kInterfaceCases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(shader.text);
        EXPECT_EQ(CheckShader(tokens, {}).verdict, Verdict::Refused) << shader.name;
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            for (uint32_t generation = 13; generation <= 16; ++generation) {
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .seed = seed, .deviceTranslator = true});
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << shader.name << ", seed " << seed << ", generation " << generation << ": " << result.ToString();
            }
        }
    }
}

// A hull shader with two fork phases of three instances each, the second writing indexed patch constants.
constexpr char kTwoForkPhasesOfThreeInstances[] = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
    dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase
    dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
    dcl_indexrange o0.x 3; dcl_temps 1; mov r0.x, vForkInstanceID; utof r0.y, r0.x; add o[r0.x + 0].x, r0.y, l(2.0)
    ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_output o4.xyzw
    dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_indexrange o4.xyzw 3; dcl_temps 1; mov r0.x, vForkInstanceID
    iadd r0.yzw, r0.xxxx, l(0, 100, 200, 300); mov o[r0.x + 4].xyzw, r0.xyzw; ret; hs_fork_phase
    dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(5.0); ret)";

// Two fork phases with the same instance count run as one, with the index ranges of both. The indexed patch constants
// of the second must not reach the tessellation factors of the first. Through the device-side translator, which keeps
// the register of an indexed write beside its index, and the pipeline translator, which puts it into the index.
TEST(HullShaderResults, IndexedPatchConstantsOfAMergedPhaseLeaveTheFactorsAlone) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kTwoForkPhasesOfThreeInstances);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        for (const bool deviceTranslator : {false, true}) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .deviceTranslator = deviceTranslator});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << "generation " << generation << (deviceTranslator ? ", device side: " : ": ") << result.ToString();
        }
    }
}

// The text of each instruction, put before its IL as a comment, is no part of the program: the two fork phases with
// the same instance count, which a comment now parts, run as one all the same, and the words are those of the IL
// without comments.
TEST(HullShaderResults, CommentsInTheIlLeaveTheCodeAsItIs) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kTwoForkPhasesOfThreeInstances);
    IlProgram plain;
    IlProgram commented;
    ASSERT_EQ(TranslateDxbcToIl(tokens, {}, plain), TranslateStatus::Ok);
    ASSERT_EQ(TranslateDxbcToIl(tokens, {.flags = TranslationFlag::Comments}, commented), TranslateStatus::Ok);
    ASSERT_GT(commented.words.size(), plain.words.size());
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        for (const uint32_t level : {0u, 2u}) {
            std::vector<uint64_t> digests;
            for (const IlProgram* il : {&plain, &commented}) {
                const CheckResult result = CheckShader(
                    tokens, {.generation = generation, .level = level, .compileOnly = true, .il = il->words});
                EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
                digests.push_back(result.figures.codeDigest);
            }
            EXPECT_EQ(digests[0], digests[1]) << "generation " << generation << ", level " << level;
        }
    }
}

// The IL with the text of each instruction before it, as a debug build translates it, compiles to the words of the
// IL without it: on a generation of each back end, at levels 0 and 2. Where the compile stops, it stops alike.
void ExpectTheSameWordsWithIlComments(std::span<const uint32_t> tokens, std::string_view name) {
    for (const uint32_t generation : {13u, 5u}) {
        for (const uint32_t level : {0u, 2u}) {
            CheckSettings settings{.generation = generation, .level = level, .compileOnly = true};
            const CheckResult plain = CheckShader(tokens, settings);
            settings.ilComments = true;
            const CheckResult commented = CheckShader(tokens, settings);
            const std::string where =
                std::string(name) + ", generation " + std::to_string(generation) + ", level " + std::to_string(level);
            EXPECT_EQ(commented.verdict, plain.verdict) << where << ": " << commented.ToString();
            EXPECT_EQ(commented.detail, plain.detail) << where;
            if (plain.verdict == Verdict::Compiled) {
                EXPECT_NE(plain.figures.codeDigest, 0u) << where;
                EXPECT_EQ(commented.figures.codeDigest, plain.figures.codeDigest) << where;
            }
        }
    }
}

TEST_P(ShaderResults, CompileToTheSameWordsWithIlComments) {
    ExpectTheSameWordsWithIlComments(dxbc::Assemble(TextOf(GetParam())), GetParam().name);
}

// Comments part the two fork phases with the same instance count, which run as one all the same.
TEST(HullShaderResults, MergedPhasesCompileToTheSameWordsWithIlComments) {
    ExpectTheSameWordsWithIlComments(dxbc::Assemble(kTwoForkPhasesOfThreeInstances), "two fork phases");
}

// The random programs of every stage, among them a hull shader whose fork phases the comments part (seed 28).
TEST(RandomShaderResults, CompileToTheSameWordsWithIlComments) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        ExpectTheSameWordsWithIlComments(dxbc::Assemble(RandomShader(seed)), "seed " + std::to_string(seed));
    }
}

// Minimum precision on floats, signed and unsigned integers: at least 16 bits, so computing at 32 bits is right. The
// values overflow or round at 16 bits (2049 has no half, 70000 and 300 * 300 pass its range, 1 + 1/4096 rounds to 1),
// so any instruction computed at 16 bits shows. The device-side translator runs with the driver's half-precision
// setting on.
constexpr Case kMinimumPrecisionCases[] = {
    {"FromData", R"(mul r1.xy {min16f}, r0.xyxx {min16f}, l(0.5, 0.25, 0, 0)
        mad r1.z {min16f}, r0.z {min16f}, r0.w {min16f}, l(1.0); iadd r2.x {min16i}, r0.x {min16i}, l(3)
        ftoi r2.y {min16i}, r1.x {min16f}; iadd r2.z {min16u}, r2.x {min16u}, r2.y {min16u}
        itof r1.w {min16f}, r2.z {min16i})"},
    {"FloatsPastHalfRange", R"(mov r2.xyzw {min16f}, l(2049.0, 70000.0, 1.0, 0.000244140625)
        add r1.x {min16f}, r2.x {min16f}, r2.z {min16f}; mul r1.y {min16f}, r2.y {min16f}, l(2.0)
        add r1.z {min16f}, r2.z {min16f}, r2.w {min16f}; mad r1.w {min16f}, r2.x {min16f}, r2.x {min16f}, r2.w {min16f})"},
    {"FloatFunctionsPastHalfRange", R"(mov r2.xyzw {min16f}, l(70000.0, 2049.0, 65536.0, 0.0001)
        sqrt r1.x {min16f}, r2.x {min16f}; div r1.y {min16f}, r2.y {min16f}, l(3.0)
        rcp r1.z {min16f}, r2.w {min16f}; dp2 r1.w {min16f}, r2.xyxx {min16f}, l(1.0, 1.0, 0, 0)
        max r2.x {min16f}, r2.z {min16f}, r2.x {min16f}; lt r2.y, r2.x {min16f}, l(70001.0); and r1.w, r1.w, r2.y)"},
    {"IntegersPastSixteenBits", R"(mov r2.xyzw {min16i}, l(40000, 300, -40000, 65535)
        iadd r1.x {min16i}, r2.x {min16i}, r2.x {min16i}; imul null, r1.y {min16i}, r2.y {min16i}, r2.y {min16i}
        imad r1.z {min16i}, r2.y {min16i}, r2.y {min16i}, r2.z {min16i}
        ishl r1.w {min16u}, r2.w {min16u}, l(4))"},
    {"IntegerComparesAndConversionsPastSixteenBits", R"(mov r2.xyzw {min16u}, l(70000, 65536, 131072, 0)
        ult r1.x {min16u}, r2.y {min16u}, r2.x {min16u}; ieq r1.y {min16i}, r2.y {min16i}, r2.w {min16i}
        umax r1.z {min16u}, r2.x {min16u}, r2.z {min16u}; ushr r1.w {min16u}, r2.z {min16u}, l(1)
        utof r0.z {min16f}, r2.z {min16u}; ftou r0.w {min16u}, r0.z {min16f}; iadd r1.w, r1.w, r0.w)"},
    {"MovesBetweenPrecisions", R"(mov r2.x {min16f}, l(2049.0); mov r1.x, r2.x {min16f}
        mov r2.y, l(0.1); mov r1.y {min16f}, r2.y; mov_sat r1.z {min16f}, l(70000.0)
        movc r1.w {min16f}, r0.x, r2.x {min16f}, l(3.0))"},
    // Interpolated and constant inputs and colour outputs of minimum precision: 32-bit values on either side.
    {"PixelInputsAndColourOutputs",
     R"(ps_5_0; dcl_input_ps linear v1.xyzw {min16f}; dcl_input_ps constant v2.xy {min16i}
        dcl_output o0.xyzw {min16f}; dcl_output o1.xy {min16i}; dcl_output o2.xyzw {min16f}; dcl_temps 2
        mul r0.xyzw {min16f}, v1.xyzw {min16f}, l(0.5, 2049.0, 70000.0, 1.0)
        add r0.w {min16f}, r0.w {min16f}, l(0.000244140625); iadd r1.xy {min16i}, v2.xyxx {min16i}, l(40000, 300, 0, 0)
        imul null, r1.y {min16i}, r1.y {min16i}, r1.y {min16i}; mov o0.xyzw {min16f}, r0.xyzw {min16f}
        mov o1.xy {min16i}, r1.xyxx {min16i}; mad o2.xyzw {min16f}, v1.wzyx {min16f}, v1.xyzw {min16f}, l(1.0, 2.0, 3.0, 4.0))"},
};

// A shader of `kMinimumPrecisionCases` that declares minimum precision.
std::vector<uint32_t> MinimumPrecisionTokens(const Case& shader) {
    std::string text = TextOf(shader);
    text.insert(std::string_view("cs_5_0").size(), "; dcl_globalFlags refactoringAllowed | enableMinimumPrecision");
    return dxbc::Assemble(text);
}

TEST(MinimumPrecisionResults, MatchAtThirtyTwoBitsOnEveryGenerationAndThroughBothTranslators) {
    for (const Case& shader : kMinimumPrecisionCases) {
        const std::vector<uint32_t> tokens = MinimumPrecisionTokens(shader);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            for (const bool deviceTranslator : {false, true}) {
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .deviceTranslator = deviceTranslator});
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << shader.name << ", generation " << generation << (deviceTranslator ? ", device side: " : ": ")
                    << result.ToString();
            }
        }
    }
}

// Translated with minimum precision honoured, a pixel shader's 16-bit inputs are interpolated at 32 bits and rounded to
// 16 on the generations without 16-bit interpolation, each in an attribute of its own where two could share one.
TEST(MinimumPrecisionResults, SixteenBitInputsMatchWhereTheChipInterpolatesAtThirtyTwoBits) {
    constexpr std::string_view kShaders[] = {
        R"(ps_5_0; dcl_input_ps linear v1.xyzw {min16f}; dcl_output o0.xyzw; mov o0.xyzw, v1.wzyx {min16f})",
        R"(ps_5_0; dcl_input_ps linear v1.xy {min16f}; dcl_input_ps linear noperspective v2.xy {min16f}
           dcl_output o0.xyzw; mov o0.xy, v1.yxyy {min16f}; mov o0.zw, v2.xxxy {min16f})",
        R"(ps_5_0; dcl_input_ps linear v1.xy {min16f}; dcl_input_ps linear v2.zw {min16f}; dcl_output o0.xyzw
           mov o0.xy, v2.zwzz {min16f}; mov o0.zw, v1.xxxy {min16f})",
        R"(ps_5_0; dcl_input_ps constant v1.xy {min16f}; dcl_input_ps linear v2.xy {min16f}; dcl_output o0.xyzw
           mov o0.xy, v1.yxyy {min16f}; mov o0.zw, v2.xxxy {min16f})",
    };
    for (const std::string_view text : kShaders) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        IlProgram il;
        ASSERT_EQ(TranslateDxbcToIl(tokens, {.flags = TranslationFlag::MinPrecision}, il), TranslateStatus::Ok) << text;
        for (uint32_t generation = 13; generation <= 14; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .il = il.words});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << text << "\ngeneration " << generation << ": " << result.ToString();
        }
    }
}

// Each thread reads two samples of its pixel of a multisampled texture (of a 2D one, and of slice 1 of an array), which
// a draw filled, sample by sample, through the driver. A planted program that reads another sample of the pixel, or
// another slice, is caught on every adapter model.
TEST(MultisampledTextureResults, EverySampleThatADrawFilledIsCompared) {
    auto program = [](std::string_view dimension, std::string_view place, int first, int second) {
        return std::string(R"(cs_5_0
dcl_thread_group 16, 8, 1
dcl_resource_)") +
               std::string(dimension) + R"((4) (float,float,float,float) t0
dcl_uav_raw u0
dcl_input vThreadID.xy
dcl_temps 3
mov r0.xy, vThreadID.xyxx
mov r0.zw, l()" +
               std::string(place) + R"()
ldms r1.xyzw, r0.xyzw, t0.xyzw, l()" +
               std::to_string(first) + R"()
ldms r2.xyzw, r0.xyzw, t0.xyzw, l()" +
               std::to_string(second) + R"()
imad r0.z, vThreadID.y, l(16), vThreadID.x
ishl r0.z, r0.z, l(5)
store_raw u0.xyzw, r0.z, r1.xyzw
iadd r0.z, r0.z, l(16)
store_raw u0.xyzw, r0.z, r2.xyzw
ret)";
    };
    struct Planted {
        std::string right;
        std::string wrong;
    };
    const Planted planted[] = {
        {program("texture2dms", "0, 0, 0, 0", 3, 1), program("texture2dms", "0, 0, 0, 0", 3, 2)},
        {program("texture2dms", "0, 0, 0, 0", 0, 1), program("texture2dms", "0, 0, 0, 0", 0, 0)},
        {program("texture2dmsarray", "0, 0, 1, 0", 2, 3), program("texture2dmsarray", "0, 0, 0, 0", 2, 3)},
    };
    ExpectEachPlantCaughtThroughTheDriver(planted);
}

// The positions of the samples of multisampled textures of 2, 4 and 8 samples, and the pixel's centre for a sample
// past their count: the standard patterns, which the driver gives textures of quality 0, on every road. Through the
// driver a program that reads the next sample's positions, or those of another texture's, is caught on every adapter
// model.
TEST(MultisampledTextureResults, SamplePositionsAreTheStandardPatterns) {
    auto program = [](int next, std::string_view eightSamples) {
        return R"(cs_5_0
dcl_thread_group 16, 1, 1
dcl_resource_texture2dms(2) (float,float,float,float) t0
dcl_resource_texture2dms(4) (float,float,float,float) t1
dcl_resource_texture2dmsarray(8) (float,float,float,float) t2
dcl_uav_raw u0
dcl_input vThreadID.x
dcl_temps 3
iadd r2.x, vThreadID.x, l()" +
               std::to_string(next) + R"()
samplepos r0.xy, t0.xyxx, r2.x
samplepos r0.zw, t1.xyxx, r2.x
samplepos r1.xy, )" +
               std::string(eightSamples) + R"(.xyxx, r2.x
ishl r2.y, vThreadID.x, l(5)
store_raw u0.xyzw, r2.y, r0.xyzw
iadd r2.y, r2.y, l(16)
store_raw u0.xy, r2.y, r1.xyxx
ret)";
    };
    const std::string right = program(0, "t2");
    const std::vector<uint32_t> tokens = dxbc::Assemble(right);
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        for (const bool deviceTranslator : {false, true}) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .deviceTranslator = deviceTranslator});
            EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
        }
    }
    struct Planted {
        std::string right;
        std::string wrong;
    };
    const Planted planted[] = {{right, program(1, "t2")}, {right, program(0, "t1")}};
    ExpectEachPlantCaughtThroughTheDriver(planted);
}

// The shaders of the table of the graphics stages, which the driver runs in draws: a vertex shader over points whose
// outputs stream out, a pixel shader in a triangle for each quad of the checker's block, a geometry shader over its
// input primitives, a hull or domain shader over patches with a partner made for it, whose streams stream out.
class DrawnShaderResults : public testing::TestWithParam<Case> {};

std::vector<Case> DrawnCases() {
    std::vector<Case> cases;
    std::ranges::copy_if(kCases, std::back_inserter(cases), [](const Case& shader) {
        constexpr std::string_view kStages[] = {"vs_", "ps_", "gs_", "hs_", "ds_"};
        return std::ranges::any_of(kStages, [&](std::string_view stage) { return TextOf(shader).starts_with(stage); });
    });
    return cases;
}

// Through the driver, the stream-output buffers hold the vertices, and the targets of the draw the pixels, that the
// reference computes, on each adapter model: the depth in a depth target, the stencil reference in a stencil, and the
// pixels that a coverage mask keeps. A hull shader that leaves a tessellation factor undefined (it reads an output
// control point past their count, or writes no factor of one edge) is not compared there, as Direct3D then leaves the
// domain points undefined.
TEST_P(DrawnShaderResults, MatchThroughTheDriver) {
    const std::string text = TextOf(GetParam());
    constexpr std::string_view kUndefinedFactors[] = {"HullInstancesBeyondControlPoints", "HullPassThroughInstances"};
    const bool drawable =
        std::ranges::find(kUndefinedFactors, std::string_view(GetParam().name)) == std::end(kUndefinedFactors);
    const CheckResult result = CheckThroughDriverOnAllAdapters(dxbc::Assemble(text), 1);
    EXPECT_EQ(result.verdict, drawable ? Verdict::Match : Verdict::Compiled) << result.ToString();
}

// What the draws give vertices, each quad's primitive and its pixels, primitives and patches, and what the buffers and
// the targets keep of them; the vertex and instance IDs count from 0 in a draw that starts past the first vertex and
// instance. A planted program that reads another component of a vertex's input, another instance or vertex ID, another
// component of an attribute, the other face, the position's components swapped, that discards other pixels, that writes
// another value to a target after a gap or another depth, reads an attribute beside distances in one register as a
// distance, reads another primitive ID, writes another byte as its stencil reference, or another coverage mask (another
// sample's bit, into a multisampled target, or, beside a depth, bit 0 of one sample a pixel), and those of the
// geometry, domain and hull stages below (a hull shader's points too, and factors whose freedom the simulated GPU
// settles), is caught on every adapter model.
TEST(DrawResults, APlantedFaultIsCaught) {
    struct Planted {
        const char* right;
        const char* wrong;
    };
    const Planted planted[] = {
        {"vs_5_0; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw\n"
         "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v1.xyxy",
         "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw\n"
         "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v1.xyyx"},
        {"vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, instance_id; dcl_input_sgv v2.x, vertex_id\n"
         "dcl_output_siv o0.xyzw, position; dcl_output o1.xy; mov o0.xyzw, v0.xyzw; mov o1.x, v1.x; mov o1.y, v2.x",
         "vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, instance_id; dcl_input_sgv v2.x, vertex_id\n"
         "dcl_output_siv o0.xyzw, position; dcl_output o1.xy; mov o0.xyzw, v0.xyzw; mov o1.x, v1.x\n"
         "iadd o1.y, v2.x, l(1)"},
        {"vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, instance_id; dcl_output_siv o0.xyzw, position\n"
         "dcl_output o1.x; mov o0.xyzw, v0.xyzw; mov o1.x, v1.x",
         "vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v1.x, instance_id; dcl_output_siv o0.xyzw, position\n"
         "dcl_output o1.x; mov o0.xyzw, v0.xyzw; ushr o1.x, v1.x, l(1)"},
        {"ps_5_0; dcl_input_ps linear v1.xyzw; dcl_input_ps constant v2.xy; dcl_output o0.xyzw\n"
         "add o0.xyzw, v1.xyzw, v2.xyxy",
         "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_input_ps constant v2.xy; dcl_output o0.xyzw\n"
         "add o0.xyzw, v1.yxzw, v2.xyxy"},
        {"ps_5_0; dcl_input_ps_sgv constant v2.x, is_front_face; dcl_output o0.xyzw; mov o0.xyzw, v2.xxxx",
         "ps_5_0; dcl_input_ps_sgv constant v2.x, is_front_face; dcl_output o0.xyzw; not o0.xyzw, v2.xxxx"},
        {"ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw; mov o0.xyzw, v0.xyzw",
         "ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw; mov o0.xyzw, v0.yxzw"},
        {"ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1\n"
         "ftou r0.xy, v0.xyxx; and r0.x, r0.x, l(1); discard_nz r0.x; mov o0.xyzw, v0.xyxy",
         "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 1\n"
         "ftou r0.xy, v0.xyxx; and r0.x, r0.y, l(1); discard_nz r0.x; mov o0.xyzw, v0.xyxy"},
        {"ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o2.xyzw; mov o0.xyzw, v1.xyzw\n"
         "mov o2.xyzw, v1.wzyx",
         "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o2.xyzw; mov o0.xyzw, v1.xyzw\n"
         "mov o2.xyzw, v1.xyzw"},
        {"ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xy\n"
         "dcl_output o0.xyzw; dcl_output oDepth; mul oDepth, v0.z, v1.x; mov o0.xyzw, v1.xyxy",
         "ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xy\n"
         "dcl_output o0.xyzw; dcl_output oDepth; mul oDepth, v0.z, v1.y; mov o0.xyzw, v1.xyxy"},
        {"ps_5_0; dcl_input_ps linear v1.xy; dcl_input_ps_siv linear v1.zw, clip_distance; dcl_output o0.xyzw\n"
         "mov o0.xyzw, v1.xyzw",
         "ps_5_0; dcl_input_ps linear v1.xy; dcl_input_ps_siv linear v1.zw, clip_distance; dcl_output o0.xyzw\n"
         "mov o0.xyzw, v1.zwzw"},
        {"ps_5_0; dcl_input_ps_sgv constant v3.x, primitive_id; dcl_input_ps linear v1.xy; dcl_output o0.xyzw\n"
         "mov o0.xy, v1.xyxx; mov o0.zw, v3.xxxx",
         "ps_5_0; dcl_input_ps_sgv constant v3.x, primitive_id; dcl_input_ps linear v1.xy; dcl_output o0.xyzw\n"
         "mov o0.xy, v1.xyxx; xor o0.zw, v3.xxxx, l(0, 0, 1, 1)"},
        {"ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oStencilRef\n"
         "mov o0.xyzw, v1.xyxy; mov oStencilRef, v1.x",
         "ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oStencilRef\n"
         "mov o0.xyzw, v1.xyxy; ushr oStencilRef, v1.x, l(8)"},
        {"ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oMask\n"
         "mov o0.xyzw, v1.xyxy; mov oMask, v1.y",
         "ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oMask\n"
         "mov o0.xyzw, v1.xyxy; xor oMask, v1.y, l(2)"},
        {"ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oDepth; dcl_output oMask\n"
         "mov o0.xyzw, v1.xyxy; mov oMask, v1.y; mov_sat oDepth, l(0.75)",
         "ps_5_0; dcl_input_ps constant v1.xy; dcl_output o0.xyzw; dcl_output oDepth; dcl_output oMask\n"
         "mov o0.xyzw, v1.xyxy; xor oMask, v1.y, l(1); mov_sat oDepth, l(0.75)"},
        // A geometry shader that reads another vertex, primitive or instance, writes another stream's output, or
        // leaves out a cut; a domain shader that reads another control point, patch constant or domain coordinate; a
        // hull shader that writes another control point, patch constant or factor.
        {"gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xy; dcl_inputprimitive triangle\n"
         "dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 2; mov o0.xyzw, v[1][0].xyzw; emit\n"
         "mov o0.xyzw, v[2][1].xyxy; emit",
         "gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][1].xy; dcl_inputprimitive triangle\n"
         "dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 2; mov o0.xyzw, v[2][0].xyzw; emit\n"
         "mov o0.xyzw, v[2][1].xyxy; emit"},
        {"gs_5_0; dcl_input v[1][0].xyzw; dcl_input vPrim; dcl_input vGSInstanceID; dcl_inputprimitive point\n"
         "dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 1; dcl_gsinstances 3\n"
         "mov o0.xy, v[0][0].xyxx; mov o0.z, vPrim; mov o0.w, vGSInstanceID; emit",
         "gs_5_0; dcl_input v[1][0].xyzw; dcl_input vPrim; dcl_input vGSInstanceID; dcl_inputprimitive point\n"
         "dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 1; dcl_gsinstances 3\n"
         "mov o0.xy, v[0][0].xyxx; mov o0.z, vPrim; iadd o0.w, vGSInstanceID, l(1); emit"},
        {"gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_stream m0; dcl_outputtopology pointlist\n"
         "dcl_output o0.xyzw; dcl_stream m1; dcl_outputtopology pointlist; dcl_output o1.xy; dcl_maxout 2\n"
         "mov o0.xyzw, v[0][0].xyzw; emit_stream m0; mov o1.xy, v[0][0].zwzz; emit_stream m1",
         "gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_stream m0; dcl_outputtopology pointlist\n"
         "dcl_output o0.xyzw; dcl_stream m1; dcl_outputtopology pointlist; dcl_output o1.xy; dcl_maxout 2\n"
         "mov o0.xyzw, v[0][0].xyzw; emit_stream m0; mov o1.xy, v[0][0].wzww; emit_stream m1"},
        {"gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_outputtopology trianglestrip\n"
         "dcl_output_siv o0.xyzw, position; dcl_maxout 6; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(6)\n"
         "breakc_nz r0.y; utof r0.z, r0.x; add o0.xyzw, v[0][0].xyzw, r0.zzzz; emit; ieq r0.w, r0.x, l(2)\n"
         "if_nz r0.w; cut; endif; iadd r0.x, r0.x, l(1); endloop",
         "gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_outputtopology trianglestrip\n"
         "dcl_output_siv o0.xyzw, position; dcl_maxout 6; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(6)\n"
         "breakc_nz r0.y; utof r0.z, r0.x; add o0.xyzw, v[0][0].xyzw, r0.zzzz; emit; ieq r0.w, r0.x, l(3)\n"
         "if_nz r0.w; cut; endif; iadd r0.x, r0.x, l(1); endloop"},
        {"ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz\n"
         "dcl_input vicp[3][0].xyzw; dcl_input vpc0.xy; dcl_output o0.xyzw; dcl_output o1.xyzw\n"
         "mov o0.xyzw, vicp[1][0].xyzw; mov o1.xyz, vDomain.xyzx; mov o1.w, vpc0.y",
         "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz\n"
         "dcl_input vicp[3][0].xyzw; dcl_input vpc0.xy; dcl_output o0.xyzw; dcl_output o1.xyzw\n"
         "mov o0.xyzw, vicp[2][0].xyzw; mov o1.xyz, vDomain.xyzx; mov o1.w, vpc0.y"},
        {"ds_5_0; dcl_input_control_point_count 4; dcl_tessellator_domain domain_quad; dcl_input vDomain.xy\n"
         "dcl_input vPrim; dcl_input vpc1.xy; dcl_output o0.xyzw; mov o0.xy, vDomain.xyxx; mov o0.z, vpc1.x\n"
         "mov o0.w, vPrim",
         "ds_5_0; dcl_input_control_point_count 4; dcl_tessellator_domain domain_quad; dcl_input vDomain.xy\n"
         "dcl_input vPrim; dcl_input vpc1.xy; dcl_output o0.xyzw; mov o0.xy, vDomain.yxyy; mov o0.z, vpc1.x\n"
         "mov o0.w, vPrim"},
        {"hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw\n"
         "mov o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw; ret; hs_fork_phase\n"
         "dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor\n"
         "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor\n"
         "dcl_output o4.xyzw; dcl_input vPrim; mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0)\n"
         "mov o3.x, l(2.0); mov o4.xyzw, vPrim; ret",
         "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw\n"
         "mov o0.xyzw, vicp[0][0].xyzw; ret; hs_fork_phase\n"
         "dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor\n"
         "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor\n"
         "dcl_output o4.xyzw; dcl_input vPrim; mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0)\n"
         "mov o3.x, l(2.0); mov o4.xyzw, vPrim; ret"},
        {"hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4\n"
         "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor; dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor; dcl_output_siv o4.x, finalQuadUInsideTessFactor\n"
         "dcl_output_siv o5.x, finalQuadVInsideTessFactor; dcl_output o6.xyzw; mov o0.x, l(2.0); mov o1.x, l(2.0)\n"
         "mov o2.x, l(2.0); mov o3.x, l(2.0); mov o4.x, l(2.0); mov o5.x, l(2.0); mov o6.xyzw, vicp[3][0].xyzw; ret",
         "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4\n"
         "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[4][0].xyzw; dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor; dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor; dcl_output_siv o4.x, finalQuadUInsideTessFactor\n"
         "dcl_output_siv o5.x, finalQuadVInsideTessFactor; dcl_output o6.xyzw; mov o0.x, l(2.0); mov o1.x, l(3.0)\n"
         "mov o2.x, l(2.0); mov o3.x, l(2.0); mov o4.x, l(2.0); mov o5.x, l(2.0); mov o6.xyzw, vicp[3][0].xyzw; ret"},
        // More control points and patch constants than a domain shader's outputs: the patch constant is passed on
        // by the second draw.
        {"hs_5_0; hs_decls; dcl_input_control_point_count 12; dcl_output_control_point_count 12\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[12][0].xyzw\n"
         "dcl_input vicp[12][1].xyzw; dcl_input vicp[12][2].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw\n"
         "dcl_output o2.xyzw; mov o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw\n"
         "mov o1.xyzw, vicp[vOutputControlPointID + 0][1].xyzw; mov o2.xyzw, vicp[vOutputControlPointID + 0][2].xyzw\n"
         "ret; hs_fork_phase; dcl_input vicp[12][1].xyzw\n"
         "dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor\n"
         "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor\n"
         "dcl_output o4.xyzw; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0)\n"
         "mov o4.xyzw, vicp[11][1].xyzw; ret",
         "hs_5_0; hs_decls; dcl_input_control_point_count 12; dcl_output_control_point_count 12\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[12][0].xyzw\n"
         "dcl_input vicp[12][1].xyzw; dcl_input vicp[12][2].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw\n"
         "dcl_output o2.xyzw; mov o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw\n"
         "mov o1.xyzw, vicp[vOutputControlPointID + 0][1].xyzw; mov o2.xyzw, vicp[vOutputControlPointID + 0][2].xyzw\n"
         "ret; hs_fork_phase; dcl_input vicp[12][1].xyzw\n"
         "dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor\n"
         "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, finalTriInsideTessFactor\n"
         "dcl_output o4.xyzw; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0)\n"
         "mov o4.xyzw, vicp[10][1].xyzw; ret"},
        // Factors whose freedom leaves the division open (a quotient and a root that may be just below or above
        // whole numbers), which the simulated GPU's factors settle; a planted factor outside that freedom.
        {"hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_temps 1; div r0.x, l(6.0), l(3.0)\n"
         "mov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, r0.x; sqrt o3.x, l(9.0); mov o4.xyzw, vicp[1][0].xyzw; ret",
         "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_temps 1; div r0.x, l(6.0), l(3.0)\n"
         "mov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, r0.x; sqrt o3.x, l(16.0); mov o4.xyzw, vicp[1][0].xyzw; ret"},
        // Points out of the tessellator, which the geometry shader made for them takes as points.
        {"hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_point; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[3][1].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; mov o0.x, l(3.0); mov o1.x, l(2.0)\n"
         "mov o2.x, l(1.0); mov o3.x, l(3.0); mov o4.xyzw, vicp[1][1].xyzw; ret",
         "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
         "dcl_tessellator_output_primitive output_point; dcl_hs_max_tessfactor l(64.0); hs_fork_phase\n"
         "dcl_input vicp[3][1].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
         "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
         "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; mov o0.x, l(3.0); mov o1.x, l(2.0)\n"
         "mov o2.x, l(1.0); mov o3.x, l(3.0); mov o4.xyzw, vicp[2][1].xyzw; ret"},
    };
    ExpectEachPlantCaughtThroughTheDriver(planted);
}

// A hull shader drawn alone whose factors' freedom leaves the division of its patches open is divided as the simulated
// GPU's tessellator divided it, each factor within its interval: an edge of a triangle whose factor may lie just below
// or above 0 (a quotient's error), so that the patch may be culled or not, and every factor of a quad at 2 +- 1.43 (the
// error scaled by 3e6), four counts of integer segments and three of power-of-two ones. Each matches on every adapter
// model; a factor planted outside its freedom (-1 in place of 0 +- 7.5e-08, 6 in place of 2 +- 1.43) is caught at
// that factor.
TEST(DrawResults, HullFactorsLeftOpenAreFollowedWithinTheirFreedom) {
    const auto triangle = [](std::string_view edge) {
        return std::string(
                   "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
                   "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
                   "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
                   "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
                   "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor\n"
                   "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_output_siv o3.x, "
                   "finalTriInsideTessFactor\n"
                   "dcl_output o4.xyzw; dcl_temps 1; div r0.x, l(1.0), l(3.0); add o0.x, r0.x, l(") +
               std::string(edge) +
               ")\nmov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(2.0); mov o4.xyzw, vicp[1][0].xyzw; ret";
    };
    const auto quad = [](std::string_view partitioning, std::string_view base) {
        return std::string(
                   "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4\n"
                   "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_") +
               std::string(partitioning) +
               "\ndcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
               "hs_fork_phase; dcl_input vicp[4][0].xyzw; dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor\n"
               "dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor; dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor\n"
               "dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor; dcl_output_siv o4.x, finalQuadUInsideTessFactor\n"
               "dcl_output_siv o5.x, finalQuadVInsideTessFactor; dcl_output o6.xyzw; dcl_temps 1\n"
               "div r0.x, l(6.0), l(3.0); add r0.x, r0.x, l(-2.0); mul r0.x, r0.x, l(3000000.0)\n"
               "add r0.x, r0.x, l(" +
               std::string(base) +
               "); mov o0.x, r0.x; mov o1.x, r0.x; mov o2.x, r0.x; mov o3.x, r0.x; mov o4.x, r0.x\n"
               "mov o5.x, r0.x; mov o6.xyzw, vicp[2][0].xyzw; ret";
    };
    const std::pair<std::string, std::string> planted[] = {
        {triangle("-0.333333343"), triangle("-1.33333337")},
        {quad("integer", "2.0"), quad("integer", "6.0")},
        {quad("pow2", "2.0"), quad("pow2", "6.0")},
    };
    ExpectEachPlantCaughtThroughTheDriver(planted, "tessellation factor o");
}

// A hull shader drawn alone whose factors are clamped from a set that the reference does not hold (a dot product of
// the reciprocal of a sine that may be either sign, which may be an infinity, by a denormal that flushes: a zero or a
// NaN): each factor lies from 3 to 64, and the patches are divided as the simulated GPU's tessellator divided them.
// It matches on every machine generation and through the driver on every adapter model; a factor planted outside the
// clamp (half of it, or 70) is caught at that factor on both roads (on the machine road, where the patch constant
// that holds it is compared).
TEST(DrawResults, HullFactorsClampedFromALostSetAreComparedWithinTheClamp) {
    const auto hull = [](std::string_view factor) {
        return "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
               "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
               "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
               "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
               "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
               "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_temps 1\n"
               "sincos r0.w, null, l(3.1415927); div r0.z, l(1.0), r0.w; dp2 r0.y, r0.zzzz, l(0x00000001, 0, 0, 0)\n"
               "max r0.y, |r0.y|, l(3.0); " +
               std::string(factor) +
               "\nmov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, r0.x; mov o3.x, r0.x; mov o4.xyzw, vicp[1][0].xyzw; ret";
    };
    const std::string right = hull("min r0.x, r0.y, l(64.0)");
    const std::pair<std::string, std::string> planted[] = {
        {right, hull("mul r0.x, r0.y, l(0.5)")},
        {right, hull("mov r0.x, l(70.0)")},
    };
    const std::vector<uint32_t> tokens = dxbc::Assemble(right);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        const CheckResult matched = CheckShader(tokens, {.generation = generation});
        EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
        for (const auto& [unused, wrong] : planted) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .il = PlantedIl(tokens, wrong, generation)});
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << wrong << "\n" << result.ToString();
            EXPECT_NE(result.detail.find("o0.x of patch"), std::string::npos) << result.ToString();
        }
    }
    ExpectEachPlantCaughtThroughTheDriver(planted, "tessellation factor o0.x of patch");
}

// Through the driver, whose adapters of the first generation ask for half precision: the pipeline still computes at
// 32 bits, so every adapter gives the reference results.
TEST(MinimumPrecisionResults, MatchThroughTheDriverOnEveryAdapter) {
    for (const Case& shader : kMinimumPrecisionCases) {
        if (IsWholeShader(shader.text)) {
            continue;  // The whole shaders are left to the checker's own trials.
        }
        const CheckResult result = CheckThroughDriverOnAllAdapters(MinimumPrecisionTokens(shader), 1);
        EXPECT_EQ(result.verdict, Verdict::Match) << shader.name << ": " << result.ToString();
    }
}

// Code as it comes without optimisation, at the size of the largest shaders: about 1,300 instructions of moves of
// every value, relatively indexed constants and immediate constants, loops over a structured buffer that exchange
// values through structured shared memory between barriers and continue on data, switches, and imul and udiv with
// a null destination.
// `pattern` with each {} replaced by the next of `values`.
std::string Filled(std::string_view pattern, std::initializer_list<int> values) {
    std::string text;
    const int* value = values.begin();
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern.substr(at, 2) == "{}" && value != values.end()) {
            text += std::to_string(*value++);
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

std::string UnoptimisedShaderText(int blocks) {
    std::string text = "cs_5_0; dcl_globalFlags refactoringAllowed | skipOptimization; dcl_immediateConstantBuffer {";
    for (int row = 0; row < 16; ++row) {
        text += Filled(" {{}, {}, {}, {}},", {row * 3 - 7, row << 4, 1000 - row, row % 5});
    }
    text += R"( }
        dcl_constantbuffer cb0[8], dynamicIndexed; dcl_resource_structured t0, 16; dcl_uav_structured u0, 16
        dcl_tgsm_structured g0, 4, 8; dcl_input vThreadIDInGroup.x; dcl_temps 8; dcl_thread_group 8, 1, 1
        mov r0.x, vThreadIDInGroup.x; mov r1.xyzw, l(0, 0, 0, 0)
)";
    for (int k = 0; k < blocks; ++k) {
        text += Filled(R"(mov r2.x, l({}); iadd r2.x, r2.x, r0.x; and r2.x, r2.x, l(7); mov r2.y, cb0[r2.x + 0].x
            mov r2.z, r2.y; iadd r2.z, r2.z, r0.x; and r2.w, r2.z, l(15); mov r3.xyzw, icb[r2.w + 0].xyzw
            mov r4.x, r3.x; mov r4.y, r3.y; iadd r4.z, r4.x, r4.y; mov r4.z, r4.z; iadd r1.x, r1.x, r4.z
            mov r5.x, l(0); loop; mov r5.y, l({}); uge r5.z, r5.x, r5.y; breakc_nz r5.z; iadd r5.w, r5.x, r0.x
            and r5.w, r5.w, l(7); ld_structured r6.xyzw, r5.w, l(0), t0.xyzw; mov r6.x, r6.x; xor r1.y, r1.y, r6.x
            store_structured g0.x, r0.x, l(0), r1.y; sync_g_t; iadd r6.y, r0.x, l(1); and r6.y, r6.y, l(7)
            ld_structured r6.z, r6.y, l(0), g0.xxxx; sync_g_t; mov r5.w, l(1); iadd r5.x, r5.x, r5.w
            and r6.w, r6.z, l(1); continuec_nz r6.w; iadd r1.z, r1.z, r6.z; endloop; switch r2.x; case l({})
            mov r7.x, l({}); iadd r1.w, r1.w, r7.x; break; case l({}); udiv null, r7.y, r1.x, l({})
            iadd r1.w, r1.w, r7.y; break; default; imul null, r7.z, r1.w, l(3); mov r1.w, r7.z; break; endswitch
            utof r7.x, r1.x; mul r7.y, r7.x, l(0.5); ftoi r7.z, r7.y; mov r7.w, r7.z; iadd r1.x, r1.x, r7.w
)",
                       {k % 11, 1 + k % 3, k % 8, k * 17, (k + 3) % 8, 3 + k % 5});
    }
    return text + "store_structured u0.xyzw, r0.x, l(0), r1.xyzw; ret";
}

TEST(LargeUnoptimisedShader, MatchesOnEveryGenerationThroughBothTranslators) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(UnoptimisedShaderText(24));
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        for (const bool deviceTranslator : {false, true}) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .deviceTranslator = deviceTranslator});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << "generation " << generation << (deviceTranslator ? ", device side: " : ": ") << result.ToString();
        }
    }
}

// An N-body kernel as a shader compiler gives it, at about 1,300 instructions: each thread sums the pull of every
// body on its own, a tile of bodies at a time through shared memory, with the loop over a tile unrolled.
std::string NBodyShaderText() {
    constexpr int kTile = 128;
    std::string text = R"(cs_5_0; dcl_globalFlags refactoringAllowed; dcl_constantbuffer cb0[1], immediateIndexed
        dcl_resource_structured t0, 16; dcl_resource_structured t1, 16; dcl_uav_structured u0, 16
        dcl_uav_structured u1, 16; dcl_input vThreadIDInGroup.x; dcl_temps 8
        dcl_tgsm_structured g0, 16, 128; dcl_thread_group 128, 1, 1
        ld_structured r0.xyzw, vThreadIDInGroup.x, l(0), t0.xyzw; mov r1.xyzw, l(0, 0, 0, 0); mov r2.x, l(0)
        loop; uge r2.y, r2.x, l(2); breakc_nz r2.y; imad r2.z, r2.x, l(128), vThreadIDInGroup.x
        ld_structured r3.xyzw, r2.z, l(0), t0.xyzw; store_structured g0.xyzw, vThreadIDInGroup.x, l(0), r3.xyzw
        sync_g_t
)";
    for (int body = 0; body < kTile; ++body) {
        text += Filled(R"(ld_structured r4.xyzw, l({}), l(0), g0.xyzw; add r5.xyz, -r0.xyzx, r4.xyzx
            dp3 r5.w, r5.xyzx, r5.xyzx; add r5.w, r5.w, cb0[0].x; rsq r6.x, r5.w; mul r6.y, r6.x, r6.x
            mul r6.x, r6.x, r6.y; mul r6.x, r4.w, r6.x; mul r6.x, r6.x, cb0[0].z; mad r1.xyz, r6.xxxx, r5.xyzx, r1.xyzx
)",
                       {body});
    }
    return text + R"(sync_g_t; iadd r2.x, r2.x, l(1); endloop
        ld_structured r7.xyzw, vThreadIDInGroup.x, l(0), t1.xyzw; mad r7.xyz, r1.xyzx, cb0[0].yyyy, r7.xyzx
        mad r0.xyz, r7.xyzx, cb0[0].yyyy, r0.xyzx; store_structured u0.xyzw, vThreadIDInGroup.x, l(0), r0.xyzw
        store_structured u1.xyzw, vThreadIDInGroup.x, l(0), r7.xyzw; ret)";
}

TEST(NBodyKernel, MatchesOnEveryGeneration) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(NBodyShaderText());
    EXPECT_GT(dxbc::Decode(tokens).instructions.size(), 1'300u);
    const CheckResult result = CheckOnAllGenerations(tokens, {});
    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
}

// An immediate constant buffer of hundreds of rows, read at indexes from the data.
TEST(LargeImmediateConstantBuffer, MatchesOnEveryGeneration) {
    std::string text = "cs_5_0; dcl_immediateConstantBuffer {";
    for (int row = 0; row < 300; ++row) {
        text += " {" + std::to_string(row * 37 % 1001 - 500) + ", " + std::to_string(row << 12) + ", " +
                std::to_string(row) + ", " + std::to_string(row % 11 - 5) + "},";
    }
    text += R"( }
        dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x; dcl_temps 3; dcl_thread_group 8, 1, 1
        ishl r2.x, vThreadIDInGroup.x, l(4); ld_raw r0.x, r2.x, t0.xxxx; and r0.x, r0.x, l(255)
        iadd r0.y, r0.x, l(44); mov r1.xyzw, icb[r0.x + 0].xyzw; iadd r1.xyzw, r1.xyzw, icb[r0.y + 1].wzyx
        store_raw u0.xyzw, r2.x, r1.xyzw)";
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
    }
}

// What leaves the driver for each compute shader of the table, on each adapter model of a single GPU: its packets,
// descriptors, blob and machine words are the bytes whose digests the file beside this test holds. A change that is
// meant to change them records them again with YUB_RECORD_DIGESTS set.
TEST(DriverOutputs, AreTheRecordedBytes) {
    DigestTable found;
    for (const Case& shader : kCases) {
        const std::string text = TextOf(shader);
        if (!text.starts_with("cs_")) {
            continue;
        }
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount == 1) {
                DriverOutputs outputs;
                CheckThroughDriver(tokens, model, 1, &outputs);
                found[std::string(shader.name) + "/" + std::string(model.name)] = outputs.ToString();
            }
        }
    }
    if (RecordingDigests()) {
        WriteDigestTable(YUB_DRIVER_DIGESTS, found);
        GTEST_SKIP() << "recorded " << found.size() << " digests";
    }
    for (const std::string& change : DigestChanges(ReadDigestTable(YUB_DRIVER_DIGESTS), found)) {
        ADD_FAILURE() << change;
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, ShaderResults, testing::ValuesIn(kCases), [](auto info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Shaders, DeviceTranslatorResults, testing::ValuesIn(CasesWithoutCounters()),
                         [](auto info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Shaders, ComputeShaderResults, testing::ValuesIn(ComputeCases()),
                         [](auto info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Shaders, DrawnShaderResults, testing::ValuesIn(DrawnCases()),
                         [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
