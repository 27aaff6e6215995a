#pragma once

#include <vector>

#include "compiler/il/reader/il_reader.h"
#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::test {

// An instruction, spelled as its bare opcode if it has nothing else.
class IlLine {
public:
    IlLine(IlOp op) : IlLine(IlInstruction(op)) {}
    IlLine(const IlInstruction& instruction) : op_(instruction.Op()) {
        IlTokenVector out;
        instruction.EmitTokens(out);
        words_.assign(out.Words().begin(), out.Words().end());
    }

    IlOp Op() const { return op_; }
    void EmitTokens(IlTokenVector& out) const {
        for (uint32_t word : words_) {
            out.Append(word);
        }
    }

private:
    IlOp op_;
    std::vector<uint32_t> words_;
};

using IlLines = std::vector<IlLine>;

// A declaration whose words between the token and the operands are given.
class WithControlWords : public IlInstruction {
public:
    WithControlWords(const IlInstruction& base, std::vector<uint32_t> words)
        : IlInstruction(base), words_(std::move(words)) {}

protected:
    void EmitExtraWords(IlTokenVector& out) const override {
        for (uint32_t word : words_) {
            out.Append(word);
        }
    }

private:
    std::vector<uint32_t> words_;
};

// A compute program of these lines and an End.
inline std::vector<uint32_t> IlProgram(const IlLines& lines) {
    IlTokenVector out;
    out.Append(sc::IlProgramHeader(5, sc::ShaderStage::Compute));
    for (const IlLine& line : lines) {
        line.EmitTokens(out);
    }
    IlInstruction(IlOp::End).EmitTokens(out);
    return {out.Words().begin(), out.Words().end()};
}

// An instruction that is known by its number.
inline IlInstruction Mark(uint32_t number) {
    return IlInstruction(IlOp::ReadAccessStatus, IlDstOperand::Temp(number));
}

// An if, a switch or a conditional jump on the temporary `number`.
inline IlInstruction On(IlOp op, uint32_t number) {
    return IlInstruction(op, {IlSrcOperand::Temp(number)});
}

// Calls `visit` with the reader at each instruction that it hands out.
template <typename Visit>
sc::ScStatus ReadProgram(std::span<const uint32_t> program, bool inlineCalls, Visit visit) {
    TestCompiler host;
    sc::ScCompiler& compiler = host.Begin();
    return compiler.RunGuarded([&] {
        sc::IlReader reader(compiler, program, {.inlineCalls = inlineCalls});
        while (reader.NextInst()) {
            visit(reader);
        }
    });
}

}  // namespace yub::test
