#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "compiler/ir/inst.h"

// Writes sequences of IR instructions while the IR is in its value form:
//
//     IrBuilder b = translator.Here();
//     const IrReg address = b.NewTemp();
//     b.MulLo(address.X(), index.Y(), stride);       // an integer or a float stands for a literal
//     b.Add(address.X(), address.X(), 16);
//     b.Emit(IrOp::LdsWrite, IrReg(OperandKind::Lds), {address.X(), data.Read("zzzz")});

namespace yub::sc {

struct IrChannel;
struct IrDst;
struct IrSrc;

// Instructions that wait to be emitted, in order.
using PendingInsts = ArenaVector<ScInst*>;

// A register, named by its value or, until an instruction that uses it is emitted, only by kind and number.
struct IrReg {
    IrReg() = default;
    IrReg(ScOperand* value);
    explicit IrReg(OperandKind kind, int32_t number = 0) : kind(kind), number(number) {}
    static IrReg Temp(int32_t number) { return IrReg(OperandKind::Temp, number); }
    static IrReg Of(const OperandRecord& record);

    explicit operator bool() const { return kind != OperandKind::None; }

    IrChannel At(int channel) const;
    IrChannel X() const;
    IrChannel Y() const;
    IrChannel Z() const;
    IrChannel W() const;
    IrSrc Read(Swizzle swizzle) const;
    IrDst Write(WriteMask mask) const;

    ScOperand* value = nullptr;
    OperandKind kind = OperandKind::None;
    int32_t number = 0;
};

// As a destination it is the only channel written; as a source it is read in every channel.
struct IrChannel {
    IrReg reg;
    int channel;
};

struct IrDst {
    // For an instruction without a destination, or one that is given it later.
    IrDst() = default;
    IrDst(IrReg reg, WriteMask mask = kWriteAll) : reg(reg), mask(mask) {}
    IrDst(ScOperand* value, WriteMask mask = kWriteAll) : reg(value), mask(mask) {}
    IrDst(IrChannel one) : reg(one.reg), mask(WriteMask::Only(one.channel)) {}

    void StoreIn(ScInst& inst) const;

    IrReg reg;
    WriteMask mask;
};

struct IrSrc {
    // Leaves the source for the caller to fill.
    IrSrc() = default;
    IrSrc(IrReg reg, Swizzle swizzle = kIdentitySwizzle) : reg(reg), swizzle(swizzle) {}
    IrSrc(ScOperand* value, Swizzle swizzle = kIdentitySwizzle) : reg(value), swizzle(swizzle) {}
    IrSrc(IrChannel one) : reg(one.reg), swizzle(Swizzle::Broadcast(one.channel)) {}
    IrSrc(const OperandRecord& record)
        : reg(IrReg::Of(record)), swizzle(record.swizzle), negate(record.negate), abs(record.abs) {}

    IrSrc(const LiteralComponents& components) : literal(components) {}
    IrSrc(LiteralComponent all) : literal(LiteralComponents{all, all, all, all}) {}
    IrSrc(uint32_t all) : IrSrc(LiteralComponent::Int(all)) {}
    IrSrc(int32_t all) : IrSrc(static_cast<uint32_t>(all)) {}
    IrSrc(float all) : IrSrc(LiteralComponent::Float(all)) {}
    static IrSrc Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    static IrSrc Floats(float x, float y, float z, float w);

    // Component c reads what component through[c] of this source reads.
    IrSrc Read(Swizzle through) const;
    IrSrc At(int channel) const { return Read(Swizzle::Broadcast(channel)); }
    IrSrc X() const { return At(kChannelX); }
    IrSrc Y() const { return At(kChannelY); }
    IrSrc W() const { return At(kChannelW); }
    IrSrc Negated() const;
    IrSrc Abs() const;

    void StoreIn(ScInst& inst, int index) const;

    IrReg reg;
    std::optional<LiteralComponents> literal;
    Swizzle swizzle;
    bool negate = false;
    bool abs = false;
};

inline IrChannel IrReg::At(int channel) const {
    return {*this, channel};
}
inline IrChannel IrReg::X() const {
    return At(kChannelX);
}
inline IrChannel IrReg::Y() const {
    return At(kChannelY);
}
inline IrChannel IrReg::Z() const {
    return At(kChannelZ);
}
inline IrChannel IrReg::W() const {
    return At(kChannelW);
}
inline IrSrc IrReg::Read(Swizzle swizzle) const {
    return {*this, swizzle};
}
inline IrDst IrReg::Write(WriteMask mask) const {
    return {*this, mask};
}

// Appends the instruction, notes for the debugger which channels of an IL temporary it writes, and binds its operands.
// A break or a continue takes no instruction: then the answer is true and nothing is done.
bool EmitInst(ScCfg& cfg, ScInst* inst, ScBlock* block);

// Makes instructions and puts them at the end of a block or of a pending list. A light handle: pass it by value.
class IrBuilder {
public:
    using Srcs = std::initializer_list<IrSrc>;

    IrBuilder(ScCfg& cfg, ScBlock* block) : cfg_(&cfg), block_(block) {}
    IrBuilder(ScCfg& cfg, PendingInsts& list) : cfg_(&cfg), list_(&list) {}
    // Emits into whichever block `cursor` names at the time.
    static IrBuilder Following(ScCfg& cfg, ScBlock* const& cursor);

    ScCfg& Cfg() const { return *cfg_; }
    IrReg NewTemp() const;

    // For an instruction that needs more than its operands before it is placed. Sources beyond the opcode's own raise
    // the source count.
    ScInst* Make(IrOp opcode, const IrDst& dst = {}, Srcs srcs = {}) const;
    ScInst* Place(ScInst* inst) const;
    ScInst* Emit(IrOp opcode, const IrDst& dst = {}, Srcs srcs = {}) const { return Place(Make(opcode, dst, srcs)); }
    // Into x of a new temporary.
    IrChannel Compute(IrOp opcode, Srcs srcs) const;

    ScInst* Mov(const IrDst& dst, const IrSrc& a) const { return Emit(IrOp::Mov, dst, {a}); }
    // Reads a memory, or the further result of the instruction that defines `of`.
    ScInst* Project(const IrDst& dst, const IrSrc& of) const { return Emit(IrOp::Project, dst, {of}); }
    // One vector of a constant buffer.
    ScInst* LoadConstant(const IrDst& dst, int32_t buffer, const IrSrc& element) const;

    // Integers.

    ScInst* Add(const IrDst& dst, const IrSrc& a, const IrSrc& b) const { return Emit(IrOp::AddI32, dst, {a, b}); }
    ScInst* Sub(const IrDst& dst, const IrSrc& a, const IrSrc& b) const { return Emit(IrOp::SubI32, dst, {a, b}); }
    ScInst* MulLo(const IrDst& dst, const IrSrc& a, const IrSrc& b) const { return Emit(IrOp::MulLoI32, dst, {a, b}); }
    // The cheapest multiplication that the target has for factors of up to 24 bits.
    ScInst* MulSmall(const IrDst& dst, const IrSrc& a, const IrSrc& b) const;
    ScInst* And(const IrDst& dst, const IrSrc& a, const IrSrc& b) const { return Emit(IrOp::And, dst, {a, b}); }
    ScInst* Or(const IrDst& dst, const IrSrc& a, const IrSrc& b) const { return Emit(IrOp::Or, dst, {a, b}); }
    ScInst* Shl(const IrDst& dst, const IrSrc& a, const IrSrc& bits) const { return Emit(IrOp::Shl, dst, {a, bits}); }
    ScInst* ShrU(const IrDst& dst, const IrSrc& a, const IrSrc& bits) const {
        return Emit(IrOp::ShrU32, dst, {a, bits});
    }
    ScInst* SelectIfZero(const IrDst& dst, const IrSrc& test, const IrSrc& ifZero, const IrSrc& otherwise) const {
        return Emit(IrOp::SelectEqI32, dst, {test, ifZero, otherwise});
    }
    // The element `index` of structures `strideUnits` apart, for an address reckoned in 32 bits: held below the first
    // element whose units, with those of an offset inside it, may pass 2^32 and wrap into the view. That element and
    // those past it lie past the end of every view, and so does the one they are held at.
    // Where the index is known to lie below that element, it is returned as it is.
    IrSrc StructureIndexBelowWrap(const IrSrc& index, uint32_t strideUnits) const;
    // The largest value that the source's first channel can hold here, where the block's own instructions show it.
    std::optional<uint32_t> KnownMost(const IrSrc& source) const;

private:
    ScCfg* cfg_;
    ScBlock* block_ = nullptr;
    ScBlock* const* cursor_ = nullptr;
    PendingInsts* list_ = nullptr;
};

}  // namespace yub::sc
