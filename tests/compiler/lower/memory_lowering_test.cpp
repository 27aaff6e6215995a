/*
 * Checks which machine instructions, operands and usage marks come out when accesses to buffers,
 * images, views, rings, scratch memory and stage memory are lowered. Most tests push shader
 * assembly or a short list of intermediate instructions through a lowering run and inspect the
 * finished function in a lambda, walking from an access back through SrcDef to its address and
 * descriptor; a few build the graph by hand and call one lowering helper directly. A failed ASSERT
 * ends just the lambda it stands in, so the status of the run is compared separately.
 */
#include <algorithm>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/include/compile_output.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/merges.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "tests/compiler/il/reader/il_program.h"
#include "tests/compiler/lower/dxbc_lowering_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The byte offsets of the ranges of SampleUserData within its table.
constexpr uint32_t kSamplerRange = 4 * 1024;
// The offsets are dword counts times 4, so this range starts at byte 6144. Its elements are 32
// bytes apart: view 3 is expected at 6144 + 3 * 32 = 6240.
constexpr uint32_t kUavRange = 4 * 1536;
// Byte 512. The range begins with register t16 of space 1, so t17 is element 1 at byte 544.
constexpr uint32_t kSecondResourceRange = 4 * 128;
// Byte 8192. Constant buffer descriptors are 16 bytes apart, so buffer 4 is expected at 8192 + 64
// = 8256.
constexpr uint32_t kConstantBufferRange = 4 * 2048;

// The tests index the result by position, so they rely on the instructions coming back in program
// order.
std::vector<McInst*> Find(HwStageLowering& lowering, std::initializer_list<McOp> opcodes) {
    return FindInsts(lowering.Func(), opcodes);
}

McInst& Only(HwStageLowering& lowering, McOp opcode) {
    const std::vector<McInst*> found = Find(lowering, {opcode});
    // The count is checked with EXPECT, which does not stop the test: with two or more matches it
    // is marked as failed and goes on with the first of them, and the message prints the whole
    // function.
    EXPECT_EQ(found.size(), 1u) << Mnemonic(opcode) << "\n" << PrintMc(lowering.Func());
    static McInst* none = nullptr;
    return found.empty() ? *none : *found.front();
}

// The instructions whose results the parts of an address vector are, in their order.
std::vector<McOp> AddressParts(const McInst& access) {
    std::vector<McOp> parts;
    const McInst* address = access.SrcDef(0);
    // Source 0 of an access is its address. The list stays empty when no Merge defines it. Nested
    // merges are not opened: a bias followed by a merge of x and y counts as two parts, not three.
    for (uint32_t i = 0; address && address->Is(Merge) && i < address->NumSrcs(); ++i) {
        // A part without a defining instruction still takes a slot, so that the later parts keep
        // their positions in the list.
        parts.push_back(address->SrcDef(i) ? address->SrcDef(i)->Opcode() : ScOpUnknown);
    }
    return parts;
}

// A load of scalar memory at a constant offset from a table.
std::pair<uint32_t, uint32_t> OffsetAndSize(const McInst* load) {
    // Source 1 of the load is its byte offset and the size is that of the loaded register in
    // bytes. A null load is reported here and yields a pair of zeros, so the caller's comparison
    // can still run instead of crashing.
    EXPECT_TRUE(load && load->Is(SLoadDwordx)) << (load ? PrintMc(*load) : "none");
    return load ? std::pair{load->SrcImm(1), static_cast<uint32_t>(load->GetDst()->size)} : std::pair{0u, 0u};
}

// One shader of the sweep over the stages. The shader stage and the hardware stage are separate
// fields because they need not match: the domain shader is run on the hardware's vertex stage.
struct StageCase {
    ShaderStage stage;
    HwStage hwStage;
    FlagSet<ShaderFlag> flags;
    std::string text;
    // Each of them, or on generations that take another form, one of its alternatives.
    std::vector<std::vector<McOp>> expected;
};

TEST(MemoryLowering, AccessesOfEveryStageLowerAndVerify) {
    // Seven shaders, each lowered on four generations, make 28 runs. They ask merely whether an
    // opcode turns up; operands and offsets are left to the narrower tests further down. The two
    // geometry cases differ in the on-chip flag, which moves the input reads from the ring to the
    // data share.
    const StageCase cases[] = {
        {ShaderStage::Vertex,
         HwStage::Vertex,
         {},
         R"(vs_5_0; dcl_resource_buffer (float,float,float,float) t1; dcl_resource_texture2d (float,float,float,float) t0
            dcl_sampler s0, mode_default; dcl_uav_raw u1; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
            dcl_temps 2; ld_indexable(buffer)(float,float,float,float) r0, v0.xxxx, t1.xyzw
            sample_l r1, v0.xyxx, t0.xyzw, s0, l(0.0); add r0, r0, r1; store_raw u1.xy, v0.z, r0; mov o0, r0; ret)",
         {{BufferLoadFormatXyzw}, {ImageSampleL}, {BufferStoreDwordx2, TbufferStoreFormatXy}}},
        {ShaderStage::Pixel,
         HwStage::Pixel,
         {},
         R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0
            dcl_uav_typed_texture2d (float,float,float,float) u1; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
            dcl_temps 2; sample r0, v1.xyxx, t0.xyzw, s0; gather4 r1, v1.xyxx, t0.xyzw, s0.y; add r0, r0, r1
            store_uav_typed u1.xyzw, v1.xyyy, r0; mov o0, r0; ret)",
         {{ImageSample}, {ImageGather4Lz}, {ImageStore}}},
        {ShaderStage::Geometry,
         HwStage::Geometry,
         {},
         R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; dcl_stream m0
            dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1; dcl_temps 1
            mov r0, v[1][0]; add r0, r0, v[2][0]; mov o0, r0; emit_stream m0; ret)",
         {{BufferLoadDword}}},
        {ShaderStage::Geometry,
         HwStage::Geometry,
         ShaderFlag::OnChipGeometry,
         R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; dcl_stream m0
            dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1; dcl_temps 1
            mov r0, v[1][0]; mov o0, r0; emit_stream m0; ret)",
         {{DsReadB32, BufferLoadDword}}},
        {ShaderStage::Domain,
         HwStage::Vertex,
         {},
         R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
            dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_uav_raw u1; dcl_temps 1
            mul r0, vicp[1][0], vDomain.x; store_raw u1.x, vDomain.y, r0.x; mov o0, r0; ret)",
         {{TbufferLoadFormatX}, {BufferStoreDword, TbufferStoreFormatX}}},
        {ShaderStage::Hull,
         HwStage::Hull,
         {},
         R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
            dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
            dcl_tessellator_output_primitive output_triangle_cw; dcl_resource_buffer (float,float,float,float) t1
            hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_temps 1
            ld_indexable(buffer)(float,float,float,float) r0, l(2), t1.xyzw; mov o0.x, r0.x; ret)",
         {{BufferLoadFormatX}, {BufferStoreDword}}},
        {ShaderStage::Compute,
         HwStage::Compute,
         {},
         R"(cs_5_0; dcl_thread_group 8, 1, 1; dcl_uav_raw u1; dcl_uav_structured u2, 16
            dcl_resource_structured t3, 16; dcl_tgsm_raw g0, 64; dcl_input vThreadID.x; dcl_temps 3
            ld_structured r0.xyz, vThreadID.x, l(4), t3.xyzx; store_raw g0.x, vThreadID.x, r0.x
            ld_raw r1.x, vThreadID.x, g0.xxxx; atomic_umax u1, vThreadID.x, r1.x
            store_structured u2.xyz, vThreadID.x, l(4), r0.xyzx; ret)",
         {{TbufferLoadFormatXyz},
          {DsWriteB32},
          {DsReadB32},
          {BufferAtomicU32},
          {BufferStoreDwordx3, TbufferStoreFormatXyz}}},
    };
    for (const StageCase& shader : cases) {
        for (uint32_t generation : {13, 14, 15, 16}) {
            SCOPED_TRACE(testing::Message() << shader.text << " on " << generation);
            // Each run gets a fresh compiler, so no layout or usage marks carry over from one
            // generation to the next.
            DxbcLowering run{shader.stage, shader.hwStage, generation, shader.flags};
            EXPECT_EQ(run.Lower(shader.text,
                                [&](HwStageLowering& lowering) {
                                    for (const std::vector<McOp>& alternatives : shader.expected) {
                                        // The outer list has to be met in full, the inner one by a
                                        // single opcode. A two-channel raw store, for example,
                                        // passes as BufferStoreDwordx2 or as TbufferStoreFormatXy;
                                        // a failure names just the first alternative.
                                        const bool found = std::ranges::any_of(alternatives, [&](McOp opcode) {
                                            return !Find(lowering, {opcode}).empty();
                                        });
                                        EXPECT_TRUE(found) << Mnemonic(alternatives.front());
                                    }
                                }),
                      ScStatus::Ok);
        }
    }
}

// A ring access and where its descriptor must come from. A store carries its data at kDataSrc and
// the descriptor one source later, while a load has no data, so its descriptor sits at kDataSrc
// itself.
struct RingCase {
    ShaderStage stage;
    HwStage hwStage;
    std::string text;
    McOp access;
    uint32_t descriptorSrc;  // Past the last source: the last.
    uint32_t tableOffset;    // The entry's place in the internal table, in bytes.
};

// The rings have their entries in the table that the driver fills: 16 bytes each, in a fixed order.
TEST(MemoryLowering, RingsAreReachedThroughTheirEntriesOfTheInternalTable) {
    // With entries of 16 bytes, the table offsets 32, 48 and 144 are entries 2, 3 and 9, counted
    // from 0: vertex output on the export stage, geometry input and tessellation factors.
    const RingCase cases[] = {
        {ShaderStage::Vertex, HwStage::Export, "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; mov o0, v0; ret",
         BufferStoreDword, ~0u, 32},
        {ShaderStage::Geometry, HwStage::Geometry,
         R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; dcl_stream m0
            dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1
            mov o0, v[1][0]; emit_stream m0; ret)",
         BufferLoadDword, McBufferInst::kDataSrc, 48},
        {ShaderStage::Hull, HwStage::Hull,
         R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
            dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
            dcl_tessellator_output_primitive output_triangle_cw
            hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; mov o0.x, l(1.0); ret)",
         BufferStoreDword, McBufferInst::kDataSrc + 1, 144},
    };
    for (const RingCase& shader : cases) {
        SCOPED_TRACE(shader.text);
        DxbcLowering run{shader.stage, shader.hwStage};
        EXPECT_EQ(run.Lower(shader.text,
                            [&](HwStageLowering& lowering) {
                                const std::vector<McInst*> accesses = Find(lowering, {shader.access});
                                ASSERT_FALSE(accesses.empty()) << PrintMc(lowering.Func());
                                for (const McInst* access : accesses) {
                                    // Taking the minimum turns ~0u into the index of the last
                                    // source. A position given outright, such as kDataSrc, lies
                                    // below that bound and is used as it is.
                                    const uint32_t src = std::min(shader.descriptorSrc, access->NumSrcs() - 1);
                                    // The whole entry is loaded at once, so besides the offset the
                                    // size must be the 16 bytes of a buffer descriptor.
                                    EXPECT_EQ(OffsetAndSize(access->SrcDef(src)), std::pair(shader.tableOffset, 16u));
                                }
                            }),
                  ScStatus::Ok);
    }
}

// Offsets, bias, reference, derivatives, coordinates: the order in which the hardware reads an address.
TEST(MemoryLowering, ImageAddressesFollowTheOrderOfTheHardware) {
    // Three of these reads become ImageSample: the bias, the compare and the immediate offset, in
    // that order. The read with derivatives, the gather and the load have opcodes of their own and
    // can be fetched with Only. The results are summed into r0 and stored, so that each of them
    // has a use.
    const std::string text = R"(ps_5_0; dcl_sampler s0, mode_default; dcl_sampler s1, mode_comparison
        dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture3d (float,float,float,float) t1
        dcl_uav_typed_texture2d (float,float,float,float) u1; dcl_input_ps linear v1.xyzw; dcl_temps 3
        sample_b r0, v1.xyxx, t0.xyzw, s0, v1.z; sample_c r1.x, v1.xyxx, t0.xxxx, s1, v1.w; add r0, r0, r1.xxxx
        sample_d r1, v1.xyzx, t1.xyzw, s0, v1.xyzx, v1.yzwx; add r0, r0, r1
        sample_aoffimmi(1,-1,0) r1, v1.xyxx, t0.xyzw, s0; add r0, r0, r1
        gather4_po r1, v1.xyxx, v1.zwzz, t0.xyzw, s0.x; add r0, r0, r1
        ld_indexable(texture2d)(float,float,float,float) r1, v1, t0.xyzw; add r0, r0, r1
        store_uav_typed u1.xyzw, v1.xyyy, r0; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> samples = Find(lowering, {ImageSample});
                            ASSERT_EQ(samples.size(), 3u);
                            const auto& bias = *samples[0]->As<McImageInst>();
                            // The variant flags tell which extra operands stand in the address. An
                            // instruction with a flag but without the operand, or the other way
                            // round, would have its coordinates read from the wrong place.
                            EXPECT_TRUE(bias.variant.bias);
                            EXPECT_EQ(AddressParts(bias).size(), 2u);  // The bias, and a merge of x and y.
                            EXPECT_EQ(bias.channelMask, 0xf);

                            const auto& compare = *samples[1]->As<McImageInst>();
                            EXPECT_TRUE(compare.variant.compare);
                            // The shader writes r1.x alone, and a compare yields a single value,
                            // so one channel is enabled.
                            EXPECT_EQ(compare.channelMask, 1);

                            const auto& offset = *samples[2]->As<McImageInst>();
                            EXPECT_TRUE(offset.variant.texelOffset);
                            // The first step reaches the merged address, the second its first
                            // part, because texel offsets come ahead of the coordinates.
                            const McInst* packed = offset.SrcDef(0)->SrcDef(0);
                            ASSERT_TRUE(packed->Is(VMovB32));
                            // The offsets (1, -1, 0) take a byte each, x lowest: 0x01, then 0xff
                            // for -1 in the next byte, then 0, which gives 0xff01. Being constant,
                            // they are packed at compile time into one move.
                            EXPECT_EQ(packed->SrcImm(0), 0xff01u);

                            // Three derivatives of x, y and z each, then the coordinates.
                            const McInst& gradient = Only(lowering, ImageSampleD);
                            // A 3D texture needs 3 + 3 derivatives and 3 coordinates, 9 dwords or
                            // 36 bytes in one vector.
                            EXPECT_EQ(gradient.SrcDef(0)->GetDst()->size, 4u * 9);
                            EXPECT_EQ(gradient.As<McImageInst>()->dim, IlDimension::Texture3D);

                            // Offsets that differ between lanes: six bits of each, a byte apart.
                            const McInst& gather = Only(lowering, ImageGather4Lz);
                            EXPECT_TRUE(gather.As<McImageInst>()->variant.texelOffset);
                            // Offsets from a register cannot be folded, so the packed dword is
                            // computed as (x & 0x3f) | ((y & 0x3f) << 8). For x = -1 and y = 2
                            // that is 0x3f | 0x200 = 0x23f.
                            const McInst* lanes = gather.SrcDef(0)->SrcDef(0);
                            ASSERT_TRUE(lanes && lanes->Is(VOrB32));
                            const McInst* low = lanes->SrcDef(0);
                            const McInst* high = lanes->SrcDef(1);
                            // Both fields are masked before they are joined. Without the mask on
                            // x, the sign bits of a negative offset would run over y's byte.
                            ASSERT_TRUE(low && low->Is(VAndB32) && high && high->Is(VLshlB32));
                            EXPECT_TRUE(low->Src(1).IsImmediate(0x3f));
                            EXPECT_TRUE(high->Src(1).IsImmediate(8));
                            ASSERT_TRUE(high->SrcDef(0) && high->SrcDef(0)->Is(VAndB32));
                            EXPECT_TRUE(high->SrcDef(0)->Src(1).IsImmediate(0x3f));

                            const McInst& load = Only(lowering, ImageLoadMip);
                            // Integer coordinates count texels, so the load is marked as
                            // unnormalized and has no sampler; the index -1 stands for that
                            // missing source.
                            EXPECT_TRUE(load.As<McImageInst>()->unorm);
                            EXPECT_EQ(load.SamplerSrcIndex(), -1);
                        }),
              ScStatus::Ok);
}

// A load by integer coordinates has no offset operand: the offsets are added to the coordinates that have one, and the
// level goes on unchanged.
TEST(MemoryLowering, TexelOffsetsOfALoadAreAddedToItsCoordinates) {
    // The immediate offsets are x = 2, y = -3 and z = 0. A 2D load has two coordinates for them to
    // act on, so the third one has nothing to be added to.
    const std::string text = R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw
        ld_aoffimmi_indexable(2,-3,0)(texture2d)(float,float,float,float) o0, v1.xyzw, t0.xyzw; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const McInst& load = Only(lowering, ImageLoadMip);
                            EXPECT_FALSE(load.As<McImageInst>()->variant.texelOffset);
                            const std::vector<McOp> parts = AddressParts(load);
                            // The parts are x, y and the mip level. The first two must be sums and
                            // the third must not, since adding to it would read another level.
                            ASSERT_EQ(parts.size(), 3u);
                            EXPECT_EQ(parts[0], VAddU32);
                            EXPECT_EQ(parts[1], VAddU32);
                            EXPECT_NE(parts[2], VAddU32);
                            const McInst* address = load.SrcDef(0);
                            // The immediate is source 0 of the sum. The negative offset is
                            // compared as the bit pattern 0xfffffffd, and the 32-bit addition
                            // wraps: y = 10 gives 7.
                            EXPECT_TRUE(address->SrcDef(0)->Src(0).IsImmediate(2));
                            EXPECT_TRUE(address->SrcDef(1)->Src(0).IsImmediate(static_cast<uint32_t>(-3)));
                        }),
              ScStatus::Ok);
}

TEST(MemoryLowering, DescriptorsOfARangeAreLoadedFromItsTable) {
    // The three samples differ in how the texture is indexed: by a constant, by r2.x taken as the
    // same in all lanes, and by r2.y marked as nonuniform. The buffer and the view have constant
    // indices. An element is placed by its register number within the driver's range, not by the
    // lower bound of the shader's own declaration.
    const std::string text = R"(ps_5_1; dcl_resource_texture2d (float,float,float,float) t0[16:*], space=1
        dcl_resource_buffer (float,float,float,float) t1[2:2], space=0; dcl_sampler s0[1:1], mode_default, space=0
        dcl_uav_raw u0[3:3], space=0; dcl_input_ps linear v1.xyzw; dcl_temps 3
        sample r0, v1.xyxx, t0[17].xyzw, s0[1]; sample r1, v1.xyxx, t0[r2.x + 16].xyzw, s0[1]; add r0, r0, r1
        sample r1, v1.xyxx, t0[r2.y + 16].xyzw {nonuniform}, s0[1]; add r0, r0, r1
        ld_indexable(buffer)(float,float,float,float) r1, v1.xxxx, t1[2].xyzw; add r0, r0, r1
        store_raw u0[3].xyzw, v1.x, r0; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> samples = Find(lowering, {ImageSample});
                            // ASSERT rather than EXPECT, because the checks below index all three
                            // entries.
                            ASSERT_EQ(samples.size(), 3u);
                            const auto source = [&](const McInst* inst, int i) { return inst->SrcDef(i); };

                            // Element 1 of the second range, and sampler 1 of the first.
                            EXPECT_EQ(OffsetAndSize(source(samples[0], 2)), std::pair(kSecondResourceRange + 32, 32u));
                            // A sampler descriptor is half the size of an image's, so sampler 1
                            // lies at 4096 + 16 = 4112.
                            EXPECT_EQ(OffsetAndSize(source(samples[0], 3)), std::pair(kSamplerRange + 16, 16u));

                            // An index that all lanes share is made scalar and scaled by the descriptor's size.
                            const McInst* indexed = source(samples[1], 2);
                            // The offset has to be computed, so source 1 must not be an immediate,
                            // unlike in the sample before.
                            ASSERT_TRUE(indexed && indexed->Is(SLoadDwordx) && !indexed->SrcIsImm(1));
                            EXPECT_EQ(indexed->GetDst()->size, 32u);
                            const McInst* offset = indexed->SrcDef(1);
                            ASSERT_TRUE(offset && offset->Is(SAddI32));
                            // The range's start is added after the scaling. For r2.x = 3 the
                            // register is t19, element 3, and its descriptor is loaded from 3 * 32
                            // + 512 = 608.
                            EXPECT_EQ(offset->SrcImm(1), kSecondResourceRange);
                            EXPECT_TRUE(offset->SrcDef(0)->Is(SMulI32));
                            EXPECT_EQ(offset->SrcDef(0)->SrcImm(1), 32u);
                            // The index lives in a vector register and the scalar multiply cannot
                            // take it from there, so one lane's value is read out first.
                            EXPECT_FALSE(Find(lowering, {VReadfirstlaneB32}).empty());

                            // One that may differ: the access takes the offset in each lane and the table.
                            const McInst& perLane = *samples[2];
                            // A scalar load could fetch just one descriptor for the whole wave.
                            // Here source 2 stays a vector with an offset for each lane, and
                            // source 4 adds the 8-byte address of the table that the offsets refer
                            // to.
                            EXPECT_TRUE(perLane.Src(2).IsVector());
                            EXPECT_TRUE(perLane.Src(4).IsScalar());
                            EXPECT_EQ(perLane.GetSrc(4)->size, 8u);

                            // A buffer takes half an image's descriptor; a view is found by its number.
                            EXPECT_EQ(OffsetAndSize(Only(lowering, BufferLoadFormatXyzw).SrcDef(2)),
                                      std::pair(64u, 16u));
                            // The distance between elements stays 32 bytes though a buffer needs
                            // 16 of them: resource 2 is at 2 * 32 = 64 and view 3 at 6144 + 96 =
                            // 6240.
                            EXPECT_EQ(OffsetAndSize(Only(lowering, BufferStoreDwordx4).SrcDef(3)),
                                      std::pair(kUavRange + 3 * 32, 16u));
                        }),
              ScStatus::Ok);
}

// The resource and the sampler of a sample each carry their own mark of an index that may differ between lanes: the
// one marked is given to the access as each lane's offset and its table, the other is made uniform and loaded.
TEST(MemoryLowering, EachIndexOfASampleIsPerLaneOnlyWhereItIsMarked) {
    // Both indices come from registers in each round, and the mark alone moves from one to the
    // other. So any difference between the two rounds is due to the mark.
    for (const bool resourcePerLane : {true, false}) {
        SCOPED_TRACE(resourcePerLane ? "resource" : "sampler");
        const std::string mark = " {nonuniform}";
        const std::string text = R"(ps_5_1; dcl_resource_texture2d (float,float,float,float) t0[16:*], space=1
            dcl_sampler s0[16:*], mode_default, space=1; dcl_input_ps linear v1.xyzw; dcl_temps 3
            sample r0, v1.xyxx, t0[r2.x + 16].xyzw)" +
                                 (resourcePerLane ? mark : "") + ", s0[r2.y + 16]" + (resourcePerLane ? "" : mark) +
                                 R"(; mov o0, r0; ret)";
        DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
        EXPECT_EQ(run.Lower(text,
                            [&](HwStageLowering& lowering) {
                                const McInst& sample = Only(lowering, ImageSample);
                                // Source 2 belongs to the resource and source 3 to the sampler.
                                // The source two places further on, 4 or 5, is for the table of
                                // the same one.
                                const uint32_t perLane = resourcePerLane ? 2 : 3;
                                const uint32_t uniform = resourcePerLane ? 3 : 2;
                                // The marked index arrives as a vector offset, together with the
                                // 8-byte scalar address of its table.
                                EXPECT_TRUE(sample.Src(perLane).IsVector());
                                EXPECT_TRUE(sample.Src(perLane + 2).IsScalar());
                                EXPECT_EQ(sample.GetSrc(perLane + 2)->size, 8u);
                                const McInst* descriptor = sample.SrcDef(uniform);
                                ASSERT_TRUE(descriptor && descriptor->Is(SLoadDwordx));
                                // This is the descriptor of the unmarked one: a sampler's 16 bytes
                                // when the resource is per lane, an image's 32 bytes when the
                                // sampler is.
                                EXPECT_EQ(descriptor->GetDst()->size, resourcePerLane ? 16u : 32u);
                                // With the descriptor already loaded there is no table to give,
                                // and an immediate 0 fills the slot.
                                EXPECT_TRUE(sample.Src(uniform + 2).IsImmediate(0));
                                // One index is made uniform. A second read of the first lane would
                                // mean that the marked index had been collapsed to a single value
                                // too.
                                EXPECT_EQ(Find(lowering, {VReadfirstlaneB32}).size(), 1u);
                            }),
                  ScStatus::Ok);
    }
}

// One view access: its declaration, the instruction, and the expected opcode, atomic operation and
// addressing. An atomic's operation is a field of the instruction, apart from its opcode, so the
// two are listed separately.
struct ViewCase {
    std::string declaration;
    std::string access;
    McOp opcode;
    McAtomicOp operation = McAtomicOp::None;
    bool indexed = false;
};

TEST(MemoryLowering, ViewAccessesChooseTheirOpcodeAndAddressing) {
    // Raw views are addressed by byte, so their accesses leave the index off; structured and typed
    // buffers go by element and switch it on. Among the atomics, add and unsigned max share the
    // unsigned opcode and differ in the operation field, the signed min takes the signed opcode,
    // and the compare-and-store has an opcode of its own.
    const ViewCase cases[] = {
        {"dcl_uav_raw u1", "store_raw u1.xyzw, r0.x, r1", BufferStoreDwordx4},
        {"dcl_uav_raw u1", "ld_raw r2.yz, r0.x, u1.xyzw; store_raw u1.xy, r0.y, r2.yzyy", BufferLoadDwordx2},
        {"dcl_uav_structured u1, 16", "store_structured u1.xyz, r0.x, l(4), r1", BufferStoreDwordx3, {}, true},
        // Only the components that the data has count, from the first of them on.
        {"dcl_uav_structured u1, 16", "store_structured u1.yz, r0.x, l(4), r1", BufferStoreDwordx2, {}, true},
        {"dcl_uav_typed_buffer (float,float,float,float) u1",
         "store_uav_typed u1.xyzw, r0.xxxx, r1",
         BufferStoreFormatXyzw,
         {},
         true},
        {"dcl_uav_typed_texture2d (uint,uint,uint,uint) u1", "store_uav_typed u1.xyzw, r0.xyyy, r1", ImageStore},
        {"dcl_uav_typed_texture2d (uint,uint,uint,uint) u1", "atomic_umax u1, r0.xyyy, r1.x", ImageAtomicU32,
         McAtomicOp::Max},
        {"dcl_uav_raw u1", "atomic_iadd u1, r0.x, r1.x", BufferAtomicU32, McAtomicOp::Add},
        {"dcl_uav_raw u1", "atomic_imin u1, r0.x, r1.x", BufferAtomicI32, McAtomicOp::Min},
        {"dcl_uav_raw u1", "atomic_cmp_store u1, r0.x, r1.x, r1.y", BufferAtomicCmpswap},
    };
    for (const ViewCase& view : cases) {
        const std::string text =
            "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 3; " + view.declaration + "; " + view.access + "; ret";
        DxbcLowering run;
        EXPECT_EQ(run.Lower(text,
                            [&](HwStageLowering& lowering) {
                                // The case with a load also stores its result, which gives the
                                // load a use. That store has another opcode, so the first match is
                                // still the access in question.
                                const std::vector<McInst*> found = Find(lowering, {view.opcode});
                                ASSERT_FALSE(found.empty()) << PrintMc(lowering.Func());
                                const McInst& access = *found.front();
                                // Image and buffer instructions are different classes that each
                                // hold the atomic operation. The index switch is checked for
                                // buffers alone.
                                if (const auto* buffer = access.TryAs<McBufferInst>()) {
                                    EXPECT_EQ(buffer->atomicOp, view.operation);
                                    EXPECT_EQ(buffer->indexEnable, view.indexed);
                                } else {
                                    EXPECT_EQ(access.As<McImageInst>()->atomicOp, view.operation);
                                }
                                // The view's state follows its descriptor, so that its accesses keep their order.
                                EXPECT_EQ(access.GetSrc(access.NumSrcs() - 1)->kind, McOperandKind::UavToken);
                                EXPECT_TRUE(lowering.Layout().usedUavs.Test(SampleUserData::kFirstRange));
                            }),
                  ScStatus::Ok)
            << text;
    }
}

// The atomics of each width and sign, and the stores whose data leaves channels out, that the shader assembly above
// cannot write.
TEST(MemoryLowering, ViewAtomicsTakeTheirWidthSignAndOperation) {
    using enum IrOp;
    // Inputs of the opcode choice and its two results. The two flags are the sign and the 64-bit
    // width of the data.
    struct Case {
        IrOp opcode;
        ResourceLayout layout;
        bool signedData, wide;
        McOp expected;
        McAtomicOp operation;
    };
    // Width shows in the opcode of a buffer's compare-and-swap, through the X2 form, but not in an
    // image's, where the wide case expects the plain name. Compare forms leave the operation at
    // None, because the opcode already says what is done.
    const Case cases[] = {
        {UavAtomic, ResourceLayout::Raw, true, true, BufferAtomicI64, McAtomicOp::Xor},
        {UavAtomic, ResourceLayout::Raw, false, true, BufferAtomicU64, McAtomicOp::Xor},
        {UavAtomic, ResourceLayout::Typed, true, false, ImageAtomicI32, McAtomicOp::Xor},
        {UavCompareExchange, ResourceLayout::Raw, false, true, BufferAtomicCmpswapX2, McAtomicOp::None},
        {UavCompareExchange, ResourceLayout::Typed, false, true, ImageAtomicCmpswap, McAtomicOp::None},
        {UavExchange, ResourceLayout::Structured, false, true, BufferAtomicU64, McAtomicOp::Swap},
        {UavMinFloat, ResourceLayout::Raw, false, true, BufferAtomicF64, McAtomicOp::Min},
        {UavMaxFloat, ResourceLayout::Typed, false, false, ImageAtomicF32, McAtomicOp::Max},
        {UavCompareExchangeFloat, ResourceLayout::Raw, false, true, BufferAtomicFcmpswapX2, McAtomicOp::None},
        {UavCompareExchangeFloat, ResourceLayout::Typed, false, true, ImageAtomicFcmpswap, McAtomicOp::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Mnemonic(c.expected));
        HandMadeShader s(ShaderStage::Compute);
        // Two declarations are made so that number 1, which the atomic refers to, exists.
        s.cfg.uavDecls.Resize(2);
        s.cfg.uavDecls[1].layout = c.layout;
        // The layout decides between image and buffer opcodes: typed views are declared as 2D
        // images here, raw and structured ones as buffers.
        s.cfg.uavDecls[1].dimension = c.layout == ResourceLayout::Typed ? IlDimension::Texture2D : IlDimension::Buffer;
        // The inner Emit calls run before the outer one, so both operands stand in the block ahead
        // of the atomic that uses them. Their values do not matter to the choice of the opcode.
        ScInst* atomic = s.Emit(c.opcode, {s.Emit(SystemValue), s.Emit(SystemValue)});
        atomic->EditPayload().resource.number = 1;
        atomic->SetResourceFlag(ResourceFlag::Signed, c.signedData);
        atomic->SetResourceFlag(ResourceFlag::Data64, c.wide);
        // Set in every case, not just for UavAtomic. The exchange, min and max cases therefore
        // also prove that their own opcode wins: they must answer Swap, Min and Max, not Xor.
        atomic->EditPayload().memory.atomicOp = AtomicOp::Xor;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        // None of the cases expects Add, so a selection that left this variable untouched would
        // fail the comparison.
        McAtomicOp operation = McAtomicOp::Add;
        // The helper is called on its own, without lowering the atomic. Besides returning the
        // opcode and filling in the operation, it marks the view as used and, since an atomic
        // modifies memory, as written.
        EXPECT_EQ(SelectUavOpcode(*s.lowering, *atomic, operation), c.expected);
        EXPECT_EQ(operation, c.operation);
        EXPECT_TRUE(s.Layout().usedUavs.Test(1) && s.Layout().writtenUavs.Test(1));
    }
}

// A read of a view that is coherent across the device bypasses the caches, image or buffer. (Its writes go through
// to memory in any case.)
TEST(MemoryLowering, ReadsOfACoherentViewBypassTheCaches) {
    // The %s marks the place of the coherence suffix in the declaration. Each text reads the view
    // into r2 by a different route: image, typed buffer, raw and structured.
    const std::pair<std::string, McOp> cases[] = {
        {"dcl_uav_typed_texture2d%s (uint,uint,uint,uint) u1; ld_uav_typed r2, r0.xyyy, u1.xyzw", ImageLoad},
        {"dcl_uav_typed_buffer%s (float,float,float,float) u1; ld_uav_typed r2, r0.xxxx, u1.xyzw",
         BufferLoadFormatXyzw},
        {"dcl_uav_raw%s u1; ld_raw r2.xy, r0.x, u1.xyzw", BufferLoadDwordx2},
        {"dcl_uav_structured%s u1, 16; ld_structured r2.yz, r0.x, l(4), u1.xyzw", BufferLoadDwordx2},
    };
    for (const auto& [access, opcode] : cases) {
        for (const bool coherent : {false, true}) {
            std::string body = access;
            // The first and sole %s of the text is replaced by the suffix or by nothing, which
            // yields the coherent and the plain form of the same program.
            body.replace(body.find("%s"), 2, coherent ? "_glc" : "");
            // The value is stored to a second view without the suffix, so the read has a use and
            // the view under test is not touched by a write.
            const std::string text = "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 3; dcl_uav_raw u2; " + body +
                                     "; store_raw u2.xyzw, r0.x, r2; ret";
            DxbcLowering run;
            EXPECT_EQ(run.Lower(text,
                                [&](HwStageLowering& lowering) {
                                    const std::vector<McInst*> found = Find(lowering, {opcode});
                                    ASSERT_EQ(found.size(), 1u) << PrintMc(lowering.Func());
                                    const McInst& inst = *found.front();
                                    // The flag is a member of each instruction class, so the class
                                    // is found first. The plain form must leave it clear, which
                                    // rules out a lowering that sets it on all reads.
                                    const bool glc = inst.TryAs<McImageInst>() ? inst.As<McImageInst>()->glc
                                                                               : inst.As<McBufferInst>()->glc;
                                    EXPECT_EQ(glc, coherent);
                                }),
                      ScStatus::Ok)
                << text;
        }
    }
}

TEST(MemoryLowering, RegisterArraysAreAccessedADwordAtATimeInScratchMemory) {
    // The three moves cover a write at a known element, a write at an index from a register and a
    // read at an index from a register.
    const std::string text = R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_uav_raw u1; dcl_temps 3
        dcl_indexableTemp x1[4], 4
        mov x1[2].xy, r1; mov x1[r0.x].xyzw, r1; mov r2, x1[r0.y]; store_raw u1.xyzw, r1.x, r2; ret)";
    DxbcLowering run;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> stores = Find(lowering, {BufferStoreDword});
                            // Two stores for x1[2].xy and four for x1[r0.x].xyzw. The store to the
                            // view has a wider opcode and is not counted.
                            ASSERT_EQ(stores.size(), 6u);
                            // Register 2, channels x and y.
                            const uint32_t base = 0;
                            for (uint32_t c = 0; c < 2; ++c) {
                                const auto& store = *stores[c]->As<McBufferInst>();
                                EXPECT_TRUE(store.privateAccess);
                                // With a known element no address has to be computed: the whole
                                // offset is in the instruction. x1[2].x is at 4 * (4 * 2 + 0) = 32
                                // and x1[2].y at 36.
                                EXPECT_TRUE(store.Src(0).IsImmediate(0));
                                EXPECT_FALSE(store.offsetEnable);
                                EXPECT_EQ(store.offset, base + 4 * (4 * 2 + c));
                            }
                            // Each store follows the one before it.
                            for (size_t i = 1; i < stores.size(); ++i) {
                                // The last source of a store is the memory state that the previous
                                // store defines. This chain keeps them in order, which matters
                                // because x1[r0.x] may name the same element as x1[2].
                                EXPECT_EQ(stores[i]->GetSrc(stores[i]->NumSrcs() - 1), stores[i - 1]->GetDst());
                            }
                            // A register is 16 bytes: the index is shifted by 4.
                            const auto& indexed = *stores[2]->As<McBufferInst>();
                            EXPECT_TRUE(indexed.offsetEnable);
                            // Only the element's number goes through the register, so index 3
                            // becomes 48 bytes. The channel is added by the instruction's own
                            // offset, 0 for x up to 12 for w, and the four stores need no further
                            // address arithmetic.
                            ASSERT_TRUE(indexed.SrcDef(0)->Is(VLshlB32));
                            EXPECT_EQ(indexed.SrcDef(0)->SrcImm(1), 4u);
                            EXPECT_EQ(indexed.offset, base);

                            const std::vector<McInst*> loads = Find(lowering, {BufferLoadDword});
                            ASSERT_EQ(loads.size(), 4u);
                            EXPECT_EQ(loads[3]->As<McBufferInst>()->offset, base + 12);
                            // A store has its data ahead of the descriptor, which is why the same
                            // descriptor is source 3 there and source 2 in a load.
                            EXPECT_EQ(loads[0]->SrcDef(2), stores[0]->SrcDef(3));  // The scratch descriptor, once.
                            EXPECT_EQ(lowering.Func().ScratchOffsetInst(), lowering.inputs.scratchOffset);
                        }),
              ScStatus::Ok);
}

// A read of an array is a load for each channel, and what the read touches of the interface, each load touches for
// its own channel alone.
TEST(MemoryLowering, EachLoadOfAnArrayReadTouchesItsOwnChannel) {
    // The read writes y, z and w, so it is split into three loads, and the first load belongs to
    // y, not to x.
    const std::string text = R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_uav_raw u1; dcl_temps 3
        dcl_indexableTemp x1[4], 4
        mov x1[r0.x].xyzw, r1; mov r2.yzw, x1[r0.y]; store_raw u1.xyzw, r1.x, r2; ret)";
    DxbcLowering run;
    // The hook edits the graph before it is lowered. The shader text has no way to attach such a
    // record to an array read, so the test plants one.
    run.beforeLowering = [](ScCfg& cfg) {
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                // Source 1 with the kind Scratch singles out the read of x1 from other indexed
                // loads. The record covers all four channels, 0xF, which is more than the read
                // writes.
                if (inst->Is(IrOp::LoadIndexed) && inst->SrcKind(1) == OperandKind::Scratch) {
                    cfg.instRecords->AddRecord(inst->id, ToUnderlying(ElementAccess::OutputPoint), 0, 2, 0xF);
                }
            }
        }
    };
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> loads = Find(lowering, {BufferLoadDword});
                            ASSERT_EQ(loads.size(), 3u);
                            for (size_t i = 0; i < loads.size(); ++i) {
                                ArenaVector<KeyedMultimap::Record> records(lowering.arena);
                                // Exactly one record is expected for each load, found by the
                                // load's own id, so neither a lost record nor a doubled one
                                // passes.
                                ASSERT_EQ(lowering.Layout().instRecords.CollectAll(loads[i]->Id(), records), 1u);
                                EXPECT_EQ(records[0].second, 2);
                                // The value is a channel mask: 2, 4 and 8 for y, z and w. Bit 1
                                // for x is gone, although the planted record had it, because no
                                // load reads x.
                                EXPECT_EQ(records[0].value, 2u << i) << i;
                            }
                        }),
              ScStatus::Ok);
}

// An array that only ever has x, or x and y, written keeps its elements four or two to a register's worth of memory.
TEST(MemoryLowering, ArraysOfNarrowElementsArePackedInScratchMemory) {
    // A mask that the shader writes, the byte offsets expected for element 2 and the shift that
    // turns an index into bytes.
    struct Case {
        std::string mask;
        std::vector<uint32_t> constantOffsets;  // In bytes from the array's base, of element 2's channels.
        uint32_t indexShift;
    };
    // Elements of one channel take 4 bytes, so element 2 is at 8; two channels take 8 bytes, so it
    // is at 16 and 20. Three channels are not packed to 12: they keep the full 16 bytes, at 32, 36
    // and 40, and the size stays a power of two that a shift can scale by.
    const Case cases[] = {{"x", {8}, 2}, {"xy", {16, 20}, 3}, {"xyz", {32, 36, 40}, 4}};
    for (const Case& narrow : cases) {
        const std::string m = narrow.mask;
        const std::string text =
            "cs_5_0; dcl_thread_group 1, 1, 1; dcl_uav_raw u1; dcl_temps 3; "
            "dcl_indexableTemp x1[4], 4; mov x1[2]." +
            m + ", r1; mov x1[r0.x]." + m + ", r1; mov r2." + m + ", x1[r0.y]; store_raw u1.xyzw, r1.x, r2; ret";
        DxbcLowering run;
        EXPECT_EQ(run.Lower(text,
                            [&](HwStageLowering& lowering) {
                                // The layout counts in dwords while instruction offsets are in
                                // bytes, hence the factor of 4.
                                const uint32_t base = 4 * lowering.Layout().ArrayBase(1);
                                const std::vector<McInst*> stores = Find(lowering, {BufferStoreDword});
                                // One store of each channel, but only one of an element that has only x.
                                const size_t perElement = narrow.constantOffsets.size();
                                // The shader writes the array twice, once at element 2 and once at
                                // r0.x, with one store for each channel of the mask.
                                ASSERT_EQ(stores.size(), 2 * perElement) << PrintMc(lowering.Func());
                                for (size_t c = 0; c < perElement; ++c) {
                                    const auto& store = *stores[c]->As<McBufferInst>();
                                    EXPECT_TRUE(store.Src(0).IsImmediate(0));
                                    EXPECT_EQ(store.offset, base + narrow.constantOffsets[c]) << m << c;
                                }
                                // The stores to element 2 come first, so this is the first one of
                                // the indexed write, whose address holds the shift.
                                const McInst* address = stores[perElement]->SrcDef(0);
                                ASSERT_TRUE(address && address->Is(VLshlB32)) << m;
                                EXPECT_EQ(address->SrcImm(1), narrow.indexShift) << m;
                                const std::vector<McInst*> loads = Find(lowering, {BufferLoadDword});
                                ASSERT_EQ(loads.size(), perElement) << m;
                                // Reads must scale the index as writes do; with different shifts,
                                // x1[i] would be read from another element's bytes.
                                EXPECT_EQ(loads.front()->SrcDef(0)->SrcImm(1), narrow.indexShift) << m;
                            }),
                  ScStatus::Ok)
            << text;
    }
}

TEST(MemoryLowering, HalfDataIsPackedOnlyWhereMemoryHoldsTwoToADword) {
    // The two generations stand for the two ways that memory data is held in registers: a dword
    // for each 16-bit channel on 15, two channels to a dword on 16.
    for (uint32_t generation : {15, 16}) {
        SCOPED_TRACE(generation);
        HandMadeShader s(ShaderStage::Compute, generation);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        McBuilder b = s.lowering->Builder();
        const McValue descriptor = b.Undefined(McDst::Scalar(16));
        // The load is created with 12 bytes, a dword for each of the three channels, which is the
        // form that the rest of the lowering works with.
        McInst* load = b.EmitInst(BufferLoadFormatD16Xyz, {McDst::Vector(12)}, {0, 0, descriptor});
        // Kept before the unpacking, because on 16 the load is given a smaller destination and
        // this operand is then defined by the unpacking code, so its users need no change.
        McOperand* result = load->GetDst();
        UnpackD16Result(*s.lowering, *load);
        // The packing goes before the store, which is inserted afterwards.
        McInst* store = b.Create(BufferStoreFormatD16Xyz);
        for (const McValue& src : {McValue(0), McValue(0), McValue(result), descriptor}) {
            store->AppendSrc(src);
        }
        PackD16Source(*s.lowering, *store, McBufferInst::kDataSrc);
        b.Insert(store);
        EXPECT_EQ(VerifyMc(s.Func()), "");

        // Where channels already have a dword each, both helpers must leave the instructions
        // alone: the same operand is still the load's destination and the store's data.
        if (generation == 15) {
            EXPECT_EQ(load->GetDst(), result);
            EXPECT_EQ(store->GetSrc(McBufferInst::kDataSrc), result);
            continue;
        }
        // Channels 0 and 1 share the first dword, channel 2 has the second.
        EXPECT_EQ(load->GetDst()->size, 8u);
        const McInst* unpacked = result->def;
        ASSERT_TRUE(unpacked->Is(Merge) && unpacked->NumSrcs() == 3);
        // For each channel, the byte offset of its dword in the packed data and its first bit
        // there.
        const std::pair<uint32_t, uint32_t> fields[] = {{0, 0}, {0, 16}, {4, 0}};
        for (uint32_t c = 0; c < 3; ++c) {
            const McInst* extract = unpacked->SrcDef(c);
            ASSERT_TRUE(extract->Is(VBfeU32));
            // Each channel is cut from the load's new destination. Channel 1, for example, is bits
            // 16 to 31 of the dword at byte 0.
            EXPECT_EQ(extract->GetSrc(0), load->GetDst());
            EXPECT_EQ(std::pair(uint32_t{extract->GetSrcByteOffset(0)}, extract->SrcImm(1)), fields[c]);
            EXPECT_EQ(extract->SrcImm(2), 16u);
        }
        const McInst* packed = store->SrcDef(McBufferInst::kDataSrc);
        ASSERT_TRUE(packed->Is(Merge));
        EXPECT_EQ(packed->GetDst()->size, 8u);
        ASSERT_TRUE(packed->SrcDef(0)->Is(VPermB32));
        // Read from the lowest byte up, the selector names bytes 0, 1, 4 and 5: the low halves of
        // two dwords, placed side by side in one.
        EXPECT_EQ(packed->SrcDef(0)->SrcImm(2), 0x05040100u);
        // Channel 2 has no partner to share a dword with, so it is passed on directly from its
        // place at byte 8 of the unpacked data.
        EXPECT_EQ(packed->GetSrcByteOffset(1), 8u);
    }
}

// One channel of half data is one dword packed or not: a load's result is extracted from the packed dword, a store's
// data is left as it is. An image load's status dword follows the packed data and is not packed.
TEST(MemoryLowering, HalfDataOfOneChannelAndStatusDwordsStayWhole) {
    // Generation 16 is the one on which the previous test sees packing, so what stays whole here
    // does so because of its shape and not because of the generation.
    HandMadeShader s(ShaderStage::Compute, 16);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    McBuilder b = s.lowering->Builder();
    const McValue descriptor = b.Undefined(McDst::Scalar(16));
    McInst* load = b.EmitInst(BufferLoadFormatD16X, {McDst::Vector(4)}, {0, 0, descriptor});
    McOperand* result = load->GetDst();
    UnpackD16Result(*s.lowering, *load);
    // The size stays at 4 bytes, yet the load still gets a new destination, since the channel has
    // to be cut out of the low 16 bits before others use it.
    EXPECT_NE(load->GetDst(), result);
    EXPECT_EQ(load->GetDst()->size, 4u);
    const McInst* extract = result->def;
    ASSERT_TRUE(extract->Is(VBfeU32));
    EXPECT_EQ(extract->GetSrc(0), load->GetDst());
    EXPECT_EQ(std::pair(extract->SrcImm(1), extract->SrcImm(2)), std::pair(0u, 16u));

    McInst* store = b.Create(BufferStoreFormatD16X);
    for (const McValue& src : {McValue(0), McValue(0), McValue(result), descriptor}) {
        store->AppendSrc(src);
    }
    PackD16Source(*s.lowering, *store, McBufferInst::kDataSrc);
    // A lone channel already lies in the low half of its dword, so the store can take the operand
    // itself.
    EXPECT_EQ(store->GetSrc(McBufferInst::kDataSrc), result);

    const McValue image = b.Undefined(McDst::Scalar(32));
    // Twenty bytes: four channels of a dword each and one dword of status. The two coordinates are
    // the 8-byte vector.
    auto* withStatus = b.EmitAs<McImageInst>(ImageLoad, {McDst::Vector(20)}, {b.Undefined(McDst::Vector(8)), 0, image});
    // Set before the unpacking, which has to know that the last dword is a status and not a fifth
    // channel.
    withStatus->tfe = true;
    McOperand* channels = withStatus->GetDst();
    UnpackD16Result(*s.lowering, *withStatus);
    EXPECT_EQ(withStatus->GetDst()->size, 12u) << "two packed dwords and the status";
    const McInst* merge = channels->def;
    ASSERT_TRUE(merge->Is(Merge) && merge->NumSrcs() == 5);
    // Four channels fill both halves of two dwords: channel 3, for example, is the upper half of
    // the dword at byte 4.
    const std::pair<uint32_t, uint32_t> fields[] = {{0, 0}, {0, 16}, {4, 0}, {4, 16}};
    for (uint32_t c = 0; c < 4; ++c) {
        const McInst* half = merge->SrcDef(c);
        ASSERT_TRUE(half->Is(VBfeU32));
        EXPECT_EQ(std::pair(uint32_t{half->GetSrcByteOffset(0)}, half->SrcImm(1)), fields[c]);
    }
    // The status moves from byte 16 of the old result to byte 8 of the new one and is merged in
    // without a field extraction, which would cut it to 16 bits.
    EXPECT_EQ(merge->GetSrc(4), withStatus->GetDst());
    EXPECT_EQ(merge->GetSrcByteOffset(4), 8u);
    // An empty string means that the verifier has no complaint about the function, with the
    // helpers' new definitions and uses in place.
    EXPECT_EQ(VerifyMc(s.Func()), "");
}

// A hull shader finds its control point in five bits of the second vector register, from bit 8.
TEST(MemoryLowering, TheHullControlPointIsAFieldOfItsDeclaredRegister) {
    // The sum of the control point and the patch number gives both inputs a use in one stored
    // value.
    const std::string text = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
        dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_triangle_cw; dcl_uav_raw u1
        hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_temps 1
        iadd r0.x, vOutputControlPointID, vPrim; store_raw u1.x, l(0), r0.x; ret)";
    DxbcLowering run{ShaderStage::Hull, HwStage::Hull};
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            // There is a single field extraction, so the patch number is not read
                            // through one. With 0x302 in the register, the field is (0x302 >> 8) &
                            // 0x1f = 3.
                            const McInst& field = Only(lowering, VBfeU32);
                            EXPECT_EQ(std::pair(field.SrcImm(1), field.SrcImm(2)), std::pair(8u, 5u));
                            const McInst* declared = field.SrcDef(0);
                            ASSERT_TRUE(declared && declared->Is(SysInput));
                            // Registers count from 0, so number 1 is the second one.
                            EXPECT_EQ(declared->GetDst()->number, 1);
                        }),
              ScStatus::Ok);
}

TEST(MemoryLowering, ConstantBuffersAreReadByRowOrThroughTheirIndex) {
    // The two reads differ in their row: 2 is known when compiling, r0.x + 1 is not and may differ
    // between lanes.
    const std::string text = R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_constantbuffer cb1[8], dynamicIndexed
        dcl_uav_raw u1; dcl_temps 2; mov r1, cb1[2]; add r1, r1, cb1[r0.x + 1]; store_raw u1.xyzw, r0.y, r1; ret)";
    DxbcLowering run;
    // Without a descriptor layout the compiler places the descriptor of cb1 itself and records the
    // buffer by its number in the usage mask.
    run.descriptorLayout = false;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            // A known row is the same for all lanes, so one scalar load reads its
                            // 16 bytes at 2 * 16 = 32.
                            const McInst& row = Only(lowering, SBufferLoadDwordx);
                            EXPECT_EQ(row.SrcImm(1), 2u * 16);
                            EXPECT_EQ(row.GetDst()->size, 16u);
                            // A row from a register needs a vector load, which takes the row as an
                            // index and multiplies it by the stride of 16 bytes.
                            const auto& indexed = *Only(lowering, TbufferLoadFormatXyzw).As<McBufferInst>();
                            EXPECT_TRUE(indexed.indexEnable);
                            EXPECT_EQ(indexed.stride, 16u);
                            // The scalar and the vector read share one descriptor operand; it is
                            // source 0 of the former and source 2 of the latter.
                            EXPECT_EQ(indexed.GetSrc(2), row.GetSrc(0));
                            // Bit n stands for buffer n, so cb1 sets the mask's bit 1.
                            EXPECT_TRUE(lowering.compiler.Usage().constantBuffers & (1u << 1));
                        }),
              ScStatus::Ok);
}

// The descriptor of a buffer of a range is loaded from the range's table: at a place of its own for an index that is
// known, at the index scaled in scalar registers for one that is not.
TEST(MemoryLowering, BuffersOfARangeAreChosenByTheirIndex) {
    // The first index picks the buffer, the second the row. The shader uses CB0[4][2], with both
    // known, and CB0[r0.x + 3][r0.y + 1], with both from registers.
    const std::string text = R"(cs_5_1; dcl_thread_group 1, 1, 1
        dcl_constantbuffer CB0[3:5][8], dynamicIndexed, space=0; dcl_uav_raw U1[1:1], space=0; dcl_temps 2
        mov r1, CB0[4][2]; add r1, r1, CB0[r0.x + 3][r0.y + 1]; store_raw U1[1].xyzw, r0.y, r1; ret)";
    DxbcLowering run;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> reads = Find(lowering, {TbufferLoadFormatXyzw});
                            ASSERT_EQ(reads.size(), 2u);
                            // Descriptors of constant buffers are 16 bytes apart, and the register
                            // number counts from the range's start: buffer 4 is at 8192 + 4 * 16 =
                            // 8256. The known row goes into the index as an immediate.
                            EXPECT_EQ(OffsetAndSize(reads[0]->SrcDef(2)), std::pair(kConstantBufferRange + 64, 16u));
                            EXPECT_TRUE(reads[0]->Src(0).IsImmediate(2));

                            const McInst* chosen = reads[1]->SrcDef(2);
                            ASSERT_TRUE(chosen && chosen->Is(SLoadDwordx) && !chosen->SrcIsImm(1));
                            EXPECT_EQ(chosen->GetDst()->size, 16u);
                            const McInst* offset = chosen->SrcDef(1);
                            ASSERT_TRUE(offset && offset->Is(SAddI32));
                            // The start of the range is added last. With r0.x = 1 the buffer is 4
                            // again, and the sum gives 4 * 16 + 8192 = 8256, the place that the
                            // constant index leads to.
                            EXPECT_EQ(offset->SrcImm(1), kConstantBufferRange);
                            const McInst* scaled = offset->SrcDef(0);
                            ASSERT_TRUE(scaled && scaled->Is(SMulI32));
                            EXPECT_EQ(scaled->SrcImm(1), 16u);
                            // The buffer's index is reduced to one lane's value before it is
                            // scaled, since the scalar load fetches one descriptor for the wave.
                            EXPECT_TRUE(scaled->SrcDef(0)->Is(VReadfirstlaneB32));
                            // The row is read in each lane.
                            EXPECT_TRUE(reads[1]->Src(0).IsVector());
                            EXPECT_TRUE(reads[1]->As<McBufferInst>()->indexEnable);
                        }),
              ScStatus::Ok);
}

// A compare writes one value, which a merge gives to every written channel; a gather without a level reads level 0.
TEST(MemoryLowering, ComparesAndGathersTakeTheirMachineForms) {
    // The shader asks for all four channels of the compare, so that the spreading of its one value
    // can be seen.
    const std::string text =
        R"(ps_5_0; dcl_sampler s0, mode_comparison; dcl_sampler s1, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
        dcl_temps 2
        sample_c r0.xyzw, v1.xyxx, t0.xxxx, s0, v1.w; gather4 r1, v1.xyxx, t0.xyzw, s1.x; add o0, r0, r1; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> samples = Find(lowering, {ImageSample});
                            ASSERT_EQ(samples.size(), 1u) << PrintMc(lowering.Func());
                            // The hardware is asked for one channel even though r0.xyzw is
                            // written.
                            EXPECT_EQ(samples[0]->As<McImageInst>()->channelMask, 1u);
                            const std::vector<McInst*> spreads = Find(lowering, {Merge});
                            // The function may hold other merges, such as those that build
                            // addresses, so one with four sources that starts and ends with the
                            // sample is looked for.
                            EXPECT_TRUE(std::ranges::any_of(spreads, [&](const McInst* merge) {
                                return merge->NumSrcs() == 4 && merge->SrcDef(0) == samples[0] &&
                                       merge->SrcDef(3) == samples[0];
                            })) << PrintMc(lowering.Func());
                            // The gather in the text names no level, and it must come out in the
                            // form that reads level 0, with no plain gather left over.
                            EXPECT_EQ(Find(lowering, {ImageGather4Lz}).size(), 1u);
                            EXPECT_TRUE(Find(lowering, {ImageGather4}).empty());
                        }),
              ScStatus::Ok);
}

// A load of part of an element starts at its first written channel, whose byte offset goes into the instruction; a
// load in the buffer's own format always starts at channel 0.
TEST(MemoryLowering, BufferLoadsStartAtTheirFirstWrittenChannel) {
    // A load and the addressing expected of it: the byte offset in the instruction, whether an
    // index and an offset register are used, and the stride.
    struct LoadCase {
        std::string declaration;
        std::string access;
        McOp opcode;
        uint32_t offset;
        bool indexed;
        bool offsetEnabled;
        uint32_t stride;
    };
    // In the raw case y and z are written, so the load has two channels and starts at byte 4. In
    // the structured case y to w make three channels from byte 4, with the stride of 16 from the
    // declaration. The typed case also writes y and z but must fetch x to z, because a load in the
    // buffer's own format cannot begin at y.
    const LoadCase cases[] = {
        {"dcl_resource_raw t1", "ld_raw r1.yz, r0.x, t1.xyzw", TbufferLoadFormatXy, 4, false, true, 0},
        {"dcl_resource_structured t1, 16", "ld_structured r1.yzw, r0.x, l(0), t1.xyzw", TbufferLoadFormatXyz, 4, true,
         true, 16},
        {"dcl_resource_buffer (float,float,float,float) t1", "ld r1.yz, r0.xxxx, t1.xyzw", BufferLoadFormatXyz, 0, true,
         false, 0},
    };
    for (const LoadCase& load : cases) {
        const std::string text = "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 2; dcl_uav_raw u0; " + load.declaration +
                                 "; " + load.access + "; store_raw u0.xyzw, r0.x, r1; ret";
        DxbcLowering run;
        EXPECT_EQ(run.Lower(text,
                            [&](HwStageLowering& lowering) {
                                const McBufferInst& access = *Only(lowering, load.opcode).As<McBufferInst>();
                                EXPECT_EQ(access.offset, load.offset);
                                EXPECT_EQ(access.indexEnable, load.indexed);
                                // The structured load uses both an index and an offset register,
                                // even though its byte offset within the element is the literal 0
                                // here.
                                EXPECT_EQ(access.offsetEnable, load.offsetEnabled);
                                EXPECT_EQ(access.stride, load.stride);
                            }),
                  ScStatus::Ok)
            << text;
    }
}

TEST(MemoryLowering, TheUsageTablesNameWhatTheShaderReadsAndWrites) {
    // The numbers are chosen apart from each other: sampler 0, texture 2, view 1 written and view
    // 2 read. A mark put under the wrong number or in the wrong table would therefore show.
    const std::string text =
        R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t2
        dcl_uav_raw u1; dcl_uav_raw u2; dcl_input_ps linear v1.xyzw; dcl_temps 2
        sample r0, v1.xyxx, t2.xyzw, s0; ld_raw r1.x, v1.z, u2.xxxx; add r0.x, r0.x, r1.x
        store_raw u1.x, v1.w, r0.x; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    // Without a descriptor layout, resources and views are recorded under the numbers that the
    // shader uses.
    run.descriptorLayout = false;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const ScUsage& usage = lowering.compiler.Usage();
                            EXPECT_TRUE(usage.resources.Test(2));
                            // The table by sampler ties the texture to the sampler it was read
                            // with, so the bit is looked up under sampler 0.
                            EXPECT_TRUE(usage.resourcesBySampler[0].Test(2));
                            EXPECT_EQ(usage.resourceReadCounts[2], 1u);
                            ShaderRegLayout& layout = lowering.Layout();
                            EXPECT_TRUE(layout.usedUavs.Test(1) && layout.writtenUavs.Test(1));
                            // A view that is merely loaded from counts as used but not as written;
                            // the check that the second mark is absent matters as much as the
                            // first.
                            EXPECT_TRUE(layout.usedUavs.Test(2) && !layout.writtenUavs.Test(2));
                            // The store to the view has to reach the pixel layout's depth control
                            // as well, as a note that the shader writes memory.
                            EXPECT_TRUE(layout.As<PixelRegLayout>().depthControl.writesMemory);
                        }),
              ScStatus::Ok);
}

// The address of a sample under a condition is gathered where the whole quad runs, even when a loop lies between the
// condition and the sample; in a loop under no condition it stays where it is.
TEST(MemoryLowering, AnAddressUnderAConditionIsGatheredWhereItsPartsAre) {
    // The multiplication computes the two address parts before any control flow. Next comes a loop
    // under no condition, then an if with a second loop in it that holds the sample. Each loop has
    // one integer addition, which the test uses to find it.
    const std::string text =
        R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0
        dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 3; mov r0, l(0,0,0,0); mov r1.x, l(0)
        mul r2.xy, v1.xyxx, v1.zwzz
        loop; uge r1.y, r1.x, l(2); breakc_nz r1.y; iadd r1.x, r1.x, l(1); endloop
        lt r1.z, v1.z, l(0.5); if_nz r1.z
        loop; uge r1.y, r1.x, l(4); breakc_nz r1.y; sample r0, r2.xyxx, t0.xyzw, s0; iadd r1.x, r1.x, l(1); endloop
        endif; mov o0, r0; ret)";
    DxbcLowering run{ShaderStage::Pixel, HwStage::Pixel};
    EXPECT_EQ(
        run.Lower(text,
                  [](HwStageLowering& lowering) {
                      const std::vector<McInst*> parts = Find(lowering, {VMulF32});
                      ASSERT_EQ(parts.size(), 2u);
                      McBlock* before = parts[0]->Block();
                      // No parent means the outermost region, where no condition has switched
                      // lanes off yet.
                      ASSERT_FALSE(before->region->parent);
                      McInst& sample = Only(lowering, ImageSample);
                      ASSERT_TRUE(sample.Block()->region->IsLoop());
                      const std::vector<McInst*> steps = Find(lowering, {VAddI32});
                      ASSERT_EQ(steps.size(), 2u);
                      // In program order the first addition belongs to the loop that stands
                      // outside the if.
                      McInst& unconditional = *steps[0];
                      ASSERT_EQ(unconditional.Block()->LoopDepth(), 1u);

                      const auto hoisted = [&](McInst& user) {
                          // A merge of the two parts is put directly in front of the given
                          // instruction, with that instruction's block as the current one. The
                          // block it is in after the call tells whether it was moved.
                          lowering.currentBlock = user.Block();
                          McInst* merge = McBuilder::Before(&user).MergeTo(McDst::Vector(), {parts[0], parts[1]}).Def();
                          HoistToSourceBlock(lowering, *merge);
                          return merge->Block();
                      };
                      // From the sample the merge has to leave both the inner loop and the if and
                      // end in the block that computes its parts. A sample needs its neighbours'
                      // coordinates for derivatives, and under the condition some lanes of the
                      // quad may be off.
                      EXPECT_EQ(hoisted(sample), before);
                      // A loop by itself is no reason to move the merge, so here it stays beside
                      // its user.
                      EXPECT_EQ(hoisted(unconditional), unconditional.Block());
                  }),
        ScStatus::Ok);
}

// The memory that a hull shader reads and writes as global registers is the off-chip buffer, which the hardware gives
// it, with the buffer offset among its inputs, only when the tessellation keeps its data off chip. An on-chip hull
// shader has no such memory, and its accesses are refused.
TEST(MemoryLowering, OnlyAnOffChipHullShaderHasStageMemory) {
    // The write puts r1 into global register 5 and the read copies that register to output 0. Each
    // is a program by itself, so a refusal can be traced to one direction.
    const IlSrcOperand temp = IlSrcOperand::Temp(1);
    const struct {
        const char* name;
        test::IlLines lines;
    } accesses[] = {
        {"write", {IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Global, 5), {temp})}},
        {"read", {IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output, 0), {IlSrcOperand(IlRegType::Global, 5)})}},
    };
    // Either flag is enough, the fixed off-chip mode or the dynamic one; with neither the compile
    // must end in Unsupported.
    const std::pair<FlagSet<ShaderFlag>, ScStatus> modes[] = {
        {{}, ScStatus::Unsupported},
        {ShaderFlag::OffChipTessellation, ScStatus::Ok},
        {ShaderFlag::DynamicOffChipTessellation, ScStatus::Ok},
    };
    for (const auto& access : accesses) {
        for (const auto& [flags, expected] : modes) {
            for (uint32_t generation : {13, 14, 15, 16}) {
                SCOPED_TRACE(testing::Message()
                             << access.name << " on " << generation << " with flags " << flags.Bits());
                // The program goes through a complete compile and its status is the result to
                // compare; the lowering is not inspected. A new compiler for each combination
                // keeps one failed compile from affecting the next.
                test::TestCompiler host(generation, ShaderStage::Hull);
                host.hwInfo.stage = HwStage::Hull;
                host.hwInfo.flags |= flags;
                // The entries that the hardware info refers to belong to this object, which stays
                // in scope until the compile below has ended.
                SampleUserData userData;
                host.hwInfo.userData = userData.entries;
                host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
                std::vector<uint32_t> program = test::IlProgram(access.lines);
                // Overwrites the leading words of the assembled program with the header of a hull
                // shader. The copy is made in place, so the instructions after it do not move.
                std::ranges::copy(IlProgramHeader(5, ShaderStage::Hull), program.begin());
                EXPECT_EQ(host.Compile(program), expected);
            }
        }
    }
}

// A domain shader whose hull shader may keep the patch off chip reads its control points and patch constants from
// the off-chip buffer, at the buffer offset among its inputs, on the vertex stage and ahead of a geometry stage. On
// chip it reads them from the data share.
TEST(MemoryLowering, AnOffChipDomainShaderReadsItsPatchFromStageMemory) {
    // The shader reads four channels of a control point and two of a patch constant, so the two
    // reads can be told apart by their width.
    const std::string text = R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
        dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_input vpc0.xy; dcl_output_siv o0.xyzw, position
        dcl_temps 1; mul r0, vicp[1][0], vDomain.x; add r0.xy, r0.xyxx, vpc0.xyxx; mov o0, r0; ret)";
    const std::pair<FlagSet<ShaderFlag>, bool> modes[] = {
        {{}, false},
        {ShaderFlag::OffChipTessellation, true},
        {ShaderFlag::DynamicOffChipTessellation, true},
    };
    for (const auto& [flags, offchip] : modes) {
        // A domain shader runs as the vertex stage, or as the export stage when a geometry shader
        // follows. Where the patch data lies must not depend on that.
        for (HwStage hwStage : {HwStage::Vertex, HwStage::Export}) {
            for (uint32_t generation : {13, 14, 15, 16}) {
                SCOPED_TRACE(testing::Message() << "flags " << flags.Bits() << " on hardware stage "
                                                << static_cast<int>(hwStage) << " of " << generation);
                DxbcLowering run{ShaderStage::Domain, hwStage, generation, flags};
                EXPECT_EQ(run.Lower(text,
                                    [&](HwStageLowering& lowering) {
                                        const std::vector<McInst*> loads =
                                            Find(lowering, {TbufferLoadFormatX, TbufferLoadFormatXy,
                                                            TbufferLoadFormatXyz, TbufferLoadFormatXyzw});
                                        // The reads of the patch, not those of the tessellation parameters.
                                        std::vector<const McBufferInst*> patch;
                                        for (const McInst* load : loads) {
                                            // Reads of the patch go by byte offset and leave the
                                            // index off, which separates them from the indexed
                                            // loads.
                                            if (!load->As<McBufferInst>()->indexEnable) {
                                                patch.push_back(load->As<McBufferInst>());
                                            }
                                        }
                                        // On chip, the data share is read and no patch read from a
                                        // buffer may remain. The checks below concern the buffer
                                        // alone, so the lambda ends here.
                                        if (!offchip) {
                                            EXPECT_FALSE(Find(lowering, {DsReadB32}).empty());
                                            EXPECT_TRUE(patch.empty()) << PrintMc(lowering.Func());
                                            return;
                                        }
                                        // A control point's four channels and the patch constant's two.
                                        ASSERT_EQ(patch.size(), 2u) << PrintMc(lowering.Func());
                                        EXPECT_EQ(patch[0]->Opcode(), TbufferLoadFormatXyzw);
                                        EXPECT_EQ(patch[1]->Opcode(), TbufferLoadFormatXy);
                                        // Both pointers are dereferenced in the loop that follows,
                                        // so a missing input or descriptor has to stop the lambda
                                        // here.
                                        ASSERT_NE(lowering.inputs.offchipOffset, nullptr);
                                        ASSERT_NE(lowering.descriptors.offchipBuffer, nullptr);
                                        for (const McBufferInst* load : patch) {
                                            // The address is the sum of an offset register for the
                                            // place within the patch data and the scalar offset
                                            // that the hardware supplies for the buffer. Leaving
                                            // out the latter would read another draw's or wave's
                                            // part of the memory.
                                            EXPECT_TRUE(load->offsetEnable);
                                            EXPECT_TRUE(load->glc);
                                            EXPECT_EQ(load->GetSrc(McBufferInst::kScalarOffsetSrc),
                                                      lowering.inputs.offchipOffset->GetDst());
                                            // These are loads, so the source at kDataSrc is the
                                            // descriptor.
                                            EXPECT_EQ(load->GetSrc(McBufferInst::kDataSrc),
                                                      lowering.descriptors.offchipBuffer->GetDst());
                                        }
                                    }),
                          ScStatus::Ok);
            }
        }
    }
}

// A write of stage memory stores each run of written channels with one typed store, at the run's byte offset; of two
// runs, the later one is stored first, and the store of the first run follows it.
TEST(MemoryLowering, StageMemoryIsWrittenARunOfChannelsAtATime) {
    // A run is a group of neighbouring channels in the mask. For 0b1011, with x, y and w written,
    // the runs are xy at byte 0 and w at byte 12, and w is stored first. Four channels can form
    // two runs at most.
    const struct {
        uint32_t mask;
        std::vector<std::pair<McOp, uint32_t>> stores;  // Opcode and byte offset, in their order.
    } cases[] = {
        {0b1111, {{TbufferStoreFormatXyzw, 0}}},
        {0b0111, {{TbufferStoreFormatXyz, 0}}},
        {0b1011, {{TbufferStoreFormatX, 12}, {TbufferStoreFormatXy, 0}}},
        {0b1101, {{TbufferStoreFormatXy, 8}, {TbufferStoreFormatX, 0}}},
        {0b1010, {{TbufferStoreFormatX, 12}, {TbufferStoreFormatX, 4}}},
        {0b1100, {{TbufferStoreFormatXy, 8}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.mask);
        // The destination is a masked write of global register 5. Its data comes from r1.
        test::IlLines lines = {
            IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Global, 5).Masked(test.mask), {IlSrcOperand::Temp(1)})};
        std::vector<uint32_t> program = test::IlProgram(lines);
        // The program is assembled first and then given a hull shader's header over its leading
        // words, as global registers are tested for that stage here.
        std::ranges::copy(IlProgramHeader(5, ShaderStage::Hull), program.begin());
        DxbcLowering run{ShaderStage::Hull, HwStage::Hull, 15, ShaderFlag::OffChipTessellation};
        EXPECT_EQ(run.LowerIl(program,
                              [&](HwStageLowering& lowering) {
                                  const std::vector<McInst*> stores =
                                      Find(lowering, {TbufferStoreFormatX, TbufferStoreFormatXy, TbufferStoreFormatXyz,
                                                      TbufferStoreFormatXyzw});
                                  ASSERT_EQ(stores.size(), test.stores.size()) << PrintMc(lowering.Func());
                                  for (size_t i = 0; i < stores.size(); ++i) {
                                      EXPECT_EQ(stores[i]->Opcode(), test.stores[i].first) << i;
                                      EXPECT_EQ(stores[i]->As<McBufferInst>()->offset, test.stores[i].second) << i;
                                  }
                                  // The last source of a store links to the store before it. With
                                  // a single run there is no earlier store to compare with.
                                  if (stores.size() == 2) {
                                      const McInst& second = *stores[1];
                                      EXPECT_EQ(second.SrcDef(second.NumSrcs() - 1), stores[0]);
                                  }
                              }),
                  ScStatus::Ok);
    }
}

// A geometry shader reads a component of an input at its vertex's offset, scaled to bytes: from the ring, where each
// component holds 256 bytes, one dword for each thread of the wave, or from the data share, where each input holds
// 16 bytes. Input 2, component w: 256 x (4 x 2 + 3) bytes into the ring, 4 x 3 + 16 x 2 bytes into the data share.
TEST(MemoryLowering, GeometryInputsAreReadAtTheirSlotAndComponent) {
    // Both the slot and the component differ from 0 and from each other, so a formula that swapped
    // them or dropped one would give another number.
    const std::string text = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][2].xyzw
        dcl_inputprimitive triangle; dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position
        dcl_maxout 1; dcl_temps 1; mov r0.x, v[1][2].w; mov o0, r0.xxxx; emit_stream m0; ret)";
    // The same text is lowered twice. Without flags the inputs come from the ring.
    DxbcLowering ring{ShaderStage::Geometry, HwStage::Geometry};
    EXPECT_EQ(ring.Lower(text,
                         [](HwStageLowering& lowering) {
                             const auto& load = *Only(lowering, BufferLoadDword).As<McBufferInst>();
                             EXPECT_FALSE(load.indexEnable);
                             EXPECT_TRUE(load.offsetEnable);
                             // The load is marked with both cache bits, since another shader stage
                             // wrote the ring.
                             EXPECT_TRUE(load.glc);
                             EXPECT_TRUE(load.slc);
                             const McInst* offset = load.SrcDef(McBufferInst::kScalarOffsetSrc);
                             ASSERT_TRUE(offset && offset->Is(SMovB32)) << PrintMc(lowering.Func());
                             // Slot 2, component w is component 4 * 2 + 3 = 11, so the scalar
                             // offset is 2816 bytes. The 256 bytes of each component are 64
                             // threads of 4 bytes.
                             EXPECT_EQ(offset->SrcImm(0), 256u * 11);
                             const McInst* address = load.SrcDef(McBufferInst::kAddressSrc);
                             ASSERT_TRUE(address && address->Is(VLshlB32));
                             // The vertex's offset arrives in dwords and the load wants bytes, so
                             // 5 becomes 20.
                             EXPECT_TRUE(address->Src(1).IsImmediate(2));
                         }),
              ScStatus::Ok);
    // The generation is spelled out just to reach the flags argument behind it.
    DxbcLowering share{ShaderStage::Geometry, HwStage::Geometry, 15, ShaderFlag::OnChipGeometry};
    EXPECT_EQ(share.Lower(text,
                          [](HwStageLowering& lowering) {
                              const auto& read = *Only(lowering, DsReadB32).As<McDsInst>();
                              // The offset is 12 + 32 = 44 bytes, small enough to sit in the
                              // instruction itself. A clear gds flag means the local share and not
                              // the global one.
                              EXPECT_EQ(read.offset0, 4u * 3 + 16 * 2);
                              EXPECT_FALSE(read.gds);
                          }),
              ScStatus::Ok);
}

// A field of a buffer's descriptor is read once and given to every channel of the result, in registers of the kind
// that the read writes: scalar ones for a descriptor that is the same in every lane.
TEST(MemoryLowering, ABufferFieldIsReadOnceForEveryChannel) {
    // The instruction writes all four channels of r0, so a field that was read again for each
    // channel would show as extra reads.
    const std::string text = R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_resource_buffer (float,float,float,float) t1
        dcl_uav_raw u0; dcl_temps 1; bufinfo r0.xyzw, t1; store_raw u0.xyzw, l(0), r0; ret)";
    DxbcLowering run;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> reads = Find(lowering, {DescriptorBfeU32});
                            ASSERT_FALSE(reads.empty());
                            const std::vector<McInst*> merges = Find(lowering, {Merge});
                            // The checks hold for each field read that the lowering made, not just
                            // for the first.
                            for (const McInst* read : reads) {
                                // A buffer's descriptor has 16 bytes, and the field records that
                                // size along with its position.
                                EXPECT_EQ(read->As<McDescriptorBfeInst>()->field.descriptorBytes, 16u);
                                EXPECT_EQ(read->GetDst()->kind, McOperandKind::VirtualScalar);
                                // Finds the merge that begins with this read. The test for a
                                // source count above 0 comes first, so that an empty merge is not
                                // asked for its source 0.
                                const auto spread = std::ranges::find_if(merges, [&](const McInst* merge) {
                                    return merge->NumSrcs() > 0 && merge->SrcDef(0) == read;
                                });
                                ASSERT_NE(spread, merges.end()) << PrintMc(lowering.Func());
                                // One source for each dword of the result means that no part is
                                // wider than a dword.
                                EXPECT_EQ((*spread)->NumSrcs(), (*spread)->GetDst()->Dwords());
                                for (uint32_t i = 0; i < (*spread)->NumSrcs(); ++i) {
                                    EXPECT_EQ((*spread)->SrcDef(i), read) << i;
                                }
                                // Scalar in, scalar out: the spread must not move a value that all
                                // lanes share into vector registers.
                                EXPECT_EQ((*spread)->GetDst()->kind, McOperandKind::VirtualScalar);
                            }
                        }),
              ScStatus::Ok);
}

// The sample count of an image is 1 shifted left by the 4-bit field at dword 3, bit 16 of its descriptor, and 0 for an
// image whose 6-bit data format at dword 1, bit 20 is 0: a descriptor that describes no image.
TEST(MemoryLowering, TheSampleCountOfAnImageIsZeroWithoutOne) {
    // The texture is declared with 4 samples, but the count is to be read from the descriptor and
    // not taken from the declaration.
    const std::string text =
        R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_resource_texture2dms(4) (float,float,float,float) t0
        dcl_uav_raw u0; dcl_temps 1; sampleinfo_uint r0.x, t0.x; store_raw u0.x, l(0), r0.x; ret)";
    DxbcLowering run;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            // Two field reads are expected, the count's first and the format's
                            // second, and the checks below rely on that order.
                            const std::vector<McInst*> fields = Find(lowering, {DescriptorBfeU32});
                            ASSERT_EQ(fields.size(), 2u) << PrintMc(lowering.Func());
                            // Gathers size, dword, first bit and width into one array, so that a
                            // field is compared as a whole.
                            const auto field = [&](size_t i) {
                                const DescriptorBitField& f = fields[i]->As<McDescriptorBfeInst>()->field;
                                return std::array{f.descriptorBytes, f.dword, f.firstBit, f.bitCount};
                            };
                            EXPECT_EQ(field(0), (std::array<uint32_t, 4>{32, 3, 16, 4}));
                            EXPECT_EQ(field(1), (std::array<uint32_t, 4>{32, 1, 20, 6}));
                            const McInst& shift = Only(lowering, VLshlB32);
                            // The constant 1 is the value and the field is the amount: a field of
                            // 2 gives 1 << 2 = 4 samples.
                            EXPECT_TRUE(shift.Src(0).IsImmediate(1));
                            EXPECT_EQ(shift.SrcDef(1), fields[0]);
                            const McInst& compare = Only(lowering, VCmpU32);
                            // The format and not the count decides whether there is an image. A
                            // count field of 0 is valid and means one sample.
                            EXPECT_EQ(compare.SrcDef(0), fields[1]);
                            EXPECT_TRUE(compare.Src(1).IsImmediate(0));
                            const McInst& select = Only(lowering, VCndmaskB32);
                            // The select's sources are the condition, then the shifted count, then
                            // 0. A format of 0 gives 0 whatever the count field holds.
                            EXPECT_EQ(select.SrcDef(0), &compare);
                            EXPECT_EQ(select.SrcDef(1), &shift);
                            EXPECT_TRUE(select.Src(2).IsImmediate(0));
                        }),
              ScStatus::Ok);
}

// Under a descriptor layout the immediate constants are the one buffer that a reference names: their descriptor is the
// first of the driver's table of constant buffers, loaded coherently. Without a layout each buffer that is referred to
// is marked used, the immediate constants too.
TEST(MemoryLowering, ReferencesToConstantBuffersGiveTheirDescriptors) {
    // The immediate constants are read at an index from a register and cb3 at a known row, so that
    // the shader refers to a buffer of each sort.
    const std::string text =
        R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_immediateConstantBuffer { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }
        dcl_constantbuffer cb3[2], immediateIndexed; dcl_uav_raw u0; dcl_temps 2
        mov r0, icb[r1.x + 0]; add r0, r0, cb3[1]; store_raw u0.xyzw, l(0), r0; ret)";
    for (const bool layout : {true, false}) {
        SCOPED_TRACE(layout ? "layout" : "no layout");
        DxbcLowering run;
        run.descriptorLayout = layout;
        EXPECT_EQ(run.Lower(text,
                            [&](HwStageLowering& lowering) {
                                // The read of the immediate constants comes first in the shader,
                                // which makes it the first match even if the read of cb3 has the
                                // same opcode.
                                const auto& read = *Find(lowering, {TbufferLoadFormatXyzw}).front()->As<McBufferInst>();
                                const McInst* descriptor = read.SrcDef(McBufferInst::kDataSrc);
                                ASSERT_TRUE(descriptor) << PrintMc(lowering.Func());
                                if (!layout) {
                                    const uint32_t buffers = lowering.compiler.Usage().constantBuffers;
                                    EXPECT_TRUE(buffers & (1u << 3));
                                    // The target gives the number under which the immediate
                                    // constants count as a buffer. The remainder keeps the shift
                                    // below the 32 bits of the mask.
                                    const auto immediate = lowering.target.ImmediateConstBuffer();
                                    EXPECT_TRUE(buffers & (1u << (immediate % 32)));
                                    // Without a layout the usage marks are the point of the case;
                                    // the checks of the descriptor load below do not apply.
                                    return;
                                }
                                ASSERT_TRUE(descriptor->Is(SLoadDwordx)) << PrintMc(lowering.Func());
                                EXPECT_EQ(descriptor->SrcImm(1), 0u);
                                EXPECT_EQ(descriptor->GetDst()->size, 16u);
                                EXPECT_TRUE(descriptor->As<McSmemInst>()->glc);
                                const McInst* table = descriptor->SrcDef(0);
                                // The table's address is an input of the shader, so a single load
                                // leads from there to the descriptor.
                                ASSERT_TRUE(table && table->Is(InitOpnd));
                            }),
                  ScStatus::Ok);
    }
}

// Without a descriptor layout a size query of a view and a field read of a view's descriptor take the view's own
// descriptor, as the compiler placed it: 32 bytes for a typed image, 16 for a raw buffer; both mark the view used.
TEST(MemoryLowering, QueriesOfAViewTakeItsDescriptor) {
    // One size query goes to a typed image and one descriptor field is read from a raw buffer.
    // Their view numbers, 1 and 2, differ so that a mix-up would show.
    const std::string text = R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_uav_typed_texture2d (float,float,float,float) u1
        dcl_uav_raw u2; dcl_temps 2; resinfo_uint r0.xyzw, l(0), u1.xyzw; bufinfo r1.x, u2
        store_raw u2.xyzw, l(0), r0; store_raw u2.x, l(16), r1.x; ret)";
    DxbcLowering run;
    run.descriptorLayout = false;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            // Returns the view's number and the size of its descriptor for one
                            // source of an access. If the source is not a view's initial value,
                            // the expectation fails and a pair of zeros comes back, so the
                            // comparison after it can still run.
                            const auto descriptorOf = [&](const McInst& access, uint32_t src) {
                                const McInst* def = access.SrcDef(src);
                                const auto* init = def ? def->TryAs<McInitInst>() : nullptr;
                                EXPECT_TRUE(init && init->inputKind == UserDataKind::Uav) << PrintMc(lowering.Func());
                                return init ? std::pair<uint32_t, uint32_t>(init->inputValue, def->GetDst()->size)
                                            : std::pair(0u, 0u);
                            };
                            const McInst& query = Only(lowering, ImageGetResinfo);
                            // The position of the resource is a signed index, hence the cast; it
                            // is asked of the instruction instead of being fixed in the test.
                            EXPECT_EQ(descriptorOf(query, static_cast<uint32_t>(query.ResourceSrcIndex())),
                                      std::pair(1u, 32u));
                            EXPECT_EQ(descriptorOf(Only(lowering, DescriptorBfeU32), 0), std::pair(2u, 16u));
                            // The size query is the sole use of view 1, so its mark must come from
                            // the query. View 2 is also the target of the stores.
                            EXPECT_TRUE(lowering.Layout().usedUavs.Test(1));
                            EXPECT_TRUE(lowering.Layout().usedUavs.Test(2));
                        }),
              ScStatus::Ok);
}

// The row at which an image's sample pattern starts is the 4-bit field at dword 4, bit 27 of its descriptor, read as it
// is: no shift makes a count of it.
TEST(MemoryLowering, TheSamplePatternOfAnImageIsAFieldOfItsDescriptor) {
    // The position is asked for sample 1, so the result depends on both the sample's index and the
    // image's pattern.
    const std::string text =
        R"(cs_5_0; dcl_thread_group 1, 1, 1; dcl_resource_texture2dms(4) (float,float,float,float) t3
        dcl_uav_raw u0; dcl_temps 1; samplepos r0.xy, t3.xyxx, l(1); store_raw u0.xy, l(0), r0.xyxx; ret)";
    DxbcLowering run;
    EXPECT_EQ(run.Lower(text,
                        [](HwStageLowering& lowering) {
                            const std::vector<McInst*> fields = Find(lowering, {DescriptorBfeU32});
                            // The lowering may read several fields of the descriptor, so the
                            // wanted one is picked by its size, dword, first bit and width
                            // together.
                            const auto row = std::ranges::find_if(fields, [](const McInst* read) {
                                const DescriptorBitField& f = read->As<McDescriptorBfeInst>()->field;
                                return f.descriptorBytes == 32 && f.dword == 4 && f.firstBit == 27 && f.bitCount == 4;
                            });
                            ASSERT_NE(row, fields.end()) << PrintMc(lowering.Func());
                            // Source 1 of a shift is its amount. The sample count uses its field
                            // that way, as 1 << field, and this field must not be treated alike.
                            for (const McInst* shift : Find(lowering, {VLshlB32})) {
                                EXPECT_NE(shift->SrcDef(1), *row);
                            }
                        }),
              ScStatus::Ok);
}

// Stores r0.xy to raw UAV 0 at the address in r2, so that what a test reads into r0 is kept.
IlMemoryInstruction StoreR0Xy() {
    return IlMemoryInstruction(IlOp::UavStoreRaw, 0, IlDstOperand(IlRegType::Memory).Masked(0b0011),
                               {IlSrcOperand::Temp(2), IlSrcOperand::Temp(0)});
}

// An image that has no sample map has a descriptor whose 6-bit format at dword 1, bit 20 is 0: each of its samples is
// then at its own index, which the first two dwords of the map give as 0x76543210 and 0xfedcba98, whatever the load
// returned.
TEST(MemoryLowering, AMissingSampleMapReadsAsEachSampleAtItsIndex) {
    // The map is read for texture 3 at the address in r1, and two dwords are kept.
    IlInstruction map(IlOp::LoadSampleMap, IlDstOperand::Temp(0).Masked(0b0011));
    map.Set(il::sample::kResource, 3);
    map.AddSource(IlSrcOperand::Temp(1));
    // The resource is multisampled, as an image has a sample map for its samples alone, and the
    // stored result keeps the load in use.
    test::IlLines lines = {IlDclResource(3, IlDimension::Texture2DMs,
                                         {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
                           IlDclRawUav(0), map, StoreR0Xy()};
    DxbcLowering run;
    run.descriptorLayout = false;
    EXPECT_EQ(run.LowerIl(test::IlProgram(lines),
                          [&](HwStageLowering& lowering) {
                              const McInst& load = Only(lowering, ImageLoad);
                              // The field read and the compare are expected directly behind the
                              // load, so an instruction placed between them would fail this walk.
                              const McInst* format = load.Next();
                              ASSERT_TRUE(format && format->Is(DescriptorBfeU32)) << PrintMc(lowering.Func());
                              const DescriptorBitField& field = format->As<McDescriptorBfeInst>()->field;
                              EXPECT_EQ(std::tuple(field.descriptorBytes, field.dword, field.firstBit, field.bitCount),
                                        std::tuple(32u, 1u, 20u, 6u));
                              // The check has to look at the very descriptor that the load used;
                              // with another one the answer would be about another image.
                              EXPECT_EQ(format->GetSrc(0), load.GetSrc(static_cast<uint32_t>(load.ResourceSrcIndex())));
                              const McInst* missing = format->Next();
                              ASSERT_TRUE(missing && missing->Is(VCmpU32));
                              EXPECT_EQ(missing->SrcDef(0), format);
                              EXPECT_TRUE(missing->Src(1).IsImmediate(0));
                              const std::vector<McInst*> selects = Find(lowering, {VCndmaskB32});
                              ASSERT_EQ(selects.size(), 2u);
                              // Each sample has four bits, sample 0 lowest. Sample 2 finds 2 in
                              // the first dword; sample 9 has the second digit from the right in
                              // the second dword, which is 9.
                              const uint32_t identity[] = {0x76543210, 0xfedcba98};
                              for (uint32_t i = 0; i < selects.size(); ++i) {
                                  EXPECT_EQ(selects[i]->SrcDef(0), missing);
                                  // Sources 1 and 2 are the loaded map and the identity. Both
                                  // selects share one condition, and the second takes the load's
                                  // result 4 bytes further on.
                                  EXPECT_EQ(selects[i]->SrcDef(1), &load);
                                  EXPECT_EQ(selects[i]->Src(1).offset, 4 * i);
                                  EXPECT_TRUE(selects[i]->Src(2).IsImmediate(identity[i]));
                              }
                          }),
              ScStatus::Ok);
}

// The instance data of an interface is read in rows of 16 bytes at an index that every lane shares: the index is made
// uniform, scaled to bytes and given to a typed load as its offset into the buffer of the interfaces.
TEST(MemoryLowering, AnInterfacesInstanceDataIsReadAtAUniformRowOffset) {
    // The register is addressed through r1.x with nothing added, which is why the load's constant
    // offset is 0 below.
    const IlSrcOperand row(IlRegType::This, 0, IlIndex::Relative(IlSrcOperand::Temp(1).Replicated(IlSelect::X), 0));
    test::IlLines lines = {IlDclRawUav(0), IlInstruction(IlOp::Mov, IlDstOperand::Temp(0).Masked(0b0011), {row}),
                           StoreR0Xy()};
    DxbcLowering run;
    run.descriptorLayout = false;
    EXPECT_EQ(run.LowerIl(test::IlProgram(lines),
                          [&](HwStageLowering& lowering) {
                              const auto& load = *Only(lowering, TbufferLoadFormatXy).As<McBufferInst>();
                              // The row is turned into bytes beforehand and given as an offset,
                              // unlike the indexed read of a constant buffer, where the hardware
                              // multiplies by the stride.
                              EXPECT_FALSE(load.indexEnable);
                              EXPECT_TRUE(load.offsetEnable);
                              EXPECT_EQ(load.offset, 0u);
                              const McInst* scale = load.SrcDef(0);
                              // The shift is a scalar one and follows the read of the first lane,
                              // so it is done once for the wave. Row 3 gives 3 << 4 = 48 bytes.
                              ASSERT_TRUE(scale && scale->Is(SLshlB32)) << PrintMc(lowering.Func());
                              EXPECT_TRUE(scale->Src(1).IsImmediate(4));
                              EXPECT_TRUE(scale->SrcDef(0) && scale->SrcDef(0)->Is(VReadfirstlaneB32));
                          }),
              ScStatus::Ok);
}

// A descriptor at an address that an IR value holds in two channels, as one value or a value for each channel, is
// loaded from that address made uniform: a register of one lane for each dword held in vector registers. A value for
// a channel holds it in its first dword.
TEST(MemoryLowering, ADescriptorIsLoadedFromTheAddressThatAValueHolds) {
    // The four combinations: one 8-byte register or two 4-byte ones, each in vector or in scalar
    // registers.
    const struct {
        bool whole;
        bool vector;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.whole ? "whole" : "by channel") << (c.vector ? ", vector" : ", scalar"));
        HandMadeShader s(ShaderStage::Compute);
        ScInst* address = s.Emit(IrOp::Mov);
        // The address occupies y and z, not x and y, so a helper that assumed the first two
        // channels would find nothing there.
        address->writeMask = WriteMask("yz");
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        std::array<McOperand*, 2> parts{};
        McInst* load = nullptr;
        // Building the operands and calling the helper go under the guard, which turns a failure
        // of the compiler into a status for the test to compare.
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            McBuilder b = s.lowering->Builder();
            const McOp move = c.vector ? VMovB32 : SMovB32;
            const auto dst = [&](uint32_t size) { return c.vector ? McDst::Vector(size) : McDst::Scalar(size); };
            if (c.whole) {
                // With one register for both channels the two parts are the same operand, and the
                // check at the end tells them apart by their offset. The value is registered as a
                // whole, with its size of 8 bytes.
                parts[0] = parts[1] = b.EmitTo(dst(8), move, 0u).operand;
                s.lowering->values.SetLoweredDst(*address, parts[0], LoweredValues::kWholeDst, 8);
            } else {
                for (uint32_t i = 0; i < 2; ++i) {
                    parts[i] = b.EmitTo(dst(4), move, i).operand;
                    // Each register is filed under its own channel, kChannelY for the low dword
                    // and the next channel for the high one.
                    s.lowering->values.SetLoweredDst(*address, parts[i], kChannelY + static_cast<int>(i));
                }
            }
            load = LoadDescriptorFromAddressValue(*s.lowering, *address, 32);
        }),
                  ScStatus::Ok);
        ASSERT_TRUE(load && load->Is(SLoadDwordx));
        EXPECT_EQ(load->GetDst()->size, 32u);
        EXPECT_TRUE(load->Src(1).IsImmediate(0));
        const McInst* base = load->SrcDef(0);
        // The address is put together from two parts of a dword each into one 8-byte scalar
        // register, which the load takes as its base with an offset of 0.
        ASSERT_TRUE(base && base->Is(Merge) && base->NumSrcs() == 2) << PrintMc(s.Func());
        EXPECT_EQ(base->GetDst()->size, 8u);
        EXPECT_TRUE(base->GetDst()->IsScalarKind());
        for (uint32_t i = 0; i < 2; ++i) {
            McValue part = base->Src(i);
            // A scalar load needs a scalar address, so each vector dword passes through a read of
            // the first lane. The walk steps over it to reach the original part; scalar parts are
            // merged directly.
            if (c.vector) {
                ASSERT_TRUE(part.Def() && part.Def()->Is(VReadfirstlaneB32)) << i;
                part = part.Def()->Src(0);
            }
            EXPECT_EQ(part.operand, parts[i]) << i;
            // In one register the parts are at bytes 0 and 4. In registers of their own both are
            // at byte 0, and an offset of 4 for the second would point past its end.
            EXPECT_EQ(part.offset, c.whole ? 4 * i : 0) << i;
            EXPECT_EQ(part.size, 4u) << i;
        }
    }
}

// A private view is the thread's own memory, which is read and written a dword at a time; an atomic on it is refused
// rather than lowered as a store of its data.
TEST(MemoryLowering, AnAtomicOnAPrivateViewIsRefused) {
    // The accesses share one address and one data register and touch a single dword, so the cases
    // differ in the operation alone.
    const IlSrcOperand address = IlSrcOperand::Temp(1);
    const IlSrcOperand data = IlSrcOperand::Temp(2);
    const IlDstOperand memory = IlDstOperand(IlRegType::Memory).Masked(0b0001);
    // The plain store must pass, which shows that the private view itself is accepted. The atomics
    // are refused with and without a returned value.
    const std::pair<IlInstruction, ScStatus> accesses[] = {
        {IlMemoryInstruction(IlOp::UavStoreRaw, 1, memory, {address, data}), ScStatus::Ok},
        {IlMemoryInstruction(IlOp::UavAdd, 1, {}, {address, data}), ScStatus::Unsupported},
        {IlMemoryInstruction(IlOp::UavAddRtn, 1, IlDstOperand::Temp(3), {address, data}), ScStatus::Unsupported},
        {IlMemoryInstruction(IlOp::UavExchange, 1, IlDstOperand::Temp(3), {address, data}), ScStatus::Unsupported},
    };
    for (const auto& [access, expected] : accesses) {
        SCOPED_TRACE(IlOpName(access.Op()));
        // A raw view of 64 bytes.
        const test::WithControlWords view(IlInstruction(IlOp::DclUntypedUav)
                                              .Set(il::dcl_typed_uav::kUav, 1)
                                              .Set(il::dcl_typed_uav::kAccessMode, kPrivateUav),
                                          {4, 64});
        const test::IlLines lines = {view, access};
        DxbcLowering run;
        run.descriptorLayout = false;
        // No inspection is passed along: the status of the lowering is the whole result here.
        EXPECT_EQ(run.LowerIl(test::IlProgram(lines)), expected);
    }
}

}  // namespace
}  // namespace yub::sc
