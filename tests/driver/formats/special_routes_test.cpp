#include <gtest/gtest.h>

#include "driver/formats/requests.h"
#include "driver/formats/surface_cache.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/chip_fixture.h"

namespace yub::iop {
namespace {

using testing::kFamily130;

constexpr uint32_t kPlaneAllocation = 41;
constexpr uint64_t kPlaneOffset = 0x40000;
constexpr uint32_t kMetadataClearBit = 1 << 0;

class SpecialRoutes : public testing::ChipTest {
protected:
    static uint32_t CountDraws(std::span<const uint32_t> written) {
        uint32_t draws = 0;
        for (size_t at = 0; at < written.size();) {
            const uint32_t header = written[at];
            if (packets::kPacketType.Get(header) != packets::kType3 || header == packets::kShortNop) {
                ++at;
                continue;
            }
            draws += packets::kOpcode.Get(header) == packets::Opcode::DrawAuto;
            at += packets::PacketDwords(header);
        }
        return draws;
    }

    // A colour clear through the metadata of all channels of `target` in `rect`.
    void ClearRecord(InternalOpRecord& record, SurfaceDesc& target, const InternalOpRect& rect,
                     const uint32_t* colour) {
        InitInternalOpRecord(*device_, record);
        record.kind = OpKind::Clear;
        record.state = state_;
        record.flags = op_flag::kClearColor | kMetadataClearBit;
        record.writeMask = kAllChannels;
        record.dstSurfaces = &target;
        record.dstCount = 1;
        record.rectCount = 1;
        record.dstRects = &rect;
        record.color = colour;
    }
};

// A fast clear fills the metadata of the slices that a drawn clear would draw: the record's range of slices when it
// spans several, else the descriptor's own slice.
TEST_F(SpecialRoutes, FastClearsFillTheSlicesOfTheClear) {
    Open(kFamily130);
    struct Case {
        uint32_t descriptorSlice;
        uint32_t begin;
        uint32_t end;
        uint32_t firstSlice;
    };
    const Case cases[] = {{0, 0, 1, 0}, {3, 0, 1, 3}, {0, 2, 4, 2}, {2, 2, 4, 2}, {1, 0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector{c.descriptorSlice, c.begin, c.end}));
        SurfaceDesc target = Tiled(64, 64, addr::TileMode::Thin2D);
        target.slice = c.descriptorSlice;
        target.fastClearPlane.allocation = kPlaneAllocation;
        target.fastClearPlane.offset = kPlaneOffset;
        target.fastClearPlane.sliceSize = 3;  // 512 bytes a slice.
        const InternalOpRect whole{0, 0, 64, 64};
        const std::array<uint32_t, 4> colour{};
        InternalOpRecord record;
        ClearRecord(record, target, whole, colour.data());
        record.firstSlice = c.begin;
        record.endSlice = c.end;
        ASSERT_EQ(device_->CheckFastClear(record), OpStatus::Done);
        ASSERT_EQ(device_->FastClearWithMetadata(record), OpStatus::Done);
        bool found = false;
        for (const AddressFixup& fixup : host_.fixups) {
            if (fixup.allocation == kPlaneAllocation) {
                found = true;
                EXPECT_EQ(fixup.value, kPlaneOffset + c.firstSlice * 512);
            }
        }
        EXPECT_TRUE(found) << "the fill names the plane";
        Reset();
    }
}

// A clear takes the metadata route only for a whole tiled surface with a plane to fill, cleared in every channel
// with nothing else asked of it; anything less is left to the drawn clear.
TEST_F(SpecialRoutes, FastClearsRefuseWhatTheMetadataCannotHold) {
    Open(kFamily130);
    const std::array<uint32_t, 4> colour{};
    const InternalOpRect whole{0, 0, 64, 64};
    const InternalOpRect part{0, 0, 64, 32};
    const std::array<InternalOpRect, 1> clips = {whole};
    struct Case {
        const char* what;
        void (*change)(InternalOpRecord&, SurfaceDesc&);
        OpStatus expected;
    };
    const Case cases[] = {
        {"whole surface", [](InternalOpRecord&, SurfaceDesc&) {}, OpStatus::Done},
        {"compression plane only",
         [](InternalOpRecord&, SurfaceDesc& t) {
             t.fastClearPlane.allocation = 0;
             t.compressionPlane.allocation = kPlaneAllocation;
         },
         OpStatus::Done},
        {"no plane", [](InternalOpRecord&, SurfaceDesc& t) { t.fastClearPlane.allocation = 0; },
         OpStatus::NotSupported},
        {"samples without a fragment mask", [](InternalOpRecord&, SurfaceDesc& t) { t.samples = 4; },
         OpStatus::NotSupported},
        {"samples with a fragment mask",
         [](InternalOpRecord&, SurfaceDesc& t) {
             t.samples = 4;
             t.flags |= surface_flag::kFragmentMask;
         },
         OpStatus::Done},
        {"linear", [](InternalOpRecord&, SurfaceDesc& t) { t.tileModeIndex = SurfaceDesc::kNoTableEntry; },
         OpStatus::NotSupported},
        {"sixteen-byte elements", [](InternalOpRecord&, SurfaceDesc& t) { t.format = PixelFormat::R32G32B32A32Float; },
         OpStatus::NotSupported},
        {"part of the surface", [](InternalOpRecord& r, SurfaceDesc&) { r.dstRects = nullptr; },
         OpStatus::NotSupported},
        {"two rectangles", [](InternalOpRecord& r, SurfaceDesc&) { r.rectCount = 2; }, OpStatus::NotSupported},
        {"detail rectangles", [](InternalOpRecord& r, SurfaceDesc&) { r.clipRectCount = 1; }, OpStatus::NotSupported},
        {"depth too", [](InternalOpRecord& r, SurfaceDesc&) { r.flags |= op_flag::kClearDepth; },
         OpStatus::NotSupported},
        {"stencil too", [](InternalOpRecord& r, SurfaceDesc&) { r.flags |= op_flag::kClearStencil; },
         OpStatus::NotSupported},
        {"some channels", [](InternalOpRecord& r, SurfaceDesc&) { r.writeMask = 0x7; }, OpStatus::NotSupported},
        {"a request word", [](InternalOpRecord& r, SurfaceDesc&) { r.logicOp = 1; }, OpStatus::NotSupported},
    };
    for (const Case& c : cases) {
        SurfaceDesc target = Tiled(64, 64, addr::TileMode::Thin2D);
        target.fastClearPlane.allocation = kPlaneAllocation;
        InternalOpRecord record;
        ClearRecord(record, target, whole, colour.data());
        c.change(record, target);
        if (!record.dstRects) {
            record.dstRects = &part;
        }
        if (record.clipRectCount != 0) {
            record.clipRects = clips.data();
        }
        EXPECT_EQ(device_->CheckFastClear(record), c.expected) << c.what;
    }
}

// On a device that clears depth through its metadata, a clear of the whole depth surface becomes a compute fill of
// the surface's fast-clear plane, described as a one-row buffer of 32-bit words as long as the library lays the
// plane out for the surface (as the hardware layer does when it makes the plane).
TEST_F(SpecialRoutes, WholeDepthClearsFillTheMetadataPlaneAsOneRow) {
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip, option_flag::kDepthMetadataClear);
        SurfaceDesc depth = Tiled(64, 64, addr::TileMode::Thin2D);
        depth.format = PixelFormat::D32Float;
        depth.fastClearPlane.allocation = kPlaneAllocation;
        depth.fastClearPlane.offset = kPlaneOffset;
        const SurfaceDesc given = depth;

        addr::LayoutInput surface{.tiling = {.tileIndex = given.tileModeIndex},
                                  .bitsPerElement = 32,
                                  .samples = 1,
                                  .width = 64,
                                  .height = 64,
                                  .slices = 1};
        addr::LayoutOutput layout;
        ASSERT_EQ(library_->ComputeSurfaceLayout(surface, layout), addr::Status::Ok);
        addr::MetaLayoutInput input{
            .surface = {.tiling = layout.tiling, .pitch = given.pitch, .height = given.rowsPerSlice, .slices = 1}};
        input.surface.tiling.tileIndex = addr::kNoTileIndex;
        addr::MetaLayoutOutput plane;
        ASSERT_EQ(library_->ComputeMeta32Layout(input, plane), addr::Status::Ok);
        const auto words = static_cast<uint32_t>(plane.totalBytes / 4);
        ASSERT_GT(words, 0u);

        const InternalOpRect whole{0, 0, 64, 64};
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.kind = OpKind::Clear;
        record.state = state_;
        record.flags = 1 << 1;  // Depth.
        record.depthSurface = &depth;
        record.rectCount = 1;
        record.dstRects = &whole;
        ASSERT_EQ(device_->PrepareRecord(record), OpStatus::Done);
        EXPECT_EQ(record.path, 3u);
        ASSERT_EQ(record.dstSurfaces, &depth);
        EXPECT_EQ(depth.allocation, kPlaneAllocation);
        EXPECT_EQ(depth.offset, kPlaneOffset);
        EXPECT_EQ(depth.width, words);
        EXPECT_EQ(depth.pitch, words);
        EXPECT_EQ(depth.height, 1u);
        EXPECT_EQ(depth.format, PixelFormat::R32Uint);
        EXPECT_EQ(depth.tileModeIndex, SurfaceDesc::kNoTableEntry);
        EXPECT_EQ(record.dstRects[0], (InternalOpRect{0, 0, static_cast<int32_t>(words), 1}));
        ASSERT_NE(record.depthSurface, &depth);
        EXPECT_EQ(record.depthSurface->allocation, given.allocation) << "the depth surface as it was";

        // An operation that may not take the compute path is refused.
        depth = given;
        InitInternalOpRecord(*device_, record);
        record.kind = OpKind::Clear;
        record.state = state_;
        record.flags = 1 << 1;
        record.depthSurface = &depth;
        record.rectCount = 1;
        record.dstRects = &whole;
        record.mode = 1;
        EXPECT_EQ(device_->PrepareRecord(record), OpStatus::NotSupported);
        Reset();
    }
}

// On chips that fill by packets, a compressed target's plane takes the class of the clear colour: the converted
// integers when the record has them, else the colour as given.
TEST_F(SpecialRoutes, CompressionPlanesTakeTheClassOfTheClearColour) {
    Open(kFamily130);
    constexpr uint32_t kPlaneBytes = 256;
    const std::array<uint32_t, 4> ones{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000};
    const std::array<uint32_t, 4> zeros{};
    struct Case {
        bool converted;
        uint8_t planeByte;
    };
    for (const Case& c : {Case{false, static_cast<uint8_t>(ClearColorClass::Other)},
                          Case{true, static_cast<uint8_t>(ClearColorClass::Black)}}) {
        SCOPED_TRACE(c.converted);
        SurfaceDesc target = Tiled(64, 64, addr::TileMode::Thin2D);
        const std::vector<uint8_t> marked(kPlaneBytes, 0x5A);
        target.compressionPlane.allocation = kPlaneAllocation;
        target.compressionPlane.offset = host_.gpu.Upload(marked);
        target.compressionPlane.sliceSize = kPlaneBytes;
        const InternalOpRect whole{0, 0, 64, 64};
        InternalOpRecord record;
        ClearRecord(record, target, whole, ones.data());
        if (c.converted) {
            record.runState |= op_run::kConvertedColor;
            record.convertedColor = zeros.data();
        }
        ASSERT_EQ(device_->FastClearWithMetadata(record), OpStatus::Done);
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        Reset();
        EXPECT_EQ(host_.gpu.ReadArray<uint8_t>(target.compressionPlane.offset, kPlaneBytes),
                  std::vector<uint8_t>(kPlaneBytes, c.planeByte));
    }
}

// A resolve through the multi-pass filter runs on the device's own programs: the combine of the cached metadata
// surfaces, the decompress and the clear of the scratch surface and the five passes each draw once (the second pass
// too, though it is made from the first), and the stream holds whole packets.
TEST_F(SpecialRoutes, MultiPassResolvesDrawEveryPass) {
    Open(kFamily130);
    ResolveRequest request;
    request.resolveMode = resolve_mode::kPass;
    request.filter = 3;
    request.source = Tiled(16, 16, addr::TileMode::Thin2D);
    request.source.samples = 4;
    request.destination = Tiled(16, 16, addr::TileMode::Thin2D);
    ASSERT_EQ(TranslateResolve(*device_, state_, request), OpStatus::Done);
    ASSERT_TRUE(testing::ParsesExactly(host_.Written()));
    EXPECT_EQ(CountDraws(host_.Written()), 8u);
}

// A two-pass resolve draws the combine of the cached metadata surfaces, its first pass, and its second pass as a
// fixed-function resolve, though that pass is made from the first.
TEST_F(SpecialRoutes, TwoPassResolvesDrawBothPasses) {
    Open(kFamily130);
    ResolveRequest request;
    request.resolveMode = resolve_mode::kTwoPass;
    request.source = Tiled(16, 16, addr::TileMode::Thin2D);
    request.source.samples = 4;
    request.destination = Tiled(16, 16, addr::TileMode::Thin2D);
    // The fixed-function resolve takes no integer formats.
    request.source.format = request.destination.format = PixelFormat::R8G8B8A8Unorm;
    ASSERT_EQ(TranslateResolve(*device_, state_, request), OpStatus::Done);
    ASSERT_TRUE(testing::ParsesExactly(host_.Written()));
    EXPECT_EQ(CountDraws(host_.Written()), 3u);
}

// Runs the stream whole on the simulated GPU of the chip, from GPU memory, as a submission is: what the register-offset
// packets point at lies in the stream.
void RunOnTheGpu(const testing::Chip& chip, testing::OpHost& host, const addr::SurfaceAddressLibrary* library) {
    const std::vector<uint32_t> words(host.Written().begin(), host.Written().end());
    const uint64_t at = host.gpu.Upload(words);
    const sc::McGeneration generation = chip.family == 110   ? sc::McGeneration::Gen13
                                        : chip.family == 120 ? sc::McGeneration::Gen14
                                                             : sc::McGeneration::Gen15;
    sim::CommandProcessor processor(host.gpu, {.generation = generation, .addressLibrary = library});
    ASSERT_TRUE(processor.ExecuteAt(at, static_cast<uint32_t>(words.size()))) << processor.Fault().value_or("");
    EXPECT_GT(processor.DrawCount(), 0u);
}

// Sample s of pixel (x, y) of the source: channels whose mean over four samples is exact.
std::array<uint8_t, 4> SampleColour(uint32_t x, uint32_t y, uint32_t s) {
    return {static_cast<uint8_t>(16 * x + 4 * s), static_cast<uint8_t>(12 * y + 8 * s), static_cast<uint8_t>(64 * s),
            255};
}

class WholeResolves : public SpecialRoutes {
protected:
    // Where sample `sample` of element (x, y) of a surface that `Tiled` made, or that the device's cache laid out
    // from its table, lies.
    uint64_t ElementAddress(const SurfaceDesc& surface, uint32_t x, uint32_t y, uint32_t sample = 0) {
        const uint32_t bits = device_->BytesOf(surface.format) * 8;
        addr::LayoutInput input{.tiling = {.tileIndex = surface.tileModeIndex},
                                .bitsPerElement = bits,
                                .samples = surface.samples,
                                .width = surface.pitch,
                                .height = surface.rowsPerSlice,
                                .slices = 1};
        addr::LayoutOutput layout;
        EXPECT_EQ(library_->ComputeSurfaceLayout(input, layout), addr::Status::Ok);
        EXPECT_EQ(layout.pitch, surface.pitch);
        addr::AddressOutput output;
        EXPECT_EQ(library_->ComputeAddrFromCoord({.surface = {.tiling = layout.tiling,
                                                              .bitsPerElement = bits,
                                                              .pitch = layout.pitch,
                                                              .height = layout.height,
                                                              .slices = 1,
                                                              .samples = surface.samples,
                                                              .fragments = surface.samples},
                                                  .coord = {.x = x, .y = y, .sample = sample}},
                                                 output),
                  addr::Status::Ok);
        return surface.offset + output.address.byte;
    }
    template <typename T>
    T ReadElement(const SurfaceDesc& surface, uint32_t x, uint32_t y) {
        return host_.gpu.Read<T>(ElementAddress(surface, x, y));
    }
    SurfaceDesc CacheSurface(CacheKind kind, const SurfaceDesc& of) {
        CacheEntry* entry = nullptr;
        EXPECT_EQ(state_->surfaceCache->Acquire(kind, {&of}, entry), OpStatus::Done);
        return entry ? entry->surface : SurfaceDesc{};
    }
    // A resolve by `mode` of a `size` x `size` RGBA8 surface of `samples` samples into a single-sample one, every
    // sample of the source written with its `SampleColour`.
    ResolveRequest SampledResolve(uint32_t mode, uint32_t size, uint32_t samples) {
        ResolveRequest request;
        request.resolveMode = mode;
        request.source = Tiled(size, size, addr::TileMode::Thin2D, samples);
        request.source.format = PixelFormat::R8G8B8A8Unorm;
        request.destination = Tiled(size, size, addr::TileMode::Thin2D);
        request.destination.format = PixelFormat::R8G8B8A8Unorm;
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                for (uint32_t s = 0; s < samples; ++s) {
                    host_.gpu.Write(ElementAddress(request.source, x, y, s), SampleColour(x, y, s));
                }
            }
        }
        return request;
    }
};

// The two-pass resolve runs whole on the simulated GPU of each chip: the combine of the cached metadata surfaces
// gives each element of the 44x48 metadata the nibble of the 36x48 element that its table names, and every pixel of
// the destination takes the mean of its four samples.
TEST_F(WholeResolves, TwoPassResolvesWriteTheMeanOfEachPixelsSamples) {
    constexpr uint32_t kSize = 16, kSamples = 4;
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        ResolveRequest request = SampledResolve(3, kSize, kSamples);
        // The 36x48 metadata, a pattern in every nibble.
        SurfaceDesc view = CacheSurface(CacheKind::ColorMaskView, request.source);
        const uint64_t viewBytes = uint64_t{view.pitch} * view.rowsPerSlice * 2 + 4096;
        std::vector<uint8_t> pattern(viewBytes);
        for (size_t i = 0; i < pattern.size(); ++i) {
            pattern[i] = static_cast<uint8_t>(i * 29 + 3);
        }
        request.source.fastClearPlane.allocation = 9;
        request.source.fastClearPlane.offset = host_.gpu.Upload(pattern);
        view = CacheSurface(CacheKind::ColorMaskView, request.source);
        Reset();

        ASSERT_EQ(TranslateResolve(*device_, state_, request), OpStatus::Done);
        ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
        Reset();
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                std::array<uint8_t, 4> expected{};
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t s = 0; s < kSamples; ++s) {
                        sum += SampleColour(x, y, s)[c];
                    }
                    expected[c] = static_cast<uint8_t>(sum / kSamples);
                }
                ASSERT_EQ((ReadElement<std::array<uint8_t, 4>>(request.destination, x, y)), expected) << x << ", " << y;
            }
        }

        const SurfaceDesc table = CacheSurface(CacheKind::DepthMetaTable, request.source);
        const SurfaceDesc combined = CacheSurface(CacheKind::DepthMetaScratch, request.source);
        uint32_t nonZero = 0;
        for (uint32_t j = 0; j < combined.rowsPerSlice; ++j) {
            for (uint32_t i = 0; i < combined.width; ++i) {
                const auto entry = ReadElement<std::array<uint16_t, 2>>(table, i, j);
                const uint32_t element = ReadElement<uint16_t>(view, entry[0], entry[1] >> 2);
                const uint32_t nibble = element >> (4 * (entry[1] & 3)) & 0xF;
                ASSERT_EQ(ReadElement<uint32_t>(combined, i, j), nibble) << i << ", " << j;
                nonZero += nibble != 0;
            }
        }
        EXPECT_GT(nonZero, 0u);
    }
}

// The multi-pass operation runs whole on the simulated GPU of each chip, in both forms: a light block on a dark
// field, whose edges are runs that the passes measure (those across longer than the short form reaches), comes out
// blended across its edges as the host blends it.
TEST_F(WholeResolves, MultiPassOperationsSmoothTheEdgesOfTheSource) {
    constexpr uint32_t kSize = 16;
    using Colour = std::array<float, 4>;
    const auto source = [](uint32_t x, uint32_t y) {
        const bool light = x >= 1 && x < 14 && y >= 5 && y < 11;
        return light ? std::array<uint8_t, 4>{230, 200, 40, 255} : std::array<uint8_t, 4>{20, 30, 90, 255};
    };
    const auto colour = [&](int32_t x, int32_t y) {
        const std::array<uint8_t, 4> c = source(x, y);
        return Colour{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
    };
    const auto inside = [](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < 16 && y < 16; };
    const auto luma = [](const Colour& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; };
    // Bit 0: a step to the right neighbour; bit 1: to the lower one.
    const auto marks = [&](int32_t x, int32_t y) {
        uint32_t m = 0;
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const int32_t nx = x + (axis == 0), ny = y + (axis == 1);
            if (inside(nx, ny) && std::abs(luma(colour(x, y)) - luma(colour(nx, ny))) > 0.1f) {
                m |= 1u << axis;
            }
        }
        return m;
    };
    const auto run = [&](int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t bit, uint32_t reach) {
        uint32_t n = 0;
        for (; n < reach && inside(x, y) && (marks(x, y) & bit) != 0; x += dx, y += dy) {
            ++n;
        }
        return n;
    };
    const auto weight = [](uint32_t back, uint32_t forward) {
        return std::min(back, forward) / (2.0f * std::max(1.0f, static_cast<float>(back + forward)));
    };
    const auto blend = [&](int32_t x, int32_t y, uint32_t reach) {
        Colour out = colour(x, y);
        const auto add = [&](int32_t nx, int32_t ny, int32_t rx, int32_t ry, bool across) {
            if (!inside(nx, ny) || !inside(rx, ry)) {
                return;
            }
            const float w = across ? weight(run(rx, ry, -1, 0, 2, reach), run(rx, ry, 1, 0, 2, reach))
                                   : weight(run(rx, ry, 0, -1, 1, reach), run(rx, ry, 0, 1, 1, reach));
            for (uint32_t c = 0; c < 4; ++c) {
                out[c] += w * (colour(nx, ny)[c] - colour(x, y)[c]);
            }
        };
        add(x, y + 1, x, y, true);
        add(x, y - 1, x, y - 1, true);
        add(x + 1, y, x, y, false);
        add(x - 1, y, x - 1, y, false);
        return out;
    };
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        for (const bool shortForm : {false, true}) {
            SCOPED_TRACE(::testing::Message() << chip.family << (shortForm ? " short form" : " long form"));
            Open(chip);
            MultiPassRequest request;
            request.flags = shortForm ? MultiPassRequest::kShortForm : 0;
            request.source = Tiled(kSize, kSize, addr::TileMode::Thin2D);
            request.source.format = PixelFormat::R8G8B8A8Unorm;
            request.destination = Tiled(kSize, kSize, addr::TileMode::Thin2D);
            request.destination.format = PixelFormat::R8G8B8A8Unorm;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    host_.gpu.Write(ElementAddress(request.source, x, y), source(x, y));
                }
            }
            ASSERT_EQ(TranslateMultiPass(*device_, state_, request), OpStatus::Done);
            ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
            Reset();
            uint32_t blended = 0;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const Colour expected =
                        blend(static_cast<int32_t>(x), static_cast<int32_t>(y), shortForm ? 8 : 256);
                    const auto written = ReadElement<std::array<uint8_t, 4>>(request.destination, x, y);
                    for (uint32_t c = 0; c < 4; ++c) {
                        EXPECT_NEAR(written[c], expected[c] * 255.0f, 1.0f) << x << ", " << y << " channel " << c;
                    }
                    blended += written != source(x, y);
                }
            }
            EXPECT_GT(blended, 0u);
        }
    }
}

// The surface-to-surface pass halves its source whole on the simulated GPU of each chip: a 16 x 16 source of even
// sides into 8 x 8, and one of 15 x 13 texels into 8 x 7, whose last column and row repeat the source's edge; the
// parameter word scales the colour channels by one half.
TEST_F(WholeResolves, SurfacePassesHalveTheirSource) {
    const auto texel = [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(16 * x), static_cast<uint8_t>(12 * y),
                                      static_cast<uint8_t>(8 * (x + y)), static_cast<uint8_t>(255 - 4 * x)};
    };
    struct Case {
        uint32_t width, height;
    };
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        for (const Case c : {Case{16, 16}, Case{15, 13}}) {
            SCOPED_TRACE(::testing::Message() << chip.family << ": " << c.width << " x " << c.height);
            Open(chip);
            SurfaceToSurfaceRequest request;
            request.param = std::bit_cast<uint32_t>(0.5f);
            request.source = Tiled(c.width, c.height, addr::TileMode::Thin2D);
            request.source.format = PixelFormat::R8G8B8A8Unorm;
            const uint32_t width = (c.width + 1) / 2, height = (c.height + 1) / 2;
            request.destination = Tiled(width, height, addr::TileMode::Thin2D);
            request.destination.format = PixelFormat::R8G8B8A8Unorm;
            for (uint32_t y = 0; y < c.height; ++y) {
                for (uint32_t x = 0; x < c.width; ++x) {
                    host_.gpu.Write(ElementAddress(request.source, x, y), texel(x, y));
                }
            }
            ASSERT_EQ(TranslateSurfaceToSurface(*device_, state_, request), OpStatus::Done);
            ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
            Reset();
            for (uint32_t q = 0; q < height; ++q) {
                for (uint32_t p = 0; p < width; ++p) {
                    const auto written = ReadElement<std::array<uint8_t, 4>>(request.destination, p, q);
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        float sum = 0;
                        for (uint32_t j = 0; j < 2; ++j) {
                            for (uint32_t i = 0; i < 2; ++i) {
                                sum += texel(std::min(2 * p + i, c.width - 1), std::min(2 * q + j, c.height - 1))[ch];
                            }
                        }
                        const float expected = sum / 4 * (ch < 3 ? 0.5f : 1.0f);
                        EXPECT_NEAR(written[ch], expected, 1.0f) << p << ", " << q << " channel " << ch;
                    }
                }
            }
        }
    }
}

// The multi-pass resolve runs whole on the simulated GPU: its first dispatch rewrites each sample of the source with
// the colour of the fragment that the sample's field of the pixel's fragment mask names, and every pixel of the
// destination takes the mean of the rewritten samples. The masks name every fragment once, or some twice and others
// not at all.
TEST_F(WholeResolves, MultiPassResolvesReadTheFragmentMasks) {
    constexpr uint32_t kSize = 16, kSamples = 4;
    // The fragment of each sample, two bits a sample, by pixel.
    constexpr std::array<std::array<uint32_t, kSamples>, 4> kFields = {
        {{0, 1, 2, 3}, {0, 0, 0, 0}, {1, 0, 3, 2}, {0, 0, 1, 1}}};
    const auto fields = [&](uint32_t x, uint32_t y) { return kFields[(x + 2 * y) % kFields.size()]; };
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        SCOPED_TRACE(chip.family);
        Open(chip);
        ResolveRequest request = SampledResolve(2, kSize, kSamples);
        request.filter = 3;
        SurfaceDesc view = CacheSurface(CacheKind::ColorMaskView, request.source);
        request.source.fastClearPlane.allocation = 9;
        request.source.fastClearPlane.offset =
            host_.gpu.Upload(std::vector<uint8_t>(uint64_t{view.pitch} * view.rowsPerSlice * 2 + 4096));
        // The masks are tiled as the surface is, a byte a pixel.
        request.source.fragmentMaskTileModeIndex = request.source.tileModeIndex;
        SurfaceDesc masks = CacheSurface(CacheKind::FragmentMaskView, request.source);
        request.source.fragmentMaskPlane.allocation = 10;
        request.source.fragmentMaskPlane.offset =
            host_.gpu.Upload(std::vector<uint8_t>(uint64_t{masks.pitch} * masks.rowsPerSlice + 4096));
        masks = CacheSurface(CacheKind::FragmentMaskView, request.source);
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                uint32_t mask = 0;
                for (uint32_t s = 0; s < kSamples; ++s) {
                    mask |= fields(x, y)[s] << (2 * s);
                }
                host_.gpu.Write(ElementAddress(masks, x, y), static_cast<uint8_t>(mask));
            }
        }
        Reset();

        ASSERT_EQ(TranslateResolve(*device_, state_, request), OpStatus::Done);
        ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
        Reset();
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const auto written = ReadElement<std::array<uint8_t, 4>>(request.destination, x, y);
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t s = 0; s < kSamples; ++s) {
                        sum += SampleColour(x, y, fields(x, y)[s])[c];
                    }
                    EXPECT_NEAR(written[c], sum / static_cast<float>(kSamples), 1.0f)
                        << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

// The draws of the parameter blocks run whole on the simulated GPU of each chip: the 32-byte block scales, biases and
// mixes the source by its weight, or, with its switches, mixes it with a second surface; the 64-byte block is a
// colour matrix.
TEST_F(WholeResolves, ParameterBlockDrawsTransformTheSource) {
    constexpr uint32_t kSize = 8;
    // The record's switches of the 32-byte block.
    constexpr uint32_t kFirstSwitch = 1u << 12, kSecondSwitch = 1u << 13;
    const auto texel = [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(32 * x), static_cast<uint8_t>(24 * y),
                                      static_cast<uint8_t>(100 + 10 * x), 200};
    };
    const auto other = [](uint32_t x, uint32_t y) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(250 - 20 * y), static_cast<uint8_t>(10 * x), 60,
                                      static_cast<uint8_t>(40 + 20 * y)};
    };
    const std::array<float, 8> small = {0.5f, 0.25f, 1.0f, 0.75f, 0.25f, 0.1f, 0.0f, 0.0f};
    const std::array<float, 16> matrix = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                          1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f};
    constexpr float kWeight = 12.0f / 15;
    struct Case {
        OpKind kind;
        uint32_t flags;
    };
    constexpr Case kCases[] = {{OpKind::SmallParameterBlockDraw, 0},
                               {OpKind::SmallParameterBlockDraw, kFirstSwitch},
                               {OpKind::SmallParameterBlockDraw, kFirstSwitch | kSecondSwitch},
                               {OpKind::LargeParameterBlockDraw, 0}};
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(::testing::Message()
                         << chip.family << " kind " << static_cast<uint32_t>(c.kind) << " flags " << c.flags);
            Open(chip);
            std::array<SurfaceDesc, 2> sources;
            for (SurfaceDesc& source : sources) {
                source = Tiled(kSize, kSize, addr::TileMode::Thin2D);
                source.format = PixelFormat::R8G8B8A8Unorm;
            }
            SurfaceDesc target = Tiled(kSize, kSize, addr::TileMode::Thin2D);
            target.format = PixelFormat::R8G8B8A8Unorm;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    host_.gpu.Write(ElementAddress(sources[0], x, y), texel(x, y));
                    host_.gpu.Write(ElementAddress(sources[1], x, y), other(x, y));
                }
            }
            const InternalOpRect rect{0, 0, kSize, kSize};
            InternalOpRecord record;
            InitInternalOpRecord(*device_, record);
            record.kind = c.kind;
            record.flags |= c.flags;
            record.state = state_;
            record.writeMask = kAllChannels;
            record.srcSurfaces = sources.data();
            record.srcCount = c.flags != 0 ? 2 : 1;
            record.dstSurfaces = &target;
            record.dstCount = 1;
            record.rectCount = 1;
            record.srcRects = &rect;
            record.dstRects = &rect;
            record.samples = 1;
            record.kindData = small.data();
            record.smallBlockValue = 12;
            record.largeBlockData = matrix.data();
            ASSERT_EQ(device_->Execute(record), OpStatus::Done);
            ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
            Reset();
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const auto written = ReadElement<std::array<uint8_t, 4>>(target, x, y);
                    std::array<float, 4> a{}, b{};
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        a[ch] = texel(x, y)[ch] / 255.0f;
                        b[ch] = other(x, y)[ch] / 255.0f;
                    }
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        float expected = 0;
                        if (c.kind == OpKind::LargeParameterBlockDraw) {
                            for (uint32_t k = 0; k < 4; ++k) {
                                expected += matrix[4 * ch + k] * a[k];
                            }
                        } else if (c.flags == 0) {
                            expected = a[ch] + kWeight * (a[ch] * small[ch] + small[4 + ch] - a[ch]);
                        } else if (c.flags == kFirstSwitch) {
                            expected = b[ch] + small[ch] * (a[ch] - b[ch]);
                        } else {
                            expected = (b[ch] + kWeight * (a[ch] - b[ch])) * small[ch] + small[4 + ch];
                        }
                        expected = std::clamp(expected, 0.0f, 1.0f) * 255.0f;
                        EXPECT_NEAR(written[ch], expected, 1.0f) << x << ", " << y << " channel " << ch;
                    }
                }
            }
        }
    }
}

// The copy out of a fast-clear plane runs whole on the simulated GPU of each chip: each pixel of the destination takes
// the two halves (variant 2) or the low half of the plane's word that the address table names for it.
TEST_F(WholeResolves, FastClearPlaneCopiesGatherThePlanesWords) {
    constexpr uint32_t kSize = 16, kPlaneRows = 2, kRowWords = 8192;
    for (const testing::Chip& chip : {testing::kFamily110, testing::kFamily120, testing::kFamily130}) {
        for (const uint32_t variant : {PlaneToSurfaceRequest::kTwoChannelVariant, 0u}) {
            SCOPED_TRACE(::testing::Message() << chip.family << " variant " << variant);
            Open(chip);
            PlaneToSurfaceRequest request;
            request.variant = variant;
            request.source = Tiled(kSize, kSize, addr::TileMode::Thin2D);
            request.source.format = PixelFormat::R8G8B8A8Unorm;
            std::vector<uint32_t> plane(kPlaneRows * kRowWords);
            for (uint32_t i = 0; i < plane.size(); ++i) {
                plane[i] = i * 0x9E3779B1u;
            }
            request.source.fastClearPlane.allocation = 9;
            request.source.fastClearPlane.offset = host_.gpu.Upload(plane);
            request.destination = Tiled(kSize, kSize, addr::TileMode::Thin2D);
            request.destination.format =
                variant == PlaneToSurfaceRequest::kTwoChannelVariant ? PixelFormat::R16G16Uint : PixelFormat::R16Uint;
            request.tailWord = (kPlaneRows - 1) << 15;
            ASSERT_EQ(TranslatePlaneToSurface(*device_, state_, request), OpStatus::Done);
            ASSERT_NO_FATAL_FAILURE(RunOnTheGpu(chip, host_, library_.get()));
            Reset();
            CacheEntry* entry = nullptr;
            ASSERT_EQ(state_->surfaceCache->Acquire(CacheKind::AddressTable,
                                                    {.request = &request.source, .extra = &request.destination}, entry),
                      OpStatus::Done);
            const SurfaceDesc table = entry->surface;
            uint32_t named = 0;
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const uint32_t index = ReadElement<uint32_t>(table, x, y);
                    ASSERT_LT(index, plane.size());
                    const uint32_t word = host_.gpu.Read<uint32_t>(request.source.fastClearPlane.offset + 4 * index);
                    named += index != 0;
                    if (variant == PlaneToSurfaceRequest::kTwoChannelVariant) {
                        const auto written = ReadElement<std::array<uint16_t, 2>>(request.destination, x, y);
                        EXPECT_EQ(written[0], word & 0xFFFF) << x << ", " << y;
                        EXPECT_EQ(written[1], word >> 16) << x << ", " << y;
                    } else {
                        EXPECT_EQ(ReadElement<uint16_t>(request.destination, x, y), word & 0xFFFF) << x << ", " << y;
                    }
                }
            }
            EXPECT_GT(named, 0u);
        }
    }
}

}  // namespace
}  // namespace yub::iop
