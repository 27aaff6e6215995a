// The dispatch barrier of a sync with an ordered count, compiled to machine code.

#include <gtest/gtest.h>

#include <regex>

#include "sim/gpu/isa/disassembler.h"
#include "tests/compiler/il/reader/il_program.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// The barrier waits on counter 0 of the global data share for a count of waves that it takes in a vector register,
// with m0 cleared: the declared threads of the dispatch in waves of 64, else all the waves the chip can hold (10 on
// each of 128 SIMDs in each of the test client's 2 engines).
TEST(GwsLowering, DispatchBarrierTakesItsWaveCount) {
    IlInstruction sync(IlOp::Sync);
    sync.Set(il::inst::kControl,
             (il::sync::kThreads.kMask | il::sync::kOrderedCount.kMask) >> il::inst::kControl.kFirst);
    const struct {
        int32_t threads;
        const char* count;
    } cases[] = {{1024, "16"}, {-1, "0xa00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        test::IlLines lines = {IlDclThreadGroup(256, 1, 1), sync};
        if (c.threads > 0) {
            lines.insert(
                lines.begin(),
                IlInstruction(IlOp::DclGlobalBarrierThreads).AddTrailingWords({static_cast<uint32_t>(c.threads)}));
        }
        test::TestCompiler host(15, ShaderStage::Compute);
        host.hwInfo.stage = HwStage::Compute;
        ASSERT_EQ(host.Compile(test::IlProgram(lines)), ScStatus::Ok);
        const auto* words = static_cast<const uint32_t*>(host.output.code);
        const std::string code = sim::DisassembleProgram(McGeneration::Gen15, {words, host.output.codeSize / 4});
        std::smatch found;
        ASSERT_TRUE(std::regex_search(code, found, std::regex("ds_gws_barrier (v\\d+) gds\n"))) << code;
        EXPECT_TRUE(std::regex_search(code, std::regex("v_mov_b32 " + found[1].str() + ", " + c.count + "\n"))) << code;
        EXPECT_TRUE(std::regex_search(code, std::regex("s_mov_b32 m0, 0x0\n"))) << code;
    }
}

}  // namespace
}  // namespace yub::sc
