#include "compiler/ir/cfg.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"
#include "tests/compiler/lower/lowering_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

struct DxbcCase {
    ShaderStage stage;
    HwStage hwStage;
    std::string text;
    FlagSet<ShaderFlag> flags = {};
};

// Compiles up to the lowering, which the verifier checks, and hands the machine function to `check`.
ScStatus LowerDxbc(const DxbcCase& shader, uint32_t generation, const std::function<void(McFunc&)>& check = {}) {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(shader.text), test::SampleOptions(TranslationFlag::RangeBinding), il),
              TranslateStatus::Ok);
    test::TestCompiler host(generation, shader.stage);
    host.hwInfo.stage = shader.hwStage;
    host.hwInfo.flags = shader.flags;
    host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = "lower";
    watcher.atStop = [&] { check ? check(host.compiler.GetMcFunc()) : void(); };
    return host.Compile(il.words);
}

const DxbcCase kStages[] = {
    {ShaderStage::Vertex, HwStage::Vertex, R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 2; mov r0, v0; mov r1.x, l(0)
        loop; uge r1.y, r1.x, l(4); breakc_nz r1.y; add r0.x, r0.x, l(1.0); iadd r1.x, r1.x, l(1); endloop
        if_nz r0.y; mov r0.z, l(2.0); else; mov r0.z, l(3.0); endif
        switch r1.x; case l(1); mov r0.w, l(1.0); break; case l(2); mov r0.w, l(2.0); break; default; break; endswitch
        mov o0, r0; mov o1, r0.wzyx; ret)"},
    {ShaderStage::Pixel, HwStage::Pixel, R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 1
        lt r0.x, v1.x, l(0.5); if_nz r0.x; mov o0, v1; else; mov o0, v1.wzyx; endif; ret)"},
    {ShaderStage::Geometry, HwStage::Geometry, R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_temps 1
        dcl_inputprimitive triangle; dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position
        dcl_stream m1; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 4; mov r0, v[1][0]
        loop; breakc_z r0.x; iadd r0.x, r0.x, l(-1); mov o0, r0
        if_z r0.y; emit_stream m0; else; emit_stream m1; endif; endloop; ret)"},
    {ShaderStage::Hull, HwStage::Hull, R"(hs_5_0; hs_decls; dcl_input_control_point_count 3
        dcl_output_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_pow2
        dcl_tessellator_output_primitive output_triangle_cw
        hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; mov o0.x, l(2.0); ret)"},
    {ShaderStage::Domain, HwStage::Vertex, R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position
        mul o0, vicp[1][0], vDomain.x; ret)"},
    {ShaderStage::Compute, HwStage::Compute, R"(cs_5_0; dcl_input vThreadID.xy; dcl_temps 1; dcl_thread_group 8, 8, 1
        dcl_tgsm_raw g0, 256; ishl r0.x, vThreadID.x, l(2); store_raw g0.x, r0.x, vThreadID.y
        sync_g_t; ld_raw r0.x, r0.x, g0.xxxx; ret)"},
};

TEST(BlockLowering, Probe) {
    const DxbcCase cases[] = {
        {ShaderStage::Vertex, HwStage::Vertex, R"(vs_5_0; dcl_output_siv o0.xyzw, position; mov o0, l(1.0, 2.0, 3.0, 4.0); ret)"},
        {ShaderStage::Vertex, HwStage::Export, R"(vs_5_0; dcl_output_siv o0.xyzw, position; mov o0, l(1.0, 2.0, 3.0, 4.0); ret)"},
        {ShaderStage::Vertex, HwStage::Local, R"(vs_5_0; dcl_output_siv o0.xyzw, position; mov o0, l(1.0, 2.0, 3.0, 4.0); ret)"},
        {ShaderStage::Domain, HwStage::Vertex, R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_output_siv o0.xyzw, position; mov o0, vDomain.xyzx; ret)"},
        {ShaderStage::Geometry, HwStage::Geometry, R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_temps 1
        dcl_inputprimitive triangle; dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position
        dcl_stream m1; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 4; mov r0, v[1][0]
        loop; breakc_z r0.x; iadd r0.x, r0.x, l(-1); mov o0, r0
        if_z r0.y; emit_stream m0; else; emit_stream m1; endif; endloop; ret)", ShaderFlag::OnChipGeometry},
    };
    for (const DxbcCase& shader : cases) {
        printf("%d %d -> %d\n", int(shader.stage), int(shader.hwStage), int(LowerDxbc(shader, 15)));
    }
}

TEST(BlockLowering, ShadersOfEveryStageLowerOnEveryGeneration) {
    for (const DxbcCase& shader : kStages) {
        for (uint32_t generation : {13, 14, 15, 16}) {
            SCOPED_TRACE(shader.text + " on " + std::to_string(generation));
            EXPECT_EQ(LowerDxbc(shader, generation, [](McFunc& func) { EXPECT_EQ(VerifyMc(func), ""); }),
                      ScStatus::StoppedByObserver);
        }
    }
}

}  // namespace
}  // namespace yub::sc
