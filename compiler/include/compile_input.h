#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/bit_mask.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/include/client_options.h"

namespace yub::sc {

struct ScFloatConstant {
    uint16_t number = 0;
    // The bits of x, y, z and w.
    std::array<uint32_t, 4> value{};
};

// Constant registers whose values are known at compile time. Booleans and integers are indexed by register number.
struct ScKnownConstants {
    std::span<const uint32_t> bools;
    std::span<const std::array<uint32_t, 4>> ints;
    std::span<const ScFloatConstant> floats;
};

// Indexes ScCompileInput::knownConstants. Hull, domain and geometry shaders count as vertex shaders, compute shaders as
// pixel shaders.
enum class ConstantClass : uint32_t { Vertex = 0, Pixel = 1 };

// One dword of a constant buffer whose value is known at compile time.
struct LiteralConstRecord {
    uint8_t buffer = 0;
    uint16_t row = 0;
    uint8_t component = 0;
    uint32_t value = 0;
};

// One shader and how to compile it. What the members point to must outlive the compile.
struct ScCompileInput {
    std::span<const uint32_t> il;
    ScOptionBits options;
    ScClientHwInfo* hwInfo = nullptr;

    std::array<ScKnownConstants, 4> knownConstants;
    std::span<const LiteralConstRecord> literalConstants;
    // The constant registers that the application leaves free for literals.
    ScBitMask<256> freeFloatConstants;
    ScBitMask<256> freeIntConstants;
    ScBitMask<256> freeBoolConstants;
    // The resource slots that have nothing bound, and are sampled as zero.
    ScBitMask<256> unboundResources;
};

}  // namespace yub::sc
