#pragma once

#include <cstdint>

namespace yub {

// The command streams of a list, which are also the kinds of the chunks they take.
enum class HwlStream : uint32_t {
    Constant = 0,
    Draw = 1,
    Compute = 2,
    Copy = 3,
    // Chunks whose GPU addresses the list keeps track of.
    Data = 4,
    // 8-byte slots after a 16-byte header in each chunk.
    Slots = 5,
    // Runs before the main stream: its chunks go in front of the main stream's at the end of recording.
    Auxiliary = 6,
    None = 7,
};
constexpr uint32_t kHwlStreamCount = 7;
constexpr uint32_t kHwlCommandStreams = 4;

}  // namespace yub
