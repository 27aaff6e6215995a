#pragma once

#include <optional>

#include "compiler/il/actions/action_programs.h"
#include "compiler/il/translator.h"

namespace yub::sc {

// The destination of the IL instruction, or those of its channels that a mask leaves.
struct IlDestination {
    WriteMask within;

    IlDestination Write(WriteMask mask) const { return {mask}; }
    IlDestination At(int channel) const { return {WriteMask::Only(channel)}; }
};

// The steps that action programs are written in, for one IL instruction whose operands have been prepared:
//
//     const IrReg product = run.Compute(IrOp::MulF32, {run.Src(0), run.Src(1)});
//     run.Emit(IrOp::AddF32, run.Dst(), {product, run.Src(2).Negated()});
//
// The destination may be one of the sources, so a program writes it only after its last read of them.
class ActionRun {
public:
    using Srcs = IrBuilder::Srcs;

    explicit ActionRun(IlTranslator& translator) : translator(translator), inst(translator.Inst()) {}

    // Operands.

    IlDestination Dst() const { return {}; }
    // The channels of the destination that receive a result.
    ChannelFlags Written() const;
    // Counts from 0.
    IrSrc Src(unsigned index) const { return translator.SourceOf(inst.Src(index)); }
    IrReg NewTemp() const { return translator.NewTemp(); }
    // Aborts when the instruction names none.
    IlRelation GetRelation() const;

    // Instructions. A legacy opcode gives way to its IEEE form where the IL instruction asks for that.

    ScInst* Make(IrOp opcode, const IrDst& dst, Srcs srcs = {}) const;
    ScInst* Make(IrOp opcode, IlDestination dst, Srcs srcs = {}) const;
    // Emits an instruction, as two when only some of its channels are to be precise.
    void Finish(ScInst* made) const;

    void Emit(IrOp opcode, const IrDst& dst, Srcs srcs = {}) const { Finish(Make(opcode, dst, srcs)); }
    void Emit(IrOp opcode, IlDestination dst, Srcs srcs = {}) const { Finish(Make(opcode, dst, srcs)); }
    void SetDst(const IrSrc& value) const { Emit(IrOp::Mov, Dst(), {value}); }

    // These compute into a new temporary.

    // The channels that the destination receives.
    IrReg Compute(IrOp opcode, Srcs srcs) const;
    // The same, for an opcode that computes one channel at a time.
    IrReg ComputeEach(IrOp opcode, const IrSrc& a, std::optional<IrSrc> b = {}) const;
    // One value, to be read in every channel. It is precise when any channel is to be.
    IrSrc ComputeOne(IrOp opcode, Srcs srcs) const { return ComputeWhole(opcode, "x", srcs).X(); }
    // A value of 64 bits, to be read in both pairs of channels.
    IrSrc ComputePair(IrOp opcode, Srcs srcs) const { return ComputeWhole(opcode, "xy", srcs).Read("xyxy"); }

    IlTranslator& translator;
    IlInst& inst;

private:
    IrReg ComputeWhole(IrOp opcode, WriteMask mask, Srcs srcs) const;
};

// The program of an IL instruction that is one IR instruction, whose sources are the listed ones of the IL's.
template <IrOp kOpcode, unsigned... kSources>
void Rearranged(ActionRun& run) {
    run.Emit(kOpcode, run.Dst(), {run.Src(kSources)...});
}

}  // namespace yub::sc
