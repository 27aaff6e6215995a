/*
 * Holds the DMA engine's packets against the CPU path and against expected packet words. A test
 * opens a chip, makes surfaces and lets the device or state_ write packets to host_.stream; where
 * memory is compared, RunStream must carry the packets out first, while the CPU calls need no such
 * step. host_.reservations lists the dwords of each piece reserved, and host_.used shows whether a
 * refused request left anything behind. Stream indices count from the first dword, so packets of
 * an earlier operation have to be gone before the words are checked.
 */
#include <gtest/gtest.h>

#include "driver/formats/requests.h"
#include "tests/driver/formats/chip_fixture.h"

namespace yub::iop {
namespace {

using addr::TileMode;
using testing::Chip;
using testing::kDmaPath;
using testing::kFamily110;
using testing::kFamily120;
using testing::kFamily130;
using testing::OpHost;
using testing::RoomLog;
using DmaTest = testing::ChipTest;

TEST_F(DmaTest, BufferFillsAndCopiesEqualTheCpuPath) {
    for (const Chip& chip : {kFamily110, kFamily120, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        // Skew 1 shifts source and destination by one byte. Since skew plus byteCount is 2999 in
        // both rounds, the last byte of the 3000-byte surface stays outside the copy, and the
        // comparison would show a DMA overrun into it.
        for (uint32_t skew : {0u, 1u}) {
            const SurfaceDesc source = Linear(3000, 1, 3000, PixelFormat::R8Uint);
            const SurfaceDesc viaDma = Blank(3000, 1, 3000, PixelFormat::R8Uint);
            const SurfaceDesc viaCpu = Blank(3000, 1, 3000, PixelFormat::R8Uint);
            MemoryCopyRequest copy{.path = kDmaPath,
                                   .srcAllocation = 1,
                                   .srcOffset = source.offset + skew,
                                   .dstAllocation = 1,
                                   .dstOffset = viaDma.offset + skew,
                                   .byteCount = 2999 - skew};
            ASSERT_EQ(device_->CopyBuffer(*state_, copy), OpStatus::Done);
            EXPECT_EQ(copy.remaining, 0u);
            RunStream();
            copy.dstOffset = viaCpu.offset + skew;
            ASSERT_EQ(device_->CpuCopyMemory(copy), OpStatus::Done);
            EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));
        }
        const SurfaceDesc viaDma = Blank(1024, 1, 1024);
        const SurfaceDesc viaCpu = Blank(1024, 1, 1024);
        // The fill covers 1000 of 1024 elements starting 8 bytes in, which leaves untouched room
        // on both sides. The four bytes of the value differ, so a swapped byte order would show.
        MemoryFillRequest fill{.flags = memory_flag::kWords,
                               .path = kDmaPath,
                               .allocation = 1,
                               .offset = viaDma.offset + 8,
                               .elementCount = 1000,
                               .fillValue = 0xA1B2C3D4};
        ASSERT_EQ(device_->FillBuffer(*state_, fill), OpStatus::Done);
        RunStream();
        fill.offset = viaCpu.offset + 8;
        ASSERT_EQ(device_->CpuFillMemory(fill), OpStatus::Done);
        EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));

        // Bytes: the wide chips fill them; the narrow ones only fill whole dwords.
        const SurfaceDesc bytesViaDma = Blank(64, 1, 64, PixelFormat::R8Uint);
        const SurfaceDesc bytesViaCpu = Blank(64, 1, 64, PixelFormat::R8Uint);
        MemoryFillRequest bytes{
            .path = kDmaPath, .allocation = 1, .offset = bytesViaDma.offset + 3, .elementCount = 7, .fillValue = 0x5A};
        if (chip.family == 110) {
            EXPECT_EQ(device_->FillBuffer(*state_, bytes), OpStatus::NotSupported);
            // Zero here also relies on the RunStream above having emptied the stream of the dword
            // fill's packets.
            EXPECT_EQ(host_.used, 0u);
            continue;
        }
        ASSERT_EQ(device_->FillBuffer(*state_, bytes), OpStatus::Done);
        // After the leading zero dword of buffer operations.
        EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{1, 5}));
        // The leading dword takes index 0, so the five-dword fill packet spans 1 to 5: its header
        // is at 1 and its count, the last word, at 5.
        EXPECT_EQ(host_.stream[5], 7u) << "a byte fill counts its bytes";
        // The top two header bits are 0 for a byte fill; a dword fill carries 2 there, as
        // PacketWordsOfTheEdgeCases checks.
        EXPECT_EQ(host_.stream[1] >> 30, 0u);
        RunStream();
        bytes.offset = bytesViaCpu.offset + 3;
        ASSERT_EQ(device_->CpuFillMemory(bytes), OpStatus::Done);
        EXPECT_EQ(Bytes(bytesViaDma), Bytes(bytesViaCpu));
    }
}

TEST_F(DmaTest, LinearCopiesOfUnequalPitchGoRowByRow) {
    Open(kFamily120);
    SurfaceDesc source = Linear(40, 6, 48);
    SurfaceDesc viaDma = Blank(40, 6, 64);
    SurfaceDesc viaCpu = Blank(40, 6, 64);
    const InternalOpRect rect{0, 0, 40, 6};
    InternalOpRecord record = Copy(source, viaDma, &rect, &rect);
    ASSERT_EQ(device_->Execute(record), OpStatus::Done);
    // With pitches of 48 and 64, rows of 4-byte elements start 192 bytes apart in the source and
    // 256 in the destination. No single range fits both, so each of the six rows has its own
    // reservation.
    EXPECT_EQ(host_.reservations.size(), 6u);
    RunStream();
    record.dstSurfaces = &viaCpu;
    ASSERT_EQ(device_->CpuExecuteOp(record, 0, 0), OpStatus::Done);
    EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));
}

// Sub-windows between linear and tiled surfaces both ways, and between two tiled ones, on both forms.
TEST_F(DmaTest, RectangleCopiesEqualTheCpuPath) {
    // Rectangles are left, top, right, bottom, and paired ones agree in size: {8, 4, 40, 20} and
    // {16, 8, 48, 24} are both 32 by 16, the second pair 16 by 8. Their positions differ, so
    // mixing up the two origins would change the result.
    const InternalOpRect from[] = {{8, 4, 40, 20}, {0, 24, 16, 32}};
    const InternalOpRect to[] = {{16, 8, 48, 24}, {32, 0, 48, 8}};
    for (const Chip& chip : {kFamily110, kFamily120, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        {
            SurfaceDesc source = Linear(64, 40, 72);
            SurfaceDesc viaDma = Linear(64, 40, 64);
            SurfaceDesc viaCpu = viaDma;
            viaCpu.offset = Linear(64, 40, 64).offset;
            // viaCpu has its own memory and now receives the bytes of viaDma. Without this, the
            // parts outside the rectangles could differ before either copy ran, and a comparison
            // reaching beyond the rectangles would fail for that reason alone.
            host_.gpu.WriteBytes(viaCpu.offset, Bytes(viaDma).data(), SizeOf(viaDma));
            InternalOpRecord record = Copy(source, viaDma, from, to, 2);
            record.options |= op_option::kRectangleCopy;
            // A fatal failure inside a helper only leaves the helper. The macro ends the test as
            // well, so later copies do not go on from a failed one.
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(record, viaCpu));
        }
        if (chip.family == 110) {
            continue;
        }
        for (TileMode mode : {TileMode::Thin1D, TileMode::Thin2D}) {
            SCOPED_TRACE(static_cast<int>(mode));
            SurfaceDesc linear = Linear(64, 40, 64);
            SurfaceDesc tiled = Tiled(64, 40, mode);
            SurfaceDesc tiledViaCpu = Tiled(64, 40, mode);
            InternalOpRecord toTiled = Copy(linear, tiled, from, to, 2);
            toTiled.options |= op_option::kRectangleCopy;
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(toTiled, tiledViaCpu));

            SurfaceDesc back = Linear(64, 40, 64);
            SurfaceDesc backViaCpu = back;
            backViaCpu.offset = Linear(64, 40, 64).offset;
            host_.gpu.WriteBytes(backViaCpu.offset, Bytes(back).data(), SizeOf(back));
            // The rectangle lists are swapped: the regions read here are those that toTiled wrote,
            // so this copy depends on the earlier one.
            InternalOpRecord toLinear = Copy(tiled, back, to, from, 2);
            toLinear.options |= op_option::kRectangleCopy;
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(toLinear, backViaCpu));

            // Whole micro tiles between two tiled surfaces.
            const InternalOpRect tiles[] = {{8, 8, 40, 24}};
            // The edges in both lists are multiples of 8, the side of a micro tile, and both
            // rectangles are 32 by 16, so 4 by 2 whole tiles move.
            const InternalOpRect tilesTo[] = {{16, 0, 48, 16}};
            SurfaceDesc other = Tiled(64, 40, mode);
            SurfaceDesc otherViaCpu = Tiled(64, 40, mode);
            InternalOpRecord between = Copy(tiled, other, tiles, tilesTo);
            between.options |= op_option::kRectangleCopy;
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(between, otherViaCpu));
        }
    }
}

// Whole rows into a tiled surface and back give the source again, and equal the CPU path on the way.
TEST_F(DmaTest, TiledRowsRoundTrip) {
    for (const Chip& chip : {kFamily120, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        // Whole rows: the surfaces are as wide as the tiled pitch.
        SurfaceDesc tiled = Tiled(64, 32, TileMode::Thin2D);
        SurfaceDesc viaCpu = Tiled(64, 32, TileMode::Thin2D);
        const auto width = static_cast<int32_t>(tiled.pitch);
        // The pitch may be larger than the 64 asked for. Widening both descriptions to it lets the
        // rows rectangle span the pitch without leaving the surface.
        tiled.width = viaCpu.width = tiled.pitch;
        SurfaceDesc source = Linear(tiled.pitch, 32, tiled.pitch);
        const InternalOpRect rows{0, 0, width, 32};
        ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(Copy(source, tiled, &rows, &rows), viaCpu));

        SurfaceDesc back = Linear(64, 32, tiled.pitch);
        InternalOpRecord record = Copy(tiled, back, &rows, &rows);
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
        EXPECT_EQ(record.remaining, 0u);
        RunStream();
        EXPECT_EQ(Bytes(back), Bytes(source));

        // From row 8 on, the wide chips write one sub-window over the rows.
        SurfaceDesc lower = Linear(64, 32, tiled.pitch);
        const InternalOpRect fromRow8{0, 8, width, 32};
        record = Copy(tiled, lower, &fromRow8, &fromRow8);
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
        // A single reservation of 14 dwords is one tiled sub-window packet for all 24 rows;
        // copying row by row would list many.
        EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{14}));
        RunStream();
        const auto copied = host_.gpu.ReadArray<uint8_t>(lower.offset + 8 * tiled.pitch * 4, 24 * tiled.pitch * 4);
        const auto original = host_.gpu.ReadArray<uint8_t>(source.offset, 24 * tiled.pitch * 4);
        EXPECT_EQ(copied, original);
    }
}

TEST_F(DmaTest, PredicatedCopiesRunOnlyWhileTheWordIsSet) {
    for (const Chip& chip : {kFamily110, kFamily120}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        for (uint32_t word : {0u, 1u}) {
            SurfaceDesc source = Linear(256, 300, 256);
            SurfaceDesc destination = Linear(256, 300, 256);
            const std::vector<uint8_t> before = Bytes(destination);
            const uint64_t predicate = host_.gpu.Upload(std::vector<uint32_t>{word});
            const InternalOpRect rect{0, 0, 256, 300};
            InternalOpRecord record = Copy(source, destination, &rect, &rect);
            record.options |= op_option::kPredicated;
            record.predicateAllocation = 3;
            record.predicateAddress = predicate;
            // Execute writes the same packets for either word, which takes effect only when the
            // stream runs. The 256 * 4 * 300 = 307200 bytes split into chunks of 262144 and 45056,
            // and each reserves twice, for its predicate and its copy.
            ASSERT_EQ(device_->Execute(record), OpStatus::Done);
            // 300 rows of 1 KiB in chunks of 256 KiB.
            EXPECT_EQ(host_.reservations.size(), 2u * 2);
            RunStream(true);
            EXPECT_EQ(Bytes(destination), word ? Bytes(source) : before);
        }
    }
}

// A surface of 4 GiB asks room for all its chunks rather than counting its bytes as none and copying nothing.
TEST_F(DmaTest, APredicatedCopyOfFourGibibytesCountsEveryChunk) {
    Open(kFamily120);
    SurfaceDesc source = Linear(16, 1, 16, PixelFormat::R32G32B32A32Uint);
    SurfaceDesc destination = Linear(16, 1, 16, PixelFormat::R32G32B32A32Uint);
    for (SurfaceDesc* surface : {&source, &destination}) {
        // 16384 by 16384 elements of 16 bytes make exactly 2^32 bytes, which is 0 in 32 bits. Only
        // the descriptions grow, not the memory behind them; that suffices because the copy is
        // refused and no stream runs.
        surface->width = surface->pitch = surface->height = surface->rowsPerSlice = 16384;
    }
    const InternalOpRect rect{0, 0, 16384, 16384};
    InternalOpRecord record = Copy(source, destination, &rect, &rect);
    record.options |= op_option::kPredicated;
    record.predicateAllocation = 3;
    // The 2^32 / 2^18 = 16384 chunks at 11 dwords ask for 180224, far above this limit, so the
    // refusal comes before anything is written.
    host_.roomLimit = 64;
    EXPECT_EQ(device_->Execute(record), OpStatus::NoRoom);
    // 4 GiB in chunks of 256 KiB, each a predicate and a copy.
    EXPECT_EQ(RoomLog::asked, (std::vector<uint32_t>{16384 * (4 + 7)}));
    EXPECT_EQ(host_.used, 0u);
}

// A fill of whole dwords takes chunks of whole dwords; one of odd bytes may take one byte more.
TEST_F(DmaTest, FillChunksFollowTheWholeDwordsOfTheRange) {
    Open(kFamily120);
    const uint32_t value = 0x5A;
    struct Case {
        PixelFormat format;
        uint32_t elements;
        uint32_t firstChunk, secondChunk;
    };
    // The byte case covers 0x400001 bytes: a first chunk of 0x3FFFFF leaves 2. The dword case
    // covers 0x100001 * 4 = 0x400004 bytes; the same limit rounded down to a multiple of four is
    // 0x3FFFFC, which leaves 8. Without the rounding a dword would be split between two packets.
    for (const Case& c :
         {Case{PixelFormat::R8Uint, 0x400001, 0x3FFFFF, 2}, Case{PixelFormat::R32Uint, 0x100001, 0x3FFFFC, 8}}) {
        Reset();
        SurfaceDesc source = Linear(1, 1, 1, c.format);
        SurfaceDesc destination = Linear(c.elements, 1, c.elements, c.format);
        const InternalOpRect rect{0, 0, static_cast<int32_t>(c.elements), 1};
        InternalOpRecord record = Copy(source, destination, nullptr, &rect);
        record.kind = OpKind::Clear;
        record.convertedColor = &value;
        ASSERT_EQ(device_->Execute(record), OpStatus::Done) << c.elements;
        ASSERT_EQ(host_.reservations, (std::vector<uint32_t>{5, 5})) << c.elements;
        // Each packet ends with its byte count, at index 4 for the first and 5 + 4 = 9 for the
        // second. No leading zero dword shifts them here, unlike in a FillBuffer call.
        EXPECT_EQ(host_.stream[4], c.firstChunk) << c.elements;
        EXPECT_EQ(host_.stream[9], c.secondChunk) << c.elements;
    }
}

// With usage notices on, a copy announces its source (access 9) and destination (access 10), each only when it names
// a resource; without them nothing is announced.
TEST_F(DmaTest, CopiesAnnounceTheResourcesTheyTouch) {
    // Static storage lets the callback, a lambda without captures, reach both variables. They
    // outlive each round, so they are cleared before every case.
    static std::vector<UsageNotice> notices;
    static uint32_t calls = 0;
    for (const uint32_t options : {0u, option_flag::kUsageNotices}) {
        Open(kFamily120, options);
        device_->callbacks.noteUsage = [](StreamHandle, const UsageNotice* given, uint32_t count) {
            ++calls;
            notices.assign(given, given + count);
        };
        struct Case {
            uint32_t sourceWord, destinationWord;
            std::vector<uint32_t> codes;
        };
        for (const Case& c : {Case{5, 6, {9, 10}}, Case{0, 6, {10}}, Case{5, 0, {9}}}) {
            calls = 0;
            notices.clear();
            SurfaceDesc source = Linear(16, 2, 16);
            SurfaceDesc destination = Linear(16, 2, 16);
            // This word names the resource: 0 leaves the surface out of the notices, so {0, 6}
            // yields code 10 alone. Allocations 2 and 3 differ, so a notice that mixes up the two
            // surfaces is caught.
            source.cpuAddressHigh = c.sourceWord;
            source.allocation = 2;
            destination.cpuAddressHigh = c.destinationWord;
            destination.allocation = 3;
            const InternalOpRect rect{0, 0, 16, 2};
            InternalOpRecord record = Copy(source, destination, &rect, &rect);
            ASSERT_EQ(device_->Execute(record), OpStatus::Done);
            // The callback is installed in this round too, so zero calls shows that the option,
            // not an absent callback, keeps the copy quiet.
            if (options == 0) {
                EXPECT_EQ(calls, 0u);
                continue;
            }
            EXPECT_EQ(calls, 1u);
            std::vector<uint32_t> codes;
            for (const UsageNotice& notice : notices) {
                codes.push_back(notice.accessCode);
                EXPECT_EQ(notice.resourceWord, notice.accessCode == 9 ? c.sourceWord : c.destinationWord);
                EXPECT_EQ(notice.allocation, notice.accessCode == 9 ? 2u : 3u);
            }
            EXPECT_EQ(codes, c.codes);
            Reset();
        }
        Reset();
    }
}

TEST_F(DmaTest, RefusalsWriteNothing) {
    Open(kFamily130);
    SurfaceDesc source = Linear(64, 8, 64);
    SurfaceDesc destination = Linear(64, 8, 64);
    const InternalOpRect rect{0, 0, 64, 8};
    const InternalOpRect narrower{0, 0, 32, 8};
    const InternalOpRect pair[] = {rect, rect};
    SurfaceDesc wide16 = Linear(8, 8, 8, PixelFormat::R32G32B32A32Uint);
    SurfaceDesc wide16b = Linear(8, 8, 8, PixelFormat::R32G32B32A32Uint);
    wide16b.offset += 4;
    SurfaceDesc noEntry = destination;
    noEntry.tileModeIndex = -1;
    SurfaceDesc halves = Linear(3, 1, 3, PixelFormat::R16Uint);
    const InternalOpRect threeHalves{0, 0, 3, 1};
    const uint32_t fillValue = 0x12345678;
    struct Case {
        const char* what;
        InternalOpRecord record;
        OpStatus status;
    };
    const Case cases[] = {
        {"no table entry for the destination", Copy(source, noEntry, &rect, &rect), OpStatus::InvalidRequest},
        {"no table entry for the source", Copy(noEntry, destination, &rect, &rect), OpStatus::InvalidRequest},
        {"rectangles of different sizes", Copy(source, destination, &narrower, &rect), OpStatus::NotSupported},
        {"16-byte elements off 16 bytes", Copy(wide16, wide16b, &rect, &rect), OpStatus::NotSupported},
        {"rectangle copies without source rectangles",
         [&] {
             InternalOpRecord record = Copy(source, destination, nullptr, pair, 2);
             record.options |= op_option::kRectangleCopy;
             return record;
         }(),
         OpStatus::InvalidRequest},
        {"no destination rectangle", Copy(source, destination, &rect, nullptr), OpStatus::InvalidRequest},
        // A dword fill of six bytes would leave half a dword unwritten or run past the range.
        {"a dword fill of a range that is not whole dwords",
         [&] {
             InternalOpRecord record = Copy(source, halves, nullptr, &threeHalves);
             record.kind = OpKind::Clear;
             record.convertedColor = &fillValue;
             return record;
         }(),
         OpStatus::NotSupported},
    };
    for (const Case& c : cases) {
        // Execute updates the record, for instance its remaining count, so each case runs on a
        // copy. The copy still points to the surfaces and rectangles declared above, which must
        // outlive the loop.
        InternalOpRecord record = c.record;
        EXPECT_EQ(device_->Execute(record), c.status) << c.what;
        EXPECT_EQ(host_.used, 0u) << c.what;
    }
    // Top equals bottom, so the rectangle has no rows. That counts as a finished request, not an
    // error: Done, nothing remaining and no packet.
    const InternalOpRect empty{0, 4, 64, 4};
    InternalOpRecord none = Copy(source, destination, &empty, &empty);
    EXPECT_EQ(device_->Execute(none), OpStatus::Done);
    EXPECT_EQ(none.remaining, 0u);
    EXPECT_EQ(host_.used, 0u);
}

TEST_F(DmaTest, RoomRunsOutBetweenOrBeforePackets) {
    Open(kFamily120);
    // A linear byte copy of 0x200000 elements of 4 bytes takes packets of at most 0x3FFF00 bytes.
    SurfaceDesc source = Linear(0x1000, 0x200, 0x1000);
    SurfaceDesc destination = Linear(0x1000, 0x200, 0x1000);
    source.offset += 1;
    destination.offset += 1;
    const InternalOpRect rect{0, 0, 0x1000, 0x200};
    InternalOpRecord record = Copy(source, destination, &rect, &rect);
    // Lets the first reservation pass and refuses the second. The 0x800000 bytes need three
    // packets, so two stay unwritten.
    RoomLog::refuseAt = 1;
    EXPECT_EQ(device_->Execute(record), OpStatus::Done) << "what was written counts as done";
    EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{7}));
    EXPECT_EQ(host_.stream[1], 0x3FFF00u / 4 * 4);
    // remaining counts elements, not bytes: 0x3FFF00 / 4 = 0xFFFC0 are copied and 0x200000 -
    // 0xFFFC0 = 0x100040 are left. Done alone therefore does not mean complete; a caller has to
    // read remaining.
    EXPECT_EQ(record.remaining, 0x200000u - 0x3FFF00 / 4);
    Reset();

    // Rectangle copies ask for all their room first.
    const InternalOpRect rects[] = {{0, 0, 8, 8}, {8, 0, 16, 8}};
    record = Copy(source, destination, rects, rects, 2);
    record.options |= op_option::kRectangleCopy | op_option::kPredicated;
    // Two rectangles, each with 13 dwords of copy and 4 of predicate, need 34, and the limit of 33
    // is one short. Asking for both at once keeps the first from being written without the second.
    host_.roomLimit = 2 * (13 + 4) - 1;
    EXPECT_EQ(device_->Execute(record), OpStatus::NoRoom);
    EXPECT_EQ(RoomLog::asked, (std::vector<uint32_t>{2 * (13 + 4)}));
    EXPECT_EQ(host_.used, 0u);
}

TEST_F(DmaTest, PacketWordsOfTheEdgeCases) {
    Open(kFamily130);
    SurfaceDesc tiled = Tiled(64, 32, TileMode::Thin2D);
    SurfaceDesc linear = Linear(64, 32, 64);
    state_->WriteDmaTiledSubWindow(tiled, {0, 0}, linear, {0, 0}, 16, 8, 1, 0);
    // Family 130 stores each extent less one: width 16 as 15, height 8 as 7 and depth 1 as 0.
    // Family 120 below stores 16, 8 and 1 unchanged, so the same call must encode by chip.
    EXPECT_EQ(host_.stream[12], 15u | 7u << 16);
    EXPECT_EQ(host_.stream[13], 0u);
    Reset();
    Open(kFamily120);
    tiled = Tiled(64, 32, TileMode::Thin2D);
    linear = Linear(64, 32, 64);
    state_->WriteDmaTiledSubWindow(tiled, {0, 0}, linear, {0, 0}, 16, 8, 1, 0);
    EXPECT_EQ(host_.stream[12], 16u | 8u << 16);
    EXPECT_EQ(host_.stream[13], 1u);
    // A byte-mode fill counts its bytes as given and says nothing of dwords; a dword-mode fill counts whole dwords.
    struct FillCase {
        bool byteMode;
        uint32_t bytes;
        uint32_t header;
        uint32_t count;
    };
    for (const FillCase& c :
         {FillCase{true, 7, 0xBu, 7}, FillCase{false, 7, 0xBu | 2u << 30, 4}, FillCase{false, 8, 0xBu | 2u << 30, 8}}) {
        Reset();
        // Calling the writer directly passes by the NotSupported answer that Execute gives for a
        // range of broken dwords. In dword mode 7 bytes are cut to 4, while byte mode keeps all 7.
        state_->WriteDmaFill2(1, c.bytes, 0, c.byteMode, 0, 0x1000);
        EXPECT_EQ(host_.stream[0], c.header) << c.byteMode << " " << c.bytes;
        EXPECT_EQ(host_.stream[4], c.count) << c.byteMode << " " << c.bytes;
    }
    // An element of twelve bytes has no element-size code.
    Reset();
    SurfaceDesc twelveBytes = linear;
    twelveBytes.format = PixelFormat::R32G32B32Float;
    ASSERT_EQ(device_->BytesOf(twelveBytes.format), 12u);
    state_->WriteDmaLinearSubWindow(twelveBytes, {}, twelveBytes, {}, 4, 4, 0);
    EXPECT_EQ(host_.stream[0], 0x401u);
    EXPECT_EQ(state_->MakeFiller(2), 0xC0001000u);

    // The narrow form: the linear side's references carry the destination's attribute.
    Open(kFamily110);
    linear = Linear(64, 32, 64);
    SurfaceDesc other = Linear(64, 32, 64);
    state_->WriteDmaLinearSubWindow(linear, {1, 2}, other, {3, 4}, 5, 6, 9);
    ASSERT_EQ(host_.fixups.size(), 2u);
    EXPECT_EQ(host_.fixups[0].type, 84u);
    EXPECT_EQ(host_.fixups[1].type, 85u);
    // The last argument of the call, 9, comes back as the flags of the second reference.
    EXPECT_EQ(host_.fixups[1].flags, 9u);
    // Width 5 and height 6 are stored as given, as on family 120 and without the minus one of
    // family 130.
    EXPECT_EQ(host_.stream[7], 5u | 6u << 16);
}

}  // namespace
}  // namespace yub::iop
