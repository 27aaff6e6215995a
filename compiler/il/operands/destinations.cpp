#include "compiler/il/operands/destinations.h"

#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/output_stores.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

IrReg QueueArrayStore(IlTranslator& t, IlToken token, WriteMask mask) {
    const IlRegType type = token.GetRegType();
    const int32_t number = token.GetRegNumber();
    const IlIndexValue element = DstIndexOf(t, token);
    const bool isScratch = type == IlRegType::IndexedTemp;
    const IrReg array =
        isScratch ? IndexedTempBuffer(t, number, element.reg.has_value()) : IrReg(t.KindOf(type), number);

    const IrBuilder b = t.After();
    const IrReg data = b.NewTemp();
    // An instruction that writes no channel of the element stores nothing. A store of none would be lowered to no
    // instruction, leaving the memory state it names undefined and the array's next access ordered after nothing.
    if (mask == kWriteNone) {
        return data;
    }
    ScInst* store = b.Make(IrOp::StoreIndexed, array.Write(mask), {data, ElementAddress(b, type, element)});
    if (isScratch) {
        t.cfg.scratchBuffers.At(number).writtenChannels |= mask.Written();
    } else {
        store->MakeRoot();
    }
    PlaceWithAddress(b, store);
    return data;
}

// Returns the temporary that is stored, or none for a register that an instruction can write.
IrReg QueueStore(IlTranslator& t, IlToken token) {
    const IlRegType type = token.GetRegType();
    const WriteMask mask(WriteMaskOf(token).Written());
    if (type == IlRegType::Output || type == IlRegType::PatchConstant) {
        return QueueOutputWrite(t, token, mask);
    }
    return token.IsIndexedArray() ? QueueArrayStore(t, token, mask) : IrReg();
}

}  // namespace

void PrepareDst(IlTranslator& t, IlToken token) {
    t.target.CheckIlRegisterType(token.GetRegType());
    uint32_t beforeStore = t.after.Size();
    if (const IrReg stored = QueueStore(t, token)) {
        RewriteToTemp(token, stored.number);
    }

    // The modifiers write what the store reads, so they are made after it but run before it.
    PendingInsts modifiers(t.arena);
    LowerDstModifiers(t, IrBuilder(t.cfg, modifiers), token);
    for (ScInst* inst : modifiers) {
        t.after.InsertAt(beforeStore++, inst);
    }
}

}  // namespace yub::sc
