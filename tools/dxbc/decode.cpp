/*
 * Turns a token stream back into a Program. Decode reads the two header words, and
 * DecodeInstruction then cuts each ordinary instruction's tokens into a reader of their own, so a
 * malformed operand cannot run into the next instruction. Operands and indices decode each other
 * recursively, because an index may itself be relative to an operand.
 */
#include "tools/dxbc/program.h"

#include <string>

namespace yub::dxbc {
namespace {

// A view that shrinks from the front as tokens are taken. It owns nothing, so the tokens must
// outlive it, and Take throws where they run out.
class TokenReader {
public:
    explicit TokenReader(std::span<const uint32_t> tokens) : rest_(tokens) {}

    bool AtEnd() const { return rest_.empty(); }
    uint32_t Next() { return Take(1)[0]; }

    std::span<const uint32_t> Take(size_t count) {
        if (count > rest_.size()) {
            throw Error("the tokens end too early");
        }
        auto taken = rest_.first(count);
        rest_ = rest_.subspan(count);
        return taken;
    }

    std::vector<uint32_t> Copy(size_t count) {
        auto taken = Take(count);
        return {taken.begin(), taken.end()};
    }
    std::vector<uint32_t> CopyRest() { return Copy(rest_.size()); }

private:
    std::span<const uint32_t> rest_;
};

void DecodeSelection(uint32_t token, Operand& operand) {
    using namespace operand_token;
    if (operand.components != ComponentCount::Four) {
        // An operand with fewer than four components carries no selection, so it counts as using
        // just its first.
        operand.mask = 1;
        return;
    }
    operand.selection = kSelectionMode.Get(token);
    switch (operand.selection) {
    case SelectionMode::Mask: operand.mask = kMask.Get(token); break;
    case SelectionMode::Swizzle: operand.swizzle = kSwizzle.Get(token); break;
    // The multiplication repeats the two-bit component in all four places: component 2 gives
    // 0b10'10'10'10, the swizzle zzzz.
    case SelectionMode::SelectOne: operand.swizzle = kSelectedComponent.Get(token) * 0b01'01'01'01; break;
    default: throw Error("unknown selection mode");
    }
}

void DecodeModifiers(uint32_t token, Operand& operand) {
    using namespace extended_operand_token;
    if (kType.Get(token) == ExtendedOperandType::Modifier) {
        operand.negate = kNegate.Get(token);
        operand.absolute = kAbsolute.Get(token);
        operand.precision = kMinPrecision.Get(token);
        operand.nonUniform = kNonUniform.Get(token);
    }
}

Operand DecodeOperand(TokenReader& reader);

Index DecodeIndex(IndexRepresentation representation, TokenReader& reader) {
    using enum IndexRepresentation;
    Index index;
    if (representation == Immediate64 || representation >= Immediate64PlusRelative) {
        throw Error("64-bit indices are not supported");
    }
    // Of the three forms left, one has only an offset, one only a relative operand, and one has
    // both, with the offset first.
    if (representation != Relative) {
        index.offset = reader.Next();
    }
    if (representation != Immediate32) {
        index.relative = std::make_shared<Operand>(DecodeOperand(reader));
    }
    return index;
}

Operand DecodeOperand(TokenReader& reader) {
    using namespace operand_token;
    uint32_t token = reader.Next();
    Operand operand{.type = kType.Get(token), .components = kComponentCount.Get(token)};
    DecodeSelection(token, operand);
    // Each token's top flag tells whether another extension follows, so the chain is walked before
    // immediates or indices are read.
    for (uint32_t last = token; kExtended.Get(last);) {
        DecodeModifiers(last = reader.Next(), operand);
    }
    if (operand.type == OperandType::Immediate32 || operand.type == OperandType::Immediate64) {
        size_t scalarWords = operand.type == OperandType::Immediate64 ? 2 : 1;
        // Four components take four words for either type, which for 64-bit immediates means two
        // values. A single 64-bit value takes two words.
        operand.immediate = reader.Copy(operand.components == ComponentCount::Four ? 4 : scalarWords);
    }
    for (unsigned i = 0; i < kIndexCount.Get(token); ++i) {
        operand.indices.push_back(DecodeIndex(Representation(token, i), reader));
    }
    return operand;
}

Instruction DecodeInstruction(TokenReader& program) {
    using opcode_token::kLength;
    Instruction instruction{.token = program.Next()};
    if (instruction.Op() == Opcode::CustomData) {
        // Custom data keeps its length in a word of its own, which counts itself and the opcode
        // token. A length below two wraps to a huge count, which Take refuses.
        instruction.words = program.Copy(program.Next() - 2);
        return instruction;
    }
    TokenReader reader(program.Take(kLength.Get(instruction.token) - 1));
    for (uint32_t last = instruction.token; kExtended.Get(last);) {
        instruction.extensions.push_back(kExtended.With(last = reader.Next(), false));
    }
    // Length and extension flag follow from the other fields, so the token keeps just the opcode
    // and its controls.
    instruction.token &= ~(kLength.kMask | kExtended.kMask);

    // An interface call has its extra word ahead of the operands. For other opcodes the words are
    // whatever remains after them.
    bool wordsComeFirst = instruction.Op() == Opcode::InterfaceCall;
    if (wordsComeFirst) {
        instruction.words = reader.Copy(1);
    }
    const OpcodeInfo& info = InfoOf(instruction.Op());
    for (unsigned i = 0; i < info.destinations + info.sources; ++i) {
        instruction.operands.push_back(DecodeOperand(reader));
    }
    if (!wordsComeFirst) {
        instruction.words = reader.CopyRest();
    }
    return instruction;
}

}  // namespace

Program Decode(std::span<const uint32_t> tokens) {
    using namespace version_token;
    TokenReader header(tokens);
    uint32_t version = header.Next();
    // The second header word counts the whole program with both header words, so tokens beyond
    // that length are not read.
    TokenReader reader(header.Take(header.Next() - 2));
    Program program{kProgramType.Get(version), kMajor.Get(version), kMinor.Get(version)};
    if (program.type > ProgramType::Compute) {
        throw Error("unknown program type " + std::to_string(ToUnderlying(program.type)));
    }
    while (!reader.AtEnd()) {
        program.instructions.push_back(DecodeInstruction(reader));
    }
    return program;
}

}  // namespace yub::dxbc
