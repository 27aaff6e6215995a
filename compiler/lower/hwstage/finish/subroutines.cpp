// Before: a subroutine's entry has a phi for each value that differs between its calls, the block after a call has a
// callrtn for each value that comes back, and the body reads its callers' other values as they are.
//
// After: a call's sources are the callee, its signature, the arguments and the memory states; its destinations are the
// return address, the results and the memory states. The callee takes them from init_args and init_opnd, and hands
// them to ret_values and term_opnd.

#include "compiler/containers/arena_std.h"
#include "compiler/lower/hwstage/finish/finish_steps.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/mcanalysis/func_signature.h"

namespace yub::sc {
namespace {

using Kind = McOperandKind;

// Sources 0 and 1 of a call are the callee's head block and the signature, so argument 3 is source
// 5. Destination 0 is the return address, so result 0 is destination 1.
constexpr uint32_t kFirstArgumentSrc = 2;
constexpr uint32_t kFirstResultDst = 1;
constexpr uint32_t kAddressBytes = 8;

bool IsPassedInRegisters(Kind kind) {
    return kind == Kind::VirtualVector || kind == Kind::VirtualScalar || kind == Kind::VirtualLaneMask;
}

// The state of a memory or of the wave, which takes no register of the signature.
bool IsState(Kind kind) {
    // Relies on the order of McOperandKind: a kind added between LdsToken and ScratchToken counts
    // as a state.
    return (kind >= Kind::LdsToken && kind <= Kind::ScratchToken) || kind == Kind::LiveMask;
}

bool HasDst(const McInst& inst, uint32_t index) {
    return index < inst.NumDsts() && inst.Dsts()[index];
}

// Makes what reads `inst`'s result read `value`.
void ReplaceByMerge(McBuilder b, McInst* inst, const McValue& value) {
    // The merge takes over the destination operand itself, so readers need no change. That has to
    // happen before the old instruction is destroyed.
    b.EmitInst(McOp::Merge, {}, {value})->SetDstOperand(0, inst->GetDst());
    inst->RemoveAndDestroy();
}

// Finds the one value that an entry phi has at all calls, looking through the entry phis of the callers.
class PhiResolver {
public:
    explicit PhiResolver(Arena& arena) : resolved_(arena) {}

    // The phi's own result when there is none.
    McValue ResolvePhiSource(const McInst& phi) {
        if (const auto found = resolved_.find(phi.Id()); found != resolved_.end()) {
            return found->second;
        }
        const McValue own(&phi);
        // Entered before the sources are followed, so a phi reached again through a cycle answers
        // with itself and the recursion ends. It also stays as the answer when the sources differ.
        resolved_[phi.Id()] = own;
        McValue common = own;
        for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
            const McValue value = Resolve(phi.Src(i));
            // The first source sets the candidate and the others must equal it: sources a, a give
            // a, while a, b give the phi itself.
            if (i > 0 && value != common) {
                return own;
            }
            common = value;
        }
        return resolved_[phi.Id()] = common;
    }

private:
    McValue Resolve(const McValue& value) {
        const McInst* def = value.Def();
        if (!def || !def->IsPhi() || !def->Block()->IsRoutineEntry()) {
            return value;
        }
        // A slice of a phi becomes the same slice of what the phi resolves to: bytes 4 to 7 of the
        // phi are bytes 4 to 7 of the common value.
        const McValue whole = ResolvePhiSource(*def);
        return value.IsWhole() ? whole : whole.Slice(value.offset, value.size);
    }

    ArenaUnorderedMap<uint32_t, McValue> resolved_;  // By instruction id.
};

// Lowers one routine with all its call sites. An object serves for one Run, since its lists grow
// in step with the signature, and positions in them are the positions of arguments and results.
class SubroutineLowering {
public:
    SubroutineLowering(HwStageLowering& lowering, McRoutine& routine)
        : compiler_(lowering.compiler),
          func_(lowering.Func()),
          routine_(routine),
          signature_(*func_.NewSignature()),
          calls_(lowering.arena),
          results_(lowering.arena),
          returnedStates_(lowering.arena),
          ownValues_(lowering.arena),
          readStates_(lowering.arena) {}

    void Run(PhiResolver& resolver) {
        routine_.signature = &signature_;
        signature_.status = McFuncSignature::Status::Subroutine;
        signature_.retAddr = NewRecord(kAddressBytes);
        EmitCalls();
        EmitEntryAndExit();

        // Results are collected over all calls before a call receives one. State destinations go
        // behind the last result, so a result added later would need a slot that a state already
        // holds.
        for (McInst* call : calls_) {
            ForEachCallReturn(*call, [&](McInst* result) { ReturnValue(result); });
        }
        for (McInst* call : calls_) {
            ForEachCallReturn(*call, [&](McInst* result) { ReceiveResult(*call, result); });
            DefineUnreadResults(*call);
        }
        // Phis go before implicit inputs: a phi with one common value becomes a merge that reads
        // the caller's value directly, and PassImplicitInputs then has to bring that value in.
        // PassStates comes last because it needs the finished argument list and the states that
        // PassImplicitInputs has noted.
        PassArguments(resolver);
        PassImplicitInputs();
        PassStates();
        if (signature_.args.Empty()) {
            AfterArguments().Define(arguments_, 0, McDst::Empty());
        }
    }

private:
    McArgRecord* NewRecord(uint32_t size) const {
        return func_.GetArena().New<McArgRecord>(McArgRecord{.tag = 1, .byteSize = size});
    }
    McInst* Marked(McInst* inst) const {
        func_.MarkInst(inst);
        return inst;
    }
    McBuilder AfterArguments() const { return McBuilder::After(arguments_); }
    // Merges and repeated constants go here, while AfterArguments inserts directly behind
    // init_args.
    McBuilder StartOfBody() const { return McBuilder::AfterPseudoOps(routine_.head); }

    void EmitCalls() {
        for (McBlock* site : routine_.callSites) {
            McInst* call = Marked(McBuilder::AtEnd(site).EmitInst(McOp::Call, {McDst::Scalar(kAddressBytes)}));
            call->SetSrcBlockRef(0, routine_.head);
            call->SetSrc1ObjectRef(&signature_);
            if (!routine_.nestedCalls.Empty()) {
                call->flags.Set(McFlag::NestedCall);
                site->Routine()->nestedCalls.PushBack(call);
            }
            // The index in this list is also the index of the call's source in the entry phis,
            // which PassArguments and PassStates rely on.
            calls_.PushBack(call);
        }
    }

    void EmitEntryAndExit() {
        arguments_ = Marked(McBuilder::AtTop(routine_.head).EmitInst(McOp::InitArgs, {}));
        Marked(AfterArguments().EmitInst(McOp::InitRetAddr, {McDst::Scalar(kAddressBytes)}));
        // Starts without sources. ReturnValue appends them in the order of results_, so source i
        // is result i.
        return_ = Marked(McBuilder::AtEnd(routine_.end).EmitInst(McOp::RetValues, {McDst::Empty()}));
    }

    // Results.

    template <typename Visit>
    static void ForEachCallReturn(const McInst& call, Visit visit) {
        // The results stand in the first successor of the calling block. Both visitors may destroy
        // the instruction that they are given.
        for (McInst* inst : call.Block()->GetSucc(0)->Insts()) {
            if (inst->Is(McOp::Callrtn)) {
                visit(inst);
            }
        }
    }

    void ReturnValue(McInst* result) {
        McOperand* value = result->GetSrc(0);
        // An immediate takes no place in the signature; what follows the call reads the constant
        // itself.
        if (result->SrcIsImm(0)) {
            ReplaceByMerge(McBuilder::Before(result), result, result->Src(0));
        } else if (IsPassedInRegisters(result->SrcKind(0)) && !results_.Contains(value)) {
            results_.PushBack(value);
            return_->AppendSrc(value);
            signature_.rets.PushBack(NewRecord(value->size));
        }
    }

    void ReceiveResult(McInst& call, McInst* result) {
        McOperand* value = result->GetSrc(0);
        if (IsPassedInRegisters(result->SrcKind(0))) {
            ReceiveValue(call, kFirstResultDst + results_.IndexOf(value), result);
        } else if (IsState(result->SrcKind(0))) {
            // The state leaves the callee through one term_opnd however many calls return it, but
            // each call gets a destination of its own for it.
            if (!returnedStates_.Contains(value)) {
                returnedStates_.PushBack(value);
                Marked(McBuilder::AtEnd(routine_.end).EmitInst(McOp::TermOpnd, {McDst::Empty()}, {value}));
            }
            // Keeps states behind all results, even those that the call has not defined yet. With
            // three results and just the return address defined, the first state becomes
            // destination 4; the next finds five destinations and becomes destination 5.
            call.SetDstOperand(std::max(kFirstResultDst + results_.Size(), call.NumDsts()), result->GetDst());
            result->RemoveAndDestroy();
        }
    }

    void ReceiveValue(McInst& call, uint32_t index, McInst* result) {
        const McValue value = result->Src(0);
        // The first reader of a whole result gives its own operand to the call and needs no
        // further instruction. A reader of a part, or a second reader, gets a merge from the
        // call's destination.
        if (!HasDst(call, index) && value.offset == 0 && result->GetDst()->size == value.operand->size) {
            call.SetDstOperand(index, result->GetDst());
            result->RemoveAndDestroy();
            return;
        }
        const McValue received = ResultOf(call, index);
        ReplaceByMerge(McBuilder::Before(result), result, received.Slice(value.offset, value.size));
    }

    McOperand* ResultOf(McInst& call, uint32_t index) const {
        if (HasDst(call, index)) {
            return call.Dsts()[index];
        }
        // Nothing has claimed this slot yet, so it gets a new operand like the callee's own value.
        return McBuilder::Before(&call).Define(&call, index, McDst::Like(*results_[index - kFirstResultDst]));
    }

    // The signature lists each result for all calls, so a call whose code does not read one still
    // has to define it.
    void DefineUnreadResults(McInst& call) const {
        for (uint32_t i = 0; i < results_.Size(); ++i) {
            ResultOf(call, kFirstResultDst + i);
        }
    }

    // Arguments.

    // `valueAt` gives the value at a call. Returns the position of the argument.
    template <typename ValueAt>
    uint32_t AddArgument(uint32_t size, ValueAt valueAt) {
        const uint32_t position = signature_.args.Size();
        for (uint32_t i = 0; i < calls_.Size(); ++i) {
            calls_[i]->AssignSrc(kFirstArgumentSrc + position, valueAt(i));
        }
        signature_.args.PushBack(NewRecord(size));
        return position;
    }

    void PassArguments(PhiResolver& resolver) {
        for (McInst* phi : routine_.head->Insts()) {
            if (!phi->IsPhi() || !IsPassedInRegisters(phi->GetDstKind())) {
                continue;
            }
            // A value that is the same at all calls takes no argument for the phi itself. Several
            // phis with the same common value thus share the one argument that PassImplicitInputs
            // may add for it.
            if (const McValue common = resolver.ResolvePhiSource(*phi); common.operand != phi->GetDst()) {
                ReplaceByMerge(StartOfBody(), phi, common);
            } else {
                // Source i of the phi is the value at call i. The phi's operand then becomes a
                // destination of init_args, so the body's readers stay as they are.
                const uint32_t position = AddArgument(phi->GetDst()->size, [&](uint32_t i) { return phi->Src(i); });
                arguments_->SetDstOperand(position, phi->GetDst());
                phi->RemoveAndDestroy();
            }
        }
    }

    // An operand without a defining instruction in a block is not passed. Fixed vector and scalar
    // registers count as well as virtual ones when their definition lies in another routine.
    bool ComesFromCaller(const McOperand* operand) const {
        if (!operand || !operand->def || !operand->def->Block()) {
            return false;
        }
        const bool passable = operand->IsVirtual() || IsState(operand->kind) || operand->Is(Kind::VectorReg) ||
                              operand->Is(Kind::ScalarReg) || operand->Is(Kind::FlatScratch);
        return passable && operand->def->Block()->Routine() != &routine_;
    }

    void PassImplicitInputs() {
        for (McBlock* block = routine_.head; block != routine_.end->Next(); block = block->Next()) {
            for (McInst* inst : block->Insts()) {
                // The phis left at the entry merge values of the call sites; their sources go to
                // the calls in PassStates and are not read in the body.
                if (inst->IsPhi() && block == routine_.head) {
                    continue;
                }
                // This includes the sources of calls in the body. Their callees have been lowered
                // before, so a value that a callee needs from further out already stands there and
                // is brought in like any other.
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    if (ComesFromCaller(inst->GetSrc(i))) {
                        // Only the operand changes: a read of the upper half of the outer value
                        // reads the upper half of the routine's own.
                        inst->ReplaceSrcKeepSlice(i, OwnValueFor(inst->GetSrc(i)));
                    }
                }
            }
        }
    }

    McOperand* OwnValueFor(McOperand* outer) {
        McOperand*& own = ownValues_[outer];
        // An outer value is brought in at its first reader, and later readers share the result, so
        // it takes one argument or one init_opnd.
        if (!own) {
            own = BringIn(outer);
        }
        return own;
    }

    McOperand* BringIn(McOperand* outer) {
        // These keep their kind and number inside the callee and get no record in the signature.
        // PassStates adds them to the calls.
        if (IsState(outer->kind) || outer->Is(Kind::FlatScratch)) {
            readStates_.PushBack(outer);
            return AfterArguments()
                .EmitTo(McDst::Fixed(outer->kind, outer->number, outer->size), McOp::InitOpnd)
                .operand;
        }
        const McInst& def = *outer->def;
        // An undefined value or a constant in a vector register can be made again in the body, so
        // it takes no argument.
        if (outer->IsVectorKind() && (def.Is(McOp::Undefined) || (def.Is(McOp::VMovB32) && def.SrcIsImm(0)))) {
            McBuilder b = StartOfBody();
            return b.Define(b.Insert(def.CloneWithOperands(compiler_)), 0, McDst::Vector(outer->size));
        }
        // A virtual operand keeps its kind, so a lane mask stays one. A value from a fixed
        // register arrives as a vector or scalar of the same size.
        const McDst dst = outer->IsVirtual()      ? McDst::Like(*outer)
                          : outer->IsVectorKind() ? McDst::Vector(outer->size)
                                                  : McDst::Scalar(outer->size);
        // All calls pass the same operand, since the value does not depend on the call site.
        const uint32_t position = AddArgument(outer->size, [&](uint32_t) { return outer; });
        return AfterArguments().Define(arguments_, position, dst);
    }

    // They follow all arguments.
    void PassStates() {
        // States that the body reads directly come first, then those merged by entry phis, in the
        // same order at each call.
        for (McOperand* state : readStates_) {
            for (McInst* call : calls_) {
                call->AppendSrc(state);
            }
        }
        for (McInst* phi : routine_.head->Insts()) {
            if (phi->IsPhi() && IsState(phi->GetDstKind())) {
                for (uint32_t i = 0; i < calls_.Size(); ++i) {
                    calls_[i]->AppendSrc(phi->Src(i));
                }
                // init_opnd takes over the phi's operand, so readers of the state in the body need
                // no change.
                AfterArguments().EmitInst(McOp::InitOpnd, {})->SetDstOperand(0, phi->GetDst());
                phi->RemoveAndDestroy();
            }
        }
    }

    ScCompiler& compiler_;
    McFunc& func_;
    McRoutine& routine_;
    McFuncSignature& signature_;
    ArenaVector<McInst*> calls_;  // In the order of the call sites.
    McInst* arguments_ = nullptr;
    McInst* return_ = nullptr;
    ArenaVector<McOperand*> results_;
    // States that already have their term_opnd.
    ArenaVector<McOperand*> returnedStates_;
    ArenaUnorderedMap<const McOperand*, McOperand*> ownValues_;  // What stands for each value of a caller.
    // In the order in which the body first reads them.
    ArenaVector<McOperand*> readStates_;
};

// What a callee takes from its callers its own caller must take too, so callees go first.
void OrderCalleesFirst(McRoutine* routine, ArenaVector<McRoutine*>& order) {
    // The main routine has no callers to lower. A marked routine is already in the order or is
    // still being walked.
    if (routine->isMain || routine->head->IsMarkCurrent()) {
        return;
    }
    // Marked before its callees are visited, so a cycle of calls does not recurse without end.
    routine->head->Mark();
    for (McBlock* block = routine->head; block != routine->end->Next(); block = block->Next()) {
        if (block->Callee()) {
            OrderCalleesFirst(block->Callee(), order);
        }
    }
    order.PushBack(routine);
}

}  // namespace

void LowerSubroutines(HwStageLowering& lowering) {
    McFunc& func = lowering.Func();
    ArenaVector<McRoutine*> order(lowering.arena);
    // Starts a new set of marks, so that those of earlier walks do not count as visits.
    func.NextEpoch();
    for (McRoutine* routine : func.routines | std::views::reverse) {
        OrderCalleesFirst(routine, order);
    }
    // Shared by all routines, so a caller's entry phi that was resolved for its callee need not be
    // worked out again.
    PhiResolver resolver(lowering.arena);
    // Callees first also lets the resolver look through the register phis at their callers'
    // entries, which are gone once a caller has been lowered.
    for (McRoutine* routine : order) {
        SubroutineLowering(lowering, *routine).Run(resolver);
    }
}

}  // namespace yub::sc
