#pragma once

#include <cstdint>
#include <initializer_list>

#include "compiler/ir/inst.h"

namespace yub::sc {

// A source of an instruction that EntryBuilder makes: channels of a value, or a literal in every channel.
struct EntrySrc {
    EntrySrc(ScOperand* value, Swizzle swizzle) : value(value), swizzle(swizzle) {}
    EntrySrc(LiteralComponent literal) : literal(literal) {}
    static EntrySrc Channel(ScOperand* value, int channel) { return {value, Swizzle::Broadcast(channel)}; }
    static EntrySrc Int(uint32_t value) { return LiteralComponent::Int(value); }

    ScOperand* value = nullptr;
    Swizzle swizzle;
    LiteralComponent literal;
};

// Appends instructions to the entry block, entered in the lists of their values.
class EntryBuilder {
public:
    explicit EntryBuilder(ScCfg& cfg) : cfg_(cfg) {}

    ScInst* Emit(IrOp opcode, ScOperand* dst, WriteMask mask, std::initializer_list<EntrySrc> srcs);
    ScInst* Mov(ScOperand* dst, WriteMask mask, EntrySrc src) { return Emit(IrOp::Mov, dst, mask, {src}); }
    ScInst* Add(ScOperand* dst, WriteMask mask, EntrySrc a, EntrySrc b) {
        return Emit(IrOp::AddI32, dst, mask, {a, b});
    }
    ScInst* Mul(ScOperand* dst, WriteMask mask, EntrySrc a, EntrySrc b) {
        return Emit(IrOp::MulLoU32, dst, mask, {a, b});
    }

    // The declaration of a register that the hardware fills, made on first use at the very top of the block.
    ScOperand* PhysicalReg(int32_t reg);
    // Makes that declaration without placing it; null when the register has one.
    ScInst* NewPhysicalRegDecl(int32_t reg);

private:
    ScCfg& cfg_;
};

}  // namespace yub::sc
