// What leaves the driver for a table of draws, on each adapter model: the packets that the command processor ran, the
// pipeline's blob and the machine words in it are the bytes whose digests the file beside this test holds. (The views
// of targets are the driver's own records, with addresses of its objects in them; their registers are in the
// packets.) A change that is meant to change them records them again with YUB_RECORD_DIGESTS set.

#include <gtest/gtest.h>

#include "tests/driver/dll/draw_fixture.h"
#include "tests/support/driver/output_digest.h"
#include "tests/support/driver/pipeline_blob.h"

namespace yub {
namespace {

using ddi::CommandListTable;
using namespace test::draw;

struct DrawCase {
    const char* name;
    PipelineDesc pipeline;
    ddi::PrimitiveTopology topology = kTriangleList;
    uint32_t instances = 1;
    bool indexed = false;
    bool depth = false;
};

constexpr ddi::PrimitiveTopology kFourPointPatchList{36};
constexpr uint32_t kLessComparison = 2;

const DrawCase kDraws[] = {
    {"Triangle", {}},
    {"Instanced", {}, kTriangleList, 3},
    {"Indexed", {}, kTriangleList, 1, true},
    {"Points", {.topologyType = kPointTopologyType}, kPointList},
    {"DepthTested",
     {.depthStencil = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = kLessComparison},
      .depthFormat = ddi::DxgiFormat::D32Float},
     kTriangleList,
     1,
     false,
     true},
    {"GeometryShader", {.geometryShader = test::kPassThroughGeometryShader}},
    {"Tessellated",
     {.vertexShader = test::kPositionVertexShader,
      .hullShader = test::kQuadHullShader,
      .domainShader = test::kQuadDomainShader,
      .topologyType = kPatchTopologyType},
     kFourPointPatchList},
    {"TessellatedThroughGeometry",
     {.vertexShader = test::kPositionVertexShader,
      .geometryShader = test::kPassThroughGeometryShader,
      .hullShader = test::kQuadHullShader,
      .domainShader = test::kQuadDomainShader,
      .topologyType = kPatchTopologyType},
     kFourPointPatchList},
};

// Four corners of a square, which make two triangles of a list with the indices, or a patch.
constexpr float kCorners[4][4] = {
    {-0.5f, 0.5f, 0.25f, 1}, {0.5f, 0.5f, 0.25f, 1}, {-0.5f, -0.5f, 0.25f, 1}, {0.5f, -0.5f, 0.25f, 1}};
constexpr uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};

class DrawOutputs : public test::TableTest {
protected:
    // Opens the adapter, draws the case and digests what left the driver on the way.
    void Draw(const sim::AdapterModel& model, const DrawCase& draw, test::DriverOutputs& outputs) {
        sim::RuntimeAdapter adapter(model);
        ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
        adapter.Kernel().KeepTrace(true);
        {
            test::TableDevice device(adapter);
            ASSERT_EQ(device.Create(), kOk);
            ColourTarget target;
            target.Create(device);
            DepthTarget depth;
            if (draw.depth) {
                depth.Create(device, ddi::DxgiFormat::D32Float);
            }
            ASSERT_FALSE(HasFatalFailure());
            DrawPipeline pipeline(device);
            pipeline.CreateWithConstants(4, draw.pipeline);
            ASSERT_FALSE(HasFatalFailure());
            AddBlob(device, pipeline.Handle(), outputs);

            const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
            const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
            const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
            ASSERT_TRUE(allocator && queue);
            sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
            SetDrawState(list, pipeline, target,
                         {.topology = draw.topology, .depthView = draw.depth ? &depth.view : nullptr});
            SetVertices(device, list, std::span(&kCorners[0][0], 16));
            // Red of 0.5 in the constant colour, and factors of 3 for the tessellated draws.
            const uint32_t constants[4] = {kHalf, std::bit_cast<uint32_t>(3.0f), 0, 0};
            list.Call(&CommandListTable::setGraphicsRootConstants, 0u, constants, 4u, 0u);
            if (draw.indexed) {
                const ddi::IndexBufferView indices = {Upload(device, kIndices, sizeof kIndices), sizeof kIndices,
                                                      ddi::DxgiFormat::R16Uint};
                list.Call(&CommandListTable::setIndexBuffer, &indices);
                list.Call(&CommandListTable::drawIndexed, 6u, draw.instances, 0u, 0, 0u);
            } else {
                list.Call(&CommandListTable::draw, draw.topology == kTriangleList ? 3u : 4u, draw.instances, 0u, 0u);
            }
            ASSERT_NO_FATAL_FAILURE(test::Submit(device, queue, list));
            outputs.packets.Add(adapter.Kernel().TakeTrace());
            EXPECT_TRUE(device.Device().TakeErrors().empty());
        }
        adapter.Close();
    }

    static void AddBlob(test::TableDevice& device, ddi::PipelineHandle pipeline, test::DriverOutputs& outputs) {
        size_t blobSize = 0;
        void* blob = nullptr;
        ASSERT_EQ(device.Call(&ddi::DeviceTable::savePipeline, 0u, pipeline, &blobSize, &blob), kOk);
        const std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
        device.Call(&ddi::DeviceTable::freePipelineBlob, 0u, blobSize, blob);
        outputs.blob.Add(bytes.data(), bytes.size());
        const std::optional<std::vector<uint8_t>> words = test::ElfSection(bytes, ".hwlVoGfxPSOShaderMemGpu0");
        ASSERT_TRUE(words.has_value());
        outputs.words.Add(words->data(), words->size());
    }
};

TEST_F(DrawOutputs, AreTheRecordedBytes) {
    test::DigestTable found;
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        for (const DrawCase& draw : kDraws) {
            test::DriverOutputs outputs;
            ASSERT_NO_FATAL_FAILURE(Draw(model, draw, outputs)) << draw.name << " on " << model.name;
            found[std::string(draw.name) + "/" + std::string(model.name)] = outputs.ToString();
        }
    }
    if (test::RecordingDigests()) {
        test::WriteDigestTable(YUB_DRAW_DIGESTS, found);
        GTEST_SKIP() << "recorded " << found.size() << " digests";
    }
    for (const std::string& change : test::DigestChanges(test::ReadDigestTable(YUB_DRAW_DIGESTS), found)) {
        ADD_FAILURE() << change;
    }
}

}  // namespace
}  // namespace yub
