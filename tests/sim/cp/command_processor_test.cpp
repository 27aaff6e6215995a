#include <gtest/gtest.h>

#include <vector>

#include "sim/cp/command_processor.h"
#include "tests/sim/cp/stream_builder.h"

namespace yub::sim {
namespace {

using packets::Opcode;
using packets::Type3Header;

class CommandProcessorTest : public testing::Test {
protected:
    GpuMemory memory;
    uint64_t buffer = memory.Allocate(4096);
    CommandProcessor processor{memory};
};

std::vector<uint32_t> WriteData(uint64_t address, std::initializer_list<uint32_t> data) {
    std::vector<uint32_t> words = {Type3Header(Opcode::WriteData, static_cast<uint32_t>(data.size()) + 4),
                                   packets::kWriteDataDestination(ToUnderlying(packets::DataDestination::Memory)),
                                   Low32(address), High32(address)};
    words.insert(words.end(), data);
    return words;
}

std::vector<uint32_t> IndirectBuffer(uint64_t address, uint32_t dwords, bool chain) {
    return {Type3Header(Opcode::IndirectBuffer, 4), Low32(address), High32(address),
            packets::kIndirectDwords(dwords) | packets::kIndirectChain(chain) | packets::kIndirectValid(true)};
}

TEST_F(CommandProcessorTest, FollowsCallsAndChainsAndSkipsFillers) {
    const uint64_t called = memory.Upload(WriteData(buffer, {1}));
    std::vector<uint32_t> tail = WriteData(buffer + 4, {2});
    const uint64_t chained = memory.Upload(tail);
    std::vector<uint32_t> stream = {packets::kType2Filler, packets::kShortNop};
    for (const auto& part :
         {IndirectBuffer(called, 5, false), IndirectBuffer(chained, 5, true), WriteData(buffer, {9})}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(processor.Execute(stream)) << processor.Fault().value_or("");
    EXPECT_EQ(memory.Read<uint32_t>(buffer), 1u) << "what follows a chain does not run";
    EXPECT_EQ(memory.Read<uint32_t>(buffer + 4), 2u);
}

// A called buffer may call one more, as a list calls a pipeline's command image; a third level stops the processor.
TEST_F(CommandProcessorTest, CallsNestTwoDeep) {
    const uint64_t inner = memory.Upload(WriteData(buffer, {7}));
    const uint64_t middle = memory.Upload(IndirectBuffer(inner, 5, false));
    ASSERT_TRUE(processor.Execute(IndirectBuffer(middle, 4, false))) << processor.Fault().value_or("");
    EXPECT_EQ(memory.Read<uint32_t>(buffer), 7u);
    const uint64_t outer = memory.Upload(IndirectBuffer(middle, 4, false));
    CommandProcessor fresh(memory);
    EXPECT_FALSE(fresh.Execute(IndirectBuffer(outer, 4, false)));
}

// The image of shader register r lies at dword r of the block; a range that leaves the block stops the processor.
TEST_F(CommandProcessorTest, LoadsShaderRegistersFromTheImageInMemory) {
    const uint64_t block = memory.Upload(std::vector<uint32_t>{0, 0, 0, 0, 0, 0x11, 0x22, 0x33});
    const std::vector<uint32_t> stream = {
        Type3Header(Opcode::LoadShaderRegisters, 7), Low32(block), High32(block), 0, 0, 5, 2};
    ASSERT_TRUE(processor.Execute(stream)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kShaderRegBase + 5), 0x11u);
    EXPECT_EQ(processor.Register(packets::kShaderRegBase + 6), 0x22u);
    EXPECT_EQ(processor.Register(packets::kShaderRegBase + 7), std::nullopt);

    const std::vector<uint32_t> beyond = {Type3Header(Opcode::LoadShaderRegisters, 5), Low32(block), High32(block), 7,
                                          2};
    EXPECT_FALSE(processor.Execute(beyond));
}

// A load of a group that the context control shadows takes its memory as the group's shadow: the registers go
// back into it at the end of the submission, and a later load brings back only what it holds. Loads of other
// groups read their memory whole.
TEST_F(CommandProcessorTest, ShadowedRegistersComeBackFromTheirMemory) {
    const uint64_t shadow = memory.Upload(std::vector<uint32_t>(0x20, 0));
    const uint32_t context = ToUnderlying(packets::RegisterGroup::Context);
    const std::vector<uint32_t> control = {Type3Header(Opcode::ContextControl, 3), context, 1u << 31 | context};
    const std::vector<uint32_t> load = {Type3Header(Opcode::LoadContextRegisters, 5), Low32(shadow), High32(shadow),
                                        0x10, 2};
    std::vector<uint32_t> first = control;
    first.insert(first.end(), load.begin(), load.end());
    for (const uint32_t word : {Type3Header(Opcode::SetContextReg, 3), 0x10u, 5u}) {
        first.push_back(word);
    }
    ASSERT_TRUE(processor.Execute(first)) << processor.Fault().value_or("");
    EXPECT_EQ(memory.Read<uint32_t>(shadow + 0x10 * 4), 5u);
    EXPECT_EQ(memory.Read<uint32_t>(shadow + 0x11 * 4), 0u);

    // The shadow follows the register in later submissions; a load brings back what the memory holds, and leaves
    // the register that was never written unwritten.
    ASSERT_TRUE(processor.Execute(std::vector<uint32_t>{Type3Header(Opcode::SetContextReg, 3), 0x10, 9}));
    EXPECT_EQ(memory.Read<uint32_t>(shadow + 0x10 * 4), 9u);
    memory.Write(shadow + 0x10 * 4, uint32_t{8});
    std::vector<uint32_t> next = control;
    next.insert(next.end(), load.begin(), load.end());
    ASSERT_TRUE(processor.Execute(next)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kContextRegBase + 0x10), 8u);
    EXPECT_EQ(processor.Register(packets::kContextRegBase + 0x11), std::nullopt);

    // A context control that shadows nothing: the load reads its memory whole.
    memory.Write(shadow + 0x11 * 4, uint32_t{7});
    std::vector<uint32_t> plain = {Type3Header(Opcode::ContextControl, 3), 1u << 31 | context, 0};
    plain.insert(plain.end(), load.begin(), load.end());
    ASSERT_TRUE(processor.Execute(plain)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kContextRegBase + 0x11), 7u);
}

TEST_F(CommandProcessorTest, KeepsRegistersAndWaitsOnlyForWhatIsThere) {
    const std::vector<uint32_t> stream = {Type3Header(Opcode::SetContextReg, 4),
                                          0x10,
                                          5,
                                          6,
                                          Type3Header(Opcode::WaitRegMem, 7),
                                          packets::kWaitFunction(packets::WaitFunction::Equal),
                                          packets::kDepthTarget.stencilInfo,
                                          0,
                                          6,
                                          0xFF,
                                          10};
    ASSERT_TRUE(processor.Execute(stream)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kDepthTarget.zInfo), 5u);
    EXPECT_EQ(processor.Register(packets::kDepthTarget.stencilInfo), 6u);
}

std::vector<uint32_t> EventReport(packets::EventType event, uint64_t address) {
    return {Type3Header(Opcode::EventWrite, 4), packets::kEventType(ToUnderlying(event)), Low32(address),
            High32(address)};
}

// The reports copy the counters as they stand; an absent back end leaves its part as it was.
TEST(CommandProcessorCounters, ReportsCopyTheCountersTheyName) {
    GpuMemory memory;
    const uint64_t buffer = memory.Allocate(4096);
    CommandProcessor processor(memory, {.backendMask = 0b101});
    PipelineCounters& counters = processor.Counters();
    counters.passedSamples = {7, 8, 9};
    for (uint32_t i = 0; i < PipelineCounters::kPipelineStatistics; ++i) {
        counters.pipelineStatistics[i] = 100 + i;
    }
    counters.streamOut[0] = {5, 4};
    counters.streamOut[2] = {3, 3};
    memory.Write(buffer + 16, uint64_t{0x1234});
    std::vector<uint32_t> stream;
    for (const auto& part : {EventReport(packets::EventType::SampleOcclusionCounts, buffer),
                             EventReport(packets::EventType::SamplePipelineStats, buffer + 256),
                             EventReport(packets::EventType::SampleStreamOutStats, buffer + 512),
                             EventReport(packets::EventType::SampleStreamOutStats2, buffer + 528),
                             std::vector<uint32_t>{Type3Header(Opcode::CopyData, 6),
                                                   packets::kCopySource(ToUnderlying(packets::DataSource::GpuClock)) |
                                                       packets::kCopyDestination(1) | packets::kCopyCount64(true),
                                                   0, 0, Low32(buffer + 600), High32(buffer + 600)}}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(processor.Execute(stream)) << processor.Fault().value_or("");
    constexpr uint64_t kValid = uint64_t{1} << 63;
    EXPECT_EQ(memory.Read<uint64_t>(buffer), 7 | kValid);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 16), 0x1234u);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 32), 9 | kValid);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 256), 100u);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 256 + 80), 110u);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 512), 5u);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 520), 4u);
    EXPECT_EQ(memory.Read<uint64_t>(buffer + 528), 3u);
    EXPECT_NE(memory.Read<uint64_t>(buffer + 600), 0u);

    EXPECT_FALSE(processor.Execute(EventReport(packets::EventType::CacheFlush, buffer)));
}

// Each stream breaks one rule, and stops the processor.
TEST_F(CommandProcessorTest, StopsAtWhatItCannotTakeForCertain) {
    struct Case {
        const char* what;
        std::vector<uint32_t> stream;
    };
    const Case cases[] = {
        {"an unknown word", {0x12345678}},
        {"a truncated packet", {Type3Header(Opcode::NumInstances, 4), 1}},
        {"a packet of the wrong size", {Type3Header(Opcode::NumInstances, 3), 1, 2}},
        {"reserved header bits", {Type3Header(Opcode::NumInstances, 2) | 4, 1}},
        {"a write outside any allocation", WriteData(buffer + 4096, {1})},
        {"a write running off its allocation", WriteData(buffer + 4092, {1, 2})},
        {"a register outside its space", {Type3Header(Opcode::SetContextReg, 3), 0x2000, 1}},
        {"a read of a register never written",
         {Type3Header(Opcode::WaitRegMem, 7), packets::kWaitFunction(packets::WaitFunction::Equal), 0x9999, 0, 0, 0,
          10}},
        {"a wait that never ends",
         {Type3Header(Opcode::WaitRegMem, 7),
          packets::kWaitFunction(packets::WaitFunction::Equal) | packets::kWaitSpace(packets::WaitSpace::Memory),
          Low32(buffer), High32(buffer), 0xDEAD, 0xFFFFFFFF, 10}},
        {"an indirect buffer outside memory", IndirectBuffer(0x1000, 16, false)},
        {"a constant-engine packet", {Type3Header(Opcode::IncrementCeCounter, 2), 1}},
    };
    memory.Write<uint32_t>(buffer, 0);
    for (const Case& c : cases) {
        CommandProcessor fresh(memory);
        EXPECT_FALSE(fresh.Execute(c.stream)) << c.what;
        EXPECT_TRUE(fresh.Fault()) << c.what;
        EXPECT_FALSE(fresh.Execute(WriteData(buffer, {1}))) << "a stopped processor runs nothing more";
    }
}

std::vector<uint32_t> RegisterOffset(uint32_t firstRegister, uint32_t offset, uint32_t high, bool compute = true) {
    return {Type3Header(Opcode::SetShaderRegOffset, 4) | packets::kShaderTypeCompute(compute),
            firstRegister - packets::kShaderRegBase, offset, high};
}

// A register-offset packet sets its first register to the low half of the address of the buffer that holds it plus
// the offset, and the next to the high word over the address's bits 32-47, as a buffer's first two words hold a
// pointer; in a called buffer the offset counts from that buffer. A packet that names a register
// outside the shader space, sets bits beyond its fields, or lies in words that have no GPU address stops the
// processor.
TEST_F(CommandProcessorTest, RegisterOffsetsCountFromTheBufferThatHoldsThem) {
    constexpr uint32_t kUser = packets::kShaderRegBase + 0x240;
    std::vector<uint32_t> called = RegisterOffset(kUser + 2, 0x3FFFFC, 7 << 16, false);
    const uint64_t inner = memory.Upload(called);
    std::vector<uint32_t> outer = RegisterOffset(kUser, 0x40, 16 << 16);
    const std::vector<uint32_t> call = IndirectBuffer(inner, 4, false);
    outer.insert(outer.end(), call.begin(), call.end());
    const uint64_t at = memory.Upload(outer);
    ASSERT_TRUE(processor.ExecuteAt(at, static_cast<uint32_t>(outer.size()))) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(kUser), Low32(at + 0x40));
    EXPECT_EQ(processor.Register(kUser + 1), 16u << 16 | High32(at + 0x40));
    EXPECT_EQ(processor.Register(kUser + 2), Low32(inner + 0x3FFFFC));
    EXPECT_EQ(processor.Register(kUser + 3), 7u << 16 | High32(inner + 0x3FFFFC));
    EXPECT_EQ(processor.Register(kUser + 4), std::nullopt);

    const std::pair<const char*, std::vector<uint32_t>> broken[] = {
        {"the last shader register", RegisterOffset(packets::kShaderRegEnd - 1, 0, 0)},
        {"a register dword with an index", {Type3Header(Opcode::SetShaderRegOffset, 4), 1u << 28 | 0x40, 0, 0}},
        {"an offset of 23 bits", RegisterOffset(kUser, 1u << 22, 0)},
        {"a high word below bit 16", RegisterOffset(kUser, 0, 1)},
        {"a short packet", {Type3Header(Opcode::SetShaderRegOffset, 3), 0x40, 0}},
    };
    for (const auto& [what, words] : broken) {
        CommandProcessor fresh(memory);
        EXPECT_FALSE(fresh.ExecuteAt(memory.Upload(words), static_cast<uint32_t>(words.size()))) << what;
        EXPECT_EQ(fresh.Register(kUser), std::nullopt) << what;
    }
    CommandProcessor fromHost(memory);
    EXPECT_FALSE(fromHost.Execute(RegisterOffset(kUser, 0, 0))) << "words from the host have no address";
}

// The processor runs a stream as it fetched it; after a reread packet it takes what has been written into the rest of
// the stream since. Words from the host cannot be read again.
TEST_F(CommandProcessorTest, AStreamReadAgainRunsWhatWasWrittenIntoItsRest) {
    const std::vector<uint32_t> later = WriteData(buffer, {5});
    const uint64_t at = memory.Allocate(4096);
    // A write of `later` over the fillers at the stream's end, the reread packet, the fillers.
    auto stream = [&](bool enable) {
        const uint32_t writeDwords = 4 + static_cast<uint32_t>(later.size());
        const uint64_t fillersAt = at + (writeDwords + 2) * 4;
        std::vector<uint32_t> words = {Type3Header(Opcode::WriteData, writeDwords),
                                       packets::kWriteDataDestination(ToUnderlying(packets::DataDestination::Memory)),
                                       Low32(fillersAt), High32(fillersAt)};
        words.insert(words.end(), later.begin(), later.end());
        words.insert(words.end(), {Type3Header(Opcode::RereadStream, 2), packets::kRereadStreamEnable(enable)});
        words.insert(words.end(), later.size(), packets::kType2Filler);
        memory.WriteBytes(at, words.data(), words.size() * 4);
        return words;
    };
    const uint32_t dwords = static_cast<uint32_t>(stream(true).size());
    ASSERT_TRUE(processor.ExecuteAt(at, dwords)) << processor.Fault().value_or("");
    EXPECT_EQ(memory.Read<uint32_t>(buffer), 5u);

    stream(false);
    CommandProcessor strict(memory);
    EXPECT_FALSE(strict.ExecuteAt(at, dwords)) << "a reread packet without its enable bit";
    CommandProcessor fromHost(memory);
    EXPECT_FALSE(fromHost.Execute(stream(true))) << "words from the host have no address";
}

TEST_F(CommandProcessorTest, AChainThatLoopsStops) {
    const uint64_t loop = memory.Allocate(4096);
    memory.WriteBytes(loop, IndirectBuffer(loop, 4, true).data(), 16);
    EXPECT_FALSE(processor.ExecuteAt(loop, 4));
}

// The streaming monitor streams the slots selected before its start: after every dispatch it writes one record of
// each slot's four sub-slot counts, wrapping at its buffer's end, and its write pointer and status say where it is.
TEST_F(CommandProcessorTest, TheStreamingMonitorSamplesAfterEveryDispatch) {
    constexpr uint32_t kPackets = ToUnderlying(packets::PerfEvent::Packets);
    constexpr uint32_t kDispatches = ToUnderlying(packets::PerfEvent::Dispatches);
    const packets::PerfCounterRegisters slot = packets::PerfFirstBackEnd(0, false);
    auto config = [](StreamBuilder& stream, uint32_t reg, uint32_t value) {
        stream.Registers(Opcode::SetConfigReg, packets::kConfigRegBase, reg, std::span(&value, 1));
    };
    StreamBuilder stream;
    stream.UConfigRegister(slot.select, kPackets | kDispatches << 16).UConfigRegister(slot.secondSelect, kPackets);
    config(stream, packets::kStreamingBufferBase, static_cast<uint32_t>(buffer >> 12));
    // Two records.
    config(stream, packets::kStreamingBufferSize, 2);
    config(stream, packets::kStreamingControl, packets::kStreamingRun(true));
    // Counting starts with this packet.
    stream.UConfigRegister(packets::kSecondPerfControl.control, packets::kPerfControlStreaming(true));
    for (int i = 0; i < 3; ++i) {
        stream.Dispatch({0, 0, 0});
    }
    ASSERT_TRUE(processor.Execute(stream.words)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kStreamingWritePointer), 1u);
    EXPECT_EQ(processor.Register(packets::kStreamingStatus), packets::kStreamingWrapped(1));
    // The third sample has overwritten the first; dispatches without groups count as packets only.
    const uint64_t expected[2][4] = {{4, 0, 4, 0}, {3, 0, 3, 0}};
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t sub = 0; sub < 4; ++sub) {
            EXPECT_EQ(memory.Read<uint64_t>(buffer + 32 * r + 8 * sub), expected[r][sub]) << r << " " << sub;
        }
    }
    // Stopped, it writes no more; a counter of an event it does not count stops the processor at the start.
    StreamBuilder more;
    config(more, packets::kStreamingControl, 0);
    more.Dispatch({0, 0, 0});
    ASSERT_TRUE(processor.Execute(more.words)) << processor.Fault().value_or("");
    EXPECT_EQ(processor.Register(packets::kStreamingWritePointer), 1u);
    StreamBuilder unknown;
    unknown.UConfigRegister(slot.select, 40);
    config(unknown, packets::kStreamingControl, packets::kStreamingRun(true));
    EXPECT_FALSE(processor.Execute(unknown.words));
    EXPECT_NE(processor.Fault().value_or("").find("not simulated"), std::string::npos);
}

}  // namespace
}  // namespace yub::sim
