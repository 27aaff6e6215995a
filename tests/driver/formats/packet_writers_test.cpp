#include <gtest/gtest.h>

#include <cstring>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;
using testing::ParsesExactly;
using testing::ReservationsHoldWholePackets;

struct Chip {
    uint32_t family;
    uint32_t revision;
    uint32_t options;
};

// A device and a state on the host's stream; the stream starts empty.
class PacketTest : public testing::OpDeviceTest {
protected:
    void Open(Chip chip) {
        InternalOpCreateInfo info = host_.Info(chip.family, chip.revision);
        info.optionFlags |= chip.options;
        OpenDevice(info);
    }

    std::vector<uint32_t> Words() const { return {host_.Written().begin(), host_.Written().end()}; }
};

constexpr Chip kFamily110{110, 10, 0};
constexpr Chip kFamily120{120, 30, 0};
constexpr Chip kFamily130{130, 25, 0};
constexpr Chip kFamily130Release{130, 25, option_flag::kReleaseAcquirePackets};

TEST_F(PacketTest, EncodesSingleWriters) {
    Open(kFamily110);
    EXPECT_EQ(state_->FillerHeader(1), 0x80000000u);
    EXPECT_EQ(state_->FillerHeader(2), 0xC0001000u);
    EXPECT_EQ(state_->FillerHeader(5), 0xC0031000u);

    const std::array<uint32_t, 3> data = {7, 8, 9};
    state_->WriteData(0, data, 1, 0, 0x1234'5678'9ABCull);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0053700, 1 << 8 | 1 << 20, 0x56789ABC, 0x1234, 7, 8, 9}));
    host_.ResetStream();
    state_->WriteShReg(0x2C10, 5, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0017602, 0x10, 5}));
    host_.ResetStream();
    state_->WriteCacheSync(0, 0x100, 0, 0);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0034300, 0x80000100, 0xFFFFFFFF, 0, 10}));
    host_.ResetStream();
    state_->predicated = true;
    state_->WriteDispatch(3, 4);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xC0031503, 3, 4, 1, 1}));

    Open(kFamily130);
    EXPECT_EQ(state_->FillerHeader(1), 0xFFFF1000u);
}

TEST_F(PacketTest, WriterWithoutRoomWritesNothing) {
    Open(kFamily130);
    host_.failReserveAt = host_.reserveCalls;
    state_->WriteEndOfPipe(device_->scratch.handle, device_->scratch.address);
    EXPECT_EQ(host_.used, 0u);
}

TEST_F(PacketTest, EmbedDataAlignsItsPayload) {
    Open(kFamily130);
    // Place the header so that the dword after it sits at 4k + 1.
    const auto base = reinterpret_cast<uintptr_t>(host_.stream.data()) / 4;
    host_.used = static_cast<uint32_t>((4 - base % 4) % 4);
    const uint32_t first = host_.used;
    const uint32_t offset = state_->EmbedData(8, 4);
    EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(host_.stream[first], state_->FillerHeader(3));
    EXPECT_EQ(host_.stream[first + 3], state_->FillerHeader(9));
    EXPECT_EQ(offset, (first + 4) * 4);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(host_.stream.data() + first + 4) % 16, 0u);
    host_.Reserve(8);
    EXPECT_TRUE(ParsesExactly(std::span(host_.stream).subspan(first, 12)));
}

TEST_F(PacketTest, SkipRegionCoversItsPackets) {
    Open(kFamily130);
    uint32_t* mark = state_->BeginSkipRegion(5);
    state_->WriteOp42();
    state_->EndSkipRegion(mark);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0xFFFF1000, 0xC0021000, 0xC0004200, 0, 0xFFFF1000}));
    ASSERT_EQ(host_.fixups.size(), 1u);
    EXPECT_EQ(host_.fixups[0].type, 0x15u);
    EXPECT_EQ(host_.fixups[0].flags, 0x300u);
}

TEST_F(PacketTest, BeginOpProgramsOnlyTheSubstituteThatWasChosen) {
    Open(kFamily110);
    state_->substituteMode31 = 0xABCD;
    InternalOpRecord record;
    InitInternalOpRecord(*device_, record);
    record.state = state_;
    state_->BeginOp(record);
    const std::vector<uint32_t> words = Words();
    const std::vector<uint32_t> write31 = {0xC0016800, 0x663, 0xABCD};
    EXPECT_NE(std::search(words.begin(), words.end(), write31.begin(), write31.end()), words.end());
    const uint32_t reg30 = 0x662;
    EXPECT_EQ(std::find(words.begin(), words.end(), reg30), words.end());
    EXPECT_EQ(state_->substituteMode31, InternalOpState::kNoSubstitute);
}

// Every sequence, on every form of the packets, parses within its reservations and runs on the command
// processor, whose waits end only when the fence was written first.
TEST_F(PacketTest, SequencesParseAndRunOnTheCommandProcessor) {
    for (const Chip& chip : {kFamily110, kFamily120, kFamily130, kFamily130Release}) {
        Open(chip);
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.state = state_;
        state_->substituteMode30 = 0x11;
        state_->BeginOp(record);
        record.kind = OpKind::DecompressForCoverage;
        state_->SyncForKind(record);
        record.kind = OpKind::Copy;
        record.flags2 |= op_flag2::kPromoted;
        state_->SyncForKind(record);
        state_->DrainPipeline(record);
        state_->FlushAndSync();
        record.path = 3;
        state_->PrepareStream(record);
        state_->WriteNarrowComputeDefaults();
        state_->WriteWideComputeDefaults();
        state_->WriteDrawAuto(4);
        state_->WritePrimitiveSetup(1, 2);
        EXPECT_TRUE(ReservationsHoldWholePackets(host_)) << chip.family;
        sim::CommandProcessor processor(host_.gpu);
        EXPECT_TRUE(processor.Execute(host_.Written())) << chip.family << ": " << processor.Fault().value_or("");
        EXPECT_EQ(host_.gpu.Read<uint32_t>(device_->scratch.address), 0x22222222u) << chip.family;
        EXPECT_EQ(processor.Register(packets::kContextRegA100), 0xFFFFFFFFu) << chip.family;
        EXPECT_EQ(processor.Register(packets::kSubstituteModes), 0x11u) << chip.family;
    }
}

TEST_F(PacketTest, PacketsWithoutASimulatedMeaningStillParse) {
    Open(Chip{130, 25, option_flag::kClearStateContext});
    state_->WriteDefaultContext();
    state_->WriteCondExec(3, 9, 0x1000);
    state_->WriteCondWrite(3, 1, 0x1000, 0x2000);
    state_->WritePredicatedExec(1, 5);
    state_->WriteShRegOffset(0x2C40, 0x100, 1, true);
    state_->WriteRawPacket(0xC0011000, 0, std::array<uint32_t, 1>{0});
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
    EXPECT_EQ(host_.stream[0], 0xC0001200u);
}

TEST_F(PacketTest, FixupsReportOnlyLowHalvesUnlessPaired) {
    Open(kFamily130);
    state_->WriteDmaData(
        {.dstAllocation = 4, .srcAllocation = 5, .byteCount = 64, .dstAddress = 0x2000, .srcAddress = 0x1000});
    ASSERT_EQ(host_.fixups.size(), 2u);
    EXPECT_EQ(host_.fixups[0].dwordIndex, 2u);
    EXPECT_EQ(host_.fixups[0].type, 0x13u);
    EXPECT_EQ(host_.fixups[1].dwordIndex, 4u);
    EXPECT_EQ(host_.fixups[1].type, 0x14u);
    EXPECT_TRUE(host_.fixupPairs.empty());

    Open(Chip{130, 25, option_flag::kPairedFixups});
    state_->WriteEndOfPipe(device_->scratch.handle, device_->scratch.address);
    ASSERT_EQ(host_.fixupPairs.size(), 1u);
    EXPECT_EQ(host_.fixupPairs[0].lowIndex, 2u);
    EXPECT_EQ(host_.fixupPairs[0].highIndex, 3u);
    EXPECT_EQ(host_.fixupPairs[0].highValue, (High32(device_->scratch.address) & 0xFFFF) | 1u << 29);
}

StreamHandle lastReserveStream = nullptr;

TEST_F(PacketTest, DmaEngineCopiesTakeTheDmaStream) {
    Open(kFamily110);
    int dma = 0;
    state_->dmaStream = &dma;
    device_->callbacks.reserve = [](StreamHandle stream, uint32_t dwords) {
        lastReserveStream = stream;
        return OpHost::current->Reserve(dwords);
    };
    device_->callbacks.addFixup = [](StreamHandle, const AddressFixup* fixup) {
        OpHost::current->fixups.push_back(*fixup);
    };
    state_->DmaCopyBytes(
        {.dstAllocation = 1, .srcAllocation = 2, .count = 100, .dstAddress = 0x1'0000'2000, .srcAddress = 0x3000});
    EXPECT_EQ(lastReserveStream, &dma);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x34000064, 0x2000, 0x3000, 1, 0}));
    ASSERT_EQ(host_.fixups.size(), 2u);
    EXPECT_EQ(host_.fixups[0].type, 0x88u);
    EXPECT_EQ(host_.fixups[1].type, 0x86u);
    host_.ResetStream();
    state_->DmaCopyDwords({.count = 100, .dstAddress = 0x2002, .srcAddress = 0x3001});
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x30000019, 0x2000, 0x3000, 0, 0}));
    EXPECT_TRUE(host_.fixups.empty());
    Open(kFamily120);
    state_->DmaCopyBytes({.count = 100, .dstAddress = 0x2000, .srcAddress = 0x3000});
    EXPECT_EQ(Words(), (std::vector<uint32_t>{1, 100, 0, 0x3000, 0, 0x2000, 0}));
}

// The processor's DMA packets, both forms, against the CPU path.
TEST_F(PacketTest, DmaFillsAndCopiesEqualTheCpuPath) {
    constexpr uint32_t kBytes = 1000;
    for (const Chip& chip : {kFamily110, kFamily130}) {
        Open(chip);
        std::vector<uint8_t> pattern(kBytes);
        for (uint32_t i = 0; i < kBytes; ++i) {
            pattern[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        const uint64_t source = host_.gpu.Upload(pattern);
        const uint64_t viaGpu = host_.gpu.Allocate(2 * kBytes);
        const uint64_t viaCpu = host_.gpu.Allocate(2 * kBytes);

        state_->WriteDmaData({.dstAllocation = 1,
                              .sourceSelect = DmaDataArgs::kFromData,
                              .data = 0xA1B2C3D4,
                              .byteCount = kBytes,
                              .last = true,
                              .dstAddress = viaGpu});
        state_->WriteDmaData({.dstAllocation = 1,
                              .srcAllocation = 2,
                              .byteCount = kBytes - 4,
                              .dstAddress = viaGpu + kBytes,
                              .srcAddress = source + 4});
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");

        MemoryFillRequest fill;
        fill.offset = viaCpu;
        fill.elementCount = kBytes / 4;
        fill.fillValue = 0xA1B2C3D4;
        fill.flags = memory_flag::kWords;
        ASSERT_EQ(device_->CpuFillMemory(fill), OpStatus::Done);
        MemoryCopyRequest copy;
        copy.dstOffset = viaCpu + kBytes;
        copy.srcOffset = source + 4;
        copy.byteCount = kBytes - 4;
        ASSERT_EQ(device_->CpuCopyMemory(copy), OpStatus::Done);
        EXPECT_EQ(host_.gpu.ReadArray<uint8_t>(viaGpu, 2 * kBytes - 4),
                  host_.gpu.ReadArray<uint8_t>(viaCpu, 2 * kBytes - 4))
            << chip.family;
    }
}

}  // namespace
}  // namespace yub::iop
