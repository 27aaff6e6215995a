// Shaders with subroutines, from DXBC through the lowering to the call lowering, which the verifier checks.

#include <gtest/gtest.h>

#include "compiler/include/client_hw_info.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/calls/call_lowering.h"
#include "tests/support/compiler/mc_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace sc;

// The first shader makes one unconditional call from the main program. The second calls l1 only
// when r1.x is nonzero, and reaches l2 both from the main program and from inside l1, so it covers
// a nested call and a callee with two call sites.
const char* const kShaders[] = {
    R"(vs_5_0; dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0, l(1.0, 2.0, 3.0, 4.0); mov r1.x, l(3)
        call l1; mov o0, r0; ret
        label l1; add r0.x, r0.x, r0.y; mul r0.y, r0.x, r0.z; add r0.z, r0.y, r0.w; mul r0.w, r0.z, r0.x
        add r0.x, r0.w, r0.y; mul r0.y, r0.x, r0.x; add r0.z, r0.z, r0.y; ret)",
    R"(vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_temps 2; utof r0, v0.xxxx
        ilt r1.x, l(0), v0.x; callc_nz r1.x, l1; call l2; mov o0, r0; ret
        label l1; add r0.x, r0.x, r0.y; mul r0.y, r0.x, r0.z; call l2; add r0.z, r0.y, r0.w; mul r0.w, r0.z, r0.x
        add r0.x, r0.w, r0.y; mul r0.y, r0.x, r0.x; ret
        label l2; add r0.x, r0.x, r0.y; mul r0.y, r0.x, r0.z; add r0.z, r0.y, r0.w; mul r0.w, r0.z, r0.x
        add r0.x, r0.w, r0.y; mul r0.y, r0.x, r0.x; add r0.z, r0.z, r0.y; ret)",
};

// Each shader is assembled, translated to IL and compiled for both generations up to the stop
// after "lower". The callback there runs the call lowering on the function and hands its findings
// out through the captured locals, which are checked once Compile returns.
TEST(DxbcCalls, LoweredSubroutinesPassTheVerifierAfterCallLowering) {
    for (const char* text : kShaders) {
        for (uint32_t generation : {13, 15}) {
            SCOPED_TRACE(std::string(text).substr(0, 60) + " on " + std::to_string(generation));
            IlProgram il;
            ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(text), SampleOptions(TranslationFlag::RangeBinding), il),
                      TranslateStatus::Ok);
            TestCompiler host(generation, ShaderStage::Vertex);
            host.hwInfo.stage = HwStage::Vertex;
            host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
            host.input.options.Set(SCOption_KEEP_CALLS);
            PassWatcher watcher(host.compiler);
            watcher.stopAfter = "lower";
            uint32_t subroutines = 0;
            // Starts non-empty so that the comparison with "" below fails if the callback never
            // runs, or if its ASSERT_TRUE returns early, which leaves the lambda but not the test.
            std::string faults = "not reached";
            watcher.atStop = [&] {
                McFunc& func = host.compiler.GetMcFunc();
                ASSERT_TRUE(func.hasCalls);
                LowerCalls(func);
                faults = VerifyMc(func);
                for (const McRoutine* routine : func.routines) {
                    if (!routine->isMain) {
                        ++subroutines;
                        EXPECT_TRUE(routine->signature->assigned);
                        EXPECT_EQ(routine->signature->retAddr->place, McValuePlace::ScalarRegisters);
                    }
                }
            };
            const ScStatus status = host.Compile(il.words);
            // GTEST_SKIP returns from the whole test body, so later generations and shaders are
            // not tried after it.
            if (status == ScStatus::NotBuilt) {
                GTEST_SKIP() << "the lowering of this shader is not built";
            }
            // The compile ends at the watcher's stop, so Ok is not the expected status here.
            EXPECT_EQ(status, ScStatus::StoppedByObserver);
            EXPECT_EQ(faults, "");
            // With no subroutine left in the function, the loop over the routines would have
            // checked nothing.
            EXPECT_GT(subroutines, 0u);
        }
    }
}

}  // namespace
}  // namespace yub::test
