#pragma once

#include <array>
#include <cstdint>

namespace yub {

class HwlDevice;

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
    static constexpr uint32_t kTopLeftFlag = 1u << 31;
    // x and y of 16384: a rectangle as large as the chip draws.
    static constexpr uint32_t kLargestCorner = 0x40004000;

    struct Rectangle {
        uint32_t topLeft = 0;
        uint32_t bottomRight = 0;
    };

    explicit HwlScissorImage(HwlDevice& device);

    HwlDevice& Device() const { return device_; }

    std::array<Rectangle, kRectangles> clipped{};
    std::array<Rectangle, kRectangles> plain{};
    bool useClipped = false;

private:
    HwlDevice& device_;
};

}  // namespace yub
