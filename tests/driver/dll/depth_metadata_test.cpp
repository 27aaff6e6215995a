#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "platform/registry_control.h"
#include "sim/kmd/adapter_models.h"
#include "tests/driver/dll/draw_fixture.h"

// Depth clears that go to the depth metadata of a surface, and the expansions that take the cleared blocks into the
// surface before it is read, on the simulated GPU: what the surface's memory holds afterwards.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using ddi::DxgiFormat;

constexpr uint32_t kDepthPlane = 1;
constexpr float kBefore = 0.5f;

// The depth clear mode that takes whole clears to the metadata (the default draws them): stencil clears apart.
constexpr char kDepthClearModeSetting[] = "9bc788b1eec57cbc66f522b87af888f9b020bde0";

class DepthMetadata : public test::DirectListTest {
protected:
    DepthMetadata() { platform::SetRegistryString(sim::GpuRegistryKey() + "\\ZUF", kDepthClearModeSetting, "4"); }

    void SetUp() override {
        Open();
        ASSERT_FALSE(HasFatalFailure());
        // A depth target whose level holds kBefore in every element, and its view. The metadata after the level is
        // the driver's.
        depth_.Create(*device_, DxgiFormat::D32Float, 1, kWidth, kHeight);
        ASSERT_FALSE(HasFatalFailure());
        ddi::SubresourceLayout level{};
        device_->Call(&DeviceTable::getSubresourceLayout, depth_.resource, 0u, &level);
        ASSERT_GT(level.depthPitch, 0u);
        const std::vector<float> values(level.depthPitch / 4, kBefore);
        device_->Kernel().Memory().WriteBytes(device_->AddressOf(depth_.resource) + level.offset,
                                              reinterpret_cast<const uint8_t*>(values.data()), values.size() * 4);
    }

    void Clear(float depth, std::span<const ddi::Rect> rects = {}) {
        list_->Call(&CommandListTable::clearDepthStencilView, depth_.view, kDepthPlane, depth, uint8_t{0},
                    static_cast<uint32_t>(rects.size()), rects.empty() ? nullptr : rects.data());
    }
    // The transition to a state that reads the surface as memory. The depth unit keeps the level in its own tiling;
    // the copy writes it out as rows of floats.
    void ReadBack() { depth_.RecordCopyOut(*list_, kReadbackRowPitch); }
    float Depth(uint32_t x, uint32_t y) const { return depth_.CopiedDepth(x, y); }
    size_t Draws() const {
        return std::ranges::count_if(
            trace_, [](const sim::DecodedPacket& packet) { return packet.opcode == packets::Opcode::DrawAuto; });
    }

    // Not a whole number of 8 x 8 blocks either way.
    static constexpr uint32_t kWidth = 44;
    static constexpr uint32_t kHeight = 20;
    static constexpr uint32_t kReadbackRowPitch = 256;

    test::draw::DepthTarget depth_;
};

INSTANTIATE_TEST_SUITE_P(, DepthMetadata, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// A clear of the whole view fills the metadata and draws nothing; the expansion before the copy writes the clear
// depth into every texel, over what the memory held.
TEST_P(DepthMetadata, WholeClearsReachEveryTexelThroughTheExpansion) {
    Clear(0.75f);
    ReadBack();
    Run();
    EXPECT_EQ(Draws(), 1u) << "the expansion alone draws";
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Depth(x, y), 0.75f) << x << ", " << y;
        }
    }
}

// A clear of rectangles after a whole clear draws into the cleared blocks: the rectangles take the second depth, the
// rest of the surface keeps the first, also inside the blocks that the rectangles touch.
TEST_P(DepthMetadata, PartialClearsAfterAWholeClearLeaveTheRestCleared) {
    Clear(0.75f);
    const ddi::Rect rects[] = {{3, 2, 13, 9}, {30, 12, 60, 30}};
    Clear(0.25f, rects);
    ReadBack();
    Run();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inside = std::ranges::any_of(rects, [&](const ddi::Rect& r) {
                return static_cast<int32_t>(x) >= r.left && static_cast<int32_t>(x) < r.right &&
                       static_cast<int32_t>(y) >= r.top && static_cast<int32_t>(y) < r.bottom;
            });
            ASSERT_EQ(Depth(x, y), inside ? 0.25f : 0.75f) << x << ", " << y;
        }
    }
}

// Without a clear, the metadata says that the surface holds its values: the expansion leaves the memory as it was.
TEST_P(DepthMetadata, ExpansionsOfASurfaceNeverClearedKeepItsValues) {
    ReadBack();
    Run();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Depth(x, y), kBefore) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace yub
