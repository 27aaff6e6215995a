#pragma once

#include <array>
#include <cstdint>

namespace yub::sc {

// The constant that a pixel input reads when the stage before it does not write the input.
enum class InputDefault : uint8_t { Zero, ZeroWithAlphaOne, OneWithAlphaZero, One };

// A variable of a stage's interface: an input of the pixel stage, an output of any other.
struct InterfaceDecl {
    static constexpr uint8_t kNoChannel = 8;

    uint32_t usage = 0;                   // The IL's usage code.
    uint32_t usageIndex = 0;              // Tells variables of one usage apart.
    uint32_t slot = 0;                    // The parameter slot or output register.
    uint32_t reg = 0;                     // The register that the shader knows it by.
    uint32_t mask = 0;                    // Bit c for channel c.
    std::array<uint8_t, 4> channelMap{};  // Filled by the target: c for a channel in the mask, else kNoChannel.

    bool is16Bit = false;
    bool isPaired = false;  // Shares its slot with `partner`, each having 16 bits of every channel.
    uint32_t partner = 0;

    // Pixel inputs only.
    bool flat = false;
    bool noPerspective = false;
    bool centroid = false;
    bool perSample = false;
    bool pullModel = false;
    InputDefault defaultValue = InputDefault::Zero;
};

}  // namespace yub::sc
