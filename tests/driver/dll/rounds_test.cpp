#include <gtest/gtest.h>

#include <vector>

#include "tests/driver/dll/table_fixture.h"

// Objects made, used on the GPU and destroyed again and again through the tables: the driver's heap holds as much
// after the last round as after the first.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

class Rounds : public test::DirectListTest {};

INSTANTIATE_TEST_SUITE_P(, Rounds, testing::Values(sim::kAdapterModels[0]),
                         [](const auto& info) { return std::string(info.param.name); });

// Each round makes two buffers, a root signature, a compute pipeline, a command signature with an internal pass, a
// query heap and a list; copies a buffer, resolves a timestamp and runs a dispatch through the signature's pass;
// then destroys them all. The first rounds may fill caches that the device keeps; from then on nothing grows.
TEST_P(Rounds, AThousandRoundsOfCreateUseAndDestroyDoNotGrowTheHeap) {
    Open();
    constexpr uint32_t kRounds = 1000;
    // Two rounds of each kind of signature.
    constexpr uint32_t kWarmRounds = 102;
    constexpr uint64_t kBytes = 4096;
    // Writes its root constant at word 32 of the root view.
    const std::vector<uint32_t> shader = dxbc::Assemble(R"(cs_5_0
        dcl_constantbuffer cb0[1], immediateIndexed
        dcl_uav_raw u0
        dcl_temps 1
        dcl_thread_group 1, 1, 1
        store_raw u0.x, l(128), cb0[0].x
        ret)");
    constexpr uint32_t kTimestampHeap = 1;
    constexpr ddi::QueryType kTimestamp{2};
    const ddi::IndirectArgumentDesc arguments[] = {{.type = ddi::IndirectArgumentType::Constants, .words = {0, 0, 1}},
                                                   {.type = ddi::IndirectArgumentType::Dispatch}};
    platform::HeapCensus warm{};
    for (uint32_t round = 0; round < kRounds; ++round) {
        test::Storage sourceHeap, source, destinationHeap, destination, rootSignature, computeShader, pipeline, command,
            queryHeap;
        ddi::HeapDesc heap = {.pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
        heap.size = ~uint64_t{0};
        const ddi::ResourceDesc buffer = test::BufferDesc(kBytes);
        ASSERT_EQ(device_->Device().CreateHeapAndResource(&heap, sourceHeap.As<ddi::HeapHandle>(),
                                                          ddi::RuntimeResourceHandle{}, &buffer,
                                                          source.As<ddi::ResourceHandle>()),
                  kOk);
        ASSERT_EQ(device_->Device().CreateHeapAndResource(&heap, destinationHeap.As<ddi::HeapHandle>(),
                                                          ddi::RuntimeResourceHandle{}, &buffer,
                                                          destination.As<ddi::ResourceHandle>()),
                  kOk);
        ddi::RootParameter parameters[2]{};
        parameters[0].type = ddi::RootParameterType::Constants;
        parameters[0].constants = {0, 0, 1};
        parameters[1].type = ddi::RootParameterType::Uav;
        parameters[1].descriptor = {0, 0};
        const ddi::RootSignatureDesc rootDesc = {.parameterCount = 2, .parameters = parameters};
        const ddi::CreateRootSignatureArgs rootArgs = {.desc = &rootDesc};
        const auto root = rootSignature.As<ddi::RootSignatureHandle>();
        ASSERT_EQ(device_->Call(&DeviceTable::createRootSignature, &rootArgs, root), kOk);
        ASSERT_EQ(device_->Call(&DeviceTable::createComputeShader, shader.data(), root,
                                computeShader.As<ddi::ShaderHandle>()),
                  kOk);
        const ddi::CreatePipelineArgs pipelineArgs = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                                      .computeShader = computeShader.As<ddi::ShaderHandle>(),
                                                      .rootSignature = root,
                                                      .nodeMask = 1};
        ASSERT_EQ(device_->Call(&DeviceTable::createPipeline, &pipelineArgs), kOk);
        // Every hundredth round's signature sets the root constant through the internal pass, whose compile makes
        // it the slowest object of the round; the others are of a lone dispatch.
        const bool pass = round % 100 == 0;
        const ddi::CommandSignatureDesc commandDesc = {.byteStride = 16,
                                                       .argumentCount = pass ? 2u : 1u,
                                                       .arguments = pass ? arguments : arguments + 1,
                                                       .nodeMask = 1,
                                                       .rootSignature = root};
        ASSERT_EQ(device_->Call(&DeviceTable::createCommandSignature, &commandDesc,
                                command.As<ddi::CommandSignatureHandle>()),
                  kOk);
        const ddi::QueryHeapDesc queryDesc = {.type = kTimestampHeap, .count = 2, .nodeMask = 1};
        ASSERT_EQ(device_->Call(&DeviceTable::createQueryHeap, &queryDesc, queryHeap.As<ddi::QueryHeapHandle>()), kOk);

        sim::RuntimeCommandList list(device_->Device());
        ASSERT_EQ(list.Create(allocator_, ddi::CommandListType::Direct, kDirect), kOk);
        const auto from = source.As<ddi::ResourceHandle>();
        const auto to = destination.As<ddi::ResourceHandle>();
        // The source holds the argument record: the constant and one group.
        const uint32_t record[] = {round + 1, 1, 1, 1};
        const uint32_t constant[] = {round + 1};
        const uint64_t sourceAddress = device_->AddressOf(from);
        const uint64_t destinationAddress = device_->AddressOf(to);
        device_->Kernel().Memory().WriteBytes(sourceAddress, record, sizeof record);
        list.Call(&CommandListTable::copyBufferRegion, to, uint64_t{0}, from, uint64_t{0}, kBytes);
        list.Call(&CommandListTable::endQuery, queryHeap.As<ddi::QueryHeapHandle>(), 0u, kTimestamp);
        list.Call(&CommandListTable::resolveQueryData, queryHeap.As<ddi::QueryHeapHandle>(), kTimestamp, 0u, 1u, to,
                  uint64_t{64});
        list.Call(&CommandListTable::setComputeRootSignature, root);
        list.Call(&CommandListTable::setPipelineState, pipeline.As<ddi::PipelineHandle>());
        list.Call(&CommandListTable::setComputeRootUnorderedAccess, 1u, destinationAddress);
        list.Call(&CommandListTable::setComputeRootConstants, 0u, constant, 1u, 0u);
        list.Call(&CommandListTable::executeIndirect, command.As<ddi::CommandSignatureHandle>(), 1u, from,
                  uint64_t{pass ? 0u : 4u}, ddi::ResourceHandle{}, uint64_t{0});
        list.Call(&CommandListTable::close);
        EXPECT_TRUE(list.TakeErrors().empty());
        ASSERT_EQ(device_->ExecuteAndWait(queue_, test::kUniversalNode, {list.Handle()}), kOk);
        list.Destroy();
        // The allocator keeps the list's chunks until it is reset.
        device_->Call(&DeviceTable::resetCommandAllocator, allocator_);
        EXPECT_EQ(device_->Read<uint32_t>(destinationAddress, 1).at(0), round + 1);
        EXPECT_EQ(device_->Read<uint32_t>(destinationAddress + 128, 1).at(0), round + 1);

        device_->Call(&DeviceTable::destroyQueryHeap, queryHeap.As<ddi::QueryHeapHandle>());
        device_->Call(&DeviceTable::destroyCommandSignature, command.As<ddi::CommandSignatureHandle>());
        device_->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        device_->Call(&DeviceTable::destroyShader, computeShader.As<ddi::ShaderHandle>());
        device_->Call(&DeviceTable::destroyRootSignature, root);
        device_->Call(&DeviceTable::destroyHeapAndResource, destinationHeap.As<ddi::HeapHandle>(), to);
        device_->Call(&DeviceTable::destroyHeapAndResource, sourceHeap.As<ddi::HeapHandle>(), from);
        if (round + 1 == kWarmRounds) {
            warm = platform::TakeHeapCensus();
        }
    }
    // The pools of the device may take one more step when the GPU falls behind on a loaded machine; a leak of even
    // one block every hundred rounds goes past this margin.
    constexpr size_t kBlockMargin = 8;
    constexpr size_t kByteMargin = 8 * 1024;
    const platform::HeapCensus last = platform::TakeHeapCensus();
    EXPECT_LE(last.liveBlocks, warm.liveBlocks + kBlockMargin);
    EXPECT_LE(last.liveBytes, warm.liveBytes + kByteMargin);
    EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
    EXPECT_TRUE(device_->Device().TakeErrors().empty());
}

}  // namespace
}  // namespace yub
