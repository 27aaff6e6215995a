#include <algorithm>
#include <span>

#include "driver/core/sample_count.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"

namespace yub {
namespace {

// A sample's position in sixteenths of a pixel from the pixel's centre.
struct SamplePosition {
    int8_t x;
    int8_t y;
};

// The standard positions of Direct3D.
constexpr SamplePosition kStandard2[] = {{4, 4}, {-4, -4}};
constexpr SamplePosition kStandard4[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
constexpr SamplePosition kStandard8[] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
constexpr SamplePosition kStandard16[] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},  {5, 3}, {3, -5},
                                          {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};

// The chip's own positions, for the other patterns.
constexpr SamplePosition kChip2[] = {{4, 4}, {-4, -4}};
constexpr SamplePosition kChip4[] = {{-6, -6}, {6, 6}, {-2, 2}, {2, -2}};
constexpr SamplePosition kChip8[] = {{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1}};
constexpr SamplePosition kChip16[] = {{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1},
                                      {4, 2}, {-8, -6}, {-2, 3}, {2, -3}, {0, 4}, {-4, -2}, {-6, 0}, {6, -4}};

std::span<const SamplePosition> PositionsOf(uint32_t samples, int32_t pattern) {
    const bool standard = TakesStandardPositions(static_cast<uint32_t>(pattern));
    switch (samples) {
    case 2: return standard ? std::span(kStandard2) : std::span(kChip2);
    case 4: return standard ? std::span(kStandard4) : std::span(kChip4);
    case 8: return standard ? std::span(kStandard8) : std::span(kChip8);
    case 16: return standard ? std::span(kStandard16) : std::span(kChip16);
    default: return {};
    }
}

constexpr uint32_t kSampleLocationRegisters[HwlRegisterImages::kPixelPositions] = {
    packets::kSampleLocations, packets::kSampleLocations + 4, packets::kSampleLocations + 8,
    packets::kSampleLocations + 12};
constexpr uint32_t kOcclusionCountingBit = HwlRegisterImages::kOcclusionCounting;

}  // namespace

// Four samples to a dword, a byte each: x in the low nibble and y in the high one. Every pixel position takes the
// same samples, from the first again once a count runs out. The centroid tries the samples of the count in their
// order, and the sample configuration takes the farthest that a sample of the count lies from the centre.
void HwlDevice::WriteMsaaState(uint32_t samples, int32_t pattern, bool countsOcclusion) {
    const std::array<uint32_t, 2> centroidOrder = packets::CentroidOrderWords(samples);
    images_.centroidOrderFirst = centroidOrder[0];
    images_.centroidOrderLast = centroidOrder[1];
    packets::kSampleConfigDistance.Set(images_.sampleConfig, MaxSampleDistance(samples));
    const std::span<const SamplePosition> positions = PositionsOf(samples, pattern);
    for (auto& pixel : images_.sampleLocations) {
        pixel.fill(0);
        for (uint32_t slot = 0; slot < 16 && !positions.empty(); ++slot) {
            const SamplePosition position = positions[slot % positions.size()];
            pixel[slot / packets::kSampleLocationsPerWord] |=
                packets::SampleLocation(position.x, position.y)
                << (slot % packets::kSampleLocationsPerWord * packets::kSampleLocationBits);
        }
    }
    images_.depthCount =
        countsOcclusion ? images_.depthCount | kOcclusionCountingBit : images_.depthCount & ~kOcclusionCountingBit;

    HwlCmdBuf& buffer = Primary();
    buffer.WriteContextReg(packets::kSampleControl, images_.sampleControl);
    buffer.WriteContextReg(packets::kSampleConfig, images_.sampleConfig);
    buffer.WriteContextReg(packets::kCentroidOrder, images_.centroidOrderFirst);
    buffer.WriteContextReg(packets::kCentroidOrder + 1, images_.centroidOrderLast);
    for (uint32_t pixel = 0; pixel < HwlRegisterImages::kPixelPositions; ++pixel) {
        buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, kSampleLocationRegisters[pixel],
                         images_.sampleLocations[pixel]);
    }
    buffer.WriteContextReg(packets::kCountControl, images_.depthCount);
}

// The first begun occlusion query turns the counting on, the last ended one off.
void HwlDevice::CountOcclusionQuery(bool begun) {
    const uint32_t before = activeOcclusionQueries_;
    activeOcclusionQueries_ = begun ? before + 1 : before - std::min(before, 1u);
    if ((before == 0) == (activeOcclusionQueries_ == 0)) {
        return;
    }
    images_.depthCount = activeOcclusionQueries_ != 0 ? images_.depthCount | kOcclusionCountingBit
                                                      : images_.depthCount & ~kOcclusionCountingBit;
    HwlCmdBuf& buffer = Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(packets::kCountControl, images_.depthCount);
}

void HwlDevice::WriteOcclusionCounting(HwlCmdBuf& buffer, bool on) {
    const uint32_t image =
        on ? images_.depthCount | kOcclusionCountingBit : images_.depthCount & ~kOcclusionCountingBit;
    buffer.WriteContextReg(packets::kCountControl, image);
}

uint32_t MaxSampleDistance(uint32_t samples) {
    switch (samples) {
    case 2: return 4;
    case 4: return 6;
    default: return 8;
    }
}

// Only the chips of the first later generation need the wait; the other bits of the register are not the busy bit.
void HwlDevice::WaitForCpDone() {
    if (chip_.IsGen120()) {
        Primary().WriteWaitRegMem(packets::WaitSpace::Register, {nullptr, packets::kCpBusyRegister}, false, 0,
                                  packets::kCpBusyBit);
    }
}

}  // namespace yub
