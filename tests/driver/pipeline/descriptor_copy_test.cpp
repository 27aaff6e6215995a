#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "driver/pipeline/objects/descriptor_heap.h"

// Descriptor copies walk the destination and source ranges together, whatever their sizes.
namespace yub {
namespace {

constexpr uint32_t kDescriptorSize = 4;

// A heap of descriptors whose bytes all hold the descriptor's number.
std::vector<std::byte> Heap(uint32_t count, uint8_t first) {
    std::vector<std::byte> bytes(count * kDescriptorSize);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::byte(first + i / kDescriptorSize);
    }
    return bytes;
}

std::vector<uint8_t> Numbers(const std::vector<std::byte>& heap) {
    std::vector<uint8_t> numbers;
    for (size_t i = 0; i < heap.size(); i += kDescriptorSize) {
        numbers.push_back(static_cast<uint8_t>(heap[i]));
    }
    return numbers;
}

TEST(DescriptorCopyTest, RangesOfDifferentSizesAreWalkedTogether) {
    std::vector<std::byte> source = Heap(8, 10);
    std::vector<std::byte> target = Heap(8, 0);
    // Three single descriptors into one range of three.
    {
        const std::array<const std::byte*, 3> from = {&source[5 * kDescriptorSize], &source[0],
                                                      &source[2 * kDescriptorSize]};
        const std::array<std::byte*, 1> to = {&target[kDescriptorSize]};
        const uint32_t toSizes[] = {3};
        CopyDescriptorRanges(kDescriptorSize, to, toSizes, from, nullptr);
        EXPECT_EQ(Numbers(target), (std::vector<uint8_t>{0, 15, 10, 12, 4, 5, 6, 7}));
    }
    // A range of four into ranges of one and two: the walk ends when the destination runs out.
    target = Heap(8, 0);
    {
        const std::array<const std::byte*, 1> from = {&source[0]};
        const uint32_t fromSizes[] = {4};
        const std::array<std::byte*, 2> to = {&target[7 * kDescriptorSize], &target[2 * kDescriptorSize]};
        const uint32_t toSizes[] = {1, 2};
        CopyDescriptorRanges(kDescriptorSize, to, toSizes, from, fromSizes);
        EXPECT_EQ(Numbers(target), (std::vector<uint8_t>{0, 1, 11, 12, 4, 5, 6, 10}));
    }
    // An empty destination range is passed over.
    target = Heap(8, 0);
    {
        const std::array<const std::byte*, 1> from = {&source[3 * kDescriptorSize]};
        const std::array<std::byte*, 2> to = {&target[0], &target[6 * kDescriptorSize]};
        const uint32_t toSizes[] = {0, 1};
        CopyDescriptorRanges(kDescriptorSize, to, toSizes, from, nullptr);
        EXPECT_EQ(Numbers(target), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 13, 7}));
    }
}

}  // namespace
}  // namespace yub
