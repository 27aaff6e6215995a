#include <gtest/gtest.h>

#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using enum TranslationFlag;

struct Case {
    const char* assembly;
    const char* il;
};

// The IL that the instruction adds to that of the declarations.
void ExpectTranslations(const std::string& declarations, const TranslationOptions& options,
                        std::initializer_list<Case> cases) {
    const std::string prefix = TranslateToText(declarations, options);
    for (const auto& [assembly, il] : cases) {
        const std::string text = TranslateToText(declarations + '\n' + assembly, options);
        EXPECT_EQ(text.starts_with(prefix) ? text.substr(prefix.size()) : text, il) << assembly;
    }
}

TEST(Resources, AreNamedByRegisterWithoutRangeBinding) {
    ExpectTranslations(
        R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t2; dcl_uav_raw_glc u1
           dcl_uav_typed_texture2darray (float,float,float,float) u3)",
        {.flags = MinPrecision},
        {
            {"ldms_s_aoffimmi(1,-1,3) r0.xy, r3.x, r1, t2.wzyx, r2.y",
             "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nLoad(0xa002) {32, 65026} r4097, r4096\n"
             "ReadAccessStatus r3.x___\nMov r0.xy__, r4097.wzyx\n"},
            {"sample_b_cl_s r0, null, r1, t2.xyzw, s5, r2.x, r2.y",
             "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nSampleBias(0x8502) {64} r4097, r4096, r2.xxxx\n"
             "Mov r0, r4097\n"},
            {"sample_c [precise(y)] r0.y, r1, t2.xxxx, s17, r2.x",
             "Precise(0x2)\nSampleCmp(0x8102) {0x40000, 17} r0._y__, r1, r2.xxxx\n"},
            {"gather4_po_c r0, r1, r4, t2.xyzw, s0.w, r2.x {min16f}",
             "CvtF16ToF32 r4096, r2.xxxx\nGatherCmpOffset(0x8002) {3} r4097, r1, r4096, r4\nMov r0, r4097\n"},
            {"sample r0, r1, t2.xyzw, s[r2.x]",
             "DclLiteral l0, 2, 0, 0, 0\nMov r4097.x___, r2.xxxx\n"
             "Sample(0x1000) {2} r4096, r1, l0, r4097.xxxx\nMov r0, r4096\n"},
            {"resinfo_rcpfloat r0, r1.x, u3.xyzw",
             "ResourceInfo(0x8003) {16} r4096, r1.xxxx\nRcpF32 r4096._y__, r4096\nRcpF32 r4096.x___, r4096\n"
             "Mov r0, r4096\n"},
            {"sampleinfo_uint r0.y, rasterizer.x", "SampleInfo(0x300) r4096\nMov r0._y__, r4096.xxxx\n"},
            {"ld_raw_s r0.x {min16f}, null, r1.x, u1.yyyy",
             "UavLoadRaw(0x8801) {2048} r4096, r1.xxxx\nCvtF32ToF16 r0.x___, r4096.yyyy\n"},
            {"store_raw g1.xz, r1.x, r0 {min16f}",
             "CvtF16ToF32 r4096, r0\nLdsStoreVector(0x1) memory0.x_z_, r1.xxxx, r1.xxxx, r4096\n"},
            // The clamp is packed after the reference value is read and before the bias is, and the reference value
            // is widened after the packing.
            {"sample_c_cl_s r0.x, null, r1, t2.xxxx, s5, r2.x {min16f}, r2.y",
             "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nCvtF16ToF32 r4097, r2.xxxx\n"
             "SampleCmp(0x8502) {64} r0.x___, r4096, r4097\n"},
            {"sample_b_cl_s r0, null, r1, t2.xyzw, s5, l(0.5), r2.y",
             "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nDclLiteral l0, 0x3f000000, 0x3f000000, 0x3f000000, "
             "0x3f000000\n"
             "SampleBias(0x8502) {64} r4097, r4096, l0\nMov r0, r4097\n"},
            // The moves that pack an address are precise for their own components, those that pack a clamp for all.
            {"ldms [precise(x)] r0.x, r1, t2.xyzw, r2.y",
             "Precise(0x7)\nMov r4096.xyz_, r1\nPrecise(0x8)\nMov r4096.___w, r2.yyyy\nPrecise(0xf)\n"
             "Load(0x2) r4097, r4096\nPrecise(0x1)\nMov r0.x___, r4097\n"},
            {"sample_cl_s [precise(x)] r0.x, null, r1, t2.xyzw, s5, r2.y",
             "Precise(0xf)\nMov r4096.xyz_, r1\nPrecise(0xf)\nMov r4096.___w, r2.yyyy\nPrecise(0xf)\n"
             "Sample(0x8502) {64} r4097, r4096\nPrecise(0x1)\nMov r0.x___, r4097\n"},
            // Immediate offsets are for the opcodes that have no offset source, and that are no level-of-detail query.
            {"gather4_aoffimmi(1,-1,0) r0, r1, t2.xyzw, s5.y", "Gather(0xa502) {1, 65026} r4096, r1\nMov r0, r4096\n"},
            {"gather4_po_aoffimmi(1,-1,0) r0, r1, r4, t2.xyzw, s5.w",
             "GatherOffset(0x8502) {3} r4096, r1, r4\nMov r0, r4096\n"},
            {"lod_aoffimmi(1,-1,0) r0, r1, t2.xyzw, s5", "QueryLod(0x502) r4096, r1\nMov r0, r4096\n"},
            // A null status shifts the operands and asks for nothing.
            {"gather4_po_s r0, null, r1, r4, t2.xyzw, s5.x", "GatherOffset(0x502) r4096, r1, r4\nMov r0, r4096\n"},
            {"gather4_po_s r0, r3.x, r1, r4, t2.xyzw, s5.x",
             "GatherOffset(0x8502) {32} r4096, r1, r4\nReadAccessStatus r3.x___\nMov r0, r4096\n"},
            // A sampler picked at run time is picked by its index, also where the gather has an offset source.
            {"gather4_po r0, r1, r4, t2.xyzw, s[r2.x].z",
             "DclLiteral l0, 2, 0, 0, 0\nMov r4097.x___, r2.xxxx\n"
             "GatherOffset(0x9000) {2, 2} r4096, r1, r4, l0, r4097.xxxx\nMov r0, r4096\n"},
            // A size query has no form that picks its resource by a computed index outside a range.
            {"resinfo r0, r1.x, t[r2.x].xyzw", "status 8"},
            {"bufinfo r0.x, t[r2.x].xyzw", "status 8"},
            {"store_structured t2.x, r1.x, r1.y, r0", "status 4"},
            {"ld_raw r0, r1.x, u[r1.y + 1].xyzw", "status 8"},
        });
}

TEST(Resources, ArePickedFromTheirRanges) {
    ExpectTranslations(
        R"(ps_5_1; dcl_resource_texture3d (float,float,float,float) t0[16:*], space=1
           dcl_resource_structured t1[2:2], 12, space=0; dcl_resource_texturecubearray (float,float,float,float) t2[3:3], space=0
           dcl_sampler s0[15:15], mode_default, space=0; dcl_sampler s1[1:1], mode_default, space=0
           dcl_uav_typed_texture2darray (float,float,float,float) u0[0:3], space=0)",
        SampleOptions(RangeBinding),
        {
            {"sample r0, r1, t0[r2.x].xyzw {nonuniform}, s1[1]",
             "Mov r4097.x___, r2.xxxx\nDclLiteral l1, 1, 0, 0, 0\n"
             "Sample(0x9304) {0x80000, 3} r4096, r1, r4097.xxxx, l1\nMov r0, r4096\n"},
            {"sample r0, r1, t0[17].xyzw, s0[15]",
             "DclLiteral l1, 4, 17, 0, 0\nBindResource image4, l1\n"
             "Sample(0x9004) {16384, 3} r4096, r1, image4, sampler0\nMov r0, r4096\n"},
            // A computed index goes beside the range in a register; an operand without that index takes the same
            // path, with the index 0.
            {"sample r0, r1, t0[r2.x + 17].xyzw, s0[15]",
             "DclLiteral l1, 17, 0, 0, 0\nAddI32 r4097.x___, r2.xxxx, l1\nDclLiteral l2, 4, 0, 0, 0\n"
             "Mov r4098.x___, l2\nMov r4098._y__, r4097.xxxx\nBindResource image4, r4098\n"
             "Sample(0x9004) {16384, 3} r4096, r1, image4, sampler0\nMov r0, r4096\n"},
            {"sample r0, r1, t0.xyzw, s0[15]",
             "DclLiteral l1, 0, 0, 0, 0\nDclLiteral l2, 4, 0, 0, 0\nMov r4097.x___, l2\nMov r4097._y__, l1\n"
             "BindResource image4, r4097\nSample(0x9004) {16384, 3} r4096, r1, image4, sampler0\nMov r0, r4096\n"},
            {"bufinfo r0.x, t1[2].xyzw", "DclLiteral l1, 2, 0, 0, 0\nBufferInfo(0x1103) r0.x___, l1, l1\n"},
            {"ld_structured r0, r1.x, r1.y, t1[r2.x].xyzw {nonuniform}",
             "Precise(0x1)\nMov r4097.x___, r1.xxxx\nPrecise(0x2)\nMov r4097._y__, r1.yyyy\nMov r4098.x___, r2.xxxx\n"
             "BufferLoadStructured(0x9003) {2048, 12} r4096, r4097, r4098.xxxx\nMov r0, r4096\n"},
            {"store_uav_typed u0[1].xyzw, r1, r0", "DclLiteral l1, 1, 0, 0, 0\nUavStore(0x1003) {329} r1, r0, l1\n"},
            // A cube array's clamp comes after the index sources, since its address has no component to spare.
            {"sample_cl_s r0, null, r1, t2[3].xyzw, s1[1], r2.x",
             "DclLiteral l1, 3, 0, 0, 0\nDclLiteral l2, 1, 0, 0, 0\n"
             "Sample(0x9303) {0x200040, 13} r4096, r1, l1, l2, r2.xxxx\nMov r0, r4096\n"},
            {"sampleinfo r0.x, t0[17].xxxx {nonuniform}",
             "DclLiteral l1, 17, 0, 0, 0\nSampleInfo(0x8404) {0x80000, 3} r4096, l1, l1\nMov r0.x___, r4096.xxxx\n"},
            // A gather with offsets in a range: address, reference and offset, then the two indexes.
            {"gather4_po_c_s r0, r3.x, r1, r4, t0[r2.x].xyzw {nonuniform}, s1[1].w, r5.x",
             "Mov r4097.x___, r2.xxxx\nDclLiteral l1, 1, 0, 0, 0\n"
             "GatherCmpOffset(0x9304) {0x80023, 3} r4096, r1, r5.xxxx, r4, r4097.xxxx, l1\nReadAccessStatus r3.x___\n"
             "Mov r0, r4096\n"},
            // Through a sampler held in a register the resource is bound first, and non-uniformity is not looked at.
            {"gather4_po r0, r1, r4, t0[17].xyzw {nonuniform}, s0[15].y",
             "DclLiteral l1, 4, 17, 0, 0\nBindResource(0x1) image4, l1\n"
             "GatherOffset(0x9004) {16385, 3} r4096, r1, r4, image4, sampler0\nMov r0, r4096\n"},
            {"ld r0, r1, t5[0].xyzw", "status 9"},
        });
}

// Size and sample queries: the reciprocal of each size component that counts texels, the integer-result bits, and the
// rasterizer, which no range holds.
TEST(Resources, QueriesMarkTheirResultsAndTheirResource) {
    ExpectTranslations(
        R"(ps_5_0; dcl_resource_texture3d (float,float,float,float) t0; dcl_resource_buffer (float,float,float,float) t1
           dcl_resource_texture2dms(4) (float,float,float,float) t2)",
        {.flags = MinPrecision},
        {
            {"resinfo_rcpfloat r0, r1.x, t0.xyzw",
             "ResourceInfo r4096, r1.xxxx\nRcpF32 r4096.__z_, r4096\nRcpF32 r4096._y__, r4096\n"
             "RcpF32 r4096.x___, r4096\nMov r0, r4096\n"},
            {"resinfo_rcpfloat r0, r1.x, t1.xyzw", "ResourceInfo(0x1) r4096, r1.xxxx\nMov r0, r4096\n"},
            {"resinfo_uint r0, r1.x, t0.xyzw", "ResourceInfo(0x100) r4096, r1.xxxx\nMov r0, r4096\n"},
            {"samplepos r0.xy, t2.xyxx, r1.x", "SamplePosition(0x2) r4096, r1.xxxx\nMov r0.xy__, r4096.xyxx\n"},
            {"sampleinfo r0.x, t2.xxxx", "SampleInfo(0x2) r4096\nMov r0.x___, r4096.xxxx\n"},
            // A computed index names no declaration: the dimension is the instruction's own, none here.
            {"samplepos r0.xy, t[r2.x].xyxx, r1.x",
             "Mov r4097.x___, r2.xxxx\nDclLiteral l0, 0, 0, 0, 0\n"
             "SamplePosition(0x400) {0} r4096, r1.xxxx, r4097.xxxx, l0\nMov r0.xy__, r4096.xyxx\n"},
        });
    ExpectTranslations(
        R"(ps_5_1; dcl_resource_texture2dms(4) (float,float,float,float) t0[16:*], space=1)",
        SampleOptions(RangeBinding),
        {
            {"samplepos r0.xy, t0[r2.x].xyxx {nonuniform}, r1.x",
             "Mov r4097.x___, r2.xxxx\nSamplePosition(0x8404) {0x80000, 5} r4096, r1.xxxx, r4097.xxxx, r4097.xxxx\n"
             "Mov r0.xy__, r4096.xyxx\n"},
            {"samplepos r0.xy, t0[17].xyxx {nonuniform}, r1.x",
             "DclLiteral l0, 17, 0, 0, 0\nSamplePosition(0x8404) {0x80000, 5} r4096, r1.xxxx, l0, l0\n"
             "Mov r0.xy__, r4096.xyxx\n"},
            {"sampleinfo_uint r0.x, rasterizer.x", "SampleInfo(0x300) r4096\nMov r0.x___, r4096.xxxx\n"},
        });
}

// A multisampled load in a range names the dimension that the range declares, whatever its index.
TEST(Resources, AMultisampledLoadFromARangeTakesTheDeclaredDimension) {
    ExpectTranslations(R"(ps_5_1; dcl_resource_texture2dms(4) (float,float,float,float) t4[5:8], space=0)",
                       SampleOptions(RangeBinding),
                       {
                           {"ldms r0, r1, t4[r2.x].xyzw, r2.y",
                            "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nMov r4098.x___, r2.xxxx\n"
                            "Load(0x1003) {5} r4097, r4096, r4098.xxxx, r4098.xxxx\nMov r0, r4097\n"},
                           {"ldms_indexable(texture2d)(float,float,float,float) r0, r1, t4[r2.x].xyzw, r2.y",
                            "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nMov r4098.x___, r2.xxxx\n"
                            "Load(0x1003) {5} r4097, r4096, r4098.xxxx, r4098.xxxx\nMov r0, r4097\n"},
                           {"ldms r0, r1, t4[6].xyzw, r2.y",
                            "Mov r4096.xyz_, r1\nMov r4096.___w, r2.yyyy\nDclLiteral l0, 6, 0, 0, 0\n"
                            "Load(0x1003) {5} r4097, r4096, l0, l0\nMov r0, r4097\n"},
                       });
}

// Loads and stores of typed UAVs, raw and structured buffers and shared memory, and the check of their status.
TEST(Resources, BufferAccessesKeepTheirOperandsAndBits) {
    ExpectTranslations(
        R"(ps_5_0; dcl_resource_structured t2, 12; dcl_resource_raw t3; dcl_uav_raw_glc u1
           dcl_uav_typed_texture2darray (float,float,float,float) u3; dcl_uav_typed_buffer_glc (uint,uint,uint,uint) u4
           dcl_uav_structured u5, 16; dcl_tgsm_structured g0, 4, 16; dcl_tgsm_raw g1, 64)",
        {.flags = MinPrecision},
        {
            // The load itself is precise for every component, the move into the destination for its own.
            {"ld_uav_typed [precise(x)] r0.x, r1.xxxx, u3.xyzw",
             "Precise(0xf)\nUavLoad(0x3) r4096, r1.xxxx\nPrecise(0x1)\nMov r0.x___, r4096\n"},
            // A status variant asks for the status even where nothing reads it. Only loads are globally coherent.
            {"ld_uav_typed_s r0, null, r1.xxxx, u4.xyzw", "UavLoad(0x8804) {2048} r4096, r1.xxxx\nMov r0, r4096\n"},
            {"store_uav_typed u4.xyzw, r1.xxxx, r0", "UavStore(0x4) r1.xxxx, r0\n"},
            // Shared memory takes the byte address for both of its sources, and has no status bit.
            {"ld_raw_s r0, r2.x, r1.x, g1.xyzw",
             "LdsLoadVector(0x1) r4096, r1.xxxx, r1.xxxx\nReadAccessStatus r2.x___\nMov r0, r4096\n"},
            {"store_raw g1.xz, r1.x, r0", "LdsStoreVector(0x1) memory0.x_z_, r1.xxxx, r1.xxxx, r0\n"},
            {"ld_raw_s r0, null, r1.x, t3.xyzw", "BufferLoadRaw(0x8003) {128} r4096, r1.xxxx\nMov r0, r4096\n"},
            // A half value held in a constant buffer is already 32 bits wide.
            {"store_raw [precise(x)] u1.xz, r1.x, cb0[0] {min16f}",
             "Precise(0x1)\nUavStoreRaw(0x1) memory0.x_z_, r1.xxxx, cb0[0]\n"},
            {"ld_structured r0, r1.x, r1.y, g0.xyzw", "LdsLoadVector r4096, r1.xxxx, r1.yyyy\nMov r0, r4096\n"},
            {"store_structured g0.x, r1.x, r1.y, r0", "LdsStoreVector memory0.x___, r1.xxxx, r1.yyyy, r0\n"},
            // The moves that pack a structured address are precise for a load always, for a store when it is.
            {"ld_structured r0, r1.x, r1.y, t2.xyzw",
             "Precise(0x1)\nMov r4097.x___, r1.xxxx\nPrecise(0x2)\nMov r4097._y__, r1.yyyy\n"
             "BufferLoadStructured(0x2) r4096, r4097\nMov r0, r4096\n"},
            {"ld_structured_s r0, null, r1.x, r1.y, u5.xyzw",
             "Precise(0x1)\nMov r4097.x___, r1.xxxx\nPrecise(0x2)\nMov r4097._y__, r1.yyyy\n"
             "UavLoadStructured(0x8005) {2048} r4096, r4097\nMov r0, r4096\n"},
            {"store_structured u5.xy, r1.x, r1.y, r0",
             "Mov r4096.x___, r1.xxxx\nMov r4096._y__, r1.yyyy\nUavStoreStructured(0x5) memory0.xy__, r4096, r0\n"},
            {"store_structured [precise(y)] u5.xy, r1.x, r1.y, r0",
             "Precise(0x1)\nMov r4096.x___, r1.xxxx\nPrecise(0x2)\nMov r4096._y__, r1.yyyy\nPrecise(0x2)\n"
             "UavStoreStructured(0x5) memory0.xy__, r4096, r0\n"},
            // Each check declares its own literals.
            {"check_access_mapped [precise(xy)] r0.xy, r2.x\ncheck_access_mapped r1.x, r2.y",
             "DclLiteral l0, 0, 0, 0, 0\nDclLiteral l1, 1, 1, 1, 1\nPrecise(0x3)\nAnd r4096.x___, r2.xxxx, l1\n"
             "Precise(0x3)\nCmpEqI32 r0.xy__, r4096.xxxx, l0\n"
             "DclLiteral l2, 0, 0, 0, 0\nDclLiteral l3, 1, 1, 1, 1\nAnd r4097.x___, r2.yyyy, l3\n"
             "CmpEqI32 r1.x___, r4097.xxxx, l2\n"},
            // A buffer of a kind the access cannot have is refused rather than left out.
            {"ld_raw r0, r1.x, cb0[0].xyzw", "status 4"},
            {"store_raw t3.x, r1.x, r0", "status 4"},
        });
}

// In a range, a non-uniform index is marked in a UAV's own bit or in a read-only buffer's, and the format word
// is the declared stride, or the typed UAV's dimension and format.
TEST(Resources, BufferAccessesPickedFromTheirRanges) {
    ExpectTranslations(
        R"(ps_5_1; dcl_resource_raw t3[0:3], space=0; dcl_uav_raw u1[0:3], space=0
           dcl_uav_structured u5[4:7], 16, space=0; dcl_uav_typed_texture2darray (float,float,float,float) u0[8:11], space=0)",
        SampleOptions(RangeBinding),
        {
            {"ld_raw r0, r1.x, t3[r2.x].xyzw {nonuniform}",
             "Mov r4097.x___, r2.xxxx\nBufferLoadRaw(0x9003) {2048, 0} r4096, r1.xxxx, r4097.xxxx\nMov r0, r4096\n"},
            {"ld_raw_s r0, r3.x, r1.x, u1[r2.x].xyzw {nonuniform}",
             "Mov r4097.x___, r2.xxxx\nUavLoadRaw(0x9003) {0x100800, 0} r4096, r1.xxxx, r4097.xxxx\n"
             "ReadAccessStatus r3.x___\nMov r0, r4096\n"},
            {"ld_uav_typed r0, r1.xxxx, u0[r2.x].xyzw {nonuniform}",
             "Mov r4097.x___, r2.xxxx\nUavLoad(0x9003) {0x100000, 329} r4096, r1.xxxx, r4097.xxxx\nMov r0, r4096\n"},
            {"store_raw u1[r2.x].x {nonuniform}, r1.x, r0",
             "Mov r4096.x___, r2.xxxx\nUavStoreRaw(0x9003) {0x100000, 0} memory0.x___, r1.xxxx, r0, r4096.xxxx\n"},
            {"store_structured u5[r2.x].x {nonuniform}, r1.x, r1.y, r0",
             "Mov r4096.x___, r1.xxxx\nMov r4096._y__, r1.yyyy\nMov r4097.x___, r2.xxxx\n"
             "UavStoreStructured(0x9003) {0x100000, 16} memory0.x___, r4096, r0, r4097.xxxx\n"},
        });
}

TEST(Resources, PrintTheirExtendedTokens) {
    EXPECT_EQ(Disassemble(R"(ps_5_0
                  sample_aoffimmi_indexable(-8,7,0)(texture2d)(float,float,uint,sint) r0.x, r1.xyxx, t0.xyzw, s1
                  ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) [precise] r0.x, r1.x, l(4), t1.xxxx
                  sampleinfo_uint r0.x, t2.xxxx)"),
              "sample_indexable(-8,7,0)(texture2d)(float,float,uint,sint) r0.x, r1.xyxx, t0.xyzw, s1\n"
              "ld_structured_indexable [precise](structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r0.x, r1.x, "
              "l(4), t1.xxxx\n"
              "sample_info_uint r0.x, t2.xxxx\n");
}

// Puts `extended` after the extended tokens of the first instruction of `opcode`, at the end of their chain.
void AppendExtendedTokens(std::vector<uint32_t>& tokens, uint32_t opcode, std::initializer_list<uint32_t> extended) {
    constexpr uint32_t kMore = 1u << 31;
    size_t at = 2;
    while ((tokens[at] & 0x7FF) != opcode) {
        at += (tokens[at] >> 24) & 0x7F;
    }
    size_t last = at;
    while (tokens[last] & kMore) {
        ++last;
    }
    tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(last) + 1, extended);
    for (size_t i = last; i < last + extended.size(); ++i) {
        tokens[i] |= kMore;
    }
    tokens[at] += static_cast<uint32_t>(extended.size()) << 24;
    tokens[1] += static_cast<uint32_t>(extended.size());
}

// A later token of a type replaces the values of an earlier one, a token of no known type is passed over while the
// chain goes on, and the return type of a size query follows every group.
TEST(Resources, ReadTheWholeChainOfExtendedTokens) {
    std::vector<uint32_t> tokens = dxbc::Assemble(
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s1, mode_default\n"
        "dcl_temps 2; sample_aoffimmi(1,2,3) r0.x, r1.xyxx, t0.xyzw, s1; resinfo_uint r0, r1.x, t0.xyzw");
    const uint32_t offsets = 1 | 8u << 9 | 15u << 13;  // -8, -1, 0
    AppendExtendedTokens(tokens, 69, {0x5, offsets});
    AppendExtendedTokens(tokens, 61, {0x2 | 3u << 6});  // texture2d
    EXPECT_EQ(Disassemble(tokens),
              "dcl_resource_texture2d (float,float,float,float) t0\ndcl_sampler s1, mode_default\ndcl_temps 2\n"
              "sample(-8,-1,0) r0.x, r1.xyxx, t0.xyzw, s1\n"
              "resinfo_indexable(texture2d)_uint r0.xyzw, r1.x, t0.xyzw\n");
}

}  // namespace
}  // namespace yub::test
