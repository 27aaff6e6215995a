/*
 * Emits instructions at the end of the entry block in call order, entering each in the definition
 * and use lists of its values, and declares a hardware register once, remembering it in pRegDecl.
 */
#include "compiler/ir/values/entry_builder.h"

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {

ScInst* EntryBuilder::Emit(IrOp opcode, ScOperand* dst, WriteMask mask, std::initializer_list<EntrySrc> srcs) {
    ScInst* inst = ScInst::Create(opcode, &cfg_.compiler);
    inst->SetDst(dst);
    inst->writeMask = mask;
    dst->AddRef(inst);
    int index = 0;
    // Sources are numbered from 1, so the index is raised before its first use. A literal has no
    // user list to enter.
    for (const EntrySrc& src : srcs) {
        inst->SetSrcSwizzle(++index, src.swizzle);
        if (src.value) {
            inst->SetOperand(index, src.value);
            src.value->AddUser(index, inst);
        } else {
            inst->SetSrcLiteral(index, {src.literal, src.literal, src.literal, src.literal});
        }
    }
    cfg_.entryBlock->AppendInst(inst);
    return inst;
}

ScOperand* EntryBuilder::PhysicalReg(int32_t reg) {
    if (ScInst* declaration = NewPhysicalRegDecl(reg)) {
        cfg_.entryBlock->PrependInst(declaration);
    }
    return cfg_.pRegDecl[reg]->GetDst();
}

// A caller that gets a declaration must place it in the block itself, because the next call for
// the register returns null.
ScInst* EntryBuilder::NewPhysicalRegDecl(int32_t reg) {
    if (cfg_.pRegDecl.ValueAt(reg)) {
        return nullptr;
    }
    ScOperand* value = cfg_.valueTable->GetOrCreate(OperandKind::PhysicalReg, reg);
    ScInst* declaration = ScInst::Create(IrOp::SystemValue, &cfg_.compiler);
    declaration->SetDst(value);
    value->AddRef(declaration);
    return cfg_.pRegDecl.At(reg) = declaration;
}

}  // namespace yub::sc
