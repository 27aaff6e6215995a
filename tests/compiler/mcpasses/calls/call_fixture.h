#pragma once

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/calls/call_lowering.h"
#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {

// A main program whose middle block calls a subroutine of two blocks, in the form the lowering leaves: the call names
// the callee's entry and signature, the callee takes its values from init_args and hands its results to ret_values.
// Arguments and results are added in pairs of the callee's and the caller's operand.
class CallProgram : public AllocatedProgram {
public:
    explicit CallProgram(const McDst& returnAddress = McDst::Scalar(8), uint32_t generation = 15)
        : AllocatedProgram(generation) {
        subHead->region = subEnd->region = sub;
        subHead->AddEdge(subEnd);
        subEnd->SetDomParent(subHead);
        func.routines.PushBack(sub);
        sub->signature = signature;
        signature->status = McFuncSignature::Status::Subroutine;
        signature->retAddr = NewRecord(8);
        func.hasCalls = true;

        initArgs = McBuilder::AtTop(subHead).EmitInst(InitArgs, {});
        initRetAddr = McBuilder::After(initArgs).EmitInst(InitRetAddr, {returnAddress});
        retValues = McBuilder::AtEnd(subEnd).EmitInst(RetValues, {McDst::Empty()});
        call = McBuilder::AtEnd(body).EmitInst(Call, {returnAddress});
        call->SetSrcBlockRef(0, subHead);
        call->SetSrc1ObjectRef(signature);
        body->LinkCallSite(sub);
    }

    // The callee's formal, defined by init_args, and the value that the call passes.
    McOperand* AddArgument(const McDst& formal, const McValue& actual) {
        const uint32_t i = signature->args.Size();
        signature->args.PushBack(NewRecord(formal.size));
        call->AssignSrc(2 + i, actual);
        return McBuilder::After(initArgs).Define(initArgs, i, formal);
    }
    // The value that the callee returns, and the caller's result, defined by the call.
    McOperand* AddResult(const McValue& returned, const McDst& received) {
        const uint32_t j = signature->rets.Size();
        signature->rets.PushBack(NewRecord(returned.size));
        retValues->AssignSrc(j, returned);
        McDst sized = received;
        sized.size = sized.size ? sized.size : returned.size;
        return McBuilder::Before(call).Define(call, 1 + j, sized);
    }

    McStackObject& ObjectOf(const McOperand* ref) const {
        EXPECT_TRUE(ref && ref->Is(McOperandKind::StackObject));
        return *func.stackObjects[static_cast<uint32_t>(ref->number)];
    }
    // What the main program and the subroutine need of scratch memory in stack mode.
    void SetUpScratch(const McDst& descriptor = McDst::Scalar(16), const McDst& waveOffset = McDst::Scalar(4)) {
        func.SetScratchRsrcInst(Input(descriptor).Def());
        func.SetScratchOffsetInst(Input(waveOffset).Def());
    }
    // As if the option had been on when the function was made.
    void StackMode(bool narrow = false) {
        compiler.SetEnabledFlag(Option::CallStack);
        func.noStackFrame = false;
        if (narrow) {
            compiler.SetEnabledFlag(Option::NarrowCalls);
        }
    }

    McBlock* subHead = func.AppendBlock();
    McBlock* subEnd = func.AppendBlock();
    McRoutine* sub = func.GetArena().New<McRoutine>(subHead, subEnd);
    McFuncSignature* signature = func.NewSignature();
    McInst* initArgs;
    McInst* initRetAddr;
    McInst* retValues;
    McInst* call;

private:
    McArgRecord* NewRecord(uint32_t size) {
        return func.GetArena().New<McArgRecord>(McArgRecord{.tag = 1, .byteSize = size});
    }
};

// The instructions of a block, by opcode.
inline std::vector<McOp> Opcodes(const McBlock* block) {
    std::vector<McOp> opcodes;
    for (const McInst* inst : block->Insts()) {
        opcodes.push_back(inst->Opcode());
    }
    return opcodes;
}

}  // namespace yub::test
