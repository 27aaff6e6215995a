// The values that spill code may compute again where they are read instead of storing and reloading them: loads of
// one fixed element of an array that nothing writes, and ALU operations on literals and on such values, a bounded
// number of levels deep. They carry the keep-in-register mark, which the spill code reads.

#include <set>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

// A source that reads a literal which the instruction can name again anywhere.
bool ReadsLiteral(const ScInst& inst, int s) {
    const OperandKind kind = inst.SrcKind(s);
    if (kind != OperandKind::Literal && kind != OperandKind::InlineConst) {
        return false;
    }
    const ScInst* def = inst.GetOperandDef(s);
    return def && def->IsLiteralDef();
}

bool ReadsLiteralChannel0(const ScInst& inst, int s) {
    const ScInst* def = inst.GetOperandDef(s);
    return ReadsLiteral(inst, s) && def->IsLiteralChannel(0);
}

// The arrays some instruction writes, by destination kind and number.
using ArrayKey = std::pair<OperandKind, int32_t>;

std::set<ArrayKey> WrittenArrays(ScCfg& cfg) {
    std::set<ArrayKey> written;
    for (ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->Is(IrOp::StoreIndexed)) {
                written.insert({inst->DstKind(), inst->DstNumber()});
            }
        }
    }
    return written;
}

// An element read again later finds the same value only when nothing writes the array in between.
bool ReadsUnwrittenArray(const ScInst& load, const std::set<ArrayKey>& written) {
    const ScInst* array = load.GetOperandDef(1);
    return array && !written.contains({array->DstKind(), array->DstNumber()});
}

bool KeepInRegister(int depth, ScInst& inst, ScCompiler& compiler, const std::set<ArrayKey>& written) {
    if (depth >= compiler.Limits().rematerialisationDepth) {
        return false;
    }
    if (!inst.IsLinked() || !HasAllocatableDst(inst) || inst.DstKind() != OperandKind::Temp ||
        inst.HasFlag(InstFlag::FixedRegister) || inst.HasFlag(InstFlag::Pseudo) || inst.IsPhi()) {
        return false;
    }
    if (inst.Is(IrOp::LoadIndexed) && !inst.HasFlag(InstFlag::Reload)) {
        return inst.srcCount >= 2 && ReadsLiteralChannel0(inst, 2) && ReadsUnwrittenArray(inst, written);
    }
    if (inst.Is(IrOp::LoadConstant)) {
        if (!inst.IsAddressFormInKeptRegister()) {
            return false;
        }
        inst.SetFlag(InstFlag::Rematerializable);
        return true;
    }
    if (!inst.HasOpFlag(OpFlag::Alu) ||
        inst.HasOpFlag(OpFlag::Kill, OpFlag::Timer, OpFlag::Exclusive, OpFlag::ChainConsumer, OpFlag::Fetch)) {
        return false;
    }
    for (int s = 1; s <= inst.NumUntiedSrcs(); ++s) {
        ScInst* def = inst.GetOperandDef(s);
        if (IsConstantKind(inst.SrcKind(s)) || HasKindFlag(inst.SrcKind(s), KindFlag::Uniform)) {
            // Constants other than literals are read through windows that a later clause need not have.
            if (!ReadsLiteral(inst, s)) {
                return false;
            }
            continue;
        }
        // The value read must itself be computed again where the copy goes, so that no register has to last
        // longer than before; a value of no register is not read again at all.
        if (!def || !HasAllocatableDst(*def) || inst.HasFlag(InstFlag::PhiCopy) ||
            !KeepInRegister(depth + 1, *def, compiler, written)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ScInst::IsAddressFormInKeptRegister() const {
    if (srcCount < 3 || !ReadsLiteral(*this, 2)) {
        return false;
    }
    const int inUse = NumSrcs() + HasTiedSrc();
    if (inUse >= srcCount) {
        return false;
    }
    if (ReadsLiteral(*this, 3)) {
        return true;
    }
    const ScInst* third = GetOperandDef(3);
    return third && third->srcCount >= 2 && ReadsLiteral(*third, 2);
}

bool ScInst::KeepInRegisterTest(int depth, ScInst& inst, ScCompiler& compiler) {
    return KeepInRegister(depth, inst, compiler, WrittenArrays(*inst.Cfg()));
}

void ScCfg::MarkKeepInRegisterInsts() {
    const std::set<ArrayKey> written = WrittenArrays(*this);
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (KeepInRegister(0, *inst, compiler, written)) {
                inst->SetFlag(InstFlag::Rematerializable);
            }
        }
    }
}

}  // namespace yub::sc
