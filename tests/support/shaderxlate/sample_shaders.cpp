/*
 * Builds the token streams that translator tests take as input, by assembling shader text with
 * dxbc::Assemble. One text is generated from the opcode table, so an opcode added there joins it
 * if it passes the filter; the others are written by hand, some to cover the stages and one to
 * cover operations on resources. SampleShaders gathers them in a static list on its first call and
 * hands out that same list from then on, while EveryResourceOperation assembles its text anew on
 * each call.
 */
#include "driver/shaderxlate/opcode_table.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Each string is one program: the stage and model come first, and a semicolon or a line break ends
// a statement. The 5_1 texts declare ranges of registers with a space, and an operand then gives
// the register itself, not its place in the range: u0[r1.x + 16] with r1.x at 0 is the first
// register of u0[16:*]. Ranges have to start where SampleBindingTable has an entry, at 0 to 15 in
// space 0 or 16 to 115 in space 1. Register 15 of the samplers, as s15 or s0[15:15], is the static
// one.
constexpr std::string_view kStages[] = {
    R"(vs_5_0; dcl_globalFlags refactoringAllowed; dcl_constantbuffer cb1[8], dynamicIndexed
       dcl_input v0.xyz; dcl_input v1.xy; dcl_input_sgv v2.x, instance_id; dcl_output_siv o0.xyzw, position
       dcl_output o1.xy; dcl_temps 2; dcl_indexableTemp x0[4], 4; dcl_indexrange v0.xy 2
       dcl_immediateConstantBuffer { {1, 2.0, 3, 4} }
       mov x0[v2.x + 1].xy, v[r0.x + 0].xyxx; add o0, -|cb1[x0[r0.y].x + 2].wzyx|, icb[r0.x].xxyy
       callc_z r0.x, l1; call l1; ret; label l1; ret)",
    R"(ps_5_0; dcl_input_ps linear centroid v0.xy {min16f}; dcl_input_ps_siv linear noperspective v1.xyzw, position
       dcl_input_ps_sgv constant v2.x, primitive_id; dcl_input vCoverage; dcl_output oDepth; dcl_output_sgv o1.x, undefined
       dcl_sampler s15, mode_default; dcl_resource_texture2dms(4) (float,float,float,float) t1
       movc r0 {min16f}, r1, v0.xyxy {min16f}, l(1.0); mov oDepth, v1.z
       switch r0.x; case l(3); break; default; endswitch)",
    R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_gsinstances 2; dcl_inputprimitive triangle
       dcl_stream m1; dcl_outputtopology trianglestrip; dcl_output_siv o1.x, viewport_array_index; dcl_maxout 6
       mov o[r0.x + 1], v[r0.x + 1][r0.y]; emit_stream m1; cut_stream m1; emit_then_cut_stream m1; ret)",
    R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 4
       dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_pow2
       dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
       hs_control_point_phase; dcl_input vOutputControlPointID; mov o0, vicp[vOutputControlPointID][0]; ret
       hs_fork_phase; dcl_hs_fork_phase_instance_count 3; mov o[vForkInstanceID].x, vocp[1][0].x; ret
       hs_join_phase; dcl_hs_join_phase_instance_count 2; mov o3.x, vpc0.x; ret)",
    R"(ds_5_0; dcl_input vDomain.xy; dcl_input vicp[3][0].xyzw; mul o0, vicp[2][0], vDomain.xxyy; ret)",
    R"(cs_5_1; dcl_constantbuffer cb0[16:19][8], dynamicIndexed, space=1; dcl_uav_structured_opc u0[16:*], 8, space=1
       dcl_resource_raw t0[1:1], space=0; dcl_resource_structured t1[2:2], 12, space=0; dcl_uav_raw_glc u1[0:0], space=0
       dcl_tgsm_raw g0, 64; dcl_tgsm_structured g1, 4, 16; dcl_input vThreadID.x; dcl_thread_group 8, 4, 1
       imm_atomic_iadd r0.x, u0[r1.x + 16] {nonuniform}, vThreadID.x, cb0[r1.y + 16][r1.z].x
       atomic_or g1, r0.xyxx, l(1); dmov r0.xyzw, d(1.0, 2.0); sync_uglobal_g_t; ret)",
    R"(ps_5_1; dcl_resource_texture2darray (float,float,float,float) t0[16:*], space=1
       dcl_sampler s0[15:15], mode_default, space=0; dcl_sampler s1[16:31], mode_default, space=1
       dcl_uav_typed_texture2d_glc (uint,uint,uint,uint) u0[16:19], space=1
       sample r0, r1, t0[r2.x + 16].wzyx {nonuniform}, s0[15]; lod r0.x, r1, t0[17].yxyy, s1[r2.y + 16] {nonuniform}
       resinfo_uint r0, l(0), u0[r2.x + 16].xyzw {nonuniform}; store_uav_typed u0[17].xyzw, r1, r0
       samplepos r0.xy, t0[16].xyxx, r1.x; samplepos r0.xy, rasterizer.xyxx, l(1); ret)",
};

// EveryOperation leaves out what CreateResourceInstruction makes, so a new operation of that kind
// has to be added here by hand. The forms that end in _s have a second destination for the status,
// r3.x or null, and check_access_mapped reads r3.x at the end. Both s0 and s15 appear, which
// reaches an ordinary and the static sampler of SampleBindingTable. An operation that takes
// several kinds of memory is repeated for them, as ld_raw is with t2 and g0.
constexpr std::string_view kEveryResourceOperation = R"(cs_5_0; dcl_thread_group 1, 1, 1
    dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2dms(4) (float,float,float,float) t1
    dcl_resource_raw t2; dcl_resource_structured t3, 12; dcl_sampler s0, mode_default; dcl_sampler s15, mode_comparison
    dcl_uav_typed_texture3d (float,float,float,float) u0; dcl_uav_raw_glc u1; dcl_uav_structured u2, 16
    dcl_tgsm_raw g0, 64; dcl_tgsm_structured g1, 16, 4
    ld_aoffimmi_indexable(1,-8,0)(texture2d)(float,float,float,float) r0, r1, t0.xyzw; ld_s r0, r3.x, r1, t0.wzyx
    ldms r0, r1, t1.xyzw, l(1); ldms_s r0, null, r1, t1.xyzw, r2.x
    sample r0, r1, t0.xyzw, s0; sample_cl_s r0, r3.x, r1, t0.xyzw, s15, r2.x; lod r0.xy, r1, t0.xyxx, s0
    sample_c r0.y, r1, t0.xxxx, s15, r2.x {min16f}; sample_c_cl_s r0.x, r3.x, r1, t0.xxxx, s0, r2.x, null
    sample_c_lz r0.x, r1, t0.xxxx, s0, r2.x; sample_c_lz_s r0.x, r3.x, r1, t0.xxxx, s0, r2.x
    sample_l r0, r1, t0.xyzw, s0, r2.x; sample_l_s r0, r3.x, r1, t0.xyzw, s0, r2.x
    sample_b r0, r1, t0.xyzw, s0, r2.x; sample_b_cl_s r0, r3.x, r1, t0.xyzw, s0, r2.x, r2.y
    sample_d r0, r1, t0.xyzw, s0, r2, r4; sample_d_cl_s r0, r3.x, r1, t0.xyzw, s15, r2, r4, l(1.0)
    gather4 r0, r1, t0.xyzw, s0.y; gather4_s r0, r3.x, r1, t0.xyzw, s0.x
    gather4_c r0, r1, t0.xyzw, s0.x, r2.x; gather4_c_s r0, r3.x, r1, t0.xyzw, s0.x, r2.x
    gather4_po r0, r1, r4, t0.xyzw, s0.w; gather4_po_s r0, r3.x, r1, r4, t0.xyzw, s15.x
    gather4_po_c r0, r1, r4, t0.xyzw, s0.x, r2.x; gather4_po_c_s r0, r3.x, r1, r4, t0.xyzw, s0.x, r2.x
    resinfo_rcpfloat r0, l(0), u0.xyzw; resinfo r0, r1.x, t0.xyzw; bufinfo r0.x, t3.xyzw; bufinfo r0.y, u1.xyzw
    sampleinfo_uint r0.x, t1.xxxx; sampleinfo r0.x, rasterizer.x
    ld_uav_typed r0, r1, u0.xyzw; ld_uav_typed_s r0, r3.x, r1, u0.xyzw; store_uav_typed u0.xyzw, r1, r0
    ld_raw r0 {min16f}, r1.x, t2.xyzw; ld_raw_s r0, r3.x, r1.x, u1.xyzw; ld_raw r0, r1.x, g0.xyzw
    store_raw u1.xy, r1.x, r0 {min16f}; store_raw g0.x, r1.x, r0
    ld_structured r0, r1.x, l(4), u2.xyzw; ld_structured_s r0, r3.x, r1.x, l(4), t3.xyxx
    ld_structured r0, r1.x, l(0), g1.xyzw; store_structured u2.xyz, r1.x, l(4), r0; store_structured g1.x, r1.x, l(4), r0
    check_access_mapped r0.x, r3.x; ret)";

// Temporaries, and a UAV where an atomic operation needs one.
std::string PlainOperands(const dxbc::OpcodeInfo& info) {
    // The match is on a part of the name, so it takes in both the atomic_ and the imm_atomic_
    // forms.
    const bool namesUav = info.mnemonic.find("atomic") != std::string_view::npos;
    std::string text;
    for (unsigned i = 0; i < info.destinations + info.sources; ++i) {
        text += i > 0 ? ", " : " ";
        // The UAV is the last destination, after the register that receives a result if there is
        // one. Two destinations and two sources give " r0.xyzw, u0, r2.xyzw, r3.xyzw" for an
        // atomic operation. An operation without operands gives an empty string, which leaves the
        // mnemonic alone on its line.
        text += namesUav && i + 1 == info.destinations ? "u0" : "r" + std::to_string(i) + ".xyzw";
    }
    return text;
}

// Every operation but those on resources, without regard to sense or nesting.
std::string EveryOperation() {
    // This declares the u0 that PlainOperands names; the line break ends the statement.
    std::string text = "ps_5_0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u0\n";
    for (const dxbc::OpcodeInfo& info : dxbc::AllOpcodes()) {
        DxbcInstructionFactory* const factory = DxbcOpcodeInfoOf(info.opcode).factory;
        // An opcode without a factory is skipped. Operations on resources are skipped because
        // PlainOperands gives them only temporaries where they need textures, samplers or buffers;
        // kEveryResourceOperation covers them.
        if (factory && factory != CreateResourceInstruction && DxbcOpcodeHasPreciseMask(info.opcode)) {
            text += std::string(info.mnemonic) + PlainOperands(info) + '\n';
        }
    }
    return text;
}

}  // namespace

std::vector<uint32_t> EveryResourceOperation() {
    return dxbc::Assemble(kEveryResourceOperation);
}

const std::vector<std::vector<uint32_t>>& SampleShaders() {
    // The lambda runs once, on the first call, and the list lives until the program ends, so
    // callers may keep the reference or spans into its programs.
    static const auto shaders = [] {
        // The generated shader is at index 0, the seven stage texts follow at 1 to 7 in the order
        // of kStages, and the resource shader is last at 8. A new stage text moves the resource
        // shader's index.
        std::vector<std::vector<uint32_t>> shaders{dxbc::Assemble(EveryOperation())};
        for (std::string_view text : kStages) {
            shaders.push_back(dxbc::Assemble(text));
        }
        shaders.push_back(EveryResourceOperation());
        return shaders;
    }();
    return shaders;
}

}  // namespace yub::test
