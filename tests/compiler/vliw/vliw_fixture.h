#pragma once

#include <gtest/gtest.h>

#include <bit>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {

// A compile on a VLIW generation, with makers of the values an ALU group reads.
class VliwFixture {
public:
    explicit VliwFixture(uint32_t generation = 5, ShaderStage stage = ShaderStage::Compute)
        : compile(generation, stage), compiler(&compile.compiler) {
        // The tests write their instructions with the registers they mean: the numbers name registers until an
        // allocation assigns them.
        compiler->SetAllocationMode(kNumbersNameRegistersMode);
    }

    VliwTarget& Target() { return static_cast<VliwTarget&>(compiler->Target()); }

    // Makes the container a translated program of one block between entry and exit; returns the block.
    ScBlock* OneBlockProgram() {
        ScCfg& cfg = compiler->GetCfg();
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        ScBlock* block = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        ScBlock::AddEdge(cfg.entryBlock, block);
        ScBlock::AddEdge(block, cfg.exitBlock);
        return block;
    }
    VliwAluGroupChecker& Checker() { return Target().GroupChecker(); }

    // A value in a register.
    ScInst* Reg() {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetFreshTempDst();
        return inst;
    }
    // A value of an operand kind that the shader cannot know, such as a constant register.
    ScInst* OfKind(OperandKind kind, int32_t number) {
        ScInst* inst = ScInst::Create(IrOp::Mov, compiler);
        inst->SetOperandNumKind(0, number, kind);
        return inst;
    }
    ScInst* ConstReg(int32_t number) { return OfKind(OperandKind::FloatConst, number); }
    ScInst* Literal(uint32_t bits, LiteralType type = LiteralType::Float, OperandKind kind = OperandKind::Literal) {
        ScInst* inst = ScInst::Create(IrOp::Literal, compiler);
        inst->SetOperandNumKind(0, static_cast<int32_t>(inst->id), kind);
        for (int c = 0; c < 4; ++c) {
            inst->EditPayload().literal.Set(c, {type, bits});
        }
        return inst;
    }
    ScInst* FloatLiteral(float value) { return Literal(std::bit_cast<uint32_t>(value)); }
    // A constant register whose value is known.
    ScInst* KnownConst(int32_t number, float value) {
        ScInst* inst = Literal(std::bit_cast<uint32_t>(value), LiteralType::Float, OperandKind::FloatConst);
        inst->SetOperandNumKind(0, number, OperandKind::FloatConst);
        return inst;
    }

    struct Src {
        ScInst* def;
        Swizzle swizzle = kIdentitySwizzle;
    };
    ScInst* Op(IrOp opcode, WriteMask mask, std::initializer_list<Src> srcs) {
        ScInst* inst = ScInst::Create(opcode, compiler);
        inst->SetFreshTempDst();
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = mask;
        int index = 0;
        for (const Src& src : srcs) {
            inst->SetOperandDef(++index, src.def);
            inst->SetOperandNumKind(index, src.def->DstNumber(), src.def->DstKind());
            inst->SetSrcSwizzle(index, src.swizzle);
        }
        inst->srcCount = std::max(inst->srcCount, index);
        // As the translation leaves them: the components of channels that are not written are not read.
        if (inst->opInfo->GetCategory() == OpCategory::PerChannel) {
            inst->ClearUnreadSrcComponents();
        }
        return inst;
    }

    // A read of constant `n` through the window of `bank` that holds 16 constants of `buffer` from `first`.
    ScInst* WindowRead(int32_t bank, int32_t buffer, int32_t first, int32_t n, ScInst* index = nullptr) {
        ScInst* source = index;
        if (!source) {
            source = ScInst::Create(IrOp::Mov, compiler);
            source->SetOperandNumKind(0, buffer, OperandKind::ConstBuffer);
        }
        ScInst* lock = ScInst::Create(IrOp::DeclareResource, compiler);
        lock->SetOperandNumKind(0, bank, OperandKind::ConstCacheBank);
        lock->dstIndex = first;
        lock->EditPayload().immediate = 16;
        lock->SetOperandDef(1, source);
        lock->srcCount = 1;
        ScInst* read = ScInst::Create(IrOp::Project, compiler);
        read->SetOperandNumKind(0, 0, OperandKind::ConstCache);
        read->dstIndex = n;
        read->SetOperandDef(1, lock);
        read->srcCount = 1;
        return read;
    }

    test::RunningCompile compile;
    ScCompiler* compiler;
};

}  // namespace yub::sc
