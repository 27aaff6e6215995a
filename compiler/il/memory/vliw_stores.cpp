// Structured stores on the VLIW memory path. A store of a few channels whose address is a copied base plus a copied
// literal offset merges into the store before it when that one wrote the neighbouring words of the same base: the run
// becomes one store of the union of their channels at the first store's address.

#include "compiler/il/memory/vliw_stores.h"

#include "compiler/core/compiler.h"
#include "compiler/core/view_bounds.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/value_table.h"

namespace yub::sc {
namespace {

constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kMaxOffsetStep = 12;

struct Address {
    const ScOperand* base = nullptr;
    int baseChannel = 0;
    uint32_t offset = 0;
};

ScOperand* ValueOf(const ScCfg& cfg, const IrReg& reg) {
    return reg.value ? reg.value : cfg.valueTable->Find(reg.kind, reg.number);
}

// The copies that wrote the channels of the address register: the last definition of each when it is the only one,
// else the last instruction of the block that writes it.
bool FindCopies(const ScCfg& cfg, ScBlock& block, ScOperand& address, int baseChannel, int offsetChannel, ScInst*& base,
                ScInst*& offset) {
    int bases = 0;
    int offsets = 0;
    for (ScInst* def : address.defs) {
        if (!def->IsLinked()) {
            continue;
        }
        if (def->writeMask.Writes(baseChannel)) {
            ++bases;
            base = def;
        }
        if (def->writeMask.Writes(offsetChannel)) {
            ++offsets;
            offset = def;
        }
    }
    if (bases > 1 || offsets > 1) {
        base = offset = nullptr;
        for (ScInst* inst = block.LastInst(); inst && !(base && offset); inst = BackwardInstWalk::Next(inst)) {
            if (inst->GetDst() != &address) {
                continue;
            }
            base = !base && inst->writeMask.Writes(baseChannel) ? inst : base;
            offset = !offset && inst->writeMask.Writes(offsetChannel) ? inst : offset;
        }
    }
    (void)cfg;
    return base && offset && base->IsPlainMove() && offset->IsPlainMove();
}

std::optional<Address> AnalyseAddress(const ScCfg& cfg, ScBlock& block, const IrSrc& ilAddress) {
    ScOperand* address = ValueOf(cfg, ilAddress.reg);
    const int baseChannel = ilAddress.swizzle[kChannelX];
    const int offsetChannel = ilAddress.swizzle[kChannelY];
    ScInst* base = nullptr;
    ScInst* offset = nullptr;
    if (!address || baseChannel > 3 || offsetChannel > 3 ||
        !FindCopies(cfg, block, *address, baseChannel, offsetChannel, base, offset)) {
        return std::nullopt;
    }
    const int literalChannel = offset->GetSrcSwizzleComp(1, offsetChannel);
    const ScOperand* offsetValue = offset->SrcValue(1);
    const ScInst* literal = offsetValue ? offsetValue->FirstDef() : nullptr;
    if (literalChannel > 3 || !literal || !literal->IsLiteralChannel(literalChannel) || !base->SrcValue(1)) {
        return std::nullopt;
    }
    return Address{base->SrcValue(1), base->GetSrcSwizzleComp(1, baseChannel), literal->LiteralBits(literalChannel)};
}

// Whether an instruction after `store` in its block writes `value`, in `channel` or in any channel when it is -1.
bool WrittenAfter(const ScInst& store, const ScOperand& value, int channel) {
    for (const ScInst* inst = store.next; inst && inst->next; inst = inst->next) {
        if (inst->IsLinked() && inst->GetDst() == &value && (channel < 0 || inst->writeMask.Writes(channel))) {
            return true;
        }
    }
    return false;
}

}  // namespace

void EmitVliwStructuredStore(IlTranslator& t, WriteMask mask, const IrSrc& data, const IrSrc& address,
                             const IrSrc& ilAddress, VliwPendingStore& pending) {
    ScCfg& cfg = t.cfg;
    ScBlock& block = *t.curBlock;
    const IrReg memory(OperandKind::GlobalMemory, 0);
    const auto emit = [&](WriteMask written, const IrSrc& stored, const IrSrc& at) {
        ScInst* store = t.Here().Make(IrOp::StoreIndexed, memory.Write(written), {stored, at});
        store->MakeRoot();
        t.EmitInst(store);
        return store;
    };
    // A store whose address the shader checks against the view's limit is checked at its own address: merged into
    // the store before it, it would write at that store's checked address without a check of its own.
    if (ChecksGlobalMemoryBounds(t.compiler)) {
        pending = {};
    }
    const ChannelFlags written = mask.Written();
    const std::optional<Address> analysed =
        written == kAllChannels ? std::nullopt : AnalyseAddress(cfg, block, ilAddress);
    if (!analysed) {
        pending = {};
        emit(mask, data, address);
        return;
    }
    ScInst* previous = pending.store;
    const uint32_t step = analysed->offset - pending.offset;
    bool fits = previous && previous->IsLinked() && previous->block == &block && analysed->offset % kWordBytes == 0 &&
                analysed->offset >= pending.offset && step <= kMaxOffsetStep && step % kWordBytes == 0 &&
                analysed->base == pending.base && analysed->baseChannel == pending.baseChannel &&
                !(analysed->base->DefCount() > 1 && WrittenAfter(*previous, *analysed->base, analysed->baseChannel));
    const int shift = static_cast<int>(step / kWordBytes);
    if (fits) {
        const ScOperand* previousData = previous->SrcValue(1);
        fits = !(previousData && previousData->DefCount() > 1 && WrittenAfter(*previous, *previousData, -1));
        for (int c : written) {
            fits = fits && c + shift < 4 && !previous->writeMask.Writes(c + shift);
        }
    }
    if (!fits) {
        ScInst* store = emit(mask, data, address);
        pending = {store, analysed->base, analysed->baseChannel, analysed->offset};
        return;
    }
    // One temporary gathers the data of both stores, each in the channels of its words.
    WriteMask merged = previous->writeMask;
    WriteMask added = WriteMask::FromWord(0x01010101);
    Swizzle moved = kIdentitySwizzle;
    for (int c : written) {
        merged.Write(c + shift);
        added.Write(c + shift);
        moved[c + shift] = data.swizzle[c];
    }
    const IrReg gathered = t.NewTemp();
    t.Here().Mov(gathered, IrSrc(previous->Src(1)));
    IrSrc shifted = data;
    shifted.swizzle = moved;
    t.Here().Mov(gathered.Write(added), shifted);
    const IrSrc firstAddress(previous->Src(2));
    cfg.WorkSetRemove(previous);
    previous->Delete();
    ScInst* store = emit(merged, gathered, firstAddress);
    pending.store = merged.Written() == kAllChannels ? nullptr : store;
}

}  // namespace yub::sc
