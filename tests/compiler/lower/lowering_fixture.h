/*
 * Builds small control-flow graphs by hand for the lowering tests and brings the hardware-stage
 * lowering up on them. Blocks go in before the exit, instructions go into the block added last,
 * and SetUp closes the graph, creates the lowering and points it at the entry block. So the graph
 * must be finished before SetUp, and the lowering pointer is null until then.
 */
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/debug/verify_mc.h"
#include "compiler/mc/target/mc_target.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {

// A program in SSA form that is built by hand, block after block, and then handed to the lowering.
class HandMadeShader : public test::RunningCompile {
public:
    explicit HandMadeShader(ShaderStage stage, uint32_t generation = 15, uint32_t level = 0)
        : RunningCompile(generation, stage, level) {
        cfg.Initialize();
        // The graph is declared translated and in SSA form with linked definitions, so a test has
        // to name each source by its defining instruction, as Emit does.
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        hwInfo.userDataFlags = UserDataFlag::DescriptorLayout;
        last = cfg.entryBlock;
    }

    // Puts a block before the exit, with edges from `preds`.
    template <typename Block>
    Block* Add(Block* block, std::initializer_list<ScBlock*> preds) {
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        for (ScBlock* pred : preds) {
            ScBlock::AddEdge(pred, block);
        }
        last = block;
        return block;
    }

    ScInst* Emit(IrOp opcode, std::initializer_list<ScInst*> srcs = {}) {
        ScInst* inst = ScInst::Create(opcode, &compiler);
        inst->SetFreshTempDst();
        int index = 0;
        for (ScInst* def : srcs) {
            // The pre-increment starts the sources at operand 1; operand 0 is the destination
            // slot, which Literal retags.
            inst->ReplaceOperandDef(++index, def);
        }
        last->AppendInst(inst);
        return inst;
    }

    ScInst* Literal(uint32_t value) {
        ScInst* literal = Emit(IrOp::Literal);
        literal->SetOperandNumKind(0, -1, OperandKind::Literal);
        for (int c : kAllChannels) {
            literal->EditPayload().literal.Set(c, LiteralComponent::Int(value));
        }
        return literal;
    }

    // Ends the program and runs the set-up. The entry block is then the current one.
    ScStatus SetUp() {
        // The exit gets its edge from the last block added, so add that block before this call.
        ScBlock::AddEdge(last, cfg.exitBlock);
        lowering = compiler.GetPassArena().New<HwStageLowering>(compiler);
        return compiler.RunGuarded([&] {
            lowering->SetupStage();
            lowering->currentBlock = Func().EntryBlock();
        });
    }

    McFunc& Func() const { return compiler.GetMcFunc(); }
    McShaderFacts& Facts() const { return compiler.Target().AsMachine().shader; }
    template <typename T = ShaderRegLayout>
    T& Layout() const {
        // The cast is unchecked: T has to be the layout type that the chosen stage really has.
        return static_cast<T&>(compiler.GetLayout());
    }

    // The base class is constructed before this initializer runs, so the compiler already exists.
    ScCfg& cfg = compiler.GetCfg();
    ScBlock* last = nullptr;
    HwStageLowering* lowering = nullptr;
};

inline std::vector<McInst*> InstsOf(const McBlock* block, McOp opcode) {
    std::vector<McInst*> found;
    for (McInst* inst : block->Insts()) {
        if (inst->Is(opcode)) {
            found.push_back(inst);
        }
    }
    return found;
}

inline UserDataEntry Entry(UserDataKind kind, uint32_t key, uint32_t offset, uint32_t size, uint32_t parent = 0,
                           uint32_t rangeId = 0) {
    return {kind, key, offset, UserDataEntry::kSize(size) | UserDataEntry::kParent(parent), rangeId};
}

}  // namespace yub::sc
