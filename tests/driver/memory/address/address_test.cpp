#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "driver/memory/address/element_format.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_registers.h"
#include "sim/kmd/tile_tables.h"

namespace yub::addr {
namespace {

struct Chip {
    uint32_t id;
    uint32_t revision;
    uint32_t pipes;
};

CreateInput RequestFor(Chip chip, const sim::TileTables& tables) {
    return {.family = 10,
            .chipId = chip.id,
            .chipRevision = chip.revision,
            .allocate = [](const AllocationRequest* request) { return std::malloc(request->byteCount); },
            .free =
                [](const FreeRequest* request) {
                    std::free(request->block);
                    return Status::Ok;
                },
            .flags = {CreateFlag::CheckRecordSizes, CreateFlag::UseTileIndex, CreateFlag::CombinedSwizzle},
            .tileConfig = tables.tileConfig,
            .bankCode = tables.bankCode,
            .tileModeRegisters = tables.tileModes.data(),
            .macroModeRegisters = tables.macroModes.data()};
}

LibraryPtr Create(Chip chip) {
    CreateOutput output;
    EXPECT_EQ(CreateSurfaceAddressLibrary(RequestFor(chip, sim::MakeTileTables(chip.id, chip.pipes)), output),
              Status::Ok);
    return LibraryPtr(output.library);
}

LayoutOutput Layout(const SurfaceAddressLibrary& library, const LayoutInput& input) {
    LayoutOutput output;
    EXPECT_EQ(library.ComputeSurfaceLayout(input, output), Status::Ok);
    return output;
}

AddressedSurface Addressed(const LayoutOutput& layout) {
    const Tiling& tiling = layout.tiling;
    return {{tiling.mode, tiling.type, tiling.descriptor},
            layout.bitsPerElement,
            layout.pitch,
            layout.height,
            layout.depth,
            layout.samples};
}

BitAddress AddressOf(const SurfaceAddressLibrary& library, const AddressedSurface& surface, Coord coord) {
    AddressOutput output;
    EXPECT_EQ(library.ComputeAddrFromCoord({.surface = surface, .coord = coord}, output), Status::Ok);
    return output.address;
}

// A round trip also shows that no two elements share an address.
void CheckRoundTrips(const SurfaceAddressLibrary& library, const AddressedSurface& surface, uint64_t surfaceBytes) {
    std::minstd_rand random(1);
    auto below = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
    for (int i = 0; i < 24; ++i) {
        Coord coord{below(surface.pitch), below(surface.height), below(surface.slices), below(surface.samples)};
        BitAddress address = AddressOf(library, surface, coord);
        ASSERT_LT(address.byte, surfaceBytes);
        CoordOutput back;
        ASSERT_EQ(library.ComputeCoordFromAddr({.surface = surface, .address = address}, back), Status::Ok);
        ASSERT_EQ(back.coord, coord);
    }
}

uint64_t Evaluate(const AddressEquation& equation, std::array<uint32_t, 3> channels) {
    uint64_t offset = 0;
    for (const auto& plane : equation.planes) {
        for (uint32_t bit = 0; bit < equation.bitCount; ++bit) {
            const bool set = plane[bit].valid && TestBit(channels[ToUnderlying(plane[bit].channel)], plane[bit].bit);
            offset ^= uint64_t{set} << bit;
        }
    }
    return offset;
}

class EveryChip : public testing::TestWithParam<Chip> {
protected:
    LibraryPtr library = Create(GetParam());
};
INSTANTIATE_TEST_SUITE_P(Address, EveryChip,
                         testing::Values(Chip{110, 1, 8}, Chip{120, 20, 4}, Chip{120, 40, 16}, Chip{130, 20, 8},
                                         Chip{135, 1, 2}));

TEST_P(EveryChip, ElementsRoundTripInsideTheSurface) {
    for (int32_t index = 0; index < 32; ++index) {
        for (uint32_t bits = 8; bits <= 128; bits *= 2) {
            for (auto [mip, samples] : {std::pair{0u, 1u}, {0, 4}, {1, 1}, {5, 1}}) {
                SCOPED_TRACE(testing::Message()
                             << "index " << index << ", " << bits << " bits, mip " << mip << ", " << samples << "x");
                LayoutInput input{.tiling = {.tileIndex = index},
                                  .bitsPerElement = bits,
                                  .width = 1100u >> mip,
                                  .height = 700u >> mip,
                                  .slices = 9,
                                  .mipLevel = mip};
                Tiling tiling = Layout(*library, input).tiling;
                if ((IsThick(tiling.mode) && samples > 1) || (tiling.type == TileType::Rotated && bits == 128)) {
                    continue;
                }
                input.samples = samples;
                LayoutOutput layout = Layout(*library, input);
                EXPECT_EQ(layout.surfaceBytes % layout.baseAlignment, 0u);
                AddressedSurface surface = Addressed(layout);
                surface.combinedSwizzle = 11 * mip;
                ASSERT_NO_FATAL_FAILURE(CheckRoundTrips(*library, surface, layout.surfaceBytes));
            }
        }
    }
}

TEST_P(EveryChip, EquationsAgreeWithTheDirectComputation) {
    int checked = 0;
    for (int32_t index = 0; index < 32; ++index) {
        for (uint32_t bytes = 1; bytes <= 16; bytes *= 2) {
            // A mip level may be laid out in a mode of its own, and so with another equation.
            for (uint32_t mip : {0u, 3u}) {
                LayoutOutput layout = Layout(*library, {.tiling = {.tileIndex = index},
                                                        .bitsPerElement = 8 * bytes,
                                                        .width = 1024u >> mip,
                                                        .height = 1024u >> mip,
                                                        .slices = 8,
                                                        .mipLevel = mip,
                                                        .flags = SurfaceFlag::NeedEquation});
                if (layout.equationIndex < 0) {
                    continue;
                }
                ++checked;
                const AddressEquation& equation = library->GetAddressEquations()[layout.equationIndex];
                for (uint32_t i = 0; i < 40; ++i) {
                    Coord coord{i * 173 % layout.pitch, i * 311 % layout.height, i % layout.thickness};
                    ASSERT_EQ(Evaluate(equation, {coord.x * bytes, coord.y, coord.slice}),
                              AddressOf(*library, Addressed(layout), coord).byte & LowMask(equation.bitCount))
                        << "index " << index << ", " << bytes << " bytes, mip " << mip;
                }
            }
        }
    }
    EXPECT_GT(checked, 100);
}

TEST_P(EveryChip, MetadataBlocksAreDistinctAndInside) {
    Tiling tiling =
        Layout(*library, {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 512, .height = 512}).tiling;
    for (bool isLinear : {false, true}) {
        MetaSurface surface{tiling, isLinear ? 128u : 600u, 300, 2, isLinear};
        MetaLayoutOutput wide, narrow;
        ASSERT_EQ(library->ComputeMeta32Layout({.surface = surface}, wide), Status::Ok);
        ASSERT_EQ(library->ComputeMeta4Layout({.surface = surface}, narrow), Status::Ok);
        std::set<uint64_t> taken;
        for (uint32_t block = 0; block < surface.pitch / 8 * 37 * 2; ++block) {
            Coord coord{block / 74 * 8, block / 2 % 37 * 8, block % 2};
            AddressOutput address;
            CoordOutput back;
            library->Meta32AddrFromCoord({.surface = surface, .coord = coord}, address);
            ASSERT_LT(address.address.byte, wide.totalBytes);
            library->Meta32CoordFromAddr({.surface = surface, .address = address.address}, back);
            ASSERT_EQ(back.coord, coord);
            library->Meta4AddrFromCoord({.surface = surface, .coord = coord}, address);
            ASSERT_LT(address.address.byte, narrow.totalBytes);
            ASSERT_TRUE(taken.insert(address.address.Bits()).second);
        }
    }
}

// A colour mask smaller than one area of 128 x 128 elements counts that one area.
TEST_P(EveryChip, SmallColourMasksHaveOneArea) {
    Tiling tiling =
        Layout(*library, {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 512, .height = 512}).tiling;
    MetaSurface surface{.tiling = tiling, .pitch = 8, .height = 8, .slices = 1, .isLinear = true};
    MetaLayoutOutput output;
    ASSERT_EQ(library->ComputeMeta4Layout({.surface = surface}, output), Status::Ok);
    if (uint64_t{output.pitch} * output.height < 128 * 128) {
        EXPECT_EQ(output.blockMax, 0u);
    }
    EXPECT_GT(output.totalBytes, 0u);
}

TEST_P(EveryChip, PagedSurfacesHavePagesOfTheStandardShape) {
    for (auto [bits, width, height] : {std::array{8u, 256u, 256u}, {16, 256, 128}, {32, 128, 128}, {64, 128, 64}}) {
        LayoutOutput layout = Layout(*library, {.tiling = {TileMode::PagedThin, TileType::Thin},
                                                .bitsPerElement = bits,
                                                .width = 512,
                                                .height = 512,
                                                .flags = SurfaceFlag::Paged});
        EXPECT_EQ(layout.baseAlignment, 65536u);
        EXPECT_EQ(std::pair(layout.pitchAlignment, layout.heightAlignment), std::pair(width, height));
    }
}

// An equation counts the bytes of an element by its lowest x bits, so only elements of 1, 2, 4, 8 or 16 bytes have one.
TEST(Address, ElementsOfOtherSizesHaveNoEquation) {
    LibraryPtr library = Create({130, 20, 8});
    for (auto [bits, hasEquation] : {std::pair{32u, true}, {24u, false}, {48u, false}, {96u, false}, {40u, false}}) {
        const LayoutOutput layout = Layout(*library, {.tiling = {TileMode::Thin1D, TileType::Thin},
                                                      .bitsPerElement = bits,
                                                      .width = 64,
                                                      .height = 64,
                                                      .slices = 1,
                                                      .flags = SurfaceFlag::NeedEquation});
        EXPECT_EQ(layout.equationIndex >= 0, hasEquation) << bits << " bits";
    }
}

TEST(Address, PipesThatSkipAColumnStillGiveEachElementItsOwnAddress) {
    LibraryPtr library = Create({130, 20, 8});
    for (uint32_t pipeConfig : {8, 15}) {
        AddressedSurface surface{
            {TileMode::Thin2D, TileType::Thin, {8, 1, 1, 2, 1024, pipeConfig}}, 32, 512, 512, 1, 1};
        CheckRoundTrips(*library, surface, 512 * 512 * 4);
    }
}

// Every element of a whole surface, not a sample: a pipe formula that drops a coordinate bit shows up only on some.
// Configuration 9 is left out: it never sets its third pipe bit, so elements that differ in that bit alone meet.
TEST(Address, EveryPipeConfigurationGivesEachElementItsOwnAddress) {
    LibraryPtr library = Create({130, 20, 8});
    for (uint32_t pipeConfig : {1, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 17, 18}) {
        SCOPED_TRACE(testing::Message() << "pipe configuration " << pipeConfig);
        AddressedSurface surface{
            {TileMode::Thin2D, TileType::Thin, {8, 1, 1, 2, 1024, pipeConfig}}, 32, 512, 512, 1, 1};
        std::set<uint64_t> taken;
        for (uint32_t y = 0; y < surface.height; ++y) {
            for (uint32_t x = 0; x < surface.pitch; ++x) {
                ASSERT_TRUE(taken.insert(AddressOf(*library, surface, {x, y}).byte).second) << x << ", " << y;
            }
        }
    }
}

// The pipe configurations that the pipe formulas know, and those of them whose formulas leave some macro tiles with
// two micro tiles in one bank and pipe (the README names them). Configuration 9 never sets its third pipe bit. The
// pipes of configurations 8 and 15 skip bit 4 of x and read a bit of x or y that a narrow or short macro tile does
// not reach: with a bank width above 1, and with some bank counts, bank heights and aspects at a bank width of 1,
// two micro tiles meet. The simulated chips' tile tables use none of the three.
constexpr uint32_t kPipeConfigurations[] = {1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18};
constexpr uint32_t kConfigurationsWhoseElementsMeet[] = {8, 9, 15};

// Walks every element, slice and sample of a laid-out surface and names the first two that share a place, if any.
// An element outside the surface's bytes fails the test.
std::optional<std::string> ElementsThatMeet(const SurfaceAddressLibrary& library, const LayoutOutput& layout,
                                            const AddressedSurface& surface) {
    const uint32_t bits = surface.bitsPerElement;
    // Of each place, the coordinate that took it.
    std::vector<std::optional<Coord>> owners(layout.surfaceBytes * 8 / bits);
    for (uint32_t sample = 0; sample < surface.samples; ++sample) {
        for (uint32_t slice = 0; slice < surface.slices; ++slice) {
            for (uint32_t y = 0; y < surface.height; ++y) {
                for (uint32_t x = 0; x < surface.pitch; ++x) {
                    AddressOutput output;
                    const Coord coord{x, y, slice, sample};
                    EXPECT_EQ(library.ComputeAddrFromCoord({.surface = surface, .coord = coord}, output), Status::Ok);
                    const uint64_t at = output.address.Bits();
                    if (at % bits != 0 || at / bits >= owners.size()) {
                        ADD_FAILURE() << "element " << x << ", " << y << ", " << slice << ", " << sample << " at bit "
                                      << at << " of a surface of " << layout.surfaceBytes << " bytes";
                        return "an element outside the surface";
                    }
                    std::optional<Coord>& owner = owners[at / bits];
                    if (owner) {
                        return (testing::Message()
                                << "elements " << owner->x << ", " << owner->y << ", " << owner->slice << ", "
                                << owner->sample << " and " << x << ", " << y << ", " << slice << ", " << sample
                                << " at byte " << output.address.byte)
                            .GetString();
                    }
                    owner = coord;
                }
            }
        }
    }
    return std::nullopt;
}

class EveryPipeConfiguration : public testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(Address, EveryPipeConfiguration, testing::ValuesIn(kPipeConfigurations),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Configuration" + std::to_string(info.param);
                         });

// Every surface of a table of shapes, laid out in every mode that has a layout, gives each of its elements, slices and
// samples a place of its own inside its bytes; in the configurations known to fail, some surface does not.
TEST_P(EveryPipeConfiguration, EveryModeGivesEachElementOfASurfaceItsOwnPlace) {
    struct Shape {
        uint32_t bits;
        uint32_t width;
        uint32_t height;
        uint32_t slices;
        uint32_t mipLevel;
        uint32_t samples;
        TileType type;
        TileDescriptor descriptor;  // The pipe configuration is the test's.
        SurfaceFlags flags;
    };
    const Shape kShapes[] = {
        {32, 150, 20, 1, 0, 1, TileType::Thin, {2, 1, 1, 1, 1024}, {}},
        {8, 1100, 700, 1, 5, 1, TileType::Display, {4, 2, 1, 1, 256}, {}},
        {16, 40, 20, 1, 0, 4, TileType::Depth, {2, 1, 2, 1, 256}, SurfaceFlag::Depth},
        {128, 40, 20, 1, 0, 2, TileType::Thin, {4, 1, 1, 1, 64}, {}},
        {64, 70, 20, 3, 0, 1, TileType::Rotated, {2, 1, 1, 1, 512}, {}},
        {32, 40, 20, 5, 0, 1, TileType::Thick, {2, 1, 1, 1, 4096}, SurfaceFlag::Volume},
    };
    const uint32_t pipeConfig = GetParam();
    const bool elementsMeet = std::ranges::count(kConfigurationsWhoseElementsMeet, pipeConfig) > 0;
    LibraryPtr library = Create({130, 20, 8});
    uint32_t walked = 0;
    uint32_t meeting = 0;
    for (uint32_t modeIndex = 0; modeIndex < kTileModeCount; ++modeIndex) {
        const TileMode mode = static_cast<TileMode>(modeIndex);
        if (!TraitsOf(mode).hasLayout) {
            continue;
        }
        for (const Shape& shape : kShapes) {
            TileDescriptor descriptor = shape.descriptor;
            descriptor.pipeConfig = pipeConfig;
            const LayoutInput input{.tiling = {mode, shape.type, descriptor},
                                    .bitsPerElement = shape.bits,
                                    .samples = IsThick(mode) ? 1 : shape.samples,
                                    .width = std::max(shape.width >> shape.mipLevel, 1u),
                                    .height = std::max(shape.height >> shape.mipLevel, 1u),
                                    .slices = shape.slices,
                                    .mipLevel = shape.mipLevel,
                                    .flags = shape.flags};
            LayoutOutput layout;
            ASSERT_EQ(library->ComputeSurfaceLayout(input, layout), Status::Ok) << "mode " << modeIndex;
            ++walked;
            AddressedSurface surface = Addressed(layout);
            surface.combinedSwizzle = 5 * shape.slices;
            if (std::optional<std::string> met = ElementsThatMeet(*library, layout, surface)) {
                ++meeting;
                EXPECT_TRUE(elementsMeet)
                    << "mode " << modeIndex << " (laid out as " << ToUnderlying(layout.tiling.mode) << "), "
                    << shape.bits << " bits, " << layout.pitch << " x " << layout.height << " x " << layout.depth
                    << ", " << layout.samples << "x: " << *met;
            }
        }
    }
    EXPECT_EQ(walked, 16 * std::size(kShapes));
    if (elementsMeet) {
        EXPECT_GT(meeting, 0u) << "the README and kConfigurationsWhoseElementsMeet name this configuration";
    }
}

// The surfaces that the tests and the simulated chips make take their pipe configurations from the chips' tile tables,
// which use none of those whose elements meet.
TEST(Address, TheSimulatedChipsUseOnlyConfigurationsThatHold) {
    for (const Chip chip : {Chip{110, 1, 8}, Chip{120, 20, 4}, Chip{120, 40, 16}, Chip{130, 20, 8}, Chip{135, 1, 2}}) {
        const sim::TileTables tables = sim::MakeTileTables(chip.id, chip.pipes);
        for (uint32_t word : tables.tileModes) {
            const uint32_t pipeConfig = tile_mode_register::kPipeConfig.Get(word) + 1;
            EXPECT_EQ(std::ranges::count(kConfigurationsWhoseElementsMeet, pipeConfig), 0)
                << "chip " << chip.id << ", pipe configuration " << pipeConfig;
        }
    }
}

TEST(Address, GivesTheKnownLayoutsAndAddresses) {
    LibraryPtr library = Create({130, 90, 4});
    EXPECT_EQ(AddressOf(*library, {{TileMode::LinearAligned}, 32, 64, 8}, {3, 2}).byte, 524u);
    EXPECT_EQ(AddressOf(*library, {{TileMode::Thin1D, TileType::Thin}, 32, 64, 8}, {9, 1}).byte, 268u);

    LayoutInput input{
        .tiling = {TileMode::Thick1D}, .bitsPerElement = 32, .width = 8, .height = 8, .slices = 6, .slice = 5};
    EXPECT_EQ(Layout(*library, input).sliceBytes, 3 * 256u);
    // A mip's slices are rounded up to a power of two; the caller's last slice covers the added ones.
    LayoutInput mip{.tiling = {TileMode::Thin1D},
                    .bitsPerElement = 32,
                    .width = 8,
                    .height = 8,
                    .slices = 6,
                    .slice = 5,
                    .mipLevel = 1};
    EXPECT_EQ(Layout(*library, mip).depth, 8u);
    EXPECT_EQ(Layout(*library, mip).sliceBytes, 3 * 256u);
    LayoutOutput compressed =
        Layout(*library, {.tiling = {TileMode::Thin1D}, .formatCode = 49, .width = 5, .height = 6});
    EXPECT_EQ(std::pair(compressed.bitsPerElement, compressed.pixelPitch), std::pair(64u, 32u));

    input = {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 256, .flags = SurfaceFlag::OptimizeForSpace};
    for (auto [height, mode] :
         {std::pair{1, TileMode::LinearAligned}, {10, TileMode::Thin1D}, {256, TileMode::Thin2D}}) {
        input.height = height;
        EXPECT_EQ(Layout(*library, input).tiling.mode, mode);
    }

    Tiling tiling{TileMode::Thin2D, TileType::Thin, {8, 1, 1, 1, 1024, 6}};
    MetaLayoutOutput meta;
    library->ComputeMeta32Layout({.surface = {tiling, 100, 100}}, meta);
    EXPECT_EQ(std::pair(meta.macroWidth, meta.macroHeight), std::pair(512u, 256u));
    CompressMetaOutput keys;
    ASSERT_EQ(
        library->ComputeCompressMetaLayout({.tiling = tiling, .bitsPerElement = 32, .surfaceBytes = 1 << 20}, keys),
        Status::Ok);
    EXPECT_EQ(std::tuple(keys.metaBytes, keys.alignment, keys.neededNoPadding, keys.isPipeAligned),
              std::tuple(uint64_t{4096}, uint64_t{8192}, false, true));
    SampleMaskOutput mask;
    ASSERT_EQ(
        library->ComputeSampleMaskLayout({.mode = TileMode::Thin2D, .width = 256, .height = 256, .samples = 8}, mask),
        Status::Ok);
    EXPECT_EQ(mask.surfaceBytes, 256 * 256 * 4u);
}

// The rules of each layout path, with the chip's 256-byte pipe interleave and 4 KiB rows.
TEST(Address, EachPathPadsByItsOwnRules) {
    LibraryPtr library = Create({130, 90, 4});
    const LayoutInput linear{.tiling = {TileMode::LinearAligned}, .bitsPerElement = 32, .width = 100, .height = 10};
    EXPECT_EQ(Layout(*library, linear).pitchAlignment, 16u) << "64 bytes of elements";
    LayoutInput interleaved = linear;
    interleaved.flags = SurfaceFlag::Interleaved;
    EXPECT_EQ(Layout(*library, interleaved).pitchAlignment, 64u) << "a pipe interleave of elements, at least 64";

    LayoutOutput micro =
        Layout(*library, {.tiling = {TileMode::Thin1D}, .bitsPerElement = 32, .width = 8, .height = 8, .slices = 1});
    EXPECT_EQ(std::tuple(micro.pitch, micro.height, micro.surfaceBytes), std::tuple(8u, 8u, uint64_t{256}));

    // A tile of eight slices of 128-bit elements is twice the row; one of four slices fits it.
    for (auto [bits, mode] : {std::pair{128u, TileMode::Thick2D}, {64u, TileMode::ExtraThick2D}}) {
        LayoutOutput thick = Layout(
            *library,
            {.tiling = {TileMode::ExtraThick2D}, .bitsPerElement = bits, .width = 256, .height = 256, .slices = 16});
        EXPECT_EQ(thick.tiling.mode, mode) << bits << " bits";
        EXPECT_EQ(thick.thickness, Thickness(mode));
    }

    // Every sample of a multisampled depth surface has its place, whatever pitch the depth rule chose.
    for (uint32_t samples : {1u, 2u, 4u, 8u}) {
        LayoutOutput depth = Layout(*library, {.tiling = {TileMode::Thin1D, TileType::Depth},
                                               .bitsPerElement = 32,
                                               .samples = samples,
                                               .width = 100,
                                               .height = 30,
                                               .slices = 1,
                                               .flags = SurfaceFlag::Depth});
        EXPECT_GE(depth.surfaceBytes, uint64_t{depth.pitch} * depth.height * 4 * samples) << samples << "x";
        EXPECT_EQ(uint64_t{depth.pitch} * depth.height % depth.baseAlignment, 0u) << samples << "x";
    }
}

TEST(Address, RefusesBadRequests) {
    sim::TileTables tables = sim::MakeTileTables(130, 8);
    const std::pair<void (*)(CreateInput&), Status> creations[] = {
        {[](CreateInput& input) { input.size = 4; }, Status::WrongRecordSize},
        {[](CreateInput& input) { input.chipId = 115; }, Status::Failed},
        {[](CreateInput& input) { input.family = 9; }, Status::Failed},
        {[](CreateInput& input) { input.allocate = [](const AllocationRequest*) -> void* { return nullptr; }; },
         Status::Failed},
        {[](CreateInput& input) { input.tileConfig = tile_config::kPipeInterleave(2); }, Status::BadChipConfig},
        {[](CreateInput& input) { input.tileModeCount = 33; }, Status::BadChipConfig},
    };
    for (auto [spoil, status] : creations) {
        CreateInput input = RequestFor({130, 20}, tables);
        spoil(input);
        CreateOutput output;
        EXPECT_EQ(CreateSurfaceAddressLibrary(input, output), status);
        EXPECT_EQ(output.library, nullptr);
    }

    LibraryPtr library = Create({130, 20, 8});
    const LayoutInput layouts[] = {
        {.bitsPerElement = 129},
        {.formatCode = 4},
        {.tiling = {TileMode::Thick1D}, .bitsPerElement = 32, .samples = 2},
        {.tiling = {TileMode::Save}, .bitsPerElement = 32},
        {.tiling = {.tileIndex = 32}, .bitsPerElement = 32},
        {.tiling = {TileMode::Thin2D, TileType::Thin, {2, 1, 1, 4, 256, 6}}, .bitsPerElement = 32},
    };
    for (const LayoutInput& input : layouts) {
        LayoutOutput output;
        EXPECT_EQ(library->ComputeSurfaceLayout(input, output), Status::InvalidParameter);
    }
    TilingOutput codes;
    EXPECT_EQ(library->ConvertTileDescriptor({.tiling = {.descriptor = {3, 2, 4, 8, 128, 6}}}, codes),
              Status::InvalidParameter);
    EXPECT_EQ(codes.tiling.descriptor, (TileDescriptor{0, 1, 2, 3, 1, 5}));
}

}  // namespace
}  // namespace yub::addr

namespace yub::addr {
namespace {

// The tile modes of the engine-11 registers' array modes, as the register format numbers them.
TEST(Address, RegisterArrayModesNameTheirTileModes) {
    constexpr std::pair<uint32_t, uint32_t> kModes[] = {{5, 19},  {6, 20},  {8, 16},  {9, 22}, {10, 23},
                                                        {11, 21}, {14, 17}, {15, 24}, {2, 2},  {12, 12}};
    for (auto [raw, mode] : kModes) {
        EXPECT_EQ(ToUnderlying(kTileModeOfArrayMode[raw]), mode) << raw;
    }
}

// The macro-mode entry of a thin 2D tile of 32-bit elements and one fragment: 256 bytes, the third entry; the entry
// eight further on for paged surfaces.
TEST(Address, MacroModeIndicesFollowTheTileBytes) {
    LibraryPtr library = Create({130, 20, 8});
    const int32_t thin2D =
        Layout(*library,
               {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 1024, .height = 1024, .slices = 1})
            .tiling.tileIndex;
    ASSERT_GE(thin2D, 0);
    for (auto [flags, index] : {std::pair{SurfaceFlags{}, 2}, {SurfaceFlags{SurfaceFlag::Paged}, 10}}) {
        Tiling tiling{.tileIndex = thin2D};
        EXPECT_EQ(library->ComputeMacroModeIndex(tiling, flags, 32, 1), index);
        EXPECT_EQ(
            tiling.descriptor.pipeConfig,
            Layout(*library,
                   {.tiling = {.tileIndex = thin2D}, .bitsPerElement = 32, .width = 64, .height = 64, .slices = 1})
                .tiling.descriptor.pipeConfig);
    }
}

// The powers of two up to 16 give their exponents; everything else, 0.
TEST(Address, SmallLogarithmsCoverThePowersUpToSixteen) {
    constexpr std::pair<uint32_t, uint32_t> kCases[] = {{1, 0}, {2, 1}, {4, 2},  {8, 3},  {16, 4},
                                                        {0, 0}, {3, 0}, {12, 0}, {32, 0}, {0x80000000u, 0}};
    for (auto [value, exponent] : kCases) {
        EXPECT_EQ(Log2Small(value), exponent) << value;
    }
}

// Tile index -2 is the built-in linear descriptor, on either engine.
TEST(Address, TheLinearTileIndexGivesTheLinearDescriptor) {
    for (const Chip chip : {Chip{110, 1, 8}, Chip{130, 20, 8}}) {
        LibraryPtr library = Create(chip);
        const LayoutOutput linear =
            Layout(*library, {.tiling = {TileMode::LinearGeneral, TileType::Display, {}, kLinearTileIndex},
                              .bitsPerElement = 32,
                              .width = 64,
                              .height = 4,
                              .slices = 1});
        EXPECT_EQ(linear.tiling.descriptor, (TileDescriptor{2, 1, 1, 1, 64, 1})) << chip.id;
        EXPECT_EQ(linear.tiling.tileIndex, kLinearTileIndex) << chip.id;
    }
}

// On engine 11 a linear surface keeps the tile index that its caller gave; without one, the aligned mode takes entry 8.
// The final look-up is skipped, which would find the table's entry again.
TEST(Address, ALinearSurfaceKeepsTheTileIndexItsCallerGave) {
    LibraryPtr library = Create({130, 20, 8});
    const auto aligned = [&](int32_t tileIndex) {
        return Layout(*library, {.tiling = {TileMode::LinearAligned, TileType::Display, {}, tileIndex},
                                 .bitsPerElement = 32,
                                 .width = 64,
                                 .height = 4,
                                 .slices = 1,
                                 .flags = SurfaceFlag::SkipIndexLookup})
            .tiling.tileIndex;
    };
    EXPECT_EQ(aligned(kLinearTileIndex), kLinearTileIndex);
    EXPECT_EQ(aligned(kNoTileIndex), 8);
}

// The configuration's banks and ranks are kept; a rank code past the two known leaves the ranks alone.
TEST(Address, TheChipConfigurationKeepsItsBanksAndRanks) {
    sim::TileTables tables = sim::MakeTileTables(130, 8);
    for (auto [bankCode, rankCode, banks, ranks] : {std::tuple{0u, 0u, 4u, 1u}, {1, 1, 8, 2}, {2, 0, 16, 1}}) {
        CreateInput input = RequestFor({130, 20}, tables);
        input.bankCode = bankCode;
        input.rankCode = rankCode;
        CreateOutput output;
        ASSERT_EQ(CreateSurfaceAddressLibrary(input, output), Status::Ok);
        LibraryPtr library(output.library);
        EXPECT_EQ(std::pair(library->Banks(), library->Ranks()), std::pair(banks, ranks)) << bankCode << rankCode;
    }
    CreateInput input = RequestFor({130, 20}, tables);
    input.rankCode = 2;
    CreateOutput output;
    EXPECT_EQ(CreateSurfaceAddressLibrary(input, output), Status::BadChipConfig);
}

TEST(Address, EachFormatHasItsExpansionMode) {
    constexpr std::pair<uint32_t, uint32_t> kModes[] = {{1, 3},   {13, 3},  {37, 5}, {38, 6},  {39, 7},  {40, 8},
                                                        {44, 4},  {47, 4},  {49, 9}, {50, 10}, {51, 11}, {52, 12},
                                                        {53, 13}, {55, 13}, {62, 3}, {60, 3}};
    for (auto [code, mode] : kModes) {
        EXPECT_EQ(ElementBits(code).expansionMode, mode) << code;
    }
}

// A thick mip with fewer slices than its tile takes the thinner mode, and its tiles split by as much less.
TEST(Address, AThinnerMipTileSplitsByTheThickness) {
    LibraryPtr library = Create({110, 1, 8});
    const LayoutInput base{.tiling = {TileMode::Thick2D},
                           .bitsPerElement = 32,
                           .width = 512,
                           .height = 512,
                           .slices = 8,
                           .flags = SurfaceFlag::Volume};
    const LayoutOutput top = Layout(*library, base);
    ASSERT_EQ(top.tiling.mode, TileMode::Thick2D);
    LayoutInput mip = base;
    mip.mipLevel = 1;
    mip.width = 256;
    mip.height = 256;
    mip.slices = 1;
    mip.tiling = top.tiling;
    mip.tiling.tileIndex = kNoTileIndex;
    const LayoutOutput thin = Layout(*library, mip);
    ASSERT_EQ(thin.tiling.mode, TileMode::Thin2D);
    EXPECT_EQ(thin.tiling.descriptor.tileSplitBytes, std::max(top.tiling.descriptor.tileSplitBytes, 64u) / 4);
}

}  // namespace
}  // namespace yub::addr

namespace yub::addr {
namespace {

// The multisampled thick surface is refused before the record sizes are looked at, the element size after them.
TEST(Address, LayoutChecksComeInTheirOrder) {
    LibraryPtr library = Create({130, 20, 8});
    const std::pair<LayoutInput, Status> requests[] = {
        {{.tiling = {TileMode::Thick2D}, .bitsPerElement = 32, .samples = 2}, Status::InvalidParameter},
        {{.bitsPerElement = 129}, Status::WrongRecordSize},
    };
    for (auto [input, status] : requests) {
        LayoutOutput output;
        output.size = 12;
        EXPECT_EQ(library->ComputeSurfaceLayout(input, output), status);
    }
    const sim::TileTables tables = sim::MakeTileTables(130, 8);
    CreateInput request = RequestFor({130, 20}, tables);
    CreateOutput created;
    created.size = 12;
    EXPECT_EQ(CreateSurfaceAddressLibrary(request, created), Status::WrongRecordSize);
    EXPECT_EQ(created.library, nullptr);
}

// With the last-mip report, a layout starts from the caller's height, and keeps it when the layout fails.
TEST(Address, AFailedLayoutThatReportsTheLastMipKeepsTheGivenHeight) {
    const sim::TileTables tables = sim::MakeTileTables(130, 8);
    CreateInput request = RequestFor({130, 20}, tables);
    request.flags.Set(CreateFlag::ReportLastMacroTiledMip);
    CreateOutput created;
    ASSERT_EQ(CreateSurfaceAddressLibrary(request, created), Status::Ok);
    LibraryPtr library(created.library);
    LayoutOutput output;
    EXPECT_EQ(library->ComputeSurfaceLayout(
                  {.tiling = {TileMode::Save}, .bitsPerElement = 32, .width = 64, .height = 37, .slices = 1}, output),
              Status::InvalidParameter);
    EXPECT_EQ(output.height, 37u);
}

// Engine 10 says of a tiling from its table that it has no macro mode; the later engines that none is set. A sample
// mask reports none set on either.
TEST(Address, EachEngineReportsItsOwnAbsentMacroMode) {
    for (auto [chip, reported] : {std::pair{Chip{110, 1, 8}, kNoMacroModeIndex}, {Chip{130, 20, 8}, -1}}) {
        LibraryPtr library = Create(chip);
        const LayoutInput input{
            .tiling = {TileMode::Thin1D}, .bitsPerElement = 32, .width = 64, .height = 64, .slices = 1};
        const int32_t index = Layout(*library, input).tiling.tileIndex;
        ASSERT_GE(index, 0) << chip.id;
        LayoutInput indexed = input;
        indexed.tiling = {.tileIndex = index};
        EXPECT_EQ(Layout(*library, indexed).tiling.macroModeIndex, reported) << chip.id;

        SampleMaskOutput mask;
        ASSERT_EQ(library->ComputeSampleMaskLayout(
                      {.mode = TileMode::Thin2D, .width = 256, .height = 256, .slices = 1, .samples = 4}, mask),
                  Status::Ok);
        EXPECT_GE(mask.tiling.macroModeIndex, -1) << chip.id;
    }
}

// An element of no size still splits its tiles at 256 bytes, as every colour tile does at least.
TEST(Address, AnElementOfNoSizeSplitsItsTilesAtTheSmallestColourSplit) {
    LibraryPtr library = Create({130, 20, 8});
    const int32_t thin2D =
        Layout(*library,
               {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 1024, .height = 1024, .slices = 1})
            .tiling.tileIndex;
    ASSERT_GE(thin2D, 0);
    Tiling tiling{.tileIndex = thin2D};
    EXPECT_EQ(library->ComputeMacroModeIndex(tiling, {}, 0, 1), 0);
    EXPECT_EQ(tiling.descriptor.tileSplitBytes, 256u);
}

// The swizzles of a tile index are those of its entry's mode, whatever mode the request names.
TEST(Address, SwizzlesFollowTheModeOfTheTileIndex) {
    LibraryPtr library = Create({130, 20, 8});
    const Tiling thin3D =
        Layout(*library,
               {.tiling = {TileMode::Thin3D}, .bitsPerElement = 32, .width = 1024, .height = 1024, .slices = 1})
            .tiling;
    ASSERT_EQ(thin3D.mode, TileMode::Thin3D);
    ASSERT_GE(thin3D.tileIndex, 0);
    const Tiling named{
        .mode = TileMode::LinearGeneral, .tileIndex = thin3D.tileIndex, .macroModeIndex = thin3D.macroModeIndex};
    const Tiling direct{thin3D.mode, thin3D.type, thin3D.descriptor};

    SwizzleOutput byIndex, byMode;
    ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = named, .surfaceIndex = 3}, byIndex), Status::Ok);
    ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = direct, .surfaceIndex = 3}, byMode), Status::Ok);
    EXPECT_NE(byMode.swizzle, 0u);
    EXPECT_EQ(byIndex.swizzle, byMode.swizzle);

    ASSERT_EQ(library->ComputeSliceSwizzle({.tiling = named, .slice = 1}, byIndex), Status::Ok);
    ASSERT_EQ(library->ComputeSliceSwizzle({.tiling = direct, .slice = 1}, byMode), Status::Ok);
    EXPECT_NE(byMode.swizzle, 0u);
    EXPECT_EQ(byIndex.swizzle, byMode.swizzle);
}

// Requests that would divide by zero are refused: elements of no size, and a surface narrower than its macro tile.
TEST(Address, AddressesOfSurfacesThatCannotHoldTheirTilesAreRefused) {
    LibraryPtr library = Create({130, 20, 8});
    const LayoutOutput layout =
        Layout(*library, {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 512, .height = 512});
    AddressedSurface surface = Addressed(layout);
    ASSERT_TRUE(IsMacroTiled(surface.tiling.mode));
    AddressedSurface narrow = surface;
    narrow.pitch = kMicroTileSide;
    AddressedSurface empty = surface;
    empty.bitsPerElement = 0;
    for (const AddressedSurface& bad : {narrow, empty}) {
        AddressOutput address;
        EXPECT_EQ(library->ComputeAddrFromCoord({.surface = bad}, address), Status::InvalidParameter);
        CoordOutput coord;
        EXPECT_EQ(library->ComputeCoordFromAddr({.surface = bad}, coord), Status::InvalidParameter);
    }
    // A mode without an address path places every element at 0, in a surface of any size.
    for (TileMode mode : {TileMode::Thin2DAlt1, TileMode::Thick2DSwapped, TileMode::Save}) {
        AddressOutput address{.address = {1, 1}};
        EXPECT_EQ(library->ComputeAddrFromCoord(
                      {.surface = {.tiling = {mode}, .bitsPerElement = 32, .pitch = 4, .height = 4}, .coord = {3, 3}},
                      address),
                  Status::Ok)
            << ToUnderlying(mode);
        EXPECT_EQ(address.address, BitAddress{});
    }
}

// Coordinates of more samples than the engine's maximum have no address, however the surface was laid out: the
// engine-11 class stops at 8, the engine-10 class at 16. Each surface is the 2D-tiled 128 by 16 of 128-bit elements
// that one macro tile of eight pipes covers.
TEST(Address, EachEngineAddressesUpToItsOwnMaximumSamples) {
    struct Case {
        Chip chip;
        uint32_t samples;
        bool addressed;
    };
    for (const Case c : {Case{{110, 1, 8}, 16, true}, Case{{130, 20, 8}, 8, true}, Case{{130, 20, 8}, 16, false}}) {
        SCOPED_TRACE(testing::Message() << "chip " << c.chip.id << ", " << c.samples << "x");
        LibraryPtr library = Create(c.chip);
        const LayoutOutput layout = Layout(
            *library,
            {.tiling = {TileMode::Thin2D}, .bitsPerElement = 128, .samples = c.samples, .width = 128, .height = 16});
        const AddressedSurface surface = Addressed(layout);
        ASSERT_TRUE(IsMacroTiled(surface.tiling.mode));
        ASSERT_EQ(surface.samples, c.samples);
        if (c.addressed) {
            ASSERT_NO_FATAL_FAILURE(CheckRoundTrips(*library, surface, layout.surfaceBytes));
            continue;
        }
        AddressOutput address;
        EXPECT_EQ(library->ComputeAddrFromCoord({.surface = surface}, address), Status::InvalidParameter);
        CoordOutput coord;
        EXPECT_EQ(library->ComputeCoordFromAddr({.surface = surface}, coord), Status::InvalidParameter);
    }
}

// Compression keys of elements of no size are refused, and a split smaller than one sample's tile still holds one.
TEST(Address, CompressionKeysNeverDivideByZero) {
    LibraryPtr library = Create({130, 20, 8});
    const Tiling tiling{TileMode::Thin2D, TileType::Thin, {8, 1, 1, 1, 512, 6}};
    CompressMetaOutput keys;
    EXPECT_EQ(library->ComputeCompressMetaLayout({.tiling = tiling, .surfaceBytes = 1 << 20}, keys),
              Status::InvalidParameter);
    ASSERT_EQ(library->ComputeCompressMetaLayout(
                  {.tiling = tiling, .bitsPerElement = 128, .samples = 8, .surfaceBytes = 1 << 23}, keys),
              Status::Ok);
    EXPECT_EQ(keys.sampleGroupBytes, (1u << 23) / 256 / 8) << "one sample to a split";
}

// The pipe-aligned metadata of a surface address past 4 GiB is not that of the address 4 GiB lower.
TEST(Address, PipeAlignedMetadataTakesTheWholeSurfaceAddress) {
    LibraryPtr library = Create({130, 20, 8});
    const Tiling tiling{TileMode::Thin2D, TileType::Thin, {8, 1, 1, 1, 1024, 6}};
    MetaAddrInput input{
        .surface = {tiling, 1024, 1024, 1, false, true}, .surfaceAddress = 0x12300, .bitsPerElement = 32};
    AddressOutput low, high;
    ASSERT_EQ(library->Meta32AddrFromCoord(input, low), Status::Ok);
    input.surfaceAddress += uint64_t{1} << 32;
    ASSERT_EQ(library->Meta32AddrFromCoord(input, high), Status::Ok);
    EXPECT_GT(high.address.byte, low.address.byte);
}

// The converted descriptor of a tile index holds register codes throughout, its pipe configuration included.
TEST(Address, ATileIndexConvertsToRegisterCodesThroughout) {
    LibraryPtr library = Create({130, 20, 8});
    const Tiling thin2D =
        Layout(*library,
               {.tiling = {TileMode::Thin2D}, .bitsPerElement = 32, .width = 1024, .height = 1024, .slices = 1})
            .tiling;
    TilingOutput values, codes;
    ASSERT_EQ(
        library->ConvertTileIndex(
            {.tileIndex = thin2D.tileIndex, .macroModeIndex = thin2D.macroModeIndex, .bitsPerElement = 32}, values),
        Status::Ok);
    ASSERT_EQ(library->ConvertTileIndex({.tileIndex = thin2D.tileIndex,
                                         .macroModeIndex = thin2D.macroModeIndex,
                                         .bitsPerElement = 32,
                                         .wantCodes = true},
                                        codes),
              Status::Ok);
    EXPECT_EQ(codes.tiling.descriptor.pipeConfig, values.tiling.descriptor.pipeConfig - 1);
    EXPECT_EQ(codes.tiling.descriptor.tileSplitBytes,
              static_cast<uint32_t>(std::countr_zero(values.tiling.descriptor.tileSplitBytes / 64)));

    TilingOutput tooLarge;
    EXPECT_EQ(library->ConvertTileDescriptor({.tiling = {.descriptor = {2, 1, 1, 1, 8192, 1}}}, tooLarge),
              Status::InvalidParameter);
    EXPECT_EQ(tooLarge.tiling.descriptor.tileSplitBytes, 0u);
}

}  // namespace
}  // namespace yub::addr

namespace yub::addr {
namespace {

// Blocks the client gave and has yet to get back, and how many more it will give.
int outstandingBlocks = 0;
int blocksLeft = 0;

void* CountedAllocate(const AllocationRequest* request) {
    if (blocksLeft-- <= 0) {
        return nullptr;
    }
    ++outstandingBlocks;
    return std::malloc(request->byteCount);
}

Status CountedFree(const FreeRequest* request) {
    --outstandingBlocks;
    std::free(request->block);
    return Status::Ok;
}

// The library and its element formatter both come from the client; when the second cannot be had the first goes back.
TEST(Address, TheLibraryAndItsFormatterComeFromTheClientAndGoBack) {
    const sim::TileTables tables = sim::MakeTileTables(130, 8);
    for (auto [blocks, status] : {std::pair{0, Status::Failed}, {1, Status::Failed}, {2, Status::Ok}}) {
        CreateInput input = RequestFor({130, 20}, tables);
        input.allocate = CountedAllocate;
        input.free = CountedFree;
        outstandingBlocks = 0;
        blocksLeft = blocks;
        CreateOutput output;
        EXPECT_EQ(CreateSurfaceAddressLibrary(input, output), status) << blocks;
        EXPECT_EQ(outstandingBlocks, status == Status::Ok ? 2 : 0) << blocks;
        if (output.library) {
            LayoutOutput layout;
            EXPECT_EQ(SurfaceLayoutEntry(output.library, {.formatCode = 13, .width = 16, .height = 16}, layout),
                      Status::Ok);
            EXPECT_EQ(layout.bitsPerElement, 32u);
            output.library->Destroy();
        }
        EXPECT_EQ(outstandingBlocks, 0) << blocks;
    }
    LayoutOutput layout;
    EXPECT_EQ(SurfaceLayoutEntry(nullptr, {}, layout), Status::Failed);
}

}  // namespace
}  // namespace yub::addr

namespace yub::addr {
namespace {

// The mask's element follows the samples and fragments, and the resolved form puts all of a pixel's in one element.
TEST(Address, SampleMasksTakeTheirElementFromTheSamplesAndFragments) {
    struct Case {
        uint32_t samples;
        uint32_t fragments;
        bool isResolved;
        uint32_t bits;
        uint32_t layoutSamples;
    };
    constexpr Case kCases[] = {
        {2, 2, false, 1, 8},  {4, 0, false, 2, 4}, {8, 8, false, 4, 8}, {8, 1, false, 1, 8}, {16, 1, false, 1, 16},
        {8, 2, false, 2, 8},  {8, 4, false, 4, 8}, {2, 2, true, 8, 1},  {4, 4, true, 8, 1},  {8, 8, true, 32, 1},
        {16, 1, true, 16, 1}, {8, 1, true, 8, 1},  {8, 2, true, 16, 1}, {8, 4, true, 32, 1}, {16, 8, true, 64, 1},
    };
    for (const Chip chip : {Chip{110, 1, 8}, Chip{130, 20, 8}}) {
        LibraryPtr library = Create(chip);
        for (const Case& c : kCases) {
            SampleMaskOutput mask;
            ASSERT_EQ(library->ComputeSampleMaskLayout({.mode = TileMode::Thin2D,
                                                        .width = 256,
                                                        .height = 256,
                                                        .slices = 1,
                                                        .samples = c.samples,
                                                        .fragments = c.fragments,
                                                        .isResolved = c.isResolved},
                                                       mask),
                      Status::Ok)
                << chip.id << ": " << c.samples << "x" << c.fragments;
            EXPECT_EQ(std::pair(mask.bitsPerElement, mask.samples), std::pair(c.bits, c.layoutSamples))
                << chip.id << ": " << c.samples << "x" << c.fragments << (c.isResolved ? " resolved" : "");
        }

        // Sixteen samples of as many fragments have no mask element.
        SampleMaskOutput mask;
        EXPECT_EQ(library->ComputeSampleMaskLayout(
                      {.mode = TileMode::Thin2D, .width = 256, .height = 256, .slices = 1, .samples = 16}, mask),
                  Status::InvalidParameter);

        // A single sample has no mask: the whole record comes back zero, its size and tile indices too.
        ASSERT_EQ(library->ComputeSampleMaskLayout(
                      {.mode = TileMode::Thin2D, .width = 256, .height = 256, .slices = 1, .samples = 8}, mask),
                  Status::Ok);
        EXPECT_EQ(library->ComputeSampleMaskLayout(
                      {.mode = TileMode::Thin2D, .width = 256, .height = 256, .samples = 1}, mask),
                  Status::InvalidParameter);
        const Tiling& tiling = mask.tiling;
        EXPECT_EQ(std::tuple(mask.size, ToUnderlying(tiling.mode), ToUnderlying(tiling.type), tiling.descriptor,
                             tiling.tileIndex, tiling.macroModeIndex),
                  std::tuple(0u, 0u, 0u, TileDescriptor{}, 0, 0))
            << chip.id;
        EXPECT_EQ(
            std::tuple(mask.pitch, mask.height, mask.slices, mask.surfaceBytes, mask.sliceBytes, mask.baseAlignment,
                       mask.pitchAlignment, mask.heightAlignment, mask.bitsPerElement, mask.samples),
            std::tuple(0u, 0u, 0u, uint64_t{0}, uint64_t{0}, 0u, 0u, 0u, 0u, 0u))
            << chip.id;
    }
}

// The 4-bit metadata counts its areas of 128 x 128 elements less one, up to the largest count its field holds.
TEST(Address, FourBitMetadataCountsItsAreasUpToTheLargest) {
    LibraryPtr library = Create({130, 20, 8});
    const Tiling tiling{TileMode::Thin2D, TileType::Thin, {8, 1, 1, 1, 1024, 6}};
    MetaLayoutOutput output;
    ASSERT_EQ(library->ComputeMeta4Layout({.surface = {tiling, 16384, 16384, 1}}, output), Status::Ok);
    EXPECT_EQ(output.blockMax, 16383u);
    EXPECT_EQ(library->ComputeMeta4Layout({.surface = {tiling, 16384, 16392, 1}}, output), Status::InvalidParameter);
    EXPECT_EQ(output.blockMax, 16383u) << "clamped";
}

// Surfaces side by side start in banks spread by the bank table, and the slices of a surface turn its banks, or its
// pipes for the modes that turn pipes.
TEST(Address, SwizzlesSpreadSurfacesAndTurnSlices) {
    LibraryPtr library = Create({130, 20, 8});
    constexpr TileDescriptor kEightBanks{8, 1, 1, 1, 1024, 13};  // Eight pipes.
    auto split = [&](const Tiling& tiling, uint32_t swizzle) {
        ExtractSwizzlesOutput output;
        EXPECT_EQ(library->ExtractSwizzles({.tiling = tiling, .combinedSwizzle = swizzle}, output), Status::Ok);
        return std::pair(output.swizzles.bank, output.swizzles.pipe);
    };
    const Tiling thin2D{TileMode::Thin2D, TileType::Thin, kEightBanks};
    const Tiling thin3D{TileMode::Thin3D, TileType::Thin, kEightBanks};
    constexpr uint32_t kBankTable[] = {0, 3, 6, 1, 4, 7, 2, 5};
    for (uint32_t index = 0; index < 10; ++index) {
        SwizzleOutput spread, direct, halved, piped;
        ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = thin2D, .surfaceIndex = index}, spread), Status::Ok);
        ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = thin2D, .surfaceIndex = index, .indexIsBank = true}, direct),
                  Status::Ok);
        ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = thin2D, .surfaceIndex = index, .halveBanks = true}, halved),
                  Status::Ok);
        ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = thin3D, .surfaceIndex = index}, piped), Status::Ok);
        EXPECT_EQ(split(thin2D, spread.swizzle), std::pair(kBankTable[index % 8], 0u)) << index;
        EXPECT_EQ(split(thin2D, direct.swizzle), std::pair(index % 8, 0u)) << index;
        EXPECT_EQ(split(thin2D, halved.swizzle).first, index % 4) << index << ": four banks count one by one";
        EXPECT_EQ(split(thin3D, piped.swizzle), std::pair(kBankTable[index % 8], index % 8)) << index;
    }
    for (uint32_t slice = 0; slice < 6; ++slice) {
        SwizzleOutput banks, pipes;
        ASSERT_EQ(library->ComputeSliceSwizzle({.tiling = thin2D, .baseSwizzle = 0, .slice = slice}, banks),
                  Status::Ok);
        ASSERT_EQ(library->ComputeSliceSwizzle({.tiling = thin3D, .baseSwizzle = 0, .slice = slice}, pipes),
                  Status::Ok);
        EXPECT_EQ(split(thin2D, banks.swizzle), std::pair(3 * slice % 8, 0u)) << slice;
        EXPECT_EQ(split(thin3D, pipes.swizzle), std::pair(3 * slice / 8 % 8, 3 * slice % 8)) << slice;
    }
    SwizzleOutput linear;
    ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = {TileMode::Thin1D}, .surfaceIndex = 3}, linear), Status::Ok);
    EXPECT_EQ(linear.swizzle, 0u);
}

}  // namespace
}  // namespace yub::addr

namespace yub::addr {
namespace {

// The compression keys and the pipe-aligned metadata addresses exist only on the chips with compression; engine 10
// and the earlier engine-11 chips say so, and so does a surface whose tiles are not macro-tiled.
TEST(Address, OnlyTheChipsWithCompressionLayOutItsMetadata) {
    const Tiling macro{TileMode::Thin2D, TileType::Thin, {8, 1, 1, 1, 1024, 6}};
    const Tiling micro{TileMode::Thin1D, TileType::Thin};
    struct Case {
        Chip chip;
        Tiling tiling;
        Status status;
    };
    for (const Case& c :
         {Case{{110, 1, 8}, macro, Status::NotSupported}, Case{{120, 20, 4}, macro, Status::NotSupported},
          Case{{130, 20, 8}, micro, Status::NotSupported}, Case{{130, 20, 8}, macro, Status::Ok}}) {
        LibraryPtr library = Create(c.chip);
        CompressMetaOutput keys;
        EXPECT_EQ(library->ComputeCompressMetaLayout(
                      {.tiling = c.tiling, .bitsPerElement = 32, .samples = 1, .surfaceBytes = 1 << 20}, keys),
                  c.status)
            << c.chip.id << " mode " << ToUnderlying(c.tiling.mode);
        if (c.tiling.mode != TileMode::Thin2D) {
            continue;
        }
        const MetaAddrInput aligned{.surface = {macro, 256, 256, 1, false, true}, .bitsPerElement = 32};
        AddressOutput address;
        EXPECT_EQ(library->Meta32AddrFromCoord(aligned, address), c.status) << c.chip.id;
        EXPECT_EQ(library->Meta4AddrFromCoord(aligned, address), c.status) << c.chip.id;
    }
}

// A thick tile that is larger than a row of 2 KiB takes the thinner mode that fits, unless the library keeps thick
// tiles whole.
TEST(Address, ThickTilesLargerThanARowBecomeThinner) {
    const sim::TileTables tables = sim::MakeTileTables(130, 8);
    struct Case {
        TileMode mode;
        uint32_t bits;
        bool keepsThickTiles;
        TileMode used;
    };
    for (const Case& c :
         {Case{TileMode::Thick2D, 128, false, TileMode::Thin2D}, Case{TileMode::Thick2D, 64, false, TileMode::Thick2D},
          Case{TileMode::ExtraThick2D, 64, false, TileMode::Thick2D},
          Case{TileMode::ExtraThick2D, 128, false, TileMode::Thin2D},
          Case{TileMode::Thick2D, 128, true, TileMode::Thick2D}}) {
        CreateInput request = RequestFor({130, 20}, tables);
        tile_config::kRowSize.Set(request.tileConfig, 1);
        request.flags.Set(CreateFlag::AllowLargeThickTiles, c.keepsThickTiles);
        CreateOutput created;
        ASSERT_EQ(CreateSurfaceAddressLibrary(request, created), Status::Ok);
        LibraryPtr library(created.library);
        const LayoutInput input{
            .tiling = {c.mode}, .bitsPerElement = c.bits, .width = 256, .height = 256, .slices = 16};
        EXPECT_EQ(Layout(*library, input).tiling.mode, c.used)
            << ToUnderlying(c.mode) << " with " << c.bits << " bits" << (c.keepsThickTiles ? ", kept" : "");
    }
}

}  // namespace
}  // namespace yub::addr
