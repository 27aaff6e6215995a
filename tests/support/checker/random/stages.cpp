#include <algorithm>
#include <array>
#include <map>
#include <span>

#include "tests/support/checker/random/generator.h"

namespace yub::test::random {
namespace {

// What each resource, view, sampler and shared memory is, by register.
const std::map<Text, Text> kDeclarations = {
    {"t0", "dcl_resource_raw t0"},
    {"t1", "dcl_resource_structured t1, 32"},
    {"t2", "dcl_resource_texture1d (float,float,float,float) t2"},
    {"t3", "dcl_resource_texture1darray (float,float,float,float) t3"},
    {"t4", "dcl_resource_texture2d (float,float,float,float) t4"},
    {"t5", "dcl_resource_texture2darray (float,float,float,float) t5"},
    {"t6", "dcl_resource_texture3d (float,float,float,float) t6"},
    {"t7", "dcl_resource_texturecube (float,float,float,float) t7"},
    {"t8", "dcl_resource_texturecubearray (float,float,float,float) t8"},
    {"t9", "dcl_resource_texture2dms(4) (float,float,float,float) t9"},
    {"t10", "dcl_resource_texture2dmsarray(4) (float,float,float,float) t10"},
    {"t11", "dcl_resource_buffer (uint,uint,uint,uint) t11"},
    {"t12", "dcl_resource_texture2d (uint,uint,uint,uint) t12"},
    {"s0", "dcl_sampler s0, mode_default"},
    {"s1", "dcl_sampler s1, mode_comparison"},
    {"u1", "dcl_uav_raw u1"},
    {"u2", "dcl_uav_structured_opc u2, 4"},
    {"u3", "dcl_uav_typed_buffer (uint,uint,uint,uint) u3"},
    {"u4", "dcl_uav_typed_texture2d (float,float,float,float) u4"},
    {"g1", "dcl_tgsm_raw g1, 1024"},
};

}  // namespace

Text Generator::Join(std::initializer_list<Text> pieces) {
    Text text;
    for (const Text& piece : pieces) {
        text += piece;
    }
    return text;
}

void Generator::Line(const Text& opcode, std::initializer_list<Text> operands) {
    text_ += Text(2 * open_.size(), ' ') + opcode;
    for (const Text& operand : operands) {
        text_ += (&operand == operands.begin() ? " " : ", ") + operand;
    }
    text_ += '\n';
}

Text Generator::Uses(const Text& resource) {
    if (std::ranges::find(used_, resource) == used_.end()) {
        used_.push_back(resource);
    }
    return resource;
}

Text Generator::Declarations() const {
    Text text;
    for (const Text& resource : used_) {
        text += kDeclarations.at(resource) + "\n";
    }
    return text;
}

// Compute programs are the most common, as they are the most common to go wrong; a stage's share is chosen by the seed
// alone, so that a change to one stage leaves the others' programs as they were.
void Generator::ChooseStage() {
    if (set_) {
        stage_ = set_->stage;
        major_ = set_->major;
        return;
    }
    constexpr std::array kStages{Stage::Compute, Stage::Compute, Stage::Compute,  Stage::Compute, Stage::Vertex,
                                 Stage::Pixel,   Stage::Pixel,   Stage::Geometry, Stage::Hull,    Stage::Domain};
    stage_ = kStages[seed_ % kStages.size()];
    // Model 4.0 has no hull or domain programs, and no views outside compute programs.
    bool mayBeModel4 = stage_ != Stage::Hull && stage_ != Stage::Domain;
    major_ = mayBeModel4 && seed_ / kStages.size() % 4 == 3 ? 4 : 5;
}

// Many small programs and a few large ones, as in applications: the median is some 35 instructions, and one in eight
// has a few hundred.
uint32_t Generator::ProgramSize() {
    uint32_t tier = Below(100);
    return tier < 50 ? 2 + Below(8) : tier < 88 ? 8 + Below(20) : 35 + Below(40);
}

Text Generator::Generate() {
    ChooseStage();
    if (stage_ == Stage::Hull) {
        return GenerateHull();
    }
    hasSubroutine_ = OneIn(4);
    hasDoubles_ = HasModel5() && OneIn(6);
    countsDown_ = OneIn(3);
    Prologue();
    uint32_t size = ProgramSize();
    Body(size);
    Finish();
    if (hasSubroutine_) {
        Line("label l0");
        inSubroutine_ = true;
        budget_ = 6;
        Block();
        Line("ret");
    }
    text_.insert(declarationsAt_, Declarations());
    return text_;
}

void Generator::Body(uint32_t statements) {
    budget_ = static_cast<int>(statements);
    // Large programs have long straight stretches, as unrolled loops and inlined functions leave them.
    bool isLarge = statements >= 35;
    while (budget_ > 0) {
        if (isLarge && OneIn(12)) {
            StraightLine(30 + Below(120));
        }
        TopLevelStatement();
    }
}

// Patches of three control points on triangles. An optional control-point phase, fork phases with instances for
// the edge factors and for patch constants and a fork phase for the inside factor and more patch constants, in
// any order, and a join phase with instances that reads what the forks wrote. The integer outputs of a phase are
// read back only into integers, and its floats only into floats.
Text Generator::GenerateHull() {
    Line("hs_5_0");
    Line("hs_decls");
    Line("dcl_input_control_point_count 3; dcl_output_control_point_count 3");
    Line(Join({"dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_",
               set_ ? set_->partitioning : "integer"}));
    Line("dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)");
    Line("dcl_globalFlags refactoringAllowed");
    Line("dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }");
    Line("dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed");
    declarationsAt_ = text_.size();
    const bool hasControlPoints = !OneIn(4);
    if (hasControlPoints) {
        // o0 to o3 hold the floats and o4 to o7 the integers.
        Phase points{.declarations = "dcl_input vOutputControlPointID; dcl_input vPrim",
                     .threadSource = "vOutputControlPointID"};
        for (uint32_t reg = 0; reg < 2 * kBankSize; ++reg) {
            points.results.push_back(Join({"mov o", Number(reg), ".xyzw, r", Number((reg + kBankSize) % 8), ".xyzw"}));
            points.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
        }
        HullPhase("hs_control_point_phase", points, 5 + Below(25), false);
    }
    // The three fork phases stand in any order; two with instances run as one where their counts agree.
    std::array<int, 3> forks = {0, 1, 2};
    for (uint32_t order = Below(6); order > 0; --order) {
        std::ranges::next_permutation(forks);
    }
    for (const int fork : forks) {
        if (fork == 0) {
            // The edge factors, one for each instance, kept between 1 and 64 whatever the floats hold. The phase
            // writes nothing else: its indexed writes may all be factors.
            const uint32_t forkInstances = set_ ? 3 : 1 + Below(3);
            Phase edges{.declarations = "dcl_hs_fork_phase_instance_count " + Number(forkInstances) +
                                        "; dcl_input vForkInstanceID; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor"
                                        "; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor"
                                        "; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_indexrange o0.x 3",
                        .threadSource = "vForkInstanceID",
                        .results = {"max r8.z, |r4.x|, l(1.0)", "min o[r9.x + 0].x, r8.z, l(64.0)"}};
            HullPhase("hs_fork_phase", edges, 3 + Below(10), hasControlPoints);
        } else if (fork == 1) {
            // o4 and o6 hold floats, o5 and o7 integers.
            Phase inside{.declarations =
                             "dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_output o5.xyzw"
                             "; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_input vPrim",
                         .threadSource = "vPrim",
                         .results = {"max r8.z, |r5.y|, l(1.0)", "min o3.x, r8.z, l(64.0)", "mov o4.xyzw, r4.xyzw",
                                     "mov o5.xyzw, r1.xyzw", "mov o6.xyzw, r6.xyzw", "mov o7.xyzw, r3.xyzw"}};
            HullPhase("hs_fork_phase", inside, 3 + Below(10), hasControlPoints);
        } else {
            // Patch constants of their own instances, by index.
            const uint32_t spreadInstances = 1 + Below(4);
            Phase spread{.declarations = "dcl_hs_fork_phase_instance_count " + Number(spreadInstances) +
                                         "; dcl_input vForkInstanceID",
                         .threadSource = "vForkInstanceID",
                         .results = {"mov o[r9.x + 8].xyzw, " + Pick({"r0.xyzw", "r1.xyzw", "r4.xyzw", "r6.xyzw"})}};
            for (uint32_t reg = 8; reg < 8 + spreadInstances; ++reg) {
                spread.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
            }
            spread.declarations += "; dcl_indexrange o8.xyzw " + Number(spreadInstances);
            HullPhase("hs_fork_phase", spread, 3 + Below(10), hasControlPoints);
        }
    }
    const uint32_t joinInstances = 1 + Below(3);
    Phase join{.declarations = "dcl_hs_join_phase_instance_count " + Number(joinInstances) +
                               "; dcl_input vJoinInstanceID; dcl_input vpc0.x; dcl_input vpc4.xyzw"
                               "; dcl_input vpc5.xyzw",
               .threadSource = "vJoinInstanceID"};
    for (uint32_t reg = 12; reg < 12 + joinInstances; ++reg) {
        join.declarations += "; dcl_output o" + Number(reg) + ".xyzw";
    }
    join.declarations += "; dcl_indexrange o12.xyzw " + Number(joinInstances);
    join.results = {"mov o[r9.x + 12].xyzw, " + Pick({"r0.xyzw", "r2.xyzw", "r5.xyzw", "r7.xyzw"})};
    HullPhase("hs_join_phase", join, 3 + Below(10), false);
    text_.insert(declarationsAt_, Declarations());
    return text_;
}

void Generator::HullPhase(const Text& opening, const Phase& phase, uint32_t budget, bool readsOutputPoints) {
    Line(opening);
    Line(phase.declarations);
    Line("dcl_input vicp[3][" + IntegerInput() + "].xyzw; dcl_input vicp[3][1].xyzw");
    if (readsOutputPoints) {
        Line("dcl_input vocp[3][1].xyzw; dcl_input vocp[3][4].xyzw");
    }
    Line("dcl_temps " + Number(kTemps) + "; dcl_indexableTemp x0[4], 4");
    results_ = phase.results;
    mayHaveReturned_ = false;
    Line("mov", {"r9.x", phase.threadSource});
    InitialiseBanks();
    // The instance or point numbers stay below three, so they index the control points.
    Line("and", {"r8.x", "r9.x", "l(3)"});
    Line("umin", {"r8.x", "r8.x", "l(2)"});
    Line("iadd", {InputSum(), InputSum(), "vicp[r8.x + 0][" + IntegerInput() + "].xyzw"});
    Line("mad", {"r5.xyzw", "vicp[r8.x + 0][1].xyzw", "r6.xyzw", "r5.xyzw"});
    if (readsOutputPoints) {
        Line("xor", {"r1.xyzw", "r1.xyzw", "vocp[r8.x + 0][4].xyzw"});
        Line("add", {"r7.xyzw", "r7.xyzw", "vocp[2][1].xyzw"});
    }
    if (opening == "hs_join_phase") {
        Line("iadd", {"r3.xyzw", "r3.xyzw", "vpc5.xyzw"});
        Line("mad", {"r4.xyzw", "vpc4.xyzw", "vpc0.xxxx", "r4.xyzw"});
    }
    budget_ = static_cast<int>(budget);
    while (budget_ > 0) {
        TopLevelStatement();
    }
    Finish();
}

void Generator::Prologue() {
    constexpr const char* kProfiles[] = {"cs_", "vs_", "ps_", "gs_", "hs_", "ds_"};
    Line(kProfiles[static_cast<int>(stage_)] + Number(major_) + "_0");
    Line(hasDoubles_ ? "dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | enable11_1DoubleExtensions"
                     : "dcl_globalFlags refactoringAllowed");
    Line("dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }");
    Line("dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], immediateIndexed");
    declarationsAt_ = text_.size();
    switch (stage_) {
    case Stage::Compute: return ComputePrologue();
    case Stage::Pixel: return PixelPrologue();
    case Stage::Geometry: return GeometryPrologue();
    case Stage::Domain:
        Line("dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz");
        Line("dcl_input vicp[3][" + IntegerInput() + "].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc" +
             FloatConstant() + ".xyzw; dcl_input vPrim");
        break;
    default:
        Line("dcl_input v0.xyzw; dcl_input v1.xyzw");
        if (OneIn(2)) {
            Line("dcl_input_sgv v2.x, vertex_id");
        }
        if (OneIn(3)) {
            Line("dcl_input_sgv v3.x, instance_id");
        }
        break;
    }
    Line("dcl_output_siv o0.xyzw, position");
    for (uint32_t reg = 1; reg < 2 * kBankSize; ++reg) {
        Line("dcl_output o" + Number(reg) + ".xyzw");
    }
    Line("dcl_temps " + Number(kTemps) + "; dcl_indexableTemp x0[4], 4");
    if (stage_ == Stage::Domain) {
        Line("mov", {"r9.x", "vicp[1][" + IntegerInput() + "].x"});
        InitialiseBanks();
        Line("iadd", {InputSum(), InputSum(), "vicp[2][" + IntegerInput() + "].xyzw"});
        Line("mad", {"r5.xyzw", "vicp[0][1].xyzw", "vDomain.xxyz", "vpc" + FloatConstant() + ".xyzw"});
        Line("iadd", {"r3.x", "r3.x", "vPrim"});
        return;
    }
    Line("mov", {"r9.x", "v0.x"});
    if (text_.find("vertex_id") != Text::npos) {
        Line("iadd", {"r9.x", "r9.x", "v2.x"});
    }
    InitialiseBanks();
    if (text_.find("instance_id") != Text::npos) {
        Line("imad", {"r1.xy", "v3.xxxx", "l(3, 5, 0, 0)", "r1.xyxx"});
    }
    Line("mad", {"r6.xyzw", "v1.xyzw", "r7.wzyx", "r6.xyzw"});
}

// Groups of one, two and three dimensions, never more than 256 invocations in all, so that each has its own place in
// the views; the trial runs several groups where a group has at most 128.
void Generator::ComputePrologue() {
    struct Group {
        uint32_t x, y, z;
    };
    constexpr Group kGroups[] = {{1, 1, 1}, {7, 1, 1}, {32, 1, 1}, {64, 1, 1}, {80, 1, 1},
                                 {4, 2, 1}, {8, 4, 1}, {2, 2, 2},  {3, 1, 3},  {2, 3, 2}};
    Group group = kGroups[Below(std::size(kGroups))];
    if (!HasModel5() && group.z > 1) {
        group = {8, 4, 1};  // Model 4.0 has groups of two dimensions at most.
    }
    threads_ = group.x * group.y * group.z;
    // Model 4.0 has this view alone.
    Line("dcl_uav_structured u0, 176");
    Line("dcl_temps " + Number(kTemps) + "; dcl_indexableTemp x0[4], 4");
    Line("dcl_tgsm_structured g0, 16, " + Number(threads_) + "; dcl_thread_group " + Number(group.x) + ", " +
         Number(group.y) + ", " + Number(group.z));
    // The number of the invocation, from the system values in one of the ways that compilers write it.
    const bool isFlat = group.y == 1 && group.z == 1;
    switch (isFlat ? Below(3) : 1 + Below(2)) {
    case 0:
        Line("dcl_input vThreadID.x");
        Line("mov", {"r9.x", "vThreadID.x"});
        break;
    case 1:
        Line("dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.xyz");
        Line("imad", {"r9.y", "vThreadGroupID.z", "l(4)", "vThreadGroupID.x"});
        Line("imad", {"r9.y", "vThreadGroupID.y", "l(2)", "r9.y"});
        Line("imad", {"r9.x", "r9.y", "l(" + Number(threads_) + ")", "vThreadIDInGroupFlattened"});
        break;
    default:
        Line("dcl_input vThreadIDInGroup.xyz; dcl_input vThreadID.xyz; dcl_input vThreadGroupID.xyz");
        Line("imad", {"r9.y", "vThreadIDInGroup.z", "l(" + Number(group.y) + ")", "vThreadIDInGroup.y"});
        Line("imad", {"r9.y", "r9.y", "l(" + Number(group.x) + ")", "vThreadIDInGroup.x"});
        Line("imad", {"r9.z", "vThreadGroupID.z", "l(4)", "vThreadGroupID.x"});
        Line("imad", {"r9.z", "vThreadGroupID.y", "l(2)", "r9.z"});
        Line("imad", {"r9.x", "r9.z", "l(" + Number(threads_) + ")", "r9.y"});
        break;
    }
    if (text_.find("vThreadIDInGroupFlattened") == Text::npos) {
        Line("dcl_input vThreadIDInGroupFlattened");
    }
    InitialiseBanks();
    if (text_.find("vThreadID.xyz") != Text::npos) {
        Line("iadd", {"r1.w", "r1.w", "vThreadID.y"});
    }
}

// Each quad is a primitive of its own, and v0 is constant over it, so the integers are the same in the four pixels of
// a quad and the derivatives of every value are defined. The position reaches the floats alone.
void Generator::PixelPrologue() {
    const Text modes[] = {"linear",
                          "linear centroid",
                          "linear noperspective",
                          "linear noperspective centroid",
                          "linear sample",
                          "linear noperspective sample"};
    Line("dcl_input_ps constant " + PixelIntegers() + ".xyzw");
    Line("dcl_input_ps " + modes[Below(std::size(modes))] + " v1.xyzw");
    Line("dcl_input_ps " + modes[Below(std::size(modes))] + " v2.xy");
    const bool readsDepth = OneIn(2);
    Line(Join(
        {"dcl_input_ps_siv linear noperspective ", PixelPosition(), ".", readsDepth ? "xyzw" : "xy", ", position"}));
    // The other system values now and then, each in a register of its own: the integers are exact, and go to the
    // integer bank; the distances go to the floats.
    struct SystemValue {
        const char* declaration;
        const char* use;
        bool needsModel5;
    };
    constexpr SystemValue kSystemValues[] = {
        {"dcl_input_ps_sgv constant v4.x, primitive_id", "iadd r3.y, r3.y, v4.x", false},
        {"dcl_input_ps_sgv constant v5.x, is_front_face", "and r8.x, v5.x, l(6); xor r2.w, r2.w, r8.x", false},
        {"dcl_input_ps_sgv constant v6.x, rendertarget_array_index; "
         "dcl_input_ps_sgv constant v7.x, viewport_array_index",
         "ishl r8.x, v6.x, l(4); iadd r8.x, r8.x, v7.x; iadd r1.z, r1.z, r8.x", false},
        {"dcl_input_ps_sgv constant v8.x, sampleIndex", "iadd r0.w, r0.w, v8.x", true},
        {"dcl_input vCoverage", "and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x", true},
        {"dcl_input_ps_siv linear v9.xy, clip_distance; dcl_input_ps_siv linear v9.z, cull_distance",
         "mad r5.xyzw, v9.xyzx, l(0.5, 2.0, -1.0, 0.25), r5.xyzw", false},
    };
    // In a set the draw gives the face alone, past the registers of the stage before.
    constexpr SystemValue kSetFace = {"dcl_input_ps_sgv constant v8.x, is_front_face",
                                      "and r8.x, v8.x, l(6); xor r2.w, r2.w, r8.x", false};
    std::vector<const char*> uses;
    for (const SystemValue& value : set_ ? std::span(&kSetFace, 1) : std::span(kSystemValues)) {
        if ((HasModel5() || !value.needsModel5) && OneIn(4)) {
            Line(value.declaration);
            uses.push_back(value.use);
        }
    }
    for (uint32_t reg = 0; reg < 2 * kBankSize; ++reg) {
        Line("dcl_output o" + Number(reg) + ".xyzw");
    }
    // The outputs besides colour, written with the results: depth in [0, 1] from the floats, or conservative depth on
    // the right side of the rasterised one; coverage and the stencil reference from the integers. A set's depth is
    // chosen by its seed, so that its draws stay those that it made before sets wrote depths.
    uint32_t depth = set_ ? seed_ % (readsDepth && HasModel5() ? 12 : 9) : Below(readsDepth && HasModel5() ? 8 : 6);
    // A conservative depth reads the position's depth, which a set's shader that does not declare it writes none of.
    if (!readsDepth && (depth == 6 || depth == 7)) {
        depth = 8;
    }
    pixelOutputs_.clear();
    if (depth == 0) {
        Line("dcl_output oDepth");
        pixelOutputs_.push_back("mov_sat oDepth, r4.x");
    } else if (depth == 6) {
        Line("dcl_output oDepthGE");
        pixelOutputs_.push_back("max oDepthGE, " + PixelPosition() + ".z, r4.z");
    } else if (depth == 7) {
        Line("dcl_output oDepthLE");
        pixelOutputs_.push_back("min oDepthLE, " + PixelPosition() + ".z, r4.w");
    }
    if (HasModel5() && OneIn(5)) {
        Line("dcl_output oMask");
        pixelOutputs_.push_back("mov oMask, r2.x");
    }
    if (HasModel5() && OneIn(6)) {
        Line("dcl_output oStencilRef");
        pixelOutputs_.push_back("and oStencilRef, r3.x, l(255)");
    }
    Line("dcl_temps " + Number(kTemps) + "; dcl_indexableTemp x0[4], 4");
    Line("mov", {"r9.x", PixelIntegers() + ".x"});
    InitialiseBanks();
    if (set_) {
        Line("iadd", {InputSum(), InputSum(), "v4.xyzw"});
    }
    Line("mad", {"r6.xyzw", "v1.xyzw", "r7.wzyx", "r6.xyzw"});
    Line("mad", {"r7.xyzw", PixelPosition() + ".xyxy", "l(0.25, 0.5, 0.125, 1.0)", "v2.xyxy"});
    if (readsDepth) {
        Line("mad", {"r4.xyzw", PixelPosition() + ".zwzw", "l(0.5, 2.0, -1.0, 0.125)", "r4.xyzw"});
    }
    for (const char* use : uses) {
        Line(use);
    }
}

void Generator::GeometryPrologue() {
    struct Primitive {
        const char* name;
        uint32_t vertices;
    };
    constexpr Primitive kPrimitives[] = {{"point", 1}, {"line", 2}, {"triangle", 3}, {"triangle", 3}};
    // After the tessellator, the triangles that a set's hull shader asks for.
    const Primitive primitive =
        set_ && set_->afterTessellation ? kPrimitives[2] : kPrimitives[Below(std::size(kPrimitives))];
    const Text vertices = Number(primitive.vertices);
    Line("dcl_input v[" + vertices + "][" + IntegerInput() + "].xyzw; dcl_input v[" + vertices +
         "][1].xyzw; dcl_input vPrim");
    Line(Text("dcl_inputprimitive ") + primitive.name);
    usesStreams_ = HasModel5() && OneIn(3);
    if (usesStreams_) {
        Line("dcl_stream m0");
    }
    // A set's points all stream out, where a strip of a program that emits once a run would make no primitive; one
    // that draws lines ends each run in a line of its own.
    Line("dcl_outputtopology " + (set_ ? set_->drawsLines ? "linestrip" : "pointlist"
                                       : Pick({"pointlist", "linestrip", "trianglestrip", "trianglestrip"})));
    Line("dcl_output_siv o0.xyzw, position");
    for (uint32_t reg = 1; reg < 2 * kBankSize; ++reg) {
        Line("dcl_output o" + Number(reg) + ".xyzw");
    }
    Line("dcl_maxout " + Number(2 + Below(6)));
    const bool hasInstances = HasModel5() && OneIn(3);
    if (hasInstances) {
        Line("dcl_gsinstances 2; dcl_input vGSInstanceID");
    }
    Line("dcl_temps " + Number(kTemps) + "; dcl_indexableTemp x0[4], 4");
    Line(hasInstances ? "imad r9.x, vGSInstanceID, l(16), vPrim" : "mov r9.x, vPrim");
    InitialiseBanks();
    Line("and", {"r8.x", "r9.x", "l(3)"});
    Line("umin", {"r8.x", "r8.x", "l(" + Number(primitive.vertices - 1) + ")"});
    Line("iadd", {InputSum(), InputSum(), "v[r8.x + 0][" + IntegerInput() + "].xyzw"});
    Line("mad", {"r5.xyzw", "v[" + Number(primitive.vertices - 1) + "][1].xyzw", "r6.xyzw", "r5.xyzw"});
}

// Integers from the invocation's number and the constants in r0 to r3, floats from them in r4 to r7.
void Generator::InitialiseBanks() {
    for (uint32_t reg = 0; reg < kBankSize; ++reg) {
        Text name = "r" + Number(reg) + ".xyzw";
        Line("imad", {name, "r9.xxxx", Literal(Bank::Integer), "cb0[" + Number(reg) + "].xyzw"});
        Line("mov", {"x0[" + Number(reg) + "].xyzw", name});
        Line("and", {"r8.xyzw", name, "l(15, 15, 15, 15)"});
        Line("itof", {"r" + Number(kBankSize + reg) + ".xyzw", "r8.xyzw"});
    }
    if (hasDoubles_) {
        Line("itod", {"r18.xy", "r0.xxxx"});
        Line("ftod", {"r18.zw", "r5.yyyy"});
        Line("utod", {"r19.xy", "r2.wwww"});
        Line("dmov", {"r19.zw", "l(0, 0x3FF80000, 0, 0)"});
    }
}

void Generator::WriteResults(bool farEnd) {
    for (uint32_t reg = 0; reg < 2 * kBankSize; ++reg) {
        Text name = "r" + Number(reg) + ".xyzw";
        if (IsCompute()) {
            Line("store_structured", {"u0.xyzw", "r9.x", "l(" + Number(16 * reg) + ")", name});
        } else if (reg == kBankSize && set_ && set_->beforePixels && stage_ == Stage::Domain) {
            // The position: the domain point within the target, moved by a quarter step for each of the two low
            // bits of the integers, all of it exact.
            Line("and", {"r8.xy", "r0.xyxx", "l(3, 3, 0, 0)"});
            Line("itof", {"r8.xy", "r8.xyxx"});
            Line("mad", {"r8.xy", "r8.xyxx", "l(0.25, 0.25, 0, 0)", "vDomain.xyxx"});
            Line("mad", {"o0.xy", "r8.xyxx", "l(0.875, 0.875, 0, 0)", "l(-0.8125, -0.8125, 0, 0)"});
            Line("mov", {"o0.zw", "l(0, 0, 0.5, 1.0)"});
        } else if (reg == kBankSize && set_ && set_->beforePixels && farEnd) {
            // The far end of a line: the point moved by up to three pixels along each axis in steps that seldom put
            // a pixel's centre or its diamond's edge on the line, at w 2 so that the line's inputs weigh perspective.
            Line("and", {"r8.xy", "r0.xyxx", "l(7, 7, 0, 0)"});
            Line("and", {"r8.zw", "r1.xxxy", "l(0, 0, 1, 1)"});
            Line("itof", {"r8.xyzw", "r8.xyzw"});
            Line("mad", {"r8.xy", "r8.zwzz", "l(0.5, 0.5, 0, 0)", "r8.xyxx"});
            Line("and", {"r8.zw", "r2.xxxy", "l(0, 0, 7, 7)"});
            Line("itof", {"r8.zw", "r8.zzzw"});
            Line("mad", {"r8.xy", "r8.zwzz", "l(0.8125, 0.6875, 0, 0)", "r8.xyxx"});
            Line("add", {"r8.xy", "r8.xyxx", "l(-2.40625, -2.03125, 0, 0)"});
            Line("mad", {"o0.xy", "r8.xyxx", "l(0.5, 0.5, 0, 0)", "l(-1.75, -1.75, 0, 0)"});
            // A depth of -0.25, 0.25, 0.75 or 1.25, so that the depth planes cut half the lines.
            Line("and", {"r8.z", "r2.z", "l(3)"});
            Line("itof", {"r8.z", "r8.z"});
            Line("add", {"o0.z", "r8.z", "l(-0.5)"});
            Line("mov", {"o0.w", "l(2.0)"});
        } else if (reg == kBankSize && set_ && set_->beforePixels) {
            // A point: the centre of the pixel that the integers' low bits choose, or the corner past it, where the
            // point's square has centres on its edges. The first end of a line lies a little off it, where no
            // diamond's corner or edge is.
            Line("and", {"r8.xy", "r0.xyxx", "l(7, 7, 0, 0)"});
            Line("and", {"r8.zw", "r1.xxxy", "l(0, 0, 1, 1)"});
            Line("itof", {"r8.xyzw", "r8.xyzw"});
            Line("mad", {"r8.xy", "r8.zwzz", "l(0.5, 0.5, 0, 0)", "r8.xyxx"});
            Line("mad", {"o0.xy", "r8.xyxx", "l(0.25, 0.25, 0, 0)",
                         set_->drawsLines ? "l(-0.8515625, -0.8359375, 0, 0)" : "l(-0.875, -0.875, 0, 0)"});
            Line("mov", {"o0.zw", "l(0, 0, 0.5, 1.0)"});
        } else {
            Line("mov", {"o" + Number((reg + kBankSize) % (2 * kBankSize)) + ".xyzw", name});
        }
    }
    if (IsPixel()) {
        for (const Text& line : pixelOutputs_) {
            Line(line);
        }
    }
    if (IsCompute() && hasDoubles_) {
        Line("store_structured", {"u0.xyzw", "r9.x", "l(144)", "r18.xyzw"});
        Line("store_structured", {"u0.xyzw", "r9.x", "l(160)", "r19.xyzw"});
    }
}

void Generator::Finish() {
    if (stage_ == Stage::Hull) {
        for (const Text& line : results_) {
            Line(line);
        }
        return Line("ret");
    }
    if (!inSubroutine_) {
        WriteResults();
        if (stage_ == Stage::Geometry && set_ && set_->drawsLines) {
            Line(usesStreams_ ? "emit_stream m0" : "emit");
            WriteResults(true);
            Line(usesStreams_ ? "emit_then_cut_stream m0" : "emit_then_cut");
        } else if (stage_ == Stage::Geometry) {
            Line(usesStreams_ ? Pick({"emit_stream m0", "emit_then_cut_stream m0"}) : Pick({"emit", "emit_then_cut"}));
        }
    }
    Line("ret");
}

}  // namespace yub::test::random
