#include "compiler/il/special/special.h"

#include "compiler/il/resources/buffer_loads.h"
#include "compiler/il/resources/queries.h"
#include "compiler/il/special/control_transfers.h"
#include "compiler/il/special/indirect_calls.h"
#include "compiler/il/special/memory_export.h"
#include "compiler/il/special/semaphores.h"
#include "compiler/il/special/value_loads.h"
#include "compiler/il/translator.h"
#include "support/not_built.h"

namespace yub::sc {

bool TranslateSpecial(IlTranslator& t) {
    using enum IlOp;
    switch (t.Inst().Op()) {
    case Precise:
        if (t.cfg.HasFlag(CfgFlag::RefactoringAllowed)) {
            t.preciseChannels = ChannelFlags::FromBits(t.Inst().Get(il::precise::kComponents));
        }
        return false;
    case Call: TranslateCall(t); return false;
    case DclFunctionBody: return false;
    case DclFunctionTable: DeclareFunctionTable(t); return false;
    case DclInterface: DeclareInterface(t); return false;
    case CallInterface: TranslateIndirectCall(t); return false;
    case Label: TranslateLabel(t); return false;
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
    case ReadAttributeVertex0:
    case ReadAttributeVertex1:
    case ReadAttributeVertex2: TranslateAttributeVertexRead(t); return true;
    case MemoryExport: TranslateMemoryExport(t); return true;
    case SemaphoreInit:
    case SemaphoreSignal:
    case SemaphoreWait: TranslateSemaphore(t); return true;
    default: return NOT_BUILT("the translation of special instructions");
    }
}

}  // namespace yub::sc
