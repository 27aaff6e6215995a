/*
 * Sends each instruction that needs code of its own to the function that translates it, chosen by
 * opcode. The functions share one IlTranslator, so state that one case leaves there, such as the
 * precise channels or the declared tables, is read by later ones. The returned bool is fixed for
 * each opcode, except that raw and structured buffer loads pass on the answer of
 * TranslateBufferLoad.
 */
#include "compiler/il/special/special.h"

#include "compiler/il/actions/action_programs.h"
#include "compiler/il/declarations/inputs.h"
#include "compiler/il/resources/buffer_loads.h"
#include "compiler/il/resources/queries.h"
#include "compiler/il/resources/sample_positions.h"
#include "compiler/il/special/control_transfers.h"
#include "compiler/il/special/indirect_calls.h"
#include "compiler/il/special/memory_export.h"
#include "compiler/il/special/output_streams.h"
#include "compiler/il/special/semaphores.h"
#include "compiler/il/special/shared_writes.h"
#include "compiler/il/special/synchronisation.h"
#include "compiler/il/special/value_loads.h"
#include "compiler/il/translator.h"

namespace yub::sc {

bool TranslateSpecial(IlTranslator& t) {
    using enum IlOp;
    switch (t.Inst().Op()) {
    case Precise:
        // Emits nothing: the mask is kept for instructions that follow, and TranslateSync is one
        // that reads it. Where refactoring is not allowed, the mask stays as it was.
        if (t.cfg.HasFlag(CfgFlag::RefactoringAllowed)) {
            t.preciseChannels = ChannelFlags::FromBits(t.Inst().Get(il::precise::kComponents));
        }
        return false;
    case Call: TranslateCall(t); return false;
    // Needs no code, since a subroutine's entry is made by its label or by the first call to it.
    case DclFunctionBody: return false;
    case DclFunctionTable: DeclareFunctionTable(t); return false;
    case DclInterface: DeclareInterface(t); return false;
    case CallInterface: TranslateIndirectCall(t); return false;
    case Label: TranslateLabel(t); return false;
    // Does nothing inside a subroutine, whereas EndBody closes whichever body is open.
    case EndMain: TranslateEndMain(t); return false;
    case EndBody: TranslateEndBody(t); return false;
    case EndFunction: TranslateInlineEnd(t); return false;
    case Return: TranslateReturn(t); return false;
    case Switch: TranslateSwitch(t); return true;
    case LeaveSwitch: TranslateLeaveSwitch(t); return false;
    case BufferLoadRaw:
    case BufferLoadStructured: return TranslateBufferLoad(t);
    case ResourceInfo: TranslateResInfo(t); return false;
    case SampleInfo: TranslateSampleInfo(t); return false;
    case BufferInfo: TranslateBufInfo(t); return false;
    case MovLiteral: TranslateLiteralMove(t); return true;
    case ReadUserData: TranslateUdRead(t); return true;
    case ReadAccessStatus: TranslateStatusRead(t); return true;
    // The handler gets the vertex from the opcode's distance to ReadAttributeVertex0, so these
    // three must stay consecutive and in order in the enumeration.
    case ReadAttributeVertex0:
    case ReadAttributeVertex1:
    case ReadAttributeVertex2: TranslateAttributeVertexRead(t); return true;
    case MemoryExport: TranslateMemoryExport(t); return true;
    case SemaphoreInit:
    case SemaphoreSignal:
    case SemaphoreWait: TranslateSemaphore(t); return true;
    case SamplePosition: TranslateSamplePosition(t); return false;
    case EvalAtOffset:
    case EvalAtSample:
    case EvalCentroid: TranslateEvaluation(t); return true;
    // No load is made; the destination is defined as an input value in the current block.
    case MemoryImport: DefineInputValue(t, t.Inst().Dst(), t.curBlock); return true;
    case Emit:
    case Cut:
    case EmitThenCut:
    case EmitStream:
    case CutStream:
    case EmitThenCutStream: TranslateStreamInst(t); return true;
    // Only the translator's state changes here, and no instruction is emitted.
    case ControlPointPhase:
        t.hull.phase = HullPhase::ControlPoint;
        t.hull.phaseOpen = true;
        return true;
    case Sync: TranslateSync(t); return true;
    case Sleep:
    case Trap:
    case Wakeup: TranslateWaveControl(t); return true;
    case InitSharedTempStep: TranslateSharedTempStep(t); return true;
    case LdsStorePerThread: TranslatePerThreadWrite(t); return true;
    case LdsStoreVector:
        // Other targets store through the same function as the buffer loads, but its answer is
        // ignored here and the result is true.
        if (!t.target.IsVliwGen5()) {
            TranslateBufferLoad(t);
            return true;
        }
        // The element may be any thread's: the write goes to the address of the element, as the reads take it.
        RunActionProgram(t);
        return true;
    // No value is returned after this, which relies on Abort not coming back.
    default: t.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace yub::sc
