#include <gtest/gtest.h>

#include <numeric>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/memory/address/library.h"
#include "sim/cp/copy_engine.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/kmd/tile_tables.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using addr::TileMode;
using testing::OpHost;

struct Chip {
    uint32_t family;
    uint32_t revision;
    sim::CopyEngineForm form;
};

constexpr Chip kFamily110{110, 10, sim::CopyEngineForm::Family110};
constexpr Chip kFamily120{120, 30, sim::CopyEngineForm::Later};
constexpr Chip kFamily130{130, 25, sim::CopyEngineForm::LaterWide};

constexpr uint32_t kDmaPath = 2;
constexpr uint32_t kRectangleCopy = 1 << 16;
constexpr uint32_t kPredicatedCopy = 1 << 8;

addr::LibraryPtr CreateLibrary(uint32_t family, const sim::TileTables& tables) {
    addr::CreateInput input{
        .family = addr::SurfaceAddressLibrary::kFamily,
        .chipId = family,
        .chipRevision = 1,
        .allocate = [](const addr::AllocationRequest* request) { return std::malloc(request->byteCount); },
        .free =
            [](const addr::FreeRequest* request) {
                std::free(request->block);
                return addr::Status::Ok;
            },
        .flags = {addr::CreateFlag::CheckRecordSizes, addr::CreateFlag::UseTileIndex},
        .tileConfig = tables.tileConfig,
        .bankCode = tables.bankCode,
        .tileModeRegisters = tables.tileModes.data(),
        .macroModeRegisters = tables.macroModes.data()};
    addr::CreateOutput output;
    EXPECT_EQ(addr::CreateSurfaceAddressLibrary(input, output), addr::Status::Ok);
    return addr::LibraryPtr(output.library);
}

// The dword counts that room checks asked for, and the host's refusal after a number of them.
struct RoomLog {
    inline static std::vector<uint32_t> asked;
    inline static int refuseAt = -1;
};

// A device on a host whose tile-mode table and address library are those of the simulated chip; the DMA stream
// is the host's stream.
class DmaTest : public ::testing::Test {
protected:
    void Open(Chip chip) {
        Close();
        chip_ = chip;
        tables_ = sim::MakeTileTables(chip.family, 8);
        library_ = CreateLibrary(chip.family, tables_);
        InternalOpCreateInfo info = host_.Info(chip.family, chip.revision);
        info.tileModeCount = static_cast<uint32_t>(tables_.tileModes.size());
        info.tileModeWords = tables_.tileModes.data();
        info.addressLibrary = library_.get();
        info.callbacks.checkRoom = [](StreamHandle stream, const RoomRequest* request) {
            const int call = static_cast<int>(RoomLog::asked.size());
            RoomLog::asked.push_back(request->dwordCount);
            OpHost& host = OpHost::Self(stream);
            return call == RoomLog::refuseAt || host.used + request->dwordCount > host.roomLimit ? 5u : 0u;
        };
        InternalOpDeviceInfo out;
        ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
        device_ = out.device;
        state_ = device_->CreateState(&host_, &host_);
        ASSERT_NE(state_, nullptr);
        Reset();
    }
    void Close() {
        DestroyState(std::exchange(state_, nullptr));
        if (device_) {
            std::exchange(device_, nullptr)->Destroy();
        }
        library_.reset();
    }
    ~DmaTest() override {
        Close();
        EXPECT_TRUE(host_.NothingHeld());
    }
    void Reset() {
        host_.ResetStream();
        RoomLog::asked.clear();
        RoomLog::refuseAt = -1;
    }

    // Runs the stream one reservation at a time, so that a packet that ran past its reservation faults (predicates
    // skip into the next reservation, so a stream with them runs whole); then empties it. Every dword written must
    // have been asked for by a room check.
    void RunStream(bool whole = false) {
        const uint32_t asked = std::accumulate(RoomLog::asked.begin(), RoomLog::asked.end(), 0u);
        EXPECT_LE(host_.used, asked);
        if (whole) {
            host_.reservations = {host_.used};
        }
        size_t at = 0;
        for (uint32_t dwords : host_.reservations) {
            EXPECT_NO_THROW(sim::RunCopyEngine(host_.gpu, chip_.form, std::span(host_.stream).subspan(at, dwords),
                                               library_.get()));
            at += dwords;
        }
        Reset();
    }

    // A linear surface of zeros.
    SurfaceDesc Blank(uint32_t width, uint32_t height, uint32_t pitch, PixelFormat format = PixelFormat::R32Uint) {
        SurfaceDesc surface = Linear(width, height, pitch, format);
        const std::vector<uint8_t> zeros(SizeOf(surface), 0);
        host_.gpu.WriteBytes(surface.offset, zeros.data(), zeros.size());
        return surface;
    }

    // A linear surface whose rows are `pitch` elements apart, filled with a pattern.
    SurfaceDesc Linear(uint32_t width, uint32_t height, uint32_t pitch, PixelFormat format = PixelFormat::R32Uint) {
        SurfaceDesc surface;
        surface.format = format;
        surface.width = width;
        surface.height = height;
        surface.pitch = pitch;
        surface.rowsPerSlice = height;
        surface.samples = 1;
        const uint32_t bytes = pitch * height * device_->BytesOf(format);
        std::vector<uint8_t> pattern(bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
            pattern[i] = static_cast<uint8_t>(i * 13 + 7 + next_);
        }
        ++next_;
        surface.offset = host_.gpu.Upload(pattern);
        surface.allocation = 1;
        return surface;
    }

    // A surface of the table's first entry of the mode and the thin micro-tile order, laid out by the library.
    SurfaceDesc Tiled(uint32_t width, uint32_t height, TileMode mode) {
        int32_t index = 0;
        while (index < device_->tileModeCount &&
               (device_->GetTilingMode(SurfaceDesc{.tileModeIndex = index}) != mode ||
                device_->GetMicroField(index) != static_cast<uint32_t>(addr::TileType::Thin))) {
            ++index;
        }
        EXPECT_LT(index, device_->tileModeCount);
        addr::LayoutInput input{.tiling = {.tileIndex = index},
                                .bitsPerElement = 32,
                                .samples = 1,
                                .width = width,
                                .height = height,
                                .slices = 1};
        addr::LayoutOutput layout;
        EXPECT_EQ(library_->ComputeSurfaceLayout(input, layout), addr::Status::Ok);
        addr::ConvertDescriptorInput convert{.tiling = layout.tiling, .bitsPerElement = 32};
        addr::TilingOutput codes;
        EXPECT_EQ(library_->ConvertTileDescriptor(convert, codes), addr::Status::Ok);
        SurfaceDesc surface;
        surface.format = PixelFormat::R32Uint;
        surface.width = width;
        surface.height = height;
        surface.pitch = layout.pitch;
        surface.rowsPerSlice = layout.height;
        surface.libraryWord = 1;
        surface.samples = 1;
        surface.tilingMode = layout.tiling.mode;
        surface.tileClass = 1;
        surface.tileModeIndex = index;
        const addr::TileDescriptor& d = codes.tiling.descriptor;
        surface.tilingBlock = {.tileSplit = d.tileSplitBytes,
                               .banks = d.banks,
                               .bankWidth = d.bankWidth,
                               .bankHeight = d.bankHeight,
                               .macroAspect = d.macroAspect,
                               .pipeConfig = d.pipeConfig};
        surface.offset = host_.gpu.Allocate(layout.surfaceBytes + layout.baseAlignment);
        surface.offset = (surface.offset + layout.baseAlignment - 1) / layout.baseAlignment * layout.baseAlignment;
        surface.allocation = 2;
        std::vector<uint8_t> zeros(layout.surfaceBytes, 0);
        host_.gpu.WriteBytes(surface.offset, zeros.data(), zeros.size());
        bytes_[surface.offset] = layout.surfaceBytes;
        return surface;
    }

    uint64_t SizeOf(const SurfaceDesc& surface) const {
        auto found = bytes_.find(surface.offset);
        return found != bytes_.end() ? found->second
                                     : uint64_t{surface.pitch} * surface.rowsPerSlice * device_->BytesOf(surface.format);
    }
    std::vector<uint8_t> Bytes(const SurfaceDesc& surface) const {
        return host_.gpu.ReadArray<uint8_t>(surface.offset, SizeOf(surface));
    }

    InternalOpRecord Copy(SurfaceDesc& source, SurfaceDesc& destination, const InternalOpRect* sourceRects,
                          const InternalOpRect* destinationRects, uint32_t count = 1) {
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.kind = OpKind::Copy;
        record.state = state_;
        record.path = kDmaPath;
        record.writeMask = kAllChannels;
        record.srcSurfaces = &source;
        record.srcCount = 1;
        record.dstSurfaces = &destination;
        record.dstCount = 1;
        record.rectCount = count;
        record.srcRects = sourceRects;
        record.dstRects = destinationRects;
        return record;
    }

    // The copy on the DMA engine, then the same copy into `viaCpu` on the CPU path: the two must agree.
    void ExpectCopyEqualsCpuPath(InternalOpRecord record, SurfaceDesc& viaCpu) {
        SurfaceDesc& viaDma = *record.dstSurfaces;
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
        ASSERT_NO_FATAL_FAILURE(RunStream());
        record.dstSurfaces = &viaCpu;
        record.path = 0;
        ASSERT_EQ(device_->CpuExecuteOp(record, 0, 0), OpStatus::Done);
        EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));
    }

    OpHost host_;
    Chip chip_{};
    sim::TileTables tables_;
    addr::LibraryPtr library_;
    InternalOpDevice* device_ = nullptr;
    InternalOpState* state_ = nullptr;
    std::map<uint64_t, uint64_t> bytes_;
    uint32_t next_ = 0;
};

TEST_F(DmaTest, BufferFillsAndCopiesEqualTheCpuPath) {
    for (const Chip& chip : {kFamily110, kFamily120, kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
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
        MemoryFillRequest bytes{.path = kDmaPath,
                                .allocation = 1,
                                .offset = bytesViaDma.offset + 3,
                                .elementCount = 7,
                                .fillValue = 0x5A};
        if (chip.family == 110) {
            EXPECT_EQ(device_->FillBuffer(*state_, bytes), OpStatus::NotSupported);
            EXPECT_EQ(host_.used, 0u);
            continue;
        }
        ASSERT_EQ(device_->FillBuffer(*state_, bytes), OpStatus::Done);
        // After the leading zero dword of buffer operations.
        EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{1, 5}));
        EXPECT_EQ(host_.stream[5], 7u) << "a byte fill counts its bytes";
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
    EXPECT_EQ(host_.reservations.size(), 6u);
    RunStream();
    record.dstSurfaces = &viaCpu;
    ASSERT_EQ(device_->CpuExecuteOp(record, 0, 0), OpStatus::Done);
    EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));
}

// Sub-windows between linear and tiled surfaces both ways, and between two tiled ones, on both forms.
TEST_F(DmaTest, RectangleCopiesEqualTheCpuPath) {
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
            host_.gpu.WriteBytes(viaCpu.offset, Bytes(viaDma).data(), SizeOf(viaDma));
            InternalOpRecord record = Copy(source, viaDma, from, to, 2);
            record.flags2 |= kRectangleCopy;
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
            toTiled.flags2 |= kRectangleCopy;
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(toTiled, tiledViaCpu));

            SurfaceDesc back = Linear(64, 40, 64);
            SurfaceDesc backViaCpu = back;
            backViaCpu.offset = Linear(64, 40, 64).offset;
            host_.gpu.WriteBytes(backViaCpu.offset, Bytes(back).data(), SizeOf(back));
            InternalOpRecord toLinear = Copy(tiled, back, to, from, 2);
            toLinear.flags2 |= kRectangleCopy;
            ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(toLinear, backViaCpu));

            // Whole micro tiles between two tiled surfaces.
            const InternalOpRect tiles[] = {{8, 8, 40, 24}};
            const InternalOpRect tilesTo[] = {{16, 0, 48, 16}};
            SurfaceDesc other = Tiled(64, 40, mode);
            SurfaceDesc otherViaCpu = Tiled(64, 40, mode);
            InternalOpRecord between = Copy(tiled, other, tiles, tilesTo);
            between.flags2 |= kRectangleCopy;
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
        tiled.width = viaCpu.width = tiled.pitch;
        SurfaceDesc source = Linear(tiled.pitch, 32, tiled.pitch);
        const InternalOpRect rows{0, 0, width, 32};
        ASSERT_NO_FATAL_FAILURE(ExpectCopyEqualsCpuPath(Copy(source, tiled, &rows, &rows), viaCpu));

        SurfaceDesc back = Linear(64, 32, tiled.pitch);
        InternalOpRecord record = Copy(tiled, back, &rows, &rows);
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
        EXPECT_EQ(record.elementsLeft, 0u);
        RunStream();
        EXPECT_EQ(Bytes(back), Bytes(source));

        // From row 8 on, the wide chips write one sub-window over the rows.
        SurfaceDesc lower = Linear(64, 32, tiled.pitch);
        const InternalOpRect fromRow8{0, 8, width, 32};
        record = Copy(tiled, lower, &fromRow8, &fromRow8);
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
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
            record.flags2 |= kPredicatedCopy;
            record.predicateAllocation = 3;
            record.predicateAddress = predicate;
            ASSERT_EQ(device_->Execute(record), OpStatus::Done);
            // 300 rows of 1 KiB in chunks of 256 KiB.
            EXPECT_EQ(host_.reservations.size(), 2u * 2);
            RunStream(true);
            EXPECT_EQ(Bytes(destination), word ? Bytes(source) : before);
        }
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
             record.flags2 |= kRectangleCopy;
             return record;
         }(),
         OpStatus::InvalidRequest},
        {"no destination rectangle", Copy(source, destination, &rect, nullptr), OpStatus::InvalidRequest},
    };
    for (const Case& c : cases) {
        InternalOpRecord record = c.record;
        EXPECT_EQ(device_->Execute(record), c.status) << c.what;
        EXPECT_EQ(host_.used, 0u) << c.what;
    }
    const InternalOpRect empty{0, 4, 64, 4};
    InternalOpRecord none = Copy(source, destination, &empty, &empty);
    EXPECT_EQ(device_->Execute(none), OpStatus::Done);
    EXPECT_EQ(none.elementsLeft, 0u);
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
    RoomLog::refuseAt = 1;
    EXPECT_EQ(device_->Execute(record), OpStatus::Done) << "what was written counts as done";
    EXPECT_EQ(host_.reservations, (std::vector<uint32_t>{7}));
    EXPECT_EQ(host_.stream[1], 0x3FFF00u / 4 * 4);
    EXPECT_EQ(record.elementsLeft, 0x200000u - 0x3FFF00 / 4);
    Reset();

    // Rectangle copies ask for all their room first.
    const InternalOpRect rects[] = {{0, 0, 8, 8}, {8, 0, 16, 8}};
    record = Copy(source, destination, rects, rects, 2);
    record.flags2 |= kRectangleCopy | kPredicatedCopy;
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
    EXPECT_EQ(host_.stream[12], 15u | 7u << 16);
    EXPECT_EQ(host_.stream[13], 0u);
    Reset();
    Open(kFamily120);
    tiled = Tiled(64, 32, TileMode::Thin2D);
    linear = Linear(64, 32, 64);
    state_->WriteDmaTiledSubWindow(tiled, {0, 0}, linear, {0, 0}, 16, 8, 1, 0);
    EXPECT_EQ(host_.stream[12], 16u | 8u << 16);
    EXPECT_EQ(host_.stream[13], 1u);
    Reset();
    state_->WriteDmaFill2(1, 8, 0, false, 0, 0x1000);
    EXPECT_EQ(host_.stream[0], 0xBu | 2u << 30);
    EXPECT_EQ(host_.stream[4], 8u);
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
    EXPECT_EQ(host_.fixups[1].flags, 9u);
    EXPECT_EQ(host_.stream[7], 5u | 6u << 16);
}

}  // namespace
}  // namespace yub::iop
