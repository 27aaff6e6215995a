// Makes each call agree with its callee about register files: an argument of another kind than the callee's formal is
// copied into a fresh register of the formal's kind right before the call, and a result of another kind than the
// value the callee returns is received in a fresh register of that kind and copied at the top of the block after the
// call. A returned constant is first put in a scalar register at the callee's end.

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/calls/call_lowering.h"

namespace yub::sc {
namespace {

constexpr uint32_t kFirstArgumentSrc = 2;
constexpr uint32_t kFirstResultDst = 1;

// The copy of `size` bytes into a register of `kind`; a wide value is copied by a merge of one part.
McOp CopyOpcode(uint32_t size, McOperandKind kind) {
    const bool oneDword = (size + 3) / 4 == 1;
    if (size > 8) {
        return McOp::Merge;
    }
    // Any scalar kind: a vector move cannot write a scalar register.
    if (IsScalarKind(kind) || kind == McOperandKind::VirtualM0 || kind == McOperandKind::Immediate) {
        return oneDword ? McOp::SMovB32 : McOp::SMovB64;
    }
    return oneDword ? McOp::VMovB32 : McOp::VMovB64;
}

class CallCopies {
public:
    explicit CallCopies(ScCompiler& compiler) : compiler_(compiler) {}

    void CopyArgument(McInst& call, uint32_t i, const McOperand& formal) const {
        const uint32_t src = kFirstArgumentSrc + i;
        if (call.SrcKind(src) == formal.kind) {
            return;
        }
        McInst* copy = CreateMcInst(compiler_, CopyOpcode(formal.size, formal.kind));
        copy->CopySrcFrom(0, call, src);
        NewReg(*copy, formal.kind, call.GetSrcAccessSize(src));
        McBuilder::Before(&call).Insert(copy);
        call.AssignSrc(src, McValue(copy->GetDst()));
    }

    void CopyResult(McInst& call, uint32_t j, McInst& retValues) const {
        const uint32_t dst = kFirstResultDst + j;
        McOperand* received = call.NumDsts() > dst ? call.Dsts()[dst] : nullptr;
        const uint32_t size = retValues.GetSrcAccessSize(j);
        if (!received || received->kind == retValues.SrcKind(j)) {
            return;
        }
        McOp opcode = CopyOpcode(size, retValues.SrcKind(j));
        if (retValues.SrcIsImm(j)) {
            McInst* constant = CreateMcInst(compiler_, opcode);
            constant->CopySrcFrom(0, retValues, j);
            NewReg(*constant, McOperandKind::VirtualScalar, size);
            McBuilder::BeforeExitOps(retValues.Block()).Insert(constant);
            retValues.AssignSrc(j, McValue(constant->GetDst()));
        }
        if (received->kind == McOperandKind::VirtualVector && size <= 8) {
            opcode = (size + 3) / 4 == 1 ? McOp::VMovB32 : McOp::VMovB64;
        }
        McInst* copy = CreateMcInst(compiler_, opcode);
        copy->SetDstOperand(0, received);
        McOperand* fresh = NewReg(call, retValues.SrcKind(j), size, dst);
        copy->AssignSrc(0, McValue(fresh));
        McBuilder::AfterPseudoOps(call.Block()->GetSucc(0)).Insert(copy);
    }

private:
    McOperand* NewReg(McInst& inst, McOperandKind kind, uint32_t size, uint32_t i = 0) const {
        return inst.SetDst(i, kind, NewRegNumber(compiler_, kind), size);
    }

    ScCompiler& compiler_;
};

}  // namespace

void CallLowering::InsertCallCopies() {
    const CallCopies copies(compiler_);
    for (McRoutine* routine : func_.routines) {
        const McFuncSignature* signature = routine->signature;
        if (!signature || routine->callSites.Empty()) {
            continue;
        }
        const McPrologueInsts prologue = McFunc::FindPrologueInsts(*routine);
        const ArenaVector<McBlock*> sites = routine->callSites;
        for (McBlock* site : sites) {
            McInst& call = *site->LastInst();
            for (uint32_t i = 0;
                 prologue.initArgs && i < std::min(signature->args.Size(), prologue.initArgs->NumDsts()); ++i) {
                copies.CopyArgument(call, i, *prologue.initArgs->Dsts()[i]);
            }
            for (uint32_t j = 0; prologue.retValues && j < signature->rets.Size(); ++j) {
                copies.CopyResult(call, j, *prologue.retValues);
            }
        }
    }
}

}  // namespace yub::sc
