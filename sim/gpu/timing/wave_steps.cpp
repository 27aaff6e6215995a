/*
 * Boils a decoded instruction down to the step that the timing model replays. StepOf asks
 * StepClassOf for the class first, as the class decides which other fields of the step are filled.
 */
#include "sim/gpu/timing/wave_steps.h"

namespace yub::sim {

using namespace sc;

StepClass StepClassOf(const DecodedInst& inst) {
    using enum McEncoding;
    switch (inst.encoding) {
    case Sop1:
    case Sop2:
    case Sopk:
    case Sopc: return StepClass::ScalarAlu;
    case Smem: return StepClass::ScalarMemory;
    case Ds: return StepClass::Lds;
    case Mubuf:
    case Mtbuf:
    case Mimg: return StepClass::VectorMemory;
    case Flat: return StepClass::Flat;
    case Exp: return StepClass::Export;
    // Sopp holds waits, nops, messages and branches under one encoding, so the opcode has to tell
    // them apart below.
    case Sopp: break;
    default: return StepClass::VectorAlu;
    }
    switch (inst.op) {
    case McOp::SWaitcnt: return StepClass::Wait;
    case McOp::SNop: return StepClass::Nop;
    case McOp::SSendmsg: return StepClass::Message;
    default:
        return inst.Info().kind == McKind::ScalarBranch || inst.op == McOp::SBranch ? StepClass::Branch
                                                                                    : StepClass::Other;
    }
}

WaveStep StepOf(const DecodedInst& inst) {
    WaveStep step{.cls = StepClassOf(inst)};
    if (step.cls == StepClass::Wait) {
        step.waitCounts = static_cast<uint16_t>(inst.imm16);
    } else if (step.cls == StepClass::Nop) {
        // The immediate is one less than the cycles: s_nop 0 holds the wave for 1 cycle and s_nop
        // 3 for 4.
        step.cycles = static_cast<uint16_t>(inst.imm16 + 1);
    }
    bool vectorMemory = step.cls == StepClass::VectorMemory || step.cls == StepClass::Flat;
    step.loads = vectorMemory && (inst.Info().loadBytes > 0 || inst.encoding == McEncoding::Mimg);
    return step;
}

}  // namespace yub::sim
