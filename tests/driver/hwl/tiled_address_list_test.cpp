#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/device/ddi_device.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/resource_helpers.h"
#include "driver/memory/address/library.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/hwl/surface_coords.h"

// The tile addresses that the kernel-mode driver is given for the tiles of a tiled texture whose layout is swizzled.
namespace yub {
namespace {

constexpr uint32_t kVersion11_2 = 0xB0010;
// 32-bit elements make tiles of 128 x 128; textures of 1024 x 1024 are large enough to tile in two dimensions.
constexpr uint32_t kTileSide = 128;

class TiledAddressListTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    TiledAddressListTest() {
        OpenHwl(GetParam());
        ddi_ = &DdiDevice::From(CreateDevice(kOk, kVersion11_2).Handle());
    }
    ~TiledAddressListTest() override {
        for (DeviceResource* resource : made_) {
            ddi_->EntryLayer(DeviceOp::DestroyResource)->DestroyResource(resource);
        }
    }

    DeviceResource* MakeTexture() {
        extents_.emplace_back(1);
        FillSubresourceExtents(1, 1, 1024, 1024, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kShaderResource,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                   .sampleCount = 1};
        DeviceResource* resource = ddi_->EntryLayer(DeviceOp::CreateResource)->CreateResource(&request);
        if (resource) {
            made_.push_back(resource);
        }
        return resource;
    }

    const addr::SurfaceAddressLibrary& Library() const { return *ddi_->Hardware()->AddressClient()->Library(); }

    DdiDevice* ddi_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
    std::vector<DeviceResource*> made_;
};

// Each texture large enough to tile in two dimensions takes the next swizzle of the layout, which the subresource
// keeps; the address of a tile in the list is where the swizzled layout put the tile's corner, which an unswizzled
// reading of the surface does not find there.
TEST_P(TiledAddressListTest, TheTileAddressesOfASwizzledTextureFollowItsSwizzle) {
    auto& device = dynamic_cast<HwlDevice&>(*ddi_->Hardware());
    DeviceResource* texture = nullptr;
    for (int attempt = 0; attempt < 8 && !texture; ++attempt) {
        DeviceResource* made = MakeTexture();
        ASSERT_NE(made, nullptr);
        if (made->GetSubresource(0)->Surface().tileSwizzle != 0) {
            texture = made;
        }
    }
    ASSERT_NE(texture, nullptr) << "the layout swizzles some texture";
    const SurfaceDesc& surface = texture->GetSubresource(0)->Surface();
    ASSERT_GT(surface.layoutCode, 1u) << "the texture is tiled";

    uint32_t movedBySwizzle = 0;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            uint64_t offset = 0;
            ASSERT_TRUE(device.TileOffsetInSurface(*texture, surface, {.resource = texture, .x = x, .y = y}, offset));
            const addr::Coord swizzled = test::CoordAt(Library(), surface, offset, true);
            EXPECT_EQ(swizzled.x, x * kTileSide) << x << "," << y;
            EXPECT_EQ(swizzled.y, y * kTileSide) << x << "," << y;
            const addr::Coord plain = test::CoordAt(Library(), surface, offset, false);
            movedBySwizzle += plain.x != swizzled.x || plain.y != swizzled.y;
        }
    }
    EXPECT_GT(movedBySwizzle, 0u);
    const HwlDevice::TiledAddressItem tiles[] = {{.resource = texture, .kind = 1, .x = 1, .y = 3}};
    EXPECT_EQ(device.SubmitTiledAddressList(tiles), kOk);
}

// A family whose macro tiles depend on the element, and one whose do not.
INSTANTIATE_TEST_SUITE_P(Families, TiledAddressListTest,
                         testing::Values(sim::kAdapterModels[0], sim::kAdapterModels[5]),
                         [](const testing::TestParamInfo<sim::AdapterModel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace yub
