/*
 * Tests fills and copies that the driver puts on the command processor's own DMA path. The fixture
 * supplies the device and memory, but the stream is run here by a simulated command processor
 * instead of RunStream, or only read as dwords. Results are compared with the CPU path or with the
 * source bytes. Since RunStream is not used, tests that need an empty stream again call Reset
 * themselves.
 */
#include <gtest/gtest.h>

#include "driver/formats/requests.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/chip_fixture.h"

namespace yub::iop {
namespace {

using testing::kFamily110;
using testing::kFamily130;
using testing::ParsesExactly;
using testing::RoomLog;
using CpDmaTest = testing::ChipTest;

// A record flag under which even the final packet goes without its mark.
constexpr uint32_t kNoLastPacket = 1 << 28;
// The largest multiple of four that fits in the 21-bit byte count.
constexpr uint32_t kMaxPacketBytes = 0x1FFFFC;

// The last-packet mark of the processor's DMA packet at `at`, in either form.
bool MarkedLast(const std::vector<uint32_t>& stream, size_t at, bool sevenDwords) {
    // `at` is the index of the packet's first dword. The mark is bit 0 of the second dword in the
    // long form and bit 27 of the third in the short one.
    return sevenDwords ? (stream[at + 1] & 1) != 0 : (stream[at + 2] >> 27 & 1) != 0;
}

TEST_F(CpDmaTest, FillsAndCopiesRunOnTheProcessorAndEqualTheCpuPath) {
    for (const testing::Chip& chip : {kFamily110, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        const SurfaceDesc source = Linear(3000, 1, 3000, PixelFormat::R8Uint);
        const SurfaceDesc viaGpu = Blank(3000, 1, 3000, PixelFormat::R8Uint);
        const SurfaceDesc viaCpu = Blank(3000, 1, 3000, PixelFormat::R8Uint);
        // Offsets 3 and 1 make both ends unaligned. The copy covers destination bytes 1 to 2000
        // and the fill below covers 2004 to 2803, so the comparison of all 3000 bytes also proves
        // that the gap and the tail stay zero.
        MemoryCopyRequest copy{.path = op_path::kCpDma,
                               .srcAllocation = 1,
                               .srcOffset = source.offset + 3,
                               .dstAllocation = 1,
                               .dstOffset = viaGpu.offset + 1,
                               .byteCount = 2000};
        ASSERT_EQ(device_->CopyBuffer(*state_, copy), OpStatus::Done);
        MemoryFillRequest fill{.flags = memory_flag::kWords,
                               .path = op_path::kCpDma,
                               .allocation = 1,
                               .offset = viaGpu.offset + 2004,
                               .elementCount = 200,
                               .fillValue = 0x01020304};
        ASSERT_EQ(device_->FillBuffer(*state_, fill), OpStatus::Done);
        EXPECT_TRUE(ParsesExactly(host_.Written()));
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        // The same requests are aimed at the second surface; the source offset stays, so both
        // paths read the same bytes.
        copy.dstOffset = viaCpu.offset + 1;
        fill.offset = viaCpu.offset + 2004;
        ASSERT_EQ(device_->CpuCopyMemory(copy), OpStatus::Done);
        ASSERT_EQ(device_->CpuFillMemory(fill), OpStatus::Done);
        EXPECT_EQ(Bytes(viaGpu), Bytes(viaCpu));
        Reset();
    }
}

TEST_F(CpDmaTest, LongFillsTakeSeveralPacketsAndMarkTheLast) {
    for (const testing::Chip& chip : {kFamily110, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        const bool seven = chip.family == 130;
        const uint32_t packet = seven ? 7 : 6;
        for (uint32_t flags : {0u, kNoLastPacket}) {
            SurfaceDesc target = Blank(4, 1, 4);
            // Only the descriptor grows, to 4194300 / 4 = 1048575 words; the memory behind it is
            // still 16 bytes. The stream must therefore be inspected and not executed. The fill
            // needs packets of 2097148, 2097148 and 4 bytes.
            target.width = target.pitch = (2 * kMaxPacketBytes + 4) / 4;
            const InternalOpRect rect{0, 0, static_cast<int32_t>(target.width), 1};
            const uint32_t value = 7;
            InternalOpRecord record;
            InitInternalOpRecord(*device_, record);
            record.kind = OpKind::Clear;
            record.flags = flags;
            record.state = state_;
            record.path = op_path::kCpDma;
            record.dstSurfaces = &target;
            record.dstCount = 1;
            record.rectCount = 1;
            record.dstRects = &rect;
            record.convertedColor = &value;
            ASSERT_EQ(device_->Execute(record), OpStatus::Done);
            // One check covers all the packets: 21 dwords in the long form, 18 in the short.
            EXPECT_EQ(RoomLog::asked, (std::vector<uint32_t>{3 * packet}));
            ASSERT_EQ(host_.used, 3 * packet);
            const std::vector<uint32_t> words(host_.stream.begin(), host_.stream.begin() + host_.used);
            // In both forms the byte count sits in the low 21 bits of the packet's last dword.
            EXPECT_EQ(words[3 * packet - 1] & 0x1FFFFF, 4u) << "the last packet holds the rest";
            EXPECT_FALSE(MarkedLast(words, 0, seven));
            EXPECT_FALSE(MarkedLast(words, packet, seven));
            EXPECT_EQ(MarkedLast(words, 2 * packet, seven), flags == 0);
            Reset();
        }
    }
}

TEST_F(CpDmaTest, RefusesWhatItCannotDoAndCopiesFromTheSourceItIsGiven) {
    Open(kFamily130);
    SurfaceDesc source = Linear(256, 1, 256, PixelFormat::R8Uint);
    SurfaceDesc target = Blank(256, 1, 256, PixelFormat::R8Uint);
    // At one byte per element the first rectangle is 3 bytes long, which is no whole number of
    // words; the second covers bytes 4 to 7.
    const InternalOpRect rects[] = {{0, 0, 3, 1}, {4, 0, 8, 1}};
    const uint32_t value = 0;
    // Builds a record on the first rectangle, with a source for copies only and no source
    // rectangles. Each case then changes what it needs.
    auto record = [&](OpKind kind, uint32_t count) {
        InternalOpRecord r;
        InitInternalOpRecord(*device_, r);
        r.kind = kind;
        r.state = state_;
        r.path = op_path::kCpDma;
        r.srcSurfaces = kind == OpKind::Copy ? &source : nullptr;
        r.srcCount = kind == OpKind::Copy ? 1 : 0;
        r.dstSurfaces = &target;
        r.dstCount = 1;
        r.rectCount = count;
        r.dstRects = rects;
        r.convertedColor = &value;
        return r;
    };
    InternalOpRecord two = record(OpKind::Copy, 2);
    EXPECT_EQ(device_->Execute(two), OpStatus::NotSupported);
    InternalOpRecord threeBytes = record(OpKind::Clear, 1);
    EXPECT_EQ(device_->Execute(threeBytes), OpStatus::NotSupported);
    InternalOpRecord resolve = record(OpKind::Resolve, 1);
    EXPECT_EQ(device_->Execute(resolve), OpStatus::NotSupported);
    InternalOpRecord noSource = record(OpKind::Copy, 1);
    noSource.srcSurfaces = nullptr;
    noSource.srcCount = 0;
    EXPECT_EQ(device_->Execute(noSource), OpStatus::NotSupported);
    // A fill without its value is malformed: there is nothing to fill with.
    InternalOpRecord noValue = record(OpKind::Clear, 1);
    // The four-byte rectangle is a valid fill, so the missing value is the one reason left for the
    // status.
    noValue.dstRects = &rects[1];
    noValue.convertedColor = nullptr;
    EXPECT_EQ(device_->Execute(noValue), OpStatus::InvalidRequest);
    // A refusal must leave no dword behind, or the caller's next path would follow a partial
    // packet.
    EXPECT_EQ(host_.used, 0u);

    // Without source rectangles the source starts where the destination does.
    InternalOpRecord copy = record(OpKind::Copy, 1);
    copy.dstRects = &rects[1];
    ASSERT_EQ(device_->Execute(copy), OpStatus::Done);
    sim::CommandProcessor processor(host_.gpu);
    ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
    // The source pattern holds 59, 72, 85, 98 at bytes 4 to 7 but 7, 20, 33, 46 at the start, so a
    // copy from offset 0 would fail here.
    EXPECT_EQ(host_.gpu.ReadArray<uint8_t>(target.offset + 4, 4), host_.gpu.ReadArray<uint8_t>(source.offset + 4, 4));
}

}  // namespace
}  // namespace yub::iop
