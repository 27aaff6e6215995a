/*
 * Checks command packets at two levels: most tests record work into a fresh command list, run it
 * on the simulated GPU and then look at memory or at the decoded packet trace, while the last
 * compares built dwords in a local array without running them. The fixture opens the GPU for the
 * adapter model under test, so each test runs once for each of the two models. The predication
 * tests share one table of query values and expected outcomes, and each pairs work under
 * predication with work recorded after it is switched off. Order matters throughout: state is
 * recorded before the work it governs, and memory is read only after the list has run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/command_signature.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/hwl_device_context.h"
#include "tests/driver/hwl/gpu_list_fixture.h"
#include "tests/driver/hwl/traced_device_fixture.h"

// The GPU device's own packet writers, run on the simulated GPU: predication from query values on draw and compute
// lists, end-of-pipe values on every kind of list, and the builders that other writers put together.
namespace yub {
namespace {

using packets::Opcode;

using test::kComputeList;
using test::kCopyList;
using test::kDirectList;

// The test parameter is the simulated adapter model. Tests branch on it either through the
// device's configuration flags or, for one bit of the indirect buffer packet, through the model's
// family number.
class DeviceWriterTest : public test::HwlGpuTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    // Opens the GPU before each test body, so gpu_ and Memory() can be used from a test's first
    // line.
    void SetUp() override { OpenGpu(GetParam()); }
    // A block of the query value, which lies at byte 16 as the predication reads it.
    uint64_t Query(uint64_t value) {
        // Callers pass this address together with an offset of 16 to SetPredication; the two must
        // stay in step with the write below. With an offset of 0 the predication would read bytes
        // that are never set here.
        const uint64_t query = Allocate(256);
        Memory().Write<uint64_t>(query + 16, value);
        return query;
    }
    // A predicated write of the value to the address on the list's stream: the draw engine drops it while
    // predication says to skip work.
    static void PredicatedWrite(HwlCmdList& list, uint64_t address, uint32_t value) {
        // Five dwords are one header and four words of body. A failed assertion in this helper
        // returns from the helper alone, so the test goes on and fails again at its memory checks.
        uint32_t* out = list.Reserve(list.CurrentStream(), 5);
        ASSERT_NE(out, nullptr);
        // The last argument sets the predicate bit of the header. Without it the write would land
        // whatever the predication says, and the cases that expect a skip would fail.
        out[0] = packets::Type3Header(Opcode::WriteData, 5, false, true);
        out[1] = 0x100500;
        // The 64-bit address is split into its low and then its high dword.
        out[2] = static_cast<uint32_t>(address);
        out[3] = static_cast<uint32_t>(address >> 32);
        out[4] = value;
    }
};

// The model's name becomes the suffix of the test name, so it must be unique and made of
// characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(, DeviceWriterTest, testing::Values(sim::kAdapterModels[0], sim::kAdapterModels[5]),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the truth table: a 64-bit query value, the operation given to SetPredication, and
// whether work under that predication is expected to run.
struct PredicationCase {
    uint64_t queryValue;
    uint32_t operation;  // 0 skips work while the value is zero, 1 while it is not.
    bool runs;
};
// The values 0x500000000 and 0x100000000 have a low dword of zero, so they prove that the whole 64
// bits are tested. A comparison of the low dword alone would take 0x500000000 for zero and wrongly
// skip the work under operation 0.
constexpr PredicationCase kPredicationCases[] = {{0, 0, false}, {5, 0, true},  {0x500000000, 0, true},
                                                 {0, 1, true},  {1, 1, false}, {0x100000000, 1, false}};

TEST_P(DeviceWriterTest, PredicationOnADrawListFollowsTheQueryValueAndCanBeSwitchedOff) {
    for (const PredicationCase& c : kPredicationCases) {
        SCOPED_TRACE(c.queryValue);
        SCOPED_TRACE(c.operation);
        const uint64_t query = Query(c.queryValue);
        const uint64_t target = Allocate(256);
        // Cleared first, so that a dropped write reads back as 0 and can't be mistaken for old
        // contents.
        Memory().Write<uint64_t>(target, 0);
        UniquePtr<HwlCmdList> list = MakeList(kDirectList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(gpu_->SetPredication(*list, query, 16, c.operation), 0u);
        PredicatedWrite(*list, target, 0xA1);
        // An address of zero switches predication off. The second write still carries the
        // predicate bit, so its arrival in every case shows that the switch worked, not that the
        // packet ignores predication.
        gpu_->SetPredication(*list, 0, 0, 0);
        PredicatedWrite(*list, target + 4, 0xB2);
        RunTraced(*list, kDirectList);
        EXPECT_EQ(Memory().Read<uint32_t>(target), c.runs ? 0xA1u : 0u);
        EXPECT_EQ(Memory().Read<uint32_t>(target + 4), 0xB2u);
        list.reset();
    }
}

TEST_P(DeviceWriterTest, PredicatedDispatchesOfAComputeListFollowTheQueryValueAndCanBeSwitchedOff) {
    for (const PredicationCase& c : kPredicationCases) {
        SCOPED_TRACE(c.queryValue);
        SCOPED_TRACE(c.operation);
        const uint64_t query = Query(c.queryValue);
        UniquePtr<HwlCmdList> list = MakeList(kComputeList);
        ASSERT_NE(list, nullptr);
        gpu_->SetPredication(*list, query, 16, c.operation);
        EXPECT_TRUE(list->PredicationActive());
        // The X count of 0 means that no groups run; the Y count, 1 here and 2 below, only tells
        // the two dispatches apart in the trace.
        list->Dispatch(0, 1, 1, true);
        // The operation of the case is passed again, which shows that the zero address alone ends
        // the predication, also for operation 1.
        gpu_->SetPredication(*list, 0, 0, c.operation);
        EXPECT_FALSE(list->PredicationActive());
        list->Dispatch(0, 2, 1, true);
        const std::vector<std::vector<uint32_t>> dispatches =
            test::Bodies(RunTraced(*list, kComputeList), Opcode::Dispatch);
        // A skipped dispatch must be missing from the trace altogether. For value 0 with operation
        // 0 only {0, 2, 1, 1} is expected; for value 5 both bodies are, in recording order.
        std::vector<std::vector<uint32_t>> expected;
        if (c.runs) {
            expected.push_back({0, 1, 1, 1});
        }
        expected.push_back({0, 2, 1, 1});
        EXPECT_EQ(dispatches, expected);
        list.reset();
    }
}

TEST_P(DeviceWriterTest, IndirectDispatchesOfAComputeListFollowThePredication) {
    const HwlIndirectArgument argument = {HwlIndirectArgument::Dispatch, 12};
    // The single argument is a dispatch of three dwords, which fills the 12-byte stride. The
    // signature is shared by the lists of all cases and so is released only after the loop.
    HwlCommandSignature* signature = HwlCommandSignature::Create(
        *gpu_, {.arguments = std::span(&argument, 1), .argumentCount = 1, .byteStride = 12});
    ASSERT_NE(signature, nullptr);
    HwlSurface arguments;
    arguments.gpuAddress = Allocate(256);
    // Records of no groups: the dispatches reach the command processor and run nothing.
    for (uint32_t offset = 0; offset < 48; offset += 4) {
        Memory().Write<uint32_t>(arguments.gpuAddress + offset, 0);
    }
    for (const PredicationCase& c : kPredicationCases) {
        SCOPED_TRACE(c.queryValue);
        SCOPED_TRACE(c.operation);
        const uint64_t query = Query(c.queryValue);
        UniquePtr<HwlCmdList> list = MakeList(kComputeList);
        ASSERT_NE(list, nullptr);
        // An empty dispatch brings the list's compute state up, as the command list does before indirect work.
        list->Dispatch(0, 1, 1, false);
        gpu_->SetPredication(*list, query, 16, c.operation);
        // The argument offsets 12 and 24 serve as labels: the first dispatch is under predication,
        // the second is not. Both records lie inside the 48 bytes cleared above.
        signature->ExecuteOn(*list, 1, &arguments, 12, nullptr, 0);
        gpu_->SetPredication(*list, 0, 0, c.operation);
        signature->ExecuteOn(*list, 1, &arguments, 24, nullptr, 0);
        std::vector<uint32_t> offsets;
        for (const std::vector<uint32_t>& body :
             test::Bodies(RunTraced(*list, kComputeList), Opcode::DispatchIndirect)) {
            // The first body word of the indirect dispatch is the argument offset, which is how
            // the trace shows which of the two got through.
            offsets.push_back(body.at(0));
        }
        std::vector<uint32_t> expected;
        if (c.runs) {
            expected.push_back(12);
        }
        expected.push_back(24);
        EXPECT_EQ(offsets, expected);
        list.reset();
    }
    signature->Release();
}

// The pass of a signature with arguments waits for its end before the list runs what it wrote: on the compute stream
// of the later chips by a release of the counter and an acquire of the caches, and the commands follow in the stream
// itself, read again; elsewhere by an end-of-shader event and a surface sync, and the commands are called.
TEST_P(DeviceWriterTest, TheArgumentPassOfAComputeListWaitsByTheStreamsOwnPackets) {
    const HwlIndirectArgument arguments[] = {{HwlIndirectArgument::Constants, 4, {0, 0, 1}},
                                             {HwlIndirectArgument::Dispatch, 12}};
    // Four bytes of constants and twelve of dispatch arguments make the 16-byte stride. The
    // constants are what set this signature apart from one holding just a dispatch, and the test
    // requires it to have an internal pipeline.
    HwlCommandSignature* signature =
        HwlCommandSignature::Create(*gpu_, {.arguments = arguments, .argumentCount = 2, .byteStride = 16});
    ASSERT_NE(signature, nullptr);
    ASSERT_NE(signature->InternalPipeline(), nullptr);
    HwlSurface records;
    records.gpuAddress = Allocate(256);
    for (uint32_t offset = 0; offset < 16; offset += 4) {
        Memory().Write<uint32_t>(records.gpuAddress + offset, 0);
    }
    UniquePtr<HwlCmdList> list = MakeList(kComputeList);
    ASSERT_NE(list, nullptr);
    // A pipeline has to be bound for the list's own dispatch, and the signature's internal one is
    // at hand. That dispatch has no groups and brings up the compute state before ExecuteOn.
    list->SetComputePipeline(*signature->InternalPipeline());
    list->Dispatch(0, 1, 1, false);
    signature->ExecuteOn(*list, 1, &records, 0, nullptr, 0);
    const std::vector<sim::DecodedPacket> trace = RunTraced(*list, kComputeList);
    const bool later = gpu_->Config().gen120OrLater;
    // Emptiness is compared with the flag, so each line checks presence on one kind of chip and
    // absence on the other. With later true, ReleaseMem must appear and EventWriteEos must not.
    EXPECT_EQ(test::Bodies(trace, Opcode::ReleaseMem).empty(), !later);
    EXPECT_EQ(test::Bodies(trace, Opcode::AcquireMem).empty(), !later);
    EXPECT_EQ(test::Bodies(trace, Opcode::EventWriteEos).empty(), later);
    EXPECT_EQ(test::Bodies(trace, Opcode::SurfaceSync).empty(), later);
    EXPECT_EQ(test::Bodies(trace, Opcode::WaitRegMem).size(), 1u);
    EXPECT_EQ(test::Bodies(trace, Opcode::RereadStream).size(), later ? 1u : 0u);
    // The list's own dispatch, the pass, and the dispatch that the pass wrote.
    EXPECT_EQ(test::Bodies(trace, Opcode::Dispatch).size(), 3u);
    // The list goes before the signature, because the signature's pipeline was bound to it.
    list.reset();
    signature->Release();
}

TEST_P(DeviceWriterTest, ACopyListHasNoPredication) {
    UniquePtr<HwlCmdList> list = MakeList(kCopyList);
    ASSERT_NE(list, nullptr);
    // Free space is taken before and after the call: the refusal must show in the return value of
    // 3, where a draw list gives 0, and must leave no packet behind in the stream.
    const uint32_t free = list->FreeDwords(3);
    EXPECT_EQ(gpu_->SetPredication(*list, Allocate(256), 0, 0), 3u);
    EXPECT_EQ(list->FreeDwords(3), free);
    list.reset();
}

TEST_P(DeviceWriterTest, EndOfPipeValuesAndMemoryDwordsReachMemoryOnEveryListType) {
    for (const uint32_t type : {kDirectList, kComputeList, kCopyList}) {
        SCOPED_TRACE(type);
        const uint64_t target = Allocate(256);
        // The fill pattern exposes both missing and overlong writes. Reading 42 back as 64 bits
        // needs the upper dword to be overwritten with zero, and the dword at byte 72, just past
        // the second value, must keep the pattern.
        for (uint32_t i = 0; i < 64; ++i) {
            Memory().Write<uint32_t>(target + 4 * i, 0xEEEEEEEE);
        }
        UniquePtr<HwlCmdList> list = MakeList(type);
        ASSERT_NE(list, nullptr);
        const HwlGpuDevice::EndOfPipeValue values[] = {{target, 0x0123456789ABCDEF}, {target + 64, 42}};
        gpu_->WriteEndOfPipeValues(values, *list);
        // The dword write is exercised on draw and compute lists only; the end-of-pipe values go
        // to all three types.
        if (type != kCopyList) {
            gpu_->WriteMemoryDword(*list, target + 128, 0x1000);
        }
        RunTraced(*list, type);
        EXPECT_EQ(Memory().Read<uint64_t>(target), 0x0123456789ABCDEFu);
        EXPECT_EQ(Memory().Read<uint64_t>(target + 64), 42u);
        EXPECT_EQ(Memory().Read<uint32_t>(target + 72), 0xEEEEEEEEu);
        if (type != kCopyList) {
            // The value arrives divided by four: 0x1000 is passed and 0x400 is expected in memory.
            EXPECT_EQ(Memory().Read<uint32_t>(target + 128), 0x400u);
        }
        list.reset();
    }
}

TEST_P(DeviceWriterTest, ADmaCopyInTheListEqualsMemcpy) {
    // The size of 4108 bytes is no multiple of 256, and the destination starts 4 bytes into its
    // block, so the copy has an uneven tail and a shifted target.
    constexpr uint32_t kBytes = 4096 + 12;
    const uint64_t source = Allocate(kBytes);
    const uint64_t destination = Allocate(kBytes + 256);
    std::vector<uint8_t> bytes(kBytes);
    for (uint32_t i = 0; i < kBytes; ++i) {
        // As 7 is odd, the pattern repeats only after 256 bytes, so data displaced by a smaller
        // distance is noticed. Bytes 0, 1 and 2 are 3, 10 and 17.
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    Memory().WriteBytes(source, bytes.data(), kBytes);
    Memory().WriteBytes(destination, std::vector<uint8_t>(kBytes + 256, 0xCC).data(), kBytes + 256);
    UniquePtr<HwlCmdList> list = MakeList(kDirectList);
    ASSERT_NE(list, nullptr);
    gpu_->WriteDmaCopy(*list, source, destination + 4, kBytes, 0, true);
    RunTraced(*list, kDirectList);
    std::vector<uint8_t> expected(kBytes + 256, 0xCC);
    // The expected image keeps 0xCC in the 4 bytes before the copy and the 252 after it, so a
    // write outside the range fails the comparison too.
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 4);
    EXPECT_TRUE(Memory().ReadArray<uint8_t>(destination, kBytes + 256) == expected);
    list.reset();
}

// The blend constants and the stencil words of the list's state, and indirect draws, which obey the predication.
TEST_P(DeviceWriterTest, StateWordsGoToTheirContextRegistersAndIndirectDrawsArePredicated) {
    HwlGpuServices& services = *HardwareOf(*devices_.back()).ContextServices()->GpuDevice(0);
    UniquePtr<HwlCmdList> list = MakeList(kDirectList);
    ASSERT_NE(list, nullptr);
    // The recorder writes into the same list as the draw below, so a single run yields one trace
    // with the state packets and the draw.
    HwlCmdListRecorder recorder(*list, HwlListType::Direct);
    services.WriteBlendConstants({1.0f, 0.5f, 0.25f, 2.0f}, recorder);
    services.WriteStencilRefMask(0x00FF8040, recorder);
    const uint64_t arguments = Allocate(256);
    // Sixteen zero bytes are one whole record at the stride of 16, so the draw has no vertices and
    // only its packet matters.
    Memory().Write<uint64_t>(arguments, 0);
    Memory().Write<uint64_t>(arguments + 8, 0);
    list->DrawIndirect(arguments, 0, 1, 16, 0, false);
    const std::vector<sim::DecodedPacket> trace = RunTraced(*list, kDirectList);
    // The list's preamble writes some of them first.
    auto registers = [&](uint32_t reg) {
        // Searching from the end finds the last write, the one in force. Only a packet that starts
        // at the register matches, and finding none gives an empty vector, which fails the
        // comparison.
        for (const sim::DecodedPacket& packet : std::views::reverse(trace)) {
            if (packet.opcode == Opcode::SetContextReg && !packet.body.empty() && packet.body[0] == reg) {
                return packet.body;
            }
        }
        return std::vector<uint32_t>{};
    };
    // The body is the register followed by the four floats as IEEE bits: 1.0 is 0x3F800000 and 0.5
    // is 0x3F000000.
    EXPECT_EQ(registers(0x105), (std::vector<uint32_t>{0x105, 0x3F800000, 0x3F000000, 0x3E800000, 0x40000000}));
    // The same word goes to two consecutive registers. The low 24 bits are those passed in, and
    // the top byte becomes 1.
    EXPECT_EQ(registers(0x10C), (std::vector<uint32_t>{0x10C, 0x01FF8040, 0x01FF8040}));
    const auto draw = std::ranges::find(trace, Opcode::DrawIndirectMulti, &sim::DecodedPacket::opcode);
    ASSERT_NE(draw, trace.end());
    // The flag is expected although no predication was set on this list: the draw is marked in any
    // case, and the predication state decides whether that has an effect.
    EXPECT_TRUE(draw->predicate);
    list.reset();
}

TEST_P(DeviceWriterTest, BuildersWriteTheirFields) {
    const HwlPacketBuilder& b = *gpu_->PacketBuilder();
    uint32_t out[16] = {};
    EXPECT_EQ(hwlpackets::BuildIndirectDrawMulti(out, {.offset = 0x40,
                                                       .countAddress = 0x12345678ABCD,
                                                       .baseVertexRegister = 0x2C4C + 14,
                                                       .startInstanceRegister = 0x2C4C + 15,
                                                       .drawCount = 9,
                                                       .stride = 20,
                                                       .countEnable = true,
                                                       .indexed = true}),
              10u);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 10),
              (std::vector<uint32_t>{0xC0083801, 0x40, 0x5A, 0x5B, 1u << 30, 9, 0x5678ABCD, 0x1234, 20, 0}));
    // Leaving out the indexed and count options changes the opcode from 0x38 to 0x2C, clears the
    // count enable word and turns the last word from 0 to 2. The predicate bit, bit 0 of the
    // header, stays set.
    hwlpackets::BuildIndirectDrawMulti(out, {.drawCount = 1});
    EXPECT_EQ(out[0], 0xC0082C01u);
    EXPECT_EQ(out[4], 0u);
    EXPECT_EQ(out[9], 2u);

    // Both chips have configuration item 23 at 0, so the value's word is not shifted: 3 << 11 | 0x400.
    EXPECT_EQ(hwlpackets::BuildEventWithShift(b, out, 3), 4u);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0xC0024600, 0x138, 0x1C00, 0}));
    EXPECT_EQ(hwlpackets::BuildEndOfShaderEvent(out, 0x1234'8765'4320), 5u);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 5),
              (std::vector<uint32_t>{0xC0034802, 0x62F, 0x87654320, 0x40001234, 0xD0D0D0D0}));
    EXPECT_EQ(hwlpackets::BuildCacheSync(b, out, 0x100, 1, 0x1234, 0x100), 5u);
    EXPECT_EQ(out[0], 0xC0034300u);
    EXPECT_EQ(out[1], 0x80000100u);
    // The range is counted in 256-byte blocks and widened to whole ones: bytes 0x1234 to 0x1333
    // touch blocks 0x12 and 0x13, so the size is 2 and the base 0x12. Rounding the length alone
    // would give 1 and miss the tail.
    EXPECT_EQ(out[2], 2u);
    EXPECT_EQ(out[3], 0x12u);
    // The whole range is the simulated chip's address limit, 2^40 - 1, which rounds up to 2^40: size bits 8-39 are
    // 0 and bits 40-47 are 1.
    EXPECT_EQ(hwlpackets::BuildAcquireMem(b, out, 0, 0, hwlpackets::kWholeRange), 7u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[3], 1u);
    // A known pattern shows which dwords the fill leaves alone: on later chips one no-op header
    // covers all five and its body keeps the pattern, while elsewhere each dword becomes a filler
    // packet of its own.
    std::fill(std::begin(out), std::end(out), 0x12345678);
    EXPECT_EQ(hwlpackets::BuildFill(b, out, 1, 5), 5u);
    if (b.gen120OrLater) {
        EXPECT_EQ(out[0], 0xC0031000u);
        EXPECT_EQ(out[1], 0x12345678u);  // The body of the no-op.
    } else {
        EXPECT_EQ(std::vector<uint32_t>(out, out + 5), std::vector<uint32_t>(5, 0x80000000));
    }
    hwlpackets::BuildIndirectBuffer(b, out, 1, 0x12'3456'7800, 0x100, true);
    EXPECT_EQ(out[0], 0xC0023F00u);
    // 0x100 dwords, chained; bit 23 is set except on family 110.
    EXPECT_EQ(out[3], GetParam().family == 110 ? 0x100100u : 0x900100u);

    EXPECT_EQ(hwlpackets::BuildDumpConstRam(out, 0x1000, 0x22, 0x12345, 0x18001), 5u);
    // The last two arguments are cut to their fields: 0x12345 loses bit 16 and becomes 0x2345, and
    // 0x18001 loses bits 15 and 16 and becomes 1.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 5), (std::vector<uint32_t>{0xC0038300, 0x2345, 0x0001, 0x1000, 0x22}));
}

}  // namespace
}  // namespace yub
