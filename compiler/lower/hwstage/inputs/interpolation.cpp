// The hardware interpolates, unless the parameters lie in memory: then the one attribute that there is holds each
// vertex's address, and the shader loads the three values and does the arithmetic.

#include "compiler/lower/hwstage/inputs/interpolation.h"

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/parameter_memory.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Lowers an attribute read one component at a time, with a short-lived helper object per
// instruction and the choice between the two helpers made from the target. The helper for hardware
// interpolation keeps nothing between instructions, while the one for memory shares its loads and
// vertex addresses through MemoryParameters. CollectReadComponents has to run before a block's
// interpolations are lowered, because it empties the records of the slots and fills in the masks
// from which the loads are sized. The vertex addresses outlive that reset and serve the whole
// program.
constexpr uint32_t kVertexCount = MemoryParameters::kVertexCount;

McValue VertexSelector(uint32_t vertex) {
    // P10 and P20 stand for vertices 1 and 2 here, so vertex 2 gives the encoding of P20. The
    // vertex must be below kVertexCount.
    constexpr InterpParam kSelectors[kVertexCount] = {InterpParam::P0, InterpParam::P10, InterpParam::P20};
    return uint32_t{ToUnderlying(kSelectors[vertex])};
}

McInst* PrimitiveMask(const HwStageLowering& lowering) {
    // Both ways of reading need the mask as an operand of their VInterp instructions, so lowering
    // stops here when there is none.
    if (!lowering.inputs.primitiveMaskM0) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    return lowering.inputs.primitiveMaskM0;
}

class HardwareInterpolation {
public:
    HardwareInterpolation(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering),
          inst_(inst),
          attribute_(LocateSrc(lowering, inst, 1, kChannelX)),
          m0_(PrimitiveMask(lowering)) {}

    void Interpolate() {
        const McValue i = SrcValue(lowering_, inst_, 2, kChannelX);
        const McValue j = SrcValue(lowering_, inst_, 2, kChannelY);
        // The full-width pair goes along i first and along j second, and the second step takes the
        // first one's result as its last source.
        if (!inst_.Payload().io.interpolatesHalf) {
            const McValue alongI = Step(McOp::VInterpP1F32, {attribute_, i, m0_});
            return Finish(McOp::VInterpP2F32, {attribute_, j, m0_, alongI});
        }
        McValue alongI;
        // The lv form takes the value at vertex 0 as a source of its own, so a move has to fetch
        // that first; the ll form has no such source.
        if (lowering_.client.flags.Has(ShaderFlag::FetchBefore16BitInterpolation)) {
            const McValue firstVertex = Step(McOp::VInterpMovF32, {attribute_, VertexSelector(0), m0_});
            alongI = Step(McOp::VInterpP1lvF16, {attribute_, i, firstVertex, m0_});
        } else {
            alongI = Step(McOp::VInterpP1llF16, {attribute_, i, m0_});
        }
        // The partial result comes before M0 here, the reverse of the order in the 32-bit form
        // above.
        Finish(McOp::VInterpP2F16, {attribute_, j, alongI, m0_});
    }

    void ReadVertex(uint32_t vertex) { Finish(McOp::VInterpMovF32, {attribute_, VertexSelector(vertex), m0_}); }

private:
    McInst& Emit(McOp opcode, std::initializer_list<McDst> dsts, McBuilder::Srcs srcs) const {
        McInterpInst& step = *lowering_.Builder().EmitAs<McInterpInst>(opcode, dsts, srcs);
        // The moves and the 32-bit steps leave highHalf unset even when the input is read from its
        // high half.
        step.highHalf =
            inst_.Payload().io.readsHighHalf && step.Is(McOp::VInterpP1lvF16, McOp::VInterpP1llF16, McOp::VInterpP2F16);
        return step;
    }

    // Puts an intermediate value into a 4-byte vector register of its own; the IR result is not
    // tied to anything until Finish.
    McValue Step(McOp opcode, McBuilder::Srcs srcs) const {
        McInst& step = Emit(opcode, {McDst::Vector(4)}, srcs);
        CopyAttributesToStep(lowering_, inst_, step);
        return &step;
    }

    // Starts without a destination, because LowerDst supplies the one that belongs to the IR
    // instruction.
    void Finish(McOp opcode, McBuilder::Srcs srcs) const {
        McInst& last = Emit(opcode, {}, srcs);
        CopyInstAttributes(lowering_, inst_, last);
        LowerDst(lowering_, inst_, last);
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    const McValue attribute_;
    const McValue m0_;
};

class MemoryInterpolation {
public:
    MemoryInterpolation(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering),
          inst_(inst),
          state_(lowering.memoryParameters),
          slot_(lowering.cfg.InputAttributeIndex(*inst.GetOperandDef(1))),
          component_(inst.GetSrcSwizzleComp(1, kChannelX)) {}

    void Interpolate() {
        const ChannelFlags run = RunOfReadComponents();
        const McValue p0 = SharedLoad(0, run);
        const McValue p1 = SharedLoad(1, run);
        const McValue p2 = SharedLoad(2, run);
        const McValue i = SrcValue(lowering_, inst_, 2, kChannelX);
        const McValue j = SrcValue(lowering_, inst_, 2, kChannelY);

        McBuilder b = lowering_.Builder();
        // Computes p0 + i * (p1 - p0) + j * (p2 - p0). With 1, 3 and 5 at the vertices, i = 0.5
        // and j = 0.25, alongI is 2 and the result is 3.
        const McValue alongI = b.MadF32(b.SubF32(p1, p0), i, p0);
        const McValue result = b.MadF32(b.SubF32(p2, p0), j, alongI);
        CopyInstAttributes(lowering_, inst_, *b.Last());
        lowering_.values.SetLoweredDst(inst_, result.operand);
    }

    void ReadVertex(uint32_t vertex) {
        // Loads the one component by itself and leaves the shared records alone, so this read
        // neither reuses a run nor adds to one.
        lowering_.values.SetLoweredDst(inst_, Load(vertex, ChannelFlags::Only(component_))->GetDst());
    }

private:
    // The component and its neighbours, as far as the block reads them all.
    ChannelFlags RunOfReadComponents() const {
        const ChannelFlags read = ChannelFlags::FromBits(state_.slots.At(slot_).componentsRead);
        ChannelFlags run = ChannelFlags::Only(component_);
        // A load covers consecutive dwords, so a gap ends the run: with x, y and w read, y gives
        // the run xy and w stands alone. The upward walk ends at w at the latest, as
        // CollectReadComponents sets no higher bit.
        while (run.First() > 0 && read.Has(run.First() - 1)) {
            run.Add(run.First() - 1);
        }
        while (read.Has(run.Last() + 1)) {
            run.Add(run.Last() + 1);
        }
        return run;
    }

    McValue SharedLoad(uint32_t vertex, ChannelFlags run) const {
        auto& loads = state_.slots.At(slot_).loads[vertex];
        // The run is the largest one around the component, so its other members arrive at the same
        // run and find this load. Each takes its dword by the distance from the run's first
        // component: z in the run yzw is dword 1.
        if (!loads[component_]) {
            McInst* load = Load(vertex, run);
            for (int c : run) {
                loads[c] = load;
            }
        }
        return McValue(loads[component_]).Dword(component_ - run.First());
    }

    McInst* Load(uint32_t vertex, ChannelFlags run) const {
        constexpr McOp kLoads[] = {McOp::BufferLoadDword, McOp::BufferLoadDwordx2, McOp::BufferLoadDwordx3,
                                   McOp::BufferLoadDwordx4};
        McBuilder b = lowering_.Builder();
        McBufferInst& load = *b.Create(kLoads[run.Count() - 1])->As<McBufferInst>();
        b.Define(&load, 0, McDst::Vector(4 * run.Count()));
        AddressParameter(lowering_, load, VertexAddress(vertex), slot_, run.First());
        return b.Insert(&load);
    }

    // Fetched once, at the start of the program.
    McInst* VertexAddress(uint32_t vertex) const {
        if (!state_.addressAttribute) {
            state_.addressAttribute =
                lowering_.Prologue().EmitInst(McOp::SysInput, {McDst::Fixed(McOperandKind::Attribute)});
        }
        // A reference, so that the first request fills the shared entry. The fetch goes right
        // after the definition of M0 and not at the current place: it still follows the M0 that it
        // reads, and later blocks can use it too.
        McInst*& address = state_.vertexFetches[vertex];
        if (!address) {
            McInst* m0 = PrimitiveMask(lowering_);
            address = McBuilder::After(m0).EmitInst(McOp::VInterpMovF32, {McDst::Vector(4)},
                                                    {state_.addressAttribute, VertexSelector(vertex), m0});
        }
        return address;
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    MemoryParameters& state_;
    const uint32_t slot_;
    const int component_;
};

}  // namespace

void CollectReadComponents(HwStageLowering& lowering, const ScBlock& block) {
    MemoryParameters& parameters = lowering.memoryParameters;
    // A load made in another block need not have run before this one, so the old loads are dropped
    // together with the old masks.
    parameters.slots.Clear();
    for (const ScInst* inst : block.Insts()) {
        if (!inst->HasOpFlag(OpFlag::Interpolation)) {
            continue;
        }
        const uint32_t slot = lowering.cfg.InputAttributeIndex(*inst->GetOperandDef(1));
        for (int c : kAllChannels) {
            // Selectors past w name no component of the attribute. A swizzle of x, x, y, y sets
            // bits 0 and 1, which is a mask of 3.
            if (const int component = inst->GetSrcSwizzleComp(1, c); component <= kChannelW) {
                parameters.slots.At(slot).componentsRead |= 1u << component;
            }
        }
    }
}

void LowerInterpolation(HwStageLowering& lowering, const ScInst& inst) {
    if (lowering.target.ParametersInMemory()) {
        MemoryInterpolation(lowering, inst).Interpolate();
    } else {
        HardwareInterpolation(lowering, inst).Interpolate();
    }
}

void LowerConstantInterpolation(HwStageLowering& lowering, const ScInst& inst) {
    // Without a vertex the read takes vertex 0, and the remainder keeps the number inside the
    // tables: with three vertices, 4 becomes 1.
    const uint32_t vertex = inst.Payload().io.vertex.value_or(0) % kVertexCount;
    if (lowering.target.ParametersInMemory()) {
        MemoryInterpolation(lowering, inst).ReadVertex(vertex);
    } else {
        HardwareInterpolation(lowering, inst).ReadVertex(vertex);
    }
}

}  // namespace yub::sc
