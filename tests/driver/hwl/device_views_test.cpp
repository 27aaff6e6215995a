#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "platform/heap_control.h"
#include "tests/driver/hwl/linear_device_fixture.h"

// Views over the device's resources, made and destroyed through the device's layers, and the clears of their
// subresources.
namespace yub {
namespace {

using test::LinearDeviceTest;

constexpr auto kRgba8 = ddi::DxgiFormat::R8G8B8A8Unorm;
constexpr uint32_t kTextureBinds = bind::kShaderResource | bind::kRenderTarget | bind::kUnorderedAccess;

// What the Direct3D 12 entries make; the device base refuses to view it.
class ForeignResource final : public ResourceObject {
public:
    ForeignResource() : ResourceObject(Kind::Direct3D12) {}
};

bool IsAttached(DeviceResource& resource, const View* view) {
    const HeapVector<ResourceAttachment*>& attachments = resource.Attachments();
    return std::find(attachments.begin(), attachments.end(), view) != attachments.end();
}

// Fills a descriptor of the tables with ones, so that a later write of zeros shows; its place in the tables' copy.
std::optional<uint32_t> FillWithOnes(HwlDescriptorTables& tables, uint32_t kind, uint32_t slot) {
    std::array<std::byte, 32> ones{};
    ones.fill(std::byte{0xFF});
    tables.Write(kind, slot, 1, std::span(ones).first(tables.EntrySize(kind)));
    return tables.EntryOffset(kind, slot, 1);
}

bool HoldsZeros(const HwlDescriptorTables& tables, uint32_t kind, uint32_t offset) {
    const std::span<const std::byte> entry = tables.Shadow().subspan(offset, tables.EntrySize(kind));
    return std::ranges::all_of(entry, [](std::byte b) { return b == std::byte{0}; });
}

constexpr ViewClearValues kRed = {{std::bit_cast<uint32_t>(1.0f), 0, 0, std::bit_cast<uint32_t>(1.0f)}};
constexpr ViewClearValues kBlue = {{0, 0, std::bit_cast<uint32_t>(1.0f), 0}};

// Textures in the format above and views of them, made through the device's layers; what a test makes here is
// destroyed when it ends, the views first.
class ViewsTest : public LinearDeviceTest {
protected:
    void TearDown() override {
        for (auto view = views_.rbegin(); view != views_.rend(); ++view) {
            if (view->second == DeviceOp::CreateShaderResourceView) {
                Top(DeviceOp::DestroyShaderResourceView).DestroyShaderResourceView(view->first);
            } else {
                Top(DeviceOp::DestroyRenderTargetView).DestroyRenderTargetView(view->first);
            }
        }
        for (auto texture = textures_.rbegin(); texture != textures_.rend(); ++texture) {
            Destroy(*texture);
        }
    }

    // A 2D texture; null where the device refuses it.
    DeviceResource* Texture(uint32_t width, uint32_t height, uint32_t mips, uint32_t slices,
                            uint32_t binds = kTextureBinds) {
        DeviceResource* texture = Create(ResourceKind::Texture2d, width, height, mips, slices, kRgba8, binds);
        if (texture) {
            textures_.push_back(texture);
        }
        return texture;
    }
    // A 2D view of the resource: its first mip, count of mips, first slice and count of slices.
    static ViewRequest Texture2dView(DeviceResource* resource, std::array<uint32_t, 4> ranges,
                                     ddi::DxgiFormat format = kRgba8) {
        return {.resource = resource, .format = format, .dimension = ViewDimension::Texture2d, .ranges = ranges};
    }
    // Views of a texture of the fixture's; null where there is no texture or the device refuses the view.
    View* ShaderResourceView(DeviceResource* texture, std::array<uint32_t, 4> ranges) {
        return MakeView(DeviceOp::CreateShaderResourceView, texture, ranges);
    }
    View* RenderTargetView(DeviceResource* texture, std::array<uint32_t, 4> ranges) {
        return MakeView(DeviceOp::CreateRenderTargetView, texture, ranges);
    }
    HwlDevice& Device() const { return static_cast<HwlDevice&>(Hardware()); }

private:
    View* MakeView(DeviceOp op, DeviceResource* texture, std::array<uint32_t, 4> ranges) {
        if (!texture) {
            return nullptr;
        }
        const ViewRequest request = Texture2dView(texture, ranges);
        View* view = op == DeviceOp::CreateShaderResourceView ? Top(op).CreateShaderResourceView(&request, 0)
                                                              : Top(op).CreateRenderTargetView(&request);
        if (view) {
            views_.emplace_back(view, op);
        }
        return view;
    }

    std::vector<DeviceResource*> textures_;
    std::vector<std::pair<View*, DeviceOp>> views_;
};

TEST_F(ViewsTest, ViewsCoverTheirRangesAndLeaveTheirResourceWhenDestroyed) {
    DeviceResource* texture = Create(ResourceKind::Texture2d, 8, 8, 3, 18, kRgba8, kTextureBinds);
    ASSERT_NE(texture, nullptr);
    struct Case {
        ViewDimension dimension;
        std::array<uint32_t, 4> ranges;
        uint32_t firstMip, mipCount, firstSlice, sliceCount;
        bool whole;
    };
    const Case cases[] = {
        {ViewDimension::Texture2d, {0, 0, 3, 18}, 0, 3, 0, 18, true},
        {ViewDimension::Texture2d, {1, 2, 2, 4}, 1, 2, 2, 4, false},
        // Cubes count six slices each.
        {ViewDimension::Cube, {0, 3, 1, 2}, 0, 3, 1, 12, false},
        {ViewDimension::Texture3d, {2, 1, 0, 0}, 2, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        const ViewRequest request = {
            .resource = texture, .format = kRgba8, .dimension = c.dimension, .ranges = c.ranges};
        View* view = Top(DeviceOp::CreateShaderResourceView).CreateShaderResourceView(&request, 0);
        ASSERT_NE(view, nullptr);
        const ViewRecord& record = view->Record();
        EXPECT_EQ(record.firstMip, c.firstMip);
        EXPECT_EQ(record.mipCount, c.mipCount);
        EXPECT_EQ(record.firstSlice, c.firstSlice);
        EXPECT_EQ(record.sliceCount, c.sliceCount);
        EXPECT_EQ((record.flags & ViewRecord::kWholeResource) != 0, c.whole);
        EXPECT_EQ(record.format, kRgba8);
        EXPECT_TRUE(IsAttached(*texture, view));
        Top(DeviceOp::DestroyShaderResourceView).DestroyShaderResourceView(view);
        EXPECT_FALSE(IsAttached(*texture, view));
    }
    EXPECT_EQ(Counts().viewBuilds, std::size(cases));

    // A render-target view of one mip of a range of slices, in another format of the resource's family.
    const ViewRequest target = {.resource = texture,
                                .format = ddi::DxgiFormat::R8G8B8A8UnormSrgb,
                                .dimension = ViewDimension::Texture2d,
                                .ranges = {2, 5, 3, 0}};
    View* rtv = Top(DeviceOp::CreateRenderTargetView).CreateRenderTargetView(&target);
    ASSERT_NE(rtv, nullptr);
    EXPECT_EQ(rtv->Record().mipCount, 1u);
    EXPECT_EQ(rtv->EndSlice(), 8u);
    EXPECT_EQ(rtv->Record().format, ddi::DxgiFormat::R8G8B8A8UnormSrgb);
    EXPECT_TRUE(rtv->ContainsSubresource(*texture->GetSubresource(5 * 3 + 2)));
    EXPECT_FALSE(rtv->ContainsSubresource(*texture->GetSubresource(5 * 3 + 1)));
    EXPECT_FALSE(rtv->ContainsSubresource(*texture->GetSubresource(8 * 3 + 2)));
    Top(DeviceOp::DestroyRenderTargetView).DestroyRenderTargetView(rtv);
    Destroy(texture);
    EXPECT_TRUE(runtime_->TakeErrors().empty());
}

TEST_F(ViewsTest, FailedCreationsAreReportedAndLeaveNothing) {
    DeviceResource* texture = Texture(4, 4, 1, 1);
    ASSERT_NE(texture, nullptr);
    ForeignResource foreign;
    const ViewRequest requests[] = {
        {.resource = texture, .format = kRgba8, .dimension = ViewDimension::Buffer},
        {.resource = texture, .format = kRgba8, .dimension = ViewDimension::Texture3d},
        {.resource = texture, .format = kRgba8, .dimension = static_cast<ViewDimension>(6)},
        {.resource = &foreign, .format = kRgba8, .dimension = ViewDimension::Texture2d},
        {.resource = nullptr, .format = kRgba8, .dimension = ViewDimension::Texture2d},
    };
    for (const ViewRequest& request : requests) {
        EXPECT_EQ(Top(DeviceOp::CreateDepthStencilView).CreateDepthStencilView(&request, 0), nullptr);
    }
    EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>(std::size(requests), kInvalidArg));
    EXPECT_TRUE(texture->Attachments().empty());
}

TEST_F(ViewsTest, AViewsClearFillsItsRectanglesOnEachSlice) {
    DeviceResource* texture = Texture(8, 4, 1, 3);
    View* view = RenderTargetView(texture, {0, 1, 2, 0});
    ASSERT_TRUE(texture && view);
    std::vector<std::vector<uint32_t>> before;
    for (uint32_t slice = 0; slice < 3; ++slice) {
        before.push_back(Texels(texture, slice));
    }
    // The second rectangle lies outside the surface and gives no box.
    const ClearRect rects[] = {{2, 1, 5, 3}, {20, 20, 30, 30}};
    Top(DeviceOp::ClearView).ClearView(view, &kRed, rects, 2);
    for (uint32_t slice = 0; slice < 3; ++slice) {
        const std::vector<uint32_t> texels = Texels(texture, slice);
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const bool inside = slice != 0 && x >= 2 && x < 5 && y >= 1 && y < 3;
                EXPECT_EQ(texels[y * 8 + x], inside ? 0xFF0000FFu : before[slice][y * 8 + x])
                    << slice << " " << x << " " << y;
            }
        }
    }
    EXPECT_EQ(texture->GetSubresource(1)->GetClearState(), Subresource::ClearState::Written);

    // A whole clear of a render target holds its values, and the same clear again does nothing.
    const uint32_t clears = Counts().cpuClears;
    Top(DeviceOp::ClearView).ClearView(view, &kRed, nullptr, 0);
    EXPECT_EQ(Counts().cpuClears, clears + 2);
    EXPECT_EQ(texture->GetSubresource(2)->GetClearState(), Subresource::ClearState::FastCleared);
    Top(DeviceOp::ClearView).ClearView(view, &kRed, nullptr, 0);
    EXPECT_EQ(Counts().cpuClears, clears + 2);
    EXPECT_EQ(Texels(texture, 2), std::vector<uint32_t>(32, 0xFF0000FFu));
    Top(DeviceOp::ClearView).ClearView(view, &kBlue, rects, 1);
    EXPECT_EQ(Counts().cpuClears, clears + 4);
    EXPECT_EQ(texture->GetSubresource(2)->GetClearState(), Subresource::ClearState::Written);
    EXPECT_EQ(Texels(texture, 2)[1 * 8 + 2], 0x00FF0000u);
}

// A clear whose rectangles all lie outside the surface writes nothing: the subresource still holds the values of the
// last whole clear, and a whole clear of other values is not skipped.
TEST_F(ViewsTest, AClearOfNoBoxIsNoWholeClear) {
    DeviceResource* texture = Texture(8, 4, 1, 1);
    View* view = RenderTargetView(texture, {0, 0, 1, 0});
    ASSERT_TRUE(texture && view);
    Top(DeviceOp::ClearView).ClearView(view, &kRed, nullptr, 0);
    ASSERT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::FastCleared);
    const ClearRect outside = {20, 20, 30, 30};
    Top(DeviceOp::ClearView).ClearView(view, &kBlue, &outside, 1);
    EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::FastCleared);
    EXPECT_EQ(texture->GetSubresource(0)->LastClearValues(), kRed.words);
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(32, 0xFF0000FFu));
    Top(DeviceOp::ClearView).ClearView(view, &kBlue, nullptr, 0);
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(32, 0x00FF0000u));
}

// Where the boxes of a clear cannot be had, each rectangle is cleared alone: at any refused request the clear writes
// every rectangle on every slice, and nothing is reported.
TEST_F(ViewsTest, AViewsClearWithoutRoomForItsBoxesClearsEachRectangleAlone) {
    DeviceResource* texture = Texture(8, 4, 1, 2);
    View* view = RenderTargetView(texture, {0, 0, 2, 0});
    ASSERT_TRUE(texture && view);
    const ClearRect rects[] = {{0, 0, 2, 1}, {5, 2, 8, 4}};
    const auto inside = [&rects](uint32_t x, uint32_t y) {
        return std::ranges::any_of(rects, [&](const ClearRect& r) {
            return int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
        });
    };
    bool happened = true;
    for (uint64_t nth = 0; happened; ++nth) {
        SCOPED_TRACE(nth);
        // Each trial clears to a colour that the one before did not leave.
        const ViewClearValues& colour = nth % 2 ? kRed : kBlue;
        const uint32_t texel = nth % 2 ? 0xFF0000FFu : 0x00FF0000u;
        {
            platform::FailedAllocation failure(nth);
            Top(DeviceOp::ClearView).ClearView(view, &colour, rects, 2);
            happened = failure.Happened();
        }
        for (uint32_t slice = 0; slice < 2; ++slice) {
            const std::vector<uint32_t> texels = Texels(texture, slice);
            for (uint32_t y = 0; y < 4; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    ASSERT_EQ(texels[y * 8 + x] == texel, inside(x, y)) << slice << " " << x << " " << y;
                }
            }
        }
    }
    EXPECT_TRUE(runtime_->TakeErrors().empty());
}

// A clear that cannot lock its subresource writes nothing: the runtime hears of it, and the subresource does not
// hold its values, so that the same clear again is not taken for a repeat and writes them.
TEST_F(ViewsTest, AClearThatCannotLockItsSubresourceIsReportedAndNotHeld) {
    DeviceResource* texture = Texture(8, 4, 1, 1);
    View* view = RenderTargetView(texture, {0, 0, 1, 0});
    ASSERT_TRUE(texture && view);
    Top(DeviceOp::ClearView).ClearView(view, &kBlue, nullptr, 0);
    ASSERT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::FastCleared);
    sim::CallbackFaults& faults = runtimeAdapter->Faults();
    faults.FailEvery(sim::Callback::Lock);
    Top(DeviceOp::ClearView).ClearView(view, &kRed, nullptr, 0);
    const std::optional<sim::Callback> refused = faults.Refused();
    faults.Clear();
    EXPECT_EQ(refused, sim::Callback::Lock);
    EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{kOutOfMemory});
    EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::Written);
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(32, 0x00FF0000u));
    Top(DeviceOp::ClearView).ClearView(view, &kRed, nullptr, 0);
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(32, 0xFF0000FFu));
    EXPECT_TRUE(runtime_->TakeErrors().empty());
}

// A resource that is neither a target nor a depth surface is never fast-cleared: the fourth colour word of its
// clears is a value, not a choice of depth and stencil, so reading it as one would skip the next clear of another
// colour.
TEST_F(ViewsTest, ColourClearsOfOtherResourcesAreNeverSkipped) {
    DeviceResource* texture = Texture(4, 4, 1, 1, bind::kShaderResource | bind::kUnorderedAccess);
    View* view = RenderTargetView(texture, {0, 0, 1, 0});
    ASSERT_TRUE(texture && view);
    // An alpha whose lowest bit is set, then one with neither of the two lowest bits.
    const ViewClearValues red = {{std::bit_cast<uint32_t>(1.0f), 0, 0, 0x3F800001}};
    const uint32_t clears = Counts().cpuClears;
    Top(DeviceOp::ClearView).ClearView(view, &red, nullptr, 0);
    EXPECT_EQ(texture->GetSubresource(0)->GetClearState(), Subresource::ClearState::Written);
    Top(DeviceOp::ClearView).ClearView(view, &kBlue, nullptr, 0);
    EXPECT_EQ(Counts().cpuClears, clears + 2);
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(16, 0x00FF0000u));
}

// Depth and stencil as the clear flags ask; a format with stencil is whole only when both are cleared.
TEST_F(ViewsTest, DepthClearsHoldTheWholeSurfaceOnlyWithEveryPart) {
    struct Case {
        ddi::DxgiFormat format;
        uint32_t flags;
        Subresource::ClearState state;
    };
    const Case cases[] = {
        {ddi::DxgiFormat::D24UnormS8Uint, DepthStencilView::kClearDepth, Subresource::ClearState::Written},
        {ddi::DxgiFormat::D24UnormS8Uint, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil,
         Subresource::ClearState::FastCleared},
        {ddi::DxgiFormat::D32Float, DepthStencilView::kClearDepth, Subresource::ClearState::FastCleared},
        {ddi::DxgiFormat::D32Float, DepthStencilView::kClearStencil, Subresource::ClearState::Written},
    };
    for (const Case& c : cases) {
        DeviceResource* depth = Create(ResourceKind::Texture2d, 4, 4, 1, 1, c.format, bind::kDepthStencil);
        ASSERT_NE(depth, nullptr);
        const ViewRequest request = Texture2dView(depth, {0, 0, 1, 0}, c.format);
        View* view = Top(DeviceOp::CreateDepthStencilView).CreateDepthStencilView(&request, 0);
        ASSERT_NE(view, nullptr);
        DeviceLayer& clear = Top(DeviceOp::ClearDepthStencilView);
        const uint32_t clears = Counts().cpuClears;
        clear.ClearDepthStencilView(view, c.flags, 0.5f, 3);
        const Subresource& subresource = *depth->GetSubresource(0);
        EXPECT_EQ(subresource.GetClearState(), c.state) << ToUnderlying(c.format) << " " << c.flags;
        EXPECT_EQ(Counts().cpuClears, clears + 1);
        // The same values again are skipped only while the subresource holds them.
        clear.ClearDepthStencilView(view, c.flags, 0.5f, 3);
        const uint32_t again = c.state == Subresource::ClearState::FastCleared ? 1 : 2;
        EXPECT_EQ(Counts().cpuClears, clears + again) << ToUnderlying(c.format) << " " << c.flags;
        if (c.flags & DepthStencilView::kClearDepth) {
            EXPECT_EQ(std::bit_cast<float>(subresource.LastClearValues()[0]), 0.5f);
        }
        Top(DeviceOp::DestroyDepthStencilView).DestroyDepthStencilView(view);
        Destroy(depth);
    }
}

TEST_F(ViewsTest, PendingWorkOfAViewsSubresourcesRunsAsTheModeSays) {
    DeviceResource* texture = Texture(4, 4, 2, 3);
    View* view = ShaderResourceView(texture, {1, 1, 1, 2});
    ASSERT_TRUE(texture && view);
    // Subresource 3 (slice 1, mip 1) is in the view, 5 (slice 2, mip 1) too, 2 (slice 1, mip 0) is not.
    for (uint32_t index : {2u, 3u}) {
        texture->GetSubresource(index)->SetFlag(Subresource::kPending, true);
    }
    const uint32_t runs = Counts().pendingRuns;
    view->FlushPendingSubresources(1);
    EXPECT_EQ(Counts().pendingRuns, runs) << "no subresource of the resource has pending work";
    texture->SetState(DeviceResource::kPendingWork, true);
    view->FlushPendingSubresources(1);
    EXPECT_EQ(Counts().pendingRuns, runs + 1);
    EXPECT_FALSE(texture->GetSubresource(3)->Flags() & Subresource::kPending);
    EXPECT_TRUE(texture->GetSubresource(2)->Flags() & Subresource::kPending);
    Top(DeviceOp::FlushPendingView).FlushPendingView(view, 0);
    EXPECT_EQ(Counts().pendingRuns, runs + 3);
}

// A compute unordered-access slot that is emptied gets zeros in its descriptor of the global table of compute views,
// and the compute stage is marked for the next dispatch.
TEST_F(ViewsTest, EmptyingAComputeViewSlotZeroesItsDescriptorAndMarksTheComputeStage) {
    View* view = ShaderResourceView(Texture(4, 4, 1, 1), {0, 0, 1, 1});
    ASSERT_NE(view, nullptr);
    HwlDevice& device = Device();
    HwlDescriptorTables& tables = *device.DescriptorTables();
    const HwlShaderState& state = *device.ShaderState();
    const uint32_t kind = UnorderedAccessTableKind(ToUnderlying(DdiStage::Compute));
    constexpr uint32_t kSlot = 5;
    const std::optional<uint32_t> offset = FillWithOnes(tables, kind, kSlot);
    ASSERT_TRUE(offset.has_value());
    Hardware().SetUnorderedAccessViews(&view, nullptr, kSlot, 1);
    device.ValidateState(true);
    ASSERT_EQ(state.ChangeMask(), 0u);

    View* none = nullptr;
    Hardware().SetUnorderedAccessViews(&none, nullptr, kSlot, 1);
    EXPECT_EQ(state.ChangeMask(), 0x20u);
    EXPECT_NE(state.GlobalPending(GlobalTable::ComputeViews) & uint64_t{1} << kSlot, 0u);
    EXPECT_TRUE(HoldsZeros(tables, kind, *offset));
}

// Where pixel and compute views have second descriptors, a fresh chunk's estimate counts their memory once more for
// each such view below the second table's end, and twice where multisampled colour is read in place.
TEST_F(ViewsTest, SecondDescriptorsCountInTheChunkEstimate) {
    View* view = ShaderResourceView(Texture(4, 4, 1, 1), {0, 0, 1, 1});
    ASSERT_NE(view, nullptr);
    HwlDevice& device = Device();
    auto& chip = static_cast<HwlChipSettings&>(device.GetAdapter().Chip().Settings());
    const HwlChipSettings saved = chip;
    View* const views[] = {view, view, view};
    Hardware().SetShaderResources(BindStage::Pixel, 0, 3, views);
    Hardware().SetShaderResources(BindStage::Compute, 0, 2, views);
    Hardware().SetShaderResources(BindStage::Vertex, 0, 3, views);

    const struct {
        bool second;
        uint32_t slots;
        uint32_t readable;
        uint32_t added;
    } kCases[] = {
        {false, 32, 7, 0},
        {true, 32, 7, (3 + 2) * 2},
        {true, 32, 5, 3 + 2},
        {true, 2, 7, (2 + 2) * 2},
    };
    chip.secondViewDescriptors = false;
    ChunkEstimate plain;
    device.EstimateChunkSpace(1, plain);
    for (const auto& c : kCases) {
        chip.secondViewDescriptors = c.second;
        chip.resourceTableSlots = c.slots;
        chip.readableCompressionMask = c.readable;
        ChunkEstimate estimate;
        device.EstimateChunkSpace(1, estimate);
        const uint32_t refsPerView = (c.readable & 1) != 0 ? 3 : 2;
        const uint32_t plainRefsPerView = (saved.readableCompressionMask & 1) != 0 ? 3 : 2;
        EXPECT_EQ(estimate.allocations - 8 * refsPerView, plain.allocations - 8 * plainRefsPerView + c.added)
            << c.second << " " << c.slots << " " << c.readable;
        EXPECT_EQ(estimate.dwords, plain.dwords);
    }
    chip = saved;

    View* none[] = {nullptr, nullptr, nullptr};
    Hardware().SetShaderResources(BindStage::Pixel, 0, 3, none);
    Hardware().SetShaderResources(BindStage::Compute, 0, 2, none);
    Hardware().SetShaderResources(BindStage::Vertex, 0, 3, none);
}

// An output slot that is emptied gets zeros in the pixel stage's table of views; a colour target leaves the shader
// stages as they were.
TEST_F(ViewsTest, EmptyingAnOutputSlotZeroesItsDescriptorInThePixelTable) {
    View* rtv = RenderTargetView(Texture(4, 4, 1, 1), {0, 0, 1, 1});
    ASSERT_NE(rtv, nullptr);
    HwlDevice& device = Device();
    HwlDescriptorTables& tables = *device.DescriptorTables();
    const uint32_t kind = UnorderedAccessTableKind(ToUnderlying(DdiStage::Pixel));
    constexpr uint32_t kSlot = 2;
    const std::optional<uint32_t> offset = FillWithOnes(tables, kind, kSlot);
    ASSERT_TRUE(offset.has_value());
    const uint32_t initial = 0;
    Hardware().SetOutputViews(&rtv, &initial, kSlot, 1, 0, 0);
    device.ValidateState(false);
    EXPECT_EQ(tables.Shadow()[*offset], std::byte{0xFF});

    Hardware().SetOutputViews(nullptr, nullptr, 0, 0, kSlot, 1);
    EXPECT_EQ(device.ShaderState()->ChangeMask(), 0u);
    EXPECT_TRUE(HoldsZeros(tables, kind, *offset));
}

// A cleared subresource that no stage reads keeps its pending work until a view of it is flushed; one that a stage
// reads has it run at once.
TEST_F(ViewsTest, AClearRunsPendingWorkAtOnceOnlyForASubresourceThatIsRead) {
    DeviceResource* texture = Texture(4, 4, 1, 1);
    View* rtv = RenderTargetView(texture, {0, 0, 1, 1});
    View* srv = ShaderResourceView(texture, {0, 0, 1, 1});
    ASSERT_NE(rtv, nullptr);
    ASSERT_NE(srv, nullptr);
    Subresource& subresource = *texture->GetSubresource(0);
    const ClearRect part[] = {{0, 0, 2, 2}};

    const uint32_t runs = Counts().pendingRuns;
    Top(DeviceOp::ClearView).ClearView(rtv, &kRed, part, 1);
    EXPECT_EQ(Counts().pendingRuns, runs);
    EXPECT_TRUE(subresource.Flags() & Subresource::kPending);
    EXPECT_TRUE(texture->State() & DeviceResource::kPendingWork);
    srv->FlushPendingSubresources(1);
    EXPECT_EQ(Counts().pendingRuns, runs + 1);
    EXPECT_FALSE(subresource.Flags() & Subresource::kPending);

    Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &srv);
    const uint32_t bound = Counts().pendingRuns;
    Top(DeviceOp::ClearView).ClearView(rtv, &kRed, part, 1);
    EXPECT_EQ(Counts().pendingRuns, bound + 1);
    EXPECT_FALSE(subresource.Flags() & Subresource::kPending);
    View* none = nullptr;
    Hardware().SetShaderResources(BindStage::Pixel, 0, 1, &none);
}

// A packed video format viewed as four 8-bit channels holds two texels in each element.
TEST_F(ViewsTest, APackedVideoResourceSeenThroughAnOrdinaryFormatIsHalfAsWide) {
    DeviceResource* video = Create(ResourceKind::Texture2d, 16, 8, 1, 1, ddi::DxgiFormat::Yuy2, bind::kShaderResource);
    ASSERT_NE(video, nullptr);
    const SurfaceDesc& surface = *video->GetSurface(0);
    for (const auto& [format, halved] : {std::pair{kRgba8, true}, std::pair{ddi::DxgiFormat::Yuy2, false}}) {
        const ViewRequest request = Texture2dView(video, {0, 0, 1, 1}, format);
        View* view = Top(DeviceOp::CreateShaderResourceView).CreateShaderResourceView(&request, 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Record().format, format);
        const PlaneExtents extents = PlaneExtent(*view, surface);
        EXPECT_EQ(extents.width, halved ? surface.width / 2 : surface.width);
        EXPECT_EQ(extents.allocatedWidth, halved ? surface.allocatedWidth / 2 : surface.allocatedWidth);
        EXPECT_EQ(extents.height, surface.height);
        Top(DeviceOp::DestroyShaderResourceView).DestroyShaderResourceView(view);
    }
    Destroy(video);
}

// A present can mark its source's corner (red, or cyan when allocations lie at GPU virtual addresses), and can clear
// the source once it is shown.
TEST_F(ViewsTest, APresentMarksAndClearsItsSourceWhenAsked) {
    Hardware().GetAdapter().Chip().Settings().markPresentSource = true;
    DeviceResource* texture = Texture(8, 4, 1, 1);
    ASSERT_NE(texture, nullptr);
    const std::vector<uint32_t> pattern(32, 0x12345678u);
    Top(DeviceOp::UpdateSubresource).UpdateSubresource(texture, 0, nullptr, pattern.data(), 32, 128, 0);
    Kernel().TakePresents();
    const PresentRecord record = {.source = texture,
                                  .flags = PresentRecord::kFirstViewOnly | PresentRecord::kClearSource};
    ASSERT_EQ(Top(DeviceOp::Present).Present(&record), kOk);
    const std::vector<sim::KernelDriver::PresentedFrame> frames = Kernel().TakePresents();
    ASSERT_EQ(frames.size(), 1u);
    const SurfaceDesc& surface = texture->GetSubresource(0)->Surface();
    const uint32_t mark = Hardware().MemoryManager()->UsesGpuVa() ? 0x00FFFF00u : 0x000000FFu;
    for (uint32_t row = 0; row < 4; ++row) {
        std::vector<uint32_t> shown(8);
        std::memcpy(shown.data(), frames[0].contents.data() + surface.offset + row * surface.rowPitch, 32);
        EXPECT_EQ(shown, std::vector<uint32_t>(8, mark)) << row;
    }
    EXPECT_EQ(Texels(texture, 0), std::vector<uint32_t>(32, 0u));
}

TEST_F(ViewsTest, AccessStatesOnlyGrowTowardsBoth) {
    DeviceResource* texture = Texture(4, 4, 1, 1);
    ASSERT_NE(texture, nullptr);
    Subresource& subresource = *texture->GetSubresource(0);
    EXPECT_EQ(subresource.AccessState(), 0u);
    subresource.SetAccessState(Subresource::kAccessRead);
    EXPECT_EQ(subresource.AccessState(), Subresource::kAccessRead);
    subresource.SetAccessState(Subresource::kAccessRead);
    EXPECT_EQ(subresource.AccessState(), Subresource::kAccessRead);
    subresource.SetAccessState(Subresource::kAccessWritten);
    EXPECT_EQ(subresource.AccessState(), Subresource::kAccessBoth);
    subresource.SetAccessState(Subresource::kAccessWritten);
    EXPECT_EQ(subresource.AccessState(), Subresource::kAccessBoth);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

using DrawsTest = ViewsTest;

// What the draws wrote counts as written once a copy, resolve or present follows; a dispatch without a compute
// shader is no draw.
TEST_F(DrawsTest, DrawsMarkTheirOutputsWrittenWhenACopyFollows) {
    constexpr uint32_t kBinds = bind::kShaderResource | bind::kRenderTarget;
    DeviceResource* target = Texture(4, 4, 1, 1, kBinds);
    DeviceResource* from = Texture(4, 4, 1, 1, kBinds);
    DeviceResource* to = Texture(4, 4, 1, 1, kBinds);
    ASSERT_TRUE(target && from && to);
    View* rtv = RenderTargetView(target, {0, 0, 1, 1});
    ASSERT_NE(rtv, nullptr);
    Hardware().SetRenderTargets(&rtv, 1, 0, nullptr);
    const Subresource& written = *target->GetSubresource(0);
    ASSERT_EQ(written.GetClearState(), Subresource::ClearState::Untouched);

    Top(DeviceOp::Dispatch).Dispatch(1, 1, 1);
    Top(DeviceOp::CopyResource).CopyResource(to, from);
    EXPECT_EQ(written.GetClearState(), Subresource::ClearState::Untouched);

    Top(DeviceOp::Draw).Draw(3, 0);
    EXPECT_EQ(written.GetClearState(), Subresource::ClearState::Untouched);
    Top(DeviceOp::CopyResource).CopyResource(to, from);
    EXPECT_EQ(written.GetClearState(), Subresource::ClearState::Written);

    View* none = nullptr;
    Hardware().SetRenderTargets(&none, 0, 1, nullptr);
}

// Notifications about resources wait for the main buffer's next flush, and go with a resource that is destroyed
// before it.
TEST_F(DrawsTest, DeferredNotificationsRunAtTheMainFlushAndLeaveWithTheirResource) {
    constexpr auto kFormat = ddi::DxgiFormat::R8G8B8A8Unorm;
    DeviceResource* kept = Create(ResourceKind::Texture2d, 4, 4, 2, 1, kFormat, bind::kShaderResource);
    DeviceResource* gone = Create(ResourceKind::Texture2d, 4, 4, 1, 1, kFormat, bind::kShaderResource);
    ASSERT_TRUE(kept && gone);
    DeviceCmdBuf& main = *Hardware().CmdBuf(0);
    const size_t before = main.DeferredCount();
    Hardware().DeferResourceWork(*kept, Subresource::kWrittenNotification);
    Hardware().DeferResourceWork(*gone, Subresource::kUseNotification);
    EXPECT_EQ(main.DeferredCount(), before + 2);
    Destroy(gone);
    EXPECT_EQ(main.DeferredCount(), before + 1);

    kept->SetState(DeviceResource::kDeferredWork, true);
    const uint32_t runs = Counts().pendingRuns;
    EXPECT_EQ(kept->GetSubresource(1)->GetClearState(), Subresource::ClearState::Untouched);
    main.Flush(FlushReason::Main);
    EXPECT_EQ(main.DeferredCount(), 0u);
    EXPECT_EQ(Counts().pendingRuns, runs + 2);
    EXPECT_FALSE(kept->State() & DeviceResource::kDeferredWork);
    EXPECT_EQ(kept->GetSubresource(1)->GetClearState(), Subresource::ClearState::Written);
    Destroy(kept);
}

}  // namespace
}  // namespace yub
