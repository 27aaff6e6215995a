#pragma once

#include <cstdint>

namespace yub {

// The device's command-buffer slots. A slot is also the engine kind of the hardware layer's buffer in it: the kind
// chooses the buffer's sizes, its node, and the buffers it waits for.
enum class CmdBufSlot : uint32_t {
    Main = 0,
    Upload = 1,
    SecondUpload = 2,
    Synced = 3,
    Extra = 4,
    // The engines of the multimedia library, on the copy and multimedia nodes; their contexts carry the library's
    // word.
    LibraryCopy = 5,
    LibrarySecondCopy = 6,
    LibraryMultimedia = 7,
    LibrarySecondMultimedia = 8,
    LibraryThirdMultimedia = 9,
    LibraryFourthMultimedia = 10,
    // On the compute node.
    Last = 11,
};

constexpr bool IsLibraryEngineSlot(uint32_t slot) {
    return slot >= static_cast<uint32_t>(CmdBufSlot::LibraryCopy) &&
           slot <= static_cast<uint32_t>(CmdBufSlot::LibraryFourthMultimedia);
}

}  // namespace yub
