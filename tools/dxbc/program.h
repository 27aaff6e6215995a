#pragma once

// A DXBC program as plain data, for the tools and tests. The driver's translators have readers of their own.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "driver/shaderxlate/dxbc/tokens.h"

namespace yub::dxbc {

// Malformed text, tokens or container.
class Error : public std::runtime_error {
    using runtime_error::runtime_error;
};

struct OpcodeInfo {
    Opcode opcode;
    std::string_view mnemonic;
    unsigned destinations;
    unsigned sources;
};
std::span<const OpcodeInfo> AllOpcodes();
const OpcodeInfo& InfoOf(Opcode opcode);

struct Operand;

struct Index {
    uint32_t offset = 0;
    std::shared_ptr<const Operand> relative;
};

struct Operand {
    OperandType type = OperandType::Null;
    ComponentCount components = ComponentCount::None;
    SelectionMode selection = SelectionMode::Mask;
    uint32_t mask = 0xF;                  // The written components; x alone for a scalar.
    uint32_t swizzle = kIdentitySwizzle;  // A selected component stands in all four places.
    bool negate = false;
    bool absolute = false;
    bool nonUniform = false;
    MinPrecision precision = MinPrecision::Default;
    std::vector<Index> indices;
    std::vector<uint32_t> immediate;

    bool Writes(unsigned component) const { return TestBit(mask, component); }
};

struct Instruction {
    uint32_t token = 0;  // Opcode and controls, without the length and the extension bit.
    std::vector<uint32_t> extensions;
    std::vector<Operand> operands;
    std::vector<uint32_t> words;  // The rest of a declaration, custom data, or the call site of an interface call.

    Opcode Op() const { return opcode_token::kOpcode.Get(token); }
    std::array<int32_t, 3> TexelOffsets() const;
};

struct Program {
    ProgramType type = ProgramType::Compute;
    uint32_t major = 5;
    uint32_t minor = 0;
    std::vector<Instruction> instructions;

    // From model 5.1 on, resources are declared as ranges of registers in spaces.
    bool HasRanges() const { return major > 5 || (major == 5 && minor >= 1); }
    const Instruction* Find(Opcode opcode) const;
};

std::vector<uint32_t> Encode(const Program& program);
Program Decode(std::span<const uint32_t> tokens);

// What the declaration of a constant buffer, sampler, resource, UAV or shared-memory block says, in any model.
struct ResourceDeclaration {
    OperandType type;
    uint32_t id = 0;
    uint32_t space = 0;
    uint32_t firstRegister = 0;
    uint32_t lastRegister = 0;
    ResourceDimension dimension = ResourceDimension::Unknown;
    ReturnType returnType = ReturnType::None;
    uint32_t stride = 0;
    uint32_t size = 0;  // Bytes of a constant buffer or a shared-memory block.
    const Instruction* instruction = nullptr;
};
std::vector<ResourceDeclaration> DeclaredResources(const Program& program);

}  // namespace yub::dxbc
