/*
 * Tests the client that stands between the driver's numbering of tile modes and tile words and the
 * address library's own. The conversions of modes and words are checked without a library, whereas
 * layouts need Init to have succeeded first. TestClient supplies the register tables of a
 * simulated chip, and the layout tests use the library's direct answers as the reference.
 */
#include <gtest/gtest.h>

#include <random>

#include "driver/memory/surface_address_client.h"
#include "sim/kmd/adapter_models.h"
#include "sim/kmd/tile_tables.h"

namespace yub {
namespace {

using addr::TileMode;

// Describes the simulated chip's tiling registers, as the hardware layer does.
class TestClient : public SurfaceAddressClient {
public:
    using SurfaceAddressClient::SurfaceAddressClient;

private:
    // The request receives pointers into tables, not copies of the registers, so they hold only as
    // long as this client lives.
    addr::Status FillCreateRequest(addr::CreateInput& request) const override {
        request.tileConfig = tables.tileConfig;
        request.bankCode = tables.bankCode;
        request.tileModeRegisters = tables.tileModes.data();
        request.macroModeRegisters = tables.macroModes.data();
        return addr::Status::Ok;
    }

    // Built after the base class, so the base constructor could not use it; the tests call Init on
    // the finished object.
    sim::TileTables tables = sim::MakeTileTables(120, 4);
};

TEST(SurfaceAddressClientTest, TileModesKeepTheirNumberButThePagedThinModeAndTheUnknownOnes) {
    for (uint32_t mode = 0; mode < 32; ++mode) {
        const bool shared = mode == 0 || (mode >= 2 && mode <= 17);
        // Library mode 19 is driver mode 21, and the way back below turns 21 into 19. Driver mode
        // 19 itself has no counterpart and becomes 1, as do 18 and 20.
        const uint32_t driver = mode == 19 ? 21 : shared ? mode : 1;
        if (mode < addr::kTileModeCount) {
            EXPECT_EQ(TileModeFromLibrary(static_cast<TileMode>(mode)), driver) << mode;
        }
        const uint32_t library = mode == 21 ? 19 : shared ? mode : 1;
        EXPECT_EQ(ToUnderlying(TileModeToLibrary(mode)), library) << mode;
    }
}

TEST(SurfaceAddressClientTest, TileWordsRoundTripAndMoveTheirFields) {
    const sim::GpuRecords gpu = sim::DescribeGpu(sim::kDefaultAdapter, 0);
    const SurfaceAddressClient client(gpu.info, gpu.caps);
    // The first field moves up by 7 bits, the second down by 4 and the third down by 5. Their
    // targets, bits 23 to 26, 16 to 17 and 18 to 22, do not overlap.
    EXPECT_EQ(client.PackTileWord(0x000F0000), 0x07800000u);
    EXPECT_EQ(client.PackTileWord(0x00300000), 0x00030000u);
    EXPECT_EQ(client.PackTileWord(0x0F800000), 0x007C0000u);
    EXPECT_EQ(client.PackTileWord(0xF0400000), 0u) << "bits without a place in the library's form";
    std::mt19937 random(5);
    for (int i = 0; i < 1000; ++i) {
        // Packing drops these bits, so a word that has them could not come back unchanged.
        const uint32_t word = random() & ~0xF0400000u;
        EXPECT_EQ(client.UnpackTileWord(client.PackTileWord(word)), word);
    }
}

TEST(SurfaceAddressClientTest, LayoutsComeFromTheLibraryOnceThereIsOne) {
    const sim::GpuRecords gpu = sim::DescribeGpu(sim::kDefaultAdapter, 0);
    TestClient client(gpu.info, gpu.caps);
    SimpleLayoutRequest request{.bitsPerElement = 32, .width = 100, .height = 50, .tileMode = 4};
    EXPECT_EQ(client.ComputeLayout(request), addr::Status::Failed);
    EXPECT_EQ(request.pitch, 0u) << "the request changed without a library";

    ASSERT_EQ(client.Init(), addr::Status::Ok);
    ASSERT_EQ(client.ComputeLayout(request), addr::Status::Ok);
    // Spells out the single sample and single slice that the simple request does not mention.
    const addr::LayoutInput input{.tiling = {.mode = TileMode::Thin2D},
                                  .bitsPerElement = 32,
                                  .samples = 1,
                                  .width = 100,
                                  .height = 50,
                                  .slices = 1};
    addr::LayoutOutput direct;
    ASSERT_EQ(client.Library()->ComputeSurfaceLayout(input, direct), addr::Status::Ok);
    EXPECT_EQ(request.pitch, direct.pitch);
    EXPECT_EQ(request.sliceBytes, direct.sliceBytes);
    EXPECT_EQ(request.baseAlignment, direct.baseAlignment);
    EXPECT_GE(request.pitch, 100u);
}

TEST(SurfaceAddressClientTest, OnlyAVolumeHasADepth) {
    const sim::GpuRecords gpu = sim::DescribeGpu(sim::kDefaultAdapter, 0);
    TestClient client(gpu.info, gpu.caps);
    ASSERT_EQ(client.Init(), addr::Status::Ok);
    const addr::LayoutInput input{.tiling = {.mode = TileMode::Thick1D},
                                  .bitsPerElement = 32,
                                  .samples = 1,
                                  .width = 64,
                                  .height = 64,
                                  .slices = 6,
                                  .flags = addr::SurfaceFlag::Volume};
    addr::LayoutOutput layout;
    ASSERT_EQ(client.Library()->ComputeSurfaceLayout(input, layout), addr::Status::Ok);
    // With a depth of 1 the two passes below would expect the same value and prove nothing.
    ASSERT_GT(layout.depth, 1u);
    for (bool isVolume : {false, true}) {
        SurfaceLayoutRecord record;
        // A marker that the conversion must leave alone.
        record.hardwareWord = 99;
        client.ConvertLayout(layout, isVolume, record);
        EXPECT_EQ(record.depth, isVolume ? layout.depth : 1u);
        EXPECT_EQ(record.rowPitchBytes, 4 * layout.pitch);
        // The two slice sizes differ: the record's covers one plane of rows, while the library's,
        // which spans the thickness of the tiles, ends up in totalBytes.
        EXPECT_EQ(record.sliceBytes, uint64_t{record.rowPitchBytes} * layout.height);
        EXPECT_EQ(record.totalBytes, layout.sliceBytes);
        EXPECT_EQ(record.tileMode, ToUnderlying(layout.tiling.mode));
        EXPECT_EQ(record.hardwareWord, 99u);
    }
}

}  // namespace
}  // namespace yub
