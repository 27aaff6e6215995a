#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/heap_control.h"

namespace yub::test {

// A fuzzer's input to a translator as words: the first picks the options, the rest is the program. A check that
// fails, or leaves more blocks on the heap than before it, aborts; an input shorter than a word is passed over.
inline int CheckTranslation(const uint8_t* data, size_t size, bool (*check)(uint32_t, std::span<uint32_t>)) {
    std::vector<uint32_t> words(size / sizeof(uint32_t));
    if (words.empty()) {
        return 0;
    }
    std::memcpy(words.data(), data, words.size() * sizeof(uint32_t));
    const size_t blocks = platform::TakeHeapCensus().liveBlocks;
    if (!check(words[0], std::span(words).subspan(1)) || platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

}  // namespace yub::test
