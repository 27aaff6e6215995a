/*
 * Runs buffer, scalar, flat and data share instructions on the simulated core and checks what
 * reaches registers and memory, above all at the edges of a buffer. A typical test uploads words,
 * puts descriptors in scalar registers, encodes a few instructions and calls Run once. Many
 * expected values rely on v0 holding the lane's number at the start and on SetVgprs giving each
 * lane the same value. The first test uses GpuMemory alone.
 */
#include <cstring>

#include "tests/sim/gpu/core_fixture.h"

namespace yub::sim {
namespace {

using enum HwDataFormat;
using enum HwNumberFormat;

YUB_CORE_SUITE(Memory);

TEST(AddressSpace, AccessesCrossAdjacentRangesOnly) {
    GpuMemory memory;
    std::byte low[4] = {}, high[4] = {};
    memory.Map(0x1000, low);
    memory.Map(0x1004, high);
    // The upper two bytes land in the second range, 0x44 at 0x1005. The read at 0x1006 would need
    // bytes up to 0x1009, past the end, and mapping at 0xFFD would overlap the byte at 0x1000.
    memory.Write<uint32_t>(0x1002, 0x44332211);
    EXPECT_EQ(high[1], std::byte{0x44});
    EXPECT_THROW(memory.Read<uint32_t>(0x1006), GpuFault);
    EXPECT_THROW(memory.Map(0xFFD, high), GpuFault);
    memory.Unmap(0x1004);
    EXPECT_THROW(memory.Read<uint32_t>(0x1002), GpuFault);
}

TEST_P(Memory, BuffersEndAtTheirRecordCount) {
    uint64_t data = memory.Upload(Words{10, 11, 12, 0x8000, 14, 15, 16, 17});
    SetSgprs(0, test::RawBuffer(data, 12).words);
    SetSgprs(4, test::StructuredBuffer(GetParam(), data, 8, 3).words);
    SetSgprs(8, test::ConstantBuffer(GetParam(), data, 16).words);
    SetSgprs(12, Words{Low32(data), High32(data)});
    SetVgprs(1, {4});
    // Offset 4 plus 16 bytes runs past the 12 bytes of the buffer, and the bound is applied to
    // each dword: 11 and 12 arrive, the other two read 0.
    e.EncodeMubuf(BufferLoadDwordx4, {.data = 2, .address = 1, .offen = true});
    // Lane i reads at 8 * i + 4: 11, then 0x8000 with its sign extended, then 15. Record 3 does
    // not exist, so lane 3 gets 0.
    e.EncodeMubuf(BufferLoadSshort, {.data = 6, .address = 0, .resourceQuad = 1, .offen = true, .idxen = true});
    e.EncodeSmem(SmemHwOpcode(GetParam(), SBufferLoadDwordx, 8), {.data = 16, .basePair = 4, .offset = 12});
    e.EncodeSmem(SmemHwOpcode(GetParam(), SLoadDwordx, 8), {.data = 18, .basePair = 6, .offset = 24});
    // Writes the lane number to byte 1 of its record, which turns 12 into 0x10C and 14 into 0x20E.
    // Lanes from 3 on are dropped, so word 6 stays 16.
    e.EncodeMubuf(BufferStoreByte, {.data = 0, .address = 0, .resourceQuad = 1, .offset = 1, .idxen = true});
    Run();
    EXPECT_EQ(Vgprs(2, 4), (Words{11, 12, 0, 0}));
    EXPECT_EQ(FirstLanes(6, 4), (Words{11, 0xFFFF8000, 15, 0}));
    EXPECT_EQ(Words(&result.sgprs[16], &result.sgprs[20]), (Words{0x8000, 0, 16, 17}));
    EXPECT_EQ(memory.ReadArray<uint32_t>(data, 8), (Words{10, 11, 0x10C, 0x8000, 0x20E, 15, 16, 17}));
}

// A swizzled buffer of records bounds each record's offsets by its stride as well: a store past the stride is dropped,
// as a geometry wave's stores are once its vertices reach the maximum.
TEST_P(Memory, SwizzledRecordsEndAtTheirStride) {
    using namespace sc::buffer_field;
    constexpr uint32_t kStride = 16;
    constexpr uint32_t kRecords = 8;
    const uint64_t data = memory.Upload(Words(kStride * kRecords / 4, 0));
    SetSgprs(0, test::StructuredBuffer(GetParam(), data, kStride, kRecords)
                    .Set(kSwizzle, true)
                    .Set(kElementSize, 1)
                    .Set(kIndexStride, 0)
                    .words);
    SetVgprs(0, {0});
    SetVgprs(2, {0x55});
    e.EncodeMubuf(BufferStoreDword, {.data = 2, .address = 0, .offset = 4, .idxen = true});
    // kStride is the first offset outside the record, though well within the buffer's 128 bytes.
    e.EncodeMubuf(BufferStoreDword, {.data = 2, .address = 0, .offset = kStride, .idxen = true});
    Run();
    // The element of 4 bytes at offset 4 of record 0 lies after the first element of each of the 8 interleaved
    // records.
    Words expected(kStride * kRecords / 4, 0);
    expected[8] = 0x55;
    EXPECT_EQ(memory.ReadArray<uint32_t>(data, expected.size()), expected);
}

TEST_P(Memory, FormatsConvertBothWays) {
    using enum HwChannelSelect;
    struct Case {
        test::ElementFormat format;
        Words element;
        Words texel;
    };
    // Each element must survive the way back as well. In the first, the selects swap X and Z, so
    // the 0xFF in byte 2 becomes red. In the third, 0x3FF is -1 in ten bits and the top two bits
    // 0b10 are -2. Channels that a format lacks read 0, or 1 for W.
    const Case cases[] = {
        {{X8Y8Z8W8, Unorm, {Z, Y, X, W}}, {0x33FF0000}, {F32(1), 0, 0, F32(0.2f)}},
        {{X16Y16, Snorm, {X, Y, Zero, One}}, {0x80017FFF}, {F32(1), F32(-1), 0, F32(1)}},
        {{X10Y10Z10W2, Sint}, {0x800017FF}, {0xFFFFFFFF, 5, 0, 0xFFFFFFFE}},
        {{X11Y11Z10, Float}, {0x3C0 | 0x420 << 11 | 0x1C0u << 22}, {F32(1), F32(3), F32(0.5), F32(1)}},
        {{X16Y16Z16W16, Float}, {0xC0003C00, 0x7C000001}, {F32(1), F32(-2), F32(0x1p-24), 0x7F800000}},
        {{X32Y32Z32, Uint}, {1, 2, 3}, {1, 2, 3, 1}},
    };
    start.exec = 1;
    for (const Case& test : cases) {
        uint32_t bytes = 4 * test.element.size();
        uint64_t copy = memory.Allocate(bytes);
        SetSgprs(0, test::TypedBuffer(GetParam(), memory.Upload(test.element), bytes, 1, test.format).words);
        SetSgprs(4, test::TypedBuffer(GetParam(), copy, bytes, 1, test.format).words);
        e.EncodeMubuf(BufferLoadFormatXyzw, {.data = 4, .idxen = true});
        // The store reads the registers that the load is still filling.
        WaitForAll();
        e.EncodeMubuf(BufferStoreFormatXyzw, {.data = 4, .resourceQuad = 1, .idxen = true});
        Run();
        EXPECT_EQ(Vgprs(4, 4), test.texel);
        EXPECT_EQ(memory.ReadArray<uint32_t>(copy, test.element.size()), test.element);
    }
}

TEST_P(Memory, TypedAccessesNameTheirFormat) {
    SetSgprs(0, test::RawBuffer(memory.Allocate(4), 4).words);
    SetVgprs(1, {F32(-7), F32(2), F32(0.5), 0x7FC00000});
    BufferAccess access{.data = 1, .dataFormat = ToUnderlying(X8Y8Z8W8), .numFormat = ToUnderlying(Unorm)};
    e.EncodeMtbuf(TbufferStoreFormatXyzw, access);
    e.EncodeMubuf(BufferLoadDword, {.data = 8, .tfe = true});
    if (OnLayoutB()) {
        e.EncodeMtbuf(TbufferLoadFormatD16Xy, access);
    }
    Run();
    // -7 clamps to 0, 2 to 0xFF, 0.5 rounds up to 0x80 and the NaN becomes 0. The second register
    // is the extra status word that tfe asks for.
    EXPECT_EQ(Vgprs(8, 2), (Words{0x0080FF00, 0}));
    if (OnLayoutB()) {
        // The halves are 0 and 1.0, which is 0x3C00. Packed, they share v1 and v2 keeps its 2;
        // otherwise each has a register.
        EXPECT_EQ(Vgprs(1, 2), (e.Isa().PacksD16Data() ? Words{0x3C000000, F32(2)} : Words{0, 0x3C00}));
    }
}

TEST_P(Memory, AtomicsRunLaneByLane) {
    uint64_t data = memory.Upload(Words{100, 0xFFFFFFFF, 0, 0});
    SetSgprs(0, test::RawBuffer(data, 16).words);
    SetVgprs(1, {2, 9});
    SetVgpr(3, [](uint32_t lane) { return lane + 1; });
    SetVgpr(4, [](uint32_t lane) { return lane < 5 ? lane : 0; });
    auto atomic = [&](McOp op, McAtomicOp kind) { return AtomicHwOpcode(GetParam(), op, kind); };
    e.EncodeMubuf(atomic(BufferAtomicU32, McAtomicOp::Add), {.data = 1, .glc = true});
    e.EncodeMubuf(atomic(BufferAtomicI32, McAtomicOp::Max), {.data = 0, .offset = 4});
    e.EncodeMubuf(atomic(BufferAtomicU32, McAtomicOp::Increment), {.data = 2, .offset = 8});
    e.EncodeMubuf(BufferAtomicCmpswap, {.data = 3, .offset = 12});
    Run();
    ExpectLanes(1, [](uint32_t lane) { return 100 + 2 * lane; });
    // 64 lanes add 2 to 100. The signed maximum starts at -1 and ends at lane 63. Increment
    // returns to 0 after 9, so 64 steps leave 4. Lanes 0 to 4 each find the value the lane before
    // stored, which leaves 5.
    EXPECT_EQ(memory.ReadArray<uint32_t>(data, 4), (Words{228, 63, 4, 5}));
}

TEST_P(Memory, SixtyFourBitAddresses) {
    uint64_t data = memory.Upload(Words{1, 2, 3, 4});
    SetSgprs(0, test::RawBuffer(0, 0).words);
    SetVgprs(2, {Low32(data + 8), High32(data)});
    if (e.Isa().HasBufferAddr64()) {
        e.EncodeMubuf(BufferLoadDwordx2, {.data = 4, .address = 2, .addr64 = true});
    } else {
        // All 64 lanes store to one address, so the last lane's 63 remains.
        e.EncodeFlat(FlatStoreShort, {.address = 2, .data = 0});
        e.EncodeFlat(FlatLoadDwordx2, {.dst = 4, .address = 2});
    }
    Run();
    EXPECT_EQ(Vgprs(4, 2), (Words{e.Isa().HasBufferAddr64() ? 3u : 63u, 4}));
}

TEST_P(Memory, SkippedLoadsLeaveTheirRegisters) {
    SetSgprs(0, test::RawBuffer(0, 4).words);
    // Tests bit 2 of s2, which holds the record count 4, so skipping is on and the load must leave
    // v0 alone.
    e.EncodeSopc(SSetvskip, 2, e.Constant(2));
    e.EncodeMubuf(BufferLoadDword, {.data = 0});
    e.EncodeSopc(SSetvskip, e.Constant(0), e.Constant(0));
    e.EncodeVop1(VNotB32, 1, V(0));
    Run();
    ExpectLanes(1, [](uint32_t lane) { return ~lane; });
}

TEST_P(Memory, DataShares) {
    const uint32_t counter = 40;
    std::memcpy(&core.Gds()[0x108], &counter, 4);
    start.exec = 0b111;
    SetVgprs(1, {8, 0x80, 7});
    e.EncodeSop1(SMovB32, kM0Code, e.Constant(1024));
    e.EncodeDs(DsWrite2st64B32, {.address = 1, .offset = DsAccess::Pair(0, 1), .data0 = 2, .data1 = 3});
    e.EncodeDs(DsReadI8, {.dst = 10, .address = 1});
    // Lane 0 finds the 7 written 256 bytes up and swaps in 8; later lanes return that 8.
    e.EncodeDs(DsCmpstRtnB32, {.dst = 11, .address = 1, .offset = 256, .data0 = 3, .data1 = 1});
    e.EncodeDs(AtomicHwOpcode(GetParam(), DsAtomicU32, McAtomicOp::Subtract, true), {.dst = 12, .address = 1});
    e.EncodeDs(DsRead2B32, {.dst = 13, .address = 1, .offset = DsAccess::Pair(64, 0)});
    // The window starts at 0x100 and is 16 bytes long, so offset 8 reaches the counter at 0x108.
    // Append returns 40 and adds the 3 active lanes.
    e.EncodeSop1(SMovB32, kM0Code, e.Constant(0x100 << 16 | 16));
    e.EncodeSopp(SNop, 0);  // The GDS window in m0 settles.
    e.EncodeDs(DsAppend, {.gds = true, .dst = 15, .offset = 8});
    e.EncodeDs(DsReadB32, {.gds = true, .dst = 16, .address = 1});
    Run();
    EXPECT_EQ(Vgprs(10, 7, 2), (Words{0xFFFFFF80, 8, 0x7F, 8, 0x7D, 40, 43}));
    EXPECT_EQ(result.vgprs[11][0], 7u);
}

}  // namespace
}  // namespace yub::sim
