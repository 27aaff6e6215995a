// The stages of the simplifier that look through memory and addresses: indexed operands whose index is a known
// constant, loads of what a store wrote, and addresses that add a constant to what computed them.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"
#include "support/not_built.h"

namespace yub::sc {

bool ScSimplifier::ResolveConstantIndices(ScVnKey& key) {
    ScInst& inst = *key.inst;
    if (inst.Cfg()->rewriteCount >= inst.compiler->Limits().rewrites ||
        !inst.compiler->IsFlagOn(Option::SimplifyAlgebra)) {
        return false;
    }
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const ScVnKey* source = key.SrcKey(i);
        const ScInst* setter = source ? source->inst : nullptr;
        if (!setter || !setter->HasDst() || KindInfo(setter->DstKind()).indexRole != IndexRole::Register) {
            continue;
        }
        if (IsConstantNumber(source->SrcNumber(1, kChannelX))) {
            return NOT_BUILT("resolving constant indices");
        }
    }
    return false;
}

namespace {

// The source that carries the state of the memory that the load reads.
int MemoryStateSrc(const ScInst& load) {
    return load.Is(IrOp::LdsRead) ? 2 : 1;
}

// The source of a store that holds what it writes.
int StoredDataSrc(const ScInst& store) {
    return store.DstKind() == OperandKind::Lds ? 2 : 1;
}

// Atomics and narrow or paired writes do not store their data as it stands at one address.
bool IsPlainStore(const ScInst& inst) {
    return inst.Is(IrOp::StoreIndexed, IrOp::LdsWrite) && !inst.HasOutputModifiers();
}

// Two constant addresses of elements, or of shared-memory bytes that one word apart cannot overlap.
bool AreDisjoint(const ScVnKey& key, const ScInst& load, ValueNumber a, ValueNumber b) {
    const std::optional<uint32_t> first = key.Tables().BitsOf(a);
    const std::optional<uint32_t> second = key.Tables().BitsOf(b);
    if (!first || !second) {
        return false;
    }
    constexpr uint32_t kWordBytes = 4;
    const uint32_t distance = *first > *second ? *first - *second : *second - *first;
    return load.Is(IrOp::LdsRead) ? distance >= kWordBytes : distance != 0;
}

bool IsWholeStateDef(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::ResourceDeclaration, OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput,
                          OpFlag::Undefined);
}

}  // namespace

ScInst* ScSimplifier::FindReachingStore(ScVnKey& key, ChannelFlags channels) {
    ScInst& load = *key.inst;
    if (!load.Is(IrOp::LoadIndexed, IrOp::LdsRead)) {
        return nullptr;
    }
    const ValueNumber address = load.payload.memory.addressValue;
    for (ScInst* state = key.SrcDef(MemoryStateSrc(load)); state && !state->Is(IrOp::DeclareResource);
         state = state->GetLastSrcDef()) {
        if (state->block->scopeRoot != load.block->scopeRoot || !IsPlainStore(*state)) {
            return nullptr;
        }
        const ValueNumber stored = state->payload.memory.addressValue;
        if (stored == address && address != kNoNumber) {
            if (state->writeMask.Written().Meets(channels)) {
                return state;
            }
        } else if (!AreDisjoint(key, load, stored, address)) {
            return nullptr;
        }
    }
    return nullptr;
}

bool ScSimplifier::ForwardStoredValues(ScVnKey& key) {
    ScInst& load = *key.inst;
    ChannelFlags remaining = load.writeMask.Written();
    if (!load.Is(IrOp::LoadIndexed, IrOp::LdsRead) || remaining.Empty() || load.HasOutputModifiers()) {
        return false;
    }
    if (load.Cfg()->vnScope) {
        return NOT_BUILT("store-to-load forwarding under a published scope");
    }
    ScInst* lastMove = nullptr;
    while (!remaining.Empty()) {
        ScInst* store = FindReachingStore(key, remaining);
        // Only a store's own data can be read again; phis and initial states keep the load.
        if (!store || store->IsPhi() || IsWholeStateDef(*store)) {
            break;
        }
        const int dataSrc = StoredDataSrc(*store);
        ScInst* data = store->GetOperandDef(dataSrc);
        const ChannelFlags supplied = remaining & store->writeMask.Written();
        if (!data || supplied.Empty()) {
            break;
        }
        ScInst* move = ScInst::Create(IrOp::Mov, load.compiler);
        move->SetDst(load.GetDst());
        move->dstIndex = load.dstIndex;
        move->writeMask = WriteMask(supplied);
        move->SetOperandNumKind(1, data->DstNumber(), data->DstKind());
        move->srcCount = 1;
        Swizzle swizzle = store->GetSrcSwizzle(dataSrc);
        if (load.HasOpFlag(OpFlag::LdsRead)) {
            swizzle = Swizzle::Broadcast(SwizzleFirstUsedChannel(swizzle));
        }
        move->SetSrcSwizzle(1, SwizzleApplyMask(swizzle, supplied));
        move->SetSrcNegate(1, store->SrcNegate(dataSrc));
        move->SetSrcAbs(1, store->SrcAbs(dataSrc));
        move->SetFlag(InstFlag::FeedsOutput, load.HasFlag(InstFlag::FeedsOutput));
        remaining = remaining.Without(store->writeMask.Written());
        if (!remaining.Empty() || load.HasTiedSrc()) {
            move->AppendSrc(load.GetDst());
        }
        load.block->InsertInstAfter(lastMove ? lastMove : &load, move);
        LinkSrcToDef(*move, 1, data);
        lastMove = move;
    }
    if (!lastMove) {
        return false;
    }
    load.writeMask = WriteMask(remaining);
    return true;
}

bool ScSimplifier::RewriteSrcThroughDef(ScVnKey& key, ScInst& inst, int index) {
    if (index > inst.NumSrcs()) {
        return false;
    }
    (void)key;
    return NOT_BUILT("address rebuilding");
}

}  // namespace yub::sc
