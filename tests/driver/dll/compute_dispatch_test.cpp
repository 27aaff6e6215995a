#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "platform/ddi/callbacks/sync.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/records/views.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/runtime.h"
#include "support/bits.h"
#include "tests/support/driver/compute_rig.h"
#include "tests/support/driver/pipeline_blob.h"
#include "tests/support/reference/interpreter.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/program.h"

// A compute dispatch through the tables alone: root signature, pipeline, descriptor heap, buffer, allocator, list and
// queue, then what the command processor makes of the submission and what the waves it starts leave in memory.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using packets::Opcode;
using platform::TakeHeapCensus;
namespace reference = test::reference;

// Root constants at b0, the table's buffer at u0 and the root buffer at u1.
constexpr char kShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_uav_raw U1[1:1], space=0
    dcl_input vThreadID.x
    dcl_temps 2
    dcl_thread_group 64, 1, 1
    ishl r0.x, vThreadID.x, l(2)
    iadd r1.x, vThreadID.x, CB0[0][0].x
    store_raw U0[0].x, r0.x, r1.x
    store_raw U1[1].x, r0.x, CB0[0][0].y
    ret)";

constexpr uint32_t kTableParameter = 0;
constexpr uint32_t kUavParameter = 1;
constexpr uint32_t kConstantsParameter = 2;
constexpr uint32_t kConstants[] = {0xC0DE0001, 0xC0DE0002};
constexpr uint32_t kBufferBytes = 4096;
constexpr std::array<uint32_t, 3> kGroups = {2, 1, 1};
// Each writes one word of each buffer.
constexpr int kThreads = 2 * 64;

// The shader registers that the compute pipeline and the root arguments set.
constexpr uint32_t kShaderRegisters = 0x2C00;
constexpr uint32_t kProgramAddressLow = kShaderRegisters + 0x20C;
constexpr uint32_t kProgramAddressHigh = kProgramAddressLow + 1;
constexpr uint32_t kComputeUserData = kShaderRegisters + 0x240;
constexpr uint32_t kUserDataRegisters = 16;

// The command-processor nodes of the universal engine and of the first compute engine.
constexpr uint32_t kUniversalNode = 0;
constexpr uint32_t kComputeNode = 5;

struct QueueCase {
    const char* name;
    ddi::QueueFlag flags;
    uint32_t node;
};
constexpr QueueCase kQueues[] = {{"Direct", ddi::QueueFlag::Direct, kUniversalNode},
                                 {"Compute", ddi::QueueFlag::Compute, kComputeNode}};

// The two buffers as the reference interpreter leaves them; what the shader does not write may hold anything.
// `more` are the constants at b1, when the shader has them.
reference::Bindings ReferenceRun(const std::vector<uint32_t>& code, std::span<const uint32_t> more = {},
                                 std::span<const uint32_t> buffered = {}) {
    reference::Bindings bindings;
    reference::Resource constants;
    constants.words = {kConstants[0], kConstants[1], 0u, 0u};
    bindings.constantBuffers[{0, 0}] = constants;
    if (!more.empty()) {
        reference::Resource second;
        second.words.assign(more.begin(), more.end());
        bindings.constantBuffers[{1, 0}] = second;
    }
    if (!buffered.empty()) {
        reference::Resource third;
        third.words.assign(buffered.begin(), buffered.end());
        bindings.constantBuffers[{2, 0}] = third;
    }
    reference::Resource buffer;
    buffer.words.assign(kBufferBytes / 4, reference::Value());
    bindings.uavs[{0, 0}] = buffer;
    bindings.uavs[{1, 0}] = buffer;
    const reference::Outcome outcome = reference::RunCompute(dxbc::Decode(code), bindings, kGroups);
    EXPECT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
    return bindings;
}

// Both buffers of `buffer`, one after the other, hold what the reference interpreter leaves in u0 and u1.
void ExpectReferenceMemory(sim::KernelDriver& kernel, uint64_t buffer, const reference::Bindings& expected) {
    for (uint32_t slot : {0u, 1u}) {
        const std::vector<uint32_t> words =
            kernel.Memory().ReadArray<uint32_t>(buffer + slot * kBufferBytes, kBufferBytes / 4);
        const std::vector<reference::Value>& wanted = expected.uavs.at({slot, 0}).words;
        EXPECT_EQ(std::ranges::count_if(wanted, &reference::Value::IsKnown), kThreads);
        for (size_t word = 0; word < words.size(); ++word) {
            ASSERT_TRUE(wanted[word].Allows(words[word]))
                << "u" << slot << " at byte " << 4 * word << ": " << words[word] << " for " << wanted[word].ToString();
        }
    }
}

// The root signature of kShader: a table of one buffer, a root buffer and two constants.
ddi::RootSignatureHandle CreateKShaderSignature(test::ComputeRig& rig) {
    const ddi::DescriptorRange range = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
    std::vector<ddi::RootParameter> parameters(3);
    parameters[kTableParameter].type = ddi::RootParameterType::DescriptorTable;
    parameters[kTableParameter].table = {1, &range};
    parameters[kUavParameter].type = ddi::RootParameterType::Uav;
    parameters[kUavParameter].descriptor = {1, 0};
    parameters[kConstantsParameter].type = ddi::RootParameterType::Constants;
    parameters[kConstantsParameter].constants = {0, 0, 2};
    return rig.CreateRootSignature(parameters);
}

// A raw view of the first kBufferBytes of `buffer` at the view heap's first descriptor.
HResult CreateFirstBufferView(test::ComputeRig& rig, const test::ComputeRig::Buffer& buffer) {
    ddi::UnorderedAccessViewDesc view{};
    view.format = ddi::DxgiFormat::R32Typeless;
    view.dimension = ddi::ViewDimension::Buffer;
    view.resource = buffer.resource;
    view.buffer = {.firstElement = 0, .elementCount = kBufferBytes / 4, .structureStride = 0, .flags = 1};
    return rig.Device().Call(&DeviceTable::createUnorderedAccessView, &view, rig.CpuDescriptor(0));
}

// Binds the view heap, the signature and pipeline of kShader and its three root arguments: the table at the first
// descriptor, the second half of `buffer` as the root buffer, and kConstants.
void BindKShaderArguments(sim::RuntimeCommandList& list, test::ComputeRig& rig, ddi::RootSignatureHandle signature,
                          ddi::PipelineHandle pipeline, const test::ComputeRig::Buffer& buffer) {
    const ddi::DescriptorHeapHandle heaps[] = {rig.ViewHeap()};
    list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
    list.Call(&CommandListTable::setComputeRootSignature, signature);
    list.Call(&CommandListTable::setPipelineState, pipeline);
    list.Call(&CommandListTable::setComputeRootTable, kTableParameter, rig.GpuDescriptor(0));
    list.Call(&CommandListTable::setComputeRootUnorderedAccess, kUavParameter, buffer.address + kBufferBytes);
    list.Call(&CommandListTable::setComputeRootConstants, kConstantsParameter, kConstants, 2u, 0u);
}

// The compute user-data registers of engine `node`, unset ones as zero.
std::vector<uint32_t> ComputeUserData(sim::KernelDriver& kernel, uint32_t node) {
    std::vector<uint32_t> userData;
    for (uint32_t reg = 0; reg < kUserDataRegisters; ++reg) {
        userData.push_back(kernel.Register(node, kComputeUserData + reg).value_or(0));
    }
    return userData;
}

// Whether `words` stand one after the other somewhere in `userData`.
bool Holds(const std::vector<uint32_t>& userData, const std::vector<uint32_t>& words) {
    return std::ranges::search(userData, words).begin() != userData.end();
}

// The blob that saving `pipeline` gives.
void SavePipeline(sim::RuntimeDevice& device, ddi::PipelineHandle pipeline, std::vector<uint8_t>& bytes) {
    size_t blobSize = 0;
    void* blob = nullptr;
    ASSERT_EQ(device.Call(&DeviceTable::savePipeline, 0u, pipeline, &blobSize, &blob), kOk);
    bytes.assign(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + blobSize);
    device.Call(&DeviceTable::freePipelineBlob, 0u, blobSize, blob);
}

class ComputeDispatch : public testing::TestWithParam<std::tuple<sim::AdapterModel, QueueCase>> {
protected:
    ComputeDispatch() { platform::ClearRegistry(); }
    ~ComputeDispatch() override { EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_); }

    sim::Runtime runtime_;
    size_t blocksBefore_ = TakeHeapCensus().liveBlocks;
};

INSTANTIATE_TEST_SUITE_P(, ComputeDispatch,
                         testing::Combine(testing::ValuesIn(sim::kAdapterModels), testing::ValuesIn(kQueues)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST_P(ComputeDispatch, RunsOnTheCommandProcessorWithThePipelineAndTheRootArguments) {
    const auto& [model, queueCase] = GetParam();
    test::ComputeRig rig(runtime_, model, queueCase.flags, queueCase.node);
    sim::KernelDriver& kernel = rig.Kernel();
    sim::RuntimeDevice& device = rig.Device();

    // The root signature: a table of one buffer, a root buffer and two constants.
    const ddi::RootSignatureHandle signature = CreateKShaderSignature(rig);
    const std::vector<uint32_t> code = dxbc::Assemble(kShader);
    const ddi::PipelineHandle pipeline = rig.CreateComputePipeline(code, signature);

    // Two buffers in one committed resource: the table's view covers the first half, the root view the second.
    const test::ComputeRig::Buffer buffer = rig.CreateBuffer(2 * kBufferBytes);
    ASSERT_NE(buffer.address, 0u);
    rig.CreateViewHeap(4);
    ASSERT_NE(rig.GpuDescriptor(0), 0u);
    ASSERT_EQ(CreateFirstBufferView(rig, buffer), kOk);
    uint32_t descriptorWords[4];
    std::memcpy(descriptorWords, rig.CpuDescriptor(0), sizeof descriptorWords);
    EXPECT_EQ(descriptorWords[0], Low32(buffer.address));
    EXPECT_EQ(descriptorWords[1] & 0xFFFF, High32(buffer.address) & 0xFFFF);

    kernel.KeepTrace(true);
    const uint64_t submissions = kernel.Submissions();
    const std::vector<HResult> errors = rig.Run([&](sim::RuntimeCommandList& list) {
        BindKShaderArguments(list, rig, signature, pipeline, buffer);
        list.Call(&CommandListTable::dispatch, kGroups[0], kGroups[1], kGroups[2]);
    });
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(kernel.Fault().value_or(""), "");
    EXPECT_GT(kernel.Submissions(), submissions);
    const std::vector<sim::DecodedPacket> trace = kernel.TakeTrace();
    kernel.KeepTrace(false);
    const auto dispatch = std::ranges::find(trace, Opcode::Dispatch, &sim::DecodedPacket::opcode);
    ASSERT_NE(dispatch, trace.end());
    EXPECT_EQ(dispatch->body, (std::vector<uint32_t>{2, 1, 1, 1}));

    // The program address is that of the pipeline's shader memory, which holds what its blob saves.
    const std::optional<uint32_t> low = kernel.Register(queueCase.node, kProgramAddressLow);
    const std::optional<uint32_t> high = kernel.Register(queueCase.node, kProgramAddressHigh);
    ASSERT_TRUE(low && high);
    const uint64_t program = uint64_t{*low} << 8 | uint64_t{*high & 0xFF} << 40;
    std::vector<uint8_t> bytes;
    ASSERT_NO_FATAL_FAILURE(SavePipeline(device, pipeline, bytes));
    const std::optional<std::vector<uint8_t>> memory = test::ElfSection(bytes, ".hwlVoComputePSOShaderMemGpu0");
    ASSERT_TRUE(memory);
    EXPECT_EQ(kernel.Memory().ReadArray<uint8_t>(program, memory->size()), *memory);

    // The user data hold the table's address, the root buffer's descriptor and the constants.
    const std::vector<uint32_t> userData = ComputeUserData(kernel, queueCase.node);
    auto holds = [&](std::vector<uint32_t> words) { return Holds(userData, words); };
    EXPECT_TRUE(holds({Low32(rig.GpuDescriptor(0)), High32(rig.GpuDescriptor(0))}));
    EXPECT_TRUE(holds({Low32(buffer.address + kBufferBytes)}));
    EXPECT_TRUE(holds({kConstants[0], kConstants[1]}));

    // The waves that the dispatch started leave both buffers as the reference interpreter does.
    ExpectReferenceMemory(kernel, buffer.address, ReferenceRun(code));
    EXPECT_TRUE(device.TakeErrors().empty());
}

// Eight more constants at b1 do not fit in user data: they and the root buffer after them go to the spill table,
// whose address takes their place, and the shader reads them from there. The root constant buffer at b2 stays in
// user data.
constexpr char kSpillingShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_constantbuffer CB1[1:1][2], immediateIndexed, space=0
    dcl_constantbuffer CB2[2:2][1], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_uav_raw U1[1:1], space=0
    dcl_input vThreadID.x
    dcl_temps 2
    dcl_thread_group 64, 1, 1
    ishl r0.x, vThreadID.x, l(2)
    iadd r1.x, vThreadID.x, CB0[0][0].x
    iadd r1.x, r1.x, CB1[1][1].w
    store_raw U0[0].x, r0.x, r1.x
    xor r1.x, CB0[0][0].y, CB1[1][0].x
    iadd r1.x, r1.x, CB1[1][1].y
    xor r1.x, r1.x, CB2[2][0].z
    store_raw U1[1].x, r0.x, r1.x
    ret)";

// Predication on a buffer's 64-bit value: a dispatch leaves its buffers untouched while the operation says to skip
// work for the value, and runs once predication is switched off. A direct list predicates by the draw engine's
// predicate, a compute list by a flag of its own.
TEST_P(ComputeDispatch, PredicationOnABufferValueDecidesWhetherTheDispatchRuns) {
    const auto& [model, queueCase] = GetParam();
    test::ComputeRig rig(runtime_, model, queueCase.flags, queueCase.node);
    sim::KernelDriver& kernel = rig.Kernel();
    const ddi::RootSignatureHandle signature = CreateKShaderSignature(rig);
    const ddi::PipelineHandle pipeline = rig.CreateComputePipeline(dxbc::Assemble(kShader), signature);
    const test::ComputeRig::Buffer buffer = rig.CreateBuffer(2 * kBufferBytes);
    const test::ComputeRig::Buffer predicate = rig.CreateBuffer(256);
    ASSERT_TRUE(buffer.address != 0 && predicate.address != 0);
    rig.CreateViewHeap(4);
    ASSERT_EQ(CreateFirstBufferView(rig, buffer), kOk);

    constexpr uint32_t kUntouched = 0xEEEEEEEE;
    struct Case {
        uint64_t value;
        uint32_t operation;  // 0 skips work while the value is zero, 1 while it is not.
        bool switchedOff;
        bool runs;
    };
    const Case cases[] = {{0, 0, false, false}, {0, 0, true, true},
                          {7, 0, false, true},  {1ull << 32, 0, false, true},
                          {0, 1, false, true},  {1ull << 32, 1, false, false},
                          {5, 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.operation);
        SCOPED_TRACE(c.switchedOff);
        const auto operation = static_cast<ddi::PredicationOp>(c.operation);
        kernel.Memory().WriteBytes(buffer.address, std::vector<uint32_t>(2 * kBufferBytes / 4, kUntouched).data(),
                                   2 * kBufferBytes);
        kernel.Memory().Write<uint64_t>(predicate.address + 8, c.value);
        const std::vector<HResult> errors = rig.Run([&](sim::RuntimeCommandList& list) {
            BindKShaderArguments(list, rig, signature, pipeline, buffer);
            list.Call(&CommandListTable::setPredication, predicate.resource, uint64_t{8}, operation);
            if (c.switchedOff) {
                list.Call(&CommandListTable::setPredication, ddi::ResourceHandle{}, uint64_t{0}, operation);
            }
            list.Call(&CommandListTable::dispatch, kGroups[0], kGroups[1], kGroups[2]);
        });
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(kernel.Fault().value_or(""), "");
        EXPECT_EQ(kernel.Memory().Read<uint32_t>(buffer.address), c.runs ? kConstants[0] : kUntouched);
        EXPECT_EQ(kernel.Memory().Read<uint32_t>(buffer.address + kBufferBytes + 4),
                  c.runs ? kConstants[1] : kUntouched);
    }
}

TEST_P(ComputeDispatch, SpilledRootArgumentsReachTheShaderThroughTheSpillTable) {
    const auto& [model, queueCase] = GetParam();
    test::ComputeRig rig(runtime_, model, queueCase.flags, queueCase.node);
    sim::KernelDriver& kernel = rig.Kernel();
    sim::RuntimeDevice& device = rig.Device();

    // 4 fixed dwords, the table's address, two constants and the root constant buffer keep to user data; then comes
    // the spill table's address.
    constexpr uint32_t kTable = 0, kConstants0 = 1, kRootCbv = 2, kConstants1 = 3, kRootUav = 4;
    const ddi::DescriptorRange range = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
    std::vector<ddi::RootParameter> parameters(5);
    parameters[kTable].type = ddi::RootParameterType::DescriptorTable;
    parameters[kTable].table = {1, &range};
    parameters[kConstants0].type = ddi::RootParameterType::Constants;
    parameters[kConstants0].constants = {0, 0, 2};
    parameters[kRootCbv].type = ddi::RootParameterType::Cbv;
    parameters[kRootCbv].descriptor = {2, 0};
    parameters[kConstants1].type = ddi::RootParameterType::Constants;
    parameters[kConstants1].constants = {1, 0, 8};
    parameters[kRootUav].type = ddi::RootParameterType::Uav;
    parameters[kRootUav].descriptor = {1, 0};
    const ddi::RootSignatureHandle signature = rig.CreateRootSignature(parameters);
    const std::vector<uint32_t> code = dxbc::Assemble(kSpillingShader);
    const ddi::PipelineHandle pipeline = rig.CreateComputePipeline(code, signature);

    // u0, u1 and, behind them, the constant buffer.
    const test::ComputeRig::Buffer buffer = rig.CreateBuffer(3 * kBufferBytes);
    ASSERT_NE(buffer.address, 0u);
    const uint64_t constantBuffer = buffer.address + 2 * kBufferBytes;
    const uint32_t buffered[4] = {0xB0, 0xB1, 0xB2, 0xB3};
    kernel.Memory().WriteBytes(constantBuffer, buffered, sizeof buffered);
    rig.CreateViewHeap(4);
    ASSERT_EQ(CreateFirstBufferView(rig, buffer), kOk);

    const uint32_t more[8] = {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800};
    auto record = [&](ddi::PipelineHandle bound) {
        return [&, bound](sim::RuntimeCommandList& list) {
            const ddi::DescriptorHeapHandle heaps[] = {rig.ViewHeap()};
            list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
            list.Call(&CommandListTable::setComputeRootSignature, signature);
            list.Call(&CommandListTable::setPipelineState, bound);
            list.Call(&CommandListTable::setComputeRootTable, kTable, rig.GpuDescriptor(0));
            list.Call(&CommandListTable::setComputeRootConstants, kConstants0, kConstants, 2u, 0u);
            list.Call(&CommandListTable::setComputeRootConstantBuffer, kRootCbv, constantBuffer);
            // In two calls, the second at an offset inside the parameter.
            list.Call(&CommandListTable::setComputeRootConstants, kConstants1, more, 5u, 0u);
            list.Call(&CommandListTable::setComputeRootConstants, kConstants1, more + 5, 3u, 5u);
            list.Call(&CommandListTable::setComputeRootUnorderedAccess, kRootUav, buffer.address + kBufferBytes);
            list.Call(&CommandListTable::dispatch, kGroups[0], kGroups[1], kGroups[2]);
        };
    };
    EXPECT_TRUE(rig.Run(record(pipeline)).empty());
    EXPECT_EQ(kernel.Fault().value_or(""), "");

    // User data hold the table's address, the first constants and the constant buffer's address, but neither the
    // spilled constants nor the root buffer's address.
    const std::vector<uint32_t> userData = ComputeUserData(kernel, queueCase.node);
    auto holds = [&](std::vector<uint32_t> words) { return Holds(userData, words); };
    EXPECT_TRUE(holds({Low32(rig.GpuDescriptor(0)), High32(rig.GpuDescriptor(0))}));
    EXPECT_TRUE(holds({kConstants[0], kConstants[1]}));
    EXPECT_TRUE(holds({Low32(constantBuffer)}));
    EXPECT_FALSE(holds({more[7]}));
    EXPECT_FALSE(holds({Low32(buffer.address + kBufferBytes)}));

    const reference::Bindings expected = ReferenceRun(code, more, buffered);
    ExpectReferenceMemory(kernel, buffer.address, expected);

    // Saved, loaded at other addresses, and run after the first is destroyed, the pipeline leaves the same in the
    // cleared buffers.
    std::vector<uint8_t> bytes;
    ASSERT_NO_FATAL_FAILURE(SavePipeline(device, pipeline, bytes));
    const uint64_t programBefore = kernel.Register(queueCase.node, kProgramAddressLow).value_or(0);
    auto storage = std::make_unique<std::byte[]>(64);
    const ddi::PipelineHandle loaded{storage.get()};
    ASSERT_EQ(device.Call(&DeviceTable::loadPipeline, 0u, bytes.size(), bytes.data(), loaded, 0u), kOk);
    device.Call(&DeviceTable::destroyPipeline, pipeline);
    const std::vector<uint8_t> zeros(2 * kBufferBytes, 0);
    kernel.Memory().WriteBytes(buffer.address, zeros.data(), zeros.size());
    EXPECT_TRUE(rig.Run(record(loaded)).empty());
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    EXPECT_NE(kernel.Register(queueCase.node, kProgramAddressLow).value_or(0), programBefore);
    ExpectReferenceMemory(kernel, buffer.address, expected);
    device.Call(&DeviceTable::destroyPipeline, loaded);
    EXPECT_TRUE(device.TakeErrors().empty());
}

}  // namespace
}  // namespace yub
