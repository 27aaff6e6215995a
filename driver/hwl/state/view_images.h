#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/hwl/packets/registers.h"

namespace yub {

class HwlDevice;
class HwlStreamOutTargets;
struct HwlViewport;
struct HwlRect;

// The device's images of the viewport registers: transform, depth range and guard band.
class HwlViewportImage {
public:
    static constexpr uint32_t kViewports = 16;

    struct Transform {
        float xScale = 0, xOffset = 0, yScale = 0, yOffset = 0, zScale = 0, zOffset = 0;
    };
    struct DepthRange {
        float zMin = 0.0f;
        float zMax = 1.0f;
    };
    struct GuardBand {
        float verticalClip = 1.0f, verticalDiscard = 1.0f, horizontalClip = 1.0f, horizontalDiscard = 1.0f;
    };
    struct Factors {
        float horizontal = 0, vertical = 0;
    };

    explicit HwlViewportImage(HwlDevice& device) : device_(device) {}

    HwlDevice& Device() const { return device_; }

    // Recomputes the transforms, depth ranges and guard-band factors of `count` viewports from `first` on, from
    // the device's viewport records.
    void Update(uint32_t first, uint32_t count, std::span<const HwlViewport> viewports);
    void EmitTransforms(uint32_t first, uint32_t count) const;
    // The clip adjustments come from the factors of viewport 0, or with `useAllViewports` from the smallest of all.
    void EmitGuardBand();

    std::array<Transform, kViewports> transform{};
    std::array<DepthRange, kViewports> depthRange{};
    GuardBand guardBand;
    Factors firstFactors;
    Factors minFactors;
    bool useAllViewports = false;

private:
    HwlDevice& device_;
};

// The device's images of the scissor rectangles: with the application's scissor and without it.
class HwlScissorImage {
public:
    static constexpr uint32_t kRectangles = 16;
    // Of a top-left word.
    static constexpr uint32_t kTopLeftFlag = packets::kScissorAlwaysSet.kMask;
    // A rectangle as large as the chip draws.
    static constexpr uint32_t kLargestCorner = packets::kScissorUnbounded;

    struct Rectangle {
        uint32_t topLeft = 0;
        uint32_t bottomRight = 0;
    };

    explicit HwlScissorImage(HwlDevice& device);

    HwlDevice& Device() const { return device_; }

    // Left and top are clamped to 0..16383, right and bottom to 0..16384.
    void SetClipped(uint32_t index, const HwlRect& rectangle);
    void SetPlain(uint32_t index, const HwlRect& rectangle);
    // All 16 rectangles of the chosen set.
    void Emit() const;

    std::array<Rectangle, kRectangles> clipped{};
    std::array<Rectangle, kRectangles> plain{};
    bool useClipped = false;

private:
    HwlDevice& device_;
};

// The stream-output buffers' filled sizes live in the last 8 bytes of each bound buffer. These store the hardware's
// sizes there, load its offsets from there, and set its offsets to 0.
void SaveStreamOutFilledSizes(HwlStreamOutTargets& state);
void LoadStreamOutFilledSizes(HwlStreamOutTargets& state);
void ResetStreamOutOffsets(HwlStreamOutTargets& state);

}  // namespace yub
