/*
 * Builds small machine programs by hand, assembles them into words and runs those words on the
 * simulated core. Tests fix the register numbers themselves and append instructions to blocks that
 * lie before an exit block, which already ends the program. Assembling goes either through a plain
 * encoder or through the compiler's own encoders, and both fill the assembler's layout. So a
 * program must be built first, then assembled, and its code read or run after that.
 */
#pragma once

#include <gtest/gtest.h>

#include "compiler/emit/assembler.h"
#include "compiler/emit/encode/inst_encoder.h"
#include "compiler/mc/visitor.h"
#include "sim/gpu/shader_core.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {

using namespace sc;
using enum McOp;

// Counts in dwords, while McDst::Fixed takes bytes: Sgpr(6, 2) is s6 and s7, 8 bytes.
inline McDst Sgpr(int32_t reg, uint32_t dwords = 1) {
    return McDst::Fixed(McOperandKind::ScalarReg, reg, 4 * dwords);
}

inline McDst Vgpr(int32_t reg, uint32_t dwords = 1) {
    return McDst::Fixed(McOperandKind::VectorReg, reg, 4 * dwords);
}

// Gives each instruction its plainest form, so that a test decides how many words it takes. An s_sleep stands for as
// many filler words as its source says.
class PlainEncoders final : public McInstVisitor {
public:
    explicit PlainEncoders(McAssembler& assembler) : a_(assembler), e_(assembler.encoder) {}

    void VisitVop1(McVop1Inst& i) override { e_.EncodeVop1(i.Opcode(), a_.DstRegCode(i), a_.VSrcOperandCode(i, 0)); }
    void VisitSop1(McInst& i) override {
        e_.EncodeSop1(i.Opcode(), i.Is(SSetpcB64) ? 0 : a_.SDstCode(i), a_.SrcOperandCode(i, 0));
    }
    void VisitSop2(McSop2Inst& i) override {
        e_.EncodeSop2(i.Opcode(), a_.SDstCode(i), a_.SrcOperandCode(i, 0), a_.SrcOperandCode(i, 1));
    }
    void VisitSopc(McSopcInst& i) override {
        // s_setvskip has one opcode of its own; for the other scalar compares the opcode depends
        // on the condition.
        const HwOp op = i.Is(SSetvskip) ? a_.hwInfo.HwOpcode(SSetvskip) : a_.hwInfo.VopcHwOpcode(i.Opcode(), i.cond);
        e_.EncodeSopc(op, a_.SrcOperandCode(i, 0), a_.SrcOperandCode(i, 1));
    }
    void VisitSopp(McInst& i) override {
        if (i.Is(SSleep)) {
            for (uint32_t word = 0; word < i.SrcImm(0); ++word) {
                e_.EncodeSopp(SNop);
            }
        } else {
            // The second and third counts are passed in swapped order: source 2 goes before source
            // 1.
            e_.EncodeSopp(i.Opcode(), i.Is(SWaitcnt) ? WaitcntImmediate(i.SrcImm(0), i.SrcImm(2), i.SrcImm(1)) : 0);
        }
    }
    void VisitBufferLoad(McBufferLoadInst& i) override {
        e_.EncodeMubuf(i.Opcode(), {.data = a_.DstRegCode(i),
                                    .resourceQuad = a_.DescriptorRegCode(i, 2),
                                    .scalarOffset = a_.SrcOperandCode(i, 1)});
    }

private:
    McAssembler& a_;
    McEncoder& e_;
};

// A program whose registers are allocated by hand.
class AllocatedProgram : public McProgram {
public:
    explicit AllocatedProgram(uint32_t generation = 15, ShaderStage stage = ShaderStage::Compute)
        : McProgram(generation, stage) {
        McBuilder::AtEnd(exit).EmitInst(SEndpgm, {});
    }

    // A block before the exit.
    McBlock* AddBlock() {
        McBlock* block = func.NewBlockBefore(exit);
        block->region = main;
        // Moves the builder, so that what is emitted next lands in the new block.
        b = McBuilder::AtEnd(block);
        return block;
    }
    McValue Load(int32_t reg, const McValue& descriptor, const McValue& offset) {
        return b.EmitTo(Vgpr(reg), BufferLoadDword, 0, offset, descriptor);
    }

    bool Assemble() {
        PlainEncoders encoders(assembler);
        // AssembleShader's result is true for a failure, so both assemble methods invert it.
        return !AssembleShader(assembler, encoders);
    }
    // With the encoders that the compiler uses.
    bool AssembleWithEncoders() {
        McInstEncoder encoders(assembler);
        return !AssembleShader(assembler, encoders);
    }
    std::span<uint32_t> Code() const { return assembler.layout.code; }

    sim::WaveResult Run(const sim::WaveStart& start = {}) {
        return sim::ShaderCore(isa.Generation(), memory)
            .RunWave({.codeAddress = memory.Upload(std::vector(Code().begin(), Code().end()))}, start);
    }

    McAssembler assembler{compiler};
    sim::GpuMemory memory;
};

}  // namespace yub::test
