#pragma once

#include <cstdint>

namespace yub {

// Reads a word, such as a fence, that the GPU or the kernel-mode driver writes while the CPU polls it. It is read with
// acquire order, so that what the GPU wrote before the word is seen once the word is.
inline uint64_t ReadGpuWord(const volatile uint64_t* word) {
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

}  // namespace yub
