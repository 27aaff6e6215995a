#pragma once

// The container in which the HLSL compiler wraps a program and its signatures.

#include <string>

#include "tools/dxbc/program.h"

namespace yub::dxbc {

enum class ComponentType : uint32_t { Unknown, Uint, Sint, Float };

struct SignatureElement {
    std::string semantic;
    uint32_t semanticIndex = 0;
    uint32_t systemValue = 0;  // In the signatures' numbering, which differs from SystemValue's after SampleIndex.
    ComponentType componentType = ComponentType::Float;
    uint32_t reg = 0;
    uint8_t mask = 0;
    uint32_t stream = 0;

    bool operator==(const SignatureElement&) const = default;
};
using Signature = std::vector<SignatureElement>;

struct Container {
    std::vector<uint32_t> tokens;
    Signature inputs;
    Signature outputs;
    Signature patchConstants;
};

// Makes up signatures that fit the program's declarations.
Container MakeContainer(const Program& program);

std::vector<std::byte> WriteContainer(const Container& container);

bool IsContainer(std::span<const std::byte> bytes);
// Ignores the checksum and the chunks that it does not know.
Container ReadContainer(std::span<const std::byte> bytes);

}  // namespace yub::dxbc
