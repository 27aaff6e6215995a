// The viewport and scissor registers as images that state changes rewrite and draws send as whole register runs, and
// the stream-output operations that carry the buffers' offsets through memory.

#include "driver/hwl/state/view_images.h"

#include <algorithm>
#include <bit>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/pipeline/hwl/target_views.h"

namespace yub {
namespace {

// The guard band reaches this far from the origin on both axes, in pixels.
constexpr float kGuardBandReach = 32768.0f;

using packets::kScissorLeft;
using packets::kScissorTop;
// The limits differ by one between the corners: a rectangle from 20000 to 30000 ends up as 16383
// to 16384, while one from -10 to -5 becomes 0 to 0.
constexpr int32_t kMaxTopLeft = 16383;
constexpr int32_t kMaxBottomRight = 16384;

// Sends consecutive registers as one packet. `firstRegister` is the absolute register, with the
// context base passed beside it.
void WriteContextRun(HwlCmdBuf& buffer, uint32_t firstRegister, std::span<const uint32_t> values) {
    buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, firstRegister, values);
}

// Registers take the float's bit pattern, not its rounded value: 1.0f goes out as 0x3F800000.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The factor by which the guard band exceeds half the viewport on one axis.
float GuardBandFactor(float origin, float extent, uint32_t limit) {
    const float half = extent * 0.5f;
    // The margin is the distance from the nearer viewport edge to the end of the band, cut to the
    // chip's limit. For origin 0 and extent 1920 it is min(32768, 30848) = 30848, and if the limit
    // is no smaller, the factor is (30848 + 960) / 960, about 33.1. A factor of 1 would mean no
    // room beyond the viewport.
    float margin = std::min(origin + kGuardBandReach, kGuardBandReach - (origin + extent));
    margin = std::min(margin, static_cast<float>(limit));
    return (margin + half) / half;
}

HwlScissorImage::Rectangle Clamped(HwlScissorImage::Rectangle entry, const HwlRect& rectangle) {
    auto clamp = [](int32_t value, int32_t most) { return static_cast<uint32_t>(std::clamp(value, 0, most)); };
    // Only the flag survives from the old top-left word, whereas the bottom-right word below keeps
    // all bits outside its two coordinate fields.
    entry.topLeft = (entry.topLeft & HwlScissorImage::kTopLeftFlag) | kScissorLeft(clamp(rectangle.left, kMaxTopLeft)) |
                    kScissorTop(clamp(rectangle.top, kMaxTopLeft));
    entry.bottomRight = (entry.bottomRight & ~(kScissorLeft.kMask | kScissorTop.kMask)) |
                        kScissorLeft(clamp(rectangle.right, kMaxBottomRight)) |
                        kScissorTop(clamp(rectangle.bottom, kMaxBottomRight));
    return entry;
}

}  // namespace

// Images and records share the index i, so `viewports` has to start at viewport 0 even when
// `first` is larger. An empty range leaves the images and factors untouched.
void HwlViewportImage::Update(uint32_t first, uint32_t count, std::span<const HwlViewport> viewports) {
    const HwlChipSettings& s = device_.ChipSettings();
    const uint32_t end = std::min({first + count, kViewports, static_cast<uint32_t>(viewports.size())});
    for (uint32_t i = first; i < end; ++i) {
        const HwlViewport& v = viewports[i];
        const float halfWidth = v.width * 0.5f;
        const float halfHeight = v.height * 0.5f;
        // Scale and offset map -1..1 onto the viewport: x = 100 and width = 800 give scale 400 and
        // offset 500, so -1 lands on 100 and +1 on 900. The y scale is negative because clip space
        // points up and the target's rows run down. Depth maps 0..1 onto minDepth..maxDepth.
        transform[i] = {.xScale = halfWidth,
                        .xOffset = v.x + halfWidth,
                        .yScale = -halfHeight,
                        .yOffset = v.y + halfHeight,
                        .zScale = v.maxDepth - v.minDepth,
                        .zOffset = v.minDepth};
        depthRange[i] = {.zMin = v.minDepth, .zMax = v.maxDepth};
        const Factors factors = {.horizontal = GuardBandFactor(v.x, v.width, s.horizontalGuardBandLimit),
                                 .vertical = GuardBandFactor(v.y, v.height, s.verticalGuardBandLimit)};
        // The first viewport of the run seeds the minimum; starting from the zero defaults,
        // std::min could never rise above 0.
        if (i == first) {
            firstFactors = minFactors = factors;
        } else {
            minFactors = {.horizontal = std::min(minFactors.horizontal, factors.horizontal),
                          .vertical = std::min(minFactors.vertical, factors.vertical)};
        }
    }
}

void HwlViewportImage::EmitTransforms(uint32_t first, uint32_t count) const {
    const uint32_t end = std::min(first + count, kViewports);
    // Stops before an empty run would be sent, also when `first` lies beyond the last viewport.
    if (first >= end) {
        return;
    }
    std::array<uint32_t, 6 * kViewports> transforms{};
    std::array<uint32_t, 2 * kViewports> ranges{};
    uint32_t t = 0;
    uint32_t r = 0;
    for (uint32_t i = first; i < end; ++i) {
        const Transform& x = transform[i];
        // The order is that of the registers, six per viewport, and must not change on its own.
        for (float value : {x.xScale, x.xOffset, x.yScale, x.yOffset, x.zScale, x.zOffset}) {
            transforms[t++] = Bits(value);
        }
        ranges[r++] = Bits(depthRange[i].zMin);
        ranges[r++] = Bits(depthRange[i].zMax);
    }
    HwlCmdBuf& buffer = device_.Primary();
    // The start moves with `first`: for first = 2 and count = 3, 18 dwords go out from transform
    // register 12 on and 6 dwords from depth-range register 4 on.
    WriteContextRun(buffer, packets::kViewportTransforms + 6 * first, std::span<const uint32_t>(transforms).first(t));
    WriteContextRun(buffer, packets::kViewportDepthRanges + 2 * first, std::span<const uint32_t>(ranges).first(r));
}

// Stores the chosen factors in `guardBand` before sending. They come from Update, so a viewport
// change needs Update first and then this call.
void HwlViewportImage::EmitGuardBand() {
    if (device_.ChipSettings().guardBandAdjust) {
        const Factors& chosen = useAllViewports ? minFactors : firstFactors;
        guardBand.horizontalClip = chosen.horizontal;
        guardBand.verticalClip = chosen.vertical;
    } else {
        // Without the adjustment, clipping happens right at the viewport's edge.
        guardBand.horizontalClip = guardBand.verticalClip = 1.0f;
    }
    HwlCmdBuf& buffer = device_.Primary();
    // Vertical comes before horizontal in the registers, the reverse of Factors. The discard
    // values are sent as they stand in `guardBand`; nothing here computes them.
    const float words[] = {guardBand.verticalClip, guardBand.verticalDiscard, guardBand.horizontalClip,
                           guardBand.horizontalDiscard};
    for (uint32_t i = 0; i < std::size(words); ++i) {
        buffer.WriteContextReg(packets::kGuardBand + i, Bits(words[i]));
    }
}

// The flag is set once here, and Clamped carries it through later changes. Plain rectangles start
// fully open, while clipped ones keep a zero bottom-right corner and so cover nothing until
// SetClipped fills them.
HwlScissorImage::HwlScissorImage(HwlDevice& device) : device_(device) {
    for (Rectangle& rectangle : clipped) {
        rectangle.topLeft |= kTopLeftFlag;
    }
    for (Rectangle& rectangle : plain) {
        rectangle.topLeft |= kTopLeftFlag;
        rectangle.bottomRight = kLargestCorner;
    }
}

void HwlScissorImage::SetClipped(uint32_t index, const HwlRect& rectangle) {
    // Indices from 16 on are silently ignored.
    if (index < kRectangles) {
        clipped[index] = Clamped(clipped[index], rectangle);
    }
}

void HwlScissorImage::SetPlain(uint32_t index, const HwlRect& rectangle) {
    if (index < kRectangles) {
        plain[index] = Clamped(plain[index], rectangle);
    }
}

void HwlScissorImage::Emit() const {
    HwlCmdBuf& buffer = device_.Primary();
    // The set is picked at this moment, so changing `useClipped` reaches the hardware only with
    // the next Emit.
    const auto& chosen = useClipped ? clipped : plain;
    for (uint32_t i = 0; i < kRectangles; ++i) {
        const uint32_t pair[] = {chosen[i].topLeft, chosen[i].bottomRight};
        WriteContextRun(buffer, packets::kViewportScissors + 2 * i, std::span<const uint32_t>(pair));
    }
}

void SaveStreamOutFilledSizes(HwlStreamOutTargets& state) {
    HwlDevice& device = state.Device();
    for (uint32_t slot = 0; slot < HwlStreamOutTargets::kTargets; ++slot) {
        // Slots without a buffer are skipped, since the size is stored inside the buffer itself.
        if (GpuMemoryObject* bound = state.At(slot).buffer) {
            device.Primary().WriteStreamOutSave(slot, bound, HwlStreamOutTargets::FilledSizeOffset(*bound),
                                                device.Registers().streamOutFlush);
        }
    }
}

// The counterpart of the save: it resumes appending where the stored size ends, so each bound
// buffer must already hold a valid size in its tail.
void LoadStreamOutFilledSizes(HwlStreamOutTargets& state) {
    for (uint32_t slot = 0; slot < HwlStreamOutTargets::kTargets; ++slot) {
        if (GpuMemoryObject* bound = state.At(slot).buffer) {
            state.Device().Primary().WriteStreamOutLoad(slot, bound, HwlStreamOutTargets::FilledSizeOffset(*bound));
        }
    }
}

void ResetStreamOutOffsets(HwlStreamOutTargets& state) {
    HwlDevice& device = state.Device();
    HwlCmdBuf& buffer = device.Primary();
    // Room for the flush; each reset and the event check their own.
    buffer.Reserve(HwlCmdBuf::kStreamOutFlushDwords, 0);
    // The flush is queued ahead of the resets and the event after them. Both go out even when no
    // slot is bound. The sizes stored in the buffers are not touched here.
    buffer.WriteStreamOutFlush(device.Registers().streamOutFlush);
    for (uint32_t slot = 0; slot < HwlStreamOutTargets::kTargets; ++slot) {
        if (state.At(slot).buffer) {
            buffer.WriteStreamOutReset(slot);
        }
    }
    buffer.WriteEventWrite(packets::EventType::StreamOutOffsetsReset);
}

}  // namespace yub
