/*
 * Gives a test a running compile with a small graph to put instructions in. The constructor
 * initialises the graph and links entry, body and exit; the helpers then add blocks, values and
 * moves to it. A move names its operands by kind and number until BindOperands is called.
 */
#pragma once

#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {

// A program as the translation has it, entry -> body -> exit, whose operands name values.
struct ValueProgram {
    explicit ValueProgram(ShaderStage stage = ShaderStage::Compute, uint32_t generation = 15)
        : compile(generation, stage) {
        cfg.Initialize();
        body = NewBlock();
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    ScBlock* Place(ScBlock* block) {
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }
    // The new block has no edges yet; the caller adds them.
    ScBlock* NewBlock() { return Place(ScBlock::Create(&compiler)); }
    ScOperand* Value(OperandKind kind, int32_t number = 0) { return cfg.valueTable->GetOrCreate(kind, number); }

    // A move in the body that is not bound yet.
    ScInst* Move(ValueKey dst = {}, WriteMask mask = kWriteAll, ValueKey src = {OperandKind::Temp, 1}) {
        ScInst* move = ScInst::Create(IrOp::Mov, &compiler);
        move->SetOperandNumKind(0, dst.number, dst.kind);
        move->SetOperandNumKind(1, src.number, src.kind);
        move->writeMask = mask;
        body->AppendInst(move);
        return move;
    }
    ScInst* BoundMove(ValueKey dst, WriteMask mask = kWriteAll, ValueKey src = {OperandKind::Temp, 1}) {
        ScInst* move = Move(dst, mask, src);
        move->BindOperands();
        return move;
    }

    // Has to stay ahead of the two references, since members are initialised in the order of their
    // declaration and each reference is taken from the one before.
    test::RunningCompile compile;
    ScCompiler& compiler = compile.compiler;
    ScCfg& cfg = compiler.GetCfg();
    ScBlock* body = nullptr;
};

}  // namespace yub::sc
