// Branches on values that Direct3D's tolerances leave open in more places than the reference can go every way of:
// where a draw of inputs leaves too many open, the reference goes the GPU's way at each place that the GPU's compares
// and conversions show, once the GPU's value there is shown to lie where Direct3D allows; where that still leaves too
// many, or without it, the check draws the inputs again, and compares the first draw whose ways the reference can all
// go, as strictly as any other.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/shaderxlate/translate.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/shadercheck/results/planted_through_driver.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/shader_layout.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Each thread takes the square root of 4.0 or of another value by what it reads (`choice`, into r2.y), then branches
// on whether the root is at least `threshold`. The root of 4.0 may lie on either side of 2.0, so each thread that
// took it is a place whose way is open. `test` is the comparison, and `arm` computes r1.y in the branch taken.
struct Roots {
    std::string choice;
    std::string threshold = "l(2.0)";
    std::string test = "ge";
    std::string arm = "mul r1.y, r1.x, l(10.0)";

    std::string Body() const {
        return choice + "\nsqrt r1.x, r2.y\n" + test + " r2.z, r1.x, " + threshold + "\nif_nz r2.z\n" + arm +
               "\nelse\nmov r1.y, l(-1.0)\nendif\n";
    }
};

// Sixteen threads of a compute shader, each of which reads a word of its own.
std::string ComputeRoots(const Roots& roots) {
    return R"(cs_5_0
dcl_uav_raw u0
dcl_resource_raw t0
dcl_input vThreadIDInGroup.x
dcl_temps 4
dcl_thread_group 16, 1, 1
ishl r3.x, vThreadIDInGroup.x, l(4)
ld_raw r0.x, r3.x, t0.xxxx
)" + roots.Body() +
           "store_raw u0.xy, r3.x, r1.xyxx\nret";
}

// The trial's vertices, each of which reads an input of its own.
std::string VertexRoots(const Roots& roots) {
    return R"(vs_5_0
dcl_input v0.x
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
dcl_temps 3
)" + roots.Body() +
           "mov o0.xyzw, l(0, 0, 0, 1.0)\nmov o1.xy, r1.xyxx\nret";
}

// A pixel shader that reads the attribute `input`, constant over its primitive, into the roots, and ends with `end`,
// which writes `outputs`.
std::string PixelShaderOfRoots(const std::string& input, const std::string& outputs, const Roots& roots,
                               const std::string& end) {
    return "ps_5_0\ndcl_input_ps constant " + input + "\ndcl_output " + outputs + "\ndcl_temps 3\n" + roots.Body() +
           end;
}

// The trial's pixels, each of which reads an attribute that is constant over its primitive.
std::string PixelRoots(const Roots& roots) {
    return PixelShaderOfRoots("v1.x", "o0.xy", roots, "mov o0.xy, r1.xyxx\nret");
}

// The trial's primitives, each of which reads an input of its one vertex, and emits one; `instanced` declares the
// instances and what comes before the roots.
std::string GeometryShaderOfRoots(const Roots& roots, const std::string& instanced = "") {
    return R"(gs_5_0
dcl_input v[1][0].x
dcl_inputprimitive point
dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
dcl_temps 3
dcl_maxout 1
)" + instanced +
           roots.Body() + "mov o0.xyzw, l(0, 0, 0, 1.0)\nmov o1.xy, r1.xyxx\nemit\nret";
}

std::string GeometryRoots(const Roots& roots) {
    return GeometryShaderOfRoots(roots);
}

// The same in each of three instances, each of which reads its vertex's input plus its instance's number: the
// reference runs each instance's primitives apart, and follows each instance's wave.
std::string GeometryInstanceRoots(const Roots& roots) {
    return GeometryShaderOfRoots(roots,
                                 "dcl_input vGSInstanceID\ndcl_gsinstances 3\niadd r0.x, v[0][0].x, vGSInstanceID\n");
}

// The trial's patches: each control point reads an input of its own, and each of four instances of a phase, more than
// a patch has threads, reads one of the first control point's offset by its instance.
std::string HullRoots(const Roots& roots) {
    std::string instanceBody = roots.Body();
    const std::string input = "vicp[vOutputControlPointID + 0][0].x";
    if (const size_t at = instanceBody.find(input); at != std::string::npos) {
        instanceBody.replace(at, input.size(), "r0.w");
    }
    return R"(hs_5_0
hs_decls
dcl_input_control_point_count 3
dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw
dcl_hs_max_tessfactor l(64.0)
hs_control_point_phase
dcl_input vOutputControlPointID
dcl_input vicp[3][0].xyzw
dcl_output o0.xy
dcl_temps 3
)" + roots.Body() +
           R"(mov o0.xy, r1.xyxx
ret
hs_fork_phase
dcl_hs_fork_phase_instance_count 4
dcl_input vForkInstanceID
dcl_input vicp[3][0].xyzw
dcl_output o4.xy
dcl_output o5.xy
dcl_output o6.xy
dcl_output o7.xy
dcl_temps 3
dcl_indexrange o4.xy 4
mov r0.x, vForkInstanceID
iadd r0.w, vicp[0][0].y, r0.x
)" + instanceBody +
           R"(mov o[r0.x + 4].xy, r1.xyxx
ret
hs_fork_phase
dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor
mov o0.x, l(2.0)
mov o1.x, l(2.0)
mov o2.x, l(2.0)
mov o3.x, l(2.0)
ret)";
}

// The trial's domain points, each of which reads an input of the first control point of its patch.
std::string DomainRoots(const Roots& roots) {
    return R"(ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
dcl_temps 3
)" + roots.Body() +
           "mov o0.xyzw, vDomain.xyzx\nmov o1.xy, r1.xyxx\nret";
}

// The same pixels, which also write their sample's index: through the driver they are drawn again at four samples a
// pixel, shaded at each.
std::string SamplePixelRoots(const Roots& roots) {
    return R"(ps_5_0
dcl_input_ps constant v1.x
dcl_input_ps_sgv constant v2.x, sampleIndex
dcl_output o0.xyz
dcl_temps 3
)" + roots.Body() +
           "utof r1.z, v2.x\nmov o0.xyz, r1.xyzx\nret";
}

// Each is open in some threads on ordinary inputs and in some on edge values, often more than the reference goes, and
// few enough in some draws: of sixteen compute threads, those whose word is below 3 as a signed integer (six in a
// draw, on average), and of the trial's vertices or pixels, those whose input is 0 (eight of 64). `ownDrawOpen` says
// whether the run's own draws (seed 1) of both kinds of input are too open on every generation tried: the pixel trial
// of the VLIW chips covers its own draw of ordinary inputs.
struct Shader {
    const char* name;
    std::string (*program)(const Roots&);
    std::string choice;
    bool ownDrawOpen = true;
};
const Shader kShaders[] = {
    {"compute", ComputeRoots, "ilt r2.x, r0.x, l(3)\nmovc r2.y, r2.x, l(4.0), l(6.25)"},
    {"vertex", VertexRoots, "ieq r2.x, v0.x, l(0)\nmovc r2.y, r2.x, l(4.0), l(6.25)"},
    {"pixel", PixelRoots, "ieq r2.x, v1.x, l(0)\nmovc r2.y, r2.x, l(4.0), l(6.25)", false},
};

// Each thread takes the root of 4.0 or of 9.0 and compares it with 2.0 or 3.0: open in every thread, whatever it reads.
Roots EveryDrawOpen(const std::string& input) {
    return {.choice = "and r2.x, " + input + ", l(1)\nmovc r2.y, r2.x, l(9.0), l(4.0)\nmovc r2.w, r2.x, l(3.0), l(2.0)",
            .threshold = "r2.w"};
}
const std::string kEveryDrawOpen = ComputeRoots(EveryDrawOpen("r0.x"));

// The same of each stage, with what each reads. Generation 1 refuses what reads its patches from the LDS.
struct EveryDrawOpenShader {
    const char* name;
    std::string (*program)(const Roots&);
    const char* input;
    bool compilesOnGeneration1 = true;
};
const EveryDrawOpenShader kEveryDrawOpenShaders[] = {
    {"compute", ComputeRoots, "r0.x"},
    {"vertex", VertexRoots, "v0.x"},
    {"pixel", PixelRoots, "v1.x"},
    {"geometry", GeometryRoots, "v[0][0].x"},
    {"geometry of three instances", GeometryInstanceRoots, "r0.x"},
    {"hull", HullRoots, "vicp[vOutputControlPointID + 0][0].x", false},
    {"domain", DomainRoots, "vicp[0][0].x", false},
};

// Twins of such a program: one that branches the other way; and one that compares the root half a unit higher, so
// that it goes a way that Direct3D allows, and writes what Direct3D allows, on a value that it does not allow there.
std::vector<std::pair<const char*, std::string>> EveryDrawOpenTwins(const EveryDrawOpenShader& shader) {
    Roots wrongBranch = EveryDrawOpen(shader.input);
    wrongBranch.test = "lt";
    Roots comparedOutside = EveryDrawOpen(shader.input);
    comparedOutside.test = "add r2.y, r1.x, l(0.5)\nge";
    std::string outside = shader.program(comparedOutside);
    const std::string compare = "ge r2.z, r1.x, r2.w";
    outside.replace(outside.find(compare), compare.size(), "ge r2.z, r2.y, r2.w");
    return {{"wrong branch", shader.program(wrongBranch)}, {"compared outside", outside}};
}

// Run against the right program: one that branches the other way, and one whose branch computes another value.
std::vector<std::pair<const char*, std::string>> PlantedTwins(const Shader& shader) {
    return {{"wrong branch", shader.program({.choice = shader.choice, .test = "lt"})},
            {"wrong value in the branch", shader.program({.choice = shader.choice, .arm = "mul r1.y, r1.x, l(11.0)"})}};
}

void ExpectEveryDrawOpenStaysCompiled(const CheckResult& open) {
    EXPECT_EQ(open.verdict, Verdict::Compiled) << open.ToString();
    EXPECT_NE(open.detail.find("it branches on values that may vary in too many"), std::string::npos)
        << open.ToString();
    EXPECT_NE(open.detail.find("in each of " + std::to_string(kMostInputDraws) + " draws of its inputs"),
              std::string::npos)
        << open.ToString();
}

TEST(OpenPlaces, ADrawThatTheReferenceCanCoverIsComparedOnEveryGeneration) {
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(generation);
        for (const Shader& shader : kShaders) {
            SCOPED_TRACE(shader.name);
            const std::vector<uint32_t> right = dxbc::Assemble(shader.program({.choice = shader.choice}));
            const CheckResult matched = CheckShader(right, {.generation = generation, .followsGpu = false});
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            // The run's own draws leave too many ways open, of ordinary inputs and of edge values alike, and the
            // verdict names the draw compared.
            if (shader.ownDrawOpen || generation >= 13) {
                EXPECT_GT(matched.inputDraw, 1u) << matched.ToString();
                EXPECT_NE(matched.ToString().find("draw " + std::to_string(matched.inputDraw)), std::string::npos)
                    << matched.ToString();
            }
            EXPECT_GT(matched.edgeInputDraw, 1u) << matched.ToString();
            for (const auto& [name, planted] : PlantedTwins(shader)) {
                SCOPED_TRACE(name);
                const CheckResult result = CheckShader(
                    right,
                    {.generation = generation, .followsGpu = false, .il = PlantedIl(right, planted, generation)});
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            }
        }
        ExpectEveryDrawOpenStaysCompiled(
            CheckShader(dxbc::Assemble(kEveryDrawOpen), {.generation = generation, .followsGpu = false}));
    }
}

// A branch whose arm is empty comes to the same place both ways, however open its condition: nothing is left open.
TEST(OpenPlaces, AnEmptyArmLeavesNoWayOpen) {
    std::string empty = kEveryDrawOpen;
    const std::string arms = "if_nz r2.z\nmul r1.y, r1.x, l(10.0)\nelse\nmov r1.y, l(-1.0)\nendif";
    empty.replace(empty.find(arms), arms.size(), "mov r1.y, l(-1.0)\nif_nz r2.z\nendif");
    for (uint32_t generation : {1u, 5u, 13u, 15u}) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(dxbc::Assemble(empty), {.generation = generation, .followsGpu = false});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        EXPECT_EQ(result.inputDraw, 1u) << result.ToString();
    }
}

// Sixteen threads of a compute shader read their word of t0 and take into r1.x the root of 9.0 where its low bit is
// set, else of 4.0.
constexpr char kRootOfFourOrNine[] = R"(cs_5_0
dcl_uav_raw u0
dcl_resource_raw t0
dcl_input vThreadIDInGroup.x
dcl_temps 4
dcl_thread_group 16, 1, 1
ishl r3.x, vThreadIDInGroup.x, l(4)
ld_raw r0.x, r3.x, t0.xxxx
and r2.x, r0.x, l(1)
movc r2.y, r2.x, l(9.0), l(4.0)
sqrt r1.x, r2.y
)";

// Sixteen threads switch on the integer part of the root of 4.0 or of 9.0, which may lie on either side of 2 or of 3:
// open in every thread, whatever it reads. `converted` makes the integer in r2.z from the root in r1.x, and `cases`
// gives what cases 1 and 2 store.
std::string SwitchOnRoot(const std::string& converted = "ftoi r2.z, r1.x",
                         const std::array<const char*, 2>& cases = {"10.0", "20.0"}) {
    return std::string(kRootOfFourOrNine) + converted +
           R"(
switch r2.z
case l(1)
mov r1.y, l()" +
           cases[0] + R"()
break
case l(2)
mov r1.y, l()" +
           cases[1] + R"()
break
default
mov r1.y, l(-1.0)
break
endswitch
store_raw u0.xy, r3.x, r1.xyxx
ret)";
}

// The same where the selector of a switch is open in every draw: a case that stores the other's value is caught by
// what it stores, a value converted outside what Direct3D allows at the conversion.
TEST(OpenPlaces, ASwitchOpenInEveryDrawGoesTheGpusWay) {
    const std::vector<uint32_t> right = dxbc::Assemble(SwitchOnRoot());
    const std::pair<const char*, std::string> twins[] = {
        {"wrong case", SwitchOnRoot("ftoi r2.z, r1.x", {"20.0", "10.0"})},
        {"converted outside", SwitchOnRoot("add r2.w, r1.x, l(0.5)\nftoi r2.z, r2.w")},
    };
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(generation);
        const CheckResult matched = CheckShader(right, {.generation = generation});
        EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
        EXPECT_EQ(matched.inputDraw, 1u) << matched.ToString();
        for (const auto& [name, planted] : twins) {
            SCOPED_TRACE(name);
            const CheckResult result =
                CheckShader(right, {.generation = generation, .il = PlantedIl(right, planted, generation)});
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            if (std::string_view(name) == "converted outside") {
                EXPECT_NE(result.detail.find("where instruction"), std::string::npos) << result.ToString();
            }
        }
        const CheckResult open = CheckShader(right, {.generation = generation, .followsGpu = false});
        EXPECT_EQ(open.verdict, Verdict::Compiled) << open.ToString();
    }
}

// Sixteen threads compare the root of 4.0 or of 9.0 with the reciprocal of its reciprocal root, two values that
// Direct3D's tolerances leave open on either side of the other: open in every thread, whatever it reads.
std::string CompareTwoRoots(const std::string& test) {
    return ComputeRoots({.choice = "and r2.x, r0.x, l(1)\nmovc r2.y, r2.x, l(9.0), l(4.0)\nrsq r2.w, r2.y\n"
                                   "rcp r2.w, r2.w",
                         .threshold = "r2.w",
                         .test = test});
}

// Where neither of the values that a comparison compares is known, the GPU's comparison of the two is the first of its
// own whose floats both lie where Direct3D allows them; a branch that goes the other way is caught by what follows.
TEST(OpenPlaces, AComparisonOfTwoOpenValuesGoesTheGpusWay) {
    const std::vector<uint32_t> right = dxbc::Assemble(CompareTwoRoots("ge"));
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(generation);
        const CheckResult matched = CheckShader(right, {.generation = generation});
        EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
        const CheckResult wrong =
            CheckShader(right, {.generation = generation, .il = PlantedIl(right, CompareTwoRoots("lt"), generation)});
        EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << wrong.ToString();
    }
}

// Where every draw leaves too many ways open, the reference goes the GPU's way at each open comparison, once the value
// that the GPU compared there is shown to lie where Direct3D allows, and compares all that follows: on the first draw,
// at each level. A wrong branch is caught by what follows it, a value outside what Direct3D allows at the comparison
// itself, which is named.
TEST(OpenPlaces, ABranchOpenInEveryDrawGoesTheGpusWay) {
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
        for (uint32_t level : {0u, 2u}) {
            for (const EveryDrawOpenShader& shader : kEveryDrawOpenShaders) {
                if (generation == 1 && !shader.compilesOnGeneration1) {
                    continue;
                }
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", level " << level << ", " << shader.name);
                const std::vector<uint32_t> right = dxbc::Assemble(shader.program(EveryDrawOpen(shader.input)));
                const CheckResult matched = CheckShader(right, {.generation = generation, .level = level});
                EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
                EXPECT_EQ(matched.inputDraw, 1u) << matched.ToString();
                for (const auto& [name, planted] : EveryDrawOpenTwins(shader)) {
                    SCOPED_TRACE(name);
                    const CheckResult result = CheckShader(
                        right, {.generation = generation, .level = level, .il = PlantedIl(right, planted, generation)});
                    EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
                    if (std::string_view(name) == "compared outside") {
                        EXPECT_NE(result.detail.find("where instruction"), std::string::npos) << result.ToString();
                    }
                }
            }
        }
    }
}

// Sixteen threads take the root of 4.0 or of 9.0, make an integer of its bits (or of a value made from it) by
// `operation` into r1.z, and branch on the bits `mask` of that (`test`), or on r2.z where `operation` makes that: open
// in every thread, whatever it reads, for the reference knows the root only within Direct3D's tolerance.
std::string BranchOnBitsOfRoot(const std::string& operation, const std::string& mask,
                               const std::string& test = "if_nz") {
    return std::string(kRootOfFourOrNine) + operation + (mask.empty() ? "" : "and r2.z, r1.z, l(" + mask + ")\n") +
           test + R"( r2.z
mul r1.y, r1.x, l(10.0)
else
mov r1.y, l(-1.0)
endif
store_raw u0.xy, r3.x, r1.xyxx
ret)";
}

// Each makes r1.z by one kind of instruction on a word that the reference knows only as a set. Its twin reads a word
// outside that set where the right program reads it, which is named; or, where the set holds every word (what a
// minimum may keep of a denormal), it branches the other way.
struct BitsOfRoot {
    const char* name;
    std::string operation;
    std::string outside;  // Empty for the twin that branches the other way.
    const char* mask = "1";
};
const BitsOfRoot kBitsOfRoot[] = {
    {"exclusive or of the root's bits", "xor r1.z, r1.x, l(0x00000001)\n",
     "add r1.w, r1.x, l(0.5)\nxor r1.z, r1.w, l(0x00000001)\n"},
    {"not of the root's bits", "not r1.z, r1.x\n", "add r1.w, r1.x, l(0.5)\nnot r1.z, r1.w\n"},
    {"or of a NaN", "mul r1.w, r1.x, l(0x7F800000)\nadd r1.w, r1.w, l(0xFF800000)\nor r1.z, r1.w, l(0x00000100)\n",
     "mul r1.w, r1.x, l(0x7F800000)\nadd r1.w, r1.w, l(0xFF800000)\nmov r1.w, r1.x\nor r1.z, r1.w, l(0x00000100)\n"},
    {"multiply and add of a sine's bits", "sincos r1.w, null, r1.x\nimad r1.z, r1.w, l(0x00012345), l(0x00000777)\n",
     "sincos r1.w, null, r1.x\nadd r1.w, r1.w, l(0.5)\nimad r1.z, r1.w, l(0x00012345), l(0x00000777)\n", "0x100"},
    {"bits inserted from a minimum that may keep a denormal",
     "min r1.w, r1.x, l(0x00000003)\nbfi r1.z, l(8), l(4), r1.w, l(0)\n", "", "0x10"},
    // The root less its rounding may be either sign, so the quotient by it is two half-lines.
    {"float maximum of a quotient by what may be either sign",
     "round_ne r1.w, r1.x\nadd r1.w, r1.x, -r1.w\ndiv r1.w, l(1.0), r1.w\nmax r1.z, r1.w, l(0.5)\nftou r2.z, r1.z\n",
     "round_ne r1.w, r1.x\nadd r1.w, r1.x, -r1.w\nadd r1.w, r1.w, l(1.5)\nmax r1.z, r1.w, l(0.5)\nftou r2.z, r1.z\n",
     ""},
};

// Where an integer instruction reads the bits of a float that Direct3D's tolerances leave open, or a float instruction
// a word that the reference holds only as a set that no result of it keeps, the reference goes on with the word that
// the GPU read there, once that word is shown to lie where Direct3D allows; so a branch on what it made is compared on
// the first draw.
TEST(OpenPlaces, AnOperationOnTheBitsOfAnInexactFloatGoesTheGpusWay) {
    for (const BitsOfRoot& row : kBitsOfRoot) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> right = dxbc::Assemble(BranchOnBitsOfRoot(row.operation, row.mask));
        const std::string twin = row.outside.empty() ? BranchOnBitsOfRoot(row.operation, row.mask, "if_z")
                                                     : BranchOnBitsOfRoot(row.outside, row.mask);
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            for (uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
                const CheckResult matched = CheckShader(right, {.generation = generation, .level = level});
                EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
                EXPECT_EQ(matched.inputDraw, 1u) << matched.ToString();
                const CheckResult planted = CheckShader(
                    right, {.generation = generation, .level = level, .il = PlantedIl(right, twin, generation)});
                EXPECT_EQ(planted.verdict, Verdict::Mismatch) << planted.ToString();
                if (!row.outside.empty()) {
                    EXPECT_NE(planted.detail.find("where instruction"), std::string::npos) << planted.ToString();
                }
            }
            ExpectEveryDrawOpenStaysCompiled(CheckShader(right, {.generation = generation, .followsGpu = false}));
        }
    }
}

// A pixel shader of the generator whose branches turn on the bits of inputs that it reads without declaring them, and
// which the VLIW generations' trial leaves unwritten: each pixel is open in every draw. Its twin takes the other arm
// of the branch on those bits.
TEST(OpenPlaces, AShaderThatBranchesOnBitsItNeverDeclaredGoesTheGpusWay) {
    std::ifstream file(std::string(YUB_TIGHT_SHADERS) + "/seed365_spilled.asm");
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const std::string program = text.str();
    std::string twin = program;
    const std::string branch = "and r8.w, r2.y, l(6)\n  if_nz r8.w";
    ASSERT_NE(twin.find(branch), std::string::npos);
    twin.replace(twin.find(branch), branch.size(), "and r8.w, r2.y, l(6)\n  if_z r8.w");
    const std::vector<uint32_t> right = dxbc::Assemble(program);
    for (uint32_t generation : {1u, 5u, 13u}) {
        for (uint32_t level : {0u, 2u}) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", level " << level);
            const CheckResult matched = CheckShader(right, {.generation = generation, .level = level});
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            const CheckResult planted = CheckShader(
                right, {.generation = generation, .level = level, .il = PlantedIl(right, twin, generation)});
            EXPECT_EQ(planted.verdict, Verdict::Mismatch) << planted.ToString();
        }
    }
}

TEST(OpenPlaces, ADrawThatTheReferenceCanCoverIsComparedThroughTheDriver) {
    for (const Shader& shader : kShaders) {
        SCOPED_TRACE(shader.name);
        const std::string right = shader.program({.choice = shader.choice});
        const std::vector<uint32_t> tokens = dxbc::Assemble(right);
        // The compute shader on every adapter model, the drawn ones, whose draws take longer, on the default one.
        if (shader.program == ComputeRoots) {
            std::vector<std::pair<std::string, std::string>> planted;
            for (const auto& [name, twin] : PlantedTwins(shader)) {
                planted.emplace_back(right, twin);
            }
            ExpectEachPlantCaughtThroughTheDriver(planted);
        } else {
            for (const auto& [name, twin] : PlantedTwins(shader)) {
                SCOPED_TRACE(name);
                const CheckResult result =
                    CheckThroughDriver(tokens, sim::kDefaultAdapter, 1, nullptr, dxbc::Assemble(twin));
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            }
        }
        // A dispatch and a draw go the GPU's way on their first draw of inputs; without it, they are drawn again.
        const CheckResult matched = CheckThroughDriver(tokens, sim::kDefaultAdapter, 1);
        EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
        EXPECT_EQ(matched.inputDraw, 1u) << matched.ToString();
        const CheckResult redrawn = CheckThroughDriver(tokens, sim::kDefaultAdapter, 1, nullptr, {}, false);
        EXPECT_EQ(redrawn.verdict, Verdict::Match) << redrawn.ToString();
        EXPECT_GT(redrawn.inputDraw, 1u) << redrawn.ToString();
    }
}

// A dispatch or a draw open in every draw of inputs goes the GPU's way through the driver too, each invocation paired
// with the lane that ran it, and its twins are caught; without following, it stays compiled.
TEST(OpenPlaces, AShaderOpenInEveryDrawGoesTheGpusWayThroughTheDriver) {
    std::vector<EveryDrawOpenShader> shaders(std::begin(kEveryDrawOpenShaders), std::end(kEveryDrawOpenShaders));
    shaders.push_back({"pixel at each sample", SamplePixelRoots, "v1.x"});
    for (const EveryDrawOpenShader& shader : shaders) {
        SCOPED_TRACE(shader.name);
        const std::vector<uint32_t> open = dxbc::Assemble(shader.program(EveryDrawOpen(shader.input)));
        const CheckResult followed = CheckThroughDriver(open, sim::kDefaultAdapter, 1);
        EXPECT_EQ(followed.verdict, Verdict::Match) << followed.ToString();
        EXPECT_EQ(followed.inputDraw, 1u) << followed.ToString();
        for (const auto& [name, twin] : EveryDrawOpenTwins(shader)) {
            SCOPED_TRACE(name);
            const CheckResult result = CheckThroughDriver(open, sim::kDefaultAdapter, 1, nullptr, dxbc::Assemble(twin));
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            if (std::string_view(name) == "compared outside") {
                EXPECT_NE(result.detail.find("where instruction"), std::string::npos) << result.ToString();
            }
        }
        ExpectEveryDrawOpenStaysCompiled(CheckThroughDriver(open, sim::kDefaultAdapter, 1, nullptr, {}, false));
    }
}

// The text of a set's stage in tests/shadercheck/sets.
std::string SetStage(const std::string& name) {
    std::ifstream file(std::string(YUB_SHADER_SETS) + "/" + name);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Points whose position is a sum of their inputs, and which pass their second input on as it stands.
constexpr char kPointVertices[] = R"(vs_5_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
add o0.xyzw, v0.xyzw, v1.wzyx
mov o1.xyzw, v1.xyzw
ret)";

// A geometry shader of a set that emits a point at each primitive's first vertex, handing on what the roots give;
// `inputs` declares what it reads.
std::string SetGeometryEmittingPoints(const char* inputs, const Roots& roots) {
    return std::string("gs_5_0\n") + inputs + R"(dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
dcl_temps 3
dcl_maxout 1
)" + roots.Body() +
           "mov o0.xyzw, v[0][0].xyzw\nmov o1.xy, r1.xyxx\nemit\nret";
}

// Of a set: each point's geometry shader reads what its vertex passed on.
std::string SetGeometryRoots(const Roots& roots) {
    return SetGeometryEmittingPoints(R"(dcl_input_siv v[1][0].xyzw, position
dcl_input v[1][1].xyzw
dcl_inputprimitive point
)",
                                     roots);
}

// Of a set: each domain point reads the float that the first control point's vertex made of its ID.
std::string SetDomainRoots(const Roots& roots) {
    return R"(ds_5_0
dcl_input_control_point_count 3
dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz
dcl_input vicp[3][0].xyzw
dcl_input vicp[3][1].xyzw
dcl_output_siv o0.xyzw, position
dcl_output o1.xy
dcl_temps 3
)" + roots.Body() +
           R"(mul r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw
mad r0.xyzw, vDomain.yyyy, vicp[1][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.zzzz, vicp[2][0].xyzw, r0.xyzw
mov o1.xy, r1.xyxx
ret)";
}

// Of a set: each triangle of a patch's domain points reads the integers that its first point passes on, and emits it
// as a point.
std::string SetTriangleGeometryRoots(const Roots& roots) {
    return SetGeometryEmittingPoints(R"(dcl_input_siv v[3][0].xyzw, position
dcl_input v[3][4].xyzw
dcl_inputprimitive triangle
)",
                                     roots);
}

// Of a set: each pixel reads the integers that its triangle's domain shader passes on.
std::string SetPixelRoots(const Roots& roots) {
    return PixelShaderOfRoots("v4.x", "o0.xy", roots, "mov o0.xy, r1.xyxx\nret");
}

// Of a set: each pixel reads the integers that its triangle's domain shader passes on, and passes on the difference
// across its quad's row of what its branch made, so that the helpers' ways reach its target.
std::string SetPixelRootsAcrossQuads(const Roots& roots) {
    return PixelShaderOfRoots("v4.x", "o0.xyz", roots,
                              "deriv_rtx_fine r2.w, r1.y\nmov o0.xy, r1.xyxx\nmov o0.z, r2.w\nret");
}

// A shader set through the driver whose last stage branches on a root open in every draw of inputs: the reference
// follows the GPU in that stage, each invocation paired with the lane that ran it (a pixel with the lanes that stood
// at it, in the order of the triangles, those that only help as well; a primitive of a patch, all of which have the
// patch's ID, in the order of the patch's primitives), and the twins of that stage are caught.
TEST(OpenPlaces, AStageOfASetOpenInEveryDrawGoesTheGpusWayThroughTheDriver) {
    struct Set {
        const char* name;
        std::vector<std::string> before;  // The stages before the open one, as they stand.
        EveryDrawOpenShader open;
    };
    const Set sets[] = {
        {"vertex, geometry", {kPointVertices}, {"geometry", SetGeometryRoots, "v[0][1].x"}},
        {"vertex, hull, domain",
         {SetStage("triangle_patches.vs.asm"), SetStage("triangle_patches.hs.asm")},
         {"domain", SetDomainRoots, "vicp[0][1].x"}},
        {"vertex, hull, domain, geometry",
         {SetStage("triangle_patches.vs.asm"), SetStage("triangle_patches.hs.asm"),
          SetStage("triangle_patches.ds.asm")},
         {"geometry", SetTriangleGeometryRoots, "v[0][4].x"}},
        {"vertex, hull, domain, pixel",
         {SetStage("triangle_patches.vs.asm"), SetStage("triangle_patches.hs.asm"),
          SetStage("triangle_patches.ds.asm")},
         {"pixel", SetPixelRoots, "v4.x"}},
        // The program turns on whole quads, and its helpers, which the GPU runs, go the GPU's ways too.
        {"vertex, hull, domain, pixel across quads",
         {SetStage("triangle_patches.vs.asm"), SetStage("triangle_patches.hs.asm"),
          SetStage("triangle_patches.ds.asm")},
         {"pixel", SetPixelRootsAcrossQuads, "v4.x"}},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.name);
        std::vector<std::vector<uint32_t>> stages;
        for (const std::string& text : set.before) {
            stages.push_back(dxbc::Assemble(text));
        }
        stages.push_back(dxbc::Assemble(set.open.program(EveryDrawOpen(set.open.input))));
        const CheckResult followed = CheckSetThroughDriver(stages, sim::kDefaultAdapter, 1);
        EXPECT_EQ(followed.verdict, Verdict::Match) << followed.ToString();
        EXPECT_EQ(followed.inputDraw, 1u) << followed.ToString();
        for (const auto& [name, twin] : EveryDrawOpenTwins(set.open)) {
            SCOPED_TRACE(name);
            std::vector<std::vector<uint32_t>> planted(stages.size());
            planted.back() = dxbc::Assemble(twin);
            const CheckResult result = CheckSetThroughDriver(stages, sim::kDefaultAdapter, 1, planted);
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            if (std::string_view(name) == "compared outside") {
                EXPECT_NE(result.detail.find("where instruction"), std::string::npos) << result.ToString();
            }
        }
        ExpectEveryDrawOpenStaysCompiled(CheckSetThroughDriver(stages, sim::kDefaultAdapter, 1, {}, false));
    }
}

}  // namespace
}  // namespace yub::test
