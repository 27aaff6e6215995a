#pragma once

#include <array>
#include <cstdint>

namespace yub {

// Turns what a render target's blend does with its colour and alpha into the 4-bit code of the blend optimisation:
// class words 0-3 say what becomes of the colour, 4-7 what becomes of it read as alpha. Within each group the
// non-zero words must agree.
struct BlendOptEvaluator {
    enum Word : uint32_t {
        kSourceColour = 0,
        kDestinationColour = 1,
        kSourceColourAsAlpha = 4,
        kDestinationColourAsAlpha = 5,
        kSourceAlpha = 6,
        kDestinationAlpha = 7,
    };

    void Init() {
        classes = {};
        valid = true;
    }
    void Invalidate() { valid = false; }
    void Set(Word word, uint32_t value) { classes[word] = value; }
    // 0 to 7; 0 when the record is not valid or says nothing that the optimisation can use.
    uint32_t Evaluate() const;

    std::array<uint32_t, 8> classes{};
    bool valid = true;
};

}  // namespace yub
