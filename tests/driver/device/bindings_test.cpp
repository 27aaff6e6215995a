#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "driver/device/base/binding_state.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/query.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/usage_tracker.h"
#include "tests/driver/device/fake_device_fixture.h"

// The device's binding state as the setters change it through the top of the device's chain, with buffers whose
// memory lies in the simulated kernel-mode driver.
namespace yub {
namespace {

using Notes = std::vector<std::string>;

constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";
constexpr std::string_view kRedundancyFilterSetting = "30b905fce20588930ac3a4f2ebb41140b2c629bc";
constexpr std::string_view kFlushAfterDrawsSetting = "bc65b6a0600ebccae84817930a795a8630403f2a";

// Stand-ins for objects that the setters only store and compare.
template <typename T>
T* Object(uintptr_t id) {
    return reinterpret_cast<T*>(id * 64);
}

class BindingsTest : public test::FakeDeviceFixture {
protected:
    void Start(bool tracker = false, bool filter = true) {
        SetSetting("NUV", kUsageTrackerSetting, tracker ? "1" : "0");
        SetSetting("NUV", kRedundancyFilterSetting, filter ? "1" : "0");
        OpenWithFakes();
        device = &CreateDevice();
    }

    DeviceLayer& Top(DeviceOp op) const { return Entry(op); }

    DeviceResource* Buffer(uint32_t bytes = 256, bool dynamic = false, uint32_t extraPlacement = 0) {
        SubresourceExtent extent{};
        FillSubresourceExtents(1, 1, bytes, 1, 1, &extent);
        ResourceRequest request = {
            .extents = &extent,
            .kind = ResourceKind::Buffer,
            .placement = (dynamic ? placement::kDynamic : placement::kDefault) | extraPlacement,
            .bind = dynamic ? bind::kVertexBuffer
                            : bind::kVertexBuffer | bind::kIndexBuffer | bind::kConstantBuffer | bind::kStreamOutput,
            .cpuAccess = dynamic ? cpu_access::kWrite : 0u,
            .mipLevels = 1,
            .arraySize = 1,
            .format = ddi::DxgiFormat::Unknown,
            .sampleCount = 1};
        DeviceResource* buffer = Top(DeviceOp::CreateResource).CreateResource(&request);
        EXPECT_NE(buffer, nullptr);
        return buffer;
    }

    // A texture of 16 x 16 texels; subresource mips x slice + mip is that mip of that slice.
    DeviceResource* Texture(uint32_t mips, uint32_t slices) {
        std::vector<SubresourceExtent> extents(size_t{mips} * slices);
        FillSubresourceExtents(slices, mips, 16, 16, 1, extents.data());
        ResourceRequest request = {.extents = extents.data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kShaderResource,
                                   .mipLevels = mips,
                                   .arraySize = slices,
                                   .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                   .sampleCount = 1};
        DeviceResource* texture = Top(DeviceOp::CreateResource).CreateResource(&request);
        EXPECT_NE(texture, nullptr);
        return texture;
    }

    void Destroy(DeviceResource* resource) { Top(DeviceOp::DestroyResource).DestroyResource(resource); }

    // The notes since the last call.
    Notes Take() { return std::exchange(device->notes, {}); }

    test::FakeTracker& Tracker() const { return dynamic_cast<test::FakeTracker&>(*device->Tracker()); }
    const BindingState& State() const { return device->Bindings(); }

    test::FakeDevice* device = nullptr;
};

TEST_F(BindingsTest, FilterSkipsWhatIsAlreadyBound) {
    Start();
    DeviceLayer& top = Top(DeviceOp::SetPrimitiveTopology);
    top.SetPrimitiveTopology(4);
    top.SetPrimitiveTopology(4);
    top.SetInputLayout(Object<ElementLayout>(1));
    top.SetInputLayout(Object<ElementLayout>(1));
    // A null state is stored without a notification.
    top.SetRasterizerState(Object<RasterizerState>(1));
    top.SetRasterizerState(nullptr);
    const float factor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    top.SetBlendState(Object<BlendState>(1), factor, 0xF);
    top.SetBlendState(Object<BlendState>(1), factor, 0xF);
    top.SetBlendState(Object<BlendState>(1), factor, 0x7);
    top.SetDepthStencilState(Object<DepthStencilState>(1), 3);
    top.SetDepthStencilState(Object<DepthStencilState>(1), 3);
    // Hull and domain shaders are always applied; the others only when they change.
    for (int repeat = 0; repeat < 2; ++repeat) {
        top.SetShader(BindStage::Vertex, Object<DeviceChild>(1));
        top.SetShader(BindStage::Hull, Object<DeviceChild>(2));
    }
    EXPECT_EQ(Take(), (Notes{"topology", "layout", "rasterizer", "blend", "blend", "depth", "shader 0", "shader 1",
                             "shader 1"}));
    EXPECT_EQ(State().rasterizerState, nullptr);
    EXPECT_EQ(State().sampleMask, 0x7u);
}

// A device of the newest interface, whose features exceed the lower tiers, has every shader applied again.
TEST_F(BindingsTest, NewestDevicesApplyAnUnchangedShaderAgain) {
    SetSetting("NUV", kRedundancyFilterSetting, "1");
    OpenWithFakes();
    device = &CreateDevice(ddi::kInterfaceVersion12);
    DeviceLayer& top = Top(DeviceOp::SetVertexShader);
    top.SetShader(BindStage::Vertex, Object<DeviceChild>(1));
    top.SetShader(BindStage::Vertex, Object<DeviceChild>(1));
    top.SetPrimitiveTopology(4);
    top.SetPrimitiveTopology(4);
    EXPECT_EQ(Take(), (Notes{"shader 0", "shader 0", "topology"}));
}

TEST_F(BindingsTest, WithoutTheFilterEverythingIsApplied) {
    Start(false, false);
    DeviceLayer& top = Top(DeviceOp::SetPrimitiveTopology);
    top.SetPrimitiveTopology(4);
    top.SetPrimitiveTopology(4);
    top.SetShader(BindStage::Pixel, Object<DeviceChild>(1));
    top.SetShader(BindStage::Pixel, Object<DeviceChild>(1));
    EXPECT_EQ(Take(), (Notes{"topology", "topology", "shader 4", "shader 4"}));
}

TEST_F(BindingsTest, DirtyBitsSayWhatChanged) {
    Start();
    device->ClearDirtyWords();
    DeviceLayer& top = Top(DeviceOp::SetDomainSamplers);
    SamplerState* samplers[3] = {Object<SamplerState>(1), Object<SamplerState>(2), Object<SamplerState>(3)};
    top.SetSamplers(BindStage::Domain, 0, 3, samplers);
    EXPECT_EQ(device->DirtyWordA(), DirtyFlagsA(DirtyA::DomainSamplers));
    top.SetSamplers(BindStage::Compute, 0, 1, samplers);
    top.SetShader(BindStage::Compute, Object<DeviceChild>(1));
    EXPECT_EQ(device->DirtyWordB(), DirtyFlagsB({DirtyB::ComputeSamplers, DirtyB::ComputeShader}));

    // A null sampler is stored silently and leaves the count.
    SamplerState* none = nullptr;
    top.SetSamplers(BindStage::Domain, 5, 1, &none);
    EXPECT_EQ(State().Stage(BindStage::Domain).samplerCount, 3u);
    Take();
    top.SetSamplers(BindStage::Domain, 0, 1, &none);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(State().Stage(BindStage::Domain).samplers[0], nullptr);

    // Vertex buffers and the index buffer share one bit, and so do changed and cleared viewports.
    DeviceResource* buffer = Buffer();
    const uint32_t stride = 16;
    const uint32_t offset = 0;
    for (bool vertex : {true, false}) {
        device->ClearDirtyWords();
        vertex ? top.SetVertexBuffers(0, 1, &buffer, &stride, &offset) : top.SetIndexBuffer(buffer, 42, 0);
        EXPECT_EQ(device->DirtyWordA(), DirtyFlagsA(DirtyA::Buffers)) << vertex;
    }
    const Viewport viewport = {{0, 0, 8, 8, 0, 1}};
    for (uint32_t clear : {0u, 1u}) {
        device->ClearDirtyWords();
        top.SetViewports(1 - clear, clear, &viewport);
        EXPECT_EQ(device->DirtyWordA(), DirtyFlagsA(DirtyA::Viewports)) << clear;
    }
    EXPECT_EQ(device->DirtyWordB(), DirtyFlagsB());
    DeviceResource* const noBuffer = nullptr;
    top.SetVertexBuffers(0, 1, &noBuffer, &stride, &offset);
    top.SetIndexBuffer(nullptr, 0, 0);
    Destroy(buffer);

    // Dispatch preparation has the hardware layer write what is dirty, and only then.
    device->PrepareDispatch();
    EXPECT_EQ(device->stateEmissions, 1u);
    device->ClearDirtyWords();
    device->PrepareDispatch();
    EXPECT_EQ(device->stateEmissions, 1u);
}

TEST_F(BindingsTest, SavedStateIsIssuedAgainThroughTheFilter) {
    Start();
    DeviceResource* buffer = Buffer();
    DeviceLayer& top = Top(DeviceOp::SetPrimitiveTopology);
    top.SetPrimitiveTopology(4);
    top.SetShader(BindStage::Vertex, Object<DeviceChild>(1));
    top.SetShader(BindStage::Pixel, Object<DeviceChild>(2));
    SamplerState* samplers[2] = {Object<SamplerState>(1), Object<SamplerState>(2)};
    top.SetSamplers(BindStage::Geometry, 0, 2, samplers);
    const float factor[4] = {1, 1, 1, 1};
    top.SetBlendState(Object<BlendState>(1), factor, 0xF);
    top.SetConstantBuffers(BindStage::Compute, 1, 1, &buffer, nullptr, nullptr);
    top.SetIndexBuffer(buffer, 42, 8);
    Take();

    // Only the vertex shader.
    device->Device().ReapplyState(LayerKind::Marker, ToUnderlying(DirtyA::VertexShader), 0);
    EXPECT_EQ(Take(), Notes{"shader 0"});

    // The groups go out in their fixed order, whatever the order of the bits; the compute stage's come last. Arrays
    // go out whole from their first slot.
    const uint32_t state = ToUnderlying(DirtyA::Topology) | ToUnderlying(DirtyA::VertexShader) |
                           ToUnderlying(DirtyA::PixelShader) | ToUnderlying(DirtyA::GeometrySamplers) |
                           ToUnderlying(DirtyA::Blend) | ToUnderlying(DirtyA::Buffers);
    device->Device().ReapplyState(LayerKind::Hardware, state, ToUnderlying(DirtyB::ComputeConstants));
    EXPECT_EQ(Take(), (Notes{"blend", "sampler 3 0", "sampler 3 1", "index", "topology", "shader 4", "shader 0",
                             "constants 5 0", "constants 5 1"}));
    EXPECT_EQ(State().indexOffset, 8u);
    EXPECT_EQ(State().Stage(BindStage::Compute).constantBuffers[1].buffer, buffer);
    EXPECT_FALSE(device->IsReapplyingState());

    // Afterwards the filter is in force again.
    top.SetPrimitiveTopology(4);
    EXPECT_TRUE(Take().empty());
    top.SetIndexBuffer(nullptr, 0, 0);
    Destroy(buffer);
}

TEST_F(BindingsTest, ResetClearsTheStateAndIsNotOffered) {
    Start();
    DeviceLayer& top = Top(DeviceOp::SetPrimitiveTopology);
    top.SetPrimitiveTopology(4);
    const uint32_t instances[2] = {1, 2};
    top.SetShaderWithInterfaces(BindStage::Hull, Object<DeviceChild>(1), 2, instances, instances);
    top.SetAuxiliaryWord(7);
    top.SetDisplayModeSwitch(1);
    ASSERT_NE(device->DirtyWordA().Bits(), 0u);
    // No hardware layer resets itself, so the device says that it cannot, after clearing what it keeps.
    EXPECT_EQ(device->Reset(), kNotImpl);
    EXPECT_EQ(device->Auxiliary().word, 0u);
    EXPECT_EQ(device->DisplayModeSwitch(), 0u);
    EXPECT_EQ(State().topology, 0u);
    EXPECT_EQ(State().Stage(BindStage::Hull).shader, nullptr);
    EXPECT_EQ(State().Stage(BindStage::Hull).interfaces.instances, nullptr);
    EXPECT_EQ(device->DirtyWordA().Bits(), 0u);
    EXPECT_TRUE(device->IsStateValid());
}

// Every draw and dispatch counts towards the draw limit, at which the main buffer is flushed; a dispatch needs a
// compute shader and work in all three directions.
TEST_F(BindingsTest, DrawsFlushAtTheLimitAndDispatchesNeedAShaderAndWork) {
    SetSetting("NUV", kFlushAfterDrawsSetting, "2");
    Start();
    const test::FakeCmdBuf& main = device->Fake(0);
    const auto limitFlushes = [&] { return std::ranges::count(main.flushes, FlushReason::DrawLimit); };
    DeviceLayer& top = Top(DeviceOp::Draw);
    top.Draw(3, 0);
    EXPECT_EQ(limitFlushes(), 0);
    top.DrawIndexed(3, 0, 0);
    EXPECT_EQ(limitFlushes(), 1);
    top.Draw(3, 0);
    EXPECT_EQ(limitFlushes(), 1);

    top.Dispatch(1, 1, 1);
    top.SetShader(BindStage::Compute, Object<DeviceChild>(1));
    for (const auto& groups : {std::array{0u, 1u, 1u}, std::array{1u, 0u, 1u}, std::array{1u, 1u, 0u}}) {
        top.Dispatch(groups[0], groups[1], groups[2]);
    }
    EXPECT_EQ(limitFlushes(), 1);
    top.Dispatch(2, 1, 1);
    EXPECT_EQ(device->draws, (std::vector{DrawKind::Draw, DrawKind::DrawIndexed, DrawKind::Draw, DrawKind::Dispatch}));
    EXPECT_EQ(limitFlushes(), 2);
}

// When the hardware layer answers a presented view with a result of its own, that result stands for the runtime's:
// the runtime is not called, and the present reports it, whatever the flags ask.
TEST_F(BindingsTest, APresentReportsTheHardwareLayersOwnAnswer) {
    Start();
    DeviceResource* texture = Texture(1, 2);
    ASSERT_NE(texture, nullptr);
    constexpr HResult kOwnAnswer = static_cast<HResult>(0x887A0001);
    device->presentAnswer = kOwnAnswer;
    DeviceLayer& top = Top(DeviceOp::Present);
    for (const uint32_t flags : {0u, PresentRecord::kSecondViewOnly, PresentRecord::kNoRuntimeCall}) {
        device->presentedViews.clear();
        const PresentRecord record = {.source = texture, .flags = flags};
        EXPECT_EQ(top.Present(&record), kOwnAnswer) << flags;
        // A source of two slices shows both unless one is chosen.
        const std::vector<Subresource*> views =
            flags == PresentRecord::kSecondViewOnly
                ? std::vector{texture->GetSubresource(1)}
                : std::vector{texture->GetSubresource(0), texture->GetSubresource(1)};
        EXPECT_EQ(device->presentedViews, views) << flags;
    }
    DeviceResource* sources[] = {texture, texture};
    const PresentRecord many = {.flags = 0, .sources = sources, .sourceCount = 2};
    EXPECT_EQ(top.Present(&many), kOwnAnswer);

    // With no answer of its own and no runtime call, nothing sets the result.
    device->presentAnswer = kOk;
    const PresentRecord quiet = {.source = texture, .flags = PresentRecord::kNoRuntimeCall};
    EXPECT_EQ(top.Present(&quiet), kFail);
    Destroy(texture);
}

// A region copy reaches the hardware layer with its boxes in the units of each side: a block-compressed side counts in
// blocks of 4 x 4 texels, a format of two texels per element in whole pairs; within one subresource the boxes are
// marked as overlapping unless they only touch; without a condition object no copy is conditional.
TEST_F(BindingsTest, ARegionCopyReachesTheHardwareInTheUnitsOfEachSide) {
    Start();
    const auto make = [&](ddi::DxgiFormat format, uint32_t size) {
        SubresourceExtent extent{};
        FillSubresourceExtents(1, 1, size, size, 1, &extent);
        ResourceRequest request = {.extents = &extent,
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kShaderResource,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = format,
                                   .sampleCount = 1};
        DeviceResource* texture = Top(DeviceOp::CreateResource).CreateResource(&request);
        EXPECT_NE(texture, nullptr) << ToUnderlying(format);
        return texture;
    };
    constexpr auto kBlocks = ddi::DxgiFormat{71};  // BC1, eight bytes a block
    constexpr auto kEight = ddi::DxgiFormat{17};   // R32G32_UINT, eight bytes a texel
    constexpr auto kPairs = ddi::DxgiFormat{68};   // R8G8_B8G8, two texels an element
    DeviceResource* blocks = make(kBlocks, 16);
    DeviceResource* eight = make(kEight, 16);
    DeviceResource* pairs = make(kPairs, 16);
    DeviceResource* plain = make(ddi::DxgiFormat::R8G8B8A8Unorm, 16);
    ASSERT_TRUE(blocks && eight && pairs && plain);

    struct Case {
        const char* name;
        DeviceResource* to;
        uint32_t x, y;
        DeviceResource* from;
        ddi::Box box;
        ddi::Box destination, source;
        bool overlapping;
    };
    const Case cases[] = {
        {"blocks into texels", eight, 1, 0, blocks, {4, 0, 0, 8, 8, 1}, {1, 0, 0, 2, 2, 1}, {1, 0, 0, 2, 2, 1}, false},
        {"texels into blocks", blocks, 4, 4, eight, {1, 0, 0, 2, 2, 1}, {1, 1, 0, 2, 3, 1}, {1, 0, 0, 2, 2, 1}, false},
        {"odd width of pairs", pairs, 0, 0, pairs, {6, 6, 0, 9, 7, 1}, {0, 0, 0, 4, 1, 1}, {6, 6, 0, 10, 7, 1}, false},
        {"overlapping", plain, 2, 1, plain, {0, 0, 0, 4, 4, 1}, {2, 1, 0, 6, 5, 1}, {0, 0, 0, 4, 4, 1}, true},
        {"touching", plain, 4, 0, plain, {0, 0, 0, 4, 4, 1}, {4, 0, 0, 8, 4, 1}, {0, 0, 0, 4, 4, 1}, false},
    };
    for (const Case& c : cases) {
        device->copies.clear();
        Top(DeviceOp::CopyTextureRegion).CopyTextureRegion(c.to, 0, c.x, c.y, 0, c.from, 0, &c.box);
        ASSERT_EQ(device->copies.size(), 1u) << c.name;
        const CopyDesc& copy = device->copies[0];
        EXPECT_EQ(copy.destinationBox, c.destination) << c.name;
        EXPECT_EQ(copy.sourceBox, c.source) << c.name;
        EXPECT_EQ((copy.flags & CopyDesc::kOverlapping) != 0, c.overlapping) << c.name;
        EXPECT_EQ(copy.flags & CopyDesc::kConditional, 0u) << c.name;
        EXPECT_EQ(copy.flags & CopyDesc::kRegularPath, CopyDesc::kRegularPath) << c.name;
        EXPECT_EQ(copy.word, 1u) << c.name;
    }
    for (DeviceResource* texture : {blocks, eight, pairs, plain}) {
        Destroy(texture);
    }
}

// Each present waits for the main buffer's work of an earlier present: as many presents back as the setting says, but
// never more than three.
TEST_F(BindingsTest, APresentWaitsForTheWorkOfAtMostThreePresentsBefore) {
    constexpr std::string_view kFramesInFlightSetting = "53349454bec3a626e551f5e8f5e36bcc89611a65";
    for (const auto& [frames, back] : {std::pair{"1", 1u}, std::pair{"2", 2u}, std::pair{"5", 3u}}) {
        device_.reset();
        SetSetting("NUV", kFramesInFlightSetting, frames);
        Start();
        DeviceResource* texture = Texture(1, 1);
        ASSERT_NE(texture, nullptr);
        test::FakeCmdBuf& main = device->Fake(0);
        const PresentRecord record = {.source = texture, .flags = PresentRecord::kNoRuntimeCall};
        std::vector<uint32_t> presented;
        for (uint32_t present = 0; present < 6; ++present) {
            main.lookedUp.clear();
            Top(DeviceOp::Present).Present(&record);
            if (present >= back) {
                ASSERT_FALSE(main.lookedUp.empty()) << frames << " " << present;
                EXPECT_EQ(main.lookedUp.back(), presented[present - back] & 0xFFFF) << frames << " " << present;
            }
            presented.push_back(main.RecordingId());
        }
        Destroy(texture);
    }
}

// A resource of the runtime's that cannot be made is reported to the runtime, unless it is one that needs a backing
// object, whose failure the runtime does not hear of; a resource that the device makes for itself is never reported.
TEST_F(BindingsTest, OnlyTheRuntimesResourcesReportTheirFailure) {
    Start();
    int runtimeResource = 0;
    struct Case {
        const char* name;
        uint32_t misc;
        bool internal;
        bool reported;
    };
    const Case cases[] = {
        {"the runtime's", 0, false, true},
        {"needs a backing object", resource_flag::kNeedsBacking, false, false},
        {"the device's own", 0, true, false},
    };
    for (const Case& c : cases) {
        SubresourceExtent extent{};
        FillSubresourceExtents(1, 1, 16, 16, 1, &extent);
        ResourceRequest request = {.extents = &extent,
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kShaderResource,
                                   .miscFlags = c.misc,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                   .sampleCount = 1};
        request.runtimeResource.pointer = &runtimeResource;
        DeviceResource* made = nullptr;
        {
            platform::FailedAllocation failure(0);
            made = c.internal ? device->CreateResourceFromDesc(&request)
                              : Top(DeviceOp::CreateResource).CreateResource(&request);
            EXPECT_TRUE(failure.Happened()) << c.name;
        }
        EXPECT_EQ(made, nullptr) << c.name;
        const std::vector<HResult> errors = device_->TakeErrors();
        EXPECT_EQ(errors.size(), c.reported ? 1u : 0u) << c.name;
        EXPECT_TRUE(std::ranges::all_of(errors, [](HResult error) { return Failed(error); })) << c.name;
    }
}

// A staged resource is mapped through its staging copy, made at the first map. A map that discards finds nothing worth
// copying in; any other map copies the subresource in first, and every unmap copies it back, whole and by the regular
// path.
TEST_F(BindingsTest, AStagedMapCopiesInUnlessItDiscardsAndAlwaysCopiesBack) {
    Start();
    DeviceResource* texture = Texture(1, 1);
    ASSERT_NE(texture, nullptr);
    texture->SetState(DeviceResource::kStaged, true);
    DeviceLayer& top = Top(DeviceOp::MapSubresource);
    MappedSubresource mapping{};
    top.MapSubresource(texture, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
    DeviceResource* staging = texture->CompanionOf(DeviceResource::Companion::Staging);
    ASSERT_NE(staging, nullptr);
    EXPECT_NE(mapping.data, nullptr);
    EXPECT_TRUE(device->copies.empty()) << "a discarding map copied the old contents in";
    top.Unmap(texture, 0);
    top.MapSubresource(texture, 0, ToUnderlying(MapType::Read), 0, &mapping);
    EXPECT_EQ(texture->CompanionOf(DeviceResource::Companion::Staging), staging) << "made once";
    top.Unmap(texture, 0);
    ASSERT_EQ(device->copies.size(), 3u);
    const ddi::Box whole = {0, 0, 0, 16, 16, 1};
    const std::pair<Subresource*, Subresource*> directions[] = {
        {texture->GetSubresource(0), staging->GetSubresource(0)},
        {staging->GetSubresource(0), texture->GetSubresource(0)},
        {texture->GetSubresource(0), staging->GetSubresource(0)}};
    for (size_t index = 0; index < 3; ++index) {
        const CopyDesc& copy = device->copies[index];
        EXPECT_EQ(copy.destination, directions[index].first) << index;
        EXPECT_EQ(copy.source, directions[index].second) << index;
        EXPECT_EQ(copy.destinationBox, whole) << index;
        EXPECT_EQ(copy.sourceBox, whole) << index;
        EXPECT_EQ(copy.flags, CopyDesc::kRegularPath) << index;
        EXPECT_EQ(copy.word, 1u) << index;
    }
    Destroy(texture);
}

// A resource that the device makes for itself takes its kind from its format and its first extent, counts of 0 as 1,
// and, bound to nothing, the staging placement.
TEST_F(BindingsTest, AnInternalResourceTakesItsKindFromItsFormatAndDepth) {
    Start();
    struct Case {
        const char* name;
        ddi::DxgiFormat format;
        uint32_t depth;
        uint32_t bind;
        ResourceKind kind;
        bool staging;
    };
    const Case cases[] = {
        {"no format", ddi::DxgiFormat::Unknown, 1, bind::kShaderResource, ResourceKind::Buffer, false},
        {"flat", ddi::DxgiFormat::R8G8B8A8Unorm, 1, bind::kShaderResource, ResourceKind::Texture2d, false},
        {"deep", ddi::DxgiFormat::R8G8B8A8Unorm, 2, bind::kShaderResource, ResourceKind::Texture3d, false},
        {"bound to nothing", ddi::DxgiFormat::R8G8B8A8Unorm, 1, 0, ResourceKind::Texture2d, true},
    };
    for (const Case& c : cases) {
        SubresourceExtent extent{};
        FillSubresourceExtents(1, 1, 16, 16, c.depth, &extent);
        const ResourceRequest request = {.extents = &extent,
                                         .kind = ResourceKind::Cube,
                                         .placement = placement::kDefault,
                                         .bind = c.bind,
                                         .format = c.format};
        DeviceResource* made = device->CreateResourceFromDesc(&request);
        ASSERT_NE(made, nullptr) << c.name;
        const ResourceDescription& description = made->Description();
        EXPECT_EQ(description.kind, c.kind) << c.name;
        EXPECT_EQ((description.placement & placement::kStaging) != 0, c.staging) << c.name;
        EXPECT_EQ(description.mipLevels, 1u) << c.name;
        EXPECT_EQ(description.arraySize, 1u) << c.name;
        EXPECT_EQ(description.sampleCount, 1u) << c.name;
        Destroy(made);
    }
}

// A whole-resource copy copies each subresource that both resources have, whole; a destination with fewer
// subresources than the source takes only its own.
TEST_F(BindingsTest, AWholeResourceCopyTakesTheSubresourcesThatBothHave) {
    Start();
    DeviceResource* three = Texture(3, 1);
    DeviceResource* one = Texture(1, 1);
    ASSERT_TRUE(three && one);
    DeviceLayer& top = Top(DeviceOp::CopyResource);
    top.CopyResource(one, three);
    ASSERT_EQ(device->copies.size(), 1u);
    EXPECT_EQ(device->copies[0].destination, one->GetSubresource(0));
    EXPECT_EQ(device->copies[0].source, three->GetSubresource(0));
    device->copies.clear();
    DeviceResource* other = Texture(3, 1);
    ASSERT_NE(other, nullptr);
    top.CopyResource(other, three);
    ASSERT_EQ(device->copies.size(), 3u);
    const uint32_t sizes[] = {16, 8, 4};
    for (uint32_t index = 0; index < 3; ++index) {
        const CopyDesc& copy = device->copies[index];
        EXPECT_EQ(copy.destination, other->GetSubresource(index)) << index;
        EXPECT_EQ(copy.source, three->GetSubresource(index)) << index;
        const ddi::Box whole = {0, 0, 0, sizes[index], sizes[index], 1};
        EXPECT_EQ(copy.destinationBox, whole) << index;
        EXPECT_EQ(copy.sourceBox, whole) << index;
    }
    for (DeviceResource* texture : {three, one, other}) {
        Destroy(texture);
    }
}

TEST_F(BindingsTest, RasterisingAndBoundSubresources) {
    Start();
    EXPECT_FALSE(device->IsRasterizing());
    DepthStencilStateDesc desc{};
    desc.stencilEnable = 1;
    DepthStencilState depth(*device);
    ASSERT_EQ(depth.Init(desc, {}), kOk);
    DeviceLayer& top = Top(DeviceOp::SetDepthStencilState);
    top.SetDepthStencilState(&depth, 0);
    EXPECT_TRUE(device->IsRasterizing());
    top.SetDepthStencilState(nullptr, 0);
    top.SetShader(BindStage::Pixel, Object<DeviceChild>(1));
    EXPECT_TRUE(device->IsRasterizing());

    // A geometry shader that rasterises no stream keeps every draw from the rasteriser.
    struct StreamOnly final : StreamOutputShader {
        using StreamOutputShader::StreamOutputShader;
        int32_t BuildHardwareShader() override { return 1; }
    };
    const StreamOutputDesc::Entry entry = {.slot = 0, .registerWord = 0, .mask = 0xF};
    StreamOutputDesc declaration = {.entryCount = 1, .strides = {16}, .strideCount = 1, .entries = &entry};
    for (uint32_t stream : {0u, StreamOutputDesc::kNoRasterizedStream}) {
        declaration.rasterizedStream = stream;
        StreamOnly geometry(*device);
        ASSERT_EQ(geometry.Init(ShaderCreateDesc{}, &declaration, {}), kOk);
        top.SetShader(BindStage::Geometry, &geometry);
        EXPECT_EQ(device->IsRasterizing(), stream == 0);
        top.SetShader(BindStage::Geometry, nullptr);
    }
    top.SetShader(BindStage::Pixel, nullptr);

    // Buffers are bound through their first subresource, by the stages that draws read.
    DeviceResource* buffer = Buffer();
    const Subresource& first = *buffer->GetSubresource(0);
    EXPECT_FALSE(device->IsSubresourceBound(first));
    const std::pair<BindStage, bool> stages[] = {
        {BindStage::Hull, false}, {BindStage::Compute, false}, {BindStage::Geometry, true}, {BindStage::Pixel, true}};
    DeviceResource* none = nullptr;
    for (auto [stage, read] : stages) {
        top.SetConstantBuffers(stage, 3, 1, &buffer, nullptr, nullptr);
        EXPECT_EQ(device->IsSubresourceBound(first), read) << ToUnderlying(stage);
        top.SetConstantBuffers(stage, 3, 1, &none, nullptr, nullptr);
    }
    top.SetIndexBuffer(buffer, 42, 0);
    EXPECT_TRUE(device->IsSubresourceBound(first));
    top.SetIndexBuffer(nullptr, 0, 0);
    DeviceResource* buffers[2] = {nullptr, buffer};
    top.SetVertexBuffers(0, 2, buffers, nullptr, nullptr);
    EXPECT_TRUE(device->IsSubresourceBound(first));
    DeviceResource* cleared[2] = {};
    top.SetVertexBuffers(0, 2, cleared, nullptr, nullptr);
    EXPECT_FALSE(device->IsSubresourceBound(first));
    Destroy(buffer);
}

TEST_F(BindingsTest, ViewportsAndScissors) {
    Start();
    DeviceLayer& top = Top(DeviceOp::SetViewports);
    Viewport viewports[3] = {{{0, 0, 64, 64, 0, 1}}, {{0, 0, 32, 32, 0, 1}}, {{1, 1, 8, 8, 0, 1}}};
    top.SetViewports(1, 0, viewports);
    Take();
    // The first is unchanged; three entries to clear that are zero already need no notification.
    top.SetViewports(3, 3, viewports);
    EXPECT_EQ(Take(), Notes{"viewports 1 2"});
    top.SetViewports(1, 2, viewports);
    EXPECT_EQ(Take(), Notes{"cleared 1 2"});
    EXPECT_EQ(State().viewportCount, 1u);

    ScissorRect rects[2] = {{{0, 0, 4, 4}}, {{0, 0, 8, 8}}};
    top.SetScissorRects(2, 0, rects);
    top.SetScissorRects(1, 0, rects);
    EXPECT_EQ(Take(), (Notes{"scissor 0", "scissor 1", "scissor 0"}));
    EXPECT_EQ(State().scissorCount, 2u);
}

TEST_F(BindingsTest, InterfaceListsGrowAndAreReused) {
    Start();
    DeviceLayer& top = Top(DeviceOp::SetPixelShaderWithInterfaces);
    const uint32_t instances[4] = {1, 2, 3, 4};
    const uint32_t second[4] = {5, 6, 7, 8};
    top.SetShaderWithInterfaces(BindStage::Pixel, Object<DeviceChild>(1), 4, instances, second);
    const InterfaceList& list = State().Stage(BindStage::Pixel).interfaces;
    const uint32_t* arrays = list.instances;
    EXPECT_EQ(list.count, 4u);
    EXPECT_EQ(list.second[3], 8u);
    top.SetShaderWithInterfaces(BindStage::Pixel, Object<DeviceChild>(1), 2, second, instances);
    EXPECT_EQ(list.instances, arrays);
    EXPECT_EQ(list.capacity, 4u);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.instances[1], 6u);
    top.SetShader(BindStage::Pixel, Object<DeviceChild>(2));
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(Take(), (Notes{"shader 4", "shader 4", "shader 4"}));
}

TEST_F(BindingsTest, BuffersAreBoundCountedAndTrimmed) {
    Start();
    DeviceResource* first = Buffer();
    DeviceResource* second = Buffer();
    DeviceLayer& top = Top(DeviceOp::SetVertexBuffers);
    DeviceResource* buffers[4] = {first, nullptr, nullptr, second};
    const uint32_t strides[4] = {16, 0, 0, 32};
    top.SetVertexBuffers(0, 4, buffers, strides, nullptr);
    EXPECT_EQ(Take(), (Notes{"vertex 0", "vertex 3"}));
    EXPECT_EQ(State().vertexBufferCount, 4u);
    // Constant buffers without ranges take the whole buffer.
    top.SetConstantBuffers(BindStage::Geometry, 2, 1, &second, nullptr, nullptr);
    EXPECT_EQ(State().Stage(BindStage::Geometry).constantBuffers[2].constantCount, 4096u);
    top.SetIndexBuffer(first, 42, 0);
    EXPECT_TRUE(State().indexBufferSet);

    DeviceResource* none[4] = {};
    top.SetVertexBuffers(0, 4, none, nullptr, nullptr);
    device->TrimBindings();
    // A vertex-buffer count of one stays.
    EXPECT_EQ(State().vertexBufferCount, 1u);
    EXPECT_EQ(State().Stage(BindStage::Geometry).constantBufferCount, 3u);
    top.SetConstantBuffers(BindStage::Geometry, 2, 1, none, nullptr, nullptr);
    device->TrimBindings();
    EXPECT_EQ(State().Stage(BindStage::Geometry).constantBufferCount, 0u);
    Destroy(first);
    Destroy(second);
}

// The trims reach the hull and domain stages from the 11.0 features on, and compute there or, on an 11.0 interface
// below them, where the adapter offers compute (as this one does).
TEST_F(BindingsTest, TrimsReachTheStagesThatTheInterfaceHas) {
    constexpr uint32_t kVersion10_1 = 0xA0002;
    constexpr uint32_t kVersion11_2 = 0xB0010;
    // Create flags whose tier field asks for the 11.0 features.
    constexpr uint32_t kTier11_0Flags = 0x4;
    struct Case {
        uint32_t version;
        uint32_t flags;
        bool hullTrimmed;
        bool computeTrimmed;
    };
    const Case cases[] = {
        {kVersion10_1, 0, false, false}, {kVersion11_2, 0, false, true}, {kVersion11_2, kTier11_0Flags, true, true}};
    OpenWithFakes();
    for (const Case& c : cases) {
        device_.emplace(*runtimeAdapter);
        ASSERT_EQ(device_->Create(c.version, c.flags), kOk);
        device = &dynamic_cast<test::FakeDevice&>(*DdiDevice::From(device_->Handle()).Hardware());
        DeviceResource* buffer = Buffer();
        DeviceResource* none = nullptr;
        DeviceLayer& top = Top(DeviceOp::SetVertexConstantBuffers);
        for (BindStage stage : {BindStage::Vertex, BindStage::Hull, BindStage::Compute}) {
            top.SetConstantBuffers(stage, 2, 1, &buffer, nullptr, nullptr);
            top.SetConstantBuffers(stage, 2, 1, &none, nullptr, nullptr);
        }
        device->TrimBindings();
        const std::string where = std::to_string(c.version) + " " + std::to_string(c.flags);
        EXPECT_EQ(State().Stage(BindStage::Vertex).constantBufferCount, 0u) << where;
        EXPECT_EQ(State().Stage(BindStage::Hull).constantBufferCount, c.hullTrimmed ? 0u : 3u) << where;
        EXPECT_EQ(State().Stage(BindStage::Compute).constantBufferCount, c.computeTrimmed ? 0u : 3u) << where;
        Destroy(buffer);
    }
}

TEST_F(BindingsTest, ReplacedMemoryIsBoundAgain) {
    Start();
    DeviceResource* buffer = Buffer();
    DeviceResource* other = Buffer();
    DeviceLayer& top = Top(DeviceOp::SetVertexBuffers);
    DeviceResource* buffers[4] = {buffer, other, nullptr, buffer};
    top.SetVertexBuffers(0, 4, buffers, nullptr, nullptr);
    top.SetConstantBuffers(BindStage::Hull, 0, 1, &buffer, nullptr, nullptr);
    top.SetStreamOutTargets(1, 0, &other, nullptr);
    Take();
    device->RebindResource(*buffer);
    // By-value bindings are only told again; stream output is applied again, through the filter.
    EXPECT_EQ(Take(), (Notes{"vertex 0", "vertex 3", "constants 1 0"}));
    device->RebindResource(*other);
    EXPECT_EQ(Take(), (Notes{"vertex 1", "stream 0"}));
    // New memory for a discarding write is bound again as well; without the rename flag nothing changes.
    const RenameRecord keep = {};
    Top(DeviceOp::RenameIfDiscard).RenameIfDiscard(buffer, 0, &keep);
    EXPECT_TRUE(Take().empty());
    const RenameRecord rename = {.flags = RenameRecord::kRename};
    Top(DeviceOp::RenameIfDiscard).RenameIfDiscard(buffer, 0, &rename);
    EXPECT_EQ(Take(), (Notes{"vertex 0", "vertex 3", "constants 1 0"}));
    EXPECT_EQ(State().vertexBuffers[3].buffer, buffer);
    EXPECT_TRUE(device->IsRedundancyFilterOn());
    Destroy(buffer);
    Destroy(other);
}

// A write-discard map moves a dynamic buffer to fresh memory: the bindings that held the old address are written
// again, once for each move.
TEST_F(BindingsTest, AWriteDiscardMapBindsTheMovedBufferAgain) {
    Start();
    DeviceResource* buffer = Buffer(256, true);
    ASSERT_NE(buffer, nullptr);
    DeviceResource* buffers[2] = {nullptr, buffer};
    Top(DeviceOp::SetVertexBuffers).SetVertexBuffers(0, 2, buffers, nullptr, nullptr);
    Subresource& subresource = *buffer->GetSubresource(0);
    for (int map = 0; map < 3; ++map) {
        Take();
        const uint64_t before = subresource.GpuAddress();
        MappedSubresource mapping{};
        Top(DeviceOp::MapSubresource).MapSubresource(buffer, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
        ASSERT_NE(mapping.data, nullptr);
        Top(DeviceOp::Unmap).Unmap(buffer, 0);
        EXPECT_NE(subresource.GpuAddress(), before) << map;
        EXPECT_EQ(Take(), (Notes{"vertex 1"})) << map;
    }
    // A map that keeps the memory binds nothing again.
    MappedSubresource mapping{};
    Top(DeviceOp::MapSubresource).MapSubresource(buffer, 0, ToUnderlying(MapType::WriteNoOverwrite), 0, &mapping);
    Top(DeviceOp::Unmap).Unmap(buffer, 0);
    EXPECT_TRUE(Take().empty());
    Destroy(buffer);
}

// Target memory counts toward the device's committed size while a subresource owns it; one that only borrows the
// memory gives nothing back when it lets go.
TEST_F(BindingsTest, OnlyAnOwningReleaseGivesBackCommittedMemory) {
    Start();
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, 4096, 1, 1, &extent);
    ResourceRequest request = {.extents = &extent,
                               .kind = ResourceKind::Buffer,
                               .placement = placement::kDefault,
                               .bind = bind::kRenderTarget,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::Unknown,
                               .sampleCount = 1};
    const uint64_t empty = device->VideoMemoryKb();
    DeviceResource* target = Top(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(target, nullptr);
    Subresource& owner = *target->GetSubresource(0);
    ASSERT_TRUE(owner.Flags() & Subresource::kOwnsAllocation);
    const uint64_t charged = device->VideoMemoryKb();
    EXPECT_GT(charged, empty);
    Subresource borrower(*target);
    borrower.SetAllocation(owner.Allocation());
    borrower.Release();
    EXPECT_EQ(device->VideoMemoryKb(), charged);
    owner.Release();
    EXPECT_EQ(device->VideoMemoryKb(), empty);
    Destroy(target);
}

// Processor-cached memory is written in place: a write-discard map of it neither moves nor binds anything again.
TEST_F(BindingsTest, AWriteDiscardMapOfCachedMemoryKeepsItsAddress) {
    Start();
    DeviceResource* buffer = Buffer(256, true, placement::kCpuCached);
    ASSERT_NE(buffer, nullptr);
    DeviceResource* buffers[1] = {buffer};
    Top(DeviceOp::SetVertexBuffers).SetVertexBuffers(0, 1, buffers, nullptr, nullptr);
    Take();
    const uint64_t before = buffer->GetSubresource(0)->GpuAddress();
    MappedSubresource mapping{};
    Top(DeviceOp::MapSubresource).MapSubresource(buffer, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
    ASSERT_NE(mapping.data, nullptr);
    Top(DeviceOp::Unmap).Unmap(buffer, 0);
    EXPECT_EQ(buffer->GetSubresource(0)->GpuAddress(), before);
    EXPECT_TRUE(Take().empty());
    Destroy(buffer);
}

TEST_F(BindingsTest, StreamOutputTargetsKeepTheirOffsetsOnlyWhenFiltered) {
    Start();
    DeviceResource* buffer = Buffer();
    DeviceLayer& top = Top(DeviceOp::SetStreamOutTargets);
    const uint32_t offsets[1] = {0};
    const uint32_t keep[1] = {0xFFFFFFFF};
    top.SetStreamOutTargets(1, 0, &buffer, offsets);
    top.SetStreamOutTargets(1, 0, &buffer, keep);
    EXPECT_EQ(State().streamOutTargets[0].offset, 0u);
    top.SetStreamOutTargets(0, 2, nullptr, nullptr);
    EXPECT_EQ(Take(), (Notes{"stream 0", "stream 0"}));
    EXPECT_EQ(State().streamOutTargets[0].buffer, nullptr);
    Destroy(buffer);
}

TEST_F(BindingsTest, DestroyingABoundResourceUnbindsIt) {
    Start(true);
    DeviceResource* doomed = Buffer();
    DeviceResource* kept = Buffer();
    DeviceLayer& top = Top(DeviceOp::SetVertexBuffers);
    DeviceResource* buffers[2] = {kept, doomed};
    top.SetVertexBuffers(2, 2, buffers, nullptr, nullptr);
    top.SetIndexBuffer(doomed, 42, 0);
    top.SetConstantBuffers(BindStage::Pixel, 1, 1, &doomed, nullptr, nullptr);
    top.SetStreamOutTargets(1, 0, &doomed, nullptr);
    const Subresource* first = doomed->GetSubresource(0);
    Tracker().calls.clear();
    Take();

    Destroy(doomed);
    EXPECT_EQ(State().vertexBuffers[3].buffer, nullptr);
    EXPECT_EQ(State().vertexBuffers[2].buffer, kept);
    EXPECT_EQ(State().indexBuffer, nullptr);
    EXPECT_EQ(State().Stage(BindStage::Pixel).constantBuffers[1].buffer, nullptr);
    EXPECT_EQ(State().streamOutTargets[0].buffer, nullptr);
    // The tracker and the hardware layer heard of every use that ended.
    using Call = test::FakeTracker::Call;
    const UsageKind pixelConstants = static_cast<UsageKind>(ToUnderlying(UsageKind::StageConstants) + 4);
    EXPECT_EQ(Tracker().calls, (std::vector<Call>{{first, UsageKind::VertexBuffer, 3, false},
                                                  {first, UsageKind::IndexBuffer, 0, false},
                                                  {first, pixelConstants, 1, false},
                                                  {first, UsageKind::StreamOutput, 0, false}}));
    EXPECT_EQ(Take(), (Notes{"vertex 3", "index", "constants 4 1", "stream 0"}));
    // Only the buffer that stays is still queued.
    ASSERT_EQ(Tracker().QueuedSubresources().Count(), 1u);
    EXPECT_EQ(*Tracker().QueuedSubresources().begin(), kept->GetSubresource(0));

    // Binding over the old slots touches nothing of the freed resource.
    DeviceResource* again = Buffer();
    top.SetVertexBuffers(3, 1, &again, nullptr, nullptr);
    top.SetIndexBuffer(again, 42, 0);
    Destroy(again);
    Destroy(kept);
}

TEST_F(BindingsTest, TrackerQueuesAndResolvesTheUsesOfBuffers) {
    Start(true);
    DeviceResource* buffer = Buffer();
    Subresource& first = *buffer->GetSubresource(0);
    DeviceLayer& top = Top(DeviceOp::SetVertexBuffers);
    top.SetVertexBuffers(0, 1, &buffer, nullptr, nullptr);
    // The use needs a state that the subresource does not have, so it waits to be resolved; once.
    top.SetVertexBuffers(1, 1, &buffer, nullptr, nullptr);
    UsageTracker& tracker = Tracker();
    EXPECT_EQ(tracker.QueuedSubresources().Count(), 1u);
    EXPECT_TRUE(first.Usage()->queued);

    Tracker().holdBack.insert(&first);
    tracker.ResolvePending();
    EXPECT_EQ(tracker.QueuedSubresources().Count(), 1u);
    Tracker().holdBack.clear();
    tracker.ResolvePending();
    EXPECT_TRUE(tracker.QueuedSubresources().Empty());
    EXPECT_FALSE(first.Usage()->queued);
    EXPECT_EQ(first.Usage()->current, test::FakeTracker::Bit(UsageKind::VertexBuffer));
    // Resolving empty queues does nothing.
    Tracker().resolved.clear();
    tracker.ResolvePending();
    EXPECT_TRUE(Tracker().resolved.empty());

    // A record that goes while queued leaves its queue.
    top.SetIndexBuffer(buffer, 42, 0);
    EXPECT_EQ(tracker.QueuedSubresources().Count(), 1u);
    Destroy(buffer);
    EXPECT_TRUE(tracker.QueuedSubresources().Empty());
}

TEST_F(BindingsTest, BatchOfUsesIsResolvedAtOnce) {
    Start(true);
    DeviceResource* buffer = Buffer();
    Subresource* first = buffer->GetSubresource(0);
    const UsageBatchEntry entries[3] = {{first, 0, 0, 0}, {first, 0, 1, 0}, {first, 0, 4, 2}};
    Tracker().resolved.clear();
    Tracker().AddUsageBatch(entries);
    EXPECT_EQ(Tracker().resolved.size(), 1u);
    const uint64_t expected = test::FakeTracker::Bit(UsageKind::RenderTarget) |
                              test::FakeTracker::Bit(UsageKind::DepthStencil) |
                              test::FakeTracker::Bit(UsageKind::ComputeUav);
    EXPECT_EQ(first->Usage()->current, expected);
    // The uses of a batch are not added to the subresource's own record.
    EXPECT_EQ(first->Usage()->required, 0u);
    EXPECT_TRUE(Tracker().QueuedSubresources().Empty());
    Destroy(buffer);
}

// A range of a texture is walked slice by slice, mip by mip within each; the whole resource is one use on its own
// record, with its first subresource named.
TEST_F(BindingsTest, TrackerWalksTheSubresourcesOfARange) {
    Start(true);
    DeviceResource* texture = Texture(3, 2);
    ASSERT_NE(texture, nullptr);
    test::FakeTracker& tracker = Tracker();
    tracker.calls.clear();
    const UsageKind kind = UsageKind::StageViews;
    tracker.AddRangeUsage(*texture, {.firstMip = 1, .mipCount = 2, .firstSlice = 0, .sliceCount = 2}, kind, 4);
    std::vector<test::FakeTracker::Call> expected;
    for (uint32_t index : {1, 2, 4, 5}) {
        expected.push_back({texture->GetSubresource(index), kind, 4, true});
    }
    EXPECT_EQ(tracker.calls, expected);
    EXPECT_EQ(tracker.QueuedSubresources().Count(), 4u);

    tracker.calls.clear();
    tracker.AddRangeUsage(*texture, {.wholeResource = true}, kind, 5);
    EXPECT_EQ(tracker.calls, (std::vector<test::FakeTracker::Call>{{texture->GetSubresource(0), kind, 5, true}}));
    EXPECT_TRUE(texture->Usage()->required & test::FakeTracker::Bit(kind));
    EXPECT_EQ(tracker.QueuedResources().Count(), 1u);
    Destroy(texture);
}

// A queued resource is resolved through every subresource against what it and its resource require; it stays queued
// until all of them are done, and those that are done keep their state meanwhile.
TEST_F(BindingsTest, AQueuedResourceIsResolvedThroughEverySubresource) {
    Start(true);
    DeviceResource* texture = Texture(3, 2);
    ASSERT_NE(texture, nullptr);
    test::FakeTracker& tracker = Tracker();
    const UsageKind kind = UsageKind::StageViews;
    const uint64_t required = test::FakeTracker::Bit(kind);
    tracker.AddRangeUsage(*texture, {.wholeResource = true}, kind, 0);
    ASSERT_EQ(tracker.QueuedResources().Count(), 1u);
    Subresource* held = texture->GetSubresource(4);
    tracker.holdBack.insert(held);
    tracker.resolved.clear();
    tracker.ResolvePending();
    std::vector<const Subresource*> order;
    for (uint32_t index = 0; index < 6; ++index) {
        order.push_back(texture->GetSubresource(index));
        EXPECT_EQ(texture->GetSubresource(index)->Usage()->current, index == 4 ? 0 : required) << index;
    }
    EXPECT_EQ(tracker.resolved, order);
    EXPECT_EQ(tracker.QueuedResources().Count(), 1u);
    EXPECT_TRUE(texture->Usage()->queued);
    // The resource's state is what all its subresources have in common.
    EXPECT_EQ(texture->Usage()->current, 0u);

    tracker.holdBack.clear();
    tracker.ResolvePending();
    EXPECT_TRUE(tracker.QueuedResources().Empty());
    EXPECT_FALSE(texture->Usage()->queued);
    EXPECT_EQ(texture->Usage()->current, required);

    // Going while queued takes the resource out of its queue.
    tracker.AddRangeUsage(*texture, {.wholeResource = true}, UsageKind::RenderTarget, 0);
    ASSERT_EQ(tracker.QueuedResources().Count(), 1u);
    Destroy(texture);
    EXPECT_TRUE(tracker.QueuedResources().Empty());
}

// A subresource whose state has a bit of the always-resolve mask is queued by a use that its state satisfies.
TEST_F(BindingsTest, TheAlwaysResolveMaskQueuesASatisfiedUse) {
    Start(true);
    DeviceResource* buffer = Buffer();
    Subresource& first = *buffer->GetSubresource(0);
    DeviceLayer& top = Top(DeviceOp::SetVertexBuffers);
    test::FakeTracker& tracker = Tracker();
    top.SetVertexBuffers(0, 1, &buffer, nullptr, nullptr);
    tracker.ResolvePending();
    ASSERT_TRUE(tracker.QueuedSubresources().Empty());
    top.SetVertexBuffers(1, 1, &buffer, nullptr, nullptr);
    EXPECT_TRUE(tracker.QueuedSubresources().Empty());

    tracker.SetAlwaysResolve(test::FakeTracker::Bit(UsageKind::VertexBuffer));
    top.SetVertexBuffers(2, 1, &buffer, nullptr, nullptr);
    ASSERT_EQ(tracker.QueuedSubresources().Count(), 1u);
    EXPECT_TRUE(first.Usage()->queued);
    tracker.SetAlwaysResolve(0);
    Destroy(buffer);
}

// A query that counts how often it was told that it stopped being the device's condition.
class ConditionQuery final : public Query {
public:
    using Query::Query;
    uint32_t left = 0;

protected:
    void LeaveConditionHardware() override { ++left; }
};

TEST_F(BindingsTest, AReplacedConditionIsToldSo) {
    Start();
    DeviceLayer& top = Top(DeviceOp::SetCondition);
    ConditionQuery first(*device);
    ConditionQuery second(*device);
    top.SetCondition(&first, 1);
    top.SetCondition(&first, 1);
    // A new value for the same object changes the state without telling the object.
    top.SetCondition(&first, 0);
    EXPECT_EQ(first.left, 0u);
    top.SetCondition(&second, 0);
    EXPECT_EQ(first.left, 1u);
    top.SetCondition(nullptr, 0);
    EXPECT_EQ(second.left, 1u);
    EXPECT_EQ(Take(), (Notes{"condition", "condition", "condition", "condition"}));
    EXPECT_EQ(State().condition, nullptr);
}

// A layout orders its elements by input slot and then offset, equal keys as given; one that the runtime did not ask
// for is marked as the driver's own, and an internal one never has a runtime handle.
TEST_F(BindingsTest, ElementLayoutsOrderTheirElementsAndMarkWhoMadeThem) {
    Start();
    const VertexElement elements[] = {{1, 0}, {0, 16}, {0, 0}, {0, 16}};
    int runtimeObject = 0;
    const RuntimeObjectHandle handle{&runtimeObject};
    const struct {
        uint32_t flags;
        RuntimeObjectHandle handle;
        bool driverMade;
        RuntimeObjectHandle kept;
    } cases[] = {
        {0, {}, true, {}},
        {ElementLayoutDesc::DriverMade, handle, false, handle},
        {ElementLayoutDesc::Internal | ElementLayoutDesc::DriverMade, handle, false, {}},
    };
    for (const auto& c : cases) {
        ElementLayout layout(*device);
        ASSERT_EQ(layout.Init({.flags = c.flags, .count = 4, .elements = elements}, c.handle), kOk);
        EXPECT_EQ(std::vector(layout.Order().begin(), layout.Order().begin() + 4), (std::vector<uint32_t>{2, 1, 3, 0}));
        EXPECT_EQ((layout.Flags() & ElementLayoutDesc::DriverMade) != 0, c.driverMade) << c.flags;
        EXPECT_EQ(layout.RuntimeHandle(), c.kept) << c.flags;
    }
}

// A declaration is of several streams only when its entries name more than one; entries without a stream go to
// stream 0. A geometry shader whose program is of another type is refused.
TEST_F(BindingsTest, StreamOutputDeclarationsCountTheirStreams) {
    Start();
    using StreamEntry = StreamOutputDesc::StreamEntry;
    const StreamEntry onStream2[] = {{2, 0, 0, 0xF}, {2, 1, 1, 0x3}};
    const StreamEntry onStreams01[] = {{0, 0, 0, 0xF}, {1, 0, 1, 0x3}};
    const StreamOutputDesc::Entry plain[] = {{3, 4, 0x7}};
    const struct {
        StreamOutputDesc desc;
        HResult result;
        bool multiStream;
    } cases[] = {
        {{.entryCount = 2, .strides = {16, 8}, .strideCount = 2, .rasterizedStream = 1, .streamEntries = onStream2},
         kOk,
         false},
        {{.entryCount = 2, .strideCount = 1, .streamEntries = onStreams01}, kOk, true},
        {{.entryCount = 1, .strideCount = 1, .entries = plain}, kOk, false},
        {{.entryCount = 0, .strideCount = 1, .entries = plain}, kOutOfMemory, false},
    };
    for (const auto& c : cases) {
        StreamOutputDecl decl(*device);
        ASSERT_EQ(decl.Init(&c.desc), c.result);
        if (c.result == kOk) {
            EXPECT_EQ(decl.IsMultiStream(), c.multiStream);
            EXPECT_EQ(decl.Entries().size(), c.desc.entryCount);
            EXPECT_EQ(decl.RasterizedStream(), c.desc.rasterizedStream);
            EXPECT_EQ(decl.Strides(), c.desc.strides);
        }
    }
    StreamOutputDecl fromPlain(*device);
    ASSERT_EQ(fromPlain.Init(&cases[2].desc), kOk);
    const StreamEntry entry = fromPlain.Entries()[0];
    EXPECT_EQ(std::tuple(entry.stream, entry.slot, entry.registerWord, entry.mask), std::tuple(0u, 3u, 4u, uint8_t{7}));
    EXPECT_EQ(StreamOutputDecl(*device).Init(nullptr), kFail);

    struct StreamOnly final : StreamOutputShader {
        using StreamOutputShader::StreamOutputShader;
        int32_t BuildHardwareShader() override { return 1; }
    };
    const uint32_t vertexProgram[] = {1u << 16};
    StreamOnly geometry(*device);
    EXPECT_EQ(geometry.Init({.program = vertexProgram}, &cases[0].desc, {}), kFail);
    EXPECT_EQ(geometry.Decl(), nullptr);
}

TEST_F(BindingsTest, MinimumLevelOfDetailOnlyForResourcesThatTakeIt) {
    Start();
    DeviceResource* buffer = Buffer();
    Top(DeviceOp::SetResourceMinLod).SetResourceMinLod(buffer, 2.0f);
    EXPECT_TRUE(Take().empty());
    Destroy(buffer);
}

TEST_F(BindingsTest, AuxiliaryEntriesKeepTheirWords) {
    Start();
    device->ClearDirtyWords();
    DeviceLayer& top = Top(DeviceOp::QueryAuxiliaryState);
    std::array<uint32_t, AuxiliaryState::kQueryRecordWords + 1> record;
    record.fill(0xAB);
    EXPECT_EQ(top.QueryAuxiliaryState(record.data()), 0u);
    EXPECT_TRUE(device->Auxiliary().queried);
    EXPECT_EQ(record[AuxiliaryState::kQueryRecordWords - 1], 0u);
    EXPECT_EQ(record[AuxiliaryState::kQueryRecordWords], 0xABu);
    EXPECT_TRUE(device->DirtyWordB().Empty());

    EXPECT_EQ(top.SetAuxiliaryWord(7), 0u);
    EXPECT_EQ(top.SetSecondAuxiliaryFloat(1.5f), 0u);
    std::array<uint32_t, AuxiliaryState::kBlockWords> block;
    block.fill(3);
    EXPECT_EQ(top.SetAuxiliaryBlock(block.data()), 0u);
    top.SetAuxiliaryTriple(1, 2, 3);
    EXPECT_EQ(top.SetDisplayModeSwitch(1), 0u);
    const AuxiliaryState& state = device->Auxiliary();
    EXPECT_EQ(state.word, 7u);
    EXPECT_EQ(state.secondFloat, 1.5f);
    EXPECT_EQ(state.block, block);
    EXPECT_EQ(state.triple, (std::array<uint32_t, 3>{1, 2, 3}));
    EXPECT_EQ(device->DisplayModeSwitch(), 1u);
    EXPECT_EQ(device->DirtyWordB(), DirtyFlagsB(DirtyB::Auxiliary));
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The tracker learns which memory changes hands; a view stands for its resource, and without a tracker nothing
// happens.
TEST_F(BindingsTest, AnAliasingBarrierTellsTheTrackerWhoseMemoryItIsNow) {
    Start(true);
    DeviceResource* before = Buffer();
    DeviceResource* after = Buffer();
    DeviceLayer& top = Top(DeviceOp::AliasingBarrier);
    top.AliasingBarrier(before, nullptr, after, nullptr);
    using Pair = std::pair<const DeviceResource*, const DeviceResource*>;
    EXPECT_EQ(Tracker().aliases, (std::vector<Pair>{{before, after}}));
    // One side alone, not reserved, shares its heap with nothing; neither side alone has no reserved resources.
    top.AliasingBarrier(nullptr, nullptr, after, nullptr);
    top.AliasingBarrier(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Tracker().aliases.size(), 1u);
    Destroy(before);
    Destroy(after);
}

// An indirect dispatch needs a compute shader, and holds its argument buffer in use while it is written.
TEST_F(BindingsTest, AnIndirectDispatchHoldsItsArgumentsInUseWhileItIsWritten) {
    Start(true);
    DeviceResource* arguments = Buffer();
    Tracker().calls.clear();
    Top(DeviceOp::DispatchIndirect).DispatchIndirect(arguments, 16);
    EXPECT_TRUE(Tracker().calls.empty());
    Top(DeviceOp::SetComputeShader).SetShader(BindStage::Compute, Object<DeviceChild>(7));
    Tracker().calls.clear();
    Top(DeviceOp::DispatchIndirect).DispatchIndirect(arguments, 16);
    const Subresource* first = arguments->GetSubresource(0);
    using Call = test::FakeTracker::Call;
    EXPECT_EQ(Tracker().calls, (std::vector<Call>{{first, UsageKind::IndirectArguments, 0, true},
                                                  {first, UsageKind::IndirectArguments, 0, false}}));
    Top(DeviceOp::SetComputeShader).SetShader(BindStage::Compute, nullptr);
    Destroy(arguments);
}

}  // namespace
}  // namespace yub
