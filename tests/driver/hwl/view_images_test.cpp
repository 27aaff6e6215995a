// The viewport and scissor images reach the command processor's registers through draws, also once a chunk has
// turned over; the stream-output operations carry the buffers' offsets through memory.

#include <gtest/gtest.h>

#include <bit>
#include <string_view>
#include <vector>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/draw_emitter.h"
#include "driver/hwl/state/view_images.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "tests/driver/hwl/traced_device_fixture.h"

namespace yub {
namespace {

using packets::Opcode;
using sim::DecodedPacket;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class ViewImagesBase : public test::HwlTracedDeviceTest {
protected:
    // What a draw writes: the validation, then the draw.
    void Draw() {
        device_->ValidateState();
        device_->Draws().draw(*device_, 3, 0);
    }
    std::vector<uint32_t> Registers(uint32_t first, uint32_t count) {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i) {
            values.push_back(Register(first + i).value_or(0xDEADBEEF));
        }
        return values;
    }
    uint32_t ReadWord(uint64_t address) { return runtimeAdapter->Kernel().Memory().Read<uint32_t>(address); }
};

class ViewImagesTest : public ViewImagesBase, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override { OpenTraced(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(, ViewImagesTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ViewImagesTest, ViewportsAndScissorsReachTheRegistersAcrossChunks) {
    const HwlViewport first[] = {{.x = 0, .y = 0, .width = 1024, .height = 512, .minDepth = 0.25f, .maxDepth = 0.75f}};
    device_->SetViewports(0, first);
    const HwlRect scissor[] = {{.left = 100, .top = -20, .right = 2000, .bottom = 300}};
    device_->SetScissorRects(0, scissor);
    Draw();
    Run();
    EXPECT_EQ(Registers(packets::kViewportTransforms, 6),
              (std::vector{Bits(512), Bits(512), Bits(-256), Bits(256), Bits(0.5f), Bits(0.25f)}));
    EXPECT_EQ(Registers(packets::kViewportDepthRanges, 2), (std::vector{Bits(0.25f), Bits(0.75f)}));
    // The margins are 31744 and 32256 pixels: (31744 + 512) / 512 and (32256 + 256) / 256.
    EXPECT_EQ(Registers(packets::kGuardBand, 4), (std::vector{Bits(127), Bits(1), Bits(63), Bits(1)}));
    // The viewport's rectangle clipped by the scissor's.
    EXPECT_EQ(Registers(packets::kViewportScissors, 2), (std::vector{100u | 1u << 31, 1024u | 300u << 16}));

    // In the next chunk a new viewport replaces the old one, and the scissor rectangle follows it.
    const HwlViewport second[] = {{.x = 16, .y = 8, .width = 64, .height = 32, .minDepth = 0, .maxDepth = 1}};
    device_->SetViewports(0, second);
    Draw();
    Run();
    EXPECT_EQ(Registers(packets::kViewportTransforms, 6),
              (std::vector{Bits(32), Bits(48), Bits(-16), Bits(24), Bits(1), Bits(0)}));
    EXPECT_EQ(Registers(packets::kViewportScissors, 2), (std::vector{100u | 8u << 16 | 1u << 31, 80u | 40u << 16}));
    // A chunk that changes nothing leaves them.
    Draw();
    Run();
    EXPECT_EQ(Registers(packets::kViewportDepthRanges, 2), (std::vector{Bits(0), Bits(1)}));
    EXPECT_EQ(Registers(packets::kViewportScissors, 2), (std::vector{100u | 8u << 16 | 1u << 31, 80u | 40u << 16}));
}

TEST_P(ViewImagesTest, ScissorCornersAreClampedAndKeepTheirFlag) {
    HwlScissorImage image(*device_);
    image.SetPlain(0, {.left = -5, .top = 16384, .right = 17000, .bottom = 0});
    image.SetClipped(1, {.left = 7, .top = 9, .right = 11, .bottom = 13});
    image.Emit();
    Run();
    EXPECT_EQ(Registers(packets::kViewportScissors, 4),
              (std::vector{0u | 16383u << 16 | 1u << 31, 16384u, 1u << 31, HwlScissorImage::kLargestCorner}));
    image.useClipped = true;
    image.Emit();
    Run();
    EXPECT_EQ(Registers(packets::kViewportScissors + 2, 2), (std::vector{7u | 9u << 16 | 1u << 31, 11u | 13u << 16}));
}

TEST_P(ViewImagesTest, StreamOutputOffsetsGoThroughTheBuffersEnds) {
    HwlStreamOutTargets& targets = *device_->StreamOutTargets();
    // Nothing bound: nothing written.
    SaveStreamOutFilledSizes(targets);
    const auto countUpdates = [](const std::vector<DecodedPacket>& trace) {
        return std::ranges::count(trace, Opcode::StreamOutBuffer, &DecodedPacket::opcode);
    };
    EXPECT_EQ(countUpdates(Run()), 0);

    GpuMemoryObject& buffer = Allocate(0x400);
    const uint64_t filledSize = buffer.GetGpuAddress() + 0x400 - 8;
    targets.SetTarget(2, &buffer, 0x300, 0x40);
    SaveStreamOutFilledSizes(targets);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x10u);

    // What a buffer's end holds becomes its offset, and is stored again as it stands: here by the save that ends
    // the chunk, since between chunks the buffer's end is where the offset lives.
    runtimeAdapter->Kernel().Memory().Write(filledSize, uint32_t{0x2C});
    LoadStreamOutFilledSizes(targets);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0x2Cu);

    ResetStreamOutOffsets(targets);
    SaveStreamOutFilledSizes(targets);
    Run();
    EXPECT_EQ(ReadWord(filledSize), 0u);
}

// The guard band of a viewport at x = 0 that is 1024 pixels wide and 512 high: the settings limit its horizontal
// margin, or turn the adjustment off.
class GuardBandSettingsTest : public ViewImagesBase {
protected:
    std::vector<uint32_t> GuardBandOfOneViewport() {
        OpenTraced();
        const HwlViewport viewport[] = {{.x = 0, .y = 0, .width = 1024, .height = 512, .minDepth = 0, .maxDepth = 1}};
        device_->SetViewports(0, viewport);
        Draw();
        Run();
        return Registers(packets::kGuardBand, 4);
    }

    static constexpr std::string_view kAdjustSetting = "bc8c46eb258e89b5d136555be5cdb2caf066cf13";
    static constexpr std::string_view kHorizontalLimitSetting = "54f0a0449a77b883d4926b8bd67fe6b1fae0a6bd";
};

TEST_F(GuardBandSettingsTest, AHorizontalLimitNarrowsTheMargin) {
    SetSetting("NUV", kHorizontalLimitSetting, "1024");
    // (1024 + 512) / 512; the vertical margin stays 32256: (32256 + 256) / 256.
    EXPECT_EQ(GuardBandOfOneViewport(), (std::vector{Bits(127), Bits(1), Bits(3), Bits(1)}));
}

TEST_F(GuardBandSettingsTest, WithoutTheAdjustmentTheClipAdjustsAreOne) {
    SetSetting("NUV", kAdjustSetting, "0");
    EXPECT_EQ(GuardBandOfOneViewport(), (std::vector{Bits(1), Bits(1), Bits(1), Bits(1)}));
}

}  // namespace
}  // namespace yub
