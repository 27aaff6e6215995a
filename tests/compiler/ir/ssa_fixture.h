/*
 * Builds a small SSA control flow graph inside a running test compiler and lets a test grow it.
 * Emit and the helpers on top of it append to body, the current block, while AddDiamond ends that
 * block and moves body on to the footer. Faults runs the IR verifier over the result.
 */
#pragma once

#include <gtest/gtest.h>

#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {

// A program in SSA form with user lists, entry -> body -> exit, to which a test adds instructions.
class SsaTest : public testing::Test {
protected:
    SsaTest() {
        // Has to come first, because NewBlock inserts before cfg.exitBlock.
        cfg.Initialize();
        body = NewBlock();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked, CfgFlag::UseListsKept});
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    // Sets the position in block order only; the caller adds the edges.
    ScBlock* Place(ScBlock* block) {
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }
    ScBlock* NewBlock() { return Place(ScBlock::Create(compiler)); }

    ScInst* Make(IrOp opcode, std::initializer_list<ScInst*> srcs, WriteMask mask = kWriteAll) {
        ScInst* inst = ScInst::Create(opcode, compiler);
        inst->SetFreshTempDst();
        inst->writeMask = mask;
        int index = 0;
        for (ScInst* def : srcs) {
            // Sources are numbered from 1, so two of them fill operands 1 and 2.
            inst->ReplaceOperandDef(++index, def);
        }
        // Raises the count when more sources were passed than the instruction starts with, and
        // never lowers it.
        inst->srcCount = std::max(inst->srcCount, index);
        return inst;
    }
    ScInst* Emit(IrOp opcode, std::initializer_list<ScInst*> srcs, WriteMask mask = kWriteAll) {
        ScInst* inst = Make(opcode, srcs, mask);
        body->AppendInst(inst);
        return inst;
    }
    ScInst* Input() { return Emit(IrOp::SystemValue, {}); }
    ScInst* Literal(LiteralComponent value) {
        ScInst* literal = Emit(IrOp::Literal, {});
        for (int c : kAllChannels) {
            literal->EditPayload().literal.Set(c, value);
        }
        return literal;
    }
    // Keeps `def` alive.
    ScInst* Sink(ScInst* def) {
        ScInst* sink = Emit(IrOp::Mov, {def});
        sink->MakeRoot();
        return sink;
    }

    // Ends the body with an IF whose arms are empty, and continues in its footer.
    ScIfHeader* AddDiamond(ScInst* cond) {
        ScIfHeader* header = ScIfHeader::Create(cond, nullptr, nullptr, compiler);
        Place(header);
        Place(header->thenArm);
        // Made between the two Place calls so that the block order is header, then arm, else arm,
        // footer, exit.
        header->elseArm = NewBlock();
        Place(header->footer);
        // Needs body to lead to the exit, which holds after the constructor and again after each
        // call, so diamonds can be chained.
        body->RedirectSucc(cfg.exitBlock, header);
        ScBlock::AddEdge(header, header->elseArm);
        ScBlock::AddEdge(header->thenArm, header->footer);
        ScBlock::AddEdge(header->elseArm, header->footer);
        ScBlock::AddEdge(header->footer, cfg.exitBlock);
        body = header->footer;
        return header;
    }

    std::string Faults() const { return VerifyIr(cfg, UseCountCheck::Exact); }

    // Declaration order matters: compiler points into compile, and cfg is reached through
    // compiler.
    test::RunningCompile compile;
    ScCompiler* compiler = &compile.compiler;
    ScCfg& cfg = compiler->GetCfg();
    ScBlock* body = nullptr;
};

}  // namespace yub::sc
