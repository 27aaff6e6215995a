#pragma once

#include <cstdint>

namespace yub::sc {

// The GPU generations that run machine instructions, by the compiler's chip value.
enum class McGeneration : uint8_t { Gen13 = 13, Gen14, Gen15, Gen16 };

inline constexpr McGeneration kMcGenerations[] = {McGeneration::Gen13, McGeneration::Gen14, McGeneration::Gen15,
                                                  McGeneration::Gen16};

// How machine words are laid out and opcodes numbered: A on generations 13 and 14, B on 15 and 16.
enum class McLayout : uint8_t { A, B };

constexpr McLayout LayoutOf(McGeneration generation) {
    return generation >= McGeneration::Gen15 ? McLayout::B : McLayout::A;
}

// An unbroken run of generations; empty by default.
struct McGenerationRange {
    McGeneration first = McGeneration::Gen16;
    McGeneration last = McGeneration::Gen13;

    constexpr bool Contains(McGeneration generation) const { return first <= generation && generation <= last; }
};

}  // namespace yub::sc
