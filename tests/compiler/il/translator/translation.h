/*
 * Runs IL through the front half of the compiler, so that a test can look at the IR that comes
 * out. Two constructors assemble lines into program words and hand them to the third, which sets
 * up the host, begins the compile and translates under the compiler's guard. What the guard
 * returns is kept in `status`; a test checks it before reading blocks through Cfg or Find.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "compiler/il/translator.h"
#include "compiler/ir/debug/verify_ir.h"
#include "tests/compiler/il/reader/il_program.h"

namespace yub::test {

// IL lines translated into IR, which lives as long as the object and has passed the verifier if the status is Ok.
class Translation {
public:
    // The span points into the temporary that IlProgram returns. It lives until the constructor
    // delegated to is done, so nothing may hold on to the words after that.
    explicit Translation(const IlLines& lines, sc::ShaderStage stage = sc::ShaderStage::Compute,
                         std::initializer_list<sc::Option> options = {}, uint32_t generation = 15)
        : Translation(std::span<const uint32_t>(IlProgram(lines)), stage, options, {}, {}, generation) {}

    // `prepare` fills in what the client hands over beside the program; `begun` sees the compiler once the compile has
    // begun, before the translation.
    Translation(const IlLines& lines, sc::ShaderStage stage, const std::function<void(sc::ScCompileInput&)>& prepare)
        : Translation(std::span<const uint32_t>(IlProgram(lines)), stage, {}, {}, prepare) {}

    // The hooks run in a fixed order: `prepare` before the compile begins, `begun` after the
    // options are set, and `translating` with the finished translator just before it runs.
    Translation(std::span<const uint32_t> program, sc::ShaderStage stage, std::initializer_list<sc::Option> options,
                FlagSet<sc::ShaderFlag> flags = {}, const std::function<void(sc::ScCompileInput&)>& prepare = {},
                uint32_t generation = 15, const std::function<void(sc::ScCompiler&)>& begun = {},
                const std::function<void(sc::IlTranslator&)>& translating = {})
        : host_(generation, stage) {
        // Flags and input have to be in place before Begin, which starts the compile from this
        // host.
        host_.hwInfo.flags |= flags;
        if (prepare) {
            prepare(host_.input);
        }
        sc::ScCompiler& compiler = host_.Begin();
        for (sc::Option option : options) {
            compiler.SetEnabledFlag(option);
        }
        if (begun) {
            begun(compiler);
        }
        // Set after `begun`, so a value that this hook gives it does not last.
        compiler.AttemptRow().inlineCalls = true;
        // Reader and translator live only inside the guarded call; what outlasts it is the graph
        // that the compiler owns.
        status = compiler.RunGuarded([&] {
            compiler.GetCfg().Initialize();
            sc::IlReader reader(compiler, program);
            sc::IlTranslator translator(compiler, reader);
            if (translating) {
                translating(translator);
            }
            translator.Translate();
        });
        if (status == sc::ScStatus::Ok) {
            // A fault found here fails the test but leaves `status` at Ok, and the constructor
            // goes on.
            EXPECT_EQ(sc::VerifyIr(Cfg()), "");
        }
    }

    // Gives a mutable graph even from a const object, so that tests can run passes on a
    // translation they hold as const.
    sc::ScCfg& Cfg() const { return host_.compiler.GetCfg(); }

    // The result follows the block list and, within a block, the order of instructions, so tests
    // may index it by program order.
    std::vector<const sc::ScInst*> Find(sc::IrOp opcode) const {
        std::vector<const sc::ScInst*> found;
        for (const sc::ScBlock* block : Cfg().Blocks()) {
            for (const sc::ScInst* inst : block->Insts()) {
                if (inst->Is(opcode)) {
                    found.push_back(inst);
                }
            }
        }
        return found;
    }

    sc::ScStatus status;

private:
    TestCompiler host_;
};

}  // namespace yub::test
