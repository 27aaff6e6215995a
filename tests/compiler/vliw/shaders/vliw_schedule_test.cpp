// Shaders through the translation and the IR passes that exist on the VLIW road, then through the list scheduler:
// every block it rebuilds must pass the verifier of scheduled blocks, and a compile may stop only where a step is
// not written yet, never by a crash.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/vliw/group_verifier.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct Outcome {
    int scheduled = 0;                 // Compiles whose every block was scheduled and verified.
    std::map<std::string, int> stops;  // How the other compiles ended.
    std::vector<std::string> faults;
};

void ScheduleAndVerify(const std::string& text, uint32_t generation, bool reorder, Outcome& outcome) {
    bool verified = false;
    CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = "input-copies"};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        if (reorder) {
            compiler.SetEnabledFlag(sc::Option::ReorderInstructions);
        }
        sc::ScCfg& cfg = compiler.GetCfg();
        // Legalized first, so that the order recorded is that of the instructions the schedule takes: its own
        // legalization then finds each of them encodable as it stands.
        auto& target = static_cast<sc::VliwTarget&>(compiler.Target());
        target.GroupChecker().LegalizeShader(cfg);
        // In program order: the block list's, and each block's own.
        std::vector<std::pair<const sc::ScBlock*, std::vector<const sc::ScInst*>>> original;
        for (const sc::ScBlock* block : cfg.Blocks()) {
            original.emplace_back(block, std::vector<const sc::ScInst*>());
            for (const sc::ScInst* inst : block->Insts()) {
                original.back().second.push_back(inst);
            }
        }
        sc::VliwScheduler scheduler;
        scheduler.Run(cfg);
        // The entry and exit blocks may have handed their instructions to their neighbours.
        for (const sc::ScBlock* block : cfg.Blocks()) {
            std::vector<const sc::ScInst*> before;
            for (const auto& [from, insts] : original) {
                for (const sc::ScInst* inst : insts) {
                    if (inst->block == block) {
                        before.push_back(inst);
                    }
                }
            }
            const std::string fault = sc::VerifyScheduledBlock(*block, before, target.MicrocodeGeneration());
            if (!fault.empty()) {
                outcome.faults.push_back("generation " + std::to_string(generation) + ": " + fault + "\n" + text);
            }
        }
        verified = true;
    };
    const CheckResult result = CheckShader(dxbc::Assemble(text), settings);
    if (verified) {
        ++outcome.scheduled;
        return;
    }
    EXPECT_TRUE(result.meetsNotBuilt || result.verdict == Verdict::Refused ||
                result.detail.find("compiler status") != std::string::npos)
        << result.ToString() << "\n"
        << text;
    ++outcome.stops[result.detail.substr(0, result.detail.find('\n'))];
}

std::string Describe(const Outcome& outcome) {
    std::string text = std::to_string(outcome.scheduled) + " scheduled;";
    for (const auto& [stop, count] : outcome.stops) {
        text += " " + std::to_string(count) + " " + stop + ";";
    }
    return text;
}

constexpr const char* kShaders[] = {
    "cs_5_0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; store_raw u0.x, l(0), l(42)",
    R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_temps 4; dcl_thread_group 1, 1, 1
       ld_raw r0.xyzw, l(16), t0.xyzw; add r1.x, r0.x, r0.y; mul r1.y, r0.z, -r0.w; mad r1.z, r0.x, r0.y, |r0.z|
       add r1.w, r0.w, l(0.5); dp4 r2.x, r0.xyzw, r1.xyzw; rcp r2.y, r1.x; sqrt r2.z, |r1.y|
       ld_raw r3.xy, l(32), t0.xyxx; iadd r2.w, r3.x, r3.y; store_raw u0.xyzw, l(0), r2.xyzw
       store_raw u0.xyzw, l(16), r1.xyzw)",
    R"(cs_5_0; dcl_uav_raw u0; dcl_temps 3; dcl_thread_group 1, 1, 1
       ld_raw r0.xyzw, l(0), u0.xyzw; store_raw u0.xyzw, l(16), r0.wzyx; ld_raw r1.xyzw, l(16), u0.xyzw
       iadd r2.xyzw, r0.xyzw, r1.xyzw; store_raw u0.xyzw, l(0), r2.xyzw)",
    R"(cs_5_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1
       mul r0.xyzw, cb0[0].xyzw, cb0[1].xyzw; mad r1.xyzw, r0.xyzw, cb0[2].xyzw, cb0[3].xyzw
       store_raw u0.xyzw, l(0), r1.xyzw)",
    R"(cs_5_0; dcl_uav_raw u0; dcl_temps 3; dcl_thread_group 1, 1, 1; ld_raw r0.xyzw, l(0), u0.xyzw
       if_nz r0.x; add r1.xyzw, r0.xyzw, l(1.0, 2.0, 3.0, 4.0); else; mul r1.xyzw, r0.xyzw, r0.wzyx; endif
       loop; ige r2.x, r1.x, l(10); breakc_nz r2.x; iadd r1.x, r1.x, l(1); endloop; store_raw u0.xyzw, l(0), r1.xyzw)",
};

TEST(VliwScheduleTest, ScheduledBlocksOfShadersPassTheVerifier) {
    for (const bool reorder : {false, true}) {
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            Outcome outcome;
            for (const char* shader : kShaders) {
                ScheduleAndVerify(shader, generation, reorder, outcome);
            }
            for (uint32_t seed = 1; seed <= 60; ++seed) {
                ScheduleAndVerify(RandomShader(seed), generation, reorder, outcome);
            }
            EXPECT_TRUE(outcome.faults.empty()) << outcome.faults.front();
            // The shaders of the list above whose every step before the scheduler exists.
            EXPECT_GE(outcome.scheduled, 3) << generation << ": " << Describe(outcome);
        }
    }
}

}  // namespace
}  // namespace yub::test
