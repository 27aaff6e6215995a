// Tessellated draws of the device interface, on each simulated adapter: a triangle patch whose first edge factor
// keeps or culls it. A culled patch has no primitives, so a geometry stage after the domain stage sees none, and
// a domain stage that streams out writes none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/hwl/device_draw_fixture.h"

namespace yub {
namespace {

constexpr uint32_t kThreePointPatchList = 35;

class TessellatedDeviceDrawTest : public test::DeviceDrawTest {
protected:
    // Each control point at its vertex id; the factors of the patch the given first edge factor and 2.
    void BindStages() {
        DeviceChild* vertex = Stage(DdiStage::Vertex,
                                    "vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position\n"
                                    "dcl_temps 1; utof r0.x, v0.x; mov o0.xyzw, r0.xxxx");
        DeviceChild* domain =
            Stage(DdiStage::Domain,
                  "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri\n"
                  "dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position\n"
                  "dcl_output o1.xyzw; mov o0.xy, vDomain.xy; mov o0.zw, l(0, 0, 0.5, 1.0)\n"
                  "mov o1.xyzw, vDomain.xyzx");
        DeviceChild* pixel = Stage(DdiStage::Pixel, "ps_5_0; dcl_output o0.xyzw; mov o0.xyzw, l(1, 2, 3, 4)");
        kept_ = Hull(2.0f);
        culled_ = Hull(0.0f);
        ASSERT_TRUE(vertex && domain && pixel && kept_ && culled_);
        DeviceBase& ops = *device_;
        ops.SetShader(BindStage::Vertex, vertex);
        ops.SetShader(BindStage::Domain, domain);
        ops.SetShader(BindStage::Pixel, pixel);
        ops.SetPrimitiveTopology(kThreePointPatchList);
    }
    DeviceChild* Hull(float edge) {
        return Stage(
            DdiStage::Hull,
            "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3\n"
            "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer\n"
            "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)\n"
            "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor\n"
            "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor\n"
            "dcl_output_siv o3.x, finalTriInsideTessFactor\n"
            "mov o0.x, l(" +
                std::to_string(edge) + "); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0); ret");
    }
    void DrawPatch(DeviceChild* hull) {
        device_->SetShader(BindStage::Hull, hull);
        device_->Draws().drawInstanced(*device_, 3, 1, 0, 0);
    }
    void Finish() {
        device_->FlushAndWaitIdle();
        ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }

    DeviceChild* kept_ = nullptr;
    DeviceChild* culled_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, TessellatedDeviceDrawTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The geometry stage covers the whole target for each primitive it takes, whatever its vertices hold: the target
// shows whether it ran. The workaround of some chips keeps the tessellator from culling and drops the culled patch's
// points at the rasteriser, which the geometry stage would not see; such draws do without it, and the same stages
// drawn without the geometry stage keep it.
TEST_P(TessellatedDeviceDrawTest, ACulledPatchGivesTheGeometryStageNoPrimitive) {
    DeviceResource* target = BindTargetAndStates();
    ASSERT_NE(target, nullptr);
    BindStages();
    DeviceChild* geometry = Stage(DdiStage::Geometry,
                                  "gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].xyzw\n"
                                  "dcl_inputprimitive triangle; dcl_outputtopology trianglestrip\n"
                                  "dcl_output_siv o0.xyzw, position; dcl_maxout 3\n"
                                  "mov o0.xyzw, l(-1.0, -1.0, 0.5, 1.0); emit\n"
                                  "mov o0.xyzw, l(3.0, -1.0, 0.5, 1.0); emit\n"
                                  "mov o0.xyzw, l(-1.0, 3.0, 0.5, 1.0); emit");
    ASSERT_NE(geometry, nullptr);
    for (const bool throughGeometry : {true, false}) {
        device_->SetShader(BindStage::Geometry, throughGeometry ? geometry : nullptr);
        for (const bool culled : {false, true}) {
            SCOPED_TRACE(testing::Message() << (culled ? "culled" : "kept") << (throughGeometry ? ", geometry" : ""));
            Unwrite(*target);
            DrawPatch(culled ? culled_ : kept_);
            Finish();
            const size_t written = Written(*target).size();
            if (culled) {
                EXPECT_EQ(written, 0u);
            } else if (throughGeometry) {
                EXPECT_EQ(written, kWidth * kHeight);
            } else {
                // The domain points lie between (0, 0), (1, 0) and (0, 1): in the top right quarter of the target.
                EXPECT_GT(written, 0u);
                EXPECT_LE(written, kWidth * kHeight / 4);
            }
        }
    }
}

// Without a geometry program, a geometry stage of a stream-output declaration has the domain stage stream out: each
// patch's triangles take room of their own after the last patch's, the second patch's marked by its primitive id, and
// a culled patch takes none.
TEST_P(TessellatedDeviceDrawTest, TheDomainStageStreamsOutEachPatchAfterTheLast) {
    DeviceResource* target = BindTargetAndStates();
    ASSERT_NE(target, nullptr);
    BindStages();
    DeviceChild* domain =
        Stage(DdiStage::Domain,
              "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri\n"
              "dcl_input vDomain.xyz; dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position\n"
              "dcl_output o1.xyzw; mov o0.xy, vDomain.xy; mov o0.zw, l(0, 0, 0.5, 1.0)\n"
              "mov o1.xyz, vDomain.xyzx; mov o1.w, vPrim");
    ASSERT_NE(domain, nullptr);
    device_->SetShader(BindStage::Domain, domain);
    const StreamOutputDesc::StreamEntry entry = {.stream = 0, .slot = 0, .registerWord = 1, .mask = 0xF};
    StreamOutputDesc declaration = {.entryCount = 1, .strides = {16, 0, 0, 0}, .strideCount = 1};
    declaration.streamEntries = &entry;
    // The stage takes its declaration when it is built, which a stage without a program is only at creation.
    bool& translate = device_->GetAdapter().Chip().Settings().translateShadersAtCreation;
    translate = true;
    StreamOutputShader* geometry = CreateStreamOutputShader(*device_, {}, &declaration, RuntimeObjectHandle{});
    translate = false;
    ASSERT_NE(geometry, nullptr);
    shaders_.push_back(geometry);
    ASSERT_NE(HardwareStageOf(geometry)->StreamOut(), nullptr);
    constexpr uint32_t kBufferBytes = 0x1000;
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, kBufferBytes, 1, bind::kStreamOutput);
    ASSERT_NE(buffer, nullptr);
    const uint64_t address = buffer->GetSubresource(0)->GpuAddress();
    device_->SetShader(BindStage::Geometry, geometry);
    // The vertices in the buffer, up to the first left as it was.
    const auto streamed = [&](DeviceChild* hull, uint32_t patches) {
        const std::vector<Texel> unwritten(kBufferBytes / sizeof(Texel), kUnwritten);
        runtimeAdapter->Kernel().Memory().WriteBytes(address, unwritten.data(), kBufferBytes);
        const uint32_t offset = 0;
        device_->SetStreamOutTargets(1, 0, &buffer, &offset);
        device_->SetShader(BindStage::Hull, hull);
        device_->Draws().drawInstanced(*device_, 3 * patches, 1, 0, 0);
        Finish();
        std::vector<Texel> vertices(kBufferBytes / sizeof(Texel));
        runtimeAdapter->Kernel().Memory().ReadBytes(address, vertices.data(), kBufferBytes);
        vertices.erase(std::ranges::find(vertices, kUnwritten), vertices.end());
        return vertices;
    };
    const std::vector<Texel> one = streamed(kept_, 1);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(one.size() % 3, 0u);
    EXPECT_TRUE(std::ranges::all_of(one, [](const Texel& vertex) { return vertex[3] == 0; }));
    const std::vector<Texel> two = streamed(kept_, 2);
    ASSERT_EQ(two.size(), 2 * one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(two[i], one[i]) << "vertex " << i;
        EXPECT_EQ(two[one.size() + i], (Texel{one[i][0], one[i][1], one[i][2], 1})) << "vertex " << i;
    }
    EXPECT_TRUE(streamed(culled_, 2).empty());
    device_->SetStreamOutTargets(0, 1, nullptr, nullptr);
}

}  // namespace
}  // namespace yub
