#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "support/bits.h"
#include "tests/driver/dll/table_fixture.h"
#include "tests/support/reference/interpreter.h"
#include "tools/dxbc/program.h"

// Through the tables alone: a shader that keeps an indexed array in scratch memory runs once the queue has grown its
// scratch ring, and barriers write the flushes their states need.
namespace yub {
namespace {

using ddi::CommandListTable;
using packets::Opcode;
using test::TableDevice;
namespace reference = test::reference;

// The indexed array lives in scratch memory, too large to be kept in registers: every thread fills it with its own
// values and reads one back.
constexpr char kScratchShader[] = R"(cs_5_0
    dcl_uav_raw u0
    dcl_input vThreadID.x
    dcl_temps 2
    dcl_indexableTemp x0[128], 4
    dcl_thread_group 64, 1, 1
    mov r0.x, l(0)
    loop
      uge r0.y, r0.x, l(128)
      breakc_nz r0.y
      imad r1.x, r0.x, l(3), vThreadID.x
      mov x0[r0.x + 0].x, r1.x
      iadd r0.x, r0.x, l(1)
    endloop
    and r0.z, vThreadID.x, l(127)
    mov r1.x, x0[r0.z + 0].x
    ishl r0.w, vThreadID.x, l(2)
    store_raw u0.x, r0.w, r1.x
    ret)";

constexpr uint32_t kGroups = 4;
constexpr uint32_t kThreads = kGroups * 64;
constexpr uint32_t kBufferBytes = kThreads * 4;
// The register that says how the compute scratch ring is divided among waves: waves, then 1 KB units per wave.
constexpr uint32_t kComputeScratchRing = packets::kComputeScratchRing;

struct QueueCase {
    const char* name;
    ddi::QueueFlag flags;
    uint32_t node;
};
constexpr QueueCase kQueues[] = {{"Direct", ddi::QueueFlag::Direct, test::kUniversalNode},
                                 {"Compute", ddi::QueueFlag::Compute, test::kComputeNode}};

// A device on the adapter of the model, with an allocator and a queue of the case's flags.
class RingsAndBarriers : public test::TableTest,
                         public testing::WithParamInterface<std::tuple<sim::AdapterModel, QueueCase>> {
protected:
    void SetUp() override {
        ASSERT_EQ(adapter_.Open(runtime_.OpenAdapterEntry()), kOk);
        device_ = std::make_unique<TableDevice>(adapter_);
        ASSERT_EQ(device_->Create(), kOk);
        allocator_ = device_->CreateAllocator(QueueFlags());
        queue_ = device_->CreateQueue(QueueFlags());
        ASSERT_TRUE(allocator_ && queue_);
    }
    void TearDown() override {
        device_.reset();
        adapter_.Close();
    }

    const QueueCase& Queue() const { return std::get<1>(GetParam()); }
    uint32_t QueueFlags() const { return ToUnderlying(Queue().flags); }
    sim::RuntimeCommandList& NewList() {
        return device_->CreateList(allocator_, ddi::CommandListType::Direct, QueueFlags());
    }
    // Closes the list and runs it on the queue; with a trace, the packets that ran.
    void Submit(sim::RuntimeCommandList& list, std::vector<sim::DecodedPacket>* trace = nullptr) {
        test::Submit(*device_, queue_, list, trace, Queue().node);
    }

    sim::RuntimeAdapter adapter_{std::get<0>(GetParam())};
    std::unique_ptr<TableDevice> device_;
    ddi::CommandAllocatorHandle allocator_{};
    ddi::QueueHandle queue_{};
};

INSTANTIATE_TEST_SUITE_P(, RingsAndBarriers,
                         testing::Combine(testing::ValuesIn(sim::kAdapterModels), testing::ValuesIn(kQueues)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

std::vector<ddi::RootParameter> OneRootUav() {
    std::vector<ddi::RootParameter> parameters(1);
    parameters[0].type = ddi::RootParameterType::Uav;
    parameters[0].descriptor = {0, 0};
    return parameters;
}

TEST_P(RingsAndBarriers, AShaderThatSpillsToScratchRunsAsTheInterpreterRunsIt) {
    TableDevice& device = *device_;
    const ddi::RootSignatureHandle signature = device.CreateRootSignature(OneRootUav());
    ASSERT_TRUE(signature);
    const std::vector<uint32_t> code = dxbc::Assemble(kScratchShader);
    const ddi::PipelineHandle pipeline = device.CreateComputePipeline(code, signature);
    ASSERT_TRUE(pipeline);
    const ddi::ResourceHandle buffer = device.CreateBuffer(kBufferBytes);
    ASSERT_TRUE(buffer);
    const uint64_t address = device.AddressOf(buffer);

    // Twice: the second list finds the ring large enough.
    for (int run = 0; run < 2; ++run) {
        sim::RuntimeCommandList& list = NewList();
        list.Call(&CommandListTable::setComputeRootSignature, signature);
        list.Call(&CommandListTable::setPipelineState, pipeline);
        list.Call(&CommandListTable::setComputeRootUnorderedAccess, 0u, address);
        list.Call(&CommandListTable::dispatch, kGroups, 1u, 1u);
        ASSERT_NO_FATAL_FAILURE(Submit(list));
    }

    const std::optional<uint32_t> ring = device.Kernel().Register(Queue().node, kComputeScratchRing);
    ASSERT_TRUE(ring);
    EXPECT_GT(*ring & 0xFFF, 0u);
    EXPECT_GT(*ring >> 12, 0u);

    reference::Bindings bindings;
    reference::Resource words;
    words.words.assign(kThreads, reference::Value());
    bindings.uavs[{0, 0}] = words;
    const reference::Outcome outcome =
        reference::RunCompute(dxbc::Decode(code), bindings, std::array<uint32_t, 3>{kGroups, 1, 1});
    ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
    const std::vector<uint32_t> written = device.Read<uint32_t>(address, kThreads);
    const std::vector<reference::Value>& wanted = bindings.uavs.at({0, 0}).words;
    for (uint32_t i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(wanted[i].Allows(written[i])) << "word " << i << ": " << written[i];
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

// The packets of the trace from the first of the opcode on, without the fillers.
std::vector<sim::DecodedPacket> Of(const std::vector<sim::DecodedPacket>& trace,
                                   std::initializer_list<Opcode> opcodes) {
    std::vector<sim::DecodedPacket> out;
    for (const sim::DecodedPacket& packet : trace) {
        if (std::ranges::find(opcodes, packet.opcode) != opcodes.end()) {
            out.push_back(packet);
        }
    }
    return out;
}

TEST_P(RingsAndBarriers, BarriersWriteTheFlushesThatTheirStatesNeed) {
    TableDevice& device = *device_;
    const ddi::ResourceHandle buffer = device.CreateBuffer(0x10000);
    ASSERT_TRUE(buffer);
    const uint64_t address = device.AddressOf(buffer);

    enum State : uint32_t { UnorderedAccess = 0x8, NonPixelShaderResource = 0x40, CopySource = 0x800 };
    struct BarrierCase {
        const char* what;
        ddi::ResourceBarrier barrier;
        // The event words of the partial flushes and, when not 0, the cache actions of the synchronisation.
        std::vector<uint32_t> events;
        uint32_t cacheActions;
    };
    const BarrierCase cases[] = {
        {"writes by shaders, then reads by them",
         {ddi::BarrierType::Transition, 0, buffer, ddi::kAllSubresources, UnorderedAccess, NonPixelShaderResource},
         {0x410, 0x40F, 0x407},
         0x8C00000},
        {"one read state for another of a buffer",
         {ddi::BarrierType::Transition, 0, buffer, 0, NonPixelShaderResource, CopySource},
         {},
         0},
        {"unordered access", {ddi::BarrierType::UnorderedAccess, 0, buffer, 0, 0, 0}, {0x407, 0x40F, 0x410}, 0xC00000},
    };
    const bool computeQueue = Queue().flags == ddi::QueueFlag::Compute;
    for (const BarrierCase& barrierCase : cases) {
        SCOPED_TRACE(barrierCase.what);
        sim::RuntimeCommandList& list = NewList();
        list.Call(&CommandListTable::resourceBarriers, 1u, &barrierCase.barrier);
        std::vector<sim::DecodedPacket> trace;
        ASSERT_NO_FATAL_FAILURE(Submit(list, &trace));

        // The preamble starts the pipeline statistics; the barrier's own events follow it.
        std::vector<uint32_t> events;
        for (const sim::DecodedPacket& packet : Of(trace, {Opcode::EventWrite})) {
            if (packet.body[0] != 25) {
                events.push_back(packet.body[0]);
            }
        }
        std::vector<uint32_t> wanted = barrierCase.events;
        if (computeQueue) {
            // A compute list has no vertex or pixel work to wait for.
            std::erase_if(wanted, [](uint32_t event) { return event != 0x407; });
        }
        // The compute preamble's partial flush after a ring growth is not the barrier's.
        if (computeQueue && !events.empty() && events.front() == 0x407 && events.size() > wanted.size()) {
            events.erase(events.begin());
        }
        EXPECT_EQ(events, wanted);

        std::vector<sim::DecodedPacket> syncs = Of(trace, {Opcode::SurfaceSync, Opcode::AcquireMem});
        // The compute preamble makes the caches coherent before every list.
        if (computeQueue && !syncs.empty()) {
            syncs.erase(syncs.begin());
        }
        if (barrierCase.cacheActions == 0) {
            EXPECT_TRUE(syncs.empty());
            continue;
        }
        ASSERT_EQ(syncs.size(), 1u);
        constexpr uint32_t kExtraAction = 1u << 18;
        EXPECT_EQ(syncs[0].body[0] & ~(kExtraAction | 1u << 31), barrierCase.cacheActions);
        // A compute list synchronises the whole address range.
        if (!computeQueue && barrierCase.barrier.type == ddi::BarrierType::Transition) {
            EXPECT_EQ(syncs[0].body[2], static_cast<uint32_t>(address >> 8));
            EXPECT_EQ(syncs[0].body[1], 0x10000u >> 8);
        }
    }
    EXPECT_TRUE(device.Device().TakeErrors().empty());
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

class Fences : public test::TableTest {};

// The runtime signals its fences on the queue's context after the lists and waits for them on the CPU; the driver's
// fence object only keeps the values it was made with.
TEST_F(Fences, RiseAfterTheQueuesWorkAndCpuWaitsReturn) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        const ddi::FenceEntry entries[] = {{5, 0, 0}, {9, 0, ddi::FenceEntry::kFlag}};
        const ddi::FenceDesc desc = {2, entries};
        test::Storage fence;
        ASSERT_EQ(device.Call(&ddi::DeviceTable::calcFenceSize, &desc), sizeof(void*));
        ASSERT_EQ(device.Call(&ddi::DeviceTable::createFence, fence.As<ddi::FenceHandle>(), &desc), kOk);
        const ddi::FenceDesc empty = {0, entries};
        test::Storage refused;
        EXPECT_EQ(device.Call(&ddi::DeviceTable::createFence, refused.As<ddi::FenceHandle>(), &empty), kFail);

        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
        const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
        const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
        ASSERT_TRUE(allocator && queue);
        const ddi::ResourceHandle buffer = device.CreateBuffer(4096);
        ASSERT_TRUE(buffer);
        for (uint64_t value = 1; value <= 3; ++value) {
            sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
            const ddi::ResourceBarrier barrier = {ddi::BarrierType::UnorderedAccess, 0, buffer, 0, 0, 0};
            list.Call(&CommandListTable::resourceBarriers, 1u, &barrier);
            list.Call(&CommandListTable::close);
            const ddi::CommandListHandle lists[] = {list.Handle()};
            ASSERT_EQ(device.QueueTable().executeCommandLists(queue, 1, lists), kOk);
        }
        const std::optional<ddi::ContextHandle> context = device.Kernel().NewestContext(test::kUniversalNode);
        ASSERT_TRUE(context);
        ddi::CreateMonitoredFenceArgs monitored{};
        monitored.gpuMask = 1;
        ASSERT_EQ(device.Kernel().CreateMonitoredFence(monitored), kOk);
        for (uint64_t value = 1; value <= 3; ++value) {
            const ddi::SignalFromGpuArgs signal = {
                .count = 1, .fences = &monitored.fence, .contextCount = 1, .contexts = &*context, .values = &value};
            ASSERT_EQ(device.Kernel().SignalFromGpu(signal), kOk);
            const ddi::WaitFromCpuArgs wait = {.count = 1, .fences = &monitored.fence, .values = &value};
            ASSERT_EQ(device.Kernel().WaitFromCpu(wait), kOk);
            EXPECT_EQ(*monitored.cpuAddress, value);
        }
        const ddi::DestroySyncObjectArgs destroy{monitored.fence};
        EXPECT_EQ(device.Kernel().DestroySyncObject(destroy), kOk);
        EXPECT_EQ(device.Kernel().Fault().value_or(""), "");
        device.Call(&ddi::DeviceTable::destroyFence, fence.As<ddi::FenceHandle>());
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

class DmaCopies : public test::TableTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, DmaCopies, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Buffer copies of a copy list run on the copy engine and leave what memcpy leaves: whole buffers, runs inside them
// at any offset, and runs longer than one packet moves.
TEST_P(DmaCopies, OfBuffersEqualMemcpy) {
    sim::RuntimeAdapter adapter(GetParam());
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        constexpr uint32_t kBytes = 0x500000;
        const ddi::ResourceHandle source = device.CreateBuffer(kBytes, 0);
        const ddi::ResourceHandle destination = device.CreateBuffer(kBytes, 0);
        ASSERT_TRUE(source && destination);
        const uint64_t from = device.AddressOf(source);
        const uint64_t to = device.AddressOf(destination);
        std::vector<uint8_t> data(kBytes);
        for (uint32_t i = 0; i < kBytes; ++i) {
            data[i] = static_cast<uint8_t>(i * 7 + i / 251);
        }
        device.Kernel().Memory().WriteBytes(from, data.data(), data.size());
        std::vector<uint8_t> expected(kBytes, 0);
        device.Kernel().Memory().WriteBytes(to, expected.data(), expected.size());

        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Copy);
        const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
        const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
        ASSERT_TRUE(allocator && queue);
        struct Run {
            uint64_t to;
            uint64_t from;
            uint64_t bytes;
        };
        // The family-110 engine moves dwords: its runs are whole dwords.
        const bool dwords = GetParam().family == 110;
        const std::vector<Run> runs = {{0, 0, kBytes},
                                       {100, dwords ? 4096u : 4099u, dwords ? 4000u : 4001u},
                                       {0x200000, 0x10, 0x480000 - 0x200000},
                                       {kBytes - 8, 0, 8}};
        for (const Run& run : runs) {
            sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
            list.Call(&CommandListTable::copyBufferRegion, destination, run.to, source, run.from, run.bytes);
            list.Call(&CommandListTable::close);
            EXPECT_TRUE(list.TakeErrors().empty());
            ASSERT_EQ(device.ExecuteAndWait(queue, test::kCopyNode, {list.Handle()}), kOk);
            ASSERT_EQ(device.Kernel().Fault().value_or(""), "");
            std::memcpy(expected.data() + run.to, data.data() + run.from, run.bytes);
            ASSERT_TRUE(device.Read<uint8_t>(to, kBytes) == expected)
                << "after copying " << run.bytes << " bytes from " << run.from << " to " << run.to;
        }
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    adapter.Close();
}

}  // namespace
}  // namespace yub
