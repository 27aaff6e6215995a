#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Resources whose metadata surfaces are laid out by the surface address library, allocated in the simulated kernel
// driver's memory and filled on the simulated command processor.
namespace yub {
namespace {

class MetadataTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
        ASSERT_NE(device_->AddressClient()->Library(), nullptr);
    }
    void TearDown() override {
        resources_.clear();
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }

    // A 2D surface of 32-bit elements, laid out by the library in the 2D thin mode; `tileMode` (the driver's
    // numbering) is what the metadata decisions read.
    HwlMetadataLayout Layout(uint32_t tileMode, uint32_t samples, uint32_t width = 256, uint32_t height = 128) const {
        HwlMetadataLayout layout{.flags = HwlMetadataLayout::MetadataMayDrop,
                                 .tileMode = tileMode,
                                 .width = width,
                                 .height = height,
                                 .slices = 1,
                                 .bitsPerElement = 32};
        constexpr uint32_t kThin2D = 4;
        const addr::LayoutInput input{.tiling = {.mode = TileModeToLibrary(kThin2D)},
                                      .bitsPerElement = 32,
                                      .samples = samples,
                                      .fragments = samples,
                                      .width = width,
                                      .height = height,
                                      .slices = 1};
        EXPECT_EQ(device_->AddressClient()->Library()->ComputeSurfaceLayout(input, layout.surface), addr::Status::Ok);
        return layout;
    }
    // A render target of one sample that may be cleared through its colour mask.
    static HwlResourceDesc FastClearTarget() {
        return {.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 1},
                .flags = HwlResourceDesc::kMayFastClear,
                .metadataRequest = HwlResourceDesc::kRequestFastClear};
    }
    HwlResource& Make(const HwlResourceDesc& desc, HwlMetadataLayout layout) {
        HwlResource::DecideMetadata(layout, *device_, desc);
        return *resources_.emplace_back(New<HwlResource>(*device_, desc, layout));
    }
    // Every byte of a surface's allocation, as the GPU left it.
    std::vector<uint8_t> Contents(const HwlMetadataSurface& surface) {
        std::vector<uint8_t> bytes(surface.Allocation()->GetSize());
        runtimeAdapter->Kernel().Memory().ReadBytes(surface.GpuAddress(), bytes.data(), bytes.size());
        return bytes;
    }
    static bool AllAre(const std::vector<uint8_t>& bytes, uint8_t value) {
        return !bytes.empty() && std::ranges::all_of(bytes, [&](uint8_t b) { return b == value; });
    }

    HwlDevice* device_ = nullptr;
    std::vector<UniquePtr<HwlResource>> resources_;
};

INSTANTIATE_TEST_SUITE_P(, MetadataTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The chips of family 130 and later, whose surfaces the library gives compression metadata.
class CompressionMetadataTest : public MetadataTest {};

INSTANTIATE_TEST_SUITE_P(, CompressionMetadataTest,
                         testing::Values(sim::kAdapterModels[0], sim::kAdapterModels[1], sim::kAdapterModels[6]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MetadataTest, ColourResourcesGetTheirSurfacesFilledWithTheirStartingValues) {
    // Four samples in tile mode 3: the mask and the fragments, no compression.
    HwlResourceDesc multi{.surface = {.samples = 4}, .metadataRequest = HwlResourceDesc::kRequestCompression};
    multi.surface.flags = HwlSurfaceDesc::RenderTarget;
    HwlResource& samples = Make(multi, Layout(3, 4));
    ASSERT_TRUE(samples.StatusFlags() & HwlResource::MetadataEnabled);
    ASSERT_EQ(samples.CreateMetadata(), kOk);
    ASSERT_NE(samples.SurfaceA(), nullptr);
    ASSERT_NE(samples.SurfaceB(), nullptr);
    EXPECT_EQ(samples.SurfaceD(), nullptr);
    EXPECT_EQ(samples.SurfaceC(), nullptr);
    EXPECT_TRUE(AllAre(Contents(*samples.SurfaceA()), 0xCC));
    EXPECT_TRUE(AllAre(Contents(*samples.SurfaceB()), 0));
    EXPECT_EQ(samples.StatusFlags() & HwlResource::kNeedsClear, HwlResource::kNeedsClear);

    // One sample asking for compression in a compressible mode: the compression surface, or none when the library
    // gives it no size.
    HwlResource& single =
        Make({.surface = {.samples = 1}, .metadataRequest = HwlResourceDesc::kRequestCompression}, Layout(4, 1));
    ASSERT_EQ(single.CreateMetadata(), kOk);
    EXPECT_EQ(single.SurfaceA(), nullptr);
    if (single.SurfaceD()) {
        EXPECT_TRUE(AllAre(Contents(*single.SurfaceD()), 0xFF));
    }

    // Asking for fast clears alone gives the mask, of 0xFF bytes with one sample.
    HwlResource& cleared =
        Make({.surface = {.samples = 1}, .metadataRequest = HwlResourceDesc::kRequestFastClear}, Layout(4, 1));
    ASSERT_EQ(cleared.CreateMetadata(), kOk);
    ASSERT_NE(cleared.SurfaceA(), nullptr);
    EXPECT_TRUE(AllAre(Contents(*cleared.SurfaceA()), 0xFF));

    // A one-sample resource that asks for nothing has no metadata.
    HwlResource& plain = Make({.surface = {.samples = 1}}, Layout(4, 1));
    EXPECT_FALSE(plain.StatusFlags() & HwlResource::MetadataEnabled);
    ASSERT_EQ(plain.CreateMetadata(), kOk);
    EXPECT_EQ(plain.SurfaceA(), nullptr);
}

// The fills of a resource's metadata are the hardware layer's own: a condition that skips the draws skips none of
// them.
TEST_P(MetadataTest, MetadataIsFilledWhileAConditionSkipsTheDraws) {
    Query* nothingPassed =
        Query::Create(*device_, {.type = DeviceQueryType::OcclusionPredicate}, RuntimeObjectHandle{});
    ASSERT_NE(nothingPassed, nullptr);
    nothingPassed->Begin();
    nothingPassed->End();
    DeviceBase& base = *device_;
    base.SetCondition(nothingPassed, 0);
    ASSERT_TRUE(device_->Primary().PredicateBit());

    HwlResource& cleared =
        Make({.surface = {.samples = 1}, .metadataRequest = HwlResourceDesc::kRequestFastClear}, Layout(4, 1));
    ASSERT_EQ(cleared.CreateMetadata(), kOk);
    ASSERT_NE(cleared.SurfaceA(), nullptr);
    EXPECT_TRUE(AllAre(Contents(*cleared.SurfaceA()), 0xFF));
    EXPECT_TRUE(device_->Primary().PredicateBit());

    base.SetCondition(nullptr, 0);
    device_->FlushAndWaitIdle();
    Query::Destroy(nothingPassed);
}

TEST_P(MetadataTest, DepthResourcesGetDepthMetadataThatBindsToTheDepthTarget) {
    HwlResourceDesc depth{.surface = {.flags = HwlSurfaceDesc::Depth, .samples = 1}, .flags = HwlResourceDesc::kDepth};
    HwlResource& resource = Make(depth, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    ASSERT_NE(resource.SurfaceC(), nullptr);
    EXPECT_EQ(resource.SurfaceB(), nullptr) << "one sample: no stencil metadata";
    const HwlDepthMetadata& c = *resource.SurfaceC();
    EXPECT_GT(c.Size(), 0u);
    EXPECT_EQ(c.GpuAddress() % 256, 0u);
    EXPECT_TRUE(c.Flags() & HwlDepthMetadata::Enabled);
    EXPECT_FALSE(resource.StatusFlags() & HwlResource::kNeedsClear);

    runtimeAdapter->Kernel().KeepTrace(true);
    resource.SurfaceC()->BindDepth();
    device_->FlushAndWaitIdle();
    runtimeAdapter->Kernel().KeepTrace(false);
    EXPECT_EQ(Register(packets::kHiZBase), static_cast<uint32_t>(c.GpuAddress() >> 8));
    EXPECT_EQ(Register(packets::kDepthMetadataControl), c.DepthWord());
    EXPECT_EQ(Register(packets::kDepthMetadataPreload), c.Window());
}

// The preload window counts 64-pixel blocks along x in its low byte of each pair and along y in the high one: a small
// surface is kept whole, a larger one by a centred part of its blocks.
TEST_P(MetadataTest, TheDepthPreloadWindowLiesInsideTheSurfaceAlongEachAxis) {
    struct Case {
        uint32_t width, height;
        uint32_t startX, startY, endX, endY;
    };
    const Case cases[] = {
        {128, 32, 0, 0, 1, 0},        // The whole surface: two blocks wide, one high.
        {4096, 1024, 32, 0, 32, 15},  // Of 64 by 16 blocks, the middle column, all rows.
    };
    const HwlChipSettings& s = device_->ChipSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        HwlResourceDesc depth{.surface = {.flags = HwlSurfaceDesc::Depth, .samples = 1},
                              .flags = HwlResourceDesc::kDepth};
        HwlResource& resource = Make(depth, Layout(4, 1, c.width, c.height));
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        ASSERT_NE(resource.SurfaceC(), nullptr);
        const uint32_t window = resource.SurfaceC()->Window();
        if (!s.hierarchicalDepth || !s.depthMetadataWindow) {
            EXPECT_EQ(window, 0u);
            continue;
        }
        EXPECT_EQ(packets::kPreloadStartX.Get(window), c.startX);
        EXPECT_EQ(packets::kPreloadStartY.Get(window), c.startY);
        EXPECT_EQ(packets::kPreloadEndX.Get(window), c.endX);
        EXPECT_EQ(packets::kPreloadEndY.Get(window), c.endY);
    }
}

TEST_P(MetadataTest, FullDepthClearsGoToTheDepthMetadataAndReachTheBoundTarget) {
    HwlResourceDesc depth{.surface = {.flags = HwlSurfaceDesc::Depth,
                                      .samples = 1,
                                      .formatTableFlags = HwlSurfaceDesc::kStencilFormat,
                                      .formatTableValue = HwlSurfaceDesc::kFirstFastClearDepthValue,
                                      .stencil = true},
                          .flags = HwlResourceDesc::kDepth};
    HwlResource& resource = Make(depth, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    HwlDepthMetadata& c = *resource.SurfaceC();
    c.BindDepth();

    const ddi::Rect part[] = {{0, 0, 128, 128}};
    HwlMetadataClear clear{
        .flags = HwlMetadataClear::kDepth | HwlMetadataClear::kStencil, .depth = 0.0f, .stencil = 7, .rects = part};
    EXPECT_FALSE(c.SetClearValues(clear)) << "a part of the surface is cleared by drawing";
    EXPECT_EQ(c.DepthClear(), 1.0f);

    const ddi::Rect whole[] = {{0, 0, 256, 128}};
    clear.rects = whole;
    runtimeAdapter->Kernel().KeepTrace(true);
    EXPECT_TRUE(c.SetClearValues(clear));
    device_->FlushAndWaitIdle();
    runtimeAdapter->Kernel().KeepTrace(false);
    EXPECT_TRUE(c.LastDepthFastClear());
    EXPECT_TRUE(c.LastStencilFastClear());
    EXPECT_EQ(c.DepthClear(), 0.0f);
    EXPECT_EQ(c.StencilClear(), 7u);
    EXPECT_TRUE(c.Flags() & HwlDepthMetadata::ClearedToZero);
    EXPECT_TRUE(c.Flags() & HwlDepthMetadata::StencilCleared);
    EXPECT_EQ(Register(packets::kDepthClearValue), 0u);
    EXPECT_EQ(Register(packets::kStencilClearValue), 7u);

    // A depth format that the metadata cannot clear leaves the depth to a draw.
    HwlResourceDesc other = depth;
    other.surface.formatTableValue = 64;
    HwlResource& plain = Make(other, Layout(4, 1));
    ASSERT_EQ(plain.CreateMetadata(), kOk);
    bool depthPart = true, stencilPart = false;
    EXPECT_TRUE(plain.SurfaceC()->CanFastClear(clear, depthPart, stencilPart));
    EXPECT_FALSE(depthPart);
    EXPECT_TRUE(stencilPart);
}

// The depth metadata's block words: every block starts as held by the resource (depth and stencil states 0xF, the
// widest range); a clear of both planes of the whole resource leaves each block cleared at the depth's 14-bit value,
// and a clear that the words cannot hold alone leaves them as they were.
TEST_P(MetadataTest, DepthClearsThroughTheMetadataWriteEveryBlockWord) {
    HwlResourceDesc depth{.surface = {.flags = HwlSurfaceDesc::Depth,
                                      .samples = 1,
                                      .formatTableFlags = HwlSurfaceDesc::kStencilFormat,
                                      .formatTableValue = HwlSurfaceDesc::kFirstFastClearDepthValue,
                                      .stencil = true},
                          .flags = HwlResourceDesc::kDepth | HwlResourceDesc::kMayFastClear};
    HwlResource& resource = Make(depth, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    HwlDepthMetadata& c = *resource.SurfaceC();
    ASSERT_TRUE(c.KeepsStencil());
    const auto words = [&] {
        const std::vector<uint8_t> bytes = Contents(c);
        std::vector<uint32_t> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    };
    const auto allAre = [](const std::vector<uint32_t>& values, uint32_t word) {
        return !values.empty() && std::ranges::all_of(values, [&](uint32_t v) { return v == word; });
    };
    constexpr uint32_t kExpanded = 0x3FFFu << 18 | 0x3Fu << 12 | 0xFF;
    EXPECT_TRUE(allAre(words(), kExpanded));

    const uint32_t both = HwlMetadataClear::kDepth | HwlMetadataClear::kStencil;
    struct Case {
        ddi::Rect rect;
        uint32_t planes;
        uint32_t result;
        uint32_t word;
    };
    const Case cases[] = {
        {{0, 0, 128, 128}, both, 0, kExpanded},
        {{0, 0, 256, 128}, HwlMetadataClear::kDepth, 0, kExpanded},
        {{0, 0, 256, 128}, HwlMetadataClear::kStencil, 0, kExpanded},
        // 0.5 x 16383 rounds to 8192, both ends of the range; both states cleared.
        {{0, 0, 256, 128}, both, 1, 8192u << 18},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rect.right << " planes " << k.planes);
        HwlMetadataInitRequest request{.flags = HwlMetadataInitRequest::kWait, .rect = k.rect};
        request.clear = {.flags = k.planes, .depth = 0.5f, .stencil = 3};
        EXPECT_EQ(resource.InitMetadata(request), k.result);
        EXPECT_TRUE(allAre(words(), k.word));
    }
    EXPECT_EQ(resource.WholeInitResult(), 1u);
    EXPECT_TRUE(device_->HoldsFastClear());
    EXPECT_EQ(c.DepthClear(), 0.5f);
    EXPECT_EQ(c.StencilClear(), 3u);
}

// The compare word of a stencil test: the function less one, the reference at bits 4-11, the read mask at bits 12-19
// and bit 24, for tests that treat both faces alike; never and always compare nothing.
TEST_P(MetadataTest, StencilTestsGiveTheDepthMetadataTheirCompareWord) {
    HwlResourceDesc depth{.surface = {.flags = HwlSurfaceDesc::Depth, .samples = 1}, .flags = HwlResourceDesc::kDepth};
    HwlResource& resource = Make(depth, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    HwlDepthMetadata& c = *resource.SurfaceC();
    struct Case {
        HwlStencilTest test;
        uint32_t word;
    };
    const Case cases[] = {
        {{.enabled = true, .frontFunction = 3, .backFunction = 3, .readMask = 0xF0, .reference = 0x12}, 0x10F0122},
        {{.enabled = true, .frontFunction = 5, .backFunction = 5, .readMask = 0xFF, .reference = 7}, 0x10FF074},
        {{.enabled = true, .frontFunction = 8, .backFunction = 8, .reference = 7}, 0x1000007},
        {{.enabled = true, .frontFunction = 1, .backFunction = 1}, 0x1000000},
        {{.enabled = true, .frontFunction = 3, .backFunction = 6}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.test.frontFunction);
        runtimeAdapter->Kernel().KeepTrace(true);
        c.UpdateCompareState(k.test);
        device_->FlushAndWaitIdle();
        runtimeAdapter->Kernel().KeepTrace(false);
        EXPECT_EQ(c.CompareWordA(), k.word);
        EXPECT_EQ(Register(packets::kStencilResults), k.word);
    }
    // A state without the stencil test leaves the word.
    c.UpdateCompareState({.enabled = false, .frontFunction = 3, .backFunction = 3});
    EXPECT_EQ(c.CompareWordA(), 0u);
}

TEST_P(MetadataTest, FullColourClearsWriteTheClearWordsOfTheBoundSlot) {
    HwlResource& resource = Make(FastClearTarget(), Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    ASSERT_NE(resource.SurfaceA(), nullptr);
    HwlColorMaskMetadata& a = *resource.SurfaceA();
    a.Bind(1);

    const ddi::Rect whole[] = {{0, 0, 256, 128}};
    const ddi::Rect two[] = {{0, 0, 256, 128}, {0, 0, 1, 1}};
    const ddi::Rect offset[] = {{1, 0, 256, 128}};
    HwlMetadataClear clear{.color = {1.0f, 0.0f, 0.0f, 1.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};
    for (std::span<const ddi::Rect> rects : {std::span<const ddi::Rect>(two), std::span<const ddi::Rect>(offset)}) {
        clear.rects = rects;
        EXPECT_FALSE(a.FastClear(clear));
    }
    EXPECT_FALSE(a.IsFastCleared());

    clear.rects = whole;
    runtimeAdapter->Kernel().KeepTrace(true);
    EXPECT_TRUE(a.FastClear(clear));
    device_->FlushAndWaitIdle();
    runtimeAdapter->Kernel().KeepTrace(false);
    EXPECT_EQ(a.ClearWords()[0], 0xFF0000FFu);
    EXPECT_EQ(Register(packets::kTargetClearWords + packets::kColourTargetStride), 0xFF0000FFu);
    EXPECT_EQ(Register(packets::kTargetClearWords + 1 + packets::kColourTargetStride), 0u);

    // A resource that may not be fast-cleared keeps drawing its clears.
    HwlResourceDesc plainDesc = FastClearTarget();
    plainDesc.flags = 0;
    HwlResource& plain = Make(plainDesc, Layout(4, 1));
    ASSERT_EQ(plain.CreateMetadata(), kOk);
    ASSERT_NE(plain.SurfaceA(), nullptr);
    EXPECT_FALSE(plain.SurfaceA()->CanFastClear(clear));
}

// A clear of the whole texture goes to its colour mask, which then says cleared in every block; a clear of part of
// it leaves the mask saying that the memory holds every block, and the caller clears the texture.
TEST_P(MetadataTest, TextureClearsThroughTheMetadataMarkEveryBlockCleared) {
    HwlResource& resource = Make(FastClearTarget(), Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    ASSERT_NE(resource.SurfaceA(), nullptr);
    HwlMetadataInitRequest request{.rect = {0, 0, 255, 128}};
    request.clear = {.color = {0.0f, 0.0f, 1.0f, 1.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};
    EXPECT_EQ(resource.InitMetadata(request), 0u);
    EXPECT_TRUE(AllAre(Contents(*resource.SurfaceA()), 0xFF));
    EXPECT_FALSE(device_->HoldsFastClear());

    request.rect = {0, 0, 256, 128};
    EXPECT_EQ(resource.InitMetadata(request), 1u);
    EXPECT_TRUE(AllAre(Contents(*resource.SurfaceA()), colormeta::kClearedFill & 0xFF));
    EXPECT_EQ(resource.SurfaceA()->ClearWords()[0], 0xFFFF0000u);
    EXPECT_EQ(resource.WholeInitResult(), 1u);
    EXPECT_TRUE(device_->HoldsFastClear());
    EXPECT_EQ(device_->FastClearValue(), HwlDevice::kNoFastClearValue);

    // The compression metadata take the clear code of a colour of ones with an alpha of zero.
    HwlResourceDesc compressed = FastClearTarget();
    compressed.metadataRequest = HwlResourceDesc::kRequestCompression;
    HwlResource& other = Make(compressed, Layout(4, 1));
    ASSERT_EQ(other.CreateMetadata(), kOk);
    if (other.SurfaceD()) {
        request.clear.color = {1.0f, 1.0f, 1.0f, 0.0f};
        EXPECT_EQ(other.InitMetadata(request), 1u);
        EXPECT_TRUE(AllAre(Contents(*other.SurfaceD()), colormeta::kClearCodeColourOne));
    }
}

// A metadata surface whose memory the runtime refuses has no allocation, and the resource's metadata fails for want
// of memory.
TEST_P(MetadataTest, AMetadataSurfaceWithoutMemoryFailsItsResource) {
    HwlResource& resource = Make(FastClearTarget(), Layout(4, 1));
    runtimeAdapter->Faults().FailEvery(sim::Callback::Allocate);
    EXPECT_EQ(resource.CreateMetadata(), kOutOfMemory);
    runtimeAdapter->Faults().Clear();
    ASSERT_NE(resource.SurfaceA(), nullptr);
    EXPECT_EQ(resource.SurfaceA()->Allocation(), nullptr);
}

// While the command buffer holds clears back from the metadata, a clear that the depth metadata or the colour mask
// could take goes to the surface; once it lets them, the same clear goes to the metadata.
TEST_P(MetadataTest, ABufferThatHoldsFastClearsBackKeepsClearsOnTheSurface) {
    HwlResourceDesc depthDesc{.surface = {.flags = HwlSurfaceDesc::Depth,
                                          .samples = 1,
                                          .formatTableFlags = HwlSurfaceDesc::kStencilFormat,
                                          .formatTableValue = HwlSurfaceDesc::kFirstFastClearDepthValue,
                                          .stencil = true},
                              .flags = HwlResourceDesc::kDepth | HwlResourceDesc::kMayFastClear};
    HwlResource& depth = Make(depthDesc, Layout(4, 1));
    HwlResource& color = Make(FastClearTarget(), Layout(4, 1));
    ASSERT_EQ(depth.CreateMetadata(), kOk);
    ASSERT_EQ(color.CreateMetadata(), kOk);
    ASSERT_TRUE(depth.SurfaceC() && color.SurfaceA());

    HwlMetadataInitRequest depthClear{.flags = HwlMetadataInitRequest::kWait, .rect = {0, 0, 256, 128}};
    depthClear.clear = {.flags = HwlMetadataClear::kDepth | HwlMetadataClear::kStencil, .depth = 0.5f, .stencil = 3};
    HwlMetadataInitRequest colorClear{.rect = {0, 0, 256, 128}};
    colorClear.clear = {.color = {0.0f, 0.0f, 1.0f, 1.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};

    HwlCmdBuf& buffer = device_->Primary();
    EXPECT_FALSE(buffer.FastClearsBlocked());
    for (const bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        buffer.BlockFastClears(blocked);
        const uint32_t taken = blocked ? 0 : 1;
        bool depthPart = false, stencilPart = false;
        const ddi::Rect whole[] = {depthClear.rect};
        HwlMetadataClear clear = depthClear.clear;
        clear.rects = whole;
        EXPECT_EQ(depth.SurfaceC()->CanFastClear(clear, depthPart, stencilPart), !blocked);
        EXPECT_EQ(depthPart || stencilPart, !blocked);
        EXPECT_EQ(depth.InitMetadata(depthClear), taken);
        EXPECT_EQ(color.InitMetadata(colorClear), taken);
        EXPECT_EQ(color.SurfaceA()->IsFastCleared(), !blocked);
        EXPECT_EQ(AllAre(Contents(*color.SurfaceA()), colormeta::kClearedFill & 0xFF), !blocked);
    }
}

// A colour clear whose metadata fill the runtime refuses is not taken: the surface then holds no clear, though it
// held one before.
TEST_P(MetadataTest, AColourClearWhoseFillFailsLeavesTheMetadataHoldingNoClear) {
    for (const uint32_t request : {HwlResourceDesc::kRequestFastClear, HwlResourceDesc::kRequestCompression}) {
        SCOPED_TRACE(request);
        // A refused submission stays the buffer's error until its state is reset: each case has a device of its own.
        device_ = &HardwareOf(CreateDevice(kOk));
        HwlResourceDesc desc = FastClearTarget();
        desc.metadataRequest = request;
        HwlResource& resource = Make(desc, Layout(4, 1));
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        const HwlColorClearMetadata* surface = resource.SurfaceD();
        if (!surface) {
            surface = resource.SurfaceA();
        }
        if (!surface) {
            continue;  // The library gives this chip's surface no compression metadata.
        }
        HwlMetadataInitRequest clear{.rect = {0, 0, 256, 128}};
        clear.clear = {.color = {0.0f, 0.0f, 0.0f, 1.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};
        ASSERT_EQ(resource.InitMetadata(clear), 1u);
        ASSERT_TRUE(surface->IsFastCleared());

        // The first call of the fill's flush to the runtime is its submission.
        runtimeAdapter->Faults().FailNth(0);
        clear.clear.color = {1.0f, 1.0f, 1.0f, 1.0f};
        EXPECT_EQ(resource.InitMetadata(clear), 0u);
        EXPECT_TRUE(runtimeAdapter->Faults().Refused() == sim::Callback::Render ||
                    runtimeAdapter->Faults().Refused() == sim::Callback::SubmitCommand)
            << static_cast<int>(runtimeAdapter->Faults().Refused().value_or(sim::Callback::QueryAdapterInfo));
        EXPECT_FALSE(surface->IsFastCleared());
        EXPECT_EQ(resource.WholeInitResult(), 0u);
        runtimeAdapter->Faults().Clear();
    }
}

// The fragment metadata starts as zeros (every sample reads fragment 0) and is done only once a clear request puts it
// to the identity map: sample s reads fragment s, in fields of 1, 2 and 4 bits for 2, 4 and 8 samples.
TEST_P(MetadataTest, AMetadataClearRequestPutsTheFragmentsToTheIdentityMap) {
    const std::pair<uint32_t, uint32_t> cases[] = {{2, 0x02020202}, {4, 0xE4E4E4E4}, {8, 0x76543210}};
    for (const auto& [samples, word] : cases) {
        SCOPED_TRACE(samples);
        HwlResourceDesc desc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = samples}};
        HwlResource& resource = Make(desc, Layout(4, samples));
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        ASSERT_NE(resource.SurfaceB(), nullptr);
        EXPECT_FALSE(resource.SurfaceBDone());
        EXPECT_TRUE(AllAre(Contents(*resource.SurfaceB()), 0));

        EXPECT_EQ(resource.RequestMetadataClear(), kOk);
        EXPECT_TRUE(resource.SurfaceBDone());
        const std::vector<uint8_t> bytes = Contents(*resource.SurfaceB());
        ASSERT_EQ(bytes.size() % 4, 0u);
        for (size_t at = 0; at < bytes.size(); at += 4) {
            uint32_t got = 0;
            std::memcpy(&got, bytes.data() + at, 4);
            ASSERT_EQ(got, word) << at;
        }
    }
    // A resource without fragment metadata has nothing to clear.
    HwlResource& single = Make(FastClearTarget(), Layout(4, 1));
    ASSERT_EQ(single.CreateMetadata(), kOk);
    EXPECT_EQ(single.RequestMetadataClear(), kOk);
    EXPECT_FALSE(single.SurfaceBDone());
}

// The texture of the fragment metadata names its format by the fragments and the samples of the resource's
// multisample mode: the last quality levels of 2 and 4 samples store fewer fragments than they have samples. It is a
// two-dimensional image of the surface's extent, an array of them when the surface has slices.
TEST_P(MetadataTest, TheFragmentMetadatasTextureFormatFollowsTheFragmentsAndTheSamples) {
    using namespace sc::image_field;
    struct Case {
        uint32_t samples;
        uint32_t quality;
        uint32_t format;
    };
    for (const Case& c : {Case{2, 0, 0x2F}, Case{2, 4, 0x30}, Case{4, 0, 0x31}, Case{4, 8, 0x35}, Case{8, 0, 0x36}}) {
        SCOPED_TRACE(testing::Message() << c.samples << " " << c.quality);
        HwlResourceDesc desc{
            .surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = c.samples, .quality = c.quality}};
        HwlResource& resource = Make(desc, Layout(4, c.samples));
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        ASSERT_NE(resource.SurfaceB(), nullptr);
        const sc::ImageDescriptor texture = resource.SurfaceB()->BuildTexture();
        EXPECT_EQ(static_cast<uint32_t>(texture.Get(kDataFormat)), c.format);
        EXPECT_EQ(texture.Get(kNumberFormat), sc::HwNumberFormat::Uint);
        EXPECT_EQ(texture.Address(), resource.SurfaceB()->GpuAddress() & 0xFFFFFFFF00);
        EXPECT_EQ(texture.Get(kWidthLessOne), 255u);
        EXPECT_EQ(texture.Get(kHeightLessOne), 127u);
        EXPECT_EQ(texture.Get(kType), sc::HwImageType::Image2D);
        EXPECT_EQ(texture.Get(kChannelSelects), sc::PackChannelSelects(sc::kIdentitySelects));
        EXPECT_EQ(texture.Get(kLastSlice), 0u);
    }
}

// A resource that may go without metadata gets none, unless its creation keeps it.
TEST_P(MetadataTest, AResourceThatMayGoWithoutMetadataGetsNone) {
    struct Case {
        uint32_t descFlagByte;
        uint32_t creationFlags;
        bool forcedOff;
    };
    const Case cases[] = {
        {0, 0, false},
        {HwlResourceDesc::kMetadataOptional, 0, true},
        {HwlResourceDesc::kMetadataOptional, HwlResourceDesc::kKeepMetadata, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.descFlagByte << " " << k.creationFlags);
        HwlResourceDesc desc = FastClearTarget();
        desc.descFlagByte = k.descFlagByte;
        desc.creationFlags = k.creationFlags;
        HwlResource& resource = Make(desc, Layout(4, 1));
        EXPECT_EQ((resource.StatusFlags() & HwlResource::ForcedOff) != 0, k.forcedOff);
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        EXPECT_EQ(resource.SurfaceA() == nullptr, k.forcedOff);
    }
}

TEST_P(CompressionMetadataTest, CompressionFastClearsTakeOnlyColoursOfZerosAndOnes) {
    HwlResourceDesc desc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 1},
                         .flags = HwlResourceDesc::kMayFastClear,
                         .metadataRequest = HwlResourceDesc::kRequestCompression};
    HwlResource& resource = Make(desc, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    ASSERT_NE(resource.SurfaceD(), nullptr);
    const ddi::Rect whole[] = {{0, 0, 256, 128}};
    const std::pair<std::array<float, 4>, bool> cases[] = {
        {{0, 0, 0, 0}, true},  {{0, 0, 0, 1}, true},     {{1, 1, 1, 0}, true},           {{1, 1, 1, 1}, true},
        {{1, 0, 0, 1}, false}, {{0, 0, 0, 0.5f}, false}, {{0.5f, 0.5f, 0.5f, 1}, false},
    };
    for (const auto& [color, fits] : cases) {
        const HwlMetadataClear clear{.color = color, .format = iop::PixelFormat::R8G8B8A8Unorm, .rects = whole};
        EXPECT_EQ(resource.SurfaceD()->CanFastClear(clear), fits) << color[0] << " " << color[3];
    }
}

// Sharing the contents of a colour resource whose whole surface was cleared through its metadata gives the other its
// clear words and their valid flag, from and to the compression metadata or else the colour mask; the slot that binds
// the destination's surface gets the words at once.
TEST_P(MetadataTest, CopiedMetadataStateCarriesTheColourClearWords) {
    const auto make = [&](uint32_t request) -> HwlResource& {
        const HwlResourceDesc desc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 1},
                                   .flags = HwlResourceDesc::kMayFastClear,
                                   .metadataRequest = request};
        HwlResource& resource = Make(desc, Layout(4, 1));
        EXPECT_EQ(resource.CreateMetadata(), kOk);
        return resource;
    };
    const auto surface = [](const HwlResource& resource) -> const HwlColorClearMetadata* {
        if (resource.SurfaceD()) {
            return resource.SurfaceD();
        }
        return resource.SurfaceA();
    };
    const auto clear = [&](HwlResource& resource, std::array<float, 4> color) {
        HwlMetadataInitRequest request{.rect = {0, 0, 256, 128}};
        request.clear = {.color = color, .format = iop::PixelFormat::R8G8B8A8Unorm};
        EXPECT_EQ(resource.InitMetadata(request), 1u);
    };
    constexpr uint32_t kSlot = 2;
    const uint32_t clearWord = packets::kTargetClearWords + packets::kColourTargetStride * kSlot;
    const uint32_t mask = HwlResourceDesc::kRequestFastClear;
    const uint32_t compression = HwlResourceDesc::kRequestCompression;
    const std::pair<uint32_t, uint32_t> cases[] = {
        {mask, mask}, {compression, mask}, {mask, compression}, {compression, compression}};
    for (const auto& [fromRequest, toRequest] : cases) {
        SCOPED_TRACE(testing::Message() << fromRequest << " to " << toRequest);
        HwlResource& from = make(fromRequest);
        HwlResource& to = make(toRequest);
        if ((fromRequest == compression && !from.SurfaceD()) || (toRequest == compression && !to.SurfaceD())) {
            continue;  // The library gives this chip's surface no compression metadata.
        }
        ASSERT_TRUE(surface(from) && surface(to));
        if (HwlCompressionMetadata* d = to.SurfaceD()) {
            d->Bind(kSlot);
        } else {
            to.SurfaceA()->Bind(kSlot);
        }
        clear(to, {0.0f, 0.0f, 0.0f, 1.0f});
        ASSERT_TRUE(surface(to)->IsFastCleared());
        const std::array<uint32_t, 2> before = surface(to)->ClearWords();

        // A source that no whole clear went to gives nothing but its result.
        HwlResource::CopyMetadataState(to, from);
        EXPECT_EQ(to.WholeInitResult(), 0u);
        EXPECT_TRUE(surface(to)->IsFastCleared());
        EXPECT_EQ(surface(to)->ClearWords(), before);

        clear(from, {1.0f, 1.0f, 1.0f, 0.0f});
        ASSERT_NE(surface(from)->ClearWords(), before);
        HwlResource::CopyMetadataState(to, from);
        device_->FlushAndWaitIdle();
        EXPECT_EQ(to.WholeInitResult(), 1u);
        EXPECT_TRUE(surface(to)->IsFastCleared());
        EXPECT_EQ(surface(to)->ClearWords(), surface(from)->ClearWords());
        EXPECT_EQ(Register(clearWord), surface(from)->ClearWords()[0]);
        EXPECT_EQ(Register(clearWord + 1), surface(from)->ClearWords()[1]);
    }

    // A destination that has not had its clear is given the valid flag with the words.
    HwlResource& from = make(mask);
    HwlResource& fresh = make(mask);
    clear(from, {1.0f, 0.0f, 0.0f, 1.0f});
    ASSERT_FALSE(fresh.SurfaceA()->IsFastCleared());
    HwlResource::CopyMetadataState(fresh, from);
    EXPECT_TRUE(fresh.SurfaceA()->IsFastCleared());
    EXPECT_EQ(fresh.SurfaceA()->ClearWords()[0], 0xFF0000FFu);

    // A destination without colour metadata takes only the result.
    HwlResourceDesc bare{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 1}};
    HwlResource& without = Make(bare, Layout(4, 1));
    ASSERT_EQ(without.SurfaceA(), nullptr);
    ASSERT_EQ(without.SurfaceD(), nullptr);
    HwlResource::CopyMetadataState(without, from);
    EXPECT_EQ(without.WholeInitResult(), 1u);
    // Nor does a source without it change the destination's words.
    HwlResource::CopyMetadataState(fresh, without);
    EXPECT_EQ(fresh.SurfaceA()->ClearWords()[0], 0xFF0000FFu);
}

// A target view of a resource whose compression metadata holds a clear says so in its info word; binding it marks the
// fragment metadata done and drops the whole-clear result, the view's writes now being what the metadata describes.
TEST_P(CompressionMetadataTest, ATargetViewFollowsTheCompressionMetadatasClear) {
    HwlResourceDesc desc = FastClearTarget();
    desc.metadataRequest = HwlResourceDesc::kRequestCompression;
    HwlResource& resource = Make(desc, Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    ASSERT_NE(resource.SurfaceD(), nullptr);
    const HwlViewLevel level{.width = 256, .height = 128};
    const HwlViewResource viewed{.desc = desc.surface, .format = ddi::DxgiFormat::R8G8B8A8Unorm, .levels = {&level, 1}};
    const HwlTargetViewDesc viewDesc{.format = ddi::DxgiFormat::R8G8B8A8Unorm, .pitch = 256, .rows = 128};
    constexpr uint32_t kFastClearInfo = 1u << 28;

    HwlRenderTargetView before(*device_, viewed, viewDesc, &resource);
    ASSERT_EQ(before.Build(), kOk);
    EXPECT_FALSE(before.cbInfo & kFastClearInfo);

    HwlMetadataInitRequest clear{.rect = {0, 0, 256, 128}};
    clear.clear = {.color = {1.0f, 1.0f, 1.0f, 1.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};
    ASSERT_EQ(resource.InitMetadata(clear), 1u);
    HwlRenderTargetView after(*device_, viewed, viewDesc, &resource);
    ASSERT_EQ(after.Build(), kOk);
    EXPECT_TRUE(after.cbInfo & kFastClearInfo);

    ASSERT_EQ(resource.WholeInitResult(), 1u);
    after.Bind(0);
    device_->FlushAndWaitIdle();
    EXPECT_EQ(resource.WholeInitResult(), 0u);
}

// Compression metadata that hold a clear keep a one-slice colour resource's metadata in use after its clear result
// is dropped; a colour mask alone does not.
TEST_P(MetadataTest, ClearedCompressionMetadataKeepTheMetadataInUse) {
    for (const uint32_t request : {HwlResourceDesc::kRequestCompression, HwlResourceDesc::kRequestFastClear}) {
        SCOPED_TRACE(request);
        const HwlResourceDesc desc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 1},
                                   .flags = HwlResourceDesc::kMayFastClear,
                                   .metadataRequest = request};
        HwlResource& resource = Make(desc, Layout(4, 1));
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        const bool compressed = request == HwlResourceDesc::kRequestCompression;
        if (compressed && !resource.SurfaceD()) {
            continue;  // The library gives this chip's surface no compression metadata.
        }
        HwlMetadataInitRequest clear{.rect = {0, 0, 256, 128}};
        clear.clear = {.color = {0.0f, 0.0f, 0.0f, 0.0f}, .format = iop::PixelFormat::R8G8B8A8Unorm};
        ASSERT_EQ(resource.InitMetadata(clear), 1u);
        resource.MarkMetadataValid();
        ASSERT_EQ(resource.WholeInitResult(), 0u);
        resource.SetStatus(HwlResource::kNeedsClear);
        resource.DropMetadataIfUnused();
        EXPECT_EQ((resource.StatusFlags() & HwlResource::kNeedsClear) == 0, compressed);
    }
}

// Making a resource coherent syncs the caches over its memory, after the cache, colour and (from level 4) depth flush
// events of a resource that is flushed before each use.
TEST_P(MetadataTest, MakingAResourceCoherentFlushesAndSyncsItsMemory) {
    using packets::Opcode;
    HwlResource& resource = Make(FastClearTarget(), Layout(4, 1));
    ASSERT_EQ(resource.CreateMetadata(), kOk);
    HwlResourceDesc flushed = FastClearTarget();
    flushed.flags |= HwlResourceDesc::kFlushBeforeUse;
    flushed.memory = resource.SurfaceA()->Allocation();
    HwlResource& before = Make(flushed, Layout(4, 1));
    const bool depthFlush = ToUnderlying(device_->Device().Level()) >= 4;
    for (HwlResource* r : {&resource, &before}) {
        SCOPED_TRACE(r == &before);
        // The packets as the buffer records them, read back from its stream, after the state that a fresh chunk
        // begins with.
        device_->FlushAndWaitIdle();
        device_->Primary().WriteNumInstances(1);
        const StreamState& stream = device_->Primary().Chunk().Stream(0);
        const uint32_t* from = stream.write;
        r->MakeCoherent();
        std::vector<uint32_t> events;
        std::vector<std::vector<uint32_t>> syncs;
        for (const uint32_t* p = from; p < stream.write; p += packets::PacketDwords(*p)) {
            const std::vector<uint32_t> body(p + 1, p + packets::PacketDwords(*p));
            if (packets::kOpcode.Get(*p) == Opcode::EventWrite && body.size() == 1) {
                events.push_back(packets::kEventType.Get(body[0]));
            } else if (packets::kOpcode.Get(*p) == Opcode::SurfaceSync) {
                syncs.push_back(body);
            }
        }
        std::vector<uint32_t> expected;
        if (r == &before) {
            expected = {7, 16};
            if (depthFlush) {
                expected.push_back(15);
            }
        }
        EXPECT_EQ(events, expected);
        ASSERT_FALSE(syncs.empty());
        const GpuMemoryObject* memory = r->Resource().memory;
        const uint32_t sizeWord = memory ? static_cast<uint32_t>((memory->GetSize() + 255) >> 8) : 0xFFFFFFFF;
        EXPECT_EQ(syncs.front()[1], sizeWord);
        EXPECT_EQ(syncs.front()[2], memory ? static_cast<uint32_t>(memory->GetGpuAddress() >> 8) : 0u);
    }
}

// Where the chip asks for it, making a multi-sampled resource coherent while its metadata is not in use puts its
// fragment metadata to the identity map and marks the metadata in use; without it the fragments stay as they were.
// A clear whose fill is refused leaves the metadata out of use, to be cleared at the next use.
TEST_P(MetadataTest, MakingAResourceCoherentClearsItsUnusedMetadataWhereTheChipAsks) {
    auto& chip = static_cast<HwlChipSettings&>(device_->GetAdapter().Chip().Settings());
    const auto unused = [&]() -> HwlResource& {
        // Two slices: dropping the metadata does not wait for a clear of the whole resource.
        HwlResourceDesc desc{.surface = {.flags = HwlSurfaceDesc::RenderTarget, .samples = 4, .arraySize = 2}};
        HwlResource& resource = Make(desc, Layout(4, 4));
        EXPECT_EQ(resource.CreateMetadata(), kOk);
        resource.DropMetadataIfUnused();
        EXPECT_EQ(resource.StatusFlags() & HwlResource::kNeedsClear, 0u);
        EXPECT_FALSE(resource.SurfaceBDone());
        return resource;
    };
    constexpr uint32_t kFourSampleIdentity = 0xE4;
    for (const bool clears : {false, true}) {
        SCOPED_TRACE(clears);
        chip.clearMetadataBeforeUse = clears;
        HwlResource& resource = unused();
        ASSERT_NE(resource.SurfaceB(), nullptr);
        resource.MakeCoherent();
        EXPECT_EQ(resource.StatusFlags() & HwlResource::kNeedsClear, clears ? HwlResource::kNeedsClear : 0u);
        EXPECT_EQ(resource.SurfaceBDone(), clears);
        EXPECT_TRUE(AllAre(Contents(*resource.SurfaceB()), clears ? kFourSampleIdentity : 0));
    }

    // A refused submission stays the buffer's error until its state is reset: the failure has a device of its own.
    device_ = &HardwareOf(CreateDevice(kOk));
    HwlResource& refused = unused();
    runtimeAdapter->Faults().FailNth(0);
    refused.MakeCoherent();
    runtimeAdapter->Faults().Clear();
    EXPECT_EQ(refused.StatusFlags() & HwlResource::kNeedsClear, 0u);
    EXPECT_FALSE(refused.SurfaceBDone());
}

// Each metadata surface of a resource's last mip level is allocated 128 bytes beyond its layout.
TEST_P(MetadataTest, TheLastLevelsMetadataIsAllocatedWithPadding) {
    struct Case {
        uint32_t mipLevels;
        uint32_t level;
        uint64_t padding;
    };
    const Case cases[] = {{1, 0, 128}, {3, 2, 128}, {3, 0, 0}, {3, 1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "level " << k.level << " of " << k.mipLevels);
        HwlResourceDesc desc = FastClearTarget();
        desc.surface.samples = 2;
        desc.surface.mipLevels = k.mipLevels;
        HwlMetadataLayout layout = Layout(4, 2);
        layout.level = k.level;
        HwlResource& resource = Make(desc, layout);
        ASSERT_EQ(resource.CreateMetadata(), kOk);
        for (const HwlMetadataSurface* surface :
             std::initializer_list<const HwlMetadataSurface*>{resource.SurfaceA(), resource.SurfaceB()}) {
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(surface->Allocation()->GetSize(), surface->Size() + k.padding);
        }
    }
}

TEST(MetadataModes, TheArrayModeOfATileMode) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {1, 1},   {2, 2},  {3, 3},   {4, 4},  {5, 1}, {7, 7},
                                                   {12, 12}, {13, 13}, {16, 8}, {17, 14}, {21, 5}, {30, 1}};
    for (const auto& [mode, arrayMode] : cases) {
        EXPECT_EQ(HwlArrayModeOf(mode), arrayMode) << mode;
    }
}

}  // namespace
}  // namespace yub
