#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/objects/query_heap.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/format_support.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/tables/presentation_table.h"
#include "platform/heap_control.h"
#include "sim/runtime/queue.h"
#include "support/bits.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/driver/graphics_states.h"
#include "tools/dxbc/assembler.h"

// The slots of the tables that the other tests do not call: the device's questions about formats and nodes, the
// storage that each object asks for, the list's state and copy slots, and the queue's, the presentation table's and
// the adapter's slots that have little to do.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using ddi::DxgiFormat;
using ddi::FormatSupport;

class DdiSlots : public test::DirectListTest {};

INSTANTIATE_TEST_SUITE_P(, DdiSlots, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr uint32_t kHidden = 0xFFFFFFFF;

TEST_P(DdiSlots, TheDeviceAnswersForFormatsSampleCountsAndNodes) {
    Open();
    struct FormatCase {
        DxgiFormat format;
        ddi::FormatSupportMask required;
        ddi::FormatSupportMask excluded;
    };
    // A colour format that every device renders to and samples; a typeless one, which only its typed views use; a
    // number that names no format.
    const FormatCase formats[] = {
        {DxgiFormat::R8G8B8A8Unorm,
         ddi::FormatSupportMask{FormatSupport::Sample} | FormatSupport::RenderTarget | FormatSupport::Blend |
             FormatSupport::MultisampleRenderTarget,
         FormatSupport::None},
        {DxgiFormat::R8G8B8A8Typeless, {}, ddi::FormatSupportMask{FormatSupport::Sample} | FormatSupport::None},
        {DxgiFormat{0x7FFF}, FormatSupport::None, FormatSupport::RenderTarget},
    };
    for (const FormatCase& c : formats) {
        SCOPED_TRACE(ToUnderlying(c.format));
        ddi::FormatSupportMask support{};
        device_->Call(&DeviceTable::checkFormatSupport, c.format, &support);
        EXPECT_TRUE(support.HasAll(c.required)) << std::hex << support.Bits();
        EXPECT_FALSE(support.HasAny(c.excluded)) << std::hex << support.Bits();
    }

    struct QualityCase {
        DxgiFormat format;
        uint32_t samples;
        bool some;
    };
    // No format offers 16 samples: the runtime asks before it makes a target, and refuses the count.
    const QualityCase qualities[] = {
        {DxgiFormat::R8G8B8A8Unorm, 2, true},    {DxgiFormat::R8G8B8A8Unorm, 4, true},
        {DxgiFormat::R8G8B8A8Unorm, 8, true},    {DxgiFormat::R8G8B8A8Unorm, 3, false},
        {DxgiFormat::R8G8B8A8Unorm, 16, false},  {DxgiFormat::R32G32B32A32Float, 16, false},
        {DxgiFormat::D32Float, 8, true},         {DxgiFormat::D32Float, 16, false},
        {DxgiFormat::D24UnormS8Uint, 16, false}, {DxgiFormat::R8G8B8A8Unorm, 32, false},
        {DxgiFormat{0x7FFF}, 4, false}};
    for (const QualityCase& c : qualities) {
        uint32_t levels = 0xBAD;
        device_->Call(&DeviceTable::checkMultisampleQualityLevels, c.format, c.samples, 0u, &levels);
        EXPECT_EQ(levels != 0, c.some) << ToUnderlying(c.format) << " with " << c.samples << " samples: " << levels;
    }

    // The settings show the first GPU alone unless they say otherwise: node 0 is itself, the others are hidden.
    uint32_t map[4] = {7, 7, 7, 7};
    ASSERT_EQ(device_->Call(&DeviceTable::queryNodeMap, 4u, map), kOk);
    EXPECT_EQ(std::vector<uint32_t>(map, map + 4), (std::vector<uint32_t>{0, kHidden, kHidden, kHidden}));
}

// Runtime storage of exactly the bytes that a size entry asks for: an object that needs more writes past it, which
// the address sanitiser stops.
struct ExactStorage {
    explicit ExactStorage(size_t size) : bytes(std::make_unique<std::byte[]>(size)) {}
    template <typename Handle>
    Handle As() const {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes;
};

constexpr char kComputeShader[] = R"(cs_5_0
    dcl_uav_raw u0
    dcl_thread_group 1, 1, 1
    store_raw u0.x, l(0), l(7)
    ret)";

TEST_P(DdiSlots, EachObjectFitsTheStorageThatItsSizeEntryAsksFor) {
    Open();
    test::TableDevice& device = *device_;
    std::vector<ddi::RootParameter> parameters(1);
    parameters[0].type = ddi::RootParameterType::Uav;
    parameters[0].descriptor = {0, 0};
    const ddi::RootSignatureDesc signatureDesc = {.parameterCount = 1, .parameters = parameters.data()};
    const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
    const std::vector<uint32_t> code = dxbc::Assemble(kComputeShader);

    // The states, which the storage holds whole.
    const ddi::ElementDesc element = {.semanticIndex = 0, .format = DxgiFormat{2}};
    const ddi::ElementLayoutDesc elementLayout = {&element, 1};
    ExactStorage layout(device.Call(&DeviceTable::calcElementLayoutSize, &elementLayout));
    device.Call(&DeviceTable::createElementLayout, &elementLayout, layout.As<ddi::ElementLayoutHandle>());
    device.Call(&DeviceTable::destroyElementLayout, layout.As<ddi::ElementLayoutHandle>());
    const ddi::BlendDesc blendDesc = test::OpaqueBlend();
    ExactStorage blend(device.Call(&DeviceTable::calcBlendStateSize, &blendDesc));
    device.Call(&DeviceTable::createBlendState, &blendDesc, blend.As<ddi::BlendStateHandle>());
    device.Call(&DeviceTable::destroyBlendState, blend.As<ddi::BlendStateHandle>());
    const ddi::DepthStencilDesc depthDesc = {.depthEnable = 1, .depthWriteMask = 1, .depthFunc = 2};
    ExactStorage depth(device.Call(&DeviceTable::calcDepthStencilStateSize, &depthDesc));
    device.Call(&DeviceTable::createDepthStencilState, &depthDesc, depth.As<ddi::DepthStencilStateHandle>());
    device.Call(&DeviceTable::destroyDepthStencilState, depth.As<ddi::DepthStencilStateHandle>());
    const ddi::RasterizerDesc rasterizerDesc = {
        .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .depthClipEnable = 1};
    ExactStorage rasterizer(device.Call(&DeviceTable::calcRasterizerStateSize, &rasterizerDesc));
    device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer.As<ddi::RasterizerStateHandle>());
    device.Call(&DeviceTable::destroyRasterizerState, rasterizer.As<ddi::RasterizerStateHandle>());

    // The objects that the storage points to.
    ExactStorage signature(device.Call(&DeviceTable::calcRootSignatureSize, &signatureArgs));
    ASSERT_EQ(device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature.As<ddi::RootSignatureHandle>()),
              kOk);
    const auto rootSignature = signature.As<ddi::RootSignatureHandle>();
    ExactStorage shader(device.Call(&DeviceTable::calcShaderSize, code.data(), rootSignature,
                                    static_cast<const ddi::StageSignatures*>(nullptr)));
    ASSERT_EQ(
        device.Call(&DeviceTable::createComputeShader, code.data(), rootSignature, shader.As<ddi::ShaderHandle>()),
        kOk);
    // Hull, domain and stream-output shaders keep their objects as any shader does.
    const size_t shaderSize = device.Call(&DeviceTable::calcShaderSize, code.data(), rootSignature,
                                          static_cast<const ddi::StageSignatures*>(nullptr));
    EXPECT_EQ(device.Call(&DeviceTable::calcTessellationShaderSize, code.data(), rootSignature,
                          static_cast<const ddi::TessellationSignatures*>(nullptr)),
              shaderSize);
    const ddi::StreamOutputShaderDesc streamOutput{};
    EXPECT_EQ(device.Call(&DeviceTable::calcStreamOutputShaderSize, &streamOutput, rootSignature,
                          static_cast<const ddi::StageSignatures*>(nullptr)),
              shaderSize);

    ExactStorage pipeline(sizeof(void*));
    ddi::CreatePipelineArgs pipelineArgs = {
        .pipeline = {}, .computeShader = shader.As<ddi::ShaderHandle>(), .rootSignature = rootSignature, .nodeMask = 1};
    pipeline = ExactStorage(device.Call(&DeviceTable::calcPipelineSize, &pipelineArgs));
    pipelineArgs.pipeline = pipeline.As<ddi::PipelineHandle>();
    ASSERT_EQ(device.Call(&DeviceTable::createPipeline, &pipelineArgs), kOk);
    // A pipeline loaded from its blob takes the storage that the blob asks for.
    size_t blobSize = 0;
    void* blob = nullptr;
    ASSERT_EQ(device.Call(&DeviceTable::savePipeline, 0u, pipeline.As<ddi::PipelineHandle>(), &blobSize, &blob), kOk);
    ExactStorage loaded(
        device.Call(&DeviceTable::calcLoadedPipelineSize, 0u, blobSize, static_cast<const void*>(blob)));
    EXPECT_EQ(device.Call(&DeviceTable::loadPipeline, 0u, blobSize, static_cast<const void*>(blob),
                          loaded.As<ddi::PipelineHandle>(), 0u),
              kOk);
    device.Call(&DeviceTable::freePipelineBlob, 0u, blobSize, blob);

    const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 4};
    ExactStorage descriptors(device.Call(&DeviceTable::calcDescriptorHeapSize, &heapDesc));
    ASSERT_EQ(device.Call(&DeviceTable::createDescriptorHeap, &heapDesc, descriptors.As<ddi::DescriptorHeapHandle>()),
              kOk);
    const ddi::QueryHeapDesc queryDesc = {.type = ToUnderlying(QueryHeapType::Occlusion), .count = 4, .nodeMask = 1};
    ExactStorage queries(device.Call(&DeviceTable::calcQueryHeapSize, &queryDesc));
    ASSERT_EQ(device.Call(&DeviceTable::createQueryHeap, &queryDesc, queries.As<ddi::QueryHeapHandle>()), kOk);
    const ddi::IndirectArgumentDesc dispatch = {.type = ddi::IndirectArgumentType::Dispatch};
    const ddi::CommandSignatureDesc commandDesc = {
        .byteStride = 12, .argumentCount = 1, .arguments = &dispatch, .nodeMask = 1};
    ExactStorage command(device.Call(&DeviceTable::calcCommandSignatureSize, &commandDesc));
    ASSERT_EQ(
        device.Call(&DeviceTable::createCommandSignature, &commandDesc, command.As<ddi::CommandSignatureHandle>()),
        kOk);
    const ddi::FenceEntry entries[] = {{1, 0, 0}};
    const ddi::FenceDesc fenceDesc = {1, entries};
    ExactStorage fence(device.Call(&DeviceTable::calcFenceSize, &fenceDesc));
    ASSERT_EQ(device.Call(&DeviceTable::createFence, fence.As<ddi::FenceHandle>(), &fenceDesc), kOk);

    const uint32_t flags = ToUnderlying(ddi::QueueFlag::Direct);
    ddi::CreateCommandAllocatorArgs allocatorArgs = {{}, flags, 0};
    ExactStorage allocator(device.Call(&DeviceTable::calcCommandAllocatorSize, &allocatorArgs));
    allocatorArgs.allocator = allocator.As<ddi::CommandAllocatorHandle>();
    ASSERT_EQ(device.Call(&DeviceTable::createCommandAllocator, &allocatorArgs), kOk);
    sim::RuntimeQueue runtimeQueue(device.Device());
    ddi::CreateQueueArgs queueArgs = {.runtimeQueue = runtimeQueue.Handle(), .queueFlags = flags};
    ExactStorage queue(device.Call(&DeviceTable::calcQueueSize, &queueArgs));
    queueArgs.queue = queue.As<ddi::QueueHandle>();
    ASSERT_EQ(device.Call(&DeviceTable::createQueue, &queueArgs), kOk);
    // The runtime's lists keep one pointer, as every list of the other tests does.
    const ddi::CreateCommandListArgs listArgs = {.allocator = allocator.As<ddi::CommandAllocatorHandle>(),
                                                 .type = ddi::CommandListType::Direct};
    EXPECT_EQ(device.Call(&DeviceTable::calcCommandListSize, &listArgs), sizeof(void*));

    // A heap with a resource: the low word is the heap's storage, the high word the resource's; an opened pair takes
    // as much.
    // A heap of the resource's own size, as for a committed resource.
    const ddi::HeapDesc heap = {
        .size = ~uint64_t{0}, .pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
    const ddi::ResourceDesc buffer = test::BufferDesc(4096);
    const uint64_t sizes = device.Call(&DeviceTable::calcHeapAndResourceSizes, &heap, &buffer);
    ExactStorage heapStorage(Low32(sizes));
    ExactStorage resource(High32(sizes));
    ASSERT_EQ(
        device.Device().CreateHeapAndResource(&heap, heapStorage.As<ddi::HeapHandle>(), ddi::RuntimeResourceHandle{},
                                              &buffer, resource.As<ddi::ResourceHandle>()),
        kOk);
    const ddi::OpenHeapArgs open{};
    EXPECT_EQ(device.Call(&DeviceTable::calcOpenedHeapAndResourceSizes, &open), sizes);

    device.Call(&DeviceTable::destroyHeapAndResource, heapStorage.As<ddi::HeapHandle>(),
                resource.As<ddi::ResourceHandle>());
    device.Call(&DeviceTable::destroyQueue, queue.As<ddi::QueueHandle>());
    device.Call(&DeviceTable::destroyCommandAllocator, allocator.As<ddi::CommandAllocatorHandle>());
    device.Call(&DeviceTable::destroyFence, fence.As<ddi::FenceHandle>());
    device.Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
    device.Call(&DeviceTable::destroyQueryHeap, queries.As<ddi::QueryHeapHandle>());
    device.Call(&DeviceTable::destroyDescriptorHeap, descriptors.As<ddi::DescriptorHeapHandle>());
    device.Call(&DeviceTable::destroyPipeline, loaded.As<ddi::PipelineHandle>());
    device.Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
    device.Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    device.Call(&DeviceTable::destroyRootSignature, rootSignature);
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// A linear texture of `slices` slices of 4-byte texels, each slice's rows `seed` + its index apart.
constexpr uint32_t kTexWidth = 16;
constexpr uint32_t kTexHeight = 8;

// The list's copy and presentation slots: a discard leaves the bytes as they were; a copy of slices takes the same
// level of every slice to the destination's point; a present names the allocations of the resources, as the device
// reports them.
TEST_P(DdiSlots, AFailedCreationLeavesNullInTheStorage) {
    Open();
    test::TableDevice& device = *device_;
    // One parameter more than a root signature may hold: no signature, so no pipeline either.
    std::vector<ddi::RootParameter> parameters(65);
    const ddi::RootSignatureDesc signatureDesc = {.parameterCount = 65, .parameters = parameters.data()};
    const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
    void* signature = &signature;
    EXPECT_EQ(device.Call(&DeviceTable::createRootSignature, &signatureArgs, ddi::RootSignatureHandle{&signature}),
              kFail);
    EXPECT_EQ(signature, nullptr);
}

TEST_P(DdiSlots, DiscardsSliceCopiesAndPresentsThroughTheList) {
    Open();
    auto texture = [&](uint16_t slices) {
        return device_->CreateCommitted(test::DescOf({.width = kTexWidth,
                                                      .height = kTexHeight,
                                                      .format = DxgiFormat::R8G8B8A8Unorm,
                                                      .flags = ddi::ResourceDesc::UnorderedAccess,
                                                      .slices = slices,
                                                      .layout = 1}));
    };
    const ddi::ResourceHandle source = texture(2);
    const ddi::ResourceHandle destination = texture(2);
    ASSERT_TRUE(source && destination);
    auto layoutOf = [&](ddi::ResourceHandle resource, uint32_t subresource) {
        ddi::SubresourceLayout layout{};
        device_->Call(&DeviceTable::getSubresourceLayout, resource, subresource, &layout);
        return layout;
    };
    // Texel (x, y) of slice s of the source holds 0x01000000 s + 0x100 y + x; the destination starts as zeros.
    for (uint32_t slice = 0; slice < 2; ++slice) {
        const ddi::SubresourceLayout from = layoutOf(source, slice);
        const ddi::SubresourceLayout to = layoutOf(destination, slice);
        for (uint32_t y = 0; y < kTexHeight; ++y) {
            std::vector<uint32_t> row(kTexWidth);
            for (uint32_t x = 0; x < kTexWidth; ++x) {
                row[x] = 0x01000000 * slice + 0x100 * y + x;
            }
            device_->Kernel().Memory().WriteBytes(device_->AddressOf(source) + from.offset + y * from.rowPitch,
                                                  row.data(), row.size() * 4);
        }
        const std::vector<uint8_t> zeros(to.depthPitch, 0);
        device_->Kernel().Memory().WriteBytes(device_->AddressOf(destination) + to.offset, zeros.data(), zeros.size());
    }
    const ddi::SubresourceLayout first = layoutOf(source, 0);
    const std::vector<uint8_t> before =
        device_->Read<uint8_t>(device_->AddressOf(source) + first.offset, first.depthPitch);

    list_->Call(&CommandListTable::discardResource, source, static_cast<const void*>(nullptr));
    const ddi::CopySlicesArgs copy = {.destination = destination, .x = 4, .y = 2, .z = 0, .source = source, .mip = 0};
    list_->Call(&CommandListTable::copySlices, &copy);
    // The present of the destination, with the source as its second resource.
    const ddi::PreparePresentArgs present = {
        .sourceWord = 0x5A, .resource = destination, .secondResource = source, .subresource = 0};
    ddi::PresentTargets targets{};
    list_->Call(&CommandListTable::preparePresent, queue_, &present, &targets);
    Run();

    EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(source) + first.offset, first.depthPitch), before);
    for (uint32_t slice = 0; slice < 2; ++slice) {
        const ddi::SubresourceLayout to = layoutOf(destination, slice);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kTexHeight; ++y) {
            const std::vector<uint32_t> row =
                device_->Read<uint32_t>(device_->AddressOf(destination) + to.offset + y * to.rowPitch, kTexWidth);
            for (uint32_t x = 0; x < kTexWidth; ++x) {
                // The box runs to the source's edge; what falls past the destination's is clipped.
                const bool copied = x >= 4 && y >= 2;
                wrong += row[x] != (copied ? 0x01000000 * slice + 0x100 * (y - 2) + (x - 4) : 0u);
            }
        }
        EXPECT_EQ(wrong, 0u) << "slice " << slice;
    }
    auto allocationOf = [&](ddi::ResourceHandle resource) {
        ddi::ResourceAllocationInfo info{};
        ddi::AllocationHandle allocation = 0;
        device_->Call(&DeviceTable::getExistingAllocationInfo, resource, &info, &allocation);
        EXPECT_GE(info.size, uint64_t{kTexWidth} * kTexHeight * 4 * 2);
        return allocation;
    };
    EXPECT_NE(targets.allocation, 0u);
    EXPECT_EQ(targets.allocation, allocationOf(destination));
    EXPECT_EQ(targets.secondAllocation, allocationOf(source));
    EXPECT_EQ(targets.sourceWord, 0x5Au);
}

// The queue's fence slots and the adapter's optional tables have nothing to do: they touch neither their records nor
// the kernel-mode driver. The presentation table's flush of a shared resource flushes the device's own commands, its
// device query asks the kernel-mode driver, which answers zeros to a question it does not know.
TEST_P(DdiSlots, QueuePresentationAndAdapterSlotsDoWhatLittleTheyHaveTo) {
    Open();
    list_->Call(&CommandListTable::close);
    const uint64_t submissions = device_->Kernel().Submissions();
    std::array<uint32_t, 8> operation;
    operation.fill(0xA5A5A5A5);
    device_->QueueTable().signalFence(queue_, operation.data());
    device_->QueueTable().waitForFence(queue_, operation.data());
    EXPECT_TRUE(std::ranges::all_of(operation, [](uint32_t w) { return w == 0xA5A5A5A5; }));
    EXPECT_EQ(device_->Kernel().Submissions(), submissions);

    // Markers are for tools that read the list: a list of markers runs the same packets as an empty one.
    auto opcodesOf = [&](bool markers) {
        list_ = &NewList();
        if (markers) {
            list_->Call(&CommandListTable::setMarker, uint64_t{0x1234});
            list_->Call(&CommandListTable::setMarker, uint64_t{0});
        }
        Run();
        std::vector<packets::Opcode> opcodes;
        std::ranges::transform(trace_, std::back_inserter(opcodes), &sim::DecodedPacket::opcode);
        return opcodes;
    };
    EXPECT_EQ(opcodesOf(true), opcodesOf(false));

    uint32_t count = 3;
    EXPECT_EQ(adapter_.Tables().adapter.getOptionalTables(adapter_.Handle(), &count, nullptr), kOk);
    EXPECT_EQ(count, 3u);

    const ddi::PresentationTable& presentation = adapter_.Tables().presentation;
    const ddi::DeviceHandle device = device_->Device().Handle();
    ddi::DeviceQueryArgs query = {.device = device, .request = {1, 2}, .answer = {0xBAD, 0xBAD}};
    EXPECT_EQ(presentation.queryDeviceInfo(&query), kOk);
    EXPECT_EQ(query.answer[0], 0u);
    EXPECT_EQ(query.answer[1], 0u);
    // A question that cannot be sent leaves the caller's answer words as they were.
    std::ranges::fill(query.answer, 0xBADu);
    {
        platform::FailedAllocation refuse(0);
        EXPECT_EQ(presentation.queryDeviceInfo(&query), kOutOfMemory);
    }
    EXPECT_EQ(query.answer[0], 0xBADu);
    EXPECT_EQ(query.answer[1], 0xBADu);
    // The gamma question is answered by the device base: the whole record, control points included, is cleared.
    std::array<uint32_t, ddi::kGammaCapsWords + 1> caps;
    caps.fill(0x5A5A5A5A);
    ddi::GammaCapsArgs gamma = {.device = device, .caps = caps.data()};
    EXPECT_EQ(presentation.getGammaCaps(&gamma), kOk);
    EXPECT_TRUE(std::all_of(caps.begin(), caps.end() - 1, [](uint32_t w) { return w == 0; }));
    EXPECT_EQ(caps.back(), 0x5A5A5A5Au);
    const ddi::ResourceHandle shared = device_->CreateBuffer(256);
    ASSERT_TRUE(shared);
    ddi::ResolveSharedArgs resolve = {.device = device, .resource = shared};
    EXPECT_EQ(presentation.resolveSharedResource(&resolve), kOk);
    EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
}

// The device and queue slots that have nothing to do answer zero, or success, and touch nothing but the word that
// they are given.
TEST_P(DdiSlots, TheReservedDeviceAndQueueSlotsAnswerZero) {
    Open();
    const sim::RuntimeDevice& device = device_->Device();
    uint32_t word = 0xA5A5A5A5;
    EXPECT_EQ(device.Call(&DeviceTable::reserved84), 0u);
    EXPECT_EQ(device.Call(&DeviceTable::reserved85, static_cast<void*>(&word)), 0u);
    EXPECT_EQ(device.Call(&DeviceTable::reserved88, static_cast<void*>(&word)), 0u);
    EXPECT_EQ(word, 0xA5A5A5A5);
    EXPECT_EQ(device.Call(&DeviceTable::reserved87, static_cast<void*>(&word), static_cast<void*>(&word), &word), kOk);
    EXPECT_EQ(word, 0u);
    word = 0xA5A5A5A5;
    EXPECT_EQ(device_->QueueTable().reserved1(queue_, &word, &word), kOk);
    EXPECT_EQ(device_->QueueTable().reserved2(queue_, &word, &word), kOk);
    EXPECT_EQ(word, 0xA5A5A5A5);
}

}  // namespace
}  // namespace yub
