/*
 * Gives a test a machine function to fill by hand while a compile is running, and a count of the
 * opcodes that end up in it. The function is a straight line from entry through body to exit, and
 * those three blocks form its main routine. Input puts definitions in the entry block, and the
 * ready-made builder starts at the end of the body, which the entry dominates.
 */
#pragma once

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/debug/verify_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::test {

// How many instructions of the function have the opcode.
inline size_t CountInsts(const sc::McFunc& func, sc::McOp opcode) {
    size_t count = 0;
    for (sc::McBlock* block : func.Blocks()) {
        for (sc::McInst* inst : block->Insts()) {
            count += inst->Is(opcode) ? 1 : 0;
        }
    }
    return count;
}

// A running compile whose machine function is a main program of three empty blocks in a row.
class McProgram : public RunningCompile {
public:
    explicit McProgram(uint32_t generation = 15, sc::ShaderStage stage = sc::ShaderStage::Compute)
        : RunningCompile(generation, stage) {
        compiler.backEnd.function = &func;
        compiler.backEnd.hwInfo = &isa;
        compiler.backEnd.layout = sc::ShaderRegLayout::Create(compiler);
        entry->AddEdge(body);
        body->AddEdge(exit);
        // In a straight chain the immediate dominator of a block is its only predecessor, so these
        // parents match the two edges above.
        body->SetDomParent(entry);
        exit->SetDomParent(body);
        main->isMain = true;
        entry->region = body->region = exit->region = main;
        func.routines.PushBack(main);
    }

    sc::McInst* Create(sc::McOp opcode) { return CreateMcInst(compiler, opcode); }
    // A value that the entry block defines.
    sc::McValue Input(const sc::McDst& dst = sc::McDst::Vector()) {
        return sc::McBuilder::AtEnd(entry).EmitTo(dst, sc::McOp::InitOpnd);
    }

    // These initialisers run in the order of declaration, after the base class has begun the
    // compile and before the constructor's body, so func comes before the blocks, the routine and
    // the builder made from it.
    sc::McFunc& func = *compiler.GetFunctionArena().New<sc::McFunc>(compiler);
    sc::McHwInfo& isa = *compiler.GetFunctionArena().New<sc::McHwInfo>(compiler);
    sc::McBlock* entry = func.AppendBlock();
    sc::McBlock* body = func.AppendBlock();
    sc::McBlock* exit = func.AppendBlock();
    sc::McRoutine* main = func.GetArena().New<sc::McRoutine>(entry, exit);
    sc::McBuilder b = sc::McBuilder::AtEnd(body);
};

}  // namespace yub::test
