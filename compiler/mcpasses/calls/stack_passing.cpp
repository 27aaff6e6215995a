// Passes through scratch memory every vector value that found no register: the callee loads such an argument at its
// entry and stores such a result before it returns; each call stores such arguments before it and loads such results
// after it. The accesses of a routine are ordered by one scratch token, its frame token, which every access reads and
// every store (and a call that stores nothing but loads) defines anew. Once all are in place, the definitions of the
// frame tokens are put into single-assignment form, with phis where they meet.

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/calls/call_lowering.h"
#include "compiler/mcpasses/regalloc/ssa_builder.h"

namespace yub::sc {
namespace {

using Kind = McOperandKind;

constexpr uint32_t kFirstArgumentSrc = 2;
constexpr uint32_t kFirstResultDst = 1;
// Frame tokens are told apart by their numbers alone.
constexpr int32_t kTokenLocation = 0;

McOperand* DstAt(const McInst& inst, uint32_t i) {
    return i < inst.NumDsts() ? inst.Dsts()[i] : nullptr;
}

}  // namespace

McSsaValue& CallLowering::ValueOf(McSsaValueTable& table, int32_t token) const {
    McSsaValue* value = table.Find(token, Kind::ScratchToken, kTokenLocation);
    return value ? *value : table.Add(token, Kind::ScratchToken, kTokenLocation);
}

CallLowering::FrameToken& CallLowering::TokenOf(const McRoutine& routine) {
    const auto [entry, added] = tokens_.try_emplace(routine.head->Number());
    if (added) {
        entry->second.number = NewRegNumber(compiler_, Kind::ScratchToken);
    }
    return entry->second;
}

void CallLowering::PassOnStack() {
    auto& table = *arena_.New<McSsaValueTable>(compiler_);
    uint32_t& nextToken = compiler_.mc.nextRegister[ToUnderlying(Kind::ScratchToken)];
    nextToken = std::max(nextToken, compiler_.GetLayout().scratchRegions.Size());
    tokens_.clear();
    bool changed = false;

    // A routine that already has a scratch token at its entry uses the first of them.
    for (const McRoutine* routine : func_.routines) {
        for (McInst* inst : routine->head->Insts()) {
            if (inst->Is(McOp::InitOpnd) && inst->GetDstKind() == Kind::ScratchToken) {
                const int32_t number = inst->GetDst()->number;
                tokens_.try_emplace(routine->head->Number(), FrameToken{number, inst});
                ValueOf(table, number).defining = inst->GetDst();
                break;
            }
        }
    }

    // Whatever defines a frame token takes part in the rebuild.
    for (McBlock* block : func_.Blocks()) {
        const McRoutine* routine = block->Routine();
        const auto found = routine ? tokens_.find(routine->head->Number()) : tokens_.end();
        McSsaValue* value = found != tokens_.end() ? &ValueOf(table, found->second.number) : nullptr;
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                if (!dst) {
                    continue;
                }
                dst->SetInfo(nullptr);
                if (value && dst->Is(Kind::ScratchToken) && dst->number == found->second.number) {
                    dst->SetInfo(value);
                    value->definitions[inst->Id()] = inst;
                }
            }
        }
    }

    // The callees' side.
    for (McRoutine* routine : func_.routines) {
        if (routine->isMain || !routine->signature) {
            continue;
        }
        McFuncSignature& signature = *routine->signature;
        const McPrologueInsts prologue = McFunc::FindPrologueInsts(*routine);
        FrameToken& token = TokenOf(*routine);
        McSsaValue& value = ValueOf(table, token.number);
        bool stored = false;
        for (uint32_t j = 0; prologue.retValues && j < std::min(prologue.retValues->NumSrcs(), signature.rets.Size());
             ++j) {
            McArgRecord& ret = *signature.rets[j];
            if (prologue.retValues->SrcKind(j) == Kind::VirtualVector && ret.place == McValuePlace::Unassigned) {
                token.def = StoreToStack(*prologue.retValues, j, token.number, value, token.def);
                ret.place = McValuePlace::Stack;
                ret.stackObject = ObjectOf(prologue.retValues->GetSrc(j));
                stored = changed = true;
            }
        }
        if (stored) {
            // Last but for a terminator, which must end the block.
            McInst* keep = McBuilder::BeforeTerminator(prologue.retValues->Block())
                               .EmitInst(McOp::TermOpnd, {McDst::Fixed(Kind::None, 0, TypeSizeInBytes(Kind::None))},
                                         {McValue(token.def->GetDst())});
            func_.MarkInst(keep);
        }
        for (uint32_t i = 0; prologue.initArgs && i < std::min(prologue.initArgs->NumDsts(), signature.args.Size());
             ++i) {
            McArgRecord& arg = *signature.args[i];
            if (prologue.initArgs->GetDstKind(i) == Kind::VirtualVector && arg.place == McValuePlace::Unassigned) {
                token.def = LoadFromStack(*prologue.initArgs, i, token.number, value, token.def);
                arg.place = McValuePlace::Stack;
                arg.stackObject = ObjectOf(prologue.initArgs->Dsts()[i]);
                changed = true;
            }
        }
    }

    // The callers' side.
    for (McBlock* block : func_.Blocks()) {
        FrameToken& token = TokenOf(*block->Routine());
        McSsaValue& value = ValueOf(table, token.number);
        for (McInst* inst : block->Insts()) {
            if (inst->Is(McOp::AddrOf)) {
                const McStackObject* object = ObjectOf(inst->GetSrc(0));
                if (object && object->kind == McStackObjectKind::ByAddress) {
                    token.def = LoadIndirectAddress(*inst, token.number, value, token.def);
                    changed = true;
                }
                continue;
            }
            const McFuncSignature* callee = inst->Is(McOp::Call) ? CalleeOf(*inst) : nullptr;
            if (!callee) {
                continue;
            }
            bool argsStored = false, resultsLoaded = false;
            for (uint32_t k = 0; k < callee->args.Size(); ++k) {
                const McArgRecord& arg = *callee->args[k];
                if (arg.place != McValuePlace::Stack) {
                    continue;
                }
                if (inst->SrcKind(kFirstArgumentSrc + k) == Kind::VirtualVector) {
                    token.def = StoreToStack(*inst, kFirstArgumentSrc + k, token.number, value, token.def);
                    argsStored = true;
                } else if (arg.stackObject && arg.stackObject->kind == McStackObjectKind::ByAddress) {
                    token.def = StoreSelfAddress(*inst, token.number, value, token.def);
                    argsStored = true;
                }
            }
            for (uint32_t m = 0; m < callee->rets.Size(); ++m) {
                if (inst->GetDstKind(kFirstResultDst + m) == Kind::VirtualVector && DstAt(*inst, kFirstResultDst + m) &&
                    callee->rets[m]->place == McValuePlace::Stack) {
                    token.def = LoadFromStack(*inst, kFirstResultDst + m, token.number, value, token.def);
                    resultsLoaded = true;
                }
            }
            if (argsStored || resultsLoaded) {
                inst->AppendSrc(McValue(token.def->GetDst()));
                changed = true;
            }
            if (resultsLoaded) {
                DefineToken(*inst, inst->NumDsts(), token.number, value);
            }
        }
    }

    if (changed) {
        McSsaBuilder(func_, table).Run();
    }
    tokens_.clear();
}

}  // namespace yub::sc
