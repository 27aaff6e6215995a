#include "compiler/il/memory/memory_access.h"

#include "compiler/il/memory/mem_access.h"
#include "compiler/il/operands/translate_operand.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// An access to an undeclared view may be dropped: then it reads zero.
void EmitMachineAccess(const IlMemAccess& access) {
    using enum IlOp;
    IlTranslator& t = access.translator;
    const bool dropped =
        access.Decl().layout == ResourceLayout::Undeclared && t.compiler.IsFlagOn(Option::IgnoreUnboundResources);

    if (access.Is(UavStore, UavObjectStore)) {
        EmitUavStore(access);
    } else if (access.Is(UavStoreMasked, UavStoreMip)) {
        EmitUavStoreTyped(access);
    } else if (t.Row().irOp == IrOp::UavStore) {
        if (!dropped) {
            EmitUavStoreMasked(access);
        }
    } else if (!access.il.Dst()) {
        if (!dropped) {
            EmitUavAtomic(access);
        }
    } else if (dropped) {
        EmitDstZero(t);
    } else if (t.Row().irOp == IrOp::UavLoad) {
        EmitUavLoad(access);
    } else {
        EmitUavAtomicReturn(access);
    }
}

}  // namespace

void TranslateMemoryAccess(IlTranslator& t) {
    IlMemAccess access(t);
    access.ReadOperands();
    access.PrepareAddress();
    if (t.IsMachine()) {
        EmitMachineAccess(access);
    } else {
        NOT_BUILT("unordered accesses on the VLIW targets");
    }
    t.FlushPendingList(t.after);
}

}  // namespace yub::sc
