/*
 * Checks tiled pixel placement by writing colours that encode each pixel's own coordinates into
 * simulated memory and then looking at the raw words. Chip numbers give register tables, the
 * tables give an address library, and the library gives the per-index layouts that a colour target
 * uses to turn coordinates into addresses. The tests then either scan memory and decode each word
 * back to its pixel, or ask the library for the address and compare. The last two tests instead
 * provoke the placement check, first through a target's write and then directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_mode.h"
#include "driver/memory/address/tile_registers.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/image/image_view.h"
#include "sim/gpu/raster/render_targets.h"
#include "sim/kmd/tile_tables.h"
#include "support/align.h"

// Colour targets of the tiling indices that the driver gives its render targets: each pixel lies where the address
// library places it, inside the surface that the library lays out, and reads back as written.
namespace yub::sim {
namespace {

// Family and revision go to the library itself, while the pipe count reaches it only through the
// tables made from it.
struct Chip {
    uint32_t family;
    uint32_t revision;
    uint32_t pipes;
};

// A failed creation is recorded with EXPECT and still returns, so each caller follows with
// ASSERT_TRUE before it dereferences the pointer. The tile and macro mode registers are passed as
// pointers into the caller's tables, which must therefore outlive this call.
addr::LibraryPtr CreateLibrary(const Chip& chip, const TileTables& tables) {
    const addr::CreateInput input{
        .family = addr::SurfaceAddressLibrary::kFamily,
        .chipId = chip.family,
        .chipRevision = chip.revision,
        .allocate = [](const addr::AllocationRequest* request) { return std::malloc(request->byteCount); },
        .free =
            [](const addr::FreeRequest* request) {
                std::free(request->block);
                return addr::Status::Ok;
            },
        .flags = {addr::CreateFlag::CheckRecordSizes, addr::CreateFlag::UseTileIndex,
                  addr::CreateFlag::CombinedSwizzle},
        .tileConfig = tables.tileConfig,
        .bankCode = tables.bankCode,
        .tileModeRegisters = tables.tileModes.data(),
        .macroModeRegisters = tables.macroModes.data()};
    addr::CreateOutput output;
    EXPECT_EQ(addr::CreateSurfaceAddressLibrary(input, output), addr::Status::Ok);
    // The returned pointer takes over the library that the call created.
    return addr::LibraryPtr(output.library);
}

// The tables are a temporary here, so the register pointers hold only while the library is being
// created.
addr::LibraryPtr CreateLibrary(const Chip& chip) {
    return CreateLibrary(chip, MakeTileTables(chip.family, chip.pipes));
}

// Texel channels travel as 32-bit words, so a float is passed as its bit pattern: 1.0f becomes
// 0x3F800000.
uint32_t Float(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The layout request of a single-sampled surface of 32-bit elements in one slice.
addr::LayoutInput ColourLayoutInput(int32_t tileIndex, uint32_t width, uint32_t height) {
    addr::LayoutInput input;
    input.tiling.tileIndex = tileIndex;
    // Matches the four 8-bit channels of the targets below, so one element is one 32-bit word.
    input.bitsPerElement = 32;
    input.samples = 1;
    input.width = width;
    input.height = height;
    input.slices = 1;
    return input;
}

class RenderTargetLayoutTest : public testing::TestWithParam<Chip> {};

TEST_P(RenderTargetLayoutTest, PlacesPixelsAsTheLibraryLaysTheSurfaceOut) {
    const addr::LibraryPtr library = CreateLibrary(GetParam());
    ASSERT_TRUE(library);
    const ImageLayouts layouts = AddressedLayouts(*library, std::make_shared<const SurfacePlacementCheck>());
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 32;
    for (const int32_t index : {8, 9}) {
        SCOPED_TRACE(index);
        addr::LayoutOutput layout;
        ASSERT_EQ(library->ComputeSurfaceLayout(ColourLayoutInput(index, kWidth, kHeight), layout), addr::Status::Ok);

        // Fresh memory for each index, so words of the previous tiling cannot be counted.
        GpuMemory memory;
        // A guard element on either side catches a pixel placed outside the surface.
        const uint64_t block = memory.Allocate(layout.surfaceBytes + 2 * 256);
        const uint64_t base = block + 256;
        const std::vector<std::byte> zeros(layout.surfaceBytes + 2 * 256);
        // Zero marks a word that no pixel reached; both the guard check and the skipping of
        // padding rely on it.
        memory.WriteBytes(block, zeros.data(), zeros.size());
        ColourTarget target(memory, layouts,
                            {.address = base,
                             .format = sc::HwDataFormat::X8Y8Z8W8,
                             .number = sc::HwNumberFormat::Unorm,
                             .pitch = layout.pitch,
                             .height = layout.height,
                             .tilingIndex = static_cast<uint32_t>(index)});
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // An 8-bit unorm channel stores x / 255 as the byte x, and both sides stay below
                // 256. Pixel (5, 7) thus becomes the word 0xFFFF0705. The two full channels keep
                // every written word nonzero, even that of pixel (0, 0).
                target.Write(x, y, {Float(x / 255.0f), Float(y / 255.0f), Float(1), Float(1)}, 0xF);
            }
        }
        std::set<uint32_t> seen;
        bool linearEverywhere = true;
        // The 512 bytes are the two guards, so the scan starts before the surface and ends after
        // it.
        const std::vector<uint32_t> words = memory.ReadArray<uint32_t>(block, (layout.surfaceBytes + 512) / 4);
        for (uint64_t k = 0; k < words.size(); ++k) {
            const uint64_t at = block + 4 * k;
            if (at < base || at >= base + layout.surfaceBytes) {
                EXPECT_EQ(words[k], 0u) << "outside the surface at " << at - base;
                continue;
            }
            // Padding between the drawn area and the laid-out surface stays zero and is no pixel.
            if (words[k] == 0) {
                continue;
            }
            const uint32_t x = words[k] & 0xFF;
            const uint32_t y = words[k] >> 8 & 0xFF;
            // The upper half holds the two full channels; any other value would mean that the
            // decoded coordinates cannot be relied on.
            ASSERT_EQ(words[k] >> 16, 0xFFFFu);
            // A failed insertion means that the same pixel turned up at two addresses.
            EXPECT_TRUE(seen.insert(y << 8 | x).second);
            // Stays true only if every pixel lies in row order: (5, 7) would have to be at byte (7
            // * pitch + 5) * 4.
            linearEverywhere = linearEverywhere && at - base == (uint64_t{y} * layout.pitch + x) * 4;
        }
        // All 64 * 32 = 2048 pixels must be found; two pixels sharing an address would overwrite
        // each other and leave fewer.
        EXPECT_EQ(seen.size(), kWidth * kHeight);
        // Index 8 is the driver's linear mode; 9 tiles.
        EXPECT_EQ(linearEverywhere, index == 8);
        EXPECT_EQ(target.Read(5, 7), (Texel{Float(5 / 255.0f), Float(7 / 255.0f), Float(1), Float(1)}));
    }
}

// A base that carries a bank and pipe swizzle, as the driver's descriptors and target registers give it: each pixel
// of the target lies where the library places it with that swizzle from the base with the swizzle's bits clear, and
// an image descriptor of the same base reads it from there.
TEST_P(RenderTargetLayoutTest, TakesTheSwizzleFromTheBase) {
    const addr::LibraryPtr library = CreateLibrary(GetParam());
    ASSERT_TRUE(library);
    const ImageLayouts layouts = AddressedLayouts(*library, std::make_shared<const SurfacePlacementCheck>());
    constexpr uint32_t kWidth = 256;
    constexpr uint32_t kHeight = 128;
    // The first tiling index that tiles the surface in two dimensions.
    int32_t tileIndex = 0;
    addr::LayoutOutput layout;
    // Index 0 stands for "none found", so the search starts at 1. The loop ends straight after a
    // match, which leaves the matching index's result in the layout for the rest of the test.
    for (int32_t index = 1; index < static_cast<int32_t>(layouts.size()) && tileIndex == 0; ++index) {
        if (library->ComputeSurfaceLayout(ColourLayoutInput(index, kWidth, kHeight), layout) == addr::Status::Ok &&
            addr::IsMacroTiled(layout.tiling.mode) && !addr::IsThick(layout.tiling.mode)) {
            tileIndex = index;
        }
    }
    ASSERT_NE(tileIndex, 0);
    uint32_t swizzle = 0;
    // Surface indices are tried until one gives a nonzero swizzle, since a swizzle of zero would
    // move nothing and prove nothing.
    for (uint32_t index = 1; index < 8 && swizzle == 0; ++index) {
        addr::SwizzleOutput output;
        ASSERT_EQ(library->ComputeBaseSwizzle({.tiling = layout.tiling, .surfaceIndex = index}, output),
                  addr::Status::Ok);
        swizzle = output.swizzle;
    }
    ASSERT_NE(swizzle, 0u);

    GpuMemory memory;
    // The extra alignment leaves room for the whole surface after the base is rounded up.
    const uint64_t block = memory.Allocate(layout.surfaceBytes + layout.baseAlignment);
    const uint64_t base = AlignUp<uint64_t>(block, layout.baseAlignment);
    // The descriptor combines base and swizzle in one address. The target below takes that same
    // address, so writing and reading start from identical bits.
    const sc::ImageDescriptor image = [&] {
        using namespace sc::image_field;
        using enum sc::HwChannelSelect;
        sc::ImageDescriptor d;
        d.SetAddress(base, swizzle)
            .Set(kDataFormat, sc::HwDataFormat::X8Y8Z8W8)
            .Set(kNumberFormat, sc::HwNumberFormat::Unorm)
            .Set(kChannelSelects, sc::PackChannelSelects({X, Y, Z, W}))
            .Set(kWidthLessOne, kWidth - 1)
            .Set(kHeightLessOne, kHeight - 1)
            .Set(kPitchLessOne, layout.pitch - 1)
            .Set(kTilingIndex, static_cast<uint32_t>(tileIndex))
            .Set(kType, sc::HwImageType::Image2D);
        return d;
    }();
    ColourTarget target(memory, layouts,
                        {.address = image.Address(),
                         .format = sc::HwDataFormat::X8Y8Z8W8,
                         .number = sc::HwNumberFormat::Unorm,
                         .pitch = layout.pitch,
                         .height = layout.height,
                         .tilingIndex = static_cast<uint32_t>(tileIndex)});
    const auto colour = [](uint32_t x, uint32_t y) {
        // The third channel takes the bits of x above the low eight, which are zero at this width.
        // Pixel (200, 100) is stored as 0xFF0064C8.
        return Texel{Float((x & 0xFF) / 255.0f), Float(y / 255.0f), Float((x >> 8) / 255.0f), Float(1)};
    };
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            target.Write(x, y, colour(x, y), 0xF);
        }
    }
    // The library's own answer for each pixel, computed apart from the target, with the swizzle
    // given explicitly and not taken from an address.
    addr::AddrFromCoordInput placed;
    placed.surface = {.tiling = layout.tiling,
                      .bitsPerElement = 32,
                      .pitch = layout.pitch,
                      .height = layout.height,
                      .slices = 1,
                      .samples = 1,
                      .combinedSwizzle = swizzle};
    const ImageView view(image, layouts, memory);
    // Mismatches are counted and checked once at the end, so a wrong layout does not report each
    // of 32768 pixels.
    uint32_t wrong = 0;
    uint32_t movedBySwizzle = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            placed.coord = {x, y, 0, 0};
            addr::AddressOutput output;
            ASSERT_EQ(library->ComputeAddrFromCoord(placed, output), addr::Status::Ok);
            // The library's result is an offset here, added to the base without swizzle bits.
            const uint32_t word = memory.Read<uint32_t>(base + output.address.byte);
            wrong += word != (0xFF000000u | (x >> 8) << 16 | y << 8 | (x & 0xFF)) ? 1 : 0;
            // The image view has to find the same texel through the descriptor; a pixel that fails
            // both comparisons counts twice.
            wrong += view.Load({.x = x, .y = y}) != colour(x, y) ? 1 : 0;
            addr::AddrFromCoordInput plain = placed;
            plain.surface.combinedSwizzle = 0;
            ASSERT_EQ(library->ComputeAddrFromCoord(plain, output), addr::Status::Ok);
            // Every pixel has its own word, so a different word at the unswizzled address shows
            // that the swizzle moved this one. Without such a pixel, the test would also pass for
            // a target that ignores swizzles.
            movedBySwizzle += memory.Read<uint32_t>(base + output.address.byte) != word ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(movedBySwizzle, 0u);
}

// A surface smaller than a macro tile: the library lays it out in a thinner mode than its tiling index names, and
// the texels still lie inside that layout, each once.
TEST_P(RenderTargetLayoutTest, PlacesTheTexelsOfASurfaceSmallerThanAMacroTile) {
    const addr::LibraryPtr library = CreateLibrary(GetParam());
    ASSERT_TRUE(library);
    const ImageLayouts layouts = AddressedLayouts(*library, std::make_shared<const SurfacePlacementCheck>());
    constexpr uint32_t kSide = 4;
    addr::LayoutInput input = ColourLayoutInput(9, kSide, kSide);
    input.flags = addr::SurfaceFlag::Texture;
    addr::LayoutOutput layout;
    ASSERT_EQ(library->ComputeSurfaceLayout(input, layout), addr::Status::Ok);
    GpuMemory memory;
    const uint64_t base = memory.Allocate(layout.surfaceBytes);
    const std::vector<std::byte> zeros(layout.surfaceBytes);
    memory.WriteBytes(base, zeros.data(), zeros.size());
    ColourTarget target(memory, layouts,
                        {.address = base,
                         .format = sc::HwDataFormat::X8Y8Z8W8,
                         .number = sc::HwNumberFormat::Unorm,
                         .pitch = kSide,
                         .height = kSide,
                         .tilingIndex = 9});
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            target.Write(x, y, {Float(x / 255.0f), Float(y / 255.0f), Float(1), Float(1)}, 0xF);
        }
    }
    std::set<uint32_t> seen;
    for (const uint32_t word : memory.ReadArray<uint32_t>(base, layout.surfaceBytes / 4)) {
        if (word != 0) {
            // The low half is y << 8 | x. Pixel (0, 0) is still seen, because its word is
            // 0xFFFF0000.
            EXPECT_TRUE(seen.insert(word & 0xFFFF).second);
        }
    }
    EXPECT_EQ(seen.size(), kSide * kSide);
}

// The tables of an eight-pipe chip with every tile mode in one pipe configuration. Configuration 13 is the chip's
// own; configuration 9 of the library gives two elements of a macro tile one address.
TEST(SurfacePlacement, ATexelOfATilingThatPlacesTwoElementsAtOneAddressFaults) {
    constexpr Chip kChip{130, 20, 8};
    constexpr uint32_t kMacroTiledIndex = 10;  // Two-dimensional thin tiles in the display order.
    // The flag says whether the configuration is expected to make two elements meet.
    for (const auto& [pipeConfig, meet] : {std::pair{13u, false}, {9u, true}}) {
        SCOPED_TRACE(pipeConfig);
        TileTables tables = MakeTileTables(kChip.family, kChip.pipes);
        for (uint32_t& mode : tables.tileModes) {
            // The register field holds the configuration less one, so 13 is stored as 12 and 9 as
            // 8.
            addr::tile_mode_register::kPipeConfig.Set(mode, pipeConfig - 1);
        }
        const addr::LibraryPtr library = CreateLibrary(kChip, tables);
        ASSERT_TRUE(library);
        const ImageLayouts layouts = AddressedLayouts(*library, std::make_shared<const SurfacePlacementCheck>());
        GpuMemory memory;
        ColourTarget target(memory, layouts,
                            {.address = memory.Allocate(1 << 20),
                             .format = sc::HwDataFormat::X8Y8Z8W8,
                             .number = sc::HwNumberFormat::Unorm,
                             .pitch = 128,
                             .height = 128,
                             .tilingIndex = kMacroTiledIndex});
        std::string fault;
        try {
            // A single write is enough to bring up the fault, whatever its colour.
            target.Write(0, 0, {}, 0xF);
        } catch (const GpuFault& caught) {
            fault = caught.what();
        }
        // The text is matched so that some other fault does not pass for the expected one; with no
        // fault the string stays empty and nothing is found.
        EXPECT_EQ(fault.find(" meet at byte ") != std::string::npos, meet) << fault;
    }
}

// An element that the library places past the bytes that it gives the surface faults, once its slice is reached;
// within them, none does.
TEST(SurfacePlacement, AnElementPastTheSurfacesBytesFaults) {
    const addr::LibraryPtr library = CreateLibrary(Chip{120, 20, 4});
    ASSERT_TRUE(library);
    addr::LayoutInput input{.tiling = {.tileIndex = 10}, .bitsPerElement = 64, .width = 96, .height = 40, .slices = 3};
    addr::LayoutOutput layout;
    ASSERT_EQ(library->ComputeSurfaceLayout(input, layout), addr::Status::Ok);
    const addr::AddressedSurface surface{.tiling = layout.tiling,
                                         .bitsPerElement = 64,
                                         .pitch = layout.pitch,
                                         .height = layout.height,
                                         .slices = 3,
                                         .samples = 1};
    const SurfacePlacementCheck check;
    for (uint32_t slice = 0; slice < surface.slices; ++slice) {
        EXPECT_NO_THROW(check.Check(*library, surface, layout.surfaceBytes, slice));
    }
    // Without a byte count there is no end to exceed.
    EXPECT_NO_THROW(check.Check(*library, surface, std::nullopt, 0));
    // Eight bytes are one 64-bit element. The shortened surface still holds all of slice 0, and
    // only the last slice reaches past its end.
    EXPECT_NO_THROW(check.Check(*library, surface, layout.surfaceBytes - 8, 0));
    EXPECT_THROW(check.Check(*library, surface, layout.surfaceBytes - 8, surface.slices - 1), GpuFault);
}

// Runs each of the three parameterised tests on five chips of two to sixteen pipes; the
// SurfacePlacement tests choose their own chips.
INSTANTIATE_TEST_SUITE_P(Chips, RenderTargetLayoutTest,
                         testing::Values(Chip{110, 1, 8}, Chip{120, 20, 4}, Chip{120, 40, 16}, Chip{130, 20, 8},
                                         Chip{135, 1, 2}));

}  // namespace
}  // namespace yub::sim
