#include "driver/hwl/surface/hwl_device_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/subresource_helpers.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/requests.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/device/resource_helpers.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/initial_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/surface/hwl_surface_layout.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_mode.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "driver/memory/surface_address_client.h"
#include "driver/pipeline/hwl/target_views.h"
#include "driver/pipeline/states/state_blocks.h"
#include "platform/heap_control.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/hwl/surface_coords.h"
#include "tools/dxbc/assembler.h"

// Resources of the device interface laid out by the hardware layer's own resource class.
namespace yub {
namespace {

constexpr uint32_t kVersion11_2 = 0xB0010;
constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";

class HwlDeviceResourceTest : public test::HwlDeviceTest {
protected:
    // The settings are given the device before it opens.
    using Settings = std::initializer_list<std::pair<std::string_view, std::string_view>>;
    explicit HwlDeviceResourceTest(bool internalOps = false, Settings settings = {},
                                   const sim::AdapterModel& model = sim::kDefaultAdapter) {
        SetSetting("NUV", kUsageTrackerSetting, "0");
        for (const auto& [name, value] : settings) {
            SetSetting("NUV", name, value);
        }
        if (internalOps) {
            OpenHwl<test::HwlFactoryWithInternalOps>(model);
        } else {
            OpenHwl(model);
        }
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }
    ~HwlDeviceResourceTest() override {
        for (DeviceResource* resource : made_) {
            ddi_->EntryLayer(DeviceOp::DestroyResource)->DestroyResource(resource);
        }
    }

    DeviceResource* Make(ResourceKind kind, ddi::DxgiFormat format, uint32_t width, uint32_t height, uint32_t depth,
                         uint32_t mips, uint32_t bindings, uint32_t cpuAccess = 0, uint32_t place = 0,
                         uint32_t slices = 1, uint32_t samples = 1) {
        extents_.emplace_back(size_t{mips} * slices);
        FillSubresourceExtents(slices, mips, width, height, depth, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = kind,
                                   .placement = place       ? place
                                                : cpuAccess ? placement::kDynamic
                                                            : placement::kDefault,
                                   .bind = bindings,
                                   .cpuAccess = cpuAccess,
                                   .mipLevels = mips,
                                   .arraySize = slices,
                                   .format = format,
                                   .sampleCount = samples};
        DeviceResource* resource = ddi_->EntryLayer(DeviceOp::CreateResource)->CreateResource(&request);
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    }
    // A colour target and a depth target of one size, and a view of the first level of each; the views are null
    // when the resources or views cannot be made.
    struct Targets {
        DeviceResource* colour = nullptr;
        DeviceResource* depth = nullptr;
        View* rtv = nullptr;
        View* dsv = nullptr;
    };
    Targets MakeTargets(uint32_t width, uint32_t height, ddi::DxgiFormat depthFormat = ddi::DxgiFormat::D32Float,
                        uint32_t depthLevels = 1, uint32_t samples = 1) {
        Targets t;
        t.colour = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, width, height, 1, 1,
                        bind::kShaderResource | bind::kRenderTarget, 0, 0, 1, samples);
        t.depth = Make(ResourceKind::Texture2d, depthFormat, width, height, 1, depthLevels, bind::kDepthStencil, 0, 0,
                       1, samples);
        if (t.colour) {
            const ViewRequest request = {.resource = t.colour,
                                         .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                         .dimension = ViewDimension::Texture2d,
                                         .ranges = {0, 0, 1, 0}};
            t.rtv = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
        }
        if (t.depth) {
            t.dsv = DepthView(t.depth, depthFormat);
        }
        return t;
    }
    View* DepthView(DeviceResource* depth, ddi::DxgiFormat format) {
        const ViewRequest request = {
            .resource = depth, .format = format, .dimension = ViewDimension::Texture2d, .ranges = {0, 0, 1, 0}};
        return ddi_->EntryLayer(DeviceOp::CreateDepthStencilView)->CreateDepthStencilView(&request, 0);
    }
    void DestroyViews(const Targets& t) {
        ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(t.rtv);
        ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(t.dsv);
    }

    const HwlSurfaceLayout& Layout() const {
        return dynamic_cast<const HwlSurfaceLayout&>(*ddi_->Hardware()->AddressClient());
    }

    // The runtime's side of the device, which hears of the failures of operations that answer nothing.
    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
    std::vector<DeviceResource*> made_;
};

TEST_F(HwlDeviceResourceTest, TexturesAreLaidOutByTheLibraryInTheirChosenTileMode) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 1024, 512, 1, 3,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    auto& hardware = dynamic_cast<HwlDeviceResource&>(*texture);
    EXPECT_EQ(hardware.TileMode(), 4u);
    ASSERT_EQ(texture->SubresourceCount(), 3u);
    uint64_t end = 0;
    for (uint32_t mip = 0; mip < 3; ++mip) {
        const SurfaceDesc& surface = *texture->GetSurface(mip);
        SCOPED_TRACE(mip);
        // The library's answer for the level, asked directly.
        const HwlLayoutRequest question{.surface = hardware.SurfaceDesc(),
                                        .bitsPerElement = 32,
                                        .tileMode = hardware.TileMode(),
                                        .width = 1024u >> mip,
                                        .height = 512u >> mip};
        addr::LayoutOutput output;
        ASSERT_EQ(Layout().Library()->ComputeSurfaceLayout(Layout().FillLayoutInput(question, false), output),
                  addr::Status::Ok);
        EXPECT_EQ(surface.rowPitch, output.pitch * 4);
        EXPECT_EQ(surface.totalSize, output.surfaceBytes);
        EXPECT_EQ(surface.alignment, output.baseAlignment);
        EXPECT_EQ(surface.tileIndex, output.tiling.tileIndex);
        EXPECT_TRUE(surface.flags & SurfaceDesc::kTiled);
        EXPECT_GE(surface.offset, end);
        EXPECT_EQ(surface.offset % surface.alignment, 0u);
        end = surface.offset + surface.totalSize;
    }
}

TEST_F(HwlDeviceResourceTest, SmallAndCpuVisibleTexturesStayLinearAndBuffersTakeTheirSize) {
    DeviceResource* small =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1, bind::kShaderResource);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(dynamic_cast<HwlDeviceResource&>(*small).TileMode(), 2u);
    DeviceResource* dynamic = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 1024, 1024, 1, 1,
                                   bind::kShaderResource, cpu_access::kWrite);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_FALSE(dynamic->GetSurface(0)->flags & SurfaceDesc::kTiled);
    EXPECT_GE(dynamic->GetSurface(0)->rowPitch, 1024u * 4);

    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 13, 1, 1, 1, bind::kShaderResource);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSurface(0)->totalSize, 13u);
    EXPECT_EQ(buffer->GetSurface(0)->alignment, HwlDeviceResource::kBufferAlignment);
    EXPECT_EQ(BufferLayoutBytes({.flags = HwlSurfaceDesc::BufferLike}, 13), 24u);
    EXPECT_EQ(BufferLayoutBytes({}, 13), 13u);
}

// A compressed texture is laid out in its blocks of 4 by 4 texels, 8 bytes each for this format: its rows of blocks
// and its size are those of the blocks, not of as many 8-byte elements as it has texels.
TEST_F(HwlDeviceResourceTest, CompressedTexturesAreLaidOutInTheirBlocks) {
    constexpr uint32_t kSize = 256;
    constexpr uint64_t kBlockBytes = 8;
    constexpr uint64_t kBlocksPerRow = kSize / 4;
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::Bc1Unorm, kSize, kSize, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const SurfaceDesc& surface = *texture->GetSurface(0);
    EXPECT_GE(surface.rowPitch, kBlocksPerRow * kBlockBytes);
    EXPECT_LT(surface.rowPitch, 2 * kBlocksPerRow * kBlockBytes);
    EXPECT_GE(surface.totalSize, kBlocksPerRow * kBlocksPerRow * kBlockBytes);
    EXPECT_LE(surface.totalSize, 2 * kBlocksPerRow * kBlocksPerRow * kBlockBytes);
}

// The surface description carries its format's table words: a block format tiles thin and one-dimensional even when
// the processor writes it, a depth resource's kind is the typeless format of its family (the packed formats of depth
// and stencil lay their depth out with the stencil beside it).
TEST_F(HwlDeviceResourceTest, SurfacesCarryTheirFormatsTableFlagsAndDepthKind) {
    constexpr uint32_t kThin1D = 2;
    DeviceResource* dynamicBlocks = Make(ResourceKind::Texture2d, ddi::DxgiFormat::Bc1Unorm, 256, 256, 1, 1,
                                         bind::kShaderResource, cpu_access::kWrite);
    ASSERT_NE(dynamicBlocks, nullptr);
    EXPECT_EQ(dynamic_cast<HwlDeviceResource&>(*dynamicBlocks).TileMode(), kThin1D);

    struct DepthCase {
        ddi::DxgiFormat format;
        uint32_t kind;
        bool withoutStencil;
    };
    for (const DepthCase& c :
         {DepthCase{ddi::DxgiFormat::D24UnormS8Uint, 44, false},
          DepthCase{ddi::DxgiFormat::D32FloatS8X24Uint, 19, false}, DepthCase{ddi::DxgiFormat::D32Float, 39, true}}) {
        SCOPED_TRACE(ToUnderlying(c.format));
        DeviceResource* depth = Make(ResourceKind::Texture2d, c.format, 128, 128, 1, 1, bind::kDepthStencil);
        ASSERT_NE(depth, nullptr);
        const HwlSurfaceDesc desc = dynamic_cast<HwlDeviceResource&>(*depth).SurfaceDesc();
        EXPECT_EQ(desc.depthKind, c.kind);
        const addr::LayoutInput input =
            Layout().FillLayoutInput({.surface = desc, .bitsPerElement = 32, .width = 128, .height = 128}, false);
        EXPECT_TRUE(input.flags.Has(addr::SurfaceFlag::Depth));
        EXPECT_EQ(input.flags.Has(addr::SurfaceFlag::NoStencil), c.withoutStencil);
    }

    // A colour resource has no depth kind.
    DeviceResource* colour =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1, bind::kShaderResource);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(dynamic_cast<HwlDeviceResource&>(*colour).SurfaceDesc().depthKind, 0u);
}

// The packed depth-stencil formats lie in two planes: every subresource's depth in 32-bit elements, then every
// subresource's stencil in bytes, each stencil plane after all the depth planes, at its own alignment and tiling, and
// none over another; the memory holds them all. A depth format without stencil has one plane.
TEST_F(HwlDeviceResourceTest, PackedDepthStencilFormatsLayTheirStencilPlanesAfterEveryDepthPlane) {
    struct Case {
        ddi::DxgiFormat format;
        uint32_t mips;
        uint32_t slices;
        uint32_t samples;
        bool stencilPlane;
    };
    for (const Case& c :
         {Case{ddi::DxgiFormat::D24UnormS8Uint, 1, 1, 1, true}, Case{ddi::DxgiFormat::D32FloatS8X24Uint, 1, 1, 1, true},
          Case{ddi::DxgiFormat::D24UnormS8Uint, 3, 2, 1, true}, Case{ddi::DxgiFormat::D32FloatS8X24Uint, 4, 3, 1, true},
          Case{ddi::DxgiFormat::D32FloatS8X24Uint, 1, 1, 4, true}, Case{ddi::DxgiFormat::D32Float, 3, 2, 1, false}}) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.format) << " " << c.mips << " " << c.slices << " "
                                        << c.samples);
        DeviceResource* depth = Make(ResourceKind::Texture2d, c.format, 200, 120, 1, c.mips, bind::kDepthStencil, 0, 0,
                                     c.slices, c.samples);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->Description().planeCount, c.stencilPlane ? 2u : 1u);
        uint64_t depthEnd = 0;
        std::vector<std::pair<uint64_t, uint64_t>> stencils;
        for (uint32_t index = 0; index < c.mips * c.slices; ++index) {
            const Subresource& sub = *depth->GetSubresource(index);
            const SurfaceDesc& surface = sub.Surface();
            EXPECT_EQ(surface.bitsPerElement, 32u);
            EXPECT_EQ(surface.rowPitch, surface.allocatedWidth * 4);
            EXPECT_EQ(sub.Allocation(), depth->GetSubresource(0)->Allocation());
            depthEnd = std::max(depthEnd, surface.offset + surface.totalSize);
            if (!c.stencilPlane) {
                EXPECT_EQ(surface.secondPlaneSize, 0u);
                continue;
            }
            const uint64_t stencil = surface.offset + surface.secondPlaneOffset;
            ASSERT_GT(surface.secondPlaneSize, 0u);
            EXPECT_EQ(stencil % std::max(surface.secondPlaneAlignment, 1u), 0u);
            EXPECT_EQ(surface.secondPlaneRowPitch, surface.allocatedWidth) << "a byte for each element of a row";
            EXPECT_GE(surface.secondPlaneTileIndex, 0);
            stencils.emplace_back(stencil, stencil + surface.secondPlaneSize);
        }
        std::ranges::sort(stencils);
        for (size_t i = 0; i < stencils.size(); ++i) {
            EXPECT_GE(stencils[i].first, depthEnd) << "stencil plane " << i << " lies over a depth plane";
            if (i > 0) {
                EXPECT_GE(stencils[i].first, stencils[i - 1].second) << "stencil planes " << i - 1 << " and " << i;
            }
        }
        const uint64_t end = stencils.empty() ? depthEnd : stencils.back().second;
        EXPECT_GE(depth->GetSubresource(0)->Allocation()->GetSize(), end);
    }
}

// A shader view of the stencil of a packed depth-stencil resource reads its stencil plane as bytes, by the plane's
// own tiling; a view of its depth reads the depth plane's 32-bit elements.
TEST_F(HwlDeviceResourceTest, ShaderViewsOfAPackedDepthStencilResourceReadTheirOwnPlane) {
    DeviceResource* depth = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R24G8Typeless, 256, 128, 1, 1,
                                 bind::kDepthStencil | bind::kShaderResource);
    ASSERT_NE(depth, nullptr);
    const SurfaceDesc& surface = *depth->GetSurface(0);
    ASSERT_NE(surface.secondPlaneSize, 0u);
    const uint64_t base = depth->GetSubresource(0)->GpuAddress();
    struct Case {
        ddi::DxgiFormat format;
        uint64_t address;
        int32_t tileIndex;
        ddi::DxgiFormat read;
    };
    for (const Case& c :
         {Case{ddi::DxgiFormat::R24UnormX8Typeless, base, surface.tileIndex, ddi::DxgiFormat::R24UnormX8Typeless},
          Case{ddi::DxgiFormat::X24TypelessG8Uint, base + surface.secondPlaneOffset, surface.secondPlaneTileIndex,
               ddi::DxgiFormat::R8Uint}}) {
        SCOPED_TRACE(ToUnderlying(c.format));
        const ViewRequest request = {
            .resource = depth, .format = c.format, .dimension = ViewDimension::Texture2d, .ranges = {0, 0, 1, 1}};
        View* view = ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
        ASSERT_NE(view, nullptr);
        const auto* image =
            dynamic_cast<const HwlImageSrv*>(dynamic_cast<HwlDeviceShaderResourceView&>(*view).Hardware());
        ASSERT_NE(image, nullptr);
        const sc::ImageDescriptor descriptor = image->Descriptor();
        EXPECT_EQ(descriptor.Address() & ~uint64_t{0xFFFF}, c.address & ~uint64_t{0xFFFF});
        EXPECT_EQ(descriptor.Get(sc::image_field::kTilingIndex), static_cast<uint32_t>(c.tileIndex));
        EXPECT_EQ(static_cast<uint32_t>(descriptor.Get(sc::image_field::kDataFormat)),
                  HwlDataFormatOf(*ddi_->Hardware()->Device().Formats(), c.read));
        ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);
    }
}

// Shader-resource views made through the device layer are the hardware's buffer and image views of the resource's
// memory.
TEST_F(HwlDeviceResourceTest, ShaderResourceViewsDescribeTheResourcesMemory) {
    DeviceLayer& top = *ddi_->EntryLayer(DeviceOp::CreateShaderResourceView);
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 1024, 1, 1, 1, bind::kShaderResource);
    ASSERT_NE(buffer, nullptr);
    const ViewRequest bufferRequest = {.resource = buffer,
                                       .format = ddi::DxgiFormat::R32Float,
                                       .dimension = ViewDimension::Buffer,
                                       .ranges = {16, 100, 0, 0}};
    View* bufferView = top.CreateShaderResourceView(&bufferRequest, 0);
    ASSERT_NE(bufferView, nullptr);
    const auto* bufferSrv =
        dynamic_cast<const HwlBufferSrv*>(dynamic_cast<HwlDeviceShaderResourceView&>(*bufferView).Hardware());
    ASSERT_NE(bufferSrv, nullptr);
    EXPECT_EQ(bufferSrv->Descriptor().Address(), buffer->GetSubresource(0)->GpuAddress() + 16 * 4);
    EXPECT_EQ(bufferSrv->Descriptor().Get(sc::buffer_field::kStride), 4u);
    EXPECT_TRUE(bufferSrv->Records() == 100u || bufferSrv->Records() == 400u) << bufferSrv->Records();

    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 256, 64, 1, 3,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    const ViewRequest textureRequest = {.resource = texture,
                                        .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                        .dimension = ViewDimension::Texture2d,
                                        .ranges = {1, 0, 2, 1}};
    View* textureView = top.CreateShaderResourceView(&textureRequest, 0);
    ASSERT_NE(textureView, nullptr);
    const auto* imageSrv =
        dynamic_cast<const HwlImageSrv*>(dynamic_cast<HwlDeviceShaderResourceView&>(*textureView).Hardware());
    ASSERT_NE(imageSrv, nullptr);
    const sc::ImageDescriptor image = imageSrv->Descriptor();
    // The image starts at the resource's first level and shows levels 1 and 2 of it.
    EXPECT_EQ(image.Address(), texture->GetSubresource(0)->GpuAddress());
    EXPECT_EQ(image.Get(sc::image_field::kWidthLessOne), 255u);
    EXPECT_EQ(image.Get(sc::image_field::kHeightLessOne), 63u);
    EXPECT_EQ(image.Get(sc::image_field::kBaseLevel), 1u);
    EXPECT_EQ(image.Get(sc::image_field::kLastLevel), 2u);
    EXPECT_EQ(image.Get(sc::image_field::kPitchLessOne), texture->GetSurface(0)->allocatedWidth - 1);

    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(bufferView);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(textureView);
}

// A shader-visible target view is the hardware's unordered-access view of the resource, a buffer or an image one by
// its dimension; without the flag the same request makes a render target.
TEST_F(HwlDeviceResourceTest, ShaderVisibleTargetViewsAreUnorderedAccessViews) {
    DeviceLayer& top = *ddi_->EntryLayer(DeviceOp::CreateRenderTargetView);
    DeviceResource* buffer =
        Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 1024, 1, 1, 1, bind::kUnorderedAccess);
    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 2,
                                   bind::kUnorderedAccess | bind::kRenderTarget);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(texture, nullptr);
    ViewRequest bufferRequest = {.resource = buffer,
                                 .format = ddi::DxgiFormat::R32Float,
                                 .dimension = ViewDimension::Buffer,
                                 .ranges = {16, 100, 0, 0},
                                 .shaderVisible = true};
    ViewRequest imageRequest = {.resource = texture,
                                .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                .dimension = ViewDimension::Texture2d,
                                .ranges = {1, 0, 1, 0},
                                .shaderVisible = true};
    View* bufferView = top.CreateRenderTargetView(&bufferRequest);
    View* imageView = top.CreateRenderTargetView(&imageRequest);
    ASSERT_NE(bufferView, nullptr);
    ASSERT_NE(imageView, nullptr);
    EXPECT_NE(dynamic_cast<const HwlBufferUav*>(dynamic_cast<HwlDeviceUnorderedAccessView&>(*bufferView).Hardware()),
              nullptr);
    EXPECT_NE(dynamic_cast<const HwlImageUav*>(dynamic_cast<HwlDeviceUnorderedAccessView&>(*imageView).Hardware()),
              nullptr);
    EXPECT_TRUE(IsUnorderedTarget(bufferView));
    EXPECT_TRUE(IsUnorderedTarget(imageView));

    imageRequest.shaderVisible = false;
    View* rtv = top.CreateRenderTargetView(&imageRequest);
    ASSERT_NE(rtv, nullptr);
    EXPECT_NE(dynamic_cast<HwlDeviceRenderTargetView*>(rtv), nullptr);
    EXPECT_FALSE(IsUnorderedTarget(rtv));
    for (View* view : {bufferView, imageView, rtv}) {
        ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(view);
    }
}

// Such a view bound to a compute slot puts its own descriptor in the global table of compute views, as it does in the
// pixel stage's: a compute stage reaches the memory through it.
TEST_F(HwlDeviceResourceTest, AShaderVisibleTargetViewInAComputeSlotWritesItsDescriptor) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* buffer =
        Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 1024, 1, 1, 1, bind::kUnorderedAccess);
    ASSERT_NE(buffer, nullptr);
    const ViewRequest request = {.resource = buffer,
                                 .format = ddi::DxgiFormat::R32Uint,
                                 .dimension = ViewDimension::Buffer,
                                 .ranges = {0, 256, 0, 0},
                                 .shaderVisible = true};
    View* view = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
    ASSERT_TRUE(IsUnorderedTarget(view));
    HwlDescriptorTables& tables = *device.DescriptorTables();
    const uint32_t kind = UnorderedAccessTableKind(ToUnderlying(DdiStage::Compute));
    constexpr uint32_t kSlot = 5;
    std::array<std::byte, 32> ones{};
    ones.fill(std::byte{0xFF});
    tables.Write(kind, kSlot, 1, std::span(ones).first(tables.EntrySize(kind)));
    const std::optional<uint32_t> offset = tables.EntryOffset(kind, kSlot, 1);
    ASSERT_TRUE(offset.has_value());
    const auto entryHolds = [&](std::byte value) {
        return std::ranges::all_of(tables.Shadow().subspan(*offset, tables.EntrySize(kind)),
                                   [&](std::byte b) { return b == value; });
    };
    const uint32_t noCount = ~0u;
    device.SetUnorderedAccessViews(&view, &noCount, kSlot, 1);
    EXPECT_FALSE(entryHolds(std::byte{0})) << "not the null descriptor";
    EXPECT_FALSE(entryHolds(std::byte{0xFF}));
    View* const none = nullptr;
    device.SetUnorderedAccessViews(&none, &noCount, kSlot, 1);
    EXPECT_TRUE(entryHolds(std::byte{0}));
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(view);
}

// A clear of a shader-visible target view writes its values over the whole view, or over only the rectangles asked
// for; the rest keeps what it held. Of a buffer view the rectangle's columns are elements from the view's first.
class UnorderedViewClearTest : public HwlDeviceResourceTest {
protected:
    UnorderedViewClearTest() : HwlDeviceResourceTest(true) {}
    View* TargetView(DeviceResource* resource, ddi::DxgiFormat format, ViewDimension dimension,
                     std::array<uint32_t, 4> ranges) {
        const ViewRequest request = {
            .resource = resource, .format = format, .dimension = dimension, .ranges = ranges, .shaderVisible = true};
        View* view = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
        views_.push_back(view);
        return view;
    }
    // A tiled texture of `size` texels square and a shader-visible target view of its first level in `viewFormat`;
    // null when either cannot be made.
    View* TiledTextureView(uint32_t size, ddi::DxgiFormat format, ddi::DxgiFormat viewFormat,
                           DeviceResource*& texture) {
        texture =
            Make(ResourceKind::Texture2d, format, size, size, 1, 1, bind::kUnorderedAccess | bind::kShaderResource);
        if (!texture || !(texture->GetSurface(0)->flags & SurfaceDesc::kTiled)) {
            ADD_FAILURE() << "no tiled texture";
            return nullptr;
        }
        View* view = TargetView(texture, viewFormat, ViewDimension::Texture2d, {0, 0, 1, 0});
        return view && IsUnorderedTarget(view) ? view : nullptr;
    }
    ~UnorderedViewClearTest() override {
        for (View* view : views_) {
            ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(view);
        }
    }
    void Clear(View* view, std::array<float, 4> colour, std::optional<ClearRect> rect = std::nullopt) {
        ViewClearValues values;
        for (size_t i = 0; i < colour.size(); ++i) {
            values.words[i] = std::bit_cast<uint32_t>(colour[i]);
        }
        ddi_->EntryLayer(DeviceOp::ClearView)->ClearView(view, &values, rect ? &*rect : nullptr, rect ? 1 : 0);
    }
    // The 32-bit words of the first level, as the GPU left them.
    std::vector<uint32_t> Words(const DeviceResource& resource) {
        dynamic_cast<HwlDevice&>(*ddi_->Hardware()).FlushAndWaitIdle();
        const Subresource& level = *resource.GetSubresource(0);
        std::vector<uint32_t> words(level.Surface().totalSize / 4);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), words.data(), words.size() * 4);
        return words;
    }
    // The 32-bit texels of the first level of a texture in rows, each read where the layout places it.
    std::vector<uint32_t> Texels(const DeviceResource& texture) {
        const SurfaceDesc& surface = *texture.GetSurface(0);
        const std::vector<uint32_t> words = Words(texture);
        std::vector<uint32_t> texels(size_t{surface.width} * surface.height);
        size_t placed = 0;
        for (uint64_t offset = 0; offset < surface.totalSize; offset += 4) {
            const addr::Coord at = test::CoordAt(*Layout().Library(), surface, offset, true);
            if (at.x < surface.width && at.y < surface.height) {
                texels[size_t{at.y} * surface.width + at.x] = words[offset / 4];
                ++placed;
            }
        }
        EXPECT_EQ(placed, texels.size());
        return texels;
    }
    static constexpr uint32_t kRed = 0xFF0000FF;
    static constexpr uint32_t kGreen = 0xFF00FF00;
    static constexpr ClearRect kRect = {.left = 8, .top = 4, .right = 40, .bottom = 20};

    // A tiled R8G8B8A8 texture of `size` texels square whose view has been cleared red; null when it cannot be made.
    View* RedTiledTexture(uint32_t size, DeviceResource*& texture) {
        View* view = TiledTextureView(size, ddi::DxgiFormat::R8G8B8A8Unorm, ddi::DxgiFormat::R8G8B8A8Unorm, texture);
        if (view) {
            Clear(view, {1, 0, 0, 1});
            ExpectRectangle(Texels(*texture), size, {}, kGreen, kRed);  // An empty rectangle: all red.
        }
        return view;
    }
    // Every texel of a square texture holds `inside` within the rectangle and `outside` elsewhere.
    static void ExpectRectangle(const std::vector<uint32_t>& texels, uint32_t size, const ClearRect& rect,
                                uint32_t inside, uint32_t outside) {
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                const bool in = x >= uint32_t(rect.left) && x < uint32_t(rect.right) && y >= uint32_t(rect.top) &&
                                y < uint32_t(rect.bottom);
                ASSERT_EQ(texels[y * size + x], in ? inside : outside) << x << "," << y;
            }
        }
    }

    std::vector<View*> views_;
};

// Of a small texture tiled in one dimension and of a larger one tiled in two.
TEST_F(UnorderedViewClearTest, ATextureViewIsClearedWholeOrInItsRectangle) {
    for (const uint32_t size : {64u, 256u}) {
        SCOPED_TRACE(size);
        DeviceResource* texture = nullptr;
        View* view = RedTiledTexture(size, texture);
        ASSERT_NE(view, nullptr);
        Clear(view, {0, 1, 0, 1}, kRect);
        ExpectRectangle(Texels(*texture), size, kRect, kGreen, kRed);
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// Where the runtime refuses to map a tiled level for the CPU, its clear is drawn on the GPU instead of being lost.
TEST_F(UnorderedViewClearTest, ATiledLevelThatTheCpuCannotMapIsClearedOnTheGpu) {
    constexpr uint32_t kSize = 64;
    DeviceResource* texture = nullptr;
    View* view = RedTiledTexture(kSize, texture);
    ASSERT_NE(view, nullptr);

    sim::CallbackFaults& faults = runtimeAdapter->Faults();
    runtimeAdapter->Kernel().KeepTrace(true);
    faults.FailEvery(sim::Callback::Lock);
    Clear(view, {0, 1, 0, 1}, kRect);
    const std::optional<sim::Callback> refused = faults.Refused();
    faults.Clear();
    const std::vector<uint32_t> texels = Texels(*texture);
    const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
    runtimeAdapter->Kernel().KeepTrace(false);
    EXPECT_EQ(refused, sim::Callback::Lock) << "the CPU asked for the level";
    EXPECT_TRUE(std::ranges::any_of(trace, [](const sim::DecodedPacket& packet) {
        return packet.opcode == packets::Opcode::DrawAuto;
    })) << "the GPU drew the clear";
    ExpectRectangle(texels, kSize, kRect, kGreen, kRed);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

TEST_F(UnorderedViewClearTest, ABufferViewIsClearedInItsElements) {
    constexpr uint32_t kElements = 256;
    DeviceResource* buffer =
        Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, kElements * 4, 1, 1, 1, bind::kUnorderedAccess);
    ASSERT_NE(buffer, nullptr);
    View* all = TargetView(buffer, ddi::DxgiFormat::R32Float, ViewDimension::Buffer, {0, kElements, 0, 0});
    View* part = TargetView(buffer, ddi::DxgiFormat::R32Float, ViewDimension::Buffer, {16, 100, 0, 0});
    ASSERT_TRUE(IsUnorderedTarget(all));
    ASSERT_TRUE(IsUnorderedTarget(part));

    Clear(all, {1, 0, 0, 0});
    Clear(part, {2, 0, 0, 0});
    Clear(part, {3, 0, 0, 0}, ClearRect{.left = 10, .top = 0, .right = 20, .bottom = 1});
    const std::vector<uint32_t> words = Words(*buffer);
    for (uint32_t element = 0; element < kElements; ++element) {
        const float expected = element >= 26 && element < 36 ? 3.0f : element >= 16 && element < 116 ? 2.0f : 1.0f;
        ASSERT_EQ(std::bit_cast<float>(words[element]), expected) << element;
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A copy from a buffer into a tiled texture takes the buffer's rows at the texture's row pitch from the box's first
// byte on, and writes each texel where the layout places it; the texels outside the box keep what they held.
TEST_F(UnorderedViewClearTest, ACopyFromABufferWritesATiledTextureWhereTheLayoutPlacesItsTexels) {
    constexpr uint32_t kSize = 64;
    constexpr uint32_t kKept = 0xEEEEEEEE;
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R32Uint, kSize, kSize, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const SurfaceDesc& surface = *texture->GetSurface(0);
    ASSERT_TRUE(surface.flags & SurfaceDesc::kTiled);
    const uint32_t rowWords = surface.rowPitch / 4;
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, rowWords * 4 * 16, 1, 1, 1, 0);
    ASSERT_NE(buffer, nullptr);
    std::vector<uint32_t> words(size_t{rowWords} * 16);
    std::iota(words.begin(), words.end(), 0x1000u);
    runtimeAdapter->Kernel().Memory().WriteBytes(buffer->GetSubresource(0)->GpuAddress(), words.data(),
                                                 words.size() * 4);
    const std::vector<uint32_t> kept(surface.totalSize / 4, kKept);
    runtimeAdapter->Kernel().Memory().WriteBytes(texture->GetSubresource(0)->GpuAddress(), kept.data(),
                                                 kept.size() * 4);
    const ddi::Box box = {0, 0, 0, 32, 16, 1};
    ddi_->EntryLayer(DeviceOp::CopyTextureRegion)->CopyTextureRegion(texture, 0, 8, 4, 0, buffer, 0, &box);
    const std::vector<uint32_t> texels = Texels(*texture);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= 8 && x < 40 && y >= 4 && y < 20;
            ASSERT_EQ(texels[y * kSize + x], inside ? words[(y - 4) * rowWords + x - 8] : kKept) << x << "," << y;
        }
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A view of an sRGB format clears a level of a linear format with the colour converted as the view's format says:
// 0.5 and 0.25 of linear light are the codes 188 and 137.
TEST_F(UnorderedViewClearTest, AnSrgbViewClearsWithTheConvertedColour) {
    constexpr uint32_t kConverted = 0xFFFF89BC;
    for (const uint32_t size : {64u, 256u}) {
        SCOPED_TRACE(size);
        DeviceResource* texture = nullptr;
        View* view =
            TiledTextureView(size, ddi::DxgiFormat::R8G8B8A8Typeless, ddi::DxgiFormat::R8G8B8A8UnormSrgb, texture);
        ASSERT_NE(view, nullptr);
        Clear(view, {0.5f, 0.25f, 1, 1});
        for (const uint32_t texel : Texels(*texture)) {
            ASSERT_EQ(texel, kConverted);
        }
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// Where the CPU cannot reach the tiled level, as without the surface library through which it lays the level out,
// the clear of an sRGB view falls back to a draw on the GPU, which writes the colour converted to the view's codes.
TEST_F(UnorderedViewClearTest, AnSrgbViewClearedOnTheGpuHoldsTheConvertedColour) {
    struct Case {
        ddi::DxgiFormat format, view;
        uint32_t converted;
    };
    const Case cases[] = {
        {ddi::DxgiFormat::R8G8B8A8Typeless, ddi::DxgiFormat::R8G8B8A8UnormSrgb, 0xFFFF89BC},
        {ddi::DxgiFormat::B8G8R8A8Typeless, ddi::DxgiFormat::B8G8R8A8UnormSrgb, 0xFFBC89FF},
    };
    iop::InternalOpDevice& sink = *dynamic_cast<HwlDevice&>(*ddi_->Hardware()).InternalOps()->MainSink();
    for (const Case& c : cases) {
        for (const uint32_t size : {64u, 256u}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.view)) + " at " + std::to_string(size));
            DeviceResource* texture = nullptr;
            View* view = TiledTextureView(size, c.format, c.view, texture);
            ASSERT_NE(view, nullptr);
            runtimeAdapter->Kernel().KeepTrace(true);
            const addr::SurfaceAddressLibrary* library = std::exchange(sink.surfaceAddressLibrary, nullptr);
            Clear(view, {0.5f, 0.25f, 1, 1});
            sink.surfaceAddressLibrary = library;
            const std::vector<uint32_t> texels = Texels(*texture);
            const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
            runtimeAdapter->Kernel().KeepTrace(false);
            EXPECT_TRUE(std::ranges::any_of(trace, [](const sim::DecodedPacket& packet) {
                return packet.opcode == packets::Opcode::DrawAuto;
            })) << "the GPU drew the clear";
            for (const uint32_t texel : texels) {
                ASSERT_EQ(texel, c.converted);
            }
        }
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A clear of a tiled level whose internal operation is refused memory, at any of its requests, is still written,
// and where the layout places the texels.
TEST_F(UnorderedViewClearTest, ATiledClearThatRunsOutOfMemoryIsStillWritten) {
    constexpr uint32_t kSize = 64;
    DeviceResource* texture = nullptr;
    View* view = RedTiledTexture(kSize, texture);
    ASSERT_NE(view, nullptr);
    bool happened = true;
    uint64_t nth = 0;
    for (; happened; ++nth) {
        SCOPED_TRACE(nth);
        Clear(view, {1, 0, 0, 1});
        ClearRecord record;
        record.values = {std::bit_cast<uint32_t>(0.0f), std::bit_cast<uint32_t>(1.0f), 0,
                         std::bit_cast<uint32_t>(1.0f)};
        record.format = ddi::DxgiFormat::R8G8B8A8Unorm;
        ClearBox box = {kRect.left, kRect.top, 0, kRect.right, kRect.bottom, 1};
        record.boxes = &box;
        record.boxCount = 1;
        {
            platform::FailedAllocation failure(nth);
            texture->GetSubresource(0)->Clear(record);
            happened = failure.Happened();
        }
        ExpectRectangle(Texels(*texture), kSize, kRect, kGreen, kRed);
    }
    EXPECT_GE(nth, 3u) << "the clear asks for memory more than once";
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The clear of a box of a tiled volume, or of a tiled compressed level, writes the elements of the box where the
// layout places them and leaves every other element as it was. A compressed level's elements are its blocks, which
// the clear leaves zero.
TEST_F(UnorderedViewClearTest, TiledVolumesAndCompressedLevelsAreClearedWhereTheLayoutPlacesTheirElements) {
    constexpr uint8_t kKept = 0xEE;
    struct Case {
        ResourceKind kind;
        ddi::DxgiFormat format;
        uint32_t width, height, depth, bind;
        ClearBox box;
        // The box in elements, and what each of them holds after the clear.
        ClearBox elements;
        uint64_t cleared;
    };
    // clang-format off
    const Case cases[] = {
        {ResourceKind::Texture3d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 8, bind::kRenderTarget | bind::kShaderResource,
         {4, 2, 1, 40, 30, 5}, {4, 2, 1, 40, 30, 5}, kRed},
        {ResourceKind::Texture2d, ddi::DxgiFormat::Bc1Unorm, 256, 256, 1, bind::kShaderResource,
         {8, 4, 0, 38, 21, 1}, {2, 1, 0, 10, 6, 1}, 0},
        {ResourceKind::Texture2d, ddi::DxgiFormat::Bc3Unorm, 256, 128, 1, bind::kShaderResource,
         {0, 0, 0, 256, 128, 1}, {0, 0, 0, 64, 32, 1}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        DeviceResource* texture = Make(c.kind, c.format, c.width, c.height, c.depth, 1, c.bind);
        ASSERT_NE(texture, nullptr);
        Subresource& level = *texture->GetSubresource(0);
        const SurfaceDesc& surface = level.Surface();
        ASSERT_TRUE(surface.flags & SurfaceDesc::kTiled);
        const uint32_t bytes = surface.bitsPerElement / 8;
        ASSERT_TRUE(bytes == 4 || bytes == 8 || bytes == 16) << bytes;
        const std::vector<uint8_t> kept(surface.totalSize, kKept);
        runtimeAdapter->Kernel().Memory().WriteBytes(level.GpuAddress(), kept.data(), kept.size());

        ClearBox box = c.box;
        ClearRecord record;
        record.values = {std::bit_cast<uint32_t>(1.0f), 0, 0, std::bit_cast<uint32_t>(1.0f)};
        record.boxes = &box;
        record.boxCount = 1;
        record.format = c.format;
        level.Clear(record);

        dynamic_cast<HwlDevice&>(*ddi_->Hardware()).FlushAndWaitIdle();
        std::vector<uint8_t> memory(surface.totalSize);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), memory.data(), memory.size());
        const uint32_t slices = std::max(surface.allocatedDepth, 1u);
        const ClearBox& e = c.elements;
        uint64_t inside = 0;
        uint32_t wrong = 0;
        for (uint64_t offset = 0; offset + bytes <= surface.totalSize; offset += bytes) {
            const addr::Coord at = test::CoordAt(*Layout().Library(), surface, offset, true, slices);
            const bool cleared = int64_t{at.x} >= e.left && int64_t{at.x} < e.right && int64_t{at.y} >= e.top &&
                                 int64_t{at.y} < e.bottom && int64_t{at.slice} >= e.front && int64_t{at.slice} < e.back;
            inside += cleared ? 1 : 0;
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint8_t expected = cleared ? static_cast<uint8_t>(c.cleared >> (8 * (i % 8))) : kKept;
                wrong += memory[offset + i] != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(inside, uint64_t(e.right - e.left) * (e.bottom - e.top) * (e.back - e.front));
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A resource without packing has an allocation for each level; a view of one level addresses that level's
// allocation, and one over levels of several allocations cannot be described from one base.
TEST_F(HwlDeviceResourceTest, ViewsOfLevelsInTheirOwnAllocationsAddressThem) {
    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 3,
                                   bind::kShaderResource, 0, placement::kStaging);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->GetSubresource(1)->Allocation(), texture->GetSubresource(0)->Allocation());
    DeviceLayer& top = *ddi_->EntryLayer(DeviceOp::CreateShaderResourceView);
    const ViewRequest one = {.resource = texture,
                             .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                             .dimension = ViewDimension::Texture2d,
                             .ranges = {1, 0, 1, 1}};
    View* view = top.CreateShaderResourceView(&one, 0);
    ASSERT_NE(view, nullptr);
    const auto* srv = dynamic_cast<const HwlImageSrv*>(dynamic_cast<HwlDeviceShaderResourceView&>(*view).Hardware());
    ASSERT_NE(srv, nullptr);
    const sc::ImageDescriptor image = srv->Descriptor();
    // An image of one level: the viewed level, at the start of its allocation.
    EXPECT_EQ(image.Address(), texture->GetSubresource(1)->GpuAddress());
    EXPECT_EQ(image.Get(sc::image_field::kWidthLessOne), texture->GetSurface(1)->width - 1);
    EXPECT_EQ(image.Get(sc::image_field::kBaseLevel), 0u);
    EXPECT_EQ(image.Get(sc::image_field::kLastLevel), 0u);
    EXPECT_EQ(image.Get(sc::image_field::kPitchLessOne), texture->GetSurface(1)->allocatedWidth - 1);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);

    const ViewRequest two = {.resource = texture,
                             .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                             .dimension = ViewDimension::Texture2d,
                             .ranges = {1, 0, 2, 1}};
    EXPECT_EQ(top.CreateShaderResourceView(&two, 0), nullptr);

    // A render target of a level writes that level's allocation.
    const ViewRequest target = {.resource = texture,
                                .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                .dimension = ViewDimension::Texture2d,
                                .ranges = {2, 0, 1, 0}};
    View* rtv = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&target);
    ASSERT_NE(rtv, nullptr);
    const HwlRenderTargetView* hardware = dynamic_cast<HwlDeviceRenderTargetView&>(*rtv).Hardware();
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(hardware->cbBase, static_cast<uint32_t>(texture->GetSubresource(2)->GpuAddress() >> 8));
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(rtv);
}

// Depth-stencil views made through the device layer hold the depth-buffer images of the viewed level: its padded
// size, its address, and the format, sample and tile codes of the resource.
TEST_F(HwlDeviceResourceTest, DepthStencilViewsTakeTheirCodesFromTheResource) {
    DeviceLayer& top = *ddi_->EntryLayer(DeviceOp::CreateDepthStencilView);
    struct Case {
        ddi::DxgiFormat format;
        uint32_t formatCode;
        bool stencil;
        int8_t offsetBits;
    };
    const Case cases[] = {
        {ddi::DxgiFormat::D24UnormS8Uint, 2, true, -24},
        {ddi::DxgiFormat::D32Float, 3, false, -23},
        {ddi::DxgiFormat::D16Unorm, 1, false, -16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUnderlying(c.format));
        DeviceResource* depth = Make(ResourceKind::Texture2d, c.format, 512, 256, 1, 2, bind::kDepthStencil);
        ASSERT_NE(depth, nullptr);
        const ViewRequest request = {
            .resource = depth, .format = c.format, .dimension = ViewDimension::Texture2d, .ranges = {1, 0, 1, 0}};
        View* view = top.CreateDepthStencilView(&request, HwlDepthViewDesc::kReadOnlyStencil);
        ASSERT_NE(view, nullptr);
        const HwlDepthStencilView* hardware = dynamic_cast<HwlDeviceDepthStencilView&>(*view).Hardware();
        ASSERT_NE(hardware, nullptr);
        const SurfaceDesc& level = *depth->GetSurface(1);
        EXPECT_EQ(hardware->depthSize & 0x7FF, level.allocatedWidth / 8 - 1);
        EXPECT_EQ(packets::kDepthHeightTilesLessOne.Get(hardware->depthSize), level.allocatedHeight / 8 - 1);
        EXPECT_EQ(hardware->depthSlice, level.allocatedWidth * level.allocatedHeight / 64 - 1);
        EXPECT_EQ(hardware->depthReadBase, static_cast<uint32_t>(depth->GetSubresource(1)->GpuAddress() >> 8));
        EXPECT_EQ(hardware->depthView >> 24, HwlDepthViewDesc::kReadOnlyStencil);
        EXPECT_EQ(hardware->zInfo & 3, c.formatCode);
        EXPECT_EQ((hardware->stencilInfo & 1) != 0, c.stencil);
        EXPECT_EQ(packets::kDepthSampleCode.Get(hardware->zInfo), 0u) << "one sample";
        EXPECT_EQ(hardware->PolyOffsetBits(), c.offsetBits);
        // Only the float format marks its offset as of a float depth.
        EXPECT_EQ(packets::kPolygonOffsetFloat.Get(hardware->polyOffsetFormat), c.format == ddi::DxgiFormat::D32Float);
        // The extents are the resource's own.
        EXPECT_EQ(hardware->extents, depth->GetSurface(0)->height << 16 | depth->GetSurface(0)->width);
        // A tiled level's tile index reaches the info words, whichever chip this is.
        if (level.tileIndex >= 0) {
            EXPECT_EQ(packets::kDepthTilingIndex.Get(hardware->zInfo), static_cast<uint32_t>(level.tileIndex) & 7);
        }
        ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(view);
    }

    // A colour format is no depth format.
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1, bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    const ViewRequest colour = {.resource = texture,
                                .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                .dimension = ViewDimension::Texture2d,
                                .ranges = {0, 0, 1, 0}};
    EXPECT_EQ(top.CreateDepthStencilView(&colour, 0), nullptr);
}

// Render-target views made through the device layer hold the colour-buffer images of the viewed level, and a bind
// writes them to the slot's registers.
TEST_F(HwlDeviceResourceTest, RenderTargetViewsBindTheViewedLevelToTheirSlot) {
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Normalized}.Bits()), 0u);
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Normalized, FormatFlag::Signed}.Bits()), 1u);
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Normalized, FormatFlag::Srgb}.Bits()), 6u);
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Integer, FormatFlag::Signed}.Bits()), 5u);
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Float}.Bits()), 7u);
    EXPECT_EQ(RenderTargetNumberType(FormatFlags{FormatFlag::Typeless}.Bits()), 4u);

    DeviceLayer& top = *ddi_->EntryLayer(DeviceOp::CreateRenderTargetView);
    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 512, 256, 1, 3,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    const ViewRequest request = {.resource = texture,
                                 .format = ddi::DxgiFormat::R8G8B8A8UnormSrgb,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {1, 0, 1, 0}};
    View* view = top.CreateRenderTargetView(&request);
    ASSERT_NE(view, nullptr);
    HwlRenderTargetView* target = dynamic_cast<HwlDeviceRenderTargetView&>(*view).Hardware();
    ASSERT_NE(target, nullptr);
    const SurfaceDesc& top0 = *texture->GetSurface(0);
    const SurfaceDesc& level = *texture->GetSurface(1);
    EXPECT_EQ(target->cbBase, static_cast<uint32_t>((texture->GetSubresource(0)->GpuAddress() + level.offset) >> 8));
    EXPECT_EQ(target->cbPitch, level.allocatedWidth / 8 - 1);
    EXPECT_EQ(target->cbSlice, level.allocatedWidth * level.allocatedHeight / 64 - 1);
    EXPECT_EQ(target->cbView, 0u);
    EXPECT_EQ(packets::kTargetNumberType.Get(target->cbInfo), packets::kTargetSrgb) << "an sRGB target";
    EXPECT_EQ(target->cbAttrib & 0x1F, static_cast<uint32_t>(std::max(top0.tileIndex, 0)));
    EXPECT_EQ(target->scissorBottomRight, 128u << 16 | 256u);

    // The images of slot 2 lie 30 registers above slot 0's.
    target->Bind(2);
    target->WriteInfo(2, 1, 2);
    dynamic_cast<HwlDevice&>(*ddi_->Hardware()).FlushAndWaitIdle();
    constexpr uint32_t kSlot2 = packets::kContextRegBase + 2 * HwlRenderTargetView::kSlotStride;
    EXPECT_EQ(Register(kSlot2 + HwlRenderTargetView::kBaseReg), target->cbBase);
    EXPECT_EQ(Register(kSlot2 + HwlRenderTargetView::kPitchReg), target->cbPitch);
    EXPECT_EQ(Register(kSlot2 + HwlRenderTargetView::kAttribReg), target->cbAttrib);
    EXPECT_EQ(Register(kSlot2 + HwlRenderTargetView::kInfoReg), target->cbInfo);
    EXPECT_EQ(packets::kTargetBlendOptimisationFirst.Get(target->cbInfo), 1u);
    EXPECT_EQ(packets::kTargetBlendOptimisationSecond.Get(target->cbInfo), 2u);
    EXPECT_EQ(Register(packets::kContextRegBase + HwlRenderTargetView::kScissorBottomRightReg),
              target->scissorBottomRight);
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(view);

    // A view of a level beyond the resource is refused.
    const ViewRequest beyond = {.resource = texture,
                                .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                .dimension = ViewDimension::Texture2d,
                                .ranges = {3, 0, 1, 0}};
    EXPECT_EQ(top.CreateRenderTargetView(&beyond), nullptr);
}

// Targets bound through the device layer reach the registers at the next validation: each colour view in its slot,
// the depth view as the depth target; unbinding them clears their slots.
TEST_F(HwlDeviceResourceTest, BoundTargetsReachTheRegistersWhenTheStateIsValidated) {
    const Targets targets = MakeTargets(256, 64);
    View* rtv = targets.rtv;
    View* dsv = targets.dsv;
    ASSERT_NE(rtv, nullptr);
    ASSERT_NE(dsv, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    const HwlRenderTargetView& target = *dynamic_cast<HwlDeviceRenderTargetView&>(*rtv).Hardware();
    const HwlDepthStencilView& depthTarget = *dynamic_cast<HwlDeviceDepthStencilView&>(*dsv).Hardware();

    // The colour view goes to slot 1; slot 0 stays empty.
    View* const views[] = {nullptr, rtv};
    device.SetRenderTargets(views, 2, 0, dsv);
    device.ValidateState();
    device.FlushAndWaitIdle();
    constexpr uint32_t kSlot1 = packets::kContextRegBase + HwlRenderTargetView::kSlotStride;
    EXPECT_EQ(Register(kSlot1 + HwlRenderTargetView::kBaseReg), target.cbBase);
    EXPECT_EQ(Register(kSlot1 + HwlRenderTargetView::kInfoReg), target.cbInfo);
    EXPECT_EQ(Register(packets::kContextRegBase + HwlDepthStencilView::kDepthWriteBaseReg), depthTarget.depthWriteBase);
    EXPECT_EQ(Register(packets::kContextRegBase + HwlDepthStencilView::kZInfoReg), depthTarget.zInfo);

    device.SetRenderTargets(nullptr, 0, 2, nullptr);
    device.ValidateState();
    device.FlushAndWaitIdle();
    EXPECT_EQ(Register(kSlot1 + HwlRenderTargetView::kInfoReg), 0u);
    EXPECT_EQ(Register(packets::kContextRegBase + HwlDepthStencilView::kZInfoReg), 0u);
    EXPECT_EQ(Register(packets::kContextRegBase + HwlRenderTargetView::kScissorBottomRightReg), 0x40004000u);

    DestroyViews(targets);
}

// Targets of different sample counts are no valid set: every output slot and the depth view end up unbound, the
// target bound before the mismatch was found included.
TEST_F(HwlDeviceResourceTest, TargetsOfDifferentSampleCountsLeaveEveryOutputUnbound) {
    const Targets targets = MakeTargets(64, 64);
    ASSERT_NE(targets.rtv, nullptr);
    ASSERT_NE(targets.dsv, nullptr);
    extents_.emplace_back(1);
    FillSubresourceExtents(1, 1, 64, 64, 1, extents_.back().data());
    ResourceRequest request = {.extents = extents_.back().data(),
                               .kind = ResourceKind::Texture2d,
                               .placement = placement::kDefault,
                               .bind = bind::kRenderTarget,
                               .mipLevels = 1,
                               .arraySize = 1,
                               .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                               .sampleCount = 4};
    DeviceResource* multisampled = ddi_->EntryLayer(DeviceOp::CreateResource)->CreateResource(&request);
    ASSERT_NE(multisampled, nullptr);
    made_.push_back(multisampled);
    const ViewRequest viewRequest = {.resource = multisampled,
                                     .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                     .dimension = ViewDimension::Texture2d,
                                     .ranges = {0, 0, 1, 0}};
    View* multisampledView = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&viewRequest);
    ASSERT_NE(multisampledView, nullptr);

    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    View* const matching[] = {targets.rtv};
    device.SetRenderTargets(matching, 1, 0, targets.dsv);
    EXPECT_EQ(device.Bindings().outputs[0], targets.rtv);
    EXPECT_EQ(device.Bindings().renderTargetCount, 1u);

    View* const mixed[] = {targets.rtv, multisampledView};
    device.SetRenderTargets(mixed, 2, 0, targets.dsv);
    const BindingState& state = device.Bindings();
    EXPECT_TRUE(std::ranges::all_of(state.outputs, [](const View* view) { return view == nullptr; }));
    EXPECT_EQ(state.depthStencilView, nullptr);
    EXPECT_EQ(state.sampleCount, 1u);
    EXPECT_EQ(state.sampleQuality, 0u);

    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(multisampledView);
    DestroyViews(targets);
}

// Thick volume tiles ask for more than a 64 KB page of alignment; their memory starts where they ask.
TEST_F(HwlDeviceResourceTest, VolumeTexturesStartAtTheirBaseAlignment) {
    DeviceResource* volume = Make(ResourceKind::Texture3d, ddi::DxgiFormat::R8G8B8A8Unorm, 256, 256, 64, 1,
                                  bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(volume, nullptr);
    const SurfaceDesc& surface = *volume->GetSurface(0);
    const Subresource& subresource = *volume->GetSubresource(0);
    EXPECT_GT(surface.alignment, 65536u);
    EXPECT_EQ(subresource.GpuAddress() % surface.alignment, 0u) << std::hex << subresource.GpuAddress();
}

// A walk runs each axis up, or down from its last index where its direction bit is set, over the rows of blocks of
// its level.
TEST_F(HwlDeviceResourceTest, SubresourceWalksFollowTheirDirectionsAndTheLevelsBlockRows) {
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::Bc1Unorm, 64, 30, 1, 2, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const SubresourceWalk walk = SubresourceWalk::Init(*texture, 1, 8, 4, 3, 5);
    EXPECT_EQ(walk.x.start, 7);
    EXPECT_EQ(walk.x.step, -1);
    EXPECT_EQ(walk.y.start, 0);
    EXPECT_EQ(walk.y.step, 1);
    EXPECT_EQ(walk.z.start, 2);
    EXPECT_EQ(walk.z.step, -1);
    // Level 1 is 15 texels high: 4 rows of 4-texel blocks.
    EXPECT_EQ(walk.blockRows, 4u);
    EXPECT_EQ(walk.baseOffset, texture->GetSurface(1)->offset);
    DeviceResource* plain =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 30, 1, 1, bind::kShaderResource);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SubresourceWalk::Init(*plain, 0, 1, 1, 1, 0).blockRows, 30u);
}

// The reference goes alone into a fresh submission of the primary buffer, with the caller's slot id.
TEST_F(HwlDeviceResourceTest, AResourceReferenceListsItsFirstMemoryInTheFreshPrimaryBuffer) {
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 4096, 1, 1, 1, bind::kShaderResource);
    ASSERT_NE(buffer, nullptr);
    GpuMemoryObject* memory = buffer->GetSubresource(0)->Allocation();
    ASSERT_NE(memory, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    ASSERT_EQ(EmitResourceRefA(device, *buffer, 5), kOk);
    HwlCmdBuf& primary = device.Primary();
    const CmdChunk& chunk = primary.Chunk();
    if (chunk.UsesResidency()) {
        // Nothing is listed: the submission id keeps the memory busy.
        EXPECT_EQ(memory->GetSlotSubmissionId(chunk.Kind()), primary.SubmissionId());
        return;
    }
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < chunk.PatchesUsed(); ++i) {
        const ddi::PatchLocation& patch = primary.Space().patchList[i];
        if (ddi::PatchLocation::kKind.Get(patch.slot) == 180) {
            EXPECT_EQ(primary.Space().allocationList[patch.allocationIndex].allocation, memory->GetAllocationHandle());
            slots.push_back(ddi::PatchLocation::kSlotId.Get(patch.slot));
        }
    }
    EXPECT_EQ(slots, std::vector<uint32_t>{5});
}

// The device's helpers that run through the internal-operation writer.
class ResourceHelperTest : public HwlDeviceResourceTest {
protected:
    ResourceHelperTest() : HwlDeviceResourceTest(true) {}
};

// The fill writes the value over the dwords asked for and no further, and the copy between a resource and its pair
// runs from the resource unless the flag says that the pair is the source.
TEST_F(ResourceHelperTest, FillsAndPairCopiesMoveTheirBytesTheRightWay) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* first = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 256, 1, 1, 1, bind::kShaderResource);
    DeviceResource* second = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 256, 1, 1, 1, bind::kShaderResource);
    ASSERT_TRUE(first && second);
    const auto words = [&](DeviceResource& resource) {
        std::vector<uint32_t> read(64);
        device.FlushAndWaitIdle();
        runtimeAdapter->Kernel().Memory().ReadBytes(resource.GetSubresource(0)->Allocation()->GetGpuAddress(),
                                                    read.data(), 256);
        return read;
    };
    ASSERT_EQ(EmitResourceOpB(device, *first, 64, 0x11111111), kOk);
    ASSERT_EQ(EmitResourceOpB(device, *second, 64, 0), kOk);
    ASSERT_EQ(EmitResourceOpB(device, *second, 10, 0x22222222), kOk);
    std::vector<uint32_t> expected(64, 0);
    std::fill_n(expected.begin(), 10, 0x22222222);
    EXPECT_EQ(words(*second), expected);

    ASSERT_EQ(CopyResourceRegion(device, *first, *second, 0), kOk);
    EXPECT_EQ(words(*second), std::vector<uint32_t>(64, 0x11111111));
    ASSERT_EQ(EmitResourceOpB(device, *second, 64, 0x33333333), kOk);
    ASSERT_EQ(CopyResourceRegion(device, *first, *second, 1), kOk);
    EXPECT_EQ(words(*first), std::vector<uint32_t>(64, 0x33333333));
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A fresh chunk lists again the memory of the views that the bound state reads, so that a draw in it finds them
// resident; the chunk before the flush listed them when they were bound.
TEST_F(HwlDeviceResourceTest, AFreshChunkListsTheMemoryOfTheBoundViews) {
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    GpuMemoryObject* memory = texture->GetSubresource(0)->Allocation();
    ASSERT_NE(memory, nullptr);
    const ViewRequest request = {.resource = texture,
                                 .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {0, 0, 1, 1}};
    View* view = ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    ASSERT_NE(view, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    device.SetShaderResources(BindStage::Pixel, 3, 1, &view);
    HwlCmdBuf& primary = device.Primary();
    // A chunk that keeps its memory resident lists nothing: the submission id of the memory says it is used.
    const auto listed = [&] {
        const CmdChunk& chunk = primary.Chunk();
        if (chunk.UsesResidency()) {
            return memory->GetSlotSubmissionId(chunk.Kind()) == primary.SubmissionId();
        }
        for (uint32_t i = 0; i < chunk.AllocationsUsed(); ++i) {
            if (primary.Space().allocationList[i].allocation == memory->GetAllocationHandle()) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(listed());
    ASSERT_TRUE(primary.Flush(0u));
    EXPECT_FALSE(listed());
    primary.EmitPendingState(0, 0, 0);
    EXPECT_TRUE(listed());
    View* none = nullptr;
    device.SetShaderResources(BindStage::Pixel, 3, 1, &none);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);
}

// The space a fresh chunk keeps for the compute state grows by two references for each bound compute view.
TEST_F(HwlDeviceResourceTest, TheComputeEstimateCountsTheBoundComputeViews) {
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const ViewRequest request = {.resource = texture,
                                 .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {0, 0, 1, 1}};
    View* view = ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    ASSERT_NE(view, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    constexpr uint32_t kComputeGroup = 0x10;
    ChunkEstimate before;
    device.EstimateChunkSpace(kComputeGroup, before);
    View* const views[] = {view, view, view};
    device.SetShaderResources(BindStage::Compute, 0, 3, views);
    ChunkEstimate bound;
    device.EstimateChunkSpace(kComputeGroup, bound);
    EXPECT_EQ(bound.allocations, before.allocations + 3 * 2);
    EXPECT_EQ(bound.dwords, before.dwords);
    View* const none[] = {nullptr, nullptr, nullptr};
    device.SetShaderResources(BindStage::Compute, 0, 3, none);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);
}

// A fresh chunk that carries the compute state over lists the memory of the bound compute views (of a texture large
// enough to have a memory block of its own).
TEST_F(HwlDeviceResourceTest, AFreshChunkOfTheComputeStateListsTheBoundComputeViews) {
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 1024, 1024, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const ViewRequest request = {.resource = texture,
                                 .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {0, 0, 1, 1}};
    View* view = ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    ASSERT_NE(view, nullptr);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    HwlCmdBuf& primary = device.Primary();
    GpuMemoryObject* memory = texture->GetSubresource(0)->Allocation();
    ASSERT_NE(memory, nullptr);
    const auto listed = [&] {
        const CmdChunk& chunk = primary.Chunk();
        if (chunk.UsesResidency()) {
            return memory->GetSlotSubmissionId(chunk.Kind()) == primary.SubmissionId();
        }
        for (uint32_t i = 0; i < chunk.AllocationsUsed(); ++i) {
            if (primary.Space().allocationList[i].allocation == memory->GetAllocationHandle()) {
                return true;
            }
        }
        return false;
    };
    View* const views[] = {view};
    device.SetShaderResources(BindStage::Compute, 1, 1, views);
    // A buffer that carries the compute state alone over to its fresh chunks.
    constexpr uint32_t kComputeGroup = 0x10;
    const uint32_t groups = std::exchange(primary.RequiredGroups(), kComputeGroup);
    // The first flush carries the group into the chunk that it closes; the second starts a chunk without it.
    ASSERT_TRUE(primary.Flush(0u));
    ASSERT_TRUE(primary.Flush(0u));
    EXPECT_FALSE(listed());
    primary.EmitPendingState(0, 0, 0);
    EXPECT_TRUE(listed());
    primary.RequiredGroups() = groups;
    View* const none[] = {nullptr};
    device.SetShaderResources(BindStage::Compute, 1, 1, none);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);
}

// The extra allocations of a command mode are listed in every fresh chunk while the mode lasts, and no longer after.
TEST_F(HwlDeviceResourceTest, AFreshChunkListsTheExtraAllocationsOfACommandMode) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    GpuMemoryPtr memory = test::AllocateMapped(device, 0x1000);
    ASSERT_NE(memory, nullptr);
    HwlCmdBuf& primary = device.Primary();
    const auto listed = [&] {
        const CmdChunk& chunk = primary.Chunk();
        if (chunk.UsesResidency()) {
            return memory->GetSlotSubmissionId(chunk.Kind()) == primary.SubmissionId();
        }
        for (uint32_t i = 0; i < chunk.AllocationsUsed(); ++i) {
            if (primary.Space().allocationList[i].allocation == memory->GetAllocationHandle()) {
                return true;
            }
        }
        return false;
    };
    ASSERT_EQ(device.PushCommandMode(0, 2), 0u);
    ExtraAllocations extra;
    extra.objects[2] = memory.get();
    ASSERT_EQ(device.SetExtraAllocations(extra), 0u);
    primary.EmitPendingState(0, 0, 0);
    EXPECT_TRUE(listed());
    device.PopCommandMode();
    ASSERT_TRUE(primary.Flush(0u));
    primary.EmitPendingState(0, 0, 0);
    EXPECT_FALSE(listed());
}

// A render target writes the slices of its view: the metadata of a multisampled target then holds their data, and
// is no longer only what its creation cleared it to.
TEST_F(HwlDeviceResourceTest, BindingARenderTargetMakesItsMetadataHoldTheWrittenSlices) {
    HwlDevice& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    ASSERT_NE(device.AddressClient()->Library(), nullptr);
    HwlMetadataLayout layout{.flags = HwlMetadataLayout::MetadataMayDrop,
                             .tileMode = 3,
                             .width = 64,
                             .height = 64,
                             .slices = 1,
                             .bitsPerElement = 32};
    const addr::LayoutInput input{.tiling = {.mode = TileModeToLibrary(4)},
                                  .bitsPerElement = 32,
                                  .samples = 4,
                                  .fragments = 4,
                                  .width = 64,
                                  .height = 64,
                                  .slices = 1};
    ASSERT_EQ(device.AddressClient()->Library()->ComputeSurfaceLayout(input, layout.surface), addr::Status::Ok);
    HwlResourceDesc desc{.surface = {.samples = 4}};
    desc.surface.flags = HwlSurfaceDesc::RenderTarget;
    HwlResource::DecideMetadata(layout, device, desc);
    HwlResource metadata(device, desc, layout);
    ASSERT_EQ(metadata.CreateMetadata(), kOk);
    ASSERT_NE(metadata.SurfaceB(), nullptr);
    EXPECT_FALSE(metadata.SurfaceBDone());

    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 64, 64, 1, 1,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    const HwlViewLevel level{.width = 64, .height = 64};
    const HwlViewResource resource = {.desc = desc.surface,
                                      .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                      .memory = texture->GetSubresource(0)->Allocation(),
                                      .levels = {&level, 1}};
    HwlRenderTargetView view(device, resource, {.format = ddi::DxgiFormat::R8G8B8A8Unorm, .pitch = 64, .rows = 64},
                             &metadata);
    ASSERT_EQ(view.Build(), kOk);
    view.Bind(0);
    EXPECT_TRUE(metadata.SurfaceBDone());
    device.FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A clear of a buffer fills the elements it names and leaves the rest of the memory alone.
TEST_F(HwlDeviceResourceTest, AClearOfABufferFillsItsElements) {
    HwlDevice& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    GpuMemoryPtr memory = CreateObjectByType(
        device.MemoryManager(),
        {.size = 256, .alignment = 256, .options = MemoryOption::CpuAccess, .segments = UnpackNibbleList(0x12)});
    ASSERT_NE(memory, nullptr);
    std::byte* mapped = memory->Map({});
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x5A, 256);
    memory->Unmap();
    const HwlMetadataLayout layout{.flags = HwlMetadataLayout::Buffer, .width = 32, .height = 1};
    HwlResource resource(device, {.memory = memory.get()}, layout);
    const HwlMetadataInitRequest request = {.flags = HwlMetadataInitRequest::kWait,
                                            .clearValue = 0xABCD1234,
                                            .firstElement = 2,
                                            .lastElement = 6,
                                            .stride = 8};
    EXPECT_EQ(resource.InitMetadata(request), 0u);
    std::vector<uint32_t> words(64);
    runtimeAdapter->Kernel().Memory().ReadBytes(memory->GetGpuAddress(), words.data(), 256);
    for (uint32_t word = 0; word < words.size(); ++word) {
        const bool filled = word >= 2 * 8 / 4 && word < 6 * 8 / 4;
        EXPECT_EQ(words[word], filled ? 0xABCD1234u : 0x5A5A5A5Au) << word;
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

constexpr std::string_view kExportFlagModeSetting = "066c32c99ccb24f91bb2cbdce9bb270049cea17d";

// The export-control register's flag says that the pixel stage's colour may go unexported: set only when nothing
// that the draw leaves behind needs it.
TEST_F(HwlDeviceResourceTest, TheExportFlagIsSetOnlyWhenNothingNeedsThePixelColour) {
    struct Case {
        const char* what;
        uint32_t mode;
        bool target;
        // The target's write mask, and the blend state's colour operation of it.
        uint32_t writeMask;
        uint32_t operation;
        bool depthView;
        // Depth test, its comparison, depth writes.
        bool depthTest;
        uint32_t function;
        bool depthWrites;
        bool counting;
        bool flag;
    };
    const Case cases[] = {
        {"mode 3 sets it whatever is bound", 3, true, 0xF, 1, true, true, 4, true, true, true},
        {"mode 0 clears it", 0, false, 0, 0, false, false, 8, false, false, false},
        {"nothing bound", 1, false, 0, 0, false, false, 8, false, false, true},
        {"a written target", 1, true, 0xF, 1, false, false, 8, false, false, false},
        {"a target whose channels are all masked", 1, true, 0, 1, false, false, 8, false, false, true},
        {"a depth target that the state writes", 1, false, 0, 0, true, true, 4, true, false, false},
        {"a depth target only tested", 1, false, 0, 0, true, true, 4, false, false, true},
        {"a depth test while samples are counted", 1, false, 0, 0, true, true, 4, false, true, false},
        {"counting without a depth test", 1, false, 0, 0, true, false, 8, false, true, true},
        {"a tested depth target beside a masked target", 1, true, 0, 1, true, true, 4, false, false, false},
        {"mode 2: a rejecting depth test covers a target without a blend operation", 2, true, 0xF, 0, true, true, 4,
         false, false, true},
        {"mode 2: not a target that blends", 2, true, 0xF, 1, true, true, 4, false, false, false},
        {"mode 2: not without a rejecting comparison", 2, true, 0xF, 0, true, true, 8, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (DeviceResource* resource : made_) {
            ddi_->EntryLayer(DeviceOp::DestroyResource)->DestroyResource(resource);
        }
        made_.clear();
        SetSetting("NUV", kExportFlagModeSetting, std::to_string(c.mode));
        OpenHwl();
        ddi_ = &DdiDevice::From(CreateDevice(kOk, kVersion11_2).Handle());
        auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
        ASSERT_EQ(device.ChipSettings().exportFlagMode, c.mode);

        const Targets targets = MakeTargets(64, 64);
        View* rtv = targets.rtv;
        View* dsv = targets.dsv;
        ASSERT_NE(rtv, nullptr);
        ASSERT_NE(dsv, nullptr);

        BlendStateDesc blendDesc{};
        blendDesc.targets[0] = {.operation = c.operation, .unread = {0, 0, c.writeMask}};
        BlendState* blend = CreateBlendState(device, blendDesc, {});
        DepthStencilStateDesc depthDesc{};
        depthDesc.depthEnable = c.depthTest;
        depthDesc.depthWriteMask = c.depthWrites;
        depthDesc.depthFunction = c.function;
        depthDesc.front = depthDesc.back = {.fail = 1, .depthFail = 1, .pass = 1, .function = 8};
        DepthStencilState* depthState = CreateDepthStencilState(device, depthDesc, {});
        ASSERT_NE(blend, nullptr);
        ASSERT_NE(depthState, nullptr);
        const std::array<float, 4> factor{};
        device.SetBlendState(blend, factor.data(), ~0u);
        device.SetDepthStencilState(depthState, 0);
        if (c.counting) {
            device.CountOcclusionQuery(true);
        }
        View* const views[] = {rtv};
        device.SetRenderTargets(views, c.target ? 1 : 0, c.target ? 0 : 1, c.depthView ? dsv : nullptr);
        device.ValidateState();
        device.FlushAndWaitIdle();
        EXPECT_EQ(packets::kModeControlExportFlag.Get(Register(packets::kModeControl).value_or(0)), c.flag);

        if (c.counting) {
            device.CountOcclusionQuery(false);
        }
        device.SetRenderTargets(nullptr, 0, 1, nullptr);
        device.SetBlendState(nullptr, factor.data(), ~0u);
        device.SetDepthStencilState(nullptr, 0);
        DestroyViews(targets);
        Delete(blend);
        Delete(depthState);
    }
    SetSetting("NUV", kExportFlagModeSetting, "0");
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// The control slots that reach bound views: a word kept with a pixel-stage view, and the counter of an
// unordered-access target, which a render target is not.
TEST_F(HwlDeviceResourceTest, ControlSlotsReachTheViewsBoundInTheirSlots) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 16, 16, 1, 1,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    const ViewRequest request = {.resource = texture,
                                 .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {0, 0, 1, 1}};
    View* srv = ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    View* rtv = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
    ASSERT_NE(srv, nullptr);
    ASSERT_NE(rtv, nullptr);
    device.SetShaderResources(BindStage::Pixel, 2, 1, &srv);
    uint32_t word = 0;
    EXPECT_EQ(device.GetPixelResourceWord(1, word), kFail) << "an empty slot";
    EXPECT_EQ(device.SetPixelResourceWord(2, 0xC0FFEE), kOk);
    EXPECT_EQ(device.GetPixelResourceWord(2, word), kOk);
    EXPECT_EQ(word, 0xC0FFEEu);
    EXPECT_EQ(dynamic_cast<HwlDeviceShaderResourceView&>(*srv).Hardware()->ClientWord(), 0xC0FFEEu);

    device.SetRenderTargets(&rtv, 1, 0, nullptr);
    EXPECT_EQ(device.GetTargetCounter(0, word), kFail) << "a render target has no counter";
    EXPECT_EQ(device.SetTargetCounter(1, 5), kFail) << "an empty slot";
    EXPECT_EQ(device.GetTargetCounter(100, word), kFail);

    View* none = nullptr;
    device.SetShaderResources(BindStage::Pixel, 2, 1, &none);
    device.SetRenderTargets(nullptr, 0, 1, nullptr);
    ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(srv);
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(rtv);
}

// The address list names the memory of each item with its kind; items that are not of a resource are refused.
TEST_F(HwlDeviceResourceTest, TheTiledAddressListGoesToTheKernelDriver) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, 4096, 1, 1, 1, bind::kShaderResource);
    ASSERT_NE(buffer, nullptr);
    const HwlDevice::TiledAddressItem items[] = {{.resource = buffer, .word9 = 7, .kind = 1},
                                                 {.resource = buffer, .kind = 3}};
    EXPECT_EQ(device.SubmitTiledAddressList(items), kOk);
    EXPECT_EQ(device.SubmitTiledAddressList({}), kInvalidArg);
    const HwlDevice::TiledAddressItem badKind[] = {{.resource = buffer, .kind = 4}};
    EXPECT_EQ(device.SubmitTiledAddressList(badKind), kInvalidArg);
    const HwlDevice::TiledAddressItem noResource[] = {{}};
    EXPECT_EQ(device.SubmitTiledAddressList(noResource), kInvalidArg);
}

// The entry of a tile of a tiled texture holds the address of the tile's first element: the library finds each
// tile's corner again at that place, the tiles lie apart inside the subresource, and a tile beyond it is refused.
TEST_F(HwlDeviceResourceTest, TheTiledAddressListHoldsTheAddressOfEachTile) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* texture =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 512, 512, 1, 1, bind::kShaderResource);
    ASSERT_NE(texture, nullptr);
    const Subresource* subresource = texture->GetSubresource(0);
    ASSERT_NE(subresource, nullptr);
    const SurfaceDesc& surface = subresource->Surface();
    ASSERT_GT(surface.layoutCode, 1u) << "the texture is tiled";
    // 32-bit elements make tiles of 128 x 128.
    constexpr uint32_t kTileSide = 128;
    std::vector<uint64_t> offsets;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint64_t offset = 0;
            ASSERT_TRUE(device.TileOffsetInSurface(*texture, surface, {.resource = texture, .x = x, .y = y}, offset))
                << x << "," << y;
            EXPECT_LT(offset, surface.totalSize);
            const addr::Coord coord = test::CoordAt(*Layout().Library(), surface, offset, false);
            EXPECT_EQ(coord.x, x * kTileSide);
            EXPECT_EQ(coord.y, y * kTileSide);
            offsets.push_back(offset);
        }
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end()) << "each tile has its own place";

    uint64_t offset = 0;
    EXPECT_FALSE(device.TileOffsetInSurface(*texture, surface, {.resource = texture, .x = 4}, offset));
    EXPECT_FALSE(device.TileOffsetInSurface(*texture, surface, {.resource = texture, .slice = 1}, offset));
    const HwlDevice::TiledAddressItem tiles[] = {{.resource = texture, .kind = 2},
                                                 {.resource = texture, .kind = 2, .x = 3, .y = 2}};
    EXPECT_EQ(device.SubmitTiledAddressList(tiles), kOk);
    const HwlDevice::TiledAddressItem outside[] = {{.resource = texture, .y = 4}};
    EXPECT_EQ(device.SubmitTiledAddressList(outside), kInvalidArg);
}

// Depth resources have metadata once their depth metadata is made; the views of a resource without it are left.
TEST_F(HwlDeviceResourceTest, OnlyDepthResourcesWithDepthMetadataHaveMetadataViews) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    ASSERT_NE(device.ChipSettings().depthMetadata, 0u);
    HwlResourceDesc depthDesc{.flags = HwlResourceDesc::kDepth};
    HwlMetadataLayout layout{.width = 64, .height = 64, .bitsPerElement = 32};
    HwlResource::DecideMetadata(layout, device, depthDesc);
    HwlResource depth(device, depthDesc, layout);
    EXPECT_EQ(HwlDevice::HasResourceMetadata(depth), 0u) << "before its metadata is made";
    ASSERT_EQ(depth.CreateMetadata(), kOk);
    EXPECT_EQ(HwlDevice::HasResourceMetadata(depth), 1u);
    HwlResource colour(device, {}, {});
    EXPECT_EQ(HwlDevice::HasResourceMetadata(colour), 0u);

    DeviceResource* texture = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 16, 16, 1, 3,
                                   bind::kShaderResource | bind::kRenderTarget);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(device.InitResourceMetadataViews(3, depth, *texture, *texture), kInvalidArg);
    EXPECT_EQ(device.InitResourceMetadataViews(0, colour, *texture, *texture), kOk) << "nothing to make";
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

constexpr uint32_t kTriangleStrip = 5;
constexpr uint32_t kCompareLess = 2;
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kCullNone = 1;
// Bottom right of a scissor that takes in every pixel.
constexpr uint32_t kWholeScreen = 0x40004000;
constexpr std::array<float, 4> kNoBlendFactor{};

// A depth target drawn to by the hardware layer's own draws, with the device base's state operations: quads over the
// viewport at one depth each, tested less-than and written.
class DepthTargetDrawTest : public HwlDeviceResourceTest {
protected:
    explicit DepthTargetDrawTest(Settings settings = {}, const sim::AdapterModel& model = sim::kDefaultAdapter)
        : HwlDeviceResourceTest(true, settings, model), device_(dynamic_cast<HwlDevice&>(*ddi_->Hardware())) {
        runtimeAdapter->Kernel().RunDraws(true);
        device_.InitialState()->EmitStart();
        // The device's start-up state has no screen scissor of its own, and without colour targets nothing opens
        // the generic one.
        device_.Primary().WriteContextReg(packets::kScreenScissor, 0);
        device_.Primary().WriteContextReg(packets::kScreenScissor + 1, kWholeScreen);
        ResetScissor(device_);
        DepthStencilStateDesc depth{.depthEnable = 1, .depthWriteMask = 1, .depthFunction = kCompareLess};
        depthState_ = CreateDepthStencilState(device_, depth, {});
        rasterizer_ = CreateRasterizerState(device_, {.fillMode = kFillSolid, .cullMode = kCullNone}, {});
        blend_ = CreateBlendState(device_, BlendStateDesc{}, {});
        EXPECT_NE(blend_, nullptr);
        EXPECT_NE(depthState_, nullptr);
        EXPECT_NE(rasterizer_, nullptr);
    }
    ~DepthTargetDrawTest() override {
        Ops().SetShader(BindStage::Vertex, nullptr);
        Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
        Ops().SetDepthStencilState(nullptr, 0);
        Ops().SetRasterizerState(nullptr);
        Ops().SetBlendState(nullptr, kNoBlendFactor.data(), ~0u);
        for (DeviceChild* shader : shaders_) {
            shader->Destroy();
        }
        Delete(depthState_);
        Delete(rasterizer_);
        Delete(blend_);
    }

    // A vertex stage whose four vertices make a strip over the viewport at depth `z`, into the slice of the view that
    // `slice` names when there is one.
    DeviceChild* QuadAt(float z, std::optional<uint32_t> slice = std::nullopt) {
        const std::string source = "vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position\n" +
                                   std::string(slice ? "dcl_output_siv o1.x, rendertarget_array_index; mov o1.x, l(" +
                                                           std::to_string(*slice) + ")\n"
                                                     : "") +
                                   "dcl_temps 1; and r0.xy, v0.xxxx, l(1, 2, 0, 0)\n"
                                   "movc r0.x, r0.x, l(1.0), l(-1.0); movc r0.y, r0.y, l(-1.0), l(1.0)\n"
                                   "mov o0.xy, r0.xyxx; mov o0.z, l(" +
                                   std::to_string(z) + "); mov o0.w, l(1.0)";
        return Stage(DdiStage::Vertex, source);
    }
    // A stage of `stage` made from the assembly `source`, built for the device; destroyed with the fixture.
    DeviceChild* Stage(DdiStage stage, const std::string& source) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(source);
        DeviceChild* child = CreateDeviceChild(device_, stage, {.program = tokens.data()}, 0, false);
        EXPECT_NE(child, nullptr);
        if (!child) {
            return nullptr;
        }
        HwlPipelineStage* hardware = HardwareStageOf(child);
        EXPECT_NE(hardware, nullptr);
        if (hardware && (child->IlRecord() || child->TranslateDxbc(tokens) == 1) && hardware->Code().Empty()) {
            EXPECT_EQ(BuildStageFromShader(*child, *hardware), 1);
        }
        shaders_.push_back(child);
        return child;
    }
    // The runtime's compare functions and stencil operations that the stencil draws take.
    static constexpr uint32_t kAlways = 8;
    static constexpr uint32_t kEqual = 3;
    static constexpr uint32_t kKeep = 1;
    static constexpr uint32_t kReplace = 3;
    // A state whose depth test always passes and writes, and whose stencil compares by `function` through every bit
    // and, where it passes, takes the operation `pass`; the caller deletes it.
    DepthStencilState* StencilState(uint32_t function, uint32_t pass) {
        const DepthStencilStateDesc::StencilOps ops{
            .fail = kKeep, .depthFail = kKeep, .pass = pass, .function = function};
        DepthStencilStateDesc desc{.depthEnable = 1,
                                   .depthWriteMask = 1,
                                   .depthFunction = kAlways,
                                   .stencilEnable = 1,
                                   .frontFaceEnable = 1,
                                   .backFaceEnable = 1,
                                   .front = ops,
                                   .back = ops};
        desc.stencilMasks =
            DepthStencilStateDesc::kStencilReadMask(0xFF) | DepthStencilStateDesc::kStencilWriteMask(0xFF);
        return CreateDepthStencilState(device_, desc, {});
    }
    // The colour target takes nothing: the blend state writes none of its channels.
    void Bind(const Targets& targets) {
        Ops().SetRenderTargets(&targets.rtv, 1, BindingState::kRenderTargets - 1, targets.dsv);
        Ops().SetDepthStencilState(depthState_, 0);
        Ops().SetRasterizerState(rasterizer_);
        Ops().SetBlendState(blend_, kNoBlendFactor.data(), ~0u);
        Ops().SetPrimitiveTopology(kTriangleStrip);
    }
    // A quad at depth `z` over the first `width` columns of the target.
    void Draw(float z, float width, float height, std::optional<uint32_t> slice = std::nullopt) {
        DeviceChild* quad = QuadAt(z, slice);
        ASSERT_NE(quad, nullptr);
        const HwlViewport viewport = {.width = width, .height = height};
        const HwlRect scissor = {.right = static_cast<int32_t>(width), .bottom = static_cast<int32_t>(height)};
        device_.SetViewports(0, std::span(&viewport, 1));
        device_.SetScissorRects(0, std::span(&scissor, 1));
        Ops().SetShader(BindStage::Vertex, quad);
        device_.Draws().draw(device_, 4, 0);
    }
    // Draws quads of {depth, width, height} in turn and counts the depths that the depth target's memory holds after.
    std::map<float, uint32_t> DrawnDepths(const DeviceResource& depth,
                                          std::initializer_list<std::array<float, 3>> quads) {
        for (const auto& [z, width, height] : quads) {
            Draw(z, width, height);
        }
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        return CountElements<float>(depth);
    }
    // Unbinds the targets and destroys their views.
    void Release(const Targets& targets) {
        Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
        DestroyViews(targets);
    }
    void Clear(View* dsv, float depth) {
        ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
            ->ClearDepthStencilView(dsv, DepthStencilView::kClearDepth, depth, 0);
    }
    // How many elements of the subresource's memory hold each value, as the GPU left them.
    template <typename Element>
    std::map<Element, uint32_t> CountElements(const DeviceResource& resource) {
        const Subresource& level = *resource.GetSubresource(0);
        std::vector<Element> elements(level.Surface().totalSize / sizeof(Element));
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), elements.data(),
                                                    elements.size() * sizeof(Element));
        std::map<Element, uint32_t> counts;
        for (const Element value : elements) {
            ++counts[value];
        }
        return counts;
    }
    // The words of the depth metadata that the depth unit reads for the level's blocks, in rows of blocks.
    std::vector<uint32_t> BlockWords(const DeviceResource& resource, const HwlDepthMetadata& c) {
        const SurfaceDesc& level = *resource.GetSurface(0);
        std::vector<uint32_t> words(size_t{level.allocatedWidth / 8} * (level.allocatedHeight / 8));
        runtimeAdapter->Kernel().Memory().ReadBytes(c.GpuAddress(), words.data(), words.size() * 4);
        return words;
    }
    // A clear of rectangles of the first level, as the device's clears hand it to the subresource.
    void ClearBoxes(DeviceResource& resource, uint32_t parts, float depth, uint32_t stencil,
                    std::vector<ClearBox> boxes) {
        ClearRecord record{.values = {std::bit_cast<uint32_t>(depth), stencil, parts, 0},
                           .boxes = boxes.data(),
                           .format = resource.GetSurface(0)->format,
                           .boxCount = static_cast<uint32_t>(boxes.size())};
        resource.GetSubresource(0)->Clear(record);
    }
    // A buffer of `elements` 32-bit words and a shader-visible unordered-access view of all of them, which the
    // caller destroys.
    View* UnorderedBuffer(uint32_t elements, DeviceResource*& buffer) {
        buffer = Make(ResourceKind::Buffer, ddi::DxgiFormat::Unknown, elements * 4, 1, 1, 1, bind::kUnorderedAccess);
        if (!buffer) {
            return nullptr;
        }
        const ViewRequest request = {.resource = buffer,
                                     .format = ddi::DxgiFormat::R32Uint,
                                     .dimension = ViewDimension::Buffer,
                                     .ranges = {0, elements, 0, 0},
                                     .shaderVisible = true};
        return ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
    }
    // The 32-bit elements of the first level, or of another subresource, as the GPU left them.
    std::vector<uint32_t> Words(const DeviceResource& resource, uint32_t subresource = 0) {
        device_.FlushAndWaitIdle();
        const Subresource& level = *resource.GetSubresource(subresource);
        std::vector<uint32_t> words(level.Surface().totalSize / 4);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), words.data(), words.size() * 4);
        return words;
    }
    // The word that a packed depth-stencil format's depth plane holds for `depth`, of its depth bits alone.
    static uint32_t PackedDepthWord(ddi::DxgiFormat format, float depth) {
        return format == ddi::DxgiFormat::D24UnormS8Uint
                   ? static_cast<uint32_t>(std::nearbyint(double{depth} * 0xFFFFFF))
                   : std::bit_cast<uint32_t>(depth);
    }
    static uint32_t PackedElementBytes(ddi::DxgiFormat format) {
        return format == ddi::DxgiFormat::D24UnormS8Uint ? 4 : 8;
    }
    // `count` elements of a packed depth-stencil format as the runtime hands them over: the depth, then the stencil in
    // its byte of the element, and the bytes that neither uses set.
    static std::vector<uint8_t> PackedElements(ddi::DxgiFormat format, float depth, uint8_t stencil, uint32_t count) {
        const uint32_t bytes = PackedElementBytes(format);
        const uint32_t stencilByte = StencilByteOfElement(bytes * 8);
        std::vector<uint8_t> data(size_t{count} * bytes, 0xEE);
        for (size_t at = 0; at < data.size(); at += bytes) {
            const uint32_t word = PackedDepthWord(format, depth);
            std::memcpy(&data[at], &word, stencilByte);
            data[at + stencilByte] = stencil;
        }
        return data;
    }
    // How many elements of the first level's depth plane hold each word, of the depth bits of the format alone.
    std::map<uint32_t, uint32_t> PackedDepthCounts(const DeviceResource& resource, ddi::DxgiFormat format,
                                                   uint32_t subresource = 0) {
        std::map<uint32_t, uint32_t> counts;
        for (const uint32_t word : Words(resource, subresource)) {
            ++counts[format == ddi::DxgiFormat::D24UnormS8Uint ? word & 0xFFFFFF : word];
        }
        return counts;
    }
    // The bytes of the stencil plane of the first level, or of another subresource, as the GPU left them.
    std::vector<uint8_t> StencilBytes(const DeviceResource& resource, uint32_t subresource = 0) {
        device_.FlushAndWaitIdle();
        const Subresource& level = *resource.GetSubresource(subresource);
        std::vector<uint8_t> bytes(level.Surface().secondPlaneSize);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress() + level.Surface().secondPlaneOffset,
                                                    bytes.data(), bytes.size());
        return bytes;
    }
    // What lies in the allocation after the first level's stencil plane, which no write of the level may touch.
    std::vector<uint8_t> BytesAfterStencilPlane(const Subresource& level) {
        device_.FlushAndWaitIdle();
        const SurfaceDesc& surface = level.Surface();
        const uint64_t end = surface.offset + surface.secondPlaneOffset + surface.secondPlaneSize;
        std::vector<uint8_t> tail(level.Allocation()->GetSize() - end);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.Allocation()->GetGpuAddress() + end, tail.data(),
                                                    tail.size());
        return tail;
    }
    // The device base's state operations, which the hardware device's own setters hide.
    DeviceBase& Ops() { return device_; }
    std::string Fault() { return runtimeAdapter->Kernel().Fault().value_or(""); }

    HwlDevice& device_;
    DepthStencilState* depthState_ = nullptr;
    RasterizerState* rasterizer_ = nullptr;
    BlendState* blend_ = nullptr;
    std::vector<DeviceChild*> shaders_;
};

// A view over a resource whose metadata is active leaves what it covers with the memory holding the plane it reads
// where the chip keeps the stencil's metadata apart, else the whole subresource; a resource without metadata keeps
// its states.
TEST_F(HwlDeviceResourceTest, ViewsOfResourcesWithActiveMetadataMarkTheStatesOfWhatTheyCover) {
    DeviceResource* depth = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R24G8Typeless, 256, 128, 1, 1,
                                 bind::kDepthStencil | bind::kShaderResource);
    DeviceResource* colour = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, 256, 128, 1, 1,
                                  bind::kShaderResource | bind::kRenderTarget);
    ASSERT_TRUE(depth && colour);
    const auto* metadata = dynamic_cast<const HwlDeviceResource&>(*depth).Metadata();
    ASSERT_NE(metadata, nullptr);
    ASSERT_TRUE(metadata->StatusFlags() & HwlResource::MetadataEnabled);
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    auto& chip = static_cast<HwlChipSettings&>(device.GetAdapter().Chip().Settings());
    const HwlChipSettings saved = chip;
    auto view = [&](DeviceResource* resource, ddi::DxgiFormat format) {
        const ViewRequest request = {
            .resource = resource, .format = format, .dimension = ViewDimension::Texture2d, .ranges = {0, 0, 1, 1}};
        return ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    };
    View* depthPlane = view(depth, ddi::DxgiFormat::R24UnormX8Typeless);
    View* stencilPlane = view(depth, ddi::DxgiFormat::X24TypelessG8Uint);
    View* plain = view(colour, ddi::DxgiFormat::R8G8B8A8Unorm);
    ASSERT_TRUE(depthPlane && stencilPlane && plain);

    const struct {
        View* view;
        bool separateStencil;
        uint32_t state;
    } kCases[] = {
        {depthPlane, true, metadata_state::kDepthPlane},
        {stencilPlane, true, metadata_state::kStencilPlane},
        {depthPlane, false, metadata_state::kExpanded},
        {stencilPlane, false, metadata_state::kExpanded},
    };
    for (const auto& c : kCases) {
        chip.separateStencilMetadata = c.separateStencil;
        depth->SetSubresourceMetadataState(0, metadata_state::kUnset);
        MarkSubresourceStates(device, *c.view);
        EXPECT_EQ(depth->SubresourceMetadataState(0), c.state) << c.separateStencil;
    }
    chip = saved;
    MarkSubresourceStates(device, *plain);
    EXPECT_EQ(colour->SubresourceMetadataState(0), metadata_state::kUnset);

    for (View* v : {depthPlane, stencilPlane, plain}) {
        ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(v);
    }
}

// A whole clear of a depth target goes to its depth metadata: every block then reads as the clear value, which the
// depth target's binding writes, and the resource's memory is left alone. Draws compare with the clear value in the
// blocks that it left, and each block they write takes its clear value into memory first; once every block is
// written, the memory holds the depths that the draws left.
TEST_F(DepthTargetDrawTest, ADepthClearGoesToTheMetadataAndDrawsCompareWithIt) {
    const Targets targets = MakeTargets(256, 128);
    ASSERT_NE(targets.dsv, nullptr);
    const auto& resource = dynamic_cast<const HwlDeviceResource&>(*targets.depth);
    ASSERT_NE(resource.Metadata(), nullptr) << "tile mode " << resource.TileMode();
    const HwlDepthMetadata* c = resource.Metadata()->SurfaceC();
    ASSERT_NE(c, nullptr);
    const HwlDepthStencilView& view = *dynamic_cast<HwlDeviceDepthStencilView&>(*targets.dsv).Hardware();
    EXPECT_TRUE(packets::kDepthMetadataEnable.Get(view.zInfo));

    Bind(targets);
    Clear(targets.dsv, 0.5f);
    EXPECT_EQ(resource.Metadata()->WholeInitResult(), 1u);
    device_.ValidateState();
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    // The binding's registers: the metadata's address, its words and the clear value.
    EXPECT_EQ(Register(packets::kHiZBase), static_cast<uint32_t>(c->GpuAddress() >> 8));
    EXPECT_EQ(Register(packets::kDepthMetadataControl), c->DepthWord());
    EXPECT_EQ(Register(packets::kDepthMetadataPreload), c->Window());
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.5f));
    for (const uint32_t word : BlockWords(resource, *c)) {
        ASSERT_EQ(depth_meta::DepthState(word), depth_meta::kStateCleared);
    }
    EXPECT_EQ(CountElements<float>(*targets.depth).count(0.5f), 0u) << "the memory is not written";

    // The left half is drawn nearer than the clear; all of it further away fails everywhere; a quad between the
    // two passes only where the clear value still stands.
    const std::map<float, uint32_t> depths =
        DrawnDepths(*targets.depth, {{0.25f, 128, 128}, {0.75f, 256, 128}, {0.4f, 256, 128}});
    EXPECT_EQ(depths.count(0.75f), 0u);
    EXPECT_EQ(depths.count(0.5f), 0u);
    ASSERT_TRUE(depths.contains(0.25f) && depths.contains(0.4f));
    EXPECT_EQ(depths.at(0.25f), 128u * 128u);
    EXPECT_EQ(depths.at(0.4f), 128u * 128u);
    for (const uint32_t word : BlockWords(resource, *c)) {
        ASSERT_EQ(depth_meta::DepthState(word), depth_meta::kStateExpanded);
    }
    Release(targets);
}

// The internal-operation writer sees a depth surface with its metadata: its record carries the metadata as its
// plane with the clear values that it holds, and a clear of a rectangle that the writer draws binds the metadata
// with the surface and the held clear value (the simulated GPU runs none of the writer's draws, whose rectangles it
// does not draw: the registers show what they would read).
TEST_F(DepthTargetDrawTest, TheWriterBindsTheMetadataOfADepthSurfaceThatItClears) {
    const Targets targets = MakeTargets(256, 128);
    ASSERT_NE(targets.dsv, nullptr);
    const auto& resource = dynamic_cast<const HwlDeviceResource&>(*targets.depth);
    ASSERT_NE(resource.Metadata(), nullptr);
    const HwlDepthMetadata& c = *resource.Metadata()->SurfaceC();
    auto* ops = dynamic_cast<HwlInternalOpClient*>(device_.InternalOps());
    ASSERT_NE(ops, nullptr);

    Bind(targets);
    Clear(targets.dsv, 0.5f);
    std::vector<GpuMemoryObject*> named;
    iop::SurfaceDesc described;
    ASSERT_TRUE(ops->DescribeSurface({targets.depth, 0}, 1, described, [&](GpuMemoryObject& memory) {
        named.push_back(&memory);
        return static_cast<uint32_t>(named.size() + 1);
    }));
    ASSERT_EQ(named, std::vector<GpuMemoryObject*>{c.Allocation()});
    EXPECT_EQ(described.fastClearPlane.allocation, 2u);
    EXPECT_EQ(described.fastClearPlane.offset, c.GpuAddress());
    EXPECT_EQ(described.storedDepth, 0.5f);
    EXPECT_EQ(described.storedStencil, c.StencilClear());
    EXPECT_EQ(described.samples, 1u);
    EXPECT_EQ(described.fragments, 1u);
    EXPECT_FALSE(ops->DescribeSurface({targets.depth, 0}, 1, described, [](GpuMemoryObject&) { return 0u; }))
        << "metadata without a name";

    device_.FlushAndWaitIdle();
    runtimeAdapter->Kernel().RunDraws(false);
    // Registers that the writer's binding is to set, first set otherwise.
    device_.Primary().WriteContextReg(packets::kHiZBase, 0);
    device_.Primary().WriteContextReg(packets::kDepthClearValue, 0);
    const iop::InternalOpRect rect = {4, 4, 60, 36};
    const uint32_t status = ops->RequestDepthClear({targets.depth, 0}, iop::clear_flag::kDepth, 0.25f, 0, rect);
    device_.FlushAndWaitIdle();
    runtimeAdapter->Kernel().RunDraws(true);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(Fault(), "");
    EXPECT_EQ(Register(packets::kHiZBase), static_cast<uint32_t>(c.GpuAddress() >> 8));
    EXPECT_TRUE(packets::kDepthMetadataEnable.Get(Register(packets::kDepthTarget.zInfo).value_or(0)));
    EXPECT_EQ(packets::kNoStencilMetadata.Get(Register(packets::kDepthTarget.stencilInfo).value_or(0)),
              !c.KeepsStencil());
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.5f))
        << "the held clear, not the rectangle's";
    Release(targets);
}

// A clear of depth and stencil that the GPU draws writes its rectangle of the depth target and nothing else, whatever
// the depth format; a format that keeps the stencil in the depth's elements gets both in them.
TEST_F(DepthTargetDrawTest, ADepthClearThatTheGpuDrawsWritesItsRectangle) {
    auto* ops = dynamic_cast<HwlInternalOpClient*>(device_.InternalOps());
    ASSERT_NE(ops, nullptr);
    const iop::InternalOpRect rect = {8, 8, 72, 40};
    const uint32_t inside = 64 * 32;
    const uint32_t elements = 256 * 128;
    // Each element as the clears leave it: the depth of 0.5 with the stencil 7, then the depth of 0.25 with the
    // stencil 3 inside the rectangle; the bits that the depth plane does not keep are not compared. The packed
    // depth-stencil formats keep their stencil in a plane of bytes after the depth.
    const struct {
        ddi::DxgiFormat format;
        uint32_t bytes;
        uint64_t kept;
        uint64_t outside;
        uint64_t within;
        bool stencilPlane;
    } kCases[] = {
        {ddi::DxgiFormat::D32Float, 4, ~0u, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.25f), false},
        {ddi::DxgiFormat::D16Unorm, 2, 0xFFFF, 32768, 16384, false},
        {ddi::DxgiFormat::D24UnormS8Uint, 4, 0xFFFFFF, 0x800000, 0x400000, true},
        {ddi::DxgiFormat::D32FloatS8X24Uint, 4, ~0u, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.25f),
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(ToUnderlying(c.format));
        const Targets targets = MakeTargets(256, 128, c.format, 2);
        ASSERT_NE(targets.dsv, nullptr);
        ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
            ->ClearDepthStencilView(targets.dsv, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f,
                                    7);
        device_.FlushAndWaitIdle();
        // Without the flag that sends it to the CPU first, the clear is drawn.
        ASSERT_EQ(ops->RequestDepthClear({targets.depth, 0}, iop::clear_flag::kDepth | iop::clear_flag::kStencil, 0.25f,
                                         3, rect),
                  0u);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        const Subresource& level = *targets.depth->GetSubresource(0);
        ASSERT_EQ(level.Surface().totalSize / c.bytes, elements);
        std::vector<uint8_t> bytes(level.Surface().totalSize);
        runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress(), bytes.data(), bytes.size());
        std::map<uint64_t, uint32_t> counts;
        for (size_t at = 0; at < bytes.size(); at += c.bytes) {
            uint64_t element = 0;
            std::memcpy(&element, &bytes[at], c.bytes);
            ++counts[element & c.kept];
        }
        EXPECT_EQ(counts, (std::map<uint64_t, uint32_t>{{c.within, inside}, {c.outside, elements - inside}}));
        if (c.stencilPlane) {
            ASSERT_GE(level.Surface().secondPlaneOffset, level.Surface().totalSize);
            ASSERT_GE(level.Surface().secondPlaneSize, elements);
            std::vector<uint8_t> stencil(level.Surface().secondPlaneSize);
            runtimeAdapter->Kernel().Memory().ReadBytes(level.GpuAddress() + level.Surface().secondPlaneOffset,
                                                        stencil.data(), stencil.size());
            std::map<uint8_t, uint32_t> stencils;
            for (const uint8_t value : stencil) {
                ++stencils[value];
            }
            // A whole clear may also write the plane's padding past the level.
            EXPECT_EQ(stencils[3], inside);
            EXPECT_GE(stencils[7], elements - inside);
        } else {
            EXPECT_EQ(level.Surface().secondPlaneSize, 0u);
        }
        Release(targets);
    }
}

// A multisampled depth surface holds the depth samples of its sample count's mode, 8 of 16 samples, and a clear that
// the GPU draws writes each of them in every pixel.
TEST_F(DepthTargetDrawTest, AMultisampledDepthClearWritesEverySampleThatTheSurfaceHolds) {
    auto* ops = dynamic_cast<HwlInternalOpClient*>(device_.InternalOps());
    ASSERT_NE(ops, nullptr);
    constexpr uint32_t kSize = 64;
    for (const auto& [samples, held] : {std::pair{4u, 4u}, std::pair{8u, 8u}, std::pair{16u, 8u}}) {
        SCOPED_TRACE(samples);
        DeviceResource* depth = Make(ResourceKind::Texture2d, ddi::DxgiFormat::D32Float, kSize, kSize, 1, 1,
                                     bind::kDepthStencil, 0, 0, 1, samples);
        ASSERT_NE(depth, nullptr);
        iop::SurfaceDesc described;
        ASSERT_TRUE(ops->DescribeSurface({depth, 0}, 1, described, {}));
        EXPECT_EQ(described.fragments, held);
        const iop::InternalOpRect whole = {0, 0, kSize, kSize};
        ASSERT_EQ(ops->RequestDepthClear({depth, 0}, iop::clear_flag::kDepth, 0.25f, 0, whole), 0u);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        EXPECT_EQ(CountElements<float>(*depth)[0.25f], kSize * kSize * held);
    }
}

// Draws into a packed depth-stencil target with the stencil test on: a quad over the left half replaces the stencil
// there, and a quad over the whole target that tests for that value writes its depth only there. The depth plane and
// the stencil plane after it each hold what the draws left, with the stencil plane tiled on its own.
TEST_F(DepthTargetDrawTest, AStencilTestReadsAndWritesTheStencilPlaneOfAPackedDepthFormat) {
    constexpr uint32_t kWidth = 256;
    constexpr uint32_t kHeight = 128;
    constexpr uint32_t kInside = kWidth / 2 * kHeight;
    struct Case {
        ddi::DxgiFormat format;
        uint32_t levels;
        uint32_t samples;
    };
    for (const auto& [format, levels, samples] :
         {Case{ddi::DxgiFormat::D24UnormS8Uint, 1, 1}, Case{ddi::DxgiFormat::D24UnormS8Uint, 2, 1},
          Case{ddi::DxgiFormat::D32FloatS8X24Uint, 1, 1}, Case{ddi::DxgiFormat::D32FloatS8X24Uint, 2, 1},
          Case{ddi::DxgiFormat::D24UnormS8Uint, 1, 4}, Case{ddi::DxgiFormat::D32FloatS8X24Uint, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(format) << " " << levels << " " << samples);
        const Targets targets = MakeTargets(kWidth, kHeight, format, levels, samples);
        ASSERT_NE(targets.dsv, nullptr);
        DepthStencilState* replace = StencilState(kAlways, kReplace);
        DepthStencilState* equal = StencilState(kEqual, kKeep);
        ASSERT_TRUE(replace && equal);
        Bind(targets);
        ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
            ->ClearDepthStencilView(targets.dsv, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f,
                                    2);
        Ops().SetDepthStencilState(replace, 7);
        Draw(0.75f, kWidth / 2, kHeight);
        Ops().SetDepthStencilState(equal, 7);
        Draw(0.25f, kWidth, kHeight);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        Ops().SetDepthStencilState(nullptr, 0);
        // The chips after family 110 read the tiling from the depth info's codes, multisampled or not: an array
        // mode of 0 would say the target is linear.
        EXPECT_NE(packets::kDepthArrayMode.Get(Register(packets::kDepthTarget.depthInfo).value_or(0)), 0u);

        // With depth metadata, the blocks that no draw wrote still hold the clear there, not in memory.
        const bool metadata = dynamic_cast<const HwlDeviceResource&>(*targets.depth).Metadata() != nullptr;
        EXPECT_EQ(metadata, levels == 1 && samples == 1);
        // Every sample of a covered pixel takes the draw.
        const uint32_t inside = kInside * samples;
        const uint32_t outside = (kWidth * kHeight - kInside) * samples;
        const std::vector<uint8_t> stencil = StencilBytes(*targets.depth);
        EXPECT_EQ(std::ranges::count(stencil, uint8_t{7}), inside);
        std::map<uint32_t, uint32_t> depths = PackedDepthCounts(*targets.depth, format);
        const auto depthWord = [&](float depth) { return PackedDepthWord(format, depth); };
        EXPECT_EQ(depths[depthWord(0.25f)], inside) << "the equal test passes where the stencil was replaced";
        EXPECT_EQ(depths[depthWord(0.75f)], 0u);
        if (!metadata) {
            EXPECT_GE(std::ranges::count(stencil, uint8_t{2}), outside);
            EXPECT_EQ(depths[depthWord(0.5f)], outside);
        }

        const Targets copied = MakeTargets(kWidth, kHeight, format, levels, samples);
        ASSERT_NE(copied.depth, nullptr);
        ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(copied.depth, targets.depth);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        // A copy of the whole resource carries both planes: with metadata or samples, the memory of both as it lies;
        // otherwise each element of the level, not the planes' padding.
        const std::vector<uint8_t> copiedStencil = StencilBytes(*copied.depth);
        if (metadata || samples > 1) {
            EXPECT_EQ(copiedStencil, stencil);
            EXPECT_EQ(Words(*copied.depth), Words(*targets.depth));
        } else {
            EXPECT_EQ(std::ranges::count(copiedStencil, uint8_t{7}), inside);
            EXPECT_EQ(std::ranges::count(copiedStencil, uint8_t{2}), outside);
            std::map<uint32_t, uint32_t> copiedDepths = PackedDepthCounts(*copied.depth, format);
            EXPECT_EQ(copiedDepths[depthWord(0.25f)], inside);
            EXPECT_EQ(copiedDepths[depthWord(0.5f)], outside);
        }
        DestroyViews(copied);
        Release(targets);
        Delete(replace);
        Delete(equal);
    }
}

// The same draws on each adapter model, whose tilings differ.
class DepthTargetDrawOnEachModel : public DepthTargetDrawTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    DepthTargetDrawOnEachModel() : DepthTargetDrawTest({}, GetParam()) {}
};

// Each slice and level of a packed depth-stencil resource has its own depth and stencil planes: a draw reaches the
// slice that its render-target array index or its view's first slice names and the level of its view, in both
// planes, and every other subresource keeps what its clear left. The stencil planes of a level's slices follow one
// another at a slice of the depth's elements, so on every model each slice's stencil must lie within that stride.
TEST_P(DepthTargetDrawOnEachModel, DrawsReachTheSliceAndLevelOfTheirViewInBothPlanes) {
    constexpr uint32_t kWidth = 128;
    constexpr uint32_t kHeight = 64;
    struct Case {
        uint32_t slices;
        uint32_t levels;
        uint32_t firstSlice;
        uint32_t viewSlices;
        uint32_t level;
        std::optional<uint32_t> arrayIndex;
    };
    const Case cases[] = {
        {2, 1, 0, 2, 0, 1},             // The second slice, by the array index.
        {3, 1, 1, 2, 0, 1},             // The third, by the index from the view's first.
        {3, 1, 2, 1, 0, std::nullopt},  // The third, by the view alone.
        {2, 2, 1, 1, 1, std::nullopt},  // The second level of the second slice.
        {1, 3, 0, 1, 2, std::nullopt},  // The third level.
        {2, 2, 0, 2, 1, std::nullopt},  // The second level of the first slice.
    };
    DepthStencilState* replace = StencilState(kAlways, kReplace);
    ASSERT_NE(replace, nullptr);
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D24UnormS8Uint, ddi::DxgiFormat::D32FloatS8X24Uint}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << ToUnderlying(format) << ": " << c.slices << " slices, " << c.levels << " levels, view of "
                         << c.viewSlices << " from " << c.firstSlice << " at level " << c.level);
            DeviceResource* depth = Make(ResourceKind::Texture2d, format, kWidth, kHeight, 1, c.levels,
                                         bind::kDepthStencil, 0, 0, c.slices);
            ASSERT_NE(depth, nullptr);
            const auto view = [&](uint32_t level, uint32_t first, uint32_t count) {
                const ViewRequest request = {.resource = depth,
                                             .format = format,
                                             .dimension = ViewDimension::Texture2d,
                                             .ranges = {level, first, count, 0}};
                return ddi_->EntryLayer(DeviceOp::CreateDepthStencilView)->CreateDepthStencilView(&request, 0);
            };
            // Every subresource cleared through a view of its own.
            for (uint32_t slice = 0; slice < c.slices; ++slice) {
                for (uint32_t level = 0; level < c.levels; ++level) {
                    View* own = view(level, slice, 1);
                    ASSERT_NE(own, nullptr);
                    ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
                        ->ClearDepthStencilView(own, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil,
                                                0.5f, 2);
                    ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(own);
                }
            }
            const uint32_t width = kWidth >> c.level;
            const uint32_t height = kHeight >> c.level;
            Targets targets = MakeTargets(width, height);
            ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(targets.dsv);
            targets.dsv = view(c.level, c.firstSlice, c.viewSlices);
            ASSERT_NE(targets.dsv, nullptr);
            Bind(targets);
            Ops().SetDepthStencilState(replace, 7);
            Draw(0.25f, static_cast<float>(width), static_cast<float>(height), c.arrayIndex);
            device_.FlushAndWaitIdle();
            ASSERT_EQ(Fault(), "");
            Ops().SetDepthStencilState(nullptr, 0);

            const uint32_t drawn = (c.firstSlice + c.arrayIndex.value_or(0)) * c.levels + c.level;
            for (uint32_t index = 0; index < c.slices * c.levels; ++index) {
                SCOPED_TRACE(testing::Message() << "subresource " << index);
                const uint32_t pixels = (kWidth >> index % c.levels) * (kHeight >> index % c.levels);
                const std::vector<uint8_t> stencil = StencilBytes(*depth, index);
                std::map<uint32_t, uint32_t> depths = PackedDepthCounts(*depth, format, index);
                const bool reached = index == drawn;
                EXPECT_EQ(depths[PackedDepthWord(format, 0.25f)], reached ? pixels : 0);
                if (!reached) {
                    EXPECT_EQ(depths[PackedDepthWord(format, 0.5f)], pixels);
                }
                EXPECT_EQ(std::ranges::count(stencil, uint8_t{7}), reached ? pixels : 0);
                if (!reached) {
                    EXPECT_GE(std::ranges::count(stencil, uint8_t{2}), pixels);
                }
            }
            Release(targets);
        }
    }
    Delete(replace);
}

// The stencil planes of a level's slices follow one another at a slice of the depth's elements from the level's
// first stencil base, so each slice's stencil must lie within that stride whatever the extent and the samples: a
// draw into the second slice leaves the first slice's stencil as its clear left it. On family 110 a multisampled
// stencil plane takes tiling index 0 of the chip's table, which is no linear layout there.
TEST_P(DepthTargetDrawOnEachModel, TheStencilOfEachSliceLiesWithinTheDepthUnitsSliceStride) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t samples;
    };
    DepthStencilState* replace = StencilState(kAlways, kReplace);
    ASSERT_NE(replace, nullptr);
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D24UnormS8Uint, ddi::DxgiFormat::D32FloatS8X24Uint}) {
        for (const auto& [width, height, samples] :
             {Case{128, 64, 1}, Case{200, 72, 1}, Case{40, 24, 1}, Case{64, 32, 4}, Case{96, 40, 2}, Case{32, 16, 8}}) {
            SCOPED_TRACE(testing::Message()
                         << ToUnderlying(format) << ": " << width << " x " << height << ", " << samples << " samples");
            DeviceResource* depth =
                Make(ResourceKind::Texture2d, format, width, height, 1, 1, bind::kDepthStencil, 0, 0, 2, samples);
            ASSERT_NE(depth, nullptr);
            const auto view = [&](uint32_t first, uint32_t count) {
                const ViewRequest request = {.resource = depth,
                                             .format = format,
                                             .dimension = ViewDimension::Texture2d,
                                             .ranges = {0, first, count, 0}};
                return ddi_->EntryLayer(DeviceOp::CreateDepthStencilView)->CreateDepthStencilView(&request, 0);
            };
            for (uint32_t slice = 0; slice < 2; ++slice) {
                View* own = view(slice, 1);
                ASSERT_NE(own, nullptr);
                ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
                    ->ClearDepthStencilView(own, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f,
                                            2);
                ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(own);
            }
            Targets targets = MakeTargets(width, height, ddi::DxgiFormat::D32Float, 1, samples);
            ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(targets.dsv);
            targets.dsv = view(0, 2);
            ASSERT_NE(targets.dsv, nullptr);
            Bind(targets);
            Ops().SetDepthStencilState(replace, 7);
            Draw(0.25f, static_cast<float>(width), static_cast<float>(height), 1);
            device_.FlushAndWaitIdle();
            ASSERT_EQ(Fault(), "");
            Ops().SetDepthStencilState(nullptr, 0);
            const uint32_t elements = width * height * samples;
            EXPECT_EQ(PackedDepthCounts(*depth, format, 1)[PackedDepthWord(format, 0.25f)], elements);
            EXPECT_EQ(PackedDepthCounts(*depth, format, 0)[PackedDepthWord(format, 0.25f)], 0u);
            EXPECT_EQ(std::ranges::count(StencilBytes(*depth, 1), uint8_t{7}), elements);
            const std::vector<uint8_t> first = StencilBytes(*depth, 0);
            EXPECT_EQ(std::ranges::count(first, uint8_t{7}), 0);
            EXPECT_GE(std::ranges::count(first, uint8_t{2}), elements);
            Release(targets);
        }
    }
    Delete(replace);
}

INSTANTIATE_TEST_SUITE_P(, DepthTargetDrawOnEachModel, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

// A staging copy of a packed depth-stencil array maps each slice with the stencil that the GPU drew there.
TEST_F(DepthTargetDrawTest, AStagingCopyMapsTheStencilThatADrawLeftInALaterSlice) {
    constexpr uint32_t kWidth = 128;
    constexpr uint32_t kHeight = 64;
    constexpr auto kFormat = ddi::DxgiFormat::D24UnormS8Uint;
    DeviceResource* depth = Make(ResourceKind::Texture2d, kFormat, kWidth, kHeight, 1, 1, bind::kDepthStencil, 0, 0, 2);
    DeviceResource* staging =
        Make(ResourceKind::Texture2d, kFormat, kWidth, kHeight, 1, 1, 0, cpu_access::kRead, placement::kStaging, 2);
    DepthStencilState* replace = StencilState(kAlways, kReplace);
    ASSERT_TRUE(depth && staging && replace);
    Targets targets = MakeTargets(kWidth, kHeight);
    ddi_->EntryLayer(DeviceOp::DestroyDepthStencilView)->DestroyDepthStencilView(targets.dsv);
    const ViewRequest request = {
        .resource = depth, .format = kFormat, .dimension = ViewDimension::Texture2d, .ranges = {0, 0, 2, 0}};
    targets.dsv = ddi_->EntryLayer(DeviceOp::CreateDepthStencilView)->CreateDepthStencilView(&request, 0);
    ASSERT_NE(targets.dsv, nullptr);
    ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
        ->ClearDepthStencilView(targets.dsv, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f, 2);
    Bind(targets);
    Ops().SetDepthStencilState(replace, 7);
    Draw(0.25f, kWidth / 2, kHeight, 1);
    Ops().SetDepthStencilState(nullptr, 0);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(staging, depth);
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    const auto word = [](float depthValue, uint32_t stencil) {
        return static_cast<uint32_t>(std::nearbyint(double{depthValue} * 0xFFFFFF)) | stencil << 24;
    };
    for (uint32_t slice = 0; slice < 2; ++slice) {
        SCOPED_TRACE(slice);
        MappedSubresource mapping{};
        ddi_->EntryLayer(DeviceOp::MapSubresource)
            ->MapSubresource(staging, slice, ToUnderlying(MapType::Read), 0, &mapping);
        ASSERT_NE(mapping.data, nullptr);
        std::map<uint32_t, uint32_t> words;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t element = 0;
                std::memcpy(&element,
                            static_cast<const std::byte*>(mapping.data) + uint64_t{y} * mapping.rowPitch + 4 * x, 4);
                ++words[element];
            }
        }
        ddi_->EntryLayer(DeviceOp::Unmap)->Unmap(staging, slice);
        const uint32_t half = kWidth / 2 * kHeight;
        using Counts = std::map<uint32_t, uint32_t>;
        const Counts expected =
            slice == 0 ? Counts{{word(0.5f, 2), 2 * half}} : Counts{{word(0.25f, 7), half}, {word(0.5f, 2), half}};
        EXPECT_EQ(words, expected);
    }
    Release(targets);
    Delete(replace);
}

// A draw into multisampled targets places their samples: the first draw after binding them reads the sample
// locations that no clear has written yet.
TEST_F(DepthTargetDrawTest, ADrawIntoMultisampledTargetsPlacesTheirSamples) {
    // Four samples of a pixel, a byte each, at the chip's positions or at the standard ones.
    constexpr uint32_t kChipFour = 0xE22E66AA;
    constexpr uint32_t kStandardFour = 0x622AE6AE;
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D32Float, ddi::DxgiFormat::D24UnormS8Uint}) {
        SCOPED_TRACE(ToUnderlying(format));
        const Targets targets = MakeTargets(256, 128, format, 1, 4);
        ASSERT_NE(targets.dsv, nullptr);
        Bind(targets);
        Draw(0.25f, 128, 128);
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        const uint32_t locations = Register(packets::kSampleLocations).value_or(0);
        EXPECT_TRUE(locations == kChipFour || locations == kStandardFour) << std::hex << locations;
        Release(targets);
    }
}

// A resolve of a 16-sample depth surface writes the depth of its samples into the one-sample destination, whose
// metadata the writer is handed beside both surfaces, and leaves the source as it was.
TEST_F(DepthTargetDrawTest, AResolveOfA16SampleDepthWritesItsDepthIntoTheDestination) {
    auto* ops = dynamic_cast<HwlInternalOpClient*>(device_.InternalOps());
    ASSERT_NE(ops, nullptr);
    constexpr uint32_t kSize = 64;
    DeviceResource* source =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::D32Float, kSize, kSize, 1, 1, bind::kDepthStencil, 0, 0, 1, 16);
    DeviceResource* destination =
        Make(ResourceKind::Texture2d, ddi::DxgiFormat::D32Float, kSize, kSize, 1, 1, bind::kDepthStencil);
    ASSERT_TRUE(source && destination);
    ASSERT_NE(dynamic_cast<HwlDeviceResource&>(*destination).Metadata(), nullptr);
    const iop::InternalOpRect whole = {0, 0, kSize, kSize};
    ASSERT_EQ(ops->RequestDepthClear({source, 0}, iop::clear_flag::kDepth, 0.25f, 0, whole), 0u);
    ASSERT_EQ(ops->RequestDepthClear({destination, 0}, iop::clear_flag::kDepth, 0.75f, 0, whole), 0u);
    device_.FlushAndWaitIdle();
    ASSERT_EQ(CountElements<float>(*destination)[0.75f], kSize * kSize);

    ddi_->EntryLayer(DeviceOp::ResolveSubresource)
        ->ResolveSubresource(destination, 0, source, 0, ToUnderlying(ddi::DxgiFormat::D32Float));
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{});
    EXPECT_EQ(CountElements<float>(*destination)[0.25f], kSize * kSize);
    EXPECT_EQ(CountElements<float>(*source)[0.25f], kSize * kSize * 8) << "the source keeps its depth";
    const auto& resolved = dynamic_cast<const HwlDeviceResource&>(*destination);
    for (const uint32_t word : BlockWords(resolved, *resolved.Metadata()->SurfaceC())) {
        ASSERT_NE(depth_meta::DepthState(word), depth_meta::kStateCleared) << "the memory holds every block";
    }
}

// A copy of a packed depth-stencil target into a staging resource of its format, which keeps both in one plane,
// gives the map each element's depth with its stencil.
TEST_F(DepthTargetDrawTest, AStagingCopyOfAPackedDepthStencilTargetMapsItsDepthWithItsStencil) {
    constexpr uint32_t kWidth = 256;
    constexpr uint32_t kHeight = 128;
    const Targets targets = MakeTargets(kWidth, kHeight, ddi::DxgiFormat::D24UnormS8Uint, 2);
    ASSERT_NE(targets.dsv, nullptr);
    ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
        ->ClearDepthStencilView(targets.dsv, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f, 7);
    device_.FlushAndWaitIdle();
    DeviceResource* staging = Make(ResourceKind::Texture2d, ddi::DxgiFormat::D24UnormS8Uint, kWidth, kHeight, 1, 2, 0,
                                   cpu_access::kRead, placement::kStaging);
    ASSERT_NE(staging, nullptr);
    EXPECT_EQ(staging->Description().planeCount, 1u);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(staging, targets.depth);
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    MappedSubresource mapping{};
    ddi_->EntryLayer(DeviceOp::MapSubresource)->MapSubresource(staging, 0, ToUnderlying(MapType::Read), 0, &mapping);
    ASSERT_NE(mapping.data, nullptr);
    std::map<uint32_t, uint32_t> words;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t word = 0;
            std::memcpy(&word, static_cast<const std::byte*>(mapping.data) + uint64_t{y} * mapping.rowPitch + 4 * x, 4);
            ++words[word];
        }
    }
    ddi_->EntryLayer(DeviceOp::Unmap)->Unmap(staging, 0);
    const uint32_t element = static_cast<uint32_t>(std::nearbyint(0.5 * 0xFFFFFF)) | 7u << 24;
    EXPECT_EQ(words, (std::map<uint32_t, uint32_t>{{element, kWidth * kHeight}}));

    // And back: a copy of the staging resource into another target puts the stencil into its stencil plane.
    const Targets back = MakeTargets(kWidth, kHeight, ddi::DxgiFormat::D24UnormS8Uint, 2);
    ASSERT_NE(back.depth, nullptr);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(back.depth, staging);
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    EXPECT_EQ(std::ranges::count(StencilBytes(*back.depth), uint8_t{7}), kWidth * kHeight);
    DestroyViews(back);
    DestroyViews(targets);
}

// An upload of interleaved depth-stencil elements into a packed depth-stencil resource, and a copy within it that the
// CPU makes, put each element's depth into the depth plane and its stencil into the stencil plane after it, and
// write nothing past the stencil plane.
TEST_F(DepthTargetDrawTest, CpuCopiesIntoAPackedDepthStencilResourceFillBothPlanes) {
    constexpr uint32_t kSize = 64;
    constexpr uint32_t kElements = kSize * kSize;
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D24UnormS8Uint, ddi::DxgiFormat::D32FloatS8X24Uint}) {
        SCOPED_TRACE(ToUnderlying(format));
        DeviceResource* depth = Make(ResourceKind::Texture2d, format, kSize, kSize, 1, 1, bind::kDepthStencil);
        ASSERT_NE(depth, nullptr);
        const Subresource& level = *depth->GetSubresource(0);
        const SurfaceDesc& surface = level.Surface();
        ASSERT_NE(surface.secondPlaneSize, 0u);
        ASSERT_EQ(surface.bitsPerElement, 32u);
        const uint32_t bytes = PackedElementBytes(format);
        auto elements = [&](float value, uint8_t stencil, uint32_t rows) {
            return PackedElements(format, value, stencil, kSize * rows);
        };
        ASSERT_LE(surface.offset + surface.secondPlaneOffset + surface.secondPlaneSize, level.Allocation()->GetSize());
        auto after = [&] { return BytesAfterStencilPlane(level); };
        const std::vector<uint8_t> tail = after();

        // The device's upload through a copy from the CPU's memory, which an update takes where it maps nothing.
        const std::vector<uint8_t> whole = elements(0.25f, 5, kSize);
        Ops().UploadThroughA({.subresource = depth->GetSubresource(0),
                              .box = {0, 0, 0, kSize, kSize, 1},
                              .data = whole.data(),
                              .rowPitch = kSize * bytes,
                              .depthPitch = kElements * bytes});
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        EXPECT_EQ(PackedDepthCounts(*depth, format)[PackedDepthWord(format, 0.25f)], kElements);
        EXPECT_EQ(std::ranges::count(StencilBytes(*depth), uint8_t{5}), kElements);
        EXPECT_EQ(after(), tail);

        // The top half takes other elements; a copy of it a quarter down, whose boxes overlap, is the CPU's.
        const std::vector<uint8_t> half = elements(0.75f, 9, kSize / 2);
        const ddi::Box top = {0, 0, 0, kSize, kSize / 2, 1};
        Ops().UploadThroughA({.subresource = depth->GetSubresource(0),
                              .box = top,
                              .data = half.data(),
                              .rowPitch = kSize * bytes,
                              .depthPitch = kElements * bytes / 2});
        device_.FlushAndWaitIdle();
        CopyDesc copy{.destination = depth->GetSubresource(0),
                      .destinationBox = {0, kSize / 4, 0, kSize, kSize * 3 / 4, 1},
                      .source = depth->GetSubresource(0),
                      .sourceBox = top,
                      .flags = CopyDesc::kRegularPath | CopyDesc::kOverlapping};
        Ops().CopyRegion(copy);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{});
        std::map<uint32_t, uint32_t> depths = PackedDepthCounts(*depth, format);
        EXPECT_EQ(depths[PackedDepthWord(format, 0.75f)], kElements * 3 / 4);
        EXPECT_EQ(depths[PackedDepthWord(format, 0.25f)], kElements / 4);
        const std::vector<uint8_t> stencil = StencilBytes(*depth);
        EXPECT_EQ(std::ranges::count(stencil, uint8_t{9}), kElements * 3 / 4);
        EXPECT_EQ(std::ranges::count(stencil, uint8_t{5}), kElements / 4);
        EXPECT_EQ(after(), tail);
    }
}

// An update of a packed depth-stencil resource from interleaved elements, of the whole level and of a box inside it,
// puts each element's depth into the depth plane and its stencil into the stencil plane after it, and writes nothing
// past the stencil plane.
TEST_F(DepthTargetDrawTest, UpdatesOfAPackedDepthStencilResourceFillBothPlanes) {
    constexpr uint32_t kSize = 64;
    constexpr uint32_t kElements = kSize * kSize;
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D24UnormS8Uint, ddi::DxgiFormat::D32FloatS8X24Uint}) {
        // A resource of the GPU's, updated through its staging copy, and one the CPU writes in place.
        for (const uint32_t cpu : {0u, uint32_t{cpu_access::kWrite}}) {
            SCOPED_TRACE(ToUnderlying(format));
            SCOPED_TRACE(cpu);
            DeviceResource* depth = Make(ResourceKind::Texture2d, format, kSize, kSize, 1, 1, bind::kDepthStencil, cpu);
            ASSERT_NE(depth, nullptr);
            const Subresource& level = *depth->GetSubresource(0);
            const SurfaceDesc& surface = level.Surface();
            ASSERT_NE(surface.secondPlaneSize, 0u);
            const uint32_t bytes = PackedElementBytes(format);
            ASSERT_LE(surface.offset + surface.secondPlaneOffset + surface.secondPlaneSize,
                      level.Allocation()->GetSize());
            auto after = [&] { return BytesAfterStencilPlane(level); };
            const std::vector<uint8_t> tail = after();

            const std::vector<uint8_t> whole = PackedElements(format, 0.25f, 5, kElements);
            ddi_->EntryLayer(DeviceOp::UpdateSubresource)
                ->UpdateSubresource(depth, 0, nullptr, whole.data(), kSize * bytes, kElements * bytes, 0);
            device_.FlushAndWaitIdle();
            ASSERT_EQ(Fault(), "");
            EXPECT_EQ(PackedDepthCounts(*depth, format)[PackedDepthWord(format, 0.25f)], kElements);
            EXPECT_EQ(std::ranges::count(StencilBytes(*depth), uint8_t{5}), kElements);
            EXPECT_EQ(after(), tail);

            // A box of the middle rows, from rows of a wider pitch, keeps the rest.
            constexpr uint32_t kRows = kSize / 2;
            const uint32_t pitch = (kSize + 8) * bytes;
            std::vector<uint8_t> rows(size_t{pitch} * kRows, 0xCC);
            const std::vector<uint8_t> row = PackedElements(format, 0.75f, 9, kSize);
            for (uint32_t y = 0; y < kRows; ++y) {
                std::ranges::copy(row, rows.begin() + ptrdiff_t{pitch} * y);
            }
            const ddi::Box middle = {0, kSize / 4, 0, kSize, kSize / 4 + kRows, 1};
            ddi_->EntryLayer(DeviceOp::UpdateSubresource)
                ->UpdateSubresource(depth, 0, &middle, rows.data(), pitch, pitch * kRows, 0);
            device_.FlushAndWaitIdle();
            ASSERT_EQ(Fault(), "");
            std::map<uint32_t, uint32_t> depths = PackedDepthCounts(*depth, format);
            EXPECT_EQ(depths[PackedDepthWord(format, 0.75f)], kElements / 2);
            EXPECT_EQ(depths[PackedDepthWord(format, 0.25f)], kElements / 2);
            const std::vector<uint8_t> stencil = StencilBytes(*depth);
            EXPECT_EQ(std::ranges::count(stencil, uint8_t{9}), kElements / 2);
            EXPECT_EQ(std::ranges::count(stencil, uint8_t{5}), kElements / 2);
            EXPECT_EQ(after(), tail);
        }
    }
}

// A resolve of a multisampled packed depth-stencil surface writes its depth and its stencil into the one-sample
// destination's two planes, and leaves the source as it was.
TEST_F(DepthTargetDrawTest, AResolveOfAMultisampledDepthStencilWritesBothPlanesIntoTheDestination) {
    auto* ops = dynamic_cast<HwlInternalOpClient*>(device_.InternalOps());
    ASSERT_NE(ops, nullptr);
    constexpr uint32_t kSize = 64;
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D24UnormS8Uint, ddi::DxgiFormat::D32FloatS8X24Uint}) {
        SCOPED_TRACE(ToUnderlying(format));
        DeviceResource* source =
            Make(ResourceKind::Texture2d, format, kSize, kSize, 1, 1, bind::kDepthStencil, 0, 0, 1, 16);
        DeviceResource* destination = Make(ResourceKind::Texture2d, format, kSize, kSize, 1, 1, bind::kDepthStencil);
        ASSERT_TRUE(source && destination);
        const iop::InternalOpRect whole = {0, 0, kSize, kSize};
        const uint32_t both = iop::clear_flag::kDepth | iop::clear_flag::kStencil;
        ASSERT_EQ(ops->RequestDepthClear({source, 0}, both, 0.25f, 5, whole), 0u);
        ASSERT_EQ(ops->RequestDepthClear({destination, 0}, both, 0.75f, 9, whole), 0u);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        ASSERT_EQ(std::ranges::count(StencilBytes(*source), uint8_t{5}), kSize * kSize * 8);

        ddi_->EntryLayer(DeviceOp::ResolveSubresource)
            ->ResolveSubresource(destination, 0, source, 0, ToUnderlying(format));
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{});
        const std::vector<uint8_t> stencil = StencilBytes(*destination);
        EXPECT_EQ(std::ranges::count(stencil, uint8_t{5}), kSize * kSize) << "the destination takes the stencil";
        EXPECT_EQ(std::ranges::count(stencil, uint8_t{9}), 0);
        EXPECT_EQ(std::ranges::count(StencilBytes(*source), uint8_t{5}), kSize * kSize * 8) << "the source keeps it";
        EXPECT_EQ(PackedDepthCounts(*destination, format)[PackedDepthWord(format, 0.25f)], kSize * kSize);
    }
}

// Only the depth metadata of the bound depth target writes its clear value into the registers: a clear of another
// resource keeps its value for the next binding.
TEST_F(DepthTargetDrawTest, OnlyTheBoundDepthTargetsClearReachesTheRegisters) {
    const Targets first = MakeTargets(256, 128);
    const Targets second = MakeTargets(256, 128);
    ASSERT_TRUE(first.dsv && second.dsv);
    Bind(first);
    device_.ValidateState();
    Bind(second);
    device_.ValidateState();
    Clear(first.dsv, 0.3f);
    Clear(second.dsv, 0.6f);
    Clear(first.dsv, 0.2f);
    device_.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.6f));
    Bind(first);
    device_.ValidateState();
    device_.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.2f));
    Release(first);
    DestroyViews(second);
}

// A depth resource of two levels has no metadata: its view binds none, and a clear of a level writes the level's
// memory, in each depth format's own encoding.
TEST_F(DepthTargetDrawTest, ADepthResourceWithoutMetadataIsClearedInItsMemory) {
    for (const ddi::DxgiFormat format : {ddi::DxgiFormat::D32Float, ddi::DxgiFormat::D16Unorm}) {
        SCOPED_TRACE(ToUnderlying(format));
        const Targets targets = MakeTargets(256, 128, format, 2);
        ASSERT_NE(targets.rtv, nullptr);
        ASSERT_NE(targets.dsv, nullptr);
        EXPECT_EQ(dynamic_cast<HwlDeviceResource&>(*targets.depth).Metadata(), nullptr);
        EXPECT_FALSE(packets::kDepthMetadataEnable.Get(
            dynamic_cast<HwlDeviceDepthStencilView&>(*targets.dsv).Hardware()->zInfo));

        Bind(targets);
        Clear(targets.dsv, 0.5f);
        Draw(0.25f, 128, 128);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        const bool unorm = format == ddi::DxgiFormat::D16Unorm;
        const uint64_t elements = targets.depth->GetSurface(0)->totalSize / (unorm ? 2 : 4);
        if (unorm) {
            const std::map<uint16_t, uint32_t> depths = CountElements<uint16_t>(*targets.depth);
            ASSERT_TRUE(depths.contains(16384) && depths.contains(32768));
            EXPECT_EQ(depths.at(16384), 128u * 128u);
            EXPECT_EQ(depths.at(32768), elements - 128 * 128);
        } else {
            const std::map<float, uint32_t> depths = CountElements<float>(*targets.depth);
            ASSERT_TRUE(depths.contains(0.25f) && depths.contains(0.5f));
            EXPECT_EQ(depths.at(0.25f), 128u * 128u);
            EXPECT_EQ(depths.at(0.5f), elements - 128 * 128);
        }
        Release(targets);
    }
}

// A clear of rectangles writes the depth into them and leaves the rest of the level: the clear of before stands
// everywhere else, also where the depth metadata held it, and a draw over the left half finds the rectangles on the
// right, where they were asked for.
TEST_F(DepthTargetDrawTest, ADepthClearOfRectanglesChangesOnlyTheRectangles) {
    for (const uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE(levels);
        const Targets targets = MakeTargets(256, 128, ddi::DxgiFormat::D32Float, levels);
        ASSERT_NE(targets.dsv, nullptr);
        const auto& resource = dynamic_cast<const HwlDeviceResource&>(*targets.depth);
        EXPECT_EQ(resource.Metadata() != nullptr, levels == 1);
        Bind(targets);
        Clear(targets.dsv, 0.5f);
        ClearBoxes(*targets.depth, ClearRecord::kDepth, 0.25f, 0,
                   {{.left = 136, .top = 16, .right = 168, .bottom = 48, .back = 1},
                    {.left = 200, .top = 100, .right = 300, .bottom = 200, .back = 1}});
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        const uint32_t inside = 32 * 32 + 56 * 28;
        const std::map<float, uint32_t> cleared = CountElements<float>(*targets.depth);
        ASSERT_TRUE(cleared.contains(0.25f) && cleared.contains(0.5f));
        EXPECT_EQ(cleared.at(0.25f), inside);
        EXPECT_GE(cleared.at(0.5f), 256u * 128u - inside);
        if (const HwlResource* metadata = resource.Metadata()) {
            for (const uint32_t word : BlockWords(*targets.depth, *metadata->SurfaceC())) {
                ASSERT_EQ(depth_meta::DepthState(word), depth_meta::kStateExpanded);
            }
        }

        Draw(0.125f, 128, 128);
        device_.FlushAndWaitIdle();
        ASSERT_EQ(Fault(), "");
        const std::map<float, uint32_t> drawn = CountElements<float>(*targets.depth);
        ASSERT_TRUE(drawn.contains(0.25f) && drawn.contains(0.125f));
        EXPECT_EQ(drawn.at(0.25f), inside);
        EXPECT_EQ(drawn.at(0.125f), 128u * 128u);
        EXPECT_EQ(drawn.at(0.5f), cleared.at(0.5f) - 128 * 128);
        Release(targets);
    }
}

// Of a format that packs depth and stencil, which lie in two planes, a clear of one of them keeps the other plane as
// it was, also where it clears rectangles; with depth metadata, the blocks that it held cleared take their clear values
// into memory first.
TEST_F(DepthTargetDrawTest, AClearOfOnlyTheDepthOrOnlyTheStencilKeepsTheOther) {
    constexpr uint32_t kDepthBits = 0xFFFFFF;
    const auto depthOf = [](float depth) { return static_cast<uint32_t>(std::nearbyint(depth * double{kDepthBits})); };
    const auto count = [](const auto& values, auto value) {
        return static_cast<uint32_t>(std::ranges::count(values, value));
    };
    for (const uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE(levels);
        const Targets targets = MakeTargets(256, 128, ddi::DxgiFormat::D24UnormS8Uint, levels);
        ASSERT_NE(targets.dsv, nullptr);
        DeviceResource& depth = *targets.depth;
        EXPECT_EQ(dynamic_cast<const HwlDeviceResource&>(depth).Metadata() != nullptr, levels == 1);
        ddi_->EntryLayer(DeviceOp::ClearDepthStencilView)
            ->ClearDepthStencilView(targets.dsv, DepthStencilView::kClearDepth | DepthStencilView::kClearStencil, 0.5f,
                                    7);
        const ClearBox rect = {.left = 8, .top = 8, .right = 72, .bottom = 40, .back = 1};
        const uint32_t inside = 64 * 32;
        const uint32_t elements = 256 * 128;
        // The depth of a rectangle: the stencil plane keeps the whole clear's stencil, which a whole clear may also
        // have written into the plane's padding past the level.
        ClearBoxes(depth, ClearRecord::kDepth, 0.25f, 0x99, {rect});
        std::vector<uint32_t> afterDepth = Words(depth);
        ASSERT_EQ(Fault(), "");
        ASSERT_EQ(afterDepth.size(), elements);
        std::ranges::for_each(afterDepth, [](uint32_t& word) { word &= kDepthBits; });
        EXPECT_EQ(count(afterDepth, depthOf(0.25f)), inside);
        EXPECT_EQ(count(afterDepth, depthOf(0.5f)), elements - inside);
        const uint32_t cleared = count(StencilBytes(depth), uint8_t{7});
        EXPECT_GE(cleared, elements);
        EXPECT_EQ(count(StencilBytes(depth), uint8_t{0x99}), 0u);

        // The stencil of a rectangle, then of the whole level: the depth plane stays as it was.
        ClearBoxes(depth, ClearRecord::kStencil, 0.75f, 0x42, {rect});
        const std::vector<uint8_t> afterStencil = StencilBytes(depth);
        ASSERT_EQ(Fault(), "");
        EXPECT_EQ(count(afterStencil, uint8_t{0x42}), inside);
        EXPECT_EQ(count(afterStencil, uint8_t{7}), cleared - inside);
        ClearBoxes(depth, ClearRecord::kStencil, 0.75f, 0x1234, {{.right = 256, .bottom = 128, .back = 1}});
        EXPECT_GE(count(StencilBytes(depth), uint8_t{0x34}), elements);
        std::vector<uint32_t> depthAfter = Words(depth);
        ASSERT_EQ(Fault(), "");
        std::ranges::for_each(depthAfter, [](uint32_t& word) { word &= kDepthBits; });
        EXPECT_EQ(depthAfter, afterDepth);
        DestroyViews(targets);
    }
}

// A clear of a rectangle of a level whose depth metadata holds cleared blocks writes those blocks first; where the CPU
// cannot read the metadata, the clear is written nowhere and the runtime hears of it as out of memory. Once the
// metadata can be read, the same clear is written.
TEST_F(DepthTargetDrawTest, ADepthClearWhoseClearedBlocksCannotBeReadIsReported) {
    const Targets targets = MakeTargets(256, 128);
    ASSERT_NE(targets.dsv, nullptr);
    ASSERT_NE(dynamic_cast<const HwlDeviceResource&>(*targets.depth).Metadata(), nullptr);
    Clear(targets.dsv, 0.5f);
    ASSERT_TRUE(runtime_->TakeErrors().empty());
    const ClearBox rect = {.left = 8, .top = 8, .right = 72, .bottom = 40, .back = 1};
    sim::CallbackFaults& faults = runtimeAdapter->Faults();
    faults.FailEvery(sim::Callback::Lock);
    ClearBoxes(*targets.depth, ClearRecord::kDepth, 0.25f, 0, {rect});
    const std::optional<sim::Callback> refused = faults.Refused();
    faults.Clear();
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    EXPECT_EQ(refused, sim::Callback::Lock);
    EXPECT_EQ(runtime_->TakeErrors(), std::vector<HResult>{kOutOfMemory});
    EXPECT_EQ(CountElements<float>(*targets.depth).count(0.25f), 0u);

    ClearBoxes(*targets.depth, ClearRecord::kDepth, 0.25f, 0, {rect});
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    EXPECT_TRUE(runtime_->TakeErrors().empty());
    const std::map<float, uint32_t> depths = CountElements<float>(*targets.depth);
    ASSERT_TRUE(depths.contains(0.25f));
    EXPECT_EQ(depths.at(0.25f), 64u * 32u);
    DestroyViews(targets);
}

// Sharing the contents of a cleared depth resource gives the other its clear values; the bound depth target writes
// them at once. A source that no whole clear went to gives nothing.
TEST_F(DepthTargetDrawTest, CopiedMetadataStateCarriesTheDepthClearValues) {
    const Targets source = MakeTargets(256, 128);
    const Targets bound = MakeTargets(256, 128);
    const Targets other = MakeTargets(256, 128);
    ASSERT_TRUE(source.dsv && bound.dsv && other.dsv);
    HwlResource& from = *dynamic_cast<HwlDeviceResource&>(*source.depth).Metadata();
    HwlResource& to = *dynamic_cast<HwlDeviceResource&>(*bound.depth).Metadata();
    HwlResource& unbound = *dynamic_cast<HwlDeviceResource&>(*other.depth).Metadata();
    Bind(bound);
    device_.ValidateState();
    HwlResource::CopyMetadataState(to, from);
    EXPECT_EQ(to.WholeInitResult(), from.WholeInitResult());
    EXPECT_EQ(to.SurfaceC()->DepthClear(), 1.0f) << "nothing was cleared";

    Clear(source.dsv, 0.3f);
    Clear(bound.dsv, 0.6f);
    ASSERT_EQ(from.WholeInitResult(), 1u);
    HwlResource::CopyMetadataState(unbound, from);
    device_.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.6f));
    HwlResource::CopyMetadataState(to, from);
    device_.FlushAndWaitIdle();
    for (const HwlResource* copy : {&to, &unbound}) {
        EXPECT_EQ(copy->WholeInitResult(), 1u);
        EXPECT_EQ(copy->SurfaceC()->DepthClear(), 0.3f);
        EXPECT_EQ(copy->SurfaceC()->Flags(), from.SurfaceC()->Flags());
        EXPECT_EQ(copy->SurfaceC()->DepthWord(), from.SurfaceC()->DepthWord());
    }
    EXPECT_EQ(Register(packets::kDepthClearValue), std::bit_cast<uint32_t>(0.3f));
    Release(bound);
    DestroyViews(source);
    DestroyViews(other);
}

// A copy of a whole depth resource whose depth the metadata holds cleared copies the metadata with the memory: the
// destination takes the source's clear value and metadata state, and a draw compares with the copied depth, not with
// the destination's own clear.
TEST_F(DepthTargetDrawTest, ACopyOfACompressedDepthResourceCarriesItsMetadata) {
    const Targets source = MakeTargets(256, 128);
    const Targets copied = MakeTargets(256, 128);
    ASSERT_TRUE(source.dsv && copied.dsv);
    const auto& from = dynamic_cast<const HwlDeviceResource&>(*source.depth);
    const auto& to = dynamic_cast<const HwlDeviceResource&>(*copied.depth);
    ASSERT_TRUE(from.Metadata() && to.Metadata());
    const CopyMetadata offered = from.CopyMetadataOf(0);
    ASSERT_TRUE(offered.present);
    EXPECT_EQ(offered.parts[0].memory, from.Metadata()->SurfaceC()->Allocation());
    EXPECT_FALSE(from.CopyMetadataOf(1).present) << "only the first subresource has metadata";

    Clear(source.dsv, 0.3f);
    Clear(copied.dsv, 0.6f);
    source.depth->SetSubresourceMetadataState(0, metadata_state::kDepthPlane);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(copied.depth, source.depth);
    device_.FlushAndWaitIdle();
    ASSERT_EQ(Fault(), "");
    EXPECT_EQ(to.Metadata()->SurfaceC()->DepthClear(), 0.3f);
    EXPECT_EQ(copied.depth->SubresourceMetadataState(0), metadata_state::kDepthPlane);
    for (const uint32_t word : BlockWords(to, *to.Metadata()->SurfaceC())) {
        ASSERT_EQ(depth_meta::DepthState(word), depth_meta::kStateCleared);
    }

    // Nearer than 0.6 and further than 0.3: it passes nowhere. The left half nearer than 0.3 passes.
    Bind(copied);
    const std::map<float, uint32_t> depths = DrawnDepths(*copied.depth, {{0.45f, 256, 128}, {0.2f, 128, 128}});
    EXPECT_EQ(depths.count(0.45f), 0u);
    ASSERT_TRUE(depths.contains(0.2f));
    EXPECT_EQ(depths.at(0.2f), 128u * 128u);
    Release(copied);
    DestroyViews(source);
}

// A stencil test gives the bound depth metadata its compare word when the state is validated; a depth target without
// metadata writes none.
TEST_F(DepthTargetDrawTest, TheStencilTestOfTheBoundStateReachesTheDepthMetadatasCompareWords) {
    const Targets targets = MakeTargets(256, 128);
    ASSERT_NE(targets.dsv, nullptr);
    const HwlResource* metadata = dynamic_cast<HwlDeviceResource&>(*targets.depth).Metadata();
    ASSERT_NE(metadata, nullptr);
    DepthStencilStateDesc desc{.depthEnable = 1, .depthFunction = kCompareLess, .stencilEnable = 1};
    desc.stencilMasks = 0xF0 | 0xFF << 8;
    desc.front = desc.back = {.fail = 1, .depthFail = 1, .pass = 1, .function = 3};
    DepthStencilState* stencil = CreateDepthStencilState(device_, desc, {});
    ASSERT_NE(stencil, nullptr);
    Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, targets.dsv);
    Ops().SetDepthStencilState(stencil, 0x12);
    device_.ValidateState();
    device_.FlushAndWaitIdle();
    EXPECT_EQ(metadata->SurfaceC()->CompareWordA(), 0x10F0122u);
    EXPECT_EQ(Register(packets::kStencilResults), 0x10F0122u);
    EXPECT_EQ(Register(packets::kStencilResults + 1), metadata->SurfaceC()->CompareWordB());

    // The reference changes the word at the next validation.
    Ops().SetDepthStencilState(stencil, 0x34);
    device_.ValidateState();
    device_.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kStencilResults), 0x10F0342u);
    Ops().SetDepthStencilState(nullptr, 0);
    Delete(stencil);
    Release(targets);
}

// The colour control and target 1 as the output-control commit leaves them for a pixel stage, a blend state and one
// target.
class OutputControlTest : public DepthTargetDrawTest {
protected:
    using DepthTargetDrawTest::DepthTargetDrawTest;
    ~OutputControlTest() override {
        Ops().SetShader(BindStage::Pixel, nullptr);
        Ops().SetBlendState(nullptr, kNoBlendFactor.data(), ~0u);
        for (BlendState* blend : blends_) {
            Delete(blend);
        }
    }
    // A pixel stage that writes the listed channels of the outputs.
    DeviceChild* PixelStage(const std::string& outputs) { return Stage(DdiStage::Pixel, "ps_5_0; " + outputs); }
    DeviceChild* VertexStage(const std::string& source) { return Stage(DdiStage::Vertex, source); }
    BlendState* Blend(const BlendStateDesc::Target& first) {
        BlendStateDesc desc{};
        desc.targets[0] = first;
        BlendState* blend = CreateBlendState(device_, desc, {});
        EXPECT_NE(blend, nullptr);
        blends_.push_back(blend);
        return blend;
    }
    // Binds the state, validates it and returns the colour control and target 1's info register.
    std::pair<uint32_t, uint32_t> Commit(View* target, DeviceChild* pixel, BlendState* blend) {
        Ops().SetRenderTargets(&target, 1, BindingState::kRenderTargets - 1, nullptr);
        Ops().SetShader(BindStage::Pixel, pixel);
        Ops().SetBlendState(blend, kNoBlendFactor.data(), ~0u);
        device_.ValidateState();
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        return {Register(packets::kColourControl).value_or(~0u),
                Register(packets::kColourTarget0.info + packets::kColourTargetStride).value_or(~0u)};
    }

    // `copies` sets of buffers of each of `sizes` words, zeroed in memory, and their shader-visible unordered views in
    // the same order; none when one cannot be made.
    std::vector<View*> ZeroedUnorderedBuffers(const std::vector<uint32_t>& sizes, uint32_t copies,
                                              std::vector<DeviceResource*>& outputs) {
        outputs.assign(sizes.size() * copies, nullptr);
        std::vector<View*> uavs(outputs.size());
        for (size_t i = 0; i < outputs.size(); ++i) {
            uavs[i] = UnorderedBuffer(sizes[i % sizes.size()], outputs[i]);
            EXPECT_NE(uavs[i], nullptr);
            if (!uavs[i]) {
                return {};
            }
            const std::vector<uint32_t> zeros(outputs[i]->GetSubresource(0)->Surface().totalSize / 4, 0);
            runtimeAdapter->Kernel().Memory().WriteBytes(outputs[i]->GetSubresource(0)->GpuAddress(), zeros.data(),
                                                         zeros.size() * 4);
        }
        return uavs;
    }
    // Declarations and stores of the views u1 to u`views`: each gets the element of `address` (a swizzle of the index
    // `index`, which `indexCode` works out first), which holds the index plus u << 12.
    static std::string ViewStores(uint32_t views, const std::string& index, const std::string& address,
                                  const std::string& indexCode = "") {
        std::string declarations;
        std::string code;
        for (uint32_t view = 1; view <= views; ++view) {
            const std::string u = "u" + std::to_string(view);
            declarations += "dcl_uav_typed_buffer (uint,uint,uint,uint) " + u + "\n";
            code += "iadd r0.x, " + index + ", l(" + std::to_string(view << 12) + "); store_uav_typed " + u +
                    ".xyzw, " + address + ", r0.xxxx\n";
        }
        return declarations + indexCode + code;
    }

    // Draws `vertices` vertices of `topology` through the stages `draws` times, with a pixel stage that writes red,
    // into a target of 16 by 16 pixels. Each draw has a buffer of each of `sizes` words, zeroed, of its own behind the
    // output slots from 1 on. Returns the words that each buffer holds after the draws, those of the first draw first.
    std::vector<std::vector<uint32_t>> DrawIntoOutputViews(
        const std::vector<std::pair<BindStage, DeviceChild*>>& stages, uint32_t topology, uint32_t vertices,
        const std::vector<uint32_t>& sizes, uint32_t draws = 1) {
        constexpr uint32_t kFirstSlot = 1;
        const auto count = static_cast<uint32_t>(sizes.size());
        std::vector<DeviceResource*> outputs;
        const std::vector<View*> uavs = ZeroedUnorderedBuffers(sizes, draws, outputs);
        if (uavs.empty()) {
            return {};
        }
        DeviceChild* pixel = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
        EXPECT_NE(pixel, nullptr);
        const Targets targets = MakeTargets(16, 16);
        Bind(targets);
        const std::vector<uint32_t> noCounts(count, ~0u);
        for (const auto& [stage, shader] : stages) {
            Ops().SetShader(stage, shader);
        }
        Ops().SetShader(BindStage::Pixel, pixel);
        Ops().SetPrimitiveTopology(topology);
        const HwlViewport viewport = {.width = 16, .height = 16};
        device_.SetViewports(0, std::span(&viewport, 1));
        for (uint32_t draw = 0; draw < draws; ++draw) {
            Ops().SetOutputViews(&uavs[size_t{draw} * count], noCounts.data(), kFirstSlot, count, kFirstSlot, count);
            device_.Draws().draw(device_, vertices, 0);
        }
        std::vector<std::vector<uint32_t>> words;
        for (const DeviceResource* output : outputs) {
            words.push_back(Words(*output));
        }
        EXPECT_EQ(Fault(), "");
        const std::vector<View*> none(count, nullptr);
        Ops().SetOutputViews(none.data(), noCounts.data(), kFirstSlot, count, kFirstSlot, count);
        for (const auto& entry : stages) {
            Ops().SetShader(entry.first, nullptr);
        }
        Release(targets);
        for (View* uav : uavs) {
            ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(uav);
        }
        return words;
    }
    static constexpr uint32_t kTriangleList = 4;
    static constexpr uint32_t kFourPointPatchList = 36;

    // The `count` words from `first` up.
    static std::vector<uint32_t> Sequence(uint32_t first, uint32_t count) {
        std::vector<uint32_t> words(count);
        std::iota(words.begin(), words.end(), first);
        return words;
    }
    // A hull stage of quad patches of four control points, every factor 1 so that a patch's domain is its four
    // corners, whose control-point phase runs `body`, with two temps, before it passes its point on.
    static std::string QuadHull(const std::string& body) {
        return "hs_5_0; hs_decls; dcl_input_control_point_count 4; dcl_output_control_point_count 4\n"
               "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer\n"
               "dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(1.0)\n"
               "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vPrim; dcl_input v[4][0].xyzw\n"
               "dcl_output o0.xyzw; dcl_temps 2\n" +
               body +
               "\nmov o0, v[vOutputControlPointID][0]; ret\n"
               "hs_fork_phase; dcl_output_siv o0.x, finalQuadUeq0EdgeTessFactor\n"
               "dcl_output_siv o1.x, finalQuadVeq0EdgeTessFactor; dcl_output_siv o2.x, finalQuadUeq1EdgeTessFactor\n"
               "dcl_output_siv o3.x, finalQuadVeq1EdgeTessFactor; dcl_output_siv o4.x, finalQuadUInsideTessFactor\n"
               "dcl_output_siv o5.x, finalQuadVInsideTessFactor\n"
               "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4.x, l(1.0)\n"
               "mov o5.x, l(1.0); ret";
    }
    // A domain stage of those patches that runs `body`, with two temps, and places every point at the first control
    // point. The corner (u, v) of a patch's domain is its number u + 2v.
    static std::string QuadDomain(const std::string& body) {
        return "ds_5_0; dcl_input_control_point_count 4; dcl_tessellator_domain domain_quad; dcl_input vDomain.xy\n"
               "dcl_input vicp[4][0].xyzw; dcl_input vPrim; dcl_output_siv o0.xyzw, position; dcl_temps 2\n" +
               body + "\nmov o0, vicp[0][0]";
    }

    std::vector<BlendState*> blends_;
};

// The colour path is on only for a pixel stage that exports colour to a target that the blend state writes, with the
// blend state's logic operation as the raster operation; a dual-source blend gives target 1 the first target's kind
// and number type, and keeps the path off for fewer than three channels of the first output.
TEST_F(OutputControlTest, TheColourControlFollowsThePixelStageTheTargetsAndTheBlend) {
    constexpr uint32_t kSourceOneColour = 16;
    constexpr uint32_t kAdd = 1;
    constexpr uint32_t kOne = 2;
    const Targets targets = MakeTargets(16, 16);
    ASSERT_NE(targets.rtv, nullptr);
    // A target of one channel, to which the pixel stage exports one channel.
    DeviceResource* red = Make(ResourceKind::Texture2d, ddi::DxgiFormat::R32Float, 16, 16, 1, 1, bind::kRenderTarget);
    ASSERT_NE(red, nullptr);
    const ViewRequest request = {.resource = red,
                                 .format = ddi::DxgiFormat::R32Float,
                                 .dimension = ViewDimension::Texture2d,
                                 .ranges = {0, 0, 1, 0}};
    View* redView = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
    ASSERT_NE(redView, nullptr);
    View* rgba = targets.rtv;
    const auto infoOf = [](View* view) { return dynamic_cast<HwlDeviceRenderTargetView&>(*view).Hardware()->cbInfo; };
    DeviceChild* four = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    DeviceChild* one = PixelStage("dcl_output o0.x; mov o0.x, l(1.0)");
    DeviceChild* dualFour = PixelStage(
        "dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0); mov o1.xyzw, l(0, 1.0, 0, 1.0)");
    DeviceChild* dualOne =
        PixelStage("dcl_output o0.x; dcl_output o1.xyzw; mov o0.x, l(1.0); mov o1.xyzw, l(0, 1.0, 0, 1.0)");
    ASSERT_TRUE(four && one && dualFour && dualOne);
    BlendState* writes = Blend({.unread = {0, 0, 0xF}});
    BlendState* writesNothing = Blend({.unread = {0, 0, 0}});
    BlendState* xorOp = Blend({.unread = {1, ToUnderlying(LogicOp::Xor), 0xF}});
    const BlendStateDesc::Target dualTarget = {.blendEnable = 1,
                                               .source = kOne,
                                               .destination = kSourceOneColour,
                                               .operation = kAdd,
                                               .alphaSource = kOne,
                                               .alphaDestination = kOne,
                                               .alphaOperation = kAdd,
                                               .unread = {0, 0, 0xF}};
    BlendState* dual = Blend(dualTarget);
    const uint32_t normal = packets::kColourMode(ToUnderlying(packets::ColourMode::Normal));
    const uint32_t copy = packets::kColourRop3(packets::kRop3Copy);
    struct Case {
        const char* name;
        View* target;
        DeviceChild* pixel;
        BlendState* blend;
        uint32_t control;
        uint32_t targetOne;
    };
    const Case cases[] = {
        {"colour to a written target", rgba, four, writes, normal | copy, 0},
        {"one channel", redView, one, writes, normal | copy, 0},
        {"no channel written", rgba, four, writesNothing, copy, 0},
        {"no pixel stage", rgba, nullptr, writes, copy, 0},
        // The device's default blend state writes every channel.
        {"the default blend state", rgba, four, nullptr, normal | copy, 0},
        {"a logic operation", rgba, four, xorOp,
         normal | packets::kColourRop3(LogicOpToRop3(ToUnderlying(LogicOp::Xor))), 0},
        {"dual source", rgba, dualFour, dual, normal | copy, infoOf(rgba) & 0x77C},
        {"dual source of one channel", redView, dualOne, dual, copy, infoOf(redView) & 0x77C},
        {"back to one source", rgba, four, writes, normal | copy, 0},
    };
    for (const Case& c : cases) {
        const auto [control, targetOne] = Commit(c.target, c.pixel, c.blend);
        EXPECT_EQ(control, c.control) << c.name;
        EXPECT_EQ(targetOne, c.targetOne) << c.name;
    }
    EXPECT_NE(infoOf(rgba) & 0x77C, infoOf(redView) & 0x77C) << "the targets' kinds differ";
    Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(redView);
    Release(targets);
}

// The rasteriser drops every primitive while neither a pixel stage nor depth or stencil work reads them.
TEST_F(OutputControlTest, TheRasteriserRunsOnlyForAPixelStageOrDepthWork) {
    const Targets targets = MakeTargets(16, 16);
    ASSERT_NE(targets.dsv, nullptr);
    DeviceChild* pixel = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    ASSERT_NE(pixel, nullptr);
    Ops().SetRasterizerState(rasterizer_);
    const auto discards = [&](DeviceChild* stage, View* depth) {
        Ops().SetRenderTargets(&targets.rtv, 1, BindingState::kRenderTargets - 1, depth);
        Ops().SetDepthStencilState(depth ? depthState_ : nullptr, 0);
        Ops().SetShader(BindStage::Pixel, stage);
        device_.ValidateState();
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        return packets::kRasteriserDiscard.Get(Register(packets::kClipperControl).value_or(0));
    };
    EXPECT_TRUE(discards(nullptr, nullptr));
    EXPECT_FALSE(discards(pixel, nullptr));
    EXPECT_FALSE(discards(nullptr, targets.dsv)) << "a depth test reads the primitives";
    EXPECT_TRUE(discards(nullptr, nullptr));
    Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
    Release(targets);
}

// The clip word follows whether the vertex stage writes the viewport index.
TEST_F(OutputControlTest, TheClipWordFollowsAVertexStageThatWritesTheViewportIndex) {
    Ops().SetRasterizerState(rasterizer_);
    DeviceChild* plain = QuadAt(0.5f);
    DeviceChild* index = VertexStage(
        "vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; "
        "dcl_output_siv o1.x, viewport_array_index; mov o0.xyzw, l(0, 0, 0, 1.0); mov o1.x, l(1)");
    ASSERT_TRUE(plain && index);
    const auto fromVertices = [&](DeviceChild* stage) {
        Ops().SetShader(BindStage::Vertex, stage);
        device_.ValidateState();
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        return packets::kVertexViewportIndex.Get(Register(packets::kClipperControl).value_or(0));
    };
    EXPECT_FALSE(fromVertices(plain));
    EXPECT_TRUE(fromVertices(index));
    EXPECT_FALSE(fromVertices(plain));
}

// A rasteriser state with a sample count of its own places that many samples, at the chip's positions unless the
// sample pattern setting asks for the standard ones; without one the sample locations stay as they were.
TEST_F(OutputControlTest, ARasteriserWithAForcedSampleCountPlacesItsSamples) {
    // Four samples of a pixel, a byte each: x in the low nibble, y in the high one, in sixteenths.
    constexpr uint32_t kChipFour = 0xE22E66AA;
    constexpr uint32_t kStandardFour = 0x622AE6AE;
    const auto locationsAfter = [&](uint32_t forced) {
        RasterizerState* rasterizer =
            CreateRasterizerState(device_, {.fillMode = kFillSolid, .cullMode = kCullNone, .further = forced}, {});
        EXPECT_NE(rasterizer, nullptr);
        Ops().SetRasterizerState(rasterizer);
        device_.ValidateState();
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        Ops().SetRasterizerState(nullptr);
        Delete(rasterizer);
        return Register(packets::kSampleLocations);
    };
    const std::optional<uint32_t> before = locationsAfter(0);
    EXPECT_NE(before, kChipFour);
    EXPECT_EQ(locationsAfter(4), kChipFour);
    auto& settings = static_cast<HwlChipSettings&>(device_.GetAdapter().Chip().Settings());
    const uint32_t pattern = std::exchange(settings.samplePatternMode, 0);
    EXPECT_EQ(locationsAfter(4), kStandardFour);
    settings.samplePatternMode = pattern;
}

// A dispatch after an internal operation that ran a dispatch of its own writes what the bound compute state asks:
// the operation's compute program and registers do not stay behind the state that the device had bound before it.
class InternalWorkTest : public DepthTargetDrawTest {
protected:
    static constexpr uint32_t kThreads = 256;
    static constexpr uint32_t kBase = 0x1000;

    ~InternalWorkTest() override {
        View* const none = nullptr;
        Ops().SetUnorderedAccessViews(&none, &kNoCount, 0, 1);
        Ops().SetShader(BindStage::Compute, nullptr);
        if (uav_) {
            ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(uav_);
        }
    }
    // Binds a compute stage whose threads each store their index plus kBase into a buffer.
    void BindCounter() {
        uav_ = UnorderedBuffer(kThreads, output_);
        ASSERT_NE(uav_, nullptr);
        DeviceChild* stage = Stage(DdiStage::Compute,
                                   "cs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u0; dcl_input vThreadID.x; "
                                   "dcl_temps 1; dcl_thread_group 64, 1, 1\n iadd r0.x, vThreadID.x, l(" +
                                       std::to_string(kBase) + ")\n store_uav_typed u0.xyzw, vThreadID.xxxx, r0.xxxx");
        ASSERT_NE(stage, nullptr);
        Ops().SetShader(BindStage::Compute, stage);
        Ops().SetUnorderedAccessViews(&uav_, &kNoCount, 0, 1);
    }
    // Dispatches the bound stage over a cleared buffer, which must then hold every thread's word; the register of
    // the program that ran.
    std::optional<uint32_t> DispatchCounter() {
        const std::vector<uint32_t> zeros(kThreads, 0);
        runtimeAdapter->Kernel().Memory().WriteBytes(output_->GetSubresource(0)->GpuAddress(), zeros.data(),
                                                     kThreads * 4);
        device_.Draws().dispatch(device_, kThreads / 64, 1, 1);
        std::vector<uint32_t> expected(kThreads);
        std::iota(expected.begin(), expected.end(), kBase);
        EXPECT_EQ(Words(*output_), expected);
        EXPECT_EQ(Fault(), "");
        return Register(packets::kComputeProgramAddress);
    }
    static auto Dispatches(const std::vector<sim::DecodedPacket>& trace) {
        return std::ranges::count_if(
            trace, [](const sim::DecodedPacket& packet) { return packet.opcode == packets::Opcode::Dispatch; });
    }

    static constexpr uint32_t kNoCount = ~0u;
    DeviceResource* output_ = nullptr;
    View* uav_ = nullptr;
};

TEST_F(InternalWorkTest, ADispatchAfterAnInternalDispatchRunsTheBoundComputeState) {
    ASSERT_NO_FATAL_FAILURE(BindCounter());
    const std::optional<uint32_t> program = DispatchCounter();

    // A copy into a one-dimensional texture past its first texel runs an internal compute program.
    constexpr uint32_t kTexels = 1024;
    constexpr uint32_t kShift = 16;
    DeviceResource* from =
        Make(ResourceKind::Texture1d, ddi::DxgiFormat::R32Uint, kTexels, 1, 1, 1, bind::kShaderResource);
    DeviceResource* to =
        Make(ResourceKind::Texture1d, ddi::DxgiFormat::R32Uint, kTexels, 1, 1, 1, bind::kShaderResource);
    ASSERT_TRUE(from && to);
    std::vector<uint32_t> pattern(kTexels);
    std::iota(pattern.begin(), pattern.end(), 7u);
    runtimeAdapter->Kernel().Memory().WriteBytes(from->GetSubresource(0)->GpuAddress(), pattern.data(), kTexels * 4);
    const std::vector<uint32_t> zeros(to->GetSubresource(0)->Surface().totalSize / 4, 0);
    runtimeAdapter->Kernel().Memory().WriteBytes(to->GetSubresource(0)->GpuAddress(), zeros.data(), zeros.size() * 4);
    runtimeAdapter->Kernel().KeepTrace(true);
    const ddi::Box box = {0, 0, 0, kTexels - kShift, 1, 1};
    ddi_->EntryLayer(DeviceOp::CopyTextureRegion)->CopyTextureRegion(to, 0, kShift, 0, 0, from, 0, &box);
    std::vector<uint32_t> copied = zeros;
    std::copy(pattern.begin(), pattern.end() - kShift, copied.begin() + kShift);
    EXPECT_EQ(Words(*to), copied);
    const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
    runtimeAdapter->Kernel().KeepTrace(false);
    EXPECT_GT(Dispatches(trace), 0) << "the copy ran a dispatch of its own";

    EXPECT_EQ(DispatchCounter(), program);
}

// The same after the buffer operations that the writer runs on its default path, with a compute program of its own:
// a copy of two targets that lie alike, byte for byte, and a fill of bytes that the command processor's copy engine
// refuses, so that the default path takes it within the same call.
TEST_F(InternalWorkTest, ADispatchAfterAnInternalBufferOperationRunsTheBoundComputeState) {
    constexpr uint32_t kSide = 64;
    ASSERT_NO_FATAL_FAILURE(BindCounter());
    const std::optional<uint32_t> program = DispatchCounter();
    // Multi-sampled targets of one layout are copied as bytes.
    const auto target = [&] {
        return Make(ResourceKind::Texture2d, ddi::DxgiFormat::R8G8B8A8Unorm, kSide, kSide, 1, 1, bind::kRenderTarget, 0,
                    0, 1, 4);
    };
    DeviceResource* from = target();
    DeviceResource* to = target();
    ASSERT_TRUE(from && to);
    InternalOpClient& ops = *device_.InternalOps();
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"a copy of alike targets", [&] { ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(to, from); }},
        {"a fill that the copy engine refuses",
         [&] {
             ops.SetSecondPath(true);
             EXPECT_TRUE(ops.BufferOpViaSink(*to->GetSubresource(0)->Allocation(), 0, {.count = 77, .value = 0x3C}, 0,
                                             0, 0, 0));
             ops.SetSecondPath(false);
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        runtimeAdapter->Kernel().KeepTrace(true);
        operation();
        EXPECT_EQ(DispatchCounter(), program);
        const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
        runtimeAdapter->Kernel().KeepTrace(false);
        EXPECT_EQ(Dispatches(trace), 2) << "the operation ran a dispatch of its own";
    }
}

// A pixel stage stores into the unordered-access view bound in an output slot: the view's descriptor reaches it
// from the global table of the graphics stages' views.
TEST_F(OutputControlTest, APixelStageWritesTheUnorderedViewOfItsOutputSlot) {
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kBase = 0x2000;
    constexpr uint32_t kSlot = 1;
    DeviceResource* output = nullptr;
    View* uav = UnorderedBuffer(kWidth, output);
    ASSERT_NE(uav, nullptr);
    DeviceChild* pixel =
        PixelStage("dcl_uav_typed_buffer (uint,uint,uint,uint) u" + std::to_string(kSlot) +
                   "; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_temps 1\n"
                   "ftoi r0.x, v0.x; iadd r0.y, r0.x, l(" +
                   std::to_string(kBase) + ")\n store_uav_typed u" + std::to_string(kSlot) + ".xyzw, r0.xxxx, r0.yyyy");
    ASSERT_NE(pixel, nullptr);
    const std::vector<uint32_t> zeros(kWidth, 0);
    runtimeAdapter->Kernel().Memory().WriteBytes(output->GetSubresource(0)->GpuAddress(), zeros.data(), kWidth * 4);
    const Targets targets = MakeTargets(kWidth, 8);
    Bind(targets);
    Clear(targets.dsv, 1.0f);
    const uint32_t noCount = ~0u;
    Ops().SetOutputViews(&uav, &noCount, kSlot, 1, kSlot, 1);
    Ops().SetShader(BindStage::Pixel, pixel);
    Draw(0.5f, kWidth, 1);
    std::vector<uint32_t> expected(kWidth);
    std::iota(expected.begin(), expected.end(), kBase);
    EXPECT_EQ(Words(*output), expected);
    EXPECT_EQ(Fault(), "");
    View* const none = nullptr;
    Ops().SetOutputViews(&none, &noCount, kSlot, 1, kSlot, 1);
    Release(targets);
    ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(uav);
}

// The vertex and geometry stages store into the unordered-access views of the output slots, whose descriptors reach
// them from the same global table as the pixel stage's: each vertex writes the element of its index, each triangle
// the element of its primitive id.
TEST_F(OutputControlTest, TheVertexAndGeometryStagesWriteTheUnorderedViewsOfTheOutputSlots) {
    constexpr uint32_t kTriangles = 16;
    constexpr uint32_t kVertices = 3 * kTriangles;
    constexpr uint32_t kVertexBase = 0x3000;
    constexpr uint32_t kGeometryBase = 0x4000;
    // Every vertex at one point, so that the triangles cover no pixel.
    DeviceChild* vertex = VertexStage(
        "vs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u1; dcl_input_sgv v0.x, vertex_id\n"
        "dcl_output_siv o0.xyzw, position; dcl_temps 1\n iadd r0.x, v0.x, l(" +
        std::to_string(kVertexBase) + ")\n store_uav_typed u1.xyzw, v0.xxxx, r0.xxxx; mov o0.xyzw, l(0, 0, 0.5, 1.0)");
    DeviceChild* geometry =
        Stage(DdiStage::Geometry,
              "gs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u2; dcl_input_siv v[3][0].xyzw, position\n"
              "dcl_input vPrim; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip\n"
              "dcl_output_siv o0.xyzw, position; dcl_maxout 3; dcl_temps 1\n iadd r0.x, vPrim, l(" +
                  std::to_string(kGeometryBase) +
                  ")\n store_uav_typed u2.xyzw, vPrim.xxxx, r0.xxxx\n"
                  "mov o0.xyzw, v[0][0].xyzw; emit; mov o0.xyzw, v[1][0].xyzw; emit; mov o0.xyzw, v[2][0].xyzw; emit");
    ASSERT_TRUE(vertex && geometry);
    const std::vector<std::vector<uint32_t>> words =
        DrawIntoOutputViews({{BindStage::Vertex, vertex}, {BindStage::Geometry, geometry}}, kTriangleList, kVertices,
                            {kVertices, kTriangles});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], Sequence(kVertexBase, kVertices));
    EXPECT_EQ(words[1], Sequence(kGeometryBase, kTriangles));
}

// The hull and domain stages store into the unordered-access views of the output slots through the same global
// table: each output control point of a quad patch writes the element of its patch and number, each corner of the
// patch's domain the element of its patch and corner.
TEST_F(OutputControlTest, TheHullAndDomainStagesWriteTheUnorderedViewsOfTheOutputSlots) {
    constexpr uint32_t kPatches = 8;
    constexpr uint32_t kPoints = 4;
    constexpr uint32_t kHullBase = 0x5000;
    constexpr uint32_t kDomainBase = 0x6000;
    DeviceChild* vertex = VertexStage("vs_5_0; dcl_output_siv o0.xyzw, position; mov o0.xyzw, l(0, 0, 0.5, 1.0)");
    DeviceChild* hull =
        Stage(DdiStage::Hull, QuadHull("dcl_uav_typed_buffer (uint,uint,uint,uint) u1\n"
                                       "imad r0.x, vPrim, l(4), vOutputControlPointID; iadd r0.y, r0.x, l(" +
                                       std::to_string(kHullBase) + ")\n store_uav_typed u1.xyzw, r0.xxxx, r0.yyyy"));
    DeviceChild* domain =
        Stage(DdiStage::Domain,
              QuadDomain("dcl_uav_typed_buffer (uint,uint,uint,uint) u2\n"
                         "mad r0.x, vDomain.y, l(2.0), vDomain.x; ftoi r0.x, r0.x; imad r0.x, vPrim, l(4), r0.x\n"
                         "iadd r0.y, r0.x, l(" +
                         std::to_string(kDomainBase) + ")\n store_uav_typed u2.xyzw, r0.xxxx, r0.yyyy"));
    ASSERT_TRUE(vertex && hull && domain);
    const std::vector<std::vector<uint32_t>> words =
        DrawIntoOutputViews({{BindStage::Vertex, vertex}, {BindStage::Hull, hull}, {BindStage::Domain, domain}},
                            kFourPointPatchList, kPatches * kPoints, {kPatches * kPoints, kPatches * kPoints});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], Sequence(kHullBase, kPatches * kPoints));
    EXPECT_EQ(words[1], Sequence(kDomainBase, kPatches * kPoints));
}

// A stage that stores into more views than its user-data registers hold reads their descriptors from the copy of the
// global table of the graphics stages' views that the draw points it at, whichever stage it is; here it is the only
// stage that reads views. Each draw binds views of buffers of its own: the copy that the second draw reads must be one
// made after the views changed, so that the first draw's buffers keep what it stored and the second draw's get what
// it stores.
TEST_F(OutputControlTest, EachGraphicsStageReadsTheViewsOfEachDrawThroughTheTableOfTheOutputSlots) {
    constexpr uint32_t kViews = 4;
    constexpr uint32_t kTriangles = 4;
    constexpr uint32_t kPatches = 8;
    constexpr uint32_t kDraws = 2;
    const auto stores = [&](const std::string& index, const std::string& address, const std::string& indexCode = "") {
        return ViewStores(kViews, index, address, indexCode);
    };
    struct Case {
        const char* writer;
        std::vector<std::tuple<BindStage, DdiStage, std::string>> stages;
        uint32_t topology, vertices, invocations;
    };
    const std::string position = "mov o0.xyzw, l(0, 0, 0.5, 1.0)";
    const std::string plainVertex = "vs_5_0; dcl_output_siv o0.xyzw, position\n" + position;
    // The hull stage's control points and the domain stage's corners are numbered through the patches alike.
    const std::string pointIndex = "imad r1.x, vPrim, l(4), vOutputControlPointID\n";
    const std::string cornerIndex =
        "mad r1.x, vDomain.y, l(2.0), vDomain.x; ftoi r1.x, r1.x; imad r1.x, vPrim, l(4), r1.x\n";
    const Case cases[] = {
        {"vertex",
         {{BindStage::Vertex, DdiStage::Vertex,
           "vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 1\n" +
               stores("v0.x", "v0.xxxx") + position}},
         kTriangleList,
         3 * kTriangles,
         3 * kTriangles},
        {"geometry",
         {{BindStage::Vertex, DdiStage::Vertex, plainVertex},
          {BindStage::Geometry, DdiStage::Geometry,
           "gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle\n"
           "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3; dcl_temps 1\n" +
               stores("vPrim", "vPrim.xxxx") +
               "mov o0.xyzw, v[0][0].xyzw; emit; mov o0.xyzw, v[1][0].xyzw; emit; mov o0.xyzw, v[2][0].xyzw; emit"}},
         kTriangleList,
         3 * kTriangles,
         kTriangles},
        {"hull",
         {{BindStage::Vertex, DdiStage::Vertex, plainVertex},
          {BindStage::Hull, DdiStage::Hull, QuadHull(stores("r1.x", "r1.xxxx", pointIndex))},
          {BindStage::Domain, DdiStage::Domain, QuadDomain("")}},
         kFourPointPatchList,
         4 * kPatches,
         4 * kPatches},
        {"domain",
         {{BindStage::Vertex, DdiStage::Vertex, plainVertex},
          {BindStage::Hull, DdiStage::Hull, QuadHull("")},
          {BindStage::Domain, DdiStage::Domain, QuadDomain(stores("r1.x", "r1.xxxx", cornerIndex))}},
         kFourPointPatchList,
         4 * kPatches,
         4 * kPatches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        std::vector<std::pair<BindStage, DeviceChild*>> stages;
        for (const auto& [bind, stage, text] : c.stages) {
            stages.emplace_back(bind, Stage(stage, text));
            ASSERT_NE(stages.back().second, nullptr);
        }
        const std::vector<std::vector<uint32_t>> words =
            DrawIntoOutputViews(stages, c.topology, c.vertices, std::vector<uint32_t>(kViews, c.invocations), kDraws);
        ASSERT_EQ(words.size(), kViews * kDraws);
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            for (uint32_t view = 1; view <= kViews; ++view) {
                EXPECT_EQ(words[draw * kViews + view - 1], Sequence(view << 12, c.invocations))
                    << "draw " << draw << ", view u" << view;
            }
        }
    }
}

// So does a compute stage, through the global table of the compute views, whose copy each dispatch after a change of
// the views must read afresh.
TEST_F(OutputControlTest, AComputeStageReadsTheViewsOfEachDispatchThroughTheTableOfItsSlots) {
    constexpr uint32_t kViews = 4;
    constexpr uint32_t kThreads = 64;
    constexpr uint32_t kDispatches = 2;
    DeviceChild* compute =
        Stage(DdiStage::Compute, "cs_5_0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 64, 1, 1\n" +
                                     ViewStores(kViews, "vThreadID.x", "vThreadID.xxxx"));
    ASSERT_NE(compute, nullptr);
    std::vector<DeviceResource*> outputs;
    const std::vector<View*> uavs =
        ZeroedUnorderedBuffers(std::vector<uint32_t>(kViews, kThreads), kDispatches, outputs);
    ASSERT_FALSE(uavs.empty());
    Ops().SetShader(BindStage::Compute, compute);
    const std::vector<uint32_t> noCounts(kViews, ~0u);
    for (uint32_t dispatch = 0; dispatch < kDispatches; ++dispatch) {
        Ops().SetUnorderedAccessViews(&uavs[dispatch * kViews], noCounts.data(), 1, kViews);
        device_.Draws().dispatch(device_, 1, 1, 1);
    }
    for (uint32_t dispatch = 0; dispatch < kDispatches; ++dispatch) {
        for (uint32_t view = 1; view <= kViews; ++view) {
            EXPECT_EQ(Words(*outputs[dispatch * kViews + view - 1]), Sequence(view << 12, kThreads))
                << "dispatch " << dispatch << ", view u" << view;
        }
    }
    EXPECT_EQ(Fault(), "");
    const std::vector<View*> none(kViews, nullptr);
    Ops().SetUnorderedAccessViews(none.data(), noCounts.data(), 1, kViews);
    Ops().SetShader(BindStage::Compute, nullptr);
    for (View* uav : uavs) {
        ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(uav);
    }
}

// Swizzled textures of 32-bit texels, each element of which the test finds where the library places it.
class SwizzledTextureTest : public OutputControlTest {
protected:
    using OutputControlTest::OutputControlTest;
    static constexpr ddi::DxgiFormat kRgba8 = ddi::DxgiFormat::R8G8B8A8Unorm;
    // Wide enough to be tiled in two dimensions, in its first two levels.
    static constexpr uint32_t kWidth = 1024;
    static constexpr uint32_t kHeight = 128;

    ~SwizzledTextureTest() override {
        Ops().SetDepthStencilState(nullptr, 0);
        Delete(noDepth_);
        for (View* view : targets_) {
            ddi_->EntryLayer(DeviceOp::DestroyRenderTargetView)->DestroyRenderTargetView(view);
        }
    }

    // `count` textures of `mips` levels whose layout gave them swizzles; each new texture takes the next surface
    // index, and so a swizzle of its own.
    std::vector<DeviceResource*> SwizzledTextures(uint32_t count, uint32_t width, uint32_t height, uint32_t mips = 1,
                                                  uint32_t slices = 1) {
        std::vector<DeviceResource*> swizzled;
        for (uint32_t k = 0; k < 2 * count + 4 && swizzled.size() < count; ++k) {
            DeviceResource* texture = Make(ResourceKind::Texture2d, kRgba8, width, height, 1, mips,
                                           bind::kShaderResource | bind::kRenderTarget, 0, 0, slices);
            EXPECT_NE(texture, nullptr);
            if (texture && texture->GetSurface(0)->tileSwizzle != 0) {
                swizzled.push_back(texture);
            }
        }
        EXPECT_EQ(swizzled.size(), count) << "textures take swizzles";
        return swizzled;
    }
    // A texel of its own for each place.
    static std::vector<uint32_t> Pattern(uint32_t width, uint32_t height) {
        std::vector<uint32_t> pattern(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                pattern[size_t{y} * width + x] = 0x80000000u | y << 12 | x;
            }
        }
        return pattern;
    }
    // Each element of the level's memory with the texel of the place where the library finds it, with the level's
    // swizzle; the elements of the padding are left out.
    template <typename Visit>
    void EachPlaced(const DeviceResource& texture, uint32_t level, Visit&& visit) {
        const SurfaceDesc& surface = *texture.GetSurface(level);
        for (uint64_t offset = 0; offset < surface.totalSize; offset += 4) {
            const addr::Coord at = test::CoordAt(*Layout().Library(), surface, offset, true);
            if (at.x < surface.width && at.y < surface.height) {
                visit(offset / 4, size_t{at.y} * surface.width + at.x);
            }
        }
    }
    uint64_t LevelAddress(const DeviceResource& texture, uint32_t level) {
        return texture.GetSubresource(level)->GpuAddress();
    }
    void ExpectPlaced(const DeviceResource& texture, const std::vector<uint32_t>& texels, uint32_t level = 0) {
        device_.FlushAndWaitIdle();
        std::vector<uint32_t> words(texture.GetSurface(level)->totalSize / 4);
        runtimeAdapter->Kernel().Memory().ReadBytes(LevelAddress(texture, level), words.data(), words.size() * 4);
        size_t compared = 0;
        uint32_t wrong = 0;
        EachPlaced(texture, level, [&](uint64_t word, size_t texel) {
            ++compared;
            wrong += words[word] != texels[texel] ? 1 : 0;
        });
        EXPECT_EQ(compared, texels.size());
        EXPECT_EQ(wrong, 0u) << "subresource " << level << " at " << std::hex << LevelAddress(texture, level);
    }
    // The CPU writes the level where the layout places its texels.
    void Place(const DeviceResource& texture, const std::vector<uint32_t>& texels, uint32_t level = 0) {
        std::vector<uint32_t> words(texture.GetSurface(level)->totalSize / 4);
        EachPlaced(texture, level, [&](uint64_t word, size_t texel) { words[word] = texels[texel]; });
        runtimeAdapter->Kernel().Memory().WriteBytes(LevelAddress(texture, level), words.data(), words.size() * 4);
    }
    View* TargetView(DeviceResource* texture, uint32_t slice = 0) {
        const ViewRequest request = {
            .resource = texture, .format = kRgba8, .dimension = ViewDimension::Texture2d, .ranges = {0, slice, 1, 0}};
        View* view = ddi_->EntryLayer(DeviceOp::CreateRenderTargetView)->CreateRenderTargetView(&request);
        EXPECT_NE(view, nullptr);
        targets_.push_back(view);
        return view;
    }
    // Binds the target and the pixel stage, with a blend state that writes every channel and no depth test.
    void BindInto(View* target, DeviceChild* pixel) {
        if (!noDepth_) {
            noDepth_ = CreateDepthStencilState(device_, DepthStencilStateDesc{}, {});
            ASSERT_NE(noDepth_, nullptr);
        }
        Ops().SetRenderTargets(&target, 1, BindingState::kRenderTargets - 1, nullptr);
        Ops().SetShader(BindStage::Pixel, pixel);
        Ops().SetBlendState(Blend({.unread = {0, 0, 0xF}}), kNoBlendFactor.data(), ~0u);
        Ops().SetDepthStencilState(noDepth_, 0);
        Ops().SetRasterizerState(rasterizer_);
        Ops().SetPrimitiveTopology(kTriangleStrip);
    }
    // Two swizzled textures, the first bound as the target of a pixel stage that writes red; none when they cannot
    // be made.
    std::vector<DeviceResource*> RedTarget() {
        std::vector<DeviceResource*> swizzled = SwizzledTextures(2, kWidth, kHeight);
        DeviceChild* red = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
        if (swizzled.size() != 2 || !red) {
            return {};
        }
        BindInto(TargetView(swizzled[0]), red);
        return swizzled;
    }
    // A draw over the first texture, the pattern placed in it and copied into the second, and a draw of the same
    // state after the copy: in the copy's chunk, or with `submitted` in the next one.
    void DrawCopyAndDraw(const std::vector<DeviceResource*>& swizzled, bool submitted) {
        Draw(0.5f, kWidth, kHeight);
        device_.FlushAndWaitIdle();
        Place(*swizzled[0], Pattern(kWidth, kHeight));
        ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(swizzled[1], swizzled[0]);
        if (submitted) {
            device_.FlushAndWaitIdle();
        }
        device_.Draws().draw(device_, 4, 0);
        device_.FlushAndWaitIdle();
    }
    void DrawInto(View* target, DeviceChild* pixel, uint32_t width, uint32_t height) {
        BindInto(target, pixel);
        Draw(0.5f, static_cast<float>(width), static_cast<float>(height));
        device_.FlushAndWaitIdle();
        EXPECT_EQ(Fault(), "");
        Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
    }
    // Draws the texels of level `level` of the view's resource into the target, each to its own place; with a slice,
    // of that slice of an array view.
    void LoadInto(View* resourceView, uint32_t level, View* target, uint32_t width, uint32_t height,
                  std::optional<uint32_t> slice = {}) {
        const std::string kind = slice ? "texture2darray" : "texture2d";
        DeviceChild* load =
            PixelStage("dcl_resource_" + kind +
                       " (float,float,float,float) t0; dcl_input_ps_siv linear noperspective v0.xy, "
                       "position\n dcl_output o0.xyzw; dcl_temps 1; ftou r0.xy, v0.xyxx; mov r0.zw, l(0, 0, " +
                       std::to_string(slice.value_or(0)) + ", " + std::to_string(level) +
                       ")\n ld r0.xyzw, r0.xyzw, t0.xyzw; mov o0.xyzw, r0.xyzw");
        ASSERT_NE(load, nullptr);
        Ops().SetShaderResources(BindStage::Pixel, 0, 1, &resourceView);
        DrawInto(target, load, width, height);
        View* const none = nullptr;
        Ops().SetShaderResources(BindStage::Pixel, 0, 1, &none);
    }
    View* ResourceView(DeviceResource* texture, uint32_t mips, uint32_t slices = 1) {
        const ViewRequest request = {.resource = texture,
                                     .format = kRgba8,
                                     .dimension = ViewDimension::Texture2d,
                                     .ranges = {0, 0, mips, slices}};
        return ddi_->EntryLayer(DeviceOp::CreateShaderResourceView)->CreateShaderResourceView(&request, 0);
    }
    void DestroyResourceView(View* view) {
        ddi_->EntryLayer(DeviceOp::DestroyShaderResourceView)->DestroyShaderResourceView(view);
    }

    DepthStencilState* noDepth_ = nullptr;
    std::vector<View*> targets_;
};

// A texture that its layout gave a bank and pipe swizzle is read and written where the library places its texels with
// that swizzle, whichever road reaches it: a pixel stage's load through its resource view into another swizzled
// texture's target view, a draw through its own target view, and the device's copy of the resource.
TEST_F(SwizzledTextureTest, IsReadAndWrittenWhereItsLayoutPlacesIt) {
    constexpr uint32_t kDrawnWidth = 160;
    constexpr uint32_t kRed = 0xFF0000FF;
    const std::vector<DeviceResource*> swizzled = SwizzledTextures(3, kWidth, kHeight);
    ASSERT_EQ(swizzled.size(), 3u);
    DeviceResource* source = swizzled[0];
    DeviceResource* loaded = swizzled[1];
    DeviceResource* copied = swizzled[2];
    ASSERT_NE(source->GetSurface(0)->tileSwizzle, loaded->GetSurface(0)->tileSwizzle);
    const std::vector<uint32_t> pattern = Pattern(kWidth, kHeight);
    Place(*source, pattern);

    View* resourceView = ResourceView(source, 1);
    ASSERT_NE(resourceView, nullptr);
    LoadInto(resourceView, 0, TargetView(loaded), kWidth, kHeight);
    DestroyResourceView(resourceView);
    ExpectPlaced(*loaded, pattern);

    // A draw through the source's target view over its first columns.
    DeviceChild* red = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    ASSERT_NE(red, nullptr);
    DrawInto(TargetView(source), red, kDrawnWidth, kHeight);
    std::vector<uint32_t> drawn = pattern;
    for (uint32_t y = 0; y < kHeight; ++y) {
        std::fill_n(drawn.begin() + size_t{y} * kWidth, kDrawnWidth, kRed);
    }
    ExpectPlaced(*source, drawn);

    // The copy is of the source as the draw left it.
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(copied, source);
    ExpectPlaced(*copied, drawn);
}

// A draw after a copy of the device's writes every pixel that it covers: the copy's own draw state does not stay in
// the registers of the state that the device had bound before it.
TEST_F(SwizzledTextureTest, ADrawAfterACopyWritesWhatItCovers) {
    constexpr uint32_t kRed = 0xFF0000FF;
    const std::vector<DeviceResource*> swizzled = SwizzledTextures(2, kWidth, kHeight);
    ASSERT_EQ(swizzled.size(), 2u);
    const std::vector<uint32_t> pattern = Pattern(kWidth, kHeight);
    DeviceChild* red = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    ASSERT_NE(red, nullptr);
    View* target = TargetView(swizzled[0]);
    // The same state before and after the copy, so that nothing but the copy could make the device write it again.
    DrawInto(target, red, kWidth, kHeight);
    Place(*swizzled[0], pattern);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(swizzled[1], swizzled[0]);
    ExpectPlaced(*swizzled[1], pattern);
    DrawInto(target, red, kWidth, kHeight);
    ExpectPlaced(*swizzled[0], std::vector<uint32_t>(size_t{kWidth} * kHeight, kRed));
}

// A draw recorded after a copy into the same chunk writes what it covers: the registers that the copy left are
// written again beneath it as at the start of a chunk.
TEST_F(SwizzledTextureTest, ADrawInTheChunkOfACopyWritesWhatItCovers) {
    constexpr uint32_t kRed = 0xFF0000FF;
    const std::vector<DeviceResource*> swizzled = RedTarget();
    ASSERT_EQ(swizzled.size(), 2u);
    DrawCopyAndDraw(swizzled, false);
    ExpectPlaced(*swizzled[0], std::vector<uint32_t>(size_t{kWidth} * kHeight, kRed));
    ExpectPlaced(*swizzled[1], Pattern(kWidth, kHeight));
    Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
}

// Without a shadow of the registers the bound state goes out again after a copy, in the chunk that the copy wrote
// into as in each later one, and a draw of the same state after the copy writes each register of that state once in
// each chunk; what the draw covers is drawn.
class ReemittedStateTest : public SwizzledTextureTest {
protected:
    ReemittedStateTest() : SwizzledTextureTest({{"2d7c2c560115342b47ac6b56fd7505d36648b139", "1"}}) {}
};

TEST_F(ReemittedStateTest, ADrawAfterACopyWritesTheBoundStateOncePerChunk) {
    constexpr uint32_t kRed = 0xFF0000FF;
    // Registers of the viewports, the depth-stencil, blend and rasteriser states, the targets, the output control
    // and the vertex and pixel objects.
    constexpr uint32_t kBoundState[] = {
        packets::kViewportTransforms, packets::kViewportScissors, packets::kDepthControl,
        packets::kStencilControl,     packets::kBlendControls,    packets::kBlendConstant,
        packets::kColourWriteMask,    packets::kColourControl,    packets::kModeControl,
        packets::kPrimitiveMode,      packets::kDepthBias,        packets::kColourTarget0.base,
        packets::kVertexOutputConfig, packets::kClipControl,      packets::kPixelColourExportFormat};
    ASSERT_EQ(device_.ChipSettings().registerShadowMode, 1u);
    const std::vector<DeviceResource*> swizzled = RedTarget();
    ASSERT_EQ(swizzled.size(), 2u);
    const auto isDraw = [](const sim::DecodedPacket& packet) {
        return packet.opcode == packets::Opcode::DrawAuto || packet.opcode == packets::Opcode::DrawIndex;
    };
    // With the copy's chunk submitted before the draw, and without.
    for (const bool submitted : {false, true}) {
        SCOPED_TRACE(submitted);
        runtimeAdapter->Kernel().KeepTrace(true);
        DrawCopyAndDraw(swizzled, submitted);
        const std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
        runtimeAdapter->Kernel().KeepTrace(false);
        ExpectPlaced(*swizzled[0], std::vector<uint32_t>(size_t{kWidth} * kHeight, kRed));

        // From the copy's draw to the draw after it, chunk by chunk: a chunk's graphics state begins with the
        // context control.
        const auto last = std::find_if(trace.rbegin(), trace.rend(), isDraw);
        ASSERT_NE(last, trace.rend());
        const auto copy = std::find_if(std::next(last), trace.rend(), isDraw);
        ASSERT_NE(copy, trace.rend()) << "the copy drew";
        std::vector<std::map<uint32_t, uint32_t>> chunks;
        for (auto packet = copy.base(); packet != std::prev(last.base()); ++packet) {
            if (packet->opcode == packets::Opcode::ContextControl) {
                chunks.emplace_back();
            }
            if (packet->opcode == packets::Opcode::SetContextReg && !chunks.empty()) {
                for (size_t i = 1; i < packet->body.size(); ++i) {
                    ++chunks.back()[packets::kContextRegBase + packet->body[0] + static_cast<uint32_t>(i) - 1];
                }
            }
        }
        ASSERT_EQ(chunks.size(), submitted ? 2u : 1u);
        for (const auto& writes : chunks) {
            for (const uint32_t offset : kBoundState) {
                const auto found = writes.find(offset);
                EXPECT_EQ(found == writes.end() ? 0 : found->second, 1u) << std::hex << "register " << offset;
            }
        }
    }
    Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, nullptr);
}

// A copy between textures smaller than the next draw's target leaves no screen scissor of its own size behind: the
// draw writes every pixel of the larger target.
TEST_F(SwizzledTextureTest, ADrawAfterACopyOfSmallerTexturesCoversItsWholeTarget) {
    constexpr uint32_t kRed = 0xFF0000FF;
    constexpr uint32_t kSmall = 64;
    const std::vector<DeviceResource*> swizzled = SwizzledTextures(1, kWidth, kHeight);
    ASSERT_EQ(swizzled.size(), 1u);
    DeviceResource* from = Make(ResourceKind::Texture2d, kRgba8, kSmall, kSmall, 1, 1, bind::kShaderResource);
    DeviceResource* to = Make(ResourceKind::Texture2d, kRgba8, kSmall, kSmall, 1, 1, bind::kShaderResource);
    ASSERT_TRUE(from && to);
    const std::vector<uint32_t> pattern = Pattern(kSmall, kSmall);
    Place(*from, pattern);
    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(to, from);
    ExpectPlaced(*to, pattern);
    DeviceChild* red = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    ASSERT_NE(red, nullptr);
    DrawInto(TargetView(swizzled[0]), red, kWidth, kHeight);
    ExpectPlaced(*swizzled[0], std::vector<uint32_t>(size_t{kWidth} * kHeight, kRed));
}

// The CPU reaches a tiled texture, swizzled or not, through its maps and updates at the places where the GPU reads
// and writes its texels: a map writes what a load of the GPU then finds, an update lands where the layout places
// it, and a map reads back what the GPU's layout holds.
TEST_F(SwizzledTextureTest, ItsMapsAndUpdatesReachTheTexelsWhereItsLayoutPlacesThem) {
    auto& settings = static_cast<HwlChipSettings&>(device_.GetAdapter().Chip().Settings());
    const uint32_t swizzleMask = settings.swizzleMask;
    std::vector<DeviceResource*> textures = SwizzledTextures(1, kWidth, kHeight);
    settings.swizzleMask = 0;
    textures.push_back(
        Make(ResourceKind::Texture2d, kRgba8, kWidth, kHeight, 1, 1, bind::kShaderResource | bind::kRenderTarget));
    settings.swizzleMask = swizzleMask;
    ASSERT_EQ(textures.size(), 2u);
    ASSERT_NE(textures[1], nullptr);
    EXPECT_EQ(textures[1]->GetSurface(0)->tileSwizzle, 0u);
    const std::vector<DeviceResource*> loaded = SwizzledTextures(1, kWidth, kHeight);
    ASSERT_EQ(loaded.size(), 1u);
    View* loadedView = TargetView(loaded[0]);
    const std::vector<uint32_t> pattern = Pattern(kWidth, kHeight);
    std::vector<uint32_t> other = pattern;
    std::ranges::reverse(other);
    for (DeviceResource* texture : textures) {
        SCOPED_TRACE(texture->GetSurface(0)->tileSwizzle);
        ASSERT_TRUE(addr::IsMacroTiled(TileModeToLibrary(texture->GetSurface(0)->layoutCode)));
        // Written through a map, then loaded by a pixel stage into another texture.
        MappedSubresource mapping{};
        ddi_->EntryLayer(DeviceOp::MapSubresource)
            ->MapSubresource(texture, 0, ToUnderlying(MapType::WriteDiscard), 0, &mapping);
        ASSERT_NE(mapping.data, nullptr);
        for (uint32_t row = 0; row < kHeight; ++row) {
            std::memcpy(static_cast<std::byte*>(mapping.data) + size_t{row} * mapping.rowPitch,
                        &pattern[size_t{row} * kWidth], kWidth * 4);
        }
        ddi_->EntryLayer(DeviceOp::Unmap)->Unmap(texture, 0);
        View* resourceView = ResourceView(texture, 1);
        ASSERT_NE(resourceView, nullptr);
        LoadInto(resourceView, 0, loadedView, kWidth, kHeight);
        DestroyResourceView(resourceView);
        ExpectPlaced(*loaded[0], pattern);

        ddi_->EntryLayer(DeviceOp::UpdateSubresource)
            ->UpdateSubresource(texture, 0, nullptr, other.data(), kWidth * 4, kWidth * kHeight * 4, 0);
        ExpectPlaced(*texture, other);

        Place(*texture, pattern);
        EXPECT_EQ(test::ReadTexels(*ddi_, texture, 0), pattern);
    }
}

// The later slices of a swizzled array lie where the layout places them with their own slice swizzles: a view of all
// the slices, which takes the first slice's swizzle, reads and writes them there, and so do the device's copies.
TEST_F(SwizzledTextureTest, TheSlicesOfAnArrayAreReadAndWrittenWhereItsLayoutPlacesThem) {
    constexpr uint32_t kSlices = 3;
    constexpr uint32_t kRed = 0xFF0000FF;
    const std::vector<DeviceResource*> arrays = SwizzledTextures(2, kWidth, kHeight, 1, kSlices);
    const std::vector<DeviceResource*> loaded = SwizzledTextures(1, kWidth, kHeight);
    ASSERT_EQ(arrays.size(), 2u);
    ASSERT_EQ(loaded.size(), 1u);
    DeviceResource* array = arrays[0];
    ASSERT_EQ(array->SubresourceCount(), kSlices);
    ASSERT_EQ(array->GetSubresource(2)->Allocation(), array->GetSubresource(0)->Allocation());
    EXPECT_NE(array->GetSurface(1)->tileSwizzle, array->GetSurface(0)->tileSwizzle) << "the slices turn the swizzle";
    const std::vector<uint32_t> pattern = Pattern(kWidth, kHeight);
    const std::vector<uint32_t> red(size_t{kWidth} * kHeight, kRed);
    std::vector<uint32_t> first = pattern;
    std::ranges::reverse(first);
    Place(*array, first, 0);
    Place(*array, pattern, 1);

    View* resourceView = ResourceView(array, 1, kSlices);
    ASSERT_NE(resourceView, nullptr);
    LoadInto(resourceView, 0, TargetView(loaded[0]), kWidth, kHeight, 1);
    DestroyResourceView(resourceView);
    ExpectPlaced(*loaded[0], pattern);

    DeviceChild* redStage = PixelStage("dcl_output o0.xyzw; mov o0.xyzw, l(1.0, 0, 0, 1.0)");
    ASSERT_NE(redStage, nullptr);
    DrawInto(TargetView(array, 2), redStage, kWidth, kHeight);
    ExpectPlaced(*array, red, 2);
    ExpectPlaced(*array, pattern, 1);

    ddi_->EntryLayer(DeviceOp::CopyResource)->CopyResource(arrays[1], array);
    ExpectPlaced(*arrays[1], first, 0);
    ExpectPlaced(*arrays[1], pattern, 1);
    ExpectPlaced(*arrays[1], red, 2);
}

// The levels of a mip chain in one allocation take the swizzle of its first level: one view reads them all from the
// first level's base, and a view of a later level finds it where the copies and the CPU put it.
TEST_F(SwizzledTextureTest, TheLevelsOfAMipChainShareTheFirstLevelsSwizzle) {
    const std::vector<DeviceResource*> chains = SwizzledTextures(1, kWidth, kHeight, 3);
    const std::vector<DeviceResource*> targets = SwizzledTextures(1, kWidth, kHeight);
    ASSERT_EQ(chains.size(), 1u);
    ASSERT_EQ(targets.size(), 1u);
    DeviceResource* chain = chains[0];
    const SurfaceDesc& first = *chain->GetSurface(0);
    const SurfaceDesc& second = *chain->GetSurface(1);
    ASSERT_EQ(chain->GetSubresource(1)->Allocation(), chain->GetSubresource(0)->Allocation());
    ASSERT_TRUE(addr::IsMacroTiled(TileModeToLibrary(second.layoutCode))) << "the level is tiled in two dimensions";
    EXPECT_EQ(second.tileSwizzle, first.tileSwizzle);

    const std::vector<uint32_t> pattern = Pattern(second.width, second.height);
    Place(*chain, pattern, 1);
    // The target holds zeros but where the draw puts the level's texels.
    std::vector<uint32_t> expected(size_t{kWidth} * kHeight, 0);
    Place(*targets[0], expected);
    for (uint32_t y = 0; y < second.height; ++y) {
        std::copy_n(pattern.begin() + size_t{y} * second.width, second.width, expected.begin() + size_t{y} * kWidth);
    }
    View* resourceView = ResourceView(chain, 3);
    ASSERT_NE(resourceView, nullptr);
    LoadInto(resourceView, 1, TargetView(targets[0]), second.width, second.height);
    DestroyResourceView(resourceView);
    ExpectPlaced(*targets[0], expected);
}

}  // namespace
}  // namespace yub
