// The output stores of a geometry shader of several streams on the VLIW targets, which serve stream 0 alone: a store
// stays when the next emit that follows it, in its block or in the blocks after it, is one of stream 0 and stream 0
// has the output; the stores of an output that only another stream has, and those that no emit follows, go.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/core/option_set.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

constexpr const char* kDeclarations =
    "gs_5_0\n"
    "dcl_input v[3][0].xyzw\n"
    "dcl_input v[3][1].xyzw\n"
    "dcl_inputprimitive triangle\n"
    "dcl_stream m0\n"
    "dcl_outputtopology trianglestrip\n"
    "dcl_output_siv o0.xyzw, position\n"
    "dcl_output o1.xyzw\n"
    "dcl_stream m1\n"
    "dcl_outputtopology pointlist\n"
    "dcl_output o2.xyzw\n"
    "dcl_maxout 4\n"
    "dcl_temps 2\n";

struct StoreCase {
    const char* name;
    const char* body;
    // The stores left, by output register; every one of them writes stream 0.
    std::map<int32_t, int> stores;
    // Calls are kept as calls, whose blocks have no edge to the subroutine.
    bool keepsCalls = false;
};

const StoreCase kCases[] = {
    // o2 is stream 1's alone, and the emit of stream 1 is dropped: the emit that follows its store is stream 0's.
    {"two streams",
     "mov o0.xyzw, v[0][0].xyzw\n"
     "mov o1.xyzw, v[0][1].xyzw\n"
     "mov o2.xyzw, v[1][1].xyzw\n"
     "emit_stream m0\n"
     "emit_stream m1\n"
     "mov o0.xyzw, v[1][0].xyzw\n"
     "mov o1.xyzw, v[2][1].xyzw\n"
     "emit_then_cut_stream m0\n",
     {{0, 2}, {1, 2}}},
    // No emit follows the last store.
    {"after the last emit",
     "mov o0.xyzw, v[0][0].xyzw\n"
     "mov o1.xyzw, v[0][1].xyzw\n"
     "emit_stream m0\n"
     "mov o1.xyzw, v[1][1].xyzw\n",
     {{0, 1}, {1, 1}}},
    // The emit after the IF follows the stores in its arms.
    {"in the arms of an IF",
     "mov r0.x, v[0][1].x\n"
     "if_nz r0.x\n"
     "  mov o1.xyzw, v[1][1].xyzw\n"
     "else\n"
     "  mov o1.xyzw, v[2][1].xyzw\n"
     "  mov o2.xyzw, v[2][1].xyzw\n"
     "endif\n"
     "mov o0.xyzw, v[0][0].xyzw\n"
     "emit_stream m0\n",
     {{0, 1}, {1, 2}}},
    // A store after the loop's emit reaches the emit of the next trip through the loop's back edge; the one after the
    // loop reaches none.
    {"around a loop",
     "mov r1.x, l(0)\n"
     "loop\n"
     "  uge r0.x, r1.x, l(3)\n"
     "  breakc_nz r0.x\n"
     "  mov o0.xyzw, v[0][0].xyzw\n"
     "  emit_stream m0\n"
     "  mov o1.xyzw, v[0][1].xyzw\n"
     "  iadd r1.x, r1.x, l(1)\n"
     "endloop\n"
     "mov o0.xyzw, v[1][0].xyzw\n",
     {{0, 1}, {1, 1}}},
    // The emit is in a subroutine that the stores' block calls; inlined, the store after the call follows it.
    {"before a call",
     "mov o0.xyzw, v[0][0].xyzw\n"
     "mov o1.xyzw, v[0][1].xyzw\n"
     "call l0\n"
     "mov o0.xyzw, v[1][0].xyzw\n"
     "ret\n"
     "label l0\n"
     "emit_stream m0\n"
     "ret\n",
     {{0, 1}, {1, 1}}},
    // Kept as a call, the end of the subroutine that stores o1 has no edge to the emit after the call.
    {"in a kept call",
     "mov o0.xyzw, v[0][0].xyzw\n"
     "call l0\n"
     "emit_stream m0\n"
     "ret\n"
     "label l0\n"
     "mov o1.xyzw, v[0][1].xyzw\n"
     "ret\n",
     {{0, 1}, {1, 1}},
     true},
};

std::vector<uint32_t> Il(const std::string& shader) {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(shader), {}, il), TranslateStatus::Ok);
    return {il.words.begin(), il.words.end()};
}

TEST(VliwGeometryStreams, AStoreStaysWhenTheNextEmitsStreamHasItsOutput) {
    for (const StoreCase& c : kCases) {
        for (const uint32_t generation : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", generation " << generation);
            const std::vector<uint32_t> words = Il(std::string(kDeclarations) + c.body);
            test::TestCompiler host(generation, ShaderStage::Geometry);
            OptionOverrides overrides;
            overrides.off.Set(Option::InlineCalls, c.keepsCalls);
            host.compiler.SetOptionOverrides(&overrides);
            test::PassWatcher watcher(host.compiler);
            watcher.stopAfter = "translate";
            std::map<int32_t, int> stores;
            watcher.atStop = [&] {
                for (const ScBlock* block : host.compiler.GetCfg().Blocks()) {
                    for (const ScInst* inst : block->Insts()) {
                        if (inst->IsLinked() && inst->Is(IrOp::StoreGeometryOutput)) {
                            EXPECT_EQ(inst->Payload().io.stream, 0);
                            ++stores[inst->Payload().io.declaredNumber];
                        }
                    }
                }
            };
            EXPECT_EQ(host.Compile(words), ScStatus::StoppedByObserver);
            host.compiler.SetOptionOverrides(nullptr);
            EXPECT_EQ(stores, c.stores);
        }
    }
}

// The ring carries stream 0's two outputs, and nothing of the output that only stream 1 has.
TEST(VliwGeometryStreams, TheRingCarriesTheOutputsOfTheExportedStream) {
    const std::vector<uint32_t> words = Il(std::string(kDeclarations) + kCases[0].body);
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(generation);
        test::TestCompiler host(generation, ShaderStage::Geometry);
        ASSERT_EQ(host.Compile(words), ScStatus::Ok);
        EXPECT_EQ(host.output.vliw.ringItemDwords, 8u);
    }
}

}  // namespace
}  // namespace yub::sc
