#include "driver/device/resources/hw_formats.h"

namespace yub {
namespace {

constexpr uint8_t kDepth = 1;
constexpr uint8_t kDepthStencil = 3;

// By runtime format: the hardware data format, number format and depth-stencil flags.
constexpr HwFormatCodes kHwFormats[kHwFormatCount] = {
    {32, 7}, {19, 3}, {19, 5}, {19, 3}, {19, 4}, {18, 3}, {18, 5}, {18, 3},
    {18, 4}, {15, 3}, {15, 5}, {15, 1}, {15, 3}, {15, 2}, {15, 4}, {17, 3},
    {17, 5}, {17, 3}, {17, 4}, {22, 5, kDepthStencil}, {22, 5, kDepthStencil}, {16, 5}, {6, 3}, {12, 3},
    {12, 1}, {12, 3}, {11, 5}, {8, 3}, {8, 1}, {8, 6}, {8, 3}, {8, 2},
    {8, 4}, {14, 3}, {14, 5}, {14, 1}, {14, 3}, {14, 2}, {14, 4}, {16, 3},
    {16, 5, kDepth}, {16, 5}, {16, 3}, {16, 4}, {21, 0, kDepthStencil}, {21, 1, kDepthStencil}, {16, 5}, {6, 3},
    {7, 0}, {7, 1}, {7, 3}, {7, 2}, {7, 4}, {13, 0}, {13, 5}, {13, 1, kDepth},
    {13, 1}, {13, 3}, {13, 2}, {13, 4}, {6, 0}, {6, 1}, {6, 3}, {6, 2},
    {6, 4}, {37, 1}, {33, 1}, {23, 5}, {34, 1}, {35, 1}, {24, 0}, {24, 1},
    {24, 6}, {25, 0}, {25, 1}, {25, 6}, {26, 0}, {26, 1}, {26, 6}, {27, 0},
    {27, 1}, {27, 2}, {28, 0}, {28, 1}, {28, 2}, {4, 1}, {5, 1}, {9, 1},
    {38, 1}, {12, 1}, {9, 0}, {9, 6}, {38, 0}, {38, 6}, {29, 0}, {29, 1},
    {30, 2}, {31, 0}, {31, 1}, {31, 6}, {0, 0}, {0, 0}, {0, 0}, {6, 3},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {36, 1},
};

}  // namespace

HwFormatCodes HwFormatOf(uint32_t format) {
    return format < kHwFormatCount ? kHwFormats[format] : HwFormatCodes{};
}

}  // namespace yub
