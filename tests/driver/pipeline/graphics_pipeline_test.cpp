#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/builtin_pixel_shaders.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/engine_queues.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gfx_shader_states.h"
#include "driver/pipeline/hwl/gfx_stage_builds.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/pipeline_record.h"
#include "driver/pipeline/pipeline_shader.h"
#include "driver/pipeline/states/fixed_function.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/tables/device_table.h"
#include "platform/heap_control.h"
#include "support/align.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/driver/draw_shaders.h"
#include "tests/support/driver/graphics_states.h"
#include "tests/support/driver/object_storage.h"
#include "tests/support/driver/pipeline_blob.h"
#include "tests/support/run_tool.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using ddi::DeviceTable;
using packets::Opcode;
using Slot = HwlGfxShaderStates::Slot;

constexpr char kVertexShader[] = R"(vs_5_0
    dcl_constantbuffer cb0[1], immediateIndexed
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    add o0, v0, cb0[0]
    mov o1, v0
    ret)";
constexpr char kGeometryShader[] = R"(gs_5_0
    dcl_input_siv v[3][0].xyzw, position
    dcl_input v[3][1].xyzw
    dcl_inputprimitive triangle
    dcl_outputtopology trianglestrip
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_maxout 3
    mov o0, v[0][0]
    mov o1, v[0][1]
    emit
    mov o0, v[1][0]
    mov o1, v[1][1]
    emit
    mov o0, v[2][0]
    mov o1, v[2][1]
    emit
    ret)";
constexpr char kHullShader[] = R"(hs_5_0
    hs_decls
    dcl_input_control_point_count 3
    dcl_output_control_point_count 3
    dcl_tessellator_domain domain_tri
    dcl_tessellator_partitioning partitioning_integer
    dcl_tessellator_output_primitive output_triangle_cw
    dcl_hs_max_tessfactor l(16.0)
    hs_control_point_phase
    dcl_input vOutputControlPointID
    dcl_input v[3][0].xyzw
    dcl_input v[3][1].xyzw
    dcl_output o0.xyzw
    dcl_output o1.xyzw
    mov o0, v[vOutputControlPointID][0]
    mov o1, v[vOutputControlPointID][1]
    ret
    hs_fork_phase
    dcl_hs_fork_phase_instance_count 3
    dcl_input vForkInstanceID
    dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
    dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
    dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
    dcl_temps 1
    dcl_indexrange o0.x 3
    mov r0.x, vForkInstanceID.x
    mov o[r0.x + 0].x, l(4.0)
    ret
    hs_fork_phase
    dcl_output_siv o3.x, finalTriInsideTessFactor
    mov o3.x, l(4.0)
    ret)";
constexpr char kDomainShader[] = R"(ds_5_0
    dcl_input vDomain.xyz
    dcl_input vicp[3][0].xyzw
    dcl_input vicp[3][1].xyzw
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 1
    mul r0, vicp[0][0], vDomain.xxxx
    mad r0, vicp[1][0], vDomain.yyyy, r0
    mad o0, vicp[2][0], vDomain.zzzz, r0
    mov o1, vicp[0][1]
    ret)";

using test::Storage;

// Which stages a pipeline has, by the letters of their names; "so" adds stream output without a geometry shader.
struct Combination {
    const char* name;
    bool geometry = false;
    bool tessellation = false;
    bool pixel = true;
    bool streamOut = false;
    uint32_t stageEnables = 0;
    // In place of the plain pixel shader.
    const char* pixelText = nullptr;
};
const Combination kCombinations[] = {
    {.name = "VsPs"},
    {.name = "VsGsPs", .geometry = true, .stageEnables = 0xB0},
    {.name = "VsHsDsPs", .tessellation = true, .stageEnables = 0x45},
    {.name = "VsHsDsGsPs", .geometry = true, .tessellation = true, .stageEnables = 0xAD},
    {.name = "VsWithStreamOut", .pixel = false, .streamOut = true},
    {.name = "Vs", .pixel = false},
    {.name = "VsGs", .geometry = true, .pixel = false, .stageEnables = 0xB0},
    {.name = "VsHsDs", .tessellation = true, .pixel = false, .stageEnables = 0x45},
    {.name = "VsHsDsGs", .geometry = true, .tessellation = true, .pixel = false, .stageEnables = 0xAD},
};

// The registers that a run of register packets leaves, by absolute dword offset; the last write wins.
std::map<uint32_t, uint32_t> RegistersOf(std::span<const uint32_t> image) {
    std::map<uint32_t, uint32_t> registers;
    for (size_t at = 0; at < image.size();) {
        const uint32_t header = image[at];
        const uint32_t dwords = packets::PacketDwords(header);
        const Opcode opcode = packets::kOpcode.Get(header);
        const uint32_t base = opcode == Opcode::SetContextReg ? packets::kContextRegBase : packets::kShaderRegBase;
        for (uint32_t i = 2; i < dwords; ++i) {
            registers[base + image[at + 1] + i - 2] = image[at + i];
        }
        at += dwords;
    }
    return registers;
}

class GraphicsPipelineTest : public test::HwlDeviceTest {
protected:
    explicit GraphicsPipelineTest(const sim::AdapterModel& model = sim::kDefaultAdapter) : model_(model) {}

    void SetUp() override {
        OpenHwl(model_);
        device_ = &CreateDevice(kOk);
        context_ = HardwareOf(*device_).Context();
        ASSERT_NE(context_, nullptr);
        ASSERT_EQ(CreateRootSignature(), kOk);
        const ddi::ElementDesc element = {.semanticIndex = 0, .format = ddi::DxgiFormat{2}};
        const ddi::ElementLayoutDesc layout = {&element, 1};
        device_->Call(&DeviceTable::createElementLayout, &layout, elementLayout_.As<ddi::ElementLayoutHandle>());
        const ddi::BlendDesc blend = test::OpaqueBlend();
        device_->Call(&DeviceTable::createBlendState, &blend, blend_.As<ddi::BlendStateHandle>());
        const ddi::RasterizerDesc rasterizer = {
            .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullBack, .depthClipEnable = 1};
        device_->Call(&DeviceTable::createRasterizerState, &rasterizer, rasterizer_.As<ddi::RasterizerStateHandle>());
        const ddi::DepthStencilDesc depth = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = 2};
        device_->Call(&DeviceTable::createDepthStencilState, &depth, depth_.As<ddi::DepthStencilStateHandle>());
    }
    void TearDown() override {
        DestroyShaders();
        device_->Call(&DeviceTable::destroyRootSignature, rootSignature_.As<ddi::RootSignatureHandle>());
    }

    // Four root constants for every stage, which the vertex shader reads as cb0.
    HResult CreateRootSignature() {
        ddi::RootParameter constants;
        constants.type = ddi::RootParameterType::Constants;
        constants.constants = {0, 0, 4};
        const ddi::RootSignatureDesc desc = {
            .parameterCount = 1, .parameters = &constants, .flags = ddi::kAllowInputLayout | ddi::kAllowStreamOutput};
        const ddi::CreateRootSignatureArgs args = {.desc = &desc};
        return device_->Call(&DeviceTable::createRootSignature, &args, rootSignature_.As<ddi::RootSignatureHandle>());
    }

    template <auto kEntry, typename Signatures>
    HResult CreateShader(const char* text, Storage& storage, const Signatures* signatures = nullptr) {
        codes_.push_back(dxbc::Assemble(text));
        return device_->Call(kEntry, codes_.back().data(), rootSignature_.As<ddi::RootSignatureHandle>(),
                             storage.As<ddi::ShaderHandle>(), signatures);
    }

    // The vertex shader, the root signature, blend state and element layout, for a triangle list and one target of
    // four 8-bit channels.
    ddi::CreatePipelineArgs VertexPipelineArgs(Storage& pipeline) {
        ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                        .vertexShader = vs_.As<ddi::ShaderHandle>(),
                                        .rootSignature = rootSignature_.As<ddi::RootSignatureHandle>(),
                                        .blendState = blend_.As<ddi::BlendStateHandle>(),
                                        .elementLayout = elementLayout_.As<ddi::ElementLayoutHandle>(),
                                        .topologyType = 3,
                                        .renderTargetCount = 1};
        args.renderTargetFormats[0] = ddi::DxgiFormat{28};
        return args;
    }

    HResult CreatePipeline(const Combination& c, Storage& pipeline, uint32_t nodeMask = 1) {
        using Stage = const ddi::StageSignatures;
        using Tess = const ddi::TessellationSignatures;
        YUB_RETURN_IF_FAILED((CreateShader<&DeviceTable::createVertexShader, Stage>(kVertexShader, vs_)));
        ddi::CreatePipelineArgs args = VertexPipelineArgs(pipeline);
        args.rasterizerState = rasterizer_.As<ddi::RasterizerStateHandle>();
        args.depthStencilState = depth_.As<ddi::DepthStencilStateHandle>();
        args.topologyType = c.tessellation ? 4u : 3u;
        args.renderTargetCount = c.pixel ? 1u : 0u;
        args.nodeMask = nodeMask;
        if (c.pixel) {
            YUB_RETURN_IF_FAILED((CreateShader<&DeviceTable::createPixelShader, Stage>(
                c.pixelText ? c.pixelText : test::kColourPixelShader, ps_)));
            args.pixelShader = ps_.As<ddi::ShaderHandle>();
        }
        if (c.geometry) {
            YUB_RETURN_IF_FAILED((CreateShader<&DeviceTable::createGeometryShader, Stage>(kGeometryShader, gs_)));
            args.geometryShader = gs_.As<ddi::ShaderHandle>();
        }
        if (c.tessellation) {
            YUB_RETURN_IF_FAILED((CreateShader<&DeviceTable::createHullShader, Tess>(kHullShader, hs_)));
            YUB_RETURN_IF_FAILED((CreateShader<&DeviceTable::createDomainShader, Tess>(kDomainShader, ds_)));
            args.hullShader = hs_.As<ddi::ShaderHandle>();
            args.domainShader = ds_.As<ddi::ShaderHandle>();
        }
        if (c.streamOut) {
            static const ddi::StreamOutputEntry entries[] = {{0, 0, 0, 0xF}, {0, 0, 1, 0x3}};
            static const uint32_t strides[] = {24};
            const ddi::StreamOutputShaderDesc desc = {
                .entries = entries, .entryCount = 2, .strides = strides, .strideCount = 1};
            YUB_RETURN_IF_FAILED(device_->Call(&DeviceTable::createStreamOutputShader, &desc,
                                               rootSignature_.As<ddi::RootSignatureHandle>(),
                                               so_.As<ddi::ShaderHandle>(), static_cast<Stage*>(nullptr)));
            args.geometryShader = so_.As<ddi::ShaderHandle>();
        }
        return device_->Call(&DeviceTable::createPipeline, &args);
    }

    // A pipeline of the vertex and pixel shaders already made, for one target of DXGI format `format`; with
    // `fixedFunction`, also with the rasterizer and depth states, for the first GPU.
    HResult CreateVsPsPipeline(Storage& pipeline, uint32_t format = 28, bool fixedFunction = false) {
        ddi::CreatePipelineArgs args = VertexPipelineArgs(pipeline);
        args.pixelShader = ps_.As<ddi::ShaderHandle>();
        args.renderTargetFormats[0] = ddi::DxgiFormat{format};
        if (fixedFunction) {
            args.rasterizerState = rasterizer_.As<ddi::RasterizerStateHandle>();
            args.depthStencilState = depth_.As<ddi::DepthStencilStateHandle>();
            args.nodeMask = 1;
        }
        return device_->Call(&DeviceTable::createPipeline, &args);
    }

    void DestroyShaders() {
        for (Storage* shader : {&vs_, &ps_, &gs_, &hs_, &ds_, &so_}) {
            if (*reinterpret_cast<void**>(shader->bytes.get())) {
                device_->Call(&DeviceTable::destroyShader, shader->As<ddi::ShaderHandle>());
                *reinterpret_cast<void**>(shader->bytes.get()) = nullptr;
            }
        }
    }

    // A command list of the first GPU and, once submitted, its queue.
    struct Recording {
        UniquePtr<HwlChunkPool> pool;
        UniquePtr<HwlCmdList> list;
        UniquePtr<HwlSubmitQueue> queue;
    };
    void OpenList(Recording& recording) {
        recording.pool = New<HwlChunkPool>(*context_, 65536, 0, 0, 0);
        ASSERT_EQ(recording.pool->CreateSubAllocators(), kOk);
        recording.list = HwlCmdList::Create(*context_->GpuDevice(0), recording.pool.get(), 0, 0);
        ASSERT_NE(recording.list, nullptr);
    }
    // Closes the list and submits it on a queue of its own; with `runDraws` off the GPU only counts the draws. With
    // `trace`, the packets that ran.
    void Submit(Recording& recording, bool runDraws, std::vector<sim::DecodedPacket>* trace = nullptr) {
        ASSERT_EQ(recording.list->Close(), HwlStatus::Ok);
        recording.queue = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context_, 0, 0, {}});
        ASSERT_EQ(recording.queue->Init(), kOk);
        sim::KernelDriver& kernel = runtimeAdapter->Kernel();
        if (!runDraws) {
            kernel.RunDraws(false);
        }
        kernel.KeepTrace(trace != nullptr);
        ASSERT_EQ(recording.queue->Submit(*recording.list), HwlStatus::Ok);
        ASSERT_EQ(kernel.Fault().value_or(""), "");
        if (trace) {
            *trace = kernel.TakeTrace();
            kernel.KeepTrace(false);
        }
    }

    static PipelineRecord& RecordIn(Storage& storage) {
        return **reinterpret_cast<PipelineRecord**>(storage.bytes.get());
    }

    std::vector<uint8_t> Save(Storage& pipeline) {
        size_t size = 0;
        void* blob = nullptr;
        EXPECT_EQ(device_->Call(&DeviceTable::savePipeline, 0u, pipeline.As<ddi::PipelineHandle>(), &size, &blob), kOk);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
        device_->Call(&DeviceTable::freePipelineBlob, 0u, size, blob);
        return bytes;
    }
    HResult Load(const std::vector<uint8_t>& blob, Storage& pipeline, size_t size = SIZE_MAX) {
        return device_->Call(&DeviceTable::loadPipeline, 0u, std::min(size, blob.size()), blob.data(),
                             pipeline.As<ddi::PipelineHandle>(), 0u);
    }
    void Destroy(Storage& pipeline) {
        device_->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
    }

    const sim::AdapterModel& model_;
    sim::RuntimeDevice* device_ = nullptr;
    HwlDeviceContext* context_ = nullptr;
    Storage rootSignature_, elementLayout_, blend_, rasterizer_, depth_;
    Storage vs_, ps_, gs_, hs_, ds_, so_;
    std::vector<std::vector<uint32_t>> codes_;
};

// Every descriptor in the stages' internal tables addresses the shader memory; the number of them.
uint32_t ExpectTablesInside(const HwlGfxPso& pso) {
    const HwlGfxShaderStates& states = *pso.GetShaderStates();
    const uint64_t memory = states.MemoryAddress();
    const auto* mapped = static_cast<const std::byte*>(pso.Device().Map(states.Memory()));
    if (!mapped) {
        ADD_FAILURE() << "the shader memory does not map";
        return 0;
    }
    uint32_t descriptors = 0;
    for (Slot slot : {Slot::Vertex, Slot::Hull, Slot::Domain, Slot::Geometry, Slot::Pixel}) {
        if (!states.Has(slot)) {
            continue;
        }
        const HwlGfxShaderStates::Segment& segment = states.SegmentOf(slot);
        const uint32_t table = states.OffsetOf(slot) + (segment.codeSize + segment.dataSize + 15) / 16 * 16;
        for (uint32_t entry = 0; entry < HwlGfxShaderStates::kTableBytes / 16; ++entry) {
            uint32_t words[4];
            std::memcpy(words, mapped + table + 16 * entry, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) == 0) {
                continue;
            }
            const uint64_t base = Join64(words[0], words[1] & 0xFFFF);
            EXPECT_TRUE(base >= memory && base - memory < states.MemorySize())
                << "entry " << entry << " of stage " << static_cast<uint32_t>(slot) << " at " << std::hex << base;
            ++descriptors;
        }
    }
    pso.Device().Unmap(states.Memory());
    return descriptors;
}

// Where the image says each stage's code and internal table lie, against where the shader states put them.
void ExpectAddressesOf(const HwlGfxPso& pso, const std::map<uint32_t, uint32_t>& registers) {
    const HwlGfxShaderStates& states = *pso.GetShaderStates();
    const uint64_t memory = states.MemoryAddress();
    const uint32_t flags = states.Flags();
    auto expect = [&](const packets::StageRegisters& regs, Slot slot, const char* what) {
        const uint64_t code = memory + states.OffsetOf(slot);
        EXPECT_EQ(registers.at(regs.programAddress), static_cast<uint32_t>(code >> 8)) << what;
        const HwlGfxShaderStates::Segment& segment = states.SegmentOf(slot);
        const uint64_t table = code + (segment.codeSize + segment.dataSize + 15) / 16 * 16;
        EXPECT_EQ(registers.at(regs.userData + 2), Low32(table)) << what;
        EXPECT_EQ(registers.at(regs.userData + 3), High32(table)) << what;
    };
    const sc::HwStage vertex = HwlGfxShaderStates::VertexPlacement(flags);
    expect(vertex == sc::HwStage::Local    ? packets::kLocalStage
           : vertex == sc::HwStage::Export ? packets::kExportStage
                                           : packets::kVertexStage,
           Slot::Vertex, "vertex");
    expect(packets::kPixelStage, Slot::Pixel, "pixel");
    if (states.Has(Slot::Hull)) {
        expect(packets::kHullStage, Slot::Hull, "hull");
        expect(states.Has(Slot::Geometry) ? packets::kExportStage : packets::kVertexStage, Slot::Domain, "domain");
    }
    if (states.Has(Slot::Geometry)) {
        expect(packets::kGeometryStage, Slot::Geometry, "geometry");
        EXPECT_EQ(registers.at(packets::kVertexStage.programAddress),
                  static_cast<uint32_t>((memory + states.GsCopyOffset()) >> 8));
    }
}

class EachCombination : public GraphicsPipelineTest, public testing::WithParamInterface<Combination> {};

INSTANTIATE_TEST_SUITE_P(, EachCombination, testing::ValuesIn(kCombinations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EachCombination, IsCreatedFromDxbcWithTheRegistersOfItsStages) {
    const Combination& c = GetParam();
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(c, pipeline), kOk);
    const HwlGfxPso* pso = RecordIn(pipeline).Graphics(0);
    ASSERT_NE(pso, nullptr);
    EXPECT_TRUE(pso->IsStagePresent(GfxStage::Vertex));
    EXPECT_TRUE(pso->IsStagePresent(GfxStage::Pixel));  // The built-in one when the pipeline has none.
    EXPECT_EQ(pso->IsStagePresent(GfxStage::Geometry), c.geometry);
    EXPECT_EQ(pso->IsStagePresent(GfxStage::Hull), c.tessellation);
    EXPECT_EQ(pso->IsStagePresent(GfxStage::Domain), c.tessellation);

    const std::map<uint32_t, uint32_t> registers = RegistersOf(pso->Image());
    ExpectAddressesOf(*pso, registers);
    EXPECT_EQ(registers.at(packets::kStageEnables), c.stageEnables);
    if (c.tessellation) {
        // The vertex shader runs on the local stage and carries the local data of the hull shader's groups.
        const uint32_t lds = pso->GetShaderStates()->TessLdsUnits();
        EXPECT_NE(lds, 0u);
        EXPECT_EQ((registers.at(packets::kLocalStage.programWords + 1) >> 7) & 0x1FF, lds);
    }
    // The target takes the shader's colour; without a pixel shader nothing is drawn but depth.
    EXPECT_EQ(registers.at(packets::kColourControl), c.pixel ? 0x00CC0010u : 0x00AA0000u);
    if (c.pixel) {
        EXPECT_EQ(registers.at(packets::kColourChannelMask), 0xFu);
    }
    EXPECT_EQ(pso->StreamOutEnabled(), c.streamOut);
    EXPECT_EQ(pso->GetUserDataBase(GfxStage::Vertex), c.tessellation ? 0x2D4Cu : c.geometry ? 0x2CCCu : 0x2C4Cu);
    Destroy(pipeline);
}

// The segments lie in the order VS, DS, HS, GS, PS, each at the running size rounded up to 256; the tessellation
// constants follow the last one. Each table describes the stage's constant data only when it has some, and the
// tessellation constants in the hull, domain and geometry tables.
TEST_P(EachCombination, ShaderMemoryIsLaidOutSegmentBySegment) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(GetParam(), pipeline), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    const HwlGfxShaderStates& states = *pso.GetShaderStates();
    ASSERT_NE(states.Memory(), nullptr);
    const uint64_t memory = states.MemoryAddress();
    const auto* mapped = static_cast<const std::byte*>(pso.Device().Map(states.Memory()));
    ASSERT_NE(mapped, nullptr);
    auto base = [&](uint32_t table, uint32_t entry) {
        uint32_t words[2];
        std::memcpy(words, mapped + table + 16 * entry, sizeof words);
        return Join64(words[0], words[1] & 0xFFFF);
    };
    const bool tessellated = states.Has(Slot::Hull) && states.Has(Slot::Domain);
    uint32_t running = 0;
    for (Slot slot : {Slot::Vertex, Slot::Domain, Slot::Hull, Slot::Geometry, Slot::Pixel}) {
        if (!states.Has(slot)) {
            continue;
        }
        const HwlGfxShaderStates::Segment& segment = states.SegmentOf(slot);
        EXPECT_EQ(states.OffsetOf(slot), AlignUp(running, 256u)) << static_cast<uint32_t>(slot);
        const uint32_t table = states.OffsetOf(slot) + AlignUp(segment.codeSize + segment.dataSize, 16u);
        running =
            table + HwlGfxShaderStates::kTableBytes + (segment.recordBlock ? HwlGfxShaderStates::kRecordBlockBytes : 0);
        EXPECT_EQ(base(table, 0), segment.dataSize ? memory + states.OffsetOf(slot) + segment.codeSize : 0)
            << static_cast<uint32_t>(slot);
        const bool describesTess =
            tessellated && (slot == Slot::Hull || slot == Slot::Domain || slot == Slot::Geometry);
        EXPECT_EQ(base(table, 1), describesTess ? memory + states.TessConstantOffset() : 0)
            << static_cast<uint32_t>(slot);
    }
    pso.Device().Unmap(states.Memory());
    if (states.Flags() & HwlGfxShaderStates::kOwnSamplePositions) {
        EXPECT_EQ(states.SamplePositionOffset(), running);
        running += HwlGfxShaderStates::kSamplePositionBytes;
    }
    if (tessellated) {
        EXPECT_EQ(states.TessConstantOffset(), running);
        running += HwlGfxShaderStates::kTessConstantSpan;
    }
    EXPECT_EQ(states.MemorySize(), running);
    Destroy(pipeline);
}

// A recorded pipeline and draw leave the registers that the draw's waves start from: the program, resource words and
// user data of each hardware stage, the pixel stage's interface and the fixed-function state.
// The stage whose outputs stream out: the geometry shader's own when it has code, else the last stage before it.
TEST_F(GraphicsPipelineTest, StreamOutputComesFromTheLastStageThatRuns) {
    using Source = PipelineRecord::StreamOutSource;
    struct Case {
        Combination combination;
        Source expected;
    };
    const Case kCases[] = {
        {kCombinations[0], Source::None},
        {kCombinations[4], Source::Vertex},
        {{.name = "VsHsDsWithStreamOut", .tessellation = true, .pixel = false, .streamOut = true}, Source::Domain},
    };
    for (const Case& c : kCases) {
        Storage pipeline;
        ASSERT_EQ(CreatePipeline(c.combination, pipeline), kOk) << c.combination.name;
        const PipelineRecord& record = RecordIn(pipeline);
        EXPECT_EQ(record.streamOutSource, c.expected) << c.combination.name;
        // Without a pixel shader or targets the pipeline writes depth alone.
        EXPECT_EQ(record.Stage(PipelineStage::Pixel) != nullptr, c.combination.pixel) << c.combination.name;
        device_->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        DestroyShaders();
    }
}

// A multisampled pipeline without colour or depth-stencil targets rasterizes one sample; one with either keeps the
// count it was given.
TEST_F(GraphicsPipelineTest, AMultisampledPipelineWithoutTargetsForcesOneSample) {
    ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, const ddi::StageSignatures>(kVertexShader, vs_)), kOk);
    struct Case {
        uint32_t targets;
        ddi::DxgiFormat depth;
        uint32_t forced;
    };
    for (const Case& c : {Case{0, ddi::DxgiFormat::Unknown, 1}, Case{1, ddi::DxgiFormat::Unknown, 0},
                          Case{0, ddi::DxgiFormat::D32Float, 0}, Case{1, ddi::DxgiFormat::D32Float, 0}}) {
        SCOPED_TRACE(testing::Message() << c.targets << " targets, depth format " << ToUnderlying(c.depth));
        Storage pipeline;
        ddi::CreatePipelineArgs args = VertexPipelineArgs(pipeline);
        args.renderTargetCount = c.targets;
        args.depthStencilFormat = c.depth;
        args.sampleCount = 4;
        args.nodeMask = 1;
        ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &args), kOk);
        const PipelineRecord& record = RecordIn(pipeline);
        EXPECT_EQ(record.sampleCount, 4u);
        EXPECT_EQ(record.forcedSampleCount, c.forced);
        device_->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
    }
}

// A strip is cut at the largest index of its index size; a value the runtime does not define cuts nothing.
TEST_F(GraphicsPipelineTest, AStripIsCutAtTheLargestIndexOfItsSize) {
    ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, const ddi::StageSignatures>(kVertexShader, vs_)), kOk);
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 0xFFFF}, {2, 0xFFFFFFFF}, {3, 0}};
    for (const auto& [cut, index] : cases) {
        Storage pipeline;
        ddi::CreatePipelineArgs args = VertexPipelineArgs(pipeline);
        args.stripCut = static_cast<ddi::StripCut>(cut);
        args.nodeMask = 1;
        ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &args), kOk) << cut;
        const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
        const std::map<uint32_t, uint32_t> registers = RegistersOf(pso.Image());
        EXPECT_EQ(registers.at(packets::kPrimitiveRestartIndex), index) << cut;
        EXPECT_EQ(registers.at(packets::kPrimitiveRestartEnable), index != 0 ? 1u : 0u) << cut;
        EXPECT_EQ((pso.Flags() & HwlGfxPso::kPrimitiveRestart) != 0, index != 0) << cut;
        device_->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
    }
}

TEST_F(GraphicsPipelineTest, ARecordedDrawFindsTheStageProgramsAndUserDataInTheRegisters) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();

    pso.Emit(*list);
    const LayoutSlot& constants = pso.GetStageLayout(GfxStage::Vertex)->Slots()[0];
    const uint32_t values[4] = {0x3F800000, 0, 0, 0x3F800000};
    list->SetGraphicsRootValue(0, pso.GetUserDataBase(GfxStage::Vertex), {.userDataOffset = constants.userDataOffset},
                               values);
    list->Draw(3, 1, 0, 0, false);
    // The list alone sets no primitive type or targets, so the draw is only counted; the registers are the point.
    ASSERT_NO_FATAL_FAILURE(Submit(recording, false));
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    auto reg = [&](uint32_t offset) { return kernel.Register(0, offset).value_or(0xDEADBEEF); };

    const HwlGfxShaderStates& states = *pso.GetShaderStates();
    const std::map<uint32_t, uint32_t> image = RegistersOf(pso.Image());
    for (const packets::StageRegisters* stage : {&packets::kVertexStage, &packets::kPixelStage}) {
        for (uint32_t r : {stage->programAddress, stage->programWords, stage->programWords + 1, stage->userData + 2,
                           stage->userData + 3}) {
            EXPECT_EQ(reg(r), image.at(r)) << std::hex << r;
        }
    }
    EXPECT_EQ(reg(packets::kVertexStage.programAddress),
              static_cast<uint32_t>((states.MemoryAddress() + states.OffsetOf(Slot::Vertex)) >> 8));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reg(packets::kVertexStage.userData + constants.userDataOffset + i), values[i]);
    }
    for (uint32_t r :
         {packets::kPixelColourExportFormat, packets::kPixelInputEnable, packets::kPixelInputControl,
          packets::kVertexOutputConfig, packets::kDepthControl, packets::kBlendControls, packets::kCountControl}) {
        EXPECT_NE(kernel.Register(0, r), std::nullopt) << std::hex << r;
    }
    // The pixel shader's one input comes from the vertex shader's parameter output, not from a default.
    EXPECT_EQ(reg(packets::kPixelInputControl) & 0x3F, 0u);
    // Depth on, written, compared by "less"; stencil off.
    EXPECT_EQ(reg(packets::kDepthControl), 0x00700796u);
    // The position at the pixel's centre, the compiler's mode in its field of the barycentric control.
    EXPECT_EQ(reg(packets::kPixelBarycentricControl),
              packets::kBarycentricMode(0) | packets::kBarycentricAlwaysSet(true));
    Destroy(pipeline);
}

// With the setting that runs command images from GPU memory, a bound pipeline calls a copy of its image, which leaves
// the same registers; a list of the compute kind, and a pipeline loaded from a blob, which has no copy, take the image
// inline.
class CopiedImageTest : public GraphicsPipelineTest {
protected:
    void SetUp() override {
        SetSetting("ZUF", "aeb800bd0c723072d30d2fc6524621aa12728640", "1");
        GraphicsPipelineTest::SetUp();
    }
};

TEST_F(CopiedImageTest, ABoundPipelineRunsTheCopyOfItsImage) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    HwlGpuDevice& gpu = *context_->GpuDevice(0);
    ASSERT_NE(pso.GpuCopy(), nullptr);
    const auto* copy = static_cast<const uint32_t*>(gpu.Map(pso.GpuCopy()));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(std::equal(pso.Image().begin(), pso.Image().end(), copy));
    gpu.Unmap(pso.GpuCopy());
    const auto inlineDwords = static_cast<uint32_t>(pso.Image().size() + 3);
    EXPECT_EQ(pso.EmitDwords(0), 7u);
    EXPECT_EQ(pso.EmitDwords(1), inlineDwords);

    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();
    pso.Emit(*list);
    list->Draw(3, 1, 0, 0, false);
    std::vector<sim::DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(Submit(recording, false, &trace));
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    EXPECT_TRUE(std::ranges::any_of(trace, [&](const sim::DecodedPacket& p) {
        return p.opcode == Opcode::IndirectBuffer && p.body.size() == 3 &&
               Join64(p.body[0], p.body[1]) == pso.GpuCopy()->gpuAddress;
    }));
    for (const auto& [reg, value] : RegistersOf(pso.Image())) {
        EXPECT_EQ(kernel.Register(0, reg), value) << std::hex << reg;
    }

    Storage loaded;
    ASSERT_EQ(Load(Save(pipeline), loaded), kOk);
    const HwlGfxPso& fromBlob = *RecordIn(loaded).Graphics(0);
    EXPECT_EQ(fromBlob.GpuCopy(), nullptr);
    EXPECT_EQ(fromBlob.EmitDwords(0), static_cast<uint32_t>(fromBlob.Image().size() + 3));
    Destroy(loaded);
    Destroy(pipeline);
}

// A list that calls the copy makes it resident through either append callback; a pipeline loaded from a blob has no
// copy and lists nothing.
TEST_F(CopiedImageTest, HandsTheHandleOfItsCopyToAList) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    Storage loaded;
    ASSERT_EQ(Load(Save(pipeline), loaded), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    const HwlGfxPso& fromBlob = *RecordIn(loaded).Graphics(0);
    ASSERT_NE(pso.GpuCopy(), nullptr);
    for (bool second : {false, true}) {
        std::array<ddi::AllocationHandle, 2> handles{};
        uint32_t count = 0;
        const HwlHandleList list = {.handles = handles.data(), .count = &count};
        second ? pso.CopyCallbackB(list) : pso.CopyCallbackA(list);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(handles[0], pso.GpuCopy()->holder->Memory().GetAllocationHandle());
        second ? fromBlob.CopyCallbackB(list) : fromBlob.CopyCallbackA(list);
        EXPECT_EQ(count, 1u);
    }
    Destroy(loaded);
    Destroy(pipeline);
}

// Each pixel input takes the parameter slot of the vertex output of its semantic; one that no output writes takes the
// slot of the default value.
TEST_F(GraphicsPipelineTest, PixelInputsFindTheOutputsOfTheStageBefore) {
    constexpr char kTwoInputs[] = R"(ps_5_0
        dcl_input_ps linear v1.xyzw
        dcl_input_ps linear v2.xyzw
        dcl_output o0.xyzw
        add o0, v1, v2
        ret)";
    using Stage = const ddi::StageSignatures;
    ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, Stage>(kVertexShader, vs_)), kOk);
    ASSERT_EQ((CreateShader<&DeviceTable::createPixelShader, Stage>(kTwoInputs, ps_)), kOk);
    Storage pipeline;
    ASSERT_EQ(CreateVsPsPipeline(pipeline), kOk);
    const std::map<uint32_t, uint32_t> registers = RegistersOf(RecordIn(pipeline).Graphics(0)->Image());
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < 2; ++i) {
        slots.push_back(registers.at(packets::kPixelInputControl + i) & 0x3F);
    }
    // The vertex shader's one parameter output is o1, in slot 0.
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 32}));
    Destroy(pipeline);
}

// A list binding pipelines: the primitive words go out only when they change, runs of small draws shrink the
// primitive groups of the multi-stage word in force, and moving the vertex shader to another hardware stage carries
// its user data along.
TEST_F(GraphicsPipelineTest, AListWritesThePrimitiveStateWhenItChangesAndMovesUserDataWithTheVertexStage) {
    Storage withGeometry, plain;
    ASSERT_EQ(CreatePipeline(kCombinations[1], withGeometry), kOk);
    ASSERT_EQ(CreateVsPsPipeline(plain, 28, true), kOk);
    const HwlGfxPso& vsPs = *RecordIn(plain).Graphics(0);
    const HwlGfxPso& vsGsPs = *RecordIn(withGeometry).Graphics(0);
    HwlGpuDevice& gpu = *context_->GpuDevice(0);
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();

    list->SetPipeline(vsPs);
    EXPECT_EQ(list->GfxPipeline(), &vsPs);
    for (uint32_t i = 0; i < HwlGfxPso::kStageInfoWords; ++i) {
        EXPECT_GE(list->RingSizes()[i], vsPs.StageInfoWords()[i]);
    }
    // Hardware primitive types.
    constexpr uint32_t kTriangles = ToUnderlying(packets::PrimitiveType::TriangleList);
    constexpr uint32_t kStrip = ToUnderlying(packets::PrimitiveType::TriangleStrip);
    list->SetPrimitiveState(vsPs, kTriangles, 0);
    list->SetPrimitiveState(vsPs, kTriangles, 0);
    const HwlPrimitiveState triangles = list->LastPrimitiveWords();
    EXPECT_EQ(packets::kPrimitiveTypeField.Get(triangles.primitiveType), kTriangles);
    list->SetPrimitiveState(vsPs, kStrip, 0);
    EXPECT_EQ(packets::kPrimitiveTypeField.Get(list->LastPrimitiveWords().primitiveType), kStrip);
    EXPECT_EQ(list->LastPrimitiveWords().multiStage, triangles.multiStage);
    for (int i = 0; i < 3; ++i) {
        list->Draw(3, 1, 0, 0, false);
    }
    EXPECT_EQ(list->ApiVsUserDataBase(), packets::kVertexStage.userData);
    list->SetPipeline(vsGsPs);
    EXPECT_EQ(list->ApiVsUserDataBase(), packets::kExportStage.userData);
    EXPECT_EQ(list->DsUserDataBase(), 0u);

    std::vector<sim::DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(Submit(recording, false, &trace));
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    const auto writesOf = [&](Opcode opcode, uint32_t reg) {
        return std::ranges::count_if(trace, [&](const sim::DecodedPacket& p) {
            return p.opcode == opcode && !p.body.empty() && (p.body[0] & 0xFFFF) == reg;
        });
    };
    const HwlGpuConfig& config = gpu.Config();
    const uint32_t primitiveRegister = config.gen110 ? config.primitiveTypeRegister - packets::kConfigRegBase
                                                     : config.primitiveTypeRegister - packets::kUConfigRegBase;
    EXPECT_EQ(writesOf(config.gen110 ? Opcode::SetConfigReg : Opcode::SetUConfigReg, primitiveRegister), 2);
    // Three draws of 3 vertices make groups far below 3 x 128 vertices.
    const uint32_t multiStage = kernel.Register(0, packets::kPrimitiveGroup).value_or(0);
    // The default group of 128 vertices is shared by the default adapter's 4 engines: 32 each, written less one.
    static_assert(sim::kDefaultAdapter.engines == 4);
    EXPECT_EQ(multiStage & 0xFFFF, 31u);
    // The 12 user data from register 4 go from the vertex stage's image to the export stage's, and are loaded there.
    const auto load = std::ranges::find_if(trace, [](const sim::DecodedPacket& p) {
        return p.opcode == Opcode::LoadShaderRegisters && p.body.size() == 4 && p.body[3] == 12;
    });
    ASSERT_NE(load, trace.end());
    EXPECT_EQ(load->body[2], packets::kExportStage.userData + 4 - packets::kShaderRegBase);
    EXPECT_EQ(load->body[0], Low32(gpu.RegisterImageBlock()->gpuAddress));
    Destroy(plain);
    Destroy(withGeometry);
}

// The instance count goes out only when it changes; with the draw-prologue setting, a draw of generated indices is
// followed by the index type of the set index buffer, which an indexed draw sets once with the buffer.
TEST_F(GraphicsPipelineTest, DrawsWriteTheInstanceCountOnChangeAndTheIndexTypeAfterADrawOfGeneratedIndices) {
    Storage plain;
    ASSERT_EQ(CreatePipeline(kCombinations[0], plain), kOk);
    const HwlGfxPso& vsPs = *RecordIn(plain).Graphics(0);
    const HwlShaderSettings* settings = context_->GpuDevice(0)->ShaderSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->drawPrologueIndexType);
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();
    list->SetPipeline(vsPs);
    list->SetPrimitiveState(vsPs, ToUnderlying(packets::PrimitiveType::TriangleList), 0);
    list->SetIndexBuffer({.typeCode = HwlIndexBuffer::kType32, .address = 0x100000, .size = 64});
    list->Draw(3, 2, 0, 0, false);
    list->Draw(3, 2, 0, 0, false);
    list->DrawIndexed(3, 2, 0, 0, 0, false);
    list->DrawIndexed(3, 1, 0, 0, 0, false);
    list->Draw(3, 1, 0, 0, false);

    std::vector<sim::DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(Submit(recording, false, &trace));
    std::vector<uint32_t> instances;
    // Of each draw in order: whether the index type follows it.
    std::vector<bool> typeAfter;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].opcode == Opcode::NumInstances) {
            instances.push_back(trace[i].body.at(0));
        }
        if (trace[i].opcode == Opcode::DrawAuto || trace[i].opcode == Opcode::DrawIndex) {
            typeAfter.push_back(i + 1 < trace.size() && trace[i + 1].opcode == Opcode::IndexType);
        }
    }
    EXPECT_EQ(instances, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(typeAfter, (std::vector<bool>{true, true, false, false, true}));
    const auto types = std::ranges::count(trace, Opcode::IndexType, &sim::DecodedPacket::opcode);
    const auto bases = std::ranges::count(trace, Opcode::IndexBase, &sim::DecodedPacket::opcode);
    // Three after the draws of generated indices, one with the buffer before the first indexed draw.
    EXPECT_EQ(types, 4);
    EXPECT_EQ(bases, 1);
    for (const sim::DecodedPacket& p : trace) {
        if (p.opcode == Opcode::IndexType) {
            EXPECT_EQ(packets::kIndexType.Get(p.body.at(0)), packets::IndexType::Bits32);
        }
    }
    Destroy(plain);
}

// With settings word 11 the colour-information register of each target of the bound pipeline gets the pipeline's two
// blend optimisation codes (the high word's at bit 20, the low word's at bit 23), or the fixed pair 1 and 1; without
// it, or without a pipeline, nothing is written.
TEST_F(GraphicsPipelineTest, BlendOptimisationRewritesTheCodesOfTheBoundPipelinesTargets) {
    ddi::BlendDesc blendDesc = test::OpaqueBlend();
    constexpr uint32_t kSourceAlpha = 5, kInverseSourceAlpha = 6, kOne = 2;
    blendDesc.targets[0].blendEnable = 1;
    blendDesc.targets[0].sourceBlend = kSourceAlpha;
    blendDesc.targets[0].destinationBlend = kInverseSourceAlpha;
    blendDesc.targets[0].sourceBlendAlpha = kOne;
    blendDesc.targets[0].destinationBlendAlpha = kInverseSourceAlpha;
    Storage blending, opaque, blended;
    device_->Call(&DeviceTable::createBlendState, &blendDesc, blending.As<ddi::BlendStateHandle>());
    ASSERT_EQ(CreatePipeline(kCombinations[0], opaque), kOk);
    ddi::CreatePipelineArgs args = VertexPipelineArgs(blended);
    args.pixelShader = ps_.As<ddi::ShaderHandle>();
    args.blendState = blending.As<ddi::BlendStateHandle>();
    ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &args), kOk);
    const HwlGfxPso& pipeline = *RecordIn(blended).Graphics(0);
    const uint64_t codes = pipeline.BlendOptimisation();
    ASSERT_NE(codes, 0u) << "a blended target of source alpha has codes to rewrite";
    EXPECT_EQ(RecordIn(opaque).Graphics(0)->BlendOptimisation(), 0u);

    auto* settings = const_cast<HwlShaderSettings*>(context_->GpuDevice(0)->ShaderSettings());
    constexpr uint32_t kColourInfo = packets::kColourTarget0.info - packets::kContextRegBase;
    constexpr uint32_t kBlendBits = 0x3F00000;
    const uint32_t expected = (High32(codes) & 7) << 20 | (Low32(codes) & 7) << 23;
    struct Case {
        uint32_t setting;
        bool bound;
        std::vector<std::vector<uint32_t>> writes;
    };
    for (const Case& c : {Case{0, true, {}}, Case{1, false, {}}, Case{1, true, {{kColourInfo, kBlendBits, 0x900000}}},
                          Case{2, true, {{kColourInfo, kBlendBits, expected}}}}) {
        SCOPED_TRACE(testing::Message() << c.setting << " " << c.bound);
        settings->blendRefresh = c.setting;
        Recording recording;
        ASSERT_NO_FATAL_FAILURE(OpenList(recording));
        if (c.bound) {
            recording.list->SetPipeline(pipeline);
        }
        recording.list->RefreshBlendOptimisation(false);
        // Unforced, a second refresh finds nothing changed.
        recording.list->RefreshBlendOptimisation(false);
        std::vector<sim::DecodedPacket> trace;
        ASSERT_NO_FATAL_FAILURE(Submit(recording, false, &trace));
        std::vector<std::vector<uint32_t>> writes;
        for (const sim::DecodedPacket& p : trace) {
            if (p.opcode == Opcode::RegisterReadModifyWrite) {
                writes.push_back(p.body);
            }
        }
        EXPECT_EQ(writes, c.writes);
        if (!c.writes.empty()) {
            const uint32_t info = runtimeAdapter->Kernel().Register(0, packets::kColourTarget0.info).value_or(0);
            EXPECT_EQ(info & kBlendBits, c.writes[0][2]);
        }
    }
    settings->blendRefresh = 0;
    Destroy(blended);
    Destroy(opaque);
    device_->Call(&DeviceTable::destroyBlendState, blending.As<ddi::BlendStateHandle>());
}

// A pixel shader that exports depth alone exports no colour format; one that exports nothing at all still writes
// target 0, so that every pixel shader leaves a colour export format.
TEST_F(GraphicsPipelineTest, APixelShaderOfDepthAloneExportsNoColourFormat) {
    struct Case {
        const char* assembly;
        uint32_t formats;
        bool depth;
    };
    const Case cases[] = {{R"(ps_5_0
        dcl_output oDepth
        mov oDepth, l(0.5)
        ret)",
                           0, true},
                          {R"(ps_5_0
        ret)",
                           4, false}};
    using Stage = const ddi::StageSignatures;
    for (const Case& c : cases) {
        ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, Stage>(kVertexShader, vs_)), kOk);
        ASSERT_EQ((CreateShader<&DeviceTable::createPixelShader, Stage>(c.assembly, ps_)), kOk);
        Storage pipeline;
        ASSERT_EQ(CreateVsPsPipeline(pipeline), kOk);
        const std::map<uint32_t, uint32_t> registers = RegistersOf(RecordIn(pipeline).Graphics(0)->Image());
        EXPECT_EQ(registers.at(packets::kPixelColourExportFormat), c.formats) << c.assembly;
        EXPECT_EQ(registers.at(packets::kPixelDepthExportFormat) != 0, c.depth) << c.assembly;
        Destroy(pipeline);
        DestroyShaders();
    }
}

// A saved pipeline loads at other addresses without its shaders: same image but for the address packets, which
// follow the new shader memory, code and internal tables alike.
TEST_P(EachCombination, LoadsFromItsBlobAtOtherAddresses) {
    Storage pipeline, loaded;
    ASSERT_EQ(CreatePipeline(GetParam(), pipeline), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);
    if (test::kHostToolsRun) {
        const test::ToolResult listing = test::RunToolOn("readelf -W -S -h", std::as_bytes(std::span(blob)));
        ASSERT_TRUE(listing.succeeded) << listing.output;
        for (const char* name : {".hwlVoGfxPSODataGpu0", ".hwlVoGfxPSOCmdImgGpu0", ".hwlVoGfxPSOShaderStatesDataGpu0",
                                 ".hwlVoGfxPSOShaderMemGpu0", ".ddiShaderDescVSCode"}) {
            EXPECT_NE(listing.output.find(name), std::string::npos) << name;
        }
    }
    const HwlGfxPso& original = *RecordIn(pipeline).Graphics(0);
    const std::vector<uint32_t> before(original.Image().begin(), original.Image().end());
    const uint32_t rebaseIndex = original.RebaseIndex();
    const uint64_t oldMemory = original.GetShaderStates()->MemoryAddress();
    Destroy(pipeline);
    DestroyShaders();

    ASSERT_EQ(Load(blob, loaded), kOk);
    const PipelineRecord& record = RecordIn(loaded);
    // The vertex shader is translated only at creation, so a load that compiled would have nothing to compile.
    ASSERT_NE(record.Stage(PipelineStage::Vertex), nullptr);
    EXPECT_EQ(record.Stage(PipelineStage::Vertex)->Il(), nullptr);
    const HwlGfxPso& copy = *record.Graphics(0);
    EXPECT_NE(copy.GetShaderStates()->MemoryAddress(), oldMemory);
    ASSERT_EQ(copy.Image().size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + rebaseIndex, copy.Image().begin()));
    // Past the address packets every dword is as saved.
    const uint32_t addressEnd =
        rebaseIndex + HwlGfxShaderStates::AddressDwordCount(copy.Device().Config(), copy.Flags());
    ASSERT_LE(addressEnd, before.size());
    EXPECT_TRUE(std::equal(before.begin() + addressEnd, before.end(), copy.Image().begin() + addressEnd));
    ExpectAddressesOf(copy, RegistersOf(copy.Image()));
    // The tessellation constants are described in the hull, domain and geometry tables.
    const uint32_t described = ExpectTablesInside(copy);
    if (GetParam().tessellation) {
        EXPECT_GE(described, GetParam().geometry ? 3u : 2u);
    }
    EXPECT_EQ(RegistersOf(copy.Image()).size(), RegistersOf(before).size());
    EXPECT_EQ(Save(loaded).size(), blob.size());
    Destroy(loaded);
}

class TwoGpuGraphicsPipelineTest : public GraphicsPipelineTest {
protected:
    TwoGpuGraphicsPipelineTest() : GraphicsPipelineTest(sim::kAdapterModels[6]) {}
};

// Each GPU saves its pipeline under its own names and loads it from them alone: a blob whose sections of one GPU
// lost their names does not load, whichever GPU it is.
TEST_F(TwoGpuGraphicsPipelineTest, EachGpuLoadsFromItsOwnSections) {
    ASSERT_EQ(context_->GpuCount(), 2u);
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline, 0b11), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);
    for (uint32_t gpu = 0; gpu < 2; ++gpu) {
        const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(gpu);
        const std::string suffix = "Gpu" + std::to_string(gpu);
        const std::optional<std::vector<uint8_t>> image = test::ElfSection(blob, ".hwlVoGfxPSOCmdImg" + suffix);
        ASSERT_TRUE(image.has_value()) << suffix;
        ASSERT_EQ(image->size(), pso.Image().size() * 4);
        EXPECT_EQ(std::memcmp(image->data(), pso.Image().data(), image->size()), 0) << suffix;
    }
    EXPECT_NE(RecordIn(pipeline).Graphics(0)->GetShaderStates()->MemoryAddress(),
              RecordIn(pipeline).Graphics(1)->GetShaderStates()->MemoryAddress());

    Storage loaded;
    ASSERT_EQ(Load(blob, loaded), kOk);
    for (uint32_t gpu = 0; gpu < 2; ++gpu) {
        const HwlGfxPso* copy = RecordIn(loaded).Graphics(gpu);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Device().GpuIndex(), gpu);
        EXPECT_TRUE(copy->IsEqual(RecordIn(pipeline).Graphics(gpu))) << gpu;
    }
    Destroy(loaded);

    for (const char* name : {".hwlVoGfxPSODataGpu0", ".hwlVoGfxPSODataGpu1", ".hwlVoGfxPSOShaderMemGpu1"}) {
        std::vector<uint8_t> renamed = blob;
        const std::string_view target(name);
        const auto at = std::search(renamed.begin(), renamed.end(), target.begin(), target.end());
        ASSERT_NE(at, renamed.end()) << name;
        *(at + static_cast<ptrdiff_t>(target.size()) - 1) = '7';
        Storage broken;
        EXPECT_TRUE(Failed(Load(renamed, broken))) << name;
    }
    Destroy(pipeline);
}

// With the layouts of the default generation, a stage that reads sample positions finds them in the queue's ring:
// the pipeline carries no table of its own and asks the lists it is bound to for the ring.
TEST_F(GraphicsPipelineTest, APixelStageReadingSamplePositionsAsksForTheQueuesRing) {
    ASSERT_TRUE(context_->Settings().descriptorLayoutGenerationB);
    const Combination c = {.name = "VsPsSamplePositions", .pixelText = R"(ps_5_0
        dcl_input_ps linear v1.xyzw
        dcl_output o0.xyzw
        dcl_temps 1
        samplepos r0.xy, rasterizer.xyxx, l(1)
        add o0.xy, v1.xyxx, r0.xyxx
        mov o0.zw, v1.zzzw
        ret)"};
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(c, pipeline), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    EXPECT_TRUE(pso.Flags() & HwlGfxShaderStates::kRingSamplePositions);
    EXPECT_FALSE(pso.Flags() & HwlGfxShaderStates::kOwnSamplePositions);
    EXPECT_EQ(pso.StageInfoWords()[HwlGfxPso::kSamplePositionRing], kSamplePositionTableBytes);

    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();
    list->SetPipeline(pso);
    EXPECT_EQ(list->RingSizes()[HwlGfxPso::kSamplePositionRing], kSamplePositionTableBytes);
    // A direct queue that runs the list makes the ring of sample positions.
    ASSERT_EQ(list->Close(), HwlStatus::Ok);
    UniquePtr<HwlDirectQueue> queue = New<HwlDirectQueue>(HwlSubmitQueueRequest{context_, 0, 0, {}});
    ASSERT_EQ(queue->Init(), kOk);
    ASSERT_EQ(queue->Rings()->Ring(HwlRingKind::SamplePositions)->HasMemory(), false);
    ASSERT_EQ(queue->Submit(*list), HwlStatus::Ok);
    EXPECT_TRUE(queue->Rings()->Ring(HwlRingKind::SamplePositions)->HasMemory());
    Destroy(pipeline);
}

// A pixel stage that reads sample information, and so has a sample slot.
const Combination kSampleInfo = {.name = "VsPsSampleInfo", .pixelText = R"(ps_5_0
    dcl_input_ps linear v1.xyzw
    dcl_output o0.xyzw
    dcl_temps 1
    sampleinfo r0.x, rasterizer.x
    utof r0.x, r0.x
    add o0.xyzw, v1.xyzw, r0.xxxx
    ret)"};

// The sample slot of a pixel stage that reads sample information holds the sample count and the offset of the
// pattern in the sample-position table: by the count's pattern mode, further on for a custom quality, none for one
// sample or the centre pattern.
TEST_F(GraphicsPipelineTest, SampleSlotsHoldTheCountAndThePatternOffset) {
    const Combination& c = kSampleInfo;
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(c, pipeline), kOk);
    HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    const HwlGfxShaderStates& states = *pso.GetShaderStates();
    const HwlGfxShaderStates::Segment& pixel = states.SegmentOf(Slot::Pixel);
    ASSERT_TRUE(pixel.recordBlock);
    const uint32_t block =
        states.OffsetOf(Slot::Pixel) + AlignUp(pixel.codeSize + pixel.dataSize, 16u) + HwlGfxShaderStates::kTableBytes;
    // With the queue's ring as the sample-position table the block is reserved but left as allocated; only record 0,
    // which the pipeline's creation wrote, holds anything.
    ASSERT_TRUE(states.Flags() & HwlGfxShaderStates::kRingSamplePositions);
    {
        const auto* mapped = static_cast<const std::byte*>(pso.Device().Map(states.Memory()));
        ASSERT_NE(mapped, nullptr);
        EXPECT_TRUE(std::all_of(mapped + block + 16, mapped + block + HwlGfxShaderStates::kRecordBlockBytes,
                                [](std::byte b) { return b == std::byte{0}; }));
        pso.Device().Unmap(states.Memory());
    }
    struct Case {
        uint32_t samples, quality, offset;
    };
    for (const Case& k :
         {Case{1, 0, 0}, Case{4, 0xFFFFFFFE, 0}, Case{3, 0, 0}, Case{2, 0, 16}, Case{2, 4, 80}, Case{4, 0, 32},
          Case{4, 0xFFFFFFFF, 32}, Case{4, 8, 96}, Case{8, 0, 48}, Case{8, 16, 112}, Case{16, 0, 64}}) {
        pso.SetSampleSlot(5, k.samples, k.quality, 1);
        const auto* mapped = static_cast<const std::byte*>(pso.Device().Map(states.Memory()));
        ASSERT_NE(mapped, nullptr);
        uint32_t words[2];
        std::memcpy(words, mapped + block + 5 * 16, sizeof words);
        pso.Device().Unmap(states.Memory());
        EXPECT_EQ(words[0], k.samples) << k.samples << " " << k.quality;
        EXPECT_EQ(words[1], k.offset) << k.samples << " " << k.quality;
    }
    Destroy(pipeline);
}

// A sample slot is a record of the pixel stage's record block: without a block, or past its last record, there is
// nothing to write and the shader memory, and what follows it in the allocation, stays as it is. Behind the pixel
// stage's table of a tessellated pipeline lie the tessellation constants.
TEST_F(GraphicsPipelineTest, SampleSlotsOutsideARecordBlockWriteNothing) {
    const Combination& sampleInfo = kSampleInfo;
    for (const Combination& c : {kCombinations[0], kCombinations[2], sampleInfo}) {
        SCOPED_TRACE(c.name);
        Storage pipeline;
        ASSERT_EQ(CreatePipeline(c, pipeline), kOk);
        HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
        const HwlGfxShaderStates& states = *pso.GetShaderStates();
        EXPECT_EQ(states.SegmentOf(Slot::Pixel).recordBlock, std::string_view(c.name) == sampleInfo.name);
        auto memory = [&] {
            const auto* mapped = static_cast<const std::byte*>(pso.Device().Map(states.Memory()));
            // The whole allocation, also what lies past the shader memory's own size.
            const uint64_t size = states.Memory()->holder->Memory().GetSize();
            EXPECT_GE(size, states.MemorySize());
            std::vector<std::byte> bytes(mapped, mapped + size);
            pso.Device().Unmap(states.Memory());
            return bytes;
        };
        const std::vector<std::byte> before = memory();
        pso.SetSampleSlot(HwlGfxShaderStates::kRecords, 4, 0, 1);
        if (!states.SegmentOf(Slot::Pixel).recordBlock) {
            pso.SetSampleSlot(0, 4, 0, 1);
            pso.SetSampleSlot(HwlGfxShaderStates::kRecords - 1, 4, 0, 1);
        }
        EXPECT_EQ(memory(), before);
        Destroy(pipeline);
        DestroyShaders();
    }
}

// The primitive words of a draw: the type kept only when known; patches without a domain stage size the primitive
// group by the control points.
TEST_F(GraphicsPipelineTest, PrimitiveWordsTakeTheTypeAndSizePatchesWithoutADomainStage) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
    using packets::kGroupSizeMinusOne;
    using packets::kPatchInputPoints;
    using packets::kPrimitiveTypeField;
    constexpr uint32_t kRectangles = ToUnderlying(packets::PrimitiveType::RectangleList);
    constexpr uint32_t kNoType = 5;  // Between the triangle list and the triangle strip.
    constexpr uint32_t kPatches = ToUnderlying(packets::PrimitiveType::Patch);
    constexpr uint32_t kTriangles = ToUnderlying(packets::PrimitiveType::TriangleList);
    const HwlPrimitiveState base = pso.StatesWords();
    EXPECT_EQ(kPrimitiveTypeField.Get(PrimitiveStateWords(pso, kRectangles, 0, 4, false).primitiveType), kRectangles);
    EXPECT_EQ(kPrimitiveTypeField.Get(PrimitiveStateWords(pso, kNoType, 0, 4, false).primitiveType), 0u);
    const HwlPrimitiveState patches = PrimitiveStateWords(pso, kPatches, 3, 4, false);
    EXPECT_EQ(kGroupSizeMinusOne.Get(patches.multiStage), 256u / 3 - 1);
    EXPECT_EQ(kPatchInputPoints.Get(patches.tessellationConfig), 3u);
    EXPECT_EQ(kPatchInputPoints.With(patches.tessellationConfig, 0),
              kPatchInputPoints.With(base.tessellationConfig, 0));
    EXPECT_EQ(kGroupSizeMinusOne.Get(PrimitiveStateWords(pso, kTriangles, 3, 4, false).multiStage),
              kGroupSizeMinusOne.Get(base.multiStage));
    Destroy(pipeline);
}

TEST(PrimitiveWordTest, TheMultiStageWordFollowsTheEndOfInstanceAndTheEngineCount) {
    struct Case {
        uint32_t word;
        bool endOfInstance;
        uint32_t engines, expected;
    };
    // Bit 20 switches at the end of an instance, bits 18-19 are the wave bits and bit 16 repeats bit 19.
    for (const Case& c : {Case{0, false, 4, 0x000D0000}, Case{0, true, 4, 0x00100000},
                          Case{0x000C0000, false, 2, 0x001D0000}, Case{0x0002FFFF, false, 4, 0x0012FFFF},
                          Case{0x00010000, true, 4, 0x00100000}, Case{0x00100000, false, 4, 0x000D0000}}) {
        EXPECT_EQ(AdjustMultiStageWord(c.word, c.endOfInstance, c.engines), c.expected)
            << std::hex << c.word << " " << c.endOfInstance << " " << c.engines;
    }
}

TEST(PrimitiveWordTest, NibblesOfTheHighWordComeFirst) {
    std::array<uint32_t, 16> out{};
    UnpackNibbles64(0x0123456789ABCDEFull, out);
    EXPECT_EQ(out, (std::array<uint32_t, 16>{7, 6, 5, 4, 3, 2, 1, 0, 0xF, 0xE, 0xD, 0xC, 0xB, 0xA, 9, 8}));
}

// Nested occlusion queries turn the bound pipeline's occlusion counting on when the first begins and off when the
// last ends; an end without a begin writes no register.
TEST_F(GraphicsPipelineTest, OcclusionQueriesTurnTheBoundPipelinesCountingOnAndOffOnce) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    HwlGpuDevice& gpu = *context_->GpuDevice(0);
    const HwlQueryHandler* occlusion = gpu.QueryHandler(ToUnderlying(HwlQueryHandler::Kind::Occlusion));
    ASSERT_NE(occlusion, nullptr);
    HwlAllocation* memory = gpu.Allocate(
        {.size = 4 * occlusion->ResultSize(), .alignment = 256, .usage = 0x2, .memoryClass = 5, .gpuMask = 1});
    ASSERT_NE(memory, nullptr);
    const uint64_t outer = memory->gpuAddress;
    const uint64_t inner = outer + occlusion->ResultSize();
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();

    list->SetPipeline(*RecordIn(pipeline).Graphics(0));
    occlusion->Begin(*list, Low32(outer), High32(outer));
    occlusion->Begin(*list, Low32(inner), High32(inner));
    occlusion->End(*list, Low32(inner), High32(inner));
    occlusion->End(*list, Low32(outer), High32(outer));
    EXPECT_EQ(list->ActiveOcclusionCount(), 0u);
    occlusion->End(*list, Low32(outer), High32(outer));
    EXPECT_EQ(list->ActiveOcclusionCount(), 0u);

    std::vector<sim::DecodedPacket> trace;
    ASSERT_NO_FATAL_FAILURE(Submit(recording, true, &trace));
    std::vector<bool> counting;
    size_t samples = 0;
    for (const sim::DecodedPacket& packet : trace) {
        if (packet.opcode == Opcode::SetContextReg &&
            packet.body[0] == packets::kCountControl - packets::kContextRegBase) {
            counting.push_back((packet.body[1] & 2) != 0);
        }
        const uint32_t event = packet.opcode == Opcode::EventWrite ? packets::kEventType.Get(packet.body[0]) : 0;
        samples += event == ToUnderlying(packets::EventType::SampleOcclusionCounts) ||
                   event == ToUnderlying(packets::EventType::SampleOcclusionCountsLater);
    }
    // The pipeline's own image writes the register first, with nothing counting yet.
    EXPECT_EQ(counting, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(samples, 5u);
    gpu.Free(memory);
    Destroy(pipeline);
}

// A stream-output table written for one pipeline waits, dirty, for the next pipeline with stream output; the draws of
// a pipeline without it meanwhile write no cache action, since the constant engine holds the table.
TEST_F(GraphicsPipelineTest, APendingStreamOutputTableWaitsWithoutCacheActions) {
    Storage withStreamOut, plain;
    ASSERT_EQ(CreatePipeline(kCombinations[4], withStreamOut), kOk);
    DestroyShaders();
    ASSERT_EQ(CreatePipeline(kCombinations[5], plain), kOk);
    HwlGpuDevice& gpu = *context_->GpuDevice(0);
    HwlAllocation* memory =
        gpu.Allocate({.size = 4096, .alignment = 256, .usage = 0x2, .memoryClass = 5, .gpuMask = 1});
    ASSERT_NE(memory, nullptr);
    constexpr uint32_t kStreamOutputTable = 1u << 7;

    auto cacheActions = [&](bool targets) {
        Recording recording;
        OpenList(recording);
        HwlCmdList* list = recording.list.get();
        if (targets) {
            list->SetPipeline(*RecordIn(withStreamOut).Graphics(0));
            HwlStreamOutRecord record;
            record.descriptor.SetAddress(memory->gpuAddress);
            record.sizeBytes = 1024;
            record.filledSizeLow = Low32(memory->gpuAddress + 2048);
            record.filledSizeHigh = High32(memory->gpuAddress + 2048);
            list->SetStreamOutputTargets(std::span(&record, 1), 0);
            EXPECT_NE(list->Dirty() & kStreamOutputTable, 0u);
        }
        list->SetPipeline(*RecordIn(plain).Graphics(0));
        list->Draw(3, 1, 0, 0, false);
        list->Draw(3, 1, 0, 0, false);
        EXPECT_EQ((list->Dirty() & kStreamOutputTable) != 0, targets);
        std::vector<sim::DecodedPacket> trace;
        Submit(recording, false, &trace);
        return std::ranges::count_if(trace, [](const sim::DecodedPacket& packet) {
            return packet.opcode == Opcode::SurfaceSync || packet.opcode == Opcode::AcquireMem;
        });
    };
    EXPECT_EQ(cacheActions(true), cacheActions(false));
    gpu.Free(memory);
    Destroy(withStreamOut);
    Destroy(plain);
}

// A target takes the bound pipeline's stride and limit into its descriptor; a slot set without a buffer keeps an empty
// one, although the pipeline has a stride for it: on a base of 0, the program's writes would land at address 0.
TEST_F(GraphicsPipelineTest, AStreamOutputSlotWithoutABufferKeepsAnEmptyDescriptor) {
    Storage withStreamOut;
    ASSERT_EQ(CreatePipeline(kCombinations[4], withStreamOut), kOk);
    const HwlGfxPso& pipeline = *RecordIn(withStreamOut).Graphics(0);
    ASSERT_NE(pipeline.StreamOutStrideBytes()[0], 0u);
    Recording recording;
    ASSERT_NO_FATAL_FAILURE(OpenList(recording));
    HwlCmdList* list = recording.list.get();
    list->SetPipeline(pipeline);
    HwlStreamOutRecord target;
    target.descriptor.SetAddress(0x100000);
    target.sizeBytes = 1024;
    list->SetStreamOutputTargets(std::span(&target, 1), 0);
    const sc::BufferDescriptor& set = list->StreamOutTarget(0).descriptor;
    EXPECT_EQ(set.Address(), 0x100000u);
    EXPECT_EQ(set.Get(sc::buffer_field::kStride), pipeline.StreamOutStrideBytes()[0]);
    EXPECT_EQ(set.Get(sc::buffer_field::kRecords), pipeline.StreamOutLimits()[0]);

    const HwlStreamOutRecord none;
    list->SetStreamOutputTargets(std::span(&none, 1), 0);
    EXPECT_EQ(list->StreamOutTarget(0).descriptor.words, sc::BufferDescriptor{}.words);
    EXPECT_EQ(list->Close(), HwlStatus::Ok);
    Destroy(withStreamOut);
}

TEST_F(GraphicsPipelineTest, PipelinesOfTheSameStagesShareTheirShaderStatesAndAreEqual) {
    Storage first, second;
    ASSERT_EQ(CreatePipeline(kCombinations[1], first), kOk);
    ASSERT_EQ(device_->Call(&DeviceTable::createPipeline,
                            &(const ddi::CreatePipelineArgs&)ddi::CreatePipelineArgs{
                                .pipeline = second.As<ddi::PipelineHandle>(),
                                .vertexShader = vs_.As<ddi::ShaderHandle>(),
                                .pixelShader = ps_.As<ddi::ShaderHandle>(),
                                .geometryShader = gs_.As<ddi::ShaderHandle>(),
                                .rootSignature = rootSignature_.As<ddi::RootSignatureHandle>(),
                                .blendState = blend_.As<ddi::BlendStateHandle>(),
                                .rasterizerState = rasterizer_.As<ddi::RasterizerStateHandle>(),
                                .depthStencilState = depth_.As<ddi::DepthStencilStateHandle>(),
                                .elementLayout = elementLayout_.As<ddi::ElementLayoutHandle>(),
                                .topologyType = 3,
                                .renderTargetCount = 1,
                                .renderTargetFormats = {ddi::DxgiFormat{28}}}),
              kOk);
    const HwlGfxPso& a = *RecordIn(first).Graphics(0);
    const HwlGfxPso& b = *RecordIn(second).Graphics(0);
    EXPECT_EQ(a.GetShaderStates(), b.GetShaderStates());
    EXPECT_TRUE(a.IsEqual(&b));
    Storage loaded;
    ASSERT_EQ(Load(Save(first), loaded), kOk);
    // A loaded pipeline owns its shader states, whatever the saved one used.
    EXPECT_TRUE(a.Flags() & HwlGfxPso::kSharedStates);
    EXPECT_FALSE(RecordIn(loaded).Graphics(0)->Flags() & HwlGfxPso::kSharedStates);
    EXPECT_FALSE(RecordIn(loaded).Graphics(0)->GetShaderStates()->Flags() & HwlGfxShaderStates::kCacheEntry);
    EXPECT_NE(RecordIn(loaded).Graphics(0)->GetShaderStates(), a.GetShaderStates());
    EXPECT_TRUE(RecordIn(loaded).Graphics(0)->IsEqual(&a));
    EXPECT_TRUE(a.IsEqual(RecordIn(loaded).Graphics(0)));
    // The comparison reads the other's image as it would be at this one's shader memory, in a copy: the other still
    // addresses its own memory.
    ExpectAddressesOf(*RecordIn(loaded).Graphics(0), RegistersOf(RecordIn(loaded).Graphics(0)->Image()));
    Destroy(first);
    Destroy(loaded);
    Destroy(second);
}

// Every cut-short blob is refused, and no changed byte makes the load read or write out of bounds, leak or crash.
TEST_F(GraphicsPipelineTest, DamagedBlobsAreRefused) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[3], pipeline), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);
    for (size_t size = 0; size < blob.size(); size += 1 + size / 8) {
        Storage loaded;
        ASSERT_TRUE(Failed(Load(blob, loaded, size))) << size;
    }
    uint32_t loads = 0;
    for (size_t at = 0; at < blob.size(); at += at < 400 || at + 2000 > blob.size() ? 1 : 97) {
        std::vector<uint8_t> damaged = blob;
        damaged[at] ^= 0xFF;
        Storage loaded;
        if (Succeeded(Load(damaged, loaded))) {
            ++loads;
            Destroy(loaded);
        }
    }
    EXPECT_GT(loads, 0u);  // Changed code and reserved words still load.
    Destroy(pipeline);
}

// A stage that did not translate fails the pipeline; the shader states that it made go with it.
TEST_F(GraphicsPipelineTest, AStageThatDidNotTranslateFailsTheCreation) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[0], pipeline), kOk);
    const PipelineRecord& record = RecordIn(pipeline);
    IlHolder untranslated;
    for (GfxStage failing : {GfxStage::Vertex, GfxStage::Pixel}) {
        HwlGfxPipelineDesc desc;
        desc.il[static_cast<uint32_t>(GfxStage::Vertex)] = record.Stage(PipelineStage::Vertex)->Il();
        desc.il[static_cast<uint32_t>(GfxStage::Pixel)] = record.Stage(PipelineStage::Pixel)->Il();
        desc.il[static_cast<uint32_t>(failing)] = &untranslated;
        HwlStatus status = HwlStatus::Ok;
        EXPECT_EQ(context_->GpuDevice(0)->CreateGfxPso(desc, &status), nullptr);
        EXPECT_EQ(status, HwlStatus::CompileFailed);
    }
    Destroy(pipeline);
}

// A released geometry object gives back its copy shader's code with the rest of its compile.
TEST_F(GraphicsPipelineTest, ReleasingAGeometryBuildFreesItsCopyShader) {
    Storage pipeline;
    ASSERT_EQ(CreatePipeline(kCombinations[1], pipeline), kOk);
    const PipelineRecord& record = RecordIn(pipeline);
    const auto* il = record.Stage(PipelineStage::Geometry)->Il();
    ASSERT_NE(il, nullptr);
    ASSERT_NE(record.Layout(), nullptr);
    const auto* layout = record.Layout()->HwLayout(static_cast<uint32_t>(GfxStage::Geometry));
    const size_t blocksBefore = platform::TakeHeapCensus().liveBlocks;
    {
        HwlGsBuild build(*context_->GpuDevice(0));
        ASSERT_EQ(build.Build({.il = il, .layout = layout}), HwlStatus::Ok);
        EXPECT_FALSE(build.CopyCode().empty());
        build.Release();
        EXPECT_TRUE(build.CopyCode().empty());
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore);
    }
    Destroy(pipeline);
}

// Whichever allocation of the heap is refused, creation either fails or gives a whole pipeline, whose image points
// at the stages' code, and leaves nothing behind; without GPU memory for the shaders there is no pipeline.
TEST_F(GraphicsPipelineTest, CreationFailsCleanlyWhenMemoryRunsOut) {
    Storage first;
    ASSERT_EQ(CreatePipeline(kCombinations[0], first), kOk);  // The shaders, and an idle compiler in the pool.
    Destroy(first);
    auto create = [&] {
        Storage pipeline;
        const HResult result = CreateVsPsPipeline(pipeline);
        if (Succeeded(result)) {
            const HwlGfxPso& pso = *RecordIn(pipeline).Graphics(0);
            ExpectAddressesOf(pso, RegistersOf(pso.Image()));
            Destroy(pipeline);
        }
        return result;
    };
    const size_t blocksBefore = platform::TakeHeapCensus().liveBlocks;
    uint32_t refusedAndFailed = 0;
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        const HResult result = create();
        ASSERT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore) << "with allocation " << nth << " refused";
        refusedAndFailed += Failed(result);
        if (!failure.Happened()) {
            EXPECT_EQ(result, kOk);
            break;
        }
    }
    EXPECT_GT(refusedAndFailed, 0u);
    runtimeAdapter->Faults().FailEvery(sim::Callback::Allocate);
    EXPECT_TRUE(Failed(create()));
    runtimeAdapter->Faults().Clear();
    EXPECT_EQ(create(), kOk);
}

// Whichever allocation of the heap is refused, loading a saved pipeline either fails or gives the pipeline, and leaves
// nothing behind; the device then loads and creates pipelines as before.
TEST_F(GraphicsPipelineTest, LoadingFailsCleanlyWhenMemoryRunsOut) {
    Storage original;
    ASSERT_EQ(CreatePipeline(kCombinations[0], original), kOk);
    const std::vector<uint8_t> blob = Save(original);
    Destroy(original);
    auto load = [&] {
        Storage pipeline;
        const HResult result = Load(blob, pipeline);
        if (Succeeded(result)) {
            Destroy(pipeline);
        }
        return result;
    };
    ASSERT_EQ(load(), kOk);
    const size_t blocksBefore = platform::TakeHeapCensus().liveBlocks;
    uint32_t refusedAndFailed = 0;
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        const HResult result = load();
        ASSERT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore) << "with allocation " << nth << " refused";
        refusedAndFailed += Failed(result);
        if (!failure.Happened()) {
            EXPECT_EQ(result, kOk);
            break;
        }
    }
    EXPECT_GT(refusedAndFailed, 0u);
    EXPECT_EQ(load(), kOk);
    Storage created;
    ASSERT_EQ(CreateVsPsPipeline(created), kOk);
    Destroy(created);
}

// Pipelines of the same stages and formats share one fetch-shader object, which goes with the last of them.
TEST_F(GraphicsPipelineTest, PipelinesOfOneKeyShareTheirFetchShader) {
    ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, const ddi::StageSignatures>(kVertexShader, vs_)), kOk);
    ASSERT_EQ(
        (CreateShader<&DeviceTable::createPixelShader, const ddi::StageSignatures>(test::kColourPixelShader, ps_)),
        kOk);
    Storage first, second, other;
    ASSERT_EQ(CreateVsPsPipeline(first), kOk);
    ASSERT_EQ(CreateVsPsPipeline(second), kOk);
    EXPECT_EQ(context_->FetchShaders()->Count(), 1u);
    for (Storage* pipeline : {&first, &second}) {
        EXPECT_TRUE(RecordIn(*pipeline).flags & PipelineRecord::kHoldsFetchShader);
    }
    // Another target format is another key.
    ASSERT_EQ(CreateVsPsPipeline(other, 2), kOk);
    EXPECT_EQ(context_->FetchShaders()->Count(), 2u);
    device_->Call(&DeviceTable::destroyPipeline, first.As<ddi::PipelineHandle>());
    EXPECT_EQ(context_->FetchShaders()->Count(), 2u);
    device_->Call(&DeviceTable::destroyPipeline, second.As<ddi::PipelineHandle>());
    EXPECT_EQ(context_->FetchShaders()->Count(), 1u);
    device_->Call(&DeviceTable::destroyPipeline, other.As<ddi::PipelineHandle>());
    EXPECT_EQ(context_->FetchShaders()->Count(), 0u);
}

// Eight threads create, save and load pipelines of the same shaders for targets of eight formats, each its own
// shader states, so that some threads build states while others wait for a build, and compiles run side by side.
TEST_F(GraphicsPipelineTest, EightThreadsCreatePipelinesAtOnce) {
    // Four channels of 8 bits, the same with sRGB, of 32-bit and 16-bit floats, 10-10-10-2, BGRA, R32 and R32G32.
    constexpr uint32_t kFormats[] = {28, 29, 2, 10, 24, 87, 41, 16};
    ASSERT_EQ((CreateShader<&DeviceTable::createVertexShader, const ddi::StageSignatures>(kVertexShader, vs_)), kOk);
    ASSERT_EQ(
        (CreateShader<&DeviceTable::createPixelShader, const ddi::StageSignatures>(test::kColourPixelShader, ps_)),
        kOk);
    std::array<HResult, 8> results{};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3 && Succeeded(results[t]); ++round) {
                Storage pipeline, loaded;
                results[t] = CreateVsPsPipeline(pipeline, kFormats[(t + round) % std::size(kFormats)]);
                if (Succeeded(results[t])) {
                    results[t] = Load(Save(pipeline), loaded);
                    Destroy(loaded);
                }
                Destroy(pipeline);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (HResult result : results) {
        EXPECT_EQ(result, kOk);
    }
    EXPECT_EQ(context_->FetchShaders()->Count(), 0u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

TEST(BuiltinPixelShaderTest, AreTheirAssemblyAndTranslate) {
    for (const BuiltinShader* shader : {&kNullPixelShader, &kReplacementPixelShader}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(std::string(shader->assembly));
        EXPECT_TRUE(std::ranges::equal(tokens, shader->tokens)) << shader->assembly;
        ShaderDesc desc;
        ASSERT_TRUE(desc.code.Append(shader->tokens));
        desc.stage = PipelineStage::Pixel;
        const DescriptorLayout noBindings(nullptr);
        desc.layout = &noBindings;
        IlHolder il;
        EXPECT_EQ(PipelineShader::TranslateDxbc(desc, HwlDeviceSettings{}, il), TranslateStatus::Ok);
        EXPECT_TRUE(il.succeeded);
    }
}

}  // namespace
}  // namespace yub
