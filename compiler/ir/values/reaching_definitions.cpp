// Finds the definition of a value that a block sees during the renaming walk. Within one function that is the top of
// the value's key stack. A definition that leaves a subroutine passes through a CallReturn after the call, and one
// that enters a subroutine through a phi at its entry, with a source for each caller; both are made on demand.

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/simplify/vn_key.h"

namespace yub::sc {
namespace {

// One activation of the program or of a subroutine.
struct Frame {
    ScBlock* entry;
    int32_t callContext;

    static Frame Of(const ScBlock& block) { return {block.scopeRoot, block.callContext}; }

    // The call that the walk came through; null for the main program.
    ScCallBlock* Call() const {
        const auto* subroutine = entry ? entry->As<ScSubrEntryBlock>() : nullptr;
        return subroutine ? subroutine->callers.ValueAt(callContext) : nullptr;
    }
    // The same, but only once the walk has come back from it.
    ScCallBlock* FinishedCall() const {
        ScCallBlock* call = Call();
        return call && call->activeCount <= 0 ? call : nullptr;
    }

    bool operator==(const Frame&) const = default;
};

// Keys `def` and makes it the value's definition in its block, unless the block has one already.
ScVnKey* RecordBoundaryDef(ScOperand& value, ScInst* def) {
    ScVnKey* key = ScVnKey::Create(def);
    BlockVnScope& scope = def->block->VnScope();
    if (!scope.vnValueIds.Contains(value.id)) {
        scope.vnTops.At(scope.vnValues.Size()) = def;
        def->block->PushVnKey(&value, key);
    }
    key->Build();
    key->AssignValueNumbers();
    key->NumberDstChannels();
    return key;
}

void DefineAtTop(ScOperand& value, ScBlock& block, ScInst* def) {
    def->SetDst(&value);
    def->writeMask = kWriteAll;
    if (value.IsTemp()) {
        def->SetFreshTempDst();
    }
    block.PrependInst(def);
    def->EnsureVnKeys();
    value.AddRef(def);
}

// A phi that a finished call left on the stack only shows that the subroutine read the value: the caller's
// definition still holds. Null when the caller had none.
ScVnKey* SkipFinishedCalls(const ScOperand& value) {
    int position = static_cast<int>(value.vnStack.Size()) - 1;
    while (position >= 0) {
        ScVnKey* key = value.vnStack[position];
        ScBlock* block = key->inst->block;
        ScCallBlock* call = key->inst->IsPhi() ? Frame{block, block->callContext}.FinishedCall() : nullptr;
        if (!call) {
            return key;
        }
        do {
            --position;
        } while (position >= 0 && value.vnStack[position]->inst->block->scopeRoot != call->scopeRoot);
    }
    return nullptr;
}

ScInst* GetOrMakeEntryPhi(ScOperand& value, ScSubrEntryBlock& entry) {
    for (ScInst* inst : entry.Insts()) {
        if (inst->IsPhi() && inst->GetDst() == &value) {
            return inst;
        }
    }
    ScInst* phi = ScInst::Create(IrOp::Phi, entry.compiler);
    phi->srcCount = static_cast<int>(entry.callers.Size());
    for (int src : phi->SrcIndices()) {
        phi->SetOperandDef(src, nullptr);
    }
    DefineAtTop(value, entry, phi);
    return phi;
}

// Carries `key`, which holds in `outer`, through the entry of every subroutine between that frame and `inner`.
ScVnKey* CarryInto(ScOperand& value, Frame inner, Frame outer, ScVnKey* key) {
    ScCallBlock* call = inner.Call();
    if (inner == outer || !call) {
        return key;
    }
    ScVnKey* incoming = CarryInto(value, Frame::Of(*call), outer, key);
    ScInst* phi = GetOrMakeEntryPhi(value, *inner.entry->As<ScSubrEntryBlock>());
    const int src = inner.callContext + 1;
    phi->SetOperandDef(src, incoming->inst);
    phi->EnsureVnKeys();
    phi->VnKeys()->At(src) = incoming;
    ScVnKey* phiKey = RecordBoundaryDef(value, phi);
    phi->payload.phi.key = incoming;
    return phiKey;
}

}  // namespace

bool ScOperand::TracksReachingDefs() const {
    switch (kind) {
    case OperandKind::Slot:
    case OperandKind::Kill:
    case OperandKind::Memory:
    case OperandKind::Scratch:
    case OperandKind::GlobalMemory:
    case OperandKind::Lds:
    case OperandKind::Gds:
    case OperandKind::Uav: return cfg.compiler.UsesMachineBackEnd();
    default: return IsTemp();
    }
}

ScVnKey* ScOperand::MakeCallReturnDef(ScBlock& call, ScVnKey& key) {
    ScInst* result = NewInst(IrOp::CallReturn);
    DefineAtTop(*this, *call.FirstSimpleSucc(), result);
    if (!IsTemp()) {
        result->Dst().number = key.inst->DstNumber();
    }
    result->SetOperandDef(1, key.inst);
    return RecordBoundaryDef(*this, result);
}

ScVnKey* ScOperand::GetReachingVnKey(ScBlock& block) {
    ScBlock& entry = *cfg.entryBlock;
    if (vnStack.Empty()) {
        ScVnKey* key = MakeDefinition(entry);
        if (!key) {
            return nullptr;
        }
        entry.PushVnKey(this, key);
        return TracksReachingDefs() ? CarryInto(*this, Frame::Of(block), Frame::Of(entry), key) : key;
    }
    if (!TracksReachingDefs()) {
        return TopVnKey();
    }

    ScVnKey* key = SkipFinishedCalls(*this);
    if (!key) {
        return MakeDefinition(entry);
    }
    Frame frame = Frame::Of(*key->inst->block);
    while (ScCallBlock* call = frame.FinishedCall()) {
        key = MakeCallReturnDef(*call, *key);
        frame = Frame::Of(*call);
    }
    return CarryInto(*this, Frame::Of(block), frame, key);
}

}  // namespace yub::sc
