/*
 * Tests each picked store's place against the third dword of its resource descriptor and appends
 * the resulting lane mask to the store. An indexed store is tested by its record index, any other
 * by a byte offset summed from its address, scalar offset and constant offset.
 */
#include "compiler/mcpasses/store_range_masks.h"

#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

constexpr uint32_t kRecordCountDword = 2;

// Used for stores without an index. Address 16, scalar offset 8 and constant offset 4 give 28,
// which a record count of 29 admits and one of 28 refuses.
McValue ByteOffsetOf(McBuilder& b, const McBufferInst& store) {
    McValue offset = b.Move(store.Src(McBufferInst::kAddressSrc));
    // An immediate scalar offset adds its low dword, which is nothing when that is 0.
    if (const McValue scalar = store.Src(McBufferInst::kScalarOffsetSrc);
        scalar && !(scalar.IsImmediate() && static_cast<uint32_t>(scalar.bits) == 0)) {
        offset = b.AddU32(scalar, offset);
    }
    return store.offset != 0 ? b.AddU32(store.offset, offset) : offset;
}

McValue IndexOf(const McBufferInst& store) {
    const McValue address = store.Src(McBufferInst::kAddressSrc);
    if (!store.offsetEnable) {
        return address;
    }
    // With index and offset both enabled, the index is the low dword of a pair. When a merge built
    // the pair, its first input is read directly.
    const McInst* pair = address.Def();
    return pair && pair->Is(McOp::Merge) && address.offset == 0 ? pair->Src(0).Lo() : address.Lo();
}

}  // namespace

bool NeedsBufferRangeMask(const McInst& inst) {
    const auto* store = inst.TryAs<McBufferInst>();
    if (!store || !store->IsStore() || store->GetSrcWidth(McBufferInst::kDataSrc) > 4) {
        return false;
    }
    using enum McOperandKind;
    const McOperandKind memory = store->GetDstKind();
    const bool internal =
        memory == RingToken || memory == GlobalToken || memory == ScratchToken || memory == TessFactorToken;
    // Both ways of finding the place read the address source, so one of the enables has to be set.
    return !internal && !store->addr64 && !store->privateAccess && (store->indexEnable || store->offsetEnable);
}

bool AddBufferStoreRangeMasks(McFunc& func) {
    bool changed = false;
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (NeedsBufferRangeMask(*inst)) {
                auto& store = *inst->As<McBufferInst>();
                McBuilder b = McBuilder::Before(inst);
                const McValue place = store.indexEnable ? IndexOf(store) : ByteOffsetOf(b, store);
                const McValue records = store.Src(store.ResourceSrcIndex()).Dword(kRecordCountDword);
                store.AppendSrc(b.CompareU32(McCond::Greater, records, place));
                changed = true;
            }
        }
    }
    return changed;
}

}  // namespace yub::sc
