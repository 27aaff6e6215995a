/*
 * Emits writes to the thread's part of the LDS and to shared registers that are numbered at run
 * time.
 */
#include "compiler/il/special/shared_writes.h"

#include "compiler/il/operands/addressing.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/translator.h"
#include "support/align.h"

namespace yub::sc {
namespace {

ScInst* EmitLocalWrite(IlTranslator& t, uint32_t dword, ChannelFlags channels, const IrSrc& data) {
    ScInst* write = t.Here().Emit(IrOp::VliwLocalWrite, IrReg(OperandKind::Lds).Write(WriteMask(channels)), {data});
    write->EditPayload().memory.offset = static_cast<int32_t>(dword);
    t.ldsUses.Set(LdsUse::PerThreadWrite);
    return write;
}

}  // namespace

void TranslatePerThreadWrite(IlTranslator& t) {
    const ThreadGroupDecls& group = t.cfg.threadGroup;
    // A thread must own at least one full vector of the LDS, and the group size must be known.
    if (group.localSizePerThread < kNumChannels || group.groupSize == 0) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    IlInst& inst = t.Inst();
    const IrSrc data = t.ResolveSource(0);
    t.FlushPendingList(t.before);
    ScInst* write =
        EmitLocalWrite(t, inst.Get(il::per_thread_lds::kDwordOffset), WriteMaskOf(inst.Dst()).Written(), data);
    write->EditPayload().memory.sharingMode = static_cast<uint8_t>(inst.Get(il::per_thread_lds::kSharingMode));
}

void TranslateSharedTempStep(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrReg state = IrReg::Temp(0);
    const IrReg index = NewIndexedValue(t, OperandKind::SharedRegIndexed);
    // Both moves below take this index as their second source, which is how the register they
    // write is chosen.
    b.Project(index, state.X())->EditPayload().keepsIndexBits = true;

    const IrReg shared = NewIndexedValue(t, OperandKind::SharedRegIndexed);
    // The integer -1 is all ones. Nothing here reads the register again, so the moves are made
    // roots to keep them alive.
    b.Emit(IrOp::Mov, shared.Write("xzw"), {-1, index.X()})->MakeRoot();
    b.Emit(IrOp::Mov, shared.Y(), {state.Z(), index.X()})->MakeRoot();
    // This comes after the index has been taken: with 3 in r0.x, register 3 is written and 4 is
    // left for the next step.
    b.Add(state.X(), state.X(), 1);
    t.cfg.counterLimit = t.target.CounterLimitWord();
}

}  // namespace yub::sc
