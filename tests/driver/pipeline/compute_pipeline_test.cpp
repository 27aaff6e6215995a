/*
 * Runs compute pipelines from the driver's entry table down to the command dwords and shader
 * memory of the hardware objects, on simulated adapters. The fixture opens an adapter and a
 * device, assembles one shader, and offers helpers that create, save, load and destroy the objects
 * in caller-owned storage. The tests then check the command image, the tables placed behind the
 * code, the blob format with damaged input, and creation from several threads. Objects are
 * destroyed before the fixture ends, because its destructor compares the live heap blocks with the
 * count taken at the start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "driver/device/ddi_device.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/descriptor_layout.h"
#include "driver/pipeline/hwl/alloc_context.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl_device_context.h"
#include "driver/pipeline/il_holder.h"
#include "driver/pipeline/pipeline_record.h"
#include "driver/pipeline/pipeline_shader.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/tables/device_table.h"
#include "platform/heap_control.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/driver/object_storage.h"
#include "tests/support/run_tool.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

using ddi::DeviceTable;
using ddi::RootParameter;
using ddi::RootParameterType;

// Root constants, root descriptors and two tables: the second table no longer fits in user data.
constexpr char kShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_constantbuffer CB1[1:1][1], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_temps 1
    dcl_thread_group 64, 2, 1
    xor r0.x, CB0[0][0].x, CB1[1][0].x
    store_raw U0[0].x, l(0), r0.x
    ret)";

using test::Storage;

// Holds a device on the simulated adapter for one test. The root signature, shader and pipeline
// live in Storage objects that the test owns and has to destroy through the device table.
class ComputePipelineTest : public test::AdapterFixture {
protected:
    // `shaderSettings` are pairs of a hardware shader setting's name and its value.
    explicit ComputePipelineTest(const sim::AdapterModel& model = sim::kDefaultAdapter,
                                 std::initializer_list<std::pair<const char*, const char*>> shaderSettings = {}) {
        // Settings are in place before the adapter is opened and the device created, so whatever
        // reads them on the way up sees these values.
        SetSetting("NUV", test::kConstantStreamSetting, "0");
        for (const auto& [name, value] : shaderSettings) {
            SetSetting("ZUF", name, value);
        }
        Adapter& adapter = Open(model);
        InterfaceOffer offer;
        adapter.ReplaceFactory(New<test::HwlFactoryWithStandInOps>(HwlFactory::Create(offer)));
        device = std::make_unique<sim::RuntimeDevice>(*runtimeAdapter);
        EXPECT_EQ(device->Create(), kOk);
        code = dxbc::Assemble(kShader);
    }
    ~ComputePipelineTest() override {
        // The device goes before the adapter it was made on, and both before the census, since
        // their blocks would count as leaks.
        device.reset();
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // The reference cast throws if the device's hardware side is of another type, so a wrong setup
    // does not go on with a bad pointer.
    HwlDeviceContext& Context() const {
        return *dynamic_cast<HwlDevice&>(*DdiDevice::From(device->Handle()).Hardware()).Context();
    }

    static std::vector<RootParameter> SignatureParameters() {
        // The ranges are static because the returned parameters keep pointers to them after this
        // function has ended.
        static const ddi::DescriptorRange uav = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
        static const ddi::DescriptorRange more = {ddi::DescriptorRangeType::Srv, 4, 8, 0, ddi::kAppendedRangeOffset};
        std::vector<RootParameter> parameters(7);
        parameters[0].type = RootParameterType::Constants;
        parameters[0].constants = {0, 0, 4};
        // Parameter 1 gets register 1, the one that the shader declares as CB1. Parameters 2, 3
        // and 4 get 10, 11 and 12, which the shader does not declare; they are there to use up
        // user data.
        for (uint32_t i : {1u, 2u, 3u, 4u}) {
            parameters[i].type = i == 2 ? RootParameterType::Srv : RootParameterType::Cbv;
            parameters[i].descriptor = {i == 1 ? 1 : 8 + i, 0};
        }
        parameters[5].type = parameters[6].type = RootParameterType::DescriptorTable;
        parameters[5].table = {1, &uav};
        parameters[6].table = {1, &more};
        return parameters;
    }

    HResult CreateRootSignature(Storage& storage) {
        const std::vector<RootParameter> parameters = SignatureParameters();
        // The count has to match the seven parameters built above, which stay alive until the call
        // below has returned.
        const ddi::RootSignatureDesc desc = {.parameterCount = 7, .parameters = parameters.data()};
        const ddi::CreateRootSignatureArgs args = {.desc = &desc};
        return device->Call(&DeviceTable::createRootSignature, &args, storage.As<ddi::RootSignatureHandle>());
    }

    // Creates the shader and then the pipeline that uses it. If the second step fails, the shader
    // already exists in the caller's storage and still has to be destroyed by the caller.
    HResult CreatePipeline(Storage& rootSignature, Storage& shader, Storage& pipeline, uint32_t nodeMask = 1) {
        YUB_RETURN_IF_FAILED(device->Call(&DeviceTable::createComputeShader, code.data(),
                                          rootSignature.As<ddi::RootSignatureHandle>(),
                                          shader.As<ddi::ShaderHandle>()));
        const ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                              .computeShader = shader.As<ddi::ShaderHandle>(),
                                              .rootSignature = rootSignature.As<ddi::RootSignatureHandle>(),
                                              .nodeMask = nodeMask};
        return device->Call(&DeviceTable::createPipeline, &args);
    }

    // The storage begins with a pointer to the record, hence the double dereference. Valid only
    // after a creation or load has succeeded.
    static PipelineRecord& RecordIn(Storage& storage) {
        return **reinterpret_cast<PipelineRecord**>(storage.bytes.get());
    }

    std::vector<uint8_t> Save(Storage& pipeline) {
        size_t size = 0;
        void* blob = nullptr;
        EXPECT_EQ(device->Call(&DeviceTable::savePipeline, 0u, pipeline.As<ddi::PipelineHandle>(), &size, &blob), kOk);
        // The bytes are copied before the blob goes back to the driver on the next line. After a
        // failed save, size and pointer are still zero and null and the result is empty.
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
        device->Call(&DeviceTable::freePipelineBlob, 0u, size, blob);
        return bytes;
    }

    // A size below the blob's own cuts it short; the default is clamped to the whole blob.
    HResult Load(const std::vector<uint8_t>& blob, Storage& pipeline, size_t size = SIZE_MAX) {
        return device->Call(&DeviceTable::loadPipeline, 0u, std::min(size, blob.size()), blob.data(),
                            pipeline.As<ddi::PipelineHandle>(), 0u);
    }

    void Destroy(Storage& pipeline) { device->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>()); }

    // Initialised before the constructor body opens the adapter, so the adapter's and the device's
    // blocks are not part of the baseline.
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
    std::unique_ptr<sim::RuntimeDevice> device;
    std::vector<uint32_t> code;
};

class EachAdapter : public ComputePipelineTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    EachAdapter() : ComputePipelineTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(, EachAdapter, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EachAdapter, IsCreatedThroughTheTablesWithItsImageAndShaderMemory) {
    Storage rootSignature, shader, pipeline;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    // As with a pipeline record, the storage begins with a pointer to the object.
    const DescriptorLayout& layout = **reinterpret_cast<DescriptorLayout**>(rootSignature.bytes.get());
    const HwlDescriptorLayout& hw = *layout.HwLayout(DescriptorLayout::kComputeStage);
    // 4 fixed dwords, 4 constants and three root descriptors of 2 leave no room for more than the spill table's
    // address.
    EXPECT_EQ(hw.Slots()[HwlDescriptorLayout::kSpillTableSlot].userDataOffset, 16u - 2);
    EXPECT_EQ(hw.SpillBytes(), 24u);

    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline), kOk);
    const HwlComputePso& pso = *RecordIn(pipeline).Compute(0);
    const auto& image = pso.CommandImage();
    EXPECT_EQ(image[0], 0xC0037602u);
    EXPECT_EQ(image[1], 0x207u);
    // The thread-group size from the shader's dcl_thread_group.
    EXPECT_EQ((std::array{image[2], image[3], image[4]}), (std::array<uint32_t, 3>{64, 2, 1}));
    const uint64_t address = pso.ShaderMemory()->gpuAddress;
    // The code address is stored in units of 256 bytes, and this dword holds the low 32 bits of
    // it.
    EXPECT_EQ(image[7], static_cast<uint32_t>(address >> 8));
    // Dwords 18 and 19 are the low and high half of the internal table's address, which is not
    // shifted.
    EXPECT_EQ(uint64_t{image[19]} << 32 | image[18], address + pso.TableOffset());
    EXPECT_EQ(image[17], 0x242u);
    EXPECT_NE(image[11] & (1u << 21), 0u);
    EXPECT_GT(pso.CodeSize(), 0u);
    // The internal table is the last thing in this shader memory: 0x70 bytes, or seven entries of
    // 16.
    EXPECT_EQ(pso.ShaderMemorySize(), pso.TableOffset() + 0x70);
    EXPECT_EQ(pso.TableOffset() % 16, 0u);

    std::array<uint32_t, 20> emitted{};
    // When calls are not allowed, the image is emitted as it stands.
    EXPECT_EQ(pso.Emit(0, false, emitted), 20u);
    EXPECT_EQ(emitted, image);

    Storage secondShader, second;
    ASSERT_EQ(CreatePipeline(rootSignature, secondShader, second), kOk);
    // The two pipelines have shader memory of their own, so equality must not depend on the
    // addresses in their images.
    EXPECT_TRUE(RecordIn(second).Compute(0)->IsEqual(RecordIn(pipeline).Compute(0)));
    // The first pipeline was the argument of the comparison, and must hold its own code address
    // afterwards.
    EXPECT_EQ(RecordIn(pipeline).Compute(0)->CommandImage()[7], static_cast<uint32_t>(address >> 8));

    // Pipelines go first, then the shaders, and the root signature that they were made with goes
    // last.
    for (Storage* object : {&pipeline, &second}) {
        Destroy(*object);
    }
    for (Storage* object : {&shader, &secondShader}) {
        device->Call(&DeviceTable::destroyShader, object->As<ddi::ShaderHandle>());
    }
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

// Shader-settings word 2 puts the image into GPU memory of its own, which a list that may call calls; word 33 makes
// the image tell the smaller scalar-register count.
class IndirectImageTest : public ComputePipelineTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    IndirectImageTest()
        : ComputePipelineTest(GetParam(), {{"aeb800bd0c723072d30d2fc6524621aa12728640", "1"},
                                           {"826cfe2c196cd4d65ea148a14e1fa28a16d60e99", "1"}}) {}
};

INSTANTIATE_TEST_SUITE_P(, IndirectImageTest, testing::Values(sim::kDefaultAdapter, sim::kAdapterModels[5]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IndirectImageTest, AListThatMayCallCallsTheImageBlock) {
    Storage rootSignature, shader, pipeline;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline), kOk);
    const HwlComputePso& pso = *RecordIn(pipeline).Compute(0);
    HwlGpuDevice& gpu = *Context().GpuDevice(0);
    HwlAllocation* block = pso.ImageBlock();
    ASSERT_NE(block, nullptr);
    const void* copied = gpu.Map(block);
    ASSERT_NE(copied, nullptr);
    // 80 bytes are the 20 dwords of the image.
    EXPECT_EQ(std::memcmp(copied, pso.CommandImage().data(), 80), 0);
    gpu.Unmap(block);
    // Bits 6-9 of the first resource word: (94 + 1) * 8 & 0x3C0, shifted down.
    EXPECT_EQ(pso.CommandImage()[11] >> 6 & 0xF, 11u);

    EXPECT_EQ(pso.EmitDwords(false), 20u);
    // A call takes four dwords in place of the twenty of the image.
    ASSERT_EQ(pso.EmitDwords(true), 4u);
    // The last dword of the call holds the length of the image in dwords; on devices without
    // gen110, bit 23 is set as well.
    const uint32_t sizeWord = gpu.Config().gen110 ? 20u : 20u | 0x800000u;
    // The constant stream calls through the constant engine's packet, the others through the draw engine's.
    for (const auto& [stream, header] : {std::pair{0u, 0xC0023300u}, {1u, 0xC0023F00u}, {2u, 0xC0023F00u}}) {
        std::array<uint32_t, 4> emitted{};
        ASSERT_EQ(pso.Emit(stream, true, emitted), 4u);
        // The address is split into its low 32 bits and the next 16; the mask drops what lies
        // above bit 47.
        EXPECT_EQ(emitted, (std::array{header, Low32(block->gpuAddress), High32(block->gpuAddress) & 0xFFFF, sizeWord}))
            << stream;
    }
    Destroy(pipeline);
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

// A shader that asks for sample positions gets the table of them behind its internal table, and one that asks for
// sample information also the record block between the two; the internal table describes both where they lie. With
// the layouts that take the positions from the rings, the pipeline keeps no table and tells the shader so.
TEST_F(ComputePipelineTest, SampleQueriesGetTheirTablesInShaderMemory) {
    HwlGpuDevice& gpu = *Context().GpuDevice(0);
    const ddi::DescriptorRange uav = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
    RootParameter table;
    table.type = RootParameterType::DescriptorTable;
    table.table = {1, &uav};
    const ddi::RootSignatureDesc desc = {.parameterCount = 1, .parameters = &table};
    // Without range binding, which only generation B's layouts give the translator.
    const std::vector<uint32_t> store = dxbc::Assemble(R"(cs_5_0
        dcl_uav_raw u0
        dcl_thread_group 1, 1, 1
        store_raw u0.x, l(0), l(7)
        ret)");
    // The reference to compare with. The check below covers where the table lies and that it
    // arrived complete; the positions are whatever this function produces.
    std::array<std::byte, kSamplePositionTableBytes> positions;
    BuildSamplePositionTable(positions);

    // One combination of layout generation and shader usage, with the pipeline flags expected from
    // it and whether a record block should exist.
    struct Case {
        bool generationB;
        ShaderUsage usage;
        uint32_t flags;
        bool records;
    };
    constexpr Case kCases[] = {
        {false, ShaderUsage::SamplePosition, HwlComputePso::kSamplePositionTable, false},
        {false, ShaderUsage::SampleInfo, HwlComputePso::kSamplePositionTable, true},
        {true, ShaderUsage::SampleInfo, HwlComputePso::kRingSamplePositions, false},
    };
    for (const Case& c : kCases) {
        // A copy, so that switching the layout generation leaves the settings of the device as
        // they are.
        HwlDeviceSettings settings = Context().Settings();
        settings.descriptorLayoutGenerationB = c.generationB;
        UniquePtr<DescriptorLayout> layout = DescriptorLayout::Create(nullptr, settings, gpu, desc);
        ASSERT_NE(layout, nullptr);
        ShaderDesc shader;
        ASSERT_TRUE(shader.code.Append(std::span<const uint32_t>(store)));
        shader.stage = PipelineStage::Compute;
        // The description borrows the layout, which the unique pointer above keeps alive for the
        // rest of the round.
        shader.layout = layout.get();
        IlHolder il;
        ASSERT_EQ(PipelineShader::TranslateDxbc(shader, settings, il), TranslateStatus::Ok);
        // The small shader contains no sample query, so the usage is set by hand between
        // translation and creation.
        il.program.usage = c.usage;
        // Starts as a failure, so that Ok can come only from Create.
        HwlStatus status = HwlStatus::Failed;
        UniquePtr<HwlComputePso> pso = HwlComputePso::Create(
            gpu, {.il = &il, .layout = layout->HwLayout(DescriptorLayout::kComputeStage)}, &status);
        ASSERT_EQ(status, HwlStatus::Ok) << c.generationB;
        EXPECT_EQ(pso->Flags(), c.flags);
        EXPECT_EQ(pso->HasRecordBlock(), c.records);
        const uint32_t internalTable = pso->TableOffset();
        // Where the positions are expected. Without records they follow the 0x70 bytes of the
        // internal table directly; with records the offset is 0x70 + 0x810 = 0x880, and the 0x800
        // bytes of positions end the memory at 0x1080 past the table's start.
        const uint32_t tableAt = internalTable + 0x70 + (c.records ? 0x810 : 0);
        // Here the positions come from the rings: a word tells the shader so, the memory ends with
        // the internal table, and there is no position table for the rest of the round to look at.
        if (c.flags == HwlComputePso::kRingSamplePositions) {
            EXPECT_EQ(pso->ExtraWords()[7], 0x800u);
            EXPECT_EQ(pso->ShaderMemorySize(), internalTable + 0x70);
            continue;
        }
        EXPECT_EQ(pso->ExtraWords()[7], 0u);
        ASSERT_EQ(pso->ShaderMemorySize(), tableAt + 0x800);

        const auto* memory = static_cast<const std::byte*>(gpu.Map(pso->ShaderMemory()));
        ASSERT_NE(memory, nullptr);
        const uint64_t address = pso->ShaderMemory()->gpuAddress;
        // Reads the 48-bit address from a descriptor: 32 bits in the first word and 16 in the
        // second. The lambda captures the mapped pointer by reference, so after the second Map
        // below it reads through the new mapping.
        auto described = [&](uint32_t entry, uint32_t stride) {
            uint32_t words[4];
            std::memcpy(words, memory + internalTable + entry * stride, sizeof words);
            return Join64(words[0], words[1] & 0xFFFF);
        };
        EXPECT_EQ(std::memcmp(memory + tableAt, positions.data(), positions.size()), 0);
        // Entry 6 starts at byte 96 and fills the last 16 of the table's 112 bytes.
        EXPECT_EQ(described(6, 16), address + tableAt);
        if (c.records) {
            uint32_t first[2];
            // Record 127 starts 127 * 16 = 2032 bytes into the block, still inside its 0x810 =
            // 2064 bytes.
            std::memcpy(first, memory + internalTable + 0x70 + 127 * 16, sizeof first);
            EXPECT_EQ(first[0], 1u);
            EXPECT_EQ(first[1], 0u);
            // This entry is found by the device's own buffer descriptor size, and must point to
            // the record block directly behind the internal table.
            EXPECT_EQ(described(2, gpu.GetDescriptorSize(HwlDescriptorKind::Buffer)), address + internalTable + 0x70);
        }
        gpu.Unmap(pso->ShaderMemory());

        // A blob of it loads elsewhere with both tables described at their new places.
        ElfContainer writer(ElfContainer::Form::Writer);
        ASSERT_EQ(pso->Save(writer), HwlStatus::Ok);
        // The size is known only after Save has added the sections, and WriteImage needs a buffer
        // of that size.
        std::vector<std::byte> image(writer.GetImageSize());
        ASSERT_TRUE(writer.WriteImage(image));
        ElfContainer reader(ElfContainer::Form::Reader);
        // The reader needs its buckets before it can parse.
        ASSERT_TRUE(reader.AllocBuckets());
        ASSERT_EQ(reader.Parse(image), HwlStatus::Ok);
        UniquePtr<HwlComputePso> loaded = HwlComputePso::CreateFromBlob(gpu, reader);
        ASSERT_NE(loaded, nullptr);
        // The original is still alive, so the copy cannot share its address.
        EXPECT_NE(loaded->ShaderMemory()->gpuAddress, address);
        EXPECT_TRUE(loaded->IsEqual(pso.get()));
        // The comparison rebases the other pipeline only while it compares: it still runs its own memory.
        const HwlComputePso::Image& command = pso->CommandImage();
        // Dword 7 holds address bits 8 to 39 and dword 8 those from bit 40 up. An address of
        // 0x1234567800 would give 0x12345678 and 0.
        EXPECT_EQ(uint64_t{command[8]} << 40 | uint64_t{command[7]} << 8, address);
        EXPECT_EQ(Join64(command[18], command[19]), address + internalTable);
        memory = static_cast<const std::byte*>(gpu.Map(pso->ShaderMemory()));
        ASSERT_NE(memory, nullptr);
        // The descriptor in memory must also still point to the pipeline's own table, as the image
        // does.
        EXPECT_EQ(described(6, 16), address + tableAt);
        gpu.Unmap(pso->ShaderMemory());
    }
}

// A list that binds the pipeline makes its GPU memory resident through either append callback.
TEST_F(ComputePipelineTest, HandsTheHandlesOfItsMemoryToAList) {
    Storage rootSignature, shader, pipeline;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline), kOk);
    const HwlComputePso& pso = *RecordIn(pipeline).Compute(0);
    // A call shorter than the image means that the image has a block of its own, whose handle the
    // list needs as well.
    const bool imageBlock = pso.EmitDwords(true) != HwlComputePso::kImageDwords;
    for (bool alternative : {false, true}) {
        std::array<ddi::AllocationHandle, 4> handles{};
        // The count starts at 0 for both callbacks, so each must report the complete set by
        // itself.
        uint32_t count = 0;
        const HwlHandleList list = {.handles = handles.data(), .count = &count};
        alternative ? pso.CollectAllocationsAlt(list) : pso.CollectAllocations(list);
        ASSERT_EQ(count, imageBlock ? 2u : 1u);
        // The shader memory comes first in both cases.
        EXPECT_EQ(handles[0], pso.ShaderMemory()->holder->Memory().GetAllocationHandle());
    }
    Destroy(pipeline);
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

TEST_F(ComputePipelineTest, AShaderThatDoesNotTranslateOrCompileFailsItsCreation) {
    Storage rootSignature, shader, pipeline;
    // Without a root signature, range binding has no table to bind registers by.
    EXPECT_EQ(device->Call(&DeviceTable::createComputeShader, code.data(), ddi::RootSignatureHandle{},
                           shader.As<ddi::ShaderHandle>()),
              kFail);
    // The same shader code is accepted once there is a root signature to bind by.
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    // A pipeline on a GPU that the adapter lacks.
    ASSERT_EQ(device->Call(&DeviceTable::createComputeShader, code.data(), rootSignature.As<ddi::RootSignatureHandle>(),
                           shader.As<ddi::ShaderHandle>()),
              kOk);
    // Bit 1 of the mask asks for a second GPU, which the default adapter does not have.
    const ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                          .computeShader = shader.As<ddi::ShaderHandle>(),
                                          .rootSignature = rootSignature.As<ddi::RootSignatureHandle>(),
                                          .nodeMask = 0b10};
    EXPECT_EQ(device->Call(&DeviceTable::createPipeline, &args), kFail);
    // The failed call made no pipeline, so just the shader and the root signature are left to
    // destroy.
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

TEST_P(EachAdapter, ABlobLoadsAtOtherAddressesAndSavesTheSameAgain) {
    Storage rootSignature, shader, pipeline, loaded;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    const uint32_t gpus = Context().GpuCount();
    // Asks for a pipeline on all the adapter's GPUs: two of them give the mask 0b11.
    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline, LowMask(gpus)), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);

    // An independent reader has to accept the blob as an ELF file and list its sections. This part
    // runs only where host tools can be started.
    if (test::kHostToolsRun) {
        const test::ToolResult listing = test::RunToolOn("readelf -W -S -h", std::as_bytes(std::span(blob)));
        ASSERT_TRUE(listing.succeeded) << listing.output;
        for (const char* name :
             {".ddiPipelineMetaData", ".ddiDescriptorLayoutInputSlot", ".hwlVoDescriptorLayoutCSData",
              ".ddiDescriptorLayoutIlcRootSignature", ".ddiShaderDescCSCode", "HwlComputeShaderMemSectionName",
              ".ddiPipelineData", ".hwlVoComputePSOCmdImgGpu0", ".hwlVoComputePSOShaderMemGpu0"}) {
            EXPECT_NE(listing.output.find(name), std::string::npos) << name;
        }
        EXPECT_NE(listing.output.find("<unknown>: 0x3fd"), std::string::npos) << listing.output;
        // The data section for the second GPU must be there exactly when the adapter has more than
        // one.
        EXPECT_EQ(listing.output.find(".hwlVoComputePSODataGpu1") != std::string::npos, gpus > 1);
    }

    ASSERT_EQ(Load(blob, loaded), kOk);
    const PipelineRecord& record = RecordIn(loaded);
    EXPECT_NE(record.flags & PipelineRecord::kLoadedFromBlob, 0u);
    HwlComputePso& original = *RecordIn(pipeline).Compute(0);
    HwlComputePso& copy = *record.Compute(0);
    // Both pipelines are alive at once, so the load must have placed its code elsewhere.
    EXPECT_NE(copy.ShaderMemory()->gpuAddress, original.ShaderMemory()->gpuAddress);
    // The loaded image must carry the new address and not the one it was saved with; dwords 7 and
    // 8 hold it without its low 8 bits.
    EXPECT_EQ(uint64_t{copy.CommandImage()[8]} << 40 | uint64_t{copy.CommandImage()[7]} << 8,
              copy.ShaderMemory()->gpuAddress);
    EXPECT_TRUE(copy.IsEqual(&original));
    for (uint32_t gpu = 0; gpu < gpus; ++gpu) {
        ASSERT_NE(record.Compute(gpu), nullptr);
        // The pipeline saved for a GPU must come back on the device with the same index.
        EXPECT_EQ(record.Compute(gpu)->Owner().GpuIndex(), gpu);
    }
    ASSERT_NE(record.Layout(), nullptr);
    EXPECT_TRUE(record.Layout()->HwLayout(5)->IsEqual(RecordIn(pipeline).Layout()->HwLayout(5)));
    // Compares the length of the translated program, not its words.
    EXPECT_EQ(record.Stage(PipelineStage::Compute)->Il()->program.words.size(),
              RecordIn(pipeline).Stage(PipelineStage::Compute)->Il()->program.words.size());

    // The internal table points into the loaded pipeline's own memory.
    if (copy.ConstantDataSize() != 0) {
        uint32_t words[2];
        // Reads the GPU address as a host pointer, without a Map, which works only because the
        // memory is simulated.
        std::memcpy(words, reinterpret_cast<const std::byte*>(copy.ShaderMemory()->gpuAddress) + copy.TableOffset(), 8);
        // The first entry must point to the byte directly behind the code of the loaded pipeline.
        EXPECT_EQ(Join64(words[0], words[1] & 0xFFFF), copy.ShaderMemory()->gpuAddress + copy.CodeSize());
    }
    // Saving the loaded pipeline again must give a blob of the same length; the contents are not
    // compared.
    EXPECT_EQ(Save(loaded).size(), blob.size());

    Destroy(pipeline);
    Destroy(loaded);
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

// Every cut-short blob is refused, and no changed byte makes the load read or write out of bounds, leak or crash.
TEST_F(ComputePipelineTest, DamagedBlobsAreRefused) {
    Storage rootSignature, shader, pipeline;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);
    // Steps grow with the size: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on. Short blobs
    // are thus covered densely and long ones in steps of about an eighth, and the full size is
    // left out because it would load.
    for (size_t size = 0; size < blob.size(); size += 1 + size / 8) {
        Storage loaded;
        ASSERT_TRUE(Failed(Load(blob, loaded, size))) << size;
    }
    uint32_t loads = 0;
    // The file header, the names and small sections, and the section headers byte by byte; the rest sparsely.
    for (size_t at = 0; at < blob.size(); at += at < 200 || at + 900 > blob.size() ? 1 : 331) {
        // Inverts all eight bits of the byte.
        for (uint8_t flip : {0xFF}) {
            std::vector<uint8_t> damaged = blob;
            damaged[at] ^= flip;
            Storage loaded;
            // A damaged blob may load or be refused. If it loads, the pipeline has to be
            // destroyed, or the heap check at the end of the test would count its blocks as
            // leaked.
            if (Succeeded(Load(damaged, loaded))) {
                ++loads;
                Destroy(loaded);
            }
        }
    }
    std::vector<uint8_t> damaged = blob;
    damaged[0] ^= 1;
    Storage loaded;
    // A change in the very first byte must be refused with this status, not merely with some
    // failure.
    EXPECT_EQ(Load(damaged, loaded), kInvalidArg);
    EXPECT_GT(loads, 0u);  // Changed code, constants and reserved words still load.
    Destroy(pipeline);
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

// The metadata word names the stages in the blob; with the compute bit the other stage bits are not read, and a blob
// without the word is refused before anything is made from it.
TEST_F(ComputePipelineTest, AComputeBlobLoadsOnlyItsComputeStageAndNeedsItsMetadata) {
    constexpr std::string_view kMetaData = ".ddiPipelineMetaData";
    // Bits 1 to 5, one for each of the five graphics stages looked up below.
    constexpr uint32_t kGraphicsStageBits = 0x3E;
    Storage rootSignature, shader, pipeline;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    ASSERT_EQ(CreatePipeline(rootSignature, shader, pipeline), kOk);
    const std::vector<uint8_t> blob = Save(pipeline);
    ElfContainer reader(ElfContainer::Form::Reader);
    ASSERT_TRUE(reader.AllocBuckets());
    const std::span<const std::byte> image = std::as_bytes(std::span(blob));
    ASSERT_EQ(reader.Parse(image), HwlStatus::Ok);
    const BlobSection* meta = reader.FindSection(kMetaData);
    ASSERT_NE(meta, nullptr);
    // A parsed section points into the image it was read from, so the difference is its offset in
    // the file. The same offset is valid in any unmodified copy of the blob, and the image has to
    // outlive the reader.
    const size_t metaAt = static_cast<size_t>(meta->data.data() - image.data());

    std::vector<uint8_t> allStages = blob;
    uint32_t word = 0;
    // Copied out and back because the word need not be aligned within a vector of bytes.
    std::memcpy(&word, &allStages[metaAt], 4);
    word |= kGraphicsStageBits;
    std::memcpy(&allStages[metaAt], &word, 4);
    Storage loaded;
    // The blob holds no graphics stages, so a load that followed the added bits would look for
    // sections that are not there.
    ASSERT_EQ(Load(allStages, loaded), kOk);
    const PipelineRecord& record = RecordIn(loaded);
    EXPECT_NE(record.Stage(PipelineStage::Compute), nullptr);
    for (PipelineStage stage : {PipelineStage::Vertex, PipelineStage::Pixel, PipelineStage::Geometry,
                                PipelineStage::Domain, PipelineStage::Hull}) {
        EXPECT_EQ(record.Stage(stage), nullptr) << ToUnderlying(stage);
    }
    Destroy(loaded);

    std::vector<uint8_t> renamed = blob;
    // Finds the section's name as plain text in the blob.
    const auto name = std::search(renamed.begin(), renamed.end(), kMetaData.begin(), kMetaData.end());
    ASSERT_NE(name, renamed.end());
    // Replaces one letter, so the name keeps its length and no offset in the file moves.
    name[1] = 'x';
    Storage refused;
    EXPECT_EQ(Load(renamed, refused), kInvalidArg);

    Destroy(pipeline);
    device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

TEST_F(ComputePipelineTest, EightThreadsCreatePipelinesAtOnce) {
    Storage rootSignature;
    ASSERT_EQ(CreateRootSignature(rootSignature), kOk);
    std::vector<std::thread> threads;
    // Zero is the success code, so the loop condition below lets the first round run.
    std::array<HResult, 8> results{};
    for (uint32_t t = 0; t < results.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before those
        // locals end.
        threads.emplace_back([&, t] {
            // A thread stops at its first failure, which leaves that code in its own slot for the
            // check after the join.
            for (int round = 0; round < 3 && !Failed(results[t]); ++round) {
                // The shader and both pipelines belong to one round of one thread; the root
                // signature and the device are what the threads share.
                Storage shader, pipeline, loaded;
                results[t] = CreatePipeline(rootSignature, shader, pipeline);
                if (Succeeded(results[t])) {
                    // The nested Save and Load run while other threads compile, so blobs are
                    // written and read concurrently too.
                    results[t] = Load(Save(pipeline), loaded);
                    Destroy(loaded);
                }
                Destroy(pipeline);
                device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (HResult result : results) {
        EXPECT_EQ(result, kOk);
    }
    // How many compilers exist depends on how far the threads overlapped, so only the lower bound
    // is certain.
    EXPECT_GE(Context().GpuDevice(0)->CompilerPool().LiveCount(), 1u);
    device->Call(&DeviceTable::destroyRootSignature, rootSignature.As<ddi::RootSignatureHandle>());
}

}  // namespace
}  // namespace yub
