#pragma once

// How the whole compile's fuzzer reads an input, shared with the test that keeps the inputs it found faults with. The
// first word picks the generation and the optimisation level, the rest is the DXBC container.

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "support/bits.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/container.h"

namespace yub::test {

// A program that an input holds, and the settings that it compiles with.
struct ShaderInput {
    std::vector<uint32_t> tokens;
    CheckSettings settings;
};

// Nothing where the bytes are not a container of a program.
inline std::optional<ShaderInput> ReadShaderInput(std::span<const std::byte> input) {
    constexpr BitField<0, 2> kGeneration;
    constexpr BitField<2, 2> kLevel;
    uint32_t choices = 0;
    if (input.size() < sizeof(choices)) {
        return std::nullopt;
    }
    std::memcpy(&choices, input.data(), sizeof(choices));
    const std::span<const std::byte> bytes = input.subspan(sizeof(choices));
    if (!dxbc::IsContainer(bytes)) {
        return std::nullopt;
    }
    try {
        return ShaderInput{dxbc::ReadContainer(bytes).tokens,
                           {.generation = 13 + kGeneration.Get(choices), .level = std::min(kLevel.Get(choices), 2u)}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// No result where the bytes are not a container of a program. The checker's own reading of the program, which derives
// the bindings, may refuse a malformed one by throwing: that gives no result either. The driver's code throws nothing.
inline std::optional<CheckResult> CompileShaderInput(std::span<const std::byte> input) {
    std::optional<ShaderInput> shader = ReadShaderInput(input);
    if (!shader) {
        return std::nullopt;
    }
    shader->settings.compileOnly = true;
    try {
        return CheckShader(shader->tokens, shader->settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace yub::test
