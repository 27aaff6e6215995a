/*
 * Gives GoogleTest cases a driver device on a simulated chip, and checks the DMA copies it writes.
 * Open builds the tile tables, the address library, the device and its state in that order, as
 * later steps use the earlier ones. Requests then put packets into the host's stream, RunStream
 * plays them through the simulated copy engine into the host's GPU memory, and Bytes reads the
 * results back. Open and RunStream empty both the stream and the static room log, so a test must
 * inspect these before it runs the stream.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/memory/address/library.h"
#include "sim/cp/copy_engine.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/kmd/tile_tables.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop::testing {

using addr::TileMode;

// The form tells the simulated engine how to read packets and never reaches the driver, which is
// given family and revision instead. All three must therefore describe the same chip.
struct Chip {
    uint32_t family;
    uint32_t revision;
    sim::CopyEngineForm form;
};

constexpr Chip kFamily110{110, 10, sim::CopyEngineForm::Family110};
constexpr Chip kFamily120{120, 30, sim::CopyEngineForm::Later};
constexpr Chip kFamily130{130, 25, sim::CopyEngineForm::LaterWide};

constexpr uint32_t kDmaPath = 2;

// The register pointers lead into the vectors of `tables`, not to copies, so those vectors must
// stay in place while the pointers are in use. The status is checked with EXPECT because ASSERT
// cannot leave a function that returns a value.
inline addr::LibraryPtr CreateLibrary(uint32_t family, const sim::TileTables& tables) {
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
    // Static because the checkRoom callback captures nothing. Refused requests are logged too.
    inline static std::vector<uint32_t> asked;
    // Counted from zero: 0 refuses the first check, 2 the third. No call has the index -1, so that
    // value plans no refusal.
    inline static int refuseAt = -1;
};

// A device on a host whose tile-mode table and address library are those of the simulated chip; the DMA stream
// is the host's stream.
class ChipTest : public ::testing::Test {
protected:
    void Open(Chip chip, uint32_t options = 0) {
        Close();
        chip_ = chip;
        // Close has already dropped the previous library, which was created with pointers into the
        // vectors replaced here.
        tables_ = sim::MakeTileTables(chip.family, 8);
        library_ = CreateLibrary(chip.family, tables_);
        InternalOpCreateInfo info = host_.Info(chip.family, chip.revision);
        info.tileModeCount = static_cast<uint32_t>(tables_.tileModes.size());
        info.tileModeWords = tables_.tileModes.data();
        info.addressLibrary = library_.get();
        info.optionFlags |= options;
        info.callbacks.checkRoom = [](StreamHandle stream, const RoomRequest* request) {
            // Read before the push, so the first check is number 0. Apart from the planned
            // refusal, the limit itself may be reached but not passed: with 90 dwords used and a
            // limit of 100, a request for 10 is granted and one for 11 is refused.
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
    // Undoes Open backwards: the state gives up its GPU memory before it is destroyed, the device
    // follows, and the library goes last because the device was given a raw pointer to it. The
    // exchanges leave null behind, so a second call destroys nothing twice.
    void Close() {
        if (state_) {
            state_->ReleaseGpuMemory();
        }
        DestroyState(std::exchange(state_, nullptr));
        if (device_) {
            std::exchange(device_, nullptr)->Destroy();
        }
        library_.reset();
    }
    // Close must come before the check, which would otherwise run with the state and device still
    // alive.
    ~ChipTest() override {
        Close();
        EXPECT_TRUE(host_.NothingHeld());
    }
    // Also cancels a planned refusal, so refuseAt has to be set after Open or RunStream.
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
        // Reservations lie end to end: lengths 7 and 12 give dwords 0 to 6, then 7 to 18.
        for (uint32_t dwords : host_.reservations) {
            EXPECT_NO_THROW(sim::RunCopyEngine(host_.gpu, chip_.form, std::span(host_.stream).subspan(at, dwords),
                                               clock_, library_.get()));
            at += dwords;
        }
        Reset();
    }

    // A linear surface of zeros.
    SurfaceDesc Blank(uint32_t width, uint32_t height, uint32_t pitch, PixelFormat format = PixelFormat::R32Uint) {
        // Supplies the descriptor and the memory; the pattern is overwritten below, but its number
        // in next_ is used up.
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
            // As 13 is odd, the bytes repeat only after 256 of them, and each new surface is
            // shifted by one: the first starts 7, 20, 33 and the second 8, 21, 34. Reading from a
            // neighbouring byte or surface therefore shows.
            pattern[i] = static_cast<uint8_t>(i * 13 + 7 + next_);
        }
        ++next_;
        surface.offset = host_.gpu.Upload(pattern);
        surface.allocation = 1;
        return surface;
    }

    // A surface of the table's first entry of the mode and the thin micro-tile order, laid out by the library.
    SurfaceDesc Tiled(uint32_t width, uint32_t height, TileMode mode, uint32_t samples = 1) {
        int32_t index = 0;
        // The bound is tested first, so the table is not read past its end. Without a match the
        // index equals the count, and the check below fails.
        while (index < device_->tileModeCount &&
               (device_->GetTilingMode(SurfaceDesc{.tileModeIndex = index}) != mode ||
                device_->GetMicroField(index) != static_cast<uint32_t>(addr::TileType::Thin))) {
            ++index;
        }
        EXPECT_LT(index, device_->tileModeCount);
        addr::LayoutInput input{.tiling = {.tileIndex = index},
                                .bitsPerElement = 32,
                                .samples = samples,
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
        surface.samples = samples;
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
        // Rounds up to the alignment: with 256, an address of 1000 becomes 1255 / 256 * 256 =
        // 1024. The shift is less than one alignment, which is why that much extra was allocated.
        surface.offset = (surface.offset + layout.baseAlignment - 1) / layout.baseAlignment * layout.baseAlignment;
        surface.allocation = 2;
        std::vector<uint8_t> zeros(layout.surfaceBytes, 0);
        host_.gpu.WriteBytes(surface.offset, zeros.data(), zeros.size());
        bytes_[surface.offset] = layout.surfaceBytes;
        return surface;
    }

    // Tiled surfaces are known by their offset and use the library's size. The product serves
    // linear ones only, as it has no factor for samples.
    uint64_t SizeOf(const SurfaceDesc& surface) const {
        auto found = bytes_.find(surface.offset);
        return found != bytes_.end()
                   ? found->second
                   : uint64_t{surface.pitch} * surface.rowsPerSlice * device_->BytesOf(surface.format);
    }
    // Includes any padding, so two tiled surfaces compare equal only if their layouts and padding
    // agree too.
    std::vector<uint8_t> Bytes(const SurfaceDesc& surface) const {
        return host_.gpu.ReadArray<uint8_t>(surface.offset, SizeOf(surface));
    }

    // The record keeps the addresses of the surfaces and rectangles, so these must outlive its
    // execution. Both rectangle arrays need `count` entries.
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
        // Held before the record is pointed at `viaCpu`. Both destinations need the same layout
        // and starting bytes, because whole surfaces are compared.
        SurfaceDesc& viaDma = *record.dstSurfaces;
        ASSERT_EQ(device_->Execute(record), OpStatus::Done);
        ASSERT_NO_FATAL_FAILURE(RunStream());
        record.dstSurfaces = &viaCpu;
        record.path = op_path::kDraw;
        ASSERT_EQ(device_->CpuExecuteOp(record, 0, 0), OpStatus::Done);
        EXPECT_EQ(Bytes(viaDma), Bytes(viaCpu));
    }

    OpHost host_;
    Chip chip_{};
    sim::TileTables tables_;
    addr::LibraryPtr library_;
    uint64_t clock_ = 0;
    InternalOpDevice* device_ = nullptr;
    InternalOpState* state_ = nullptr;
    std::map<uint64_t, uint64_t> bytes_;
    uint32_t next_ = 0;
};

}  // namespace yub::iop::testing
