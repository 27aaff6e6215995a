#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/include/hw/image_descriptor.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "tests/driver/dll/draw_fixture.h"

// The driver's own clears, through the tables alone: what the clears of render-target and unordered-access views
// leave in memory on the simulated GPU.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using ddi::DxgiFormat;
using test::TableDevice;

constexpr uint8_t kUntouched = 0x55;

class ClearOps : public test::DirectListTest {
protected:
    void SetUp() override {
        Open();
        ASSERT_FALSE(HasFatalFailure());
        const ddi::DescriptorHeapDesc views = {.type = ddi::DescriptorHeapType::View, .count = 8, .nodeMask = 1};
        ASSERT_EQ(device_->Call(&DeviceTable::createDescriptorHeap, &views, viewHeap_.As<ddi::DescriptorHeapHandle>()),
                  kOk);
        const ddi::DescriptorHeapDesc targets = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 4};
        ASSERT_EQ(
            device_->Call(&DeviceTable::createDescriptorHeap, &targets, targetHeap_.As<ddi::DescriptorHeapHandle>()),
            kOk);
    }
    void TearDown() override {
        if (device_) {
            device_->Call(&DeviceTable::destroyDescriptorHeap, viewHeap_.As<ddi::DescriptorHeapHandle>());
            device_->Call(&DeviceTable::destroyDescriptorHeap, targetHeap_.As<ddi::DescriptorHeapHandle>());
        }
        DirectListTest::TearDown();
    }

    ddi::CpuDescriptor ViewSlot(uint32_t index) {
        auto* start = static_cast<std::byte*>(
            device_->Call(&DeviceTable::getCpuDescriptorStart, viewHeap_.As<ddi::DescriptorHeapHandle>()));
        return start + size_t{index} * device_->Call(&DeviceTable::getDescriptorSize, ddi::DescriptorHeapType::View);
    }
    ddi::CpuDescriptor TargetSlot(uint32_t index) {
        auto* start = static_cast<std::byte*>(
            device_->Call(&DeviceTable::getCpuDescriptorStart, targetHeap_.As<ddi::DescriptorHeapHandle>()));
        return start +
               size_t{index} * device_->Call(&DeviceTable::getDescriptorSize, ddi::DescriptorHeapType::RenderTarget);
    }

    // A linear texture of 4-byte texels, every byte kUntouched; the simulated GPU has no layout for the tiled modes.
    ddi::ResourceHandle Texture(uint32_t width, uint32_t height, uint16_t slices, uint32_t flags,
                                ddi::ResourceDimension dimension = ddi::ResourceDimension::Texture2D) {
        ddi::ResourceDesc desc = test::DescOf({.width = width,
                                               .height = height,
                                               .format = DxgiFormat::R8G8B8A8Typeless,
                                               .flags = flags,
                                               .slices = slices,
                                               .layout = 1});
        desc.dimension = dimension;
        const ddi::ResourceHandle texture = device_->CreateCommitted(desc);
        if (texture) {
            for (uint32_t slice = 0; slice < slices; ++slice) {
                const ddi::SubresourceLayout layout = LayoutOf(texture, slice);
                const std::vector<uint8_t> bytes(layout.depthPitch, kUntouched);
                device_->Kernel().Memory().WriteBytes(device_->AddressOf(texture) + layout.offset, bytes.data(),
                                                      bytes.size());
            }
        }
        return texture;
    }
    ddi::SubresourceLayout LayoutOf(ddi::ResourceHandle texture, uint32_t subresource) {
        ddi::SubresourceLayout layout{};
        device_->Call(&DeviceTable::getSubresourceLayout, texture, subresource, &layout);
        return layout;
    }
    // The texel at (x, y) of a subresource, as a little-endian word.
    uint32_t Texel(ddi::ResourceHandle texture, uint32_t subresource, uint32_t x, uint32_t y) {
        const ddi::SubresourceLayout layout = LayoutOf(texture, subresource);
        return device_->Read<uint32_t>(device_->AddressOf(texture) + layout.offset + y * layout.rowPitch + x * 4, 1)[0];
    }

    test::Storage viewHeap_;
    test::Storage targetHeap_;
};

INSTANTIATE_TEST_SUITE_P(, ClearOps, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

bool Inside(const ddi::Rect& rect, uint32_t x, uint32_t y) {
    return static_cast<int32_t>(x) >= rect.left && static_cast<int32_t>(x) < rect.right &&
           static_cast<int32_t>(y) >= rect.top && static_cast<int32_t>(y) < rect.bottom;
}

// Views over the middle of one buffer: each clear writes its value packed for the view's format into the view's
// elements and nothing around them.
struct BufferClearCase {
    DxgiFormat format;
    uint32_t elementBytes;
    uint32_t flags;  // 1: raw
    bool floats;
    uint32_t integers[4];
    float values[4];
    std::vector<uint8_t> element;
};

TEST_P(ClearOps, BufferViewClearsWriteThePackedValueIntoTheViewOnly) {
    const BufferClearCase cases[] = {
        {DxgiFormat::R32Uint, 4, 0, false, {0x12345678, 9, 9, 9}, {}, {0x78, 0x56, 0x34, 0x12}},
        {DxgiFormat::R8G8B8A8Uint, 4, 0, false, {0x101, 2, 0x3FF, 4}, {}, {0x01, 0x02, 0xFF, 0x04}},
        {DxgiFormat::R8G8B8A8Unorm, 4, 0, true, {}, {1.0f, 0.5f, 0.0f, 2.0f}, {0xFF, 0x80, 0x00, 0xFF}},
        {DxgiFormat::R32Float, 4, 0, true, {}, {1.5f, 0, 0, 0}, {0x00, 0x00, 0xC0, 0x3F}},
        {DxgiFormat::R16G16B16A16Float,
         8,
         0,
         true,
         {},
         {1.0f, -2.0f, 0.5f, 0.0f},
         {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x38, 0x00, 0x00}},
        {DxgiFormat::R32Typeless, 4, 1, false, {0xCAFEF00D, 1, 2, 3}, {}, {0x0D, 0xF0, 0xFE, 0xCA}},
    };
    constexpr uint32_t kBytes = 4096;
    constexpr uint32_t kFirstElement = 3;
    constexpr uint32_t kElements = 300;
    std::vector<ddi::ResourceHandle> buffers;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const BufferClearCase& c = cases[i];
        const ddi::ResourceHandle buffer = device_->CreateBuffer(kBytes);
        ASSERT_TRUE(buffer);
        buffers.push_back(buffer);
        const std::vector<uint8_t> fill(kBytes, kUntouched);
        device_->Kernel().Memory().WriteBytes(device_->AddressOf(buffer), fill.data(), fill.size());
        ddi::UnorderedAccessViewDesc view{};
        view.format = c.format;
        view.dimension = ddi::ViewDimension::Buffer;
        view.resource = buffer;
        view.buffer = {
            .firstElement = kFirstElement, .elementCount = kElements, .structureStride = 0, .flags = c.flags};
        ASSERT_EQ(device_->Call(&DeviceTable::createUnorderedAccessView, &view, ViewSlot(i)), kOk);
        if (c.floats) {
            list_->Call(&CommandListTable::clearUavFloat, ddi::GpuDescriptor{}, ViewSlot(i), buffer, c.values, 0u,
                        static_cast<const ddi::Rect*>(nullptr));
        } else {
            list_->Call(&CommandListTable::clearUavUint, ddi::GpuDescriptor{}, ViewSlot(i), buffer, c.integers, 0u,
                        static_cast<const ddi::Rect*>(nullptr));
        }
    }
    Run();
    EXPECT_EQ(Dispatches(), std::size(cases));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const BufferClearCase& c = cases[i];
        std::vector<uint8_t> expected(kBytes, kUntouched);
        for (uint32_t element = 0; element < kElements; ++element) {
            std::ranges::copy(c.element, expected.begin() + (kFirstElement + element) * c.elementBytes);
        }
        EXPECT_EQ(device_->Read<uint8_t>(device_->AddressOf(buffers[i]), kBytes), expected) << "case " << i;
    }
}

// A texture array's view of its second and third slices, cleared in two rectangles, one of them past the edge.
TEST_P(ClearOps, TextureViewClearsWriteTheRectanglesOfTheViewsSlices) {
    constexpr uint32_t kWidth = 40;
    constexpr uint32_t kHeight = 12;
    const ddi::ResourceHandle texture = Texture(kWidth, kHeight, 4, ddi::ResourceDesc::UnorderedAccess);
    ASSERT_TRUE(texture);
    ddi::UnorderedAccessViewDesc view{};
    view.format = DxgiFormat::R8G8B8A8Unorm;
    view.dimension = ddi::ViewDimension::Texture2D;
    view.resource = texture;
    view.texture = {.mipSlice = 0, .firstArraySlice = 1, .arraySize = 2};
    ASSERT_EQ(device_->Call(&DeviceTable::createUnorderedAccessView, &view, ViewSlot(0)), kOk);
    const ddi::Rect rects[] = {{2, 1, 10, 5}, {30, 8, 60, 20}};
    const float color[] = {0.0f, 1.0f, 0.2f, 1.0f};
    list_->Call(&CommandListTable::clearUavFloat, ddi::GpuDescriptor{}, ViewSlot(0), texture, color, 2u, rects);
    Run();
    EXPECT_EQ(Dispatches(), 2u);
    constexpr uint32_t kCleared = 0xFF33FF00;
    constexpr uint32_t kPlain = 0x55555555;
    for (uint32_t slice = 0; slice < 4; ++slice) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool cleared = (slice == 1 || slice == 2) && (Inside(rects[0], x, y) || Inside(rects[1], x, y));
                ASSERT_EQ(Texel(texture, slice, x, y), cleared ? kCleared : kPlain)
                    << "slice " << slice << " at " << x << ", " << y;
            }
        }
    }
}

// A one-dimensional texture array's view of its last two slices takes the clear of one run of texels in each.
TEST_P(ClearOps, OneDimensionalViewClearsWriteTheRunOfEachSlice) {
    constexpr uint32_t kWidth = 100;
    constexpr uint16_t kSlices = 3;
    const ddi::ResourceHandle texture =
        Texture(kWidth, 1, kSlices, ddi::ResourceDesc::UnorderedAccess, ddi::ResourceDimension::Texture1D);
    ASSERT_TRUE(texture);
    ddi::UnorderedAccessViewDesc view{};
    view.format = DxgiFormat::R8G8B8A8Unorm;
    view.dimension = ddi::ViewDimension::Texture1D;
    view.resource = texture;
    view.texture = {.mipSlice = 0, .firstArraySlice = 1, .arraySize = 2};
    ASSERT_EQ(device_->Call(&DeviceTable::createUnorderedAccessView, &view, ViewSlot(0)), kOk);
    const ddi::Rect run = {10, 0, 70, 1};
    const float color[] = {0.0f, 1.0f, 0.2f, 1.0f};
    list_->Call(&CommandListTable::clearUavFloat, ddi::GpuDescriptor{}, ViewSlot(0), texture, color, 1u, &run);
    Run();
    EXPECT_EQ(Dispatches(), 1u);
    for (uint32_t slice = 0; slice < kSlices; ++slice) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool cleared = slice != 0 && Inside(run, x, 0);
            ASSERT_EQ(Texel(texture, slice, x, 0), cleared ? 0xFF33FF00u : 0x55555555u)
                << "slice " << slice << " at " << x;
        }
    }
}

// Render-target clears of a target without metadata run on the compute engine's path: the colour, converted for the
// view's format and its order of channels, lands in the rectangles only, or everywhere without any.
TEST_P(ClearOps, RenderTargetClearsLeaveTheColourInTheRectanglesOnly) {
    constexpr uint32_t kWidth = 24;
    constexpr uint32_t kHeight = 16;
    const ddi::ResourceHandle partial = Texture(kWidth, kHeight, 1, ddi::ResourceDesc::RenderTarget);
    const ddi::ResourceHandle whole = Texture(kWidth, kHeight, 1, ddi::ResourceDesc::RenderTarget);
    ASSERT_TRUE(partial && whole);
    const ddi::RenderTargetViewDesc partialView = {.format = DxgiFormat::R8G8B8A8Unorm,
                                                   .dimension = ddi::ViewDimension::Texture2D,
                                                   .resource = partial,
                                                   .fields = {0, 0, 1}};
    ASSERT_EQ(device_->Call(&DeviceTable::createRenderTargetView, &partialView, TargetSlot(0)), kOk);
    const ddi::RenderTargetViewDesc wholeView = {.format = DxgiFormat::R8G8B8A8Uint,
                                                 .dimension = ddi::ViewDimension::Texture2D,
                                                 .resource = whole,
                                                 .fields = {0, 0, 1}};
    ASSERT_EQ(device_->Call(&DeviceTable::createRenderTargetView, &wholeView, TargetSlot(1)), kOk);

    const ddi::Rect rects[] = {{0, 0, 4, 4}, {10, 6, 24, 9}};
    const float color[] = {1.0f, 0.0f, 0.6f, 0.2f};
    list_->Call(&CommandListTable::clearRenderTargetView, TargetSlot(0), color, 2u, rects);
    const float integers[] = {7.0f, 300.0f, 0.0f, 1.0f};
    list_->Call(&CommandListTable::clearRenderTargetView, TargetSlot(1), integers, 0u,
                static_cast<const ddi::Rect*>(nullptr));
    Run();
    EXPECT_EQ(Dispatches(), 3u);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool cleared = Inside(rects[0], x, y) || Inside(rects[1], x, y);
            ASSERT_EQ(Texel(partial, 0, x, y), cleared ? 0x339900FFu : 0x55555555u) << x << ", " << y;
            ASSERT_EQ(Texel(whole, 0, x, y), 0x0100FF07u) << x << ", " << y;
        }
    }
}

// A depth clear of rectangles draws them: after a clear of the whole view, the second depth lands in the rectangles
// and the first stays everywhere else. The level is copied out as rows of floats.
TEST_P(ClearOps, DepthClearsOfRectanglesDrawTheDepthIntoThem) {
    constexpr uint32_t kWidth = 32;
    constexpr uint32_t kHeight = 16;
    test::draw::DepthTarget depth;
    depth.Create(*device_, DxgiFormat::D32Float, 1, kWidth, kHeight);
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint32_t kDepthOnly = 1;
    list_->Call(&CommandListTable::clearDepthStencilView, depth.view, kDepthOnly, 0.75f, uint8_t{0}, 0u,
                static_cast<const ddi::Rect*>(nullptr));
    const ddi::Rect rects[] = {{1, 2, 9, 7}, {20, 10, 40, 16}};
    list_->Call(&CommandListTable::clearDepthStencilView, depth.view, kDepthOnly, 0.25f, uint8_t{0}, 2u, rects);
    depth.RecordCopyOut(*list_, 256);
    Run();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool cleared = Inside(rects[0], x, y) || Inside(rects[1], x, y);
            ASSERT_EQ(depth.CopiedDepth(x, y), cleared ? 0.25f : 0.75f) << x << ", " << y;
        }
    }
}

// The same in the chip's layout, for a depth alone and for the depth plane of targets whose stencil lies in a plane
// of its own, on 8 x 8 targets: the first plane copies out as the depth of each pixel, also where the format's element
// would hold the depth and the stencil together.
TEST_P(ClearOps, DepthClearsOfRectanglesReachTheDepthPlaneInTheChipsLayout) {
    constexpr uint32_t kSide = 8;
    constexpr ddi::Rect kRect = {1, 2, 6, 7};
    const DxgiFormat formats[] = {DxgiFormat::D32Float, DxgiFormat::D32FloatS8X24Uint, DxgiFormat::D24UnormS8Uint};
    test::draw::DepthTarget depths[std::size(formats)];
    for (size_t i = 0; i < std::size(formats); ++i) {
        depths[i].Create(*device_, formats[i], 0, kSide, kSide);
        ASSERT_FALSE(HasFatalFailure());
        constexpr uint32_t kDepthAndStencil = 3;
        list_->Call(&CommandListTable::clearDepthStencilView, depths[i].view, kDepthAndStencil, 0.75f, uint8_t{4}, 0u,
                    static_cast<const ddi::Rect*>(nullptr));
        list_->Call(&CommandListTable::clearDepthStencilView, depths[i].view, kDepthAndStencil, 0.25f, uint8_t{9}, 1u,
                    &kRect);
        depths[i].RecordCopyOut(*list_, 256);
        ASSERT_FALSE(HasFatalFailure());
    }
    Run();
    for (size_t i = 0; i < std::size(formats); ++i) {
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                ASSERT_EQ(depths[i].CopiedDepth(x, y), Inside(kRect, x, y) ? 0.25f : 0.75f)
                    << static_cast<uint32_t>(formats[i]) << " at " << x << ", " << y;
            }
        }
    }
}

// Clears of multisampled targets and resolves draw, and the simulated GPU has no layout for multisampled surfaces,
// so these are checked by what the draws program: the target bound and the constants or views uploaded, before the
// GPU stops at the draw's first access to the surface.
constexpr uint32_t kColorBase = 0x318;

bool Wrote(const std::vector<sim::DecodedPacket>& trace, std::span<const uint32_t> words) {
    return std::ranges::any_of(trace, [&](const sim::DecodedPacket& packet) {
        return packet.opcode == packets::Opcode::WriteData && packet.body.size() == words.size() + 3 &&
               std::ranges::equal(std::span(packet.body).subspan(3), words);
    });
}

bool TargetAt(const std::vector<sim::DecodedPacket>& trace, uint64_t address) {
    return std::ranges::any_of(trace, [&](const sim::DecodedPacket& packet) {
        return packet.opcode == packets::Opcode::SetContextReg && packet.body.size() >= 2 &&
               packet.body[0] == kColorBase && packet.body[1] == static_cast<uint32_t>(address >> 8);
    });
}

class MultisampledDraws : public ClearOps {
protected:
    ddi::ResourceHandle Multisampled(uint32_t samples) {
        return device_->CreateCommitted(test::DescOf({.width = kWidth,
                                                      .height = kHeight,
                                                      .format = DxgiFormat::R8G8B8A8Unorm,
                                                      .flags = ddi::ResourceDesc::RenderTarget,
                                                      .samples = samples}));
    }
    // The packets of a list that the GPU runs to its end.
    std::vector<sim::DecodedPacket> RunToTheEnd() {
        list_->Call(&CommandListTable::close);
        EXPECT_TRUE(list_->TakeErrors().empty());
        device_->Kernel().KeepTrace(true);
        EXPECT_EQ(device_->ExecuteAndWait(queue_, test::kUniversalNode, {list_->Handle()}), kOk);
        EXPECT_EQ(device_->Kernel().Fault().value_or(""), "");
        std::vector<sim::DecodedPacket> trace = device_->Kernel().TakeTrace();
        device_->Kernel().KeepTrace(false);
        return trace;
    }

    static constexpr uint32_t kWidth = 16;
    static constexpr uint32_t kHeight = 8;
};

INSTANTIATE_TEST_SUITE_P(, MultisampledDraws, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The clear of a 2-sample target binds it and gives the colour to the pixel program's constants as floats. The clear
// leaves a column out, so that no target takes it through its metadata.
TEST_P(MultisampledDraws, ColourClearsBindTheTargetAndUploadTheColour) {
    const ddi::ResourceHandle target = Multisampled(2);
    ASSERT_TRUE(target);
    const ddi::RenderTargetViewDesc view = {.format = DxgiFormat::R8G8B8A8Unorm,
                                            .dimension = ddi::ViewDimension::Texture2D,
                                            .resource = target,
                                            .fields = {0, 0, 1}};
    ASSERT_EQ(device_->Call(&DeviceTable::createRenderTargetView, &view, TargetSlot(0)), kOk);
    const float color[] = {1.0f, 0.0f, 0.6f, 0.2f};
    const ddi::Rect most = {0, 0, kWidth - 1, kHeight};
    list_->Call(&CommandListTable::clearRenderTargetView, TargetSlot(0), color, 1u, &most);
    // The target is smaller than a macro tile; its slice covers the rows its layout rounds it up to, so the clear's
    // draw runs.
    const std::vector<sim::DecodedPacket> trace = RunToTheEnd();
    const uint32_t colorWords[] = {std::bit_cast<uint32_t>(color[0]), std::bit_cast<uint32_t>(color[1]),
                                   std::bit_cast<uint32_t>(color[2]), std::bit_cast<uint32_t>(color[3])};
    EXPECT_TRUE(Wrote(trace, colorWords));
    EXPECT_TRUE(TargetAt(trace, device_->AddressOf(target)));
    // One rectangle, given by three of its corners.
    const auto rectangles = std::ranges::count_if(trace, [](const sim::DecodedPacket& packet) {
        return packet.opcode == packets::Opcode::DrawAuto && packet.body[0] == 3;
    });
    EXPECT_EQ(rectangles, 1);
}

// The resolve of a 4-sample surface uploads its image view, multisampled with 2 as log2 of the samples, for the
// pixel program, and binds the single-sampled destination as the target.
TEST_P(MultisampledDraws, ResolvesReadTheSourceAndBindTheDestination) {
    const ddi::ResourceHandle source = Multisampled(4);
    const ddi::ResourceHandle destination = Texture(kWidth, kHeight, 1, ddi::ResourceDesc::RenderTarget);
    ASSERT_TRUE(source && destination);
    list_->Call(&CommandListTable::resolveSubresource, destination, 0u, source, 0u, DxgiFormat::R8G8B8A8Unorm);
    const std::vector<sim::DecodedPacket> trace = RunToTheEnd();
    const bool uploadedView = std::ranges::any_of(trace, [&](const sim::DecodedPacket& packet) {
        if (packet.opcode != packets::Opcode::WriteData || packet.body.size() != 8 + 3) {
            return false;
        }
        sc::ImageDescriptor image;
        std::copy_n(packet.body.begin() + 3, 8, image.words.begin());
        return (image.Address() & ~uint64_t{0xFFFF}) == (device_->AddressOf(source) & ~uint64_t{0xFFFF}) &&
               image.Get(sc::image_field::kType) >= sc::HwImageType::Multisampled &&
               image.Get(sc::image_field::kLastLevel) == 2;
    });
    EXPECT_TRUE(uploadedView);
    EXPECT_TRUE(TargetAt(trace, device_->AddressOf(destination)));
}

// The resolve into a tiled destination binds the source as the first colour target and the destination as the
// second, in the resolve mode; every pixel of the destination takes the mean of the source's samples, which all hold
// the same texel here.
TEST_P(MultisampledDraws, ResolvesIntoTiledSurfacesDrawBetweenTwoTargets) {
    constexpr uint32_t kColourControl = 0x202;
    constexpr uint32_t kSecondColorBase = kColorBase + packets::kColourTargetStride;
    constexpr uint32_t kResolveMode = 3;
    // One surface of whole macro tiles, and one smaller than a macro tile, whose layout rounds its rows up.
    for (const auto& [samples, side] : {std::pair{2u, 64u}, {4u, 64u}, {8u, 64u}, {4u, 8u}}) {
        SCOPED_TRACE(testing::Message() << samples << " samples, " << side << " by " << side);
        const uint32_t width = side;
        const uint32_t height = side;
        const ddi::ResourceDesc sourceDesc = test::DescOf({.width = width,
                                                           .height = height,
                                                           .format = DxgiFormat::R8G8B8A8Unorm,
                                                           .flags = ddi::ResourceDesc::RenderTarget,
                                                           .samples = samples});
        const ddi::ResourceHandle source = device_->CreateCommitted(sourceDesc);
        ddi::ResourceAllocationInfo sourceInfo{};
        device_->Call(&DeviceTable::getAllocationInfo, &sourceDesc, &sourceInfo);
        const ddi::ResourceHandle destination =
            device_->CreateCommitted(test::DescOf({.width = width,
                                                   .height = height,
                                                   .format = DxgiFormat::R8G8B8A8Unorm,
                                                   .flags = ddi::ResourceDesc::RenderTarget}));
        const ddi::ResourceHandle readback = device_->CreateBuffer(width * height * 4);
        ASSERT_TRUE(source && destination && readback);
        const uint8_t texel = static_cast<uint8_t>(0x30 + samples);
        const std::vector<uint8_t> filled(sourceInfo.size, texel);
        device_->Kernel().Memory().WriteBytes(device_->AddressOf(source), filled.data(), filled.size());
        std::ranges::fill(device_->Kernel().Memory().MappedFrom(device_->AddressOf(destination)), std::byte{0});

        list_ = &NewList();
        list_->Call(&CommandListTable::resolveSubresource, destination, 0u, source, 0u, DxgiFormat::R8G8B8A8Unorm);
        ddi::TextureCopyLocation rows{.resource = readback, .type = ddi::CopyLocationType::PlacedFootprint};
        rows.footprint = {
            .format = DxgiFormat::R8G8B8A8Unorm, .width = width, .height = height, .depth = 1, .rowPitch = width * 4};
        ddi::TextureCopyLocation texels{.resource = destination, .type = ddi::CopyLocationType::SubresourceIndex};
        texels.subresource = 0;
        list_->Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels,
                    static_cast<const ddi::Box*>(nullptr));
        list_->Call(&CommandListTable::close);
        EXPECT_TRUE(list_->TakeErrors().empty());
        device_->Kernel().KeepTrace(true);
        ASSERT_EQ(device_->ExecuteAndWait(queue_, test::kUniversalNode, {list_->Handle()}), kOk);
        ASSERT_EQ(device_->Kernel().Fault().value_or(""), "");
        const std::vector<sim::DecodedPacket> trace = device_->Kernel().TakeTrace();
        device_->Kernel().KeepTrace(false);

        // The draw ran in the resolve mode with the source and the destination as its two targets.
        const auto draw = std::ranges::find(trace, packets::Opcode::DrawAuto, &sim::DecodedPacket::opcode);
        ASSERT_NE(draw, trace.end());
        uint32_t mode = 0;
        bool sourceFirst = false, destinationSecond = false;
        for (auto packet = trace.begin(); packet != draw; ++packet) {
            if (packet->opcode != packets::Opcode::SetContextReg || packet->body.size() < 2) {
                continue;
            }
            const uint32_t first = packet->body[0];
            for (size_t k = 1; k < packet->body.size(); ++k) {
                const uint32_t reg = first + static_cast<uint32_t>(k - 1);
                const uint32_t value = packet->body[k];
                if (reg == kColourControl) {
                    mode = (value >> 4) & 7;
                } else if (reg == kColorBase) {
                    sourceFirst = (value & ~0xFFu) == (static_cast<uint32_t>(device_->AddressOf(source) >> 8) & ~0xFFu);
                } else if (reg == kSecondColorBase) {
                    destinationSecond =
                        (value & ~0xFFu) == (static_cast<uint32_t>(device_->AddressOf(destination) >> 8) & ~0xFFu);
                }
            }
        }
        EXPECT_EQ(mode, kResolveMode);
        EXPECT_TRUE(sourceFirst);
        EXPECT_TRUE(destinationSecond);
        const std::vector<uint32_t> pixels = device_->Read<uint32_t>(device_->AddressOf(readback), width * height);
        EXPECT_EQ(std::ranges::count(pixels, texel * 0x01010101u), width * height)
            << std::hex << "first pixel " << pixels[0];
    }
}

}  // namespace
// Targets without colour metadata, which a clear would otherwise reach through a compute dispatch.
class MultisampledDrawsWithoutMetadata : public MultisampledDraws {
protected:
    MultisampledDrawsWithoutMetadata() {
        constexpr std::string_view kColorMetadata = "cfa20e2b3843951c8076c30f711efd4c9b6bf967";
        platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", kColorMetadata, "0");
    }
};

INSTANTIATE_TEST_SUITE_P(, MultisampledDrawsWithoutMetadata, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Only a draw reaches every sample of a pixel: the compute clear writes through an image view, which reaches the
// first sample alone. So a clear of a multisampled target draws, with the colour in the pixel program's constants,
// also when the target has no metadata.
TEST_P(MultisampledDrawsWithoutMetadata, ColourClearsDrawWithTheColourForEverySampleCount) {
    for (const uint32_t samples : {2u, 8u}) {
        SCOPED_TRACE(samples);
        const ddi::ResourceHandle target = Multisampled(samples);
        ASSERT_TRUE(target);
        const ddi::RenderTargetViewDesc view = {.format = DxgiFormat::R8G8B8A8Unorm,
                                                .dimension = ddi::ViewDimension::Texture2D,
                                                .resource = target,
                                                .fields = {0, 0, 1}};
        ASSERT_EQ(device_->Call(&DeviceTable::createRenderTargetView, &view, TargetSlot(samples == 2 ? 0 : 1)), kOk);
        const float color[] = {0.25f, 1.0f, 0.0f, 0.75f};
        list_->Call(&CommandListTable::clearRenderTargetView, TargetSlot(samples == 2 ? 0 : 1), color, 0u, nullptr);
        const uint32_t colorWords[] = {std::bit_cast<uint32_t>(color[0]), std::bit_cast<uint32_t>(color[1]),
                                       std::bit_cast<uint32_t>(color[2]), std::bit_cast<uint32_t>(color[3])};
        const std::vector<sim::DecodedPacket> trace = RunToTheEnd();
        EXPECT_TRUE(Wrote(trace, colorWords));
        EXPECT_TRUE(TargetAt(trace, device_->AddressOf(target)));
        list_ = &NewList();
    }
}

}  // namespace yub
