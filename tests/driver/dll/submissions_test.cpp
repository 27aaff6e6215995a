/*
 * Records a dozen small compute lists once, then submits them 2000 times in pseudo-random groups
 * and compares what the GPU logged with what the CPU expected. Each list dispatches one thread
 * that appends the list's own number to a shared buffer, whose first word counts the runs. The CPU
 * builds the same sequence in a vector as it fills each call. The log is read back only after a
 * fence wait that follows the last call.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/driver/dll/table_fixture.h"
#include "tools/dxbc/assembler.h"

// Submissions through the queue table: each list that a call names runs once, in the order the calls name them, however
// the lists are grouped, repeated or chained.
namespace yub {
namespace {

using ddi::CommandListTable;
using test::TableDevice;

// One thread takes the next place of the log from the counter in word 0 and writes its list's number there.
constexpr char kLogShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_temps 1
    dcl_thread_group 1, 1, 1
    imm_atomic_iadd r0.x, U0[0], l(0), l(1)
    iadd r0.x, r0.x, l(1)
    ishl r0.x, r0.x, l(2)
    store_raw U0[0].x, r0.x, CB0[0][0].x
    ret)";

constexpr uint32_t kConstantsParameter = 0;
constexpr uint32_t kLogParameter = 1;
constexpr uint32_t kLists = 12;
constexpr uint32_t kSubmissions = 2000;
// Numbers run from 0x100 to 0x10b, so a zero left in the log can't pass for a list's number.
constexpr uint32_t kFirstNumber = 0x100;

class Submissions : public test::TableTest {};

TEST_F(Submissions, TwoThousandInVaryingOrderEachRunOnceAndInOrder) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(adapter.Open(runtime_.OpenAdapterEntry()), kOk);
    {
        // The inner scope destroys the device, and with it all that it made, while the adapter is
        // still open.
        TableDevice device(adapter);
        ASSERT_EQ(device.Create(), kOk);
        std::vector<ddi::RootParameter> parameters(2);
        parameters[kConstantsParameter].type = ddi::RootParameterType::Constants;
        parameters[kConstantsParameter].constants = {0, 0, 1};
        parameters[kLogParameter].type = ddi::RootParameterType::Uav;
        parameters[kLogParameter].descriptor = {0, 0};
        const ddi::RootSignatureHandle signature = device.CreateRootSignature(parameters);
        ASSERT_TRUE(signature);
        const ddi::PipelineHandle pipeline = device.CreateComputePipeline(dxbc::Assemble(kLogShader), signature);
        ASSERT_TRUE(pipeline);
        // One counter word and one word per run, 8004 bytes. The first run reads 0 and writes at
        // byte (0 + 1) << 2 = 4; the last reads 1999 and writes at byte 8000, the last word.
        const ddi::ResourceHandle log = device.CreateBuffer(4 * (kSubmissions + 1));
        ASSERT_TRUE(log);
        const uint64_t address = device.AddressOf(log);
        const std::vector<uint32_t> zeros(kSubmissions + 1, 0);
        // The shader derives its write offset from the counter, so that word must be zero before
        // the first run.
        device.Kernel().Memory().WriteBytes(address, zeros.data(), zeros.size() * 4);

        const uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
        const ddi::QueueHandle queue = device.CreateQueue(queueFlags);
        ASSERT_TRUE(queue);
        std::vector<ddi::CommandListHandle> lists;
        for (uint32_t i = 0; i < kLists; ++i) {
            const ddi::CommandAllocatorHandle allocator = device.CreateAllocator(queueFlags);
            ASSERT_TRUE(allocator);
            sim::RuntimeCommandList& list = device.CreateList(allocator, ddi::CommandListType::Direct, queueFlags);
            list.Call(&CommandListTable::setComputeRootSignature, signature);
            list.Call(&CommandListTable::setPipelineState, pipeline);
            list.Call(&CommandListTable::setComputeRootUnorderedAccess, kLogParameter, address);
            list.Call(&CommandListTable::setComputeRootConstant, kConstantsParameter, kFirstNumber + i, 0u);
            list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
            list.Call(&CommandListTable::close);
            ASSERT_TRUE(list.TakeErrors().empty());
            lists.push_back(list.Handle());
        }

        // Calls of one to four lists, some naming a list twice, whose chains differ from call to call.
        std::mt19937 random(11);
        std::vector<uint32_t> expected;
        while (expected.size() < kSubmissions) {
            // The cap makes the total land exactly on kSubmissions: with 1998 runs expected and a
            // draw of 4, the last call takes 2.
            const size_t count = std::min<size_t>(1 + random() % 4, kSubmissions - expected.size());
            std::vector<ddi::CommandListHandle> call;
            for (size_t i = 0; i < count; ++i) {
                const uint32_t index = random() % kLists;
                call.push_back(lists[index]);
                expected.push_back(kFirstNumber + index);
            }
            ASSERT_EQ(device.QueueTable().executeCommandLists(queue, static_cast<uint32_t>(count), call.data()), kOk);
        }
        // An empty submission adds nothing to the log; it is here for the fence that the helper
        // signals and waits on before the read.
        ASSERT_EQ(device.ExecuteAndWait(queue, test::kUniversalNode, {}), kOk);
        ASSERT_EQ(device.Kernel().Fault().value_or(""), "");
        const std::vector<uint32_t> written = device.Read<uint32_t>(address, kSubmissions + 1);
        EXPECT_EQ(written[0], kSubmissions);
        // Two different lists run in swapped order leave the counter right and show up only here.
        EXPECT_EQ(std::vector<uint32_t>(written.begin() + 1, written.end()), expected);
        EXPECT_TRUE(device.Device().TakeErrors().empty());
    }
    // The fixture's destructor compares live heap blocks, so the adapter closes before the test
    // body ends.
    adapter.Close();
}

}  // namespace
}  // namespace yub
