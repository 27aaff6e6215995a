/*
 * Translates semaphore instructions into accesses to the global data share that carry the
 * semaphore's number and declared ordering.
 */
#include "compiler/il/special/semaphores.h"

#include "compiler/il/translator.h"

namespace yub::sc {

void TranslateSemaphore(IlTranslator& t) {
    const IlInst& il = t.Inst();
    const uint32_t id = il.Get(il::semaphore::kId);
    const auto declared = t.semaphores.find(id);
    if (declared == t.semaphores.end()) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }

    const IrReg gds(OperandKind::Gds);
    const bool initialises = il.Op() == IlOp::SemaphoreInit;
    // An init only writes the share. A signal or wait reads it too, which ties it to the access
    // before it.
    ScInst* inst = initialises ? t.Here().Emit(t.Row().irOp, gds) : t.Here().Emit(t.Row().irOp, gds, {gds});
    // Only an init has a start value, in its trailing word; the others carry 0.
    inst->EditPayload().counter = {.index = static_cast<int32_t>(id),
                                   .value = initialises ? static_cast<int32_t>(il.TrailingWord(0)) : 0,
                                   .ordered = declared->second};
    t.gdsUses.Set(initialises ? GdsUse::SemaphoreInit : GdsUse::SemaphoreSignalOrWait);
}

}  // namespace yub::sc
