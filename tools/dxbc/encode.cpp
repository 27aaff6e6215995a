#include "tools/dxbc/program.h"

namespace yub::dxbc {
namespace {

using Tokens = std::vector<uint32_t>;

void Append(Tokens& tokens, std::span<const uint32_t> words) {
    tokens.insert(tokens.end(), words.begin(), words.end());
}

IndexRepresentation RepresentationOf(const Index& index) {
    if (!index.relative) {
        return IndexRepresentation::Immediate32;
    }
    return index.offset ? IndexRepresentation::Immediate32PlusRelative : IndexRepresentation::Relative;
}

uint32_t SelectionBits(const Operand& operand) {
    using namespace operand_token;
    if (operand.components != ComponentCount::Four || !operand.immediate.empty()) {
        return 0;
    }
    switch (operand.selection) {
    case SelectionMode::Mask: return kMask(operand.mask);
    case SelectionMode::Swizzle: return kSelectionMode(operand.selection) | kSwizzle(operand.swizzle);
    default: return kSelectionMode(operand.selection) | kSelectedComponent(operand.swizzle);
    }
}

uint32_t ModifierToken(const Operand& operand) {
    using namespace extended_operand_token;
    uint32_t bits = kNegate(operand.negate) | kAbsolute(operand.absolute) | kMinPrecision(operand.precision) |
                    kNonUniform(operand.nonUniform);
    return bits ? bits | kType(ExtendedOperandType::Modifier) : 0;
}

void EncodeOperand(const Operand& operand, Tokens& tokens) {
    using namespace operand_token;
    uint32_t modifiers = ModifierToken(operand);
    uint32_t token = kComponentCount(operand.components) | SelectionBits(operand) | kType(operand.type) |
                     kIndexCount(operand.indices.size()) | kExtended(modifiers != 0);
    for (unsigned i = 0; i < operand.indices.size(); ++i) {
        token |= ToUnderlying(RepresentationOf(operand.indices[i])) << RepresentationShift(i);
    }
    tokens.push_back(token);
    if (modifiers) {
        tokens.push_back(modifiers);
    }
    Append(tokens, operand.immediate);
    for (const Index& index : operand.indices) {
        if (RepresentationOf(index) != IndexRepresentation::Relative) {
            tokens.push_back(index.offset);
        }
        if (index.relative) {
            EncodeOperand(*index.relative, tokens);
        }
    }
}

void EncodeInstruction(const Instruction& instruction, Tokens& tokens) {
    size_t start = tokens.size();
    tokens.push_back(instruction.token);
    if (instruction.Op() == Opcode::CustomData) {
        tokens.push_back(instruction.words.size() + 2);
        Append(tokens, instruction.words);
        return;
    }
    for (uint32_t extension : instruction.extensions) {
        tokens.back() |= kExtended(true);
        tokens.push_back(extension);
    }
    bool wordsComeFirst = instruction.Op() == Opcode::InterfaceCall;
    if (wordsComeFirst) {
        Append(tokens, instruction.words);
    }
    for (const Operand& operand : instruction.operands) {
        EncodeOperand(operand, tokens);
    }
    if (!wordsComeFirst) {
        Append(tokens, instruction.words);
    }
    if (tokens.size() - start > opcode_token::kLength.kMax) {
        throw Error("instruction too long");
    }
    tokens[start] |= opcode_token::kLength(tokens.size() - start);
}

}  // namespace

std::vector<uint32_t> Encode(const Program& program) {
    using namespace version_token;
    Tokens tokens{kProgramType(program.type) | kMajor(program.major) | kMinor(program.minor), 0};
    for (const Instruction& instruction : program.instructions) {
        EncodeInstruction(instruction, tokens);
    }
    tokens[1] = tokens.size();
    return tokens;
}

}  // namespace yub::dxbc
