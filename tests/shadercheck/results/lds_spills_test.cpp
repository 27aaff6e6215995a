// Spill slots in LDS across routines: a compute shader whose subroutine is kept as a routine of its own, so that its
// spills are numbered apart from the main program's.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "compiler/core/option.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::Option;

// Twenty values of four channels live through a loop: under twenty vector registers most are spilled. With
// `inMain` the main program has such a loop of its own, of twelve values, before the call.
std::string PressureShader(bool inMain) {
    std::string text = R"(cs_5_0
        dcl_constantbuffer cb0[8], immediateIndexed
        dcl_uav_structured u0, 32
        dcl_temps 24
        dcl_thread_group 64, 1, 1
        dcl_input vThreadID.x
        mov r0.x, vThreadID.x
)";
    // The routine takes every temporary register from its caller, so that none is left unwritten.
    text += "mov r0.yzw, l(0, 0, 0, 0)\n";
    for (int i = 1; i < 24; ++i) {
        text += "mov r" + std::to_string(i) + ".xyzw, l(0, 0, 0, 0)\n";
    }
    auto pressure = [&](const std::string& tail, int count) {
        for (int i = 1; i <= count; ++i) {
            text += "imad r" + std::to_string(i) + ".xyzw, r0.xxxx, l(" + std::to_string(i) + ", " +
                    std::to_string(i + 1) + ", " + std::to_string(i + 2) + ", 3), cb0[" + std::to_string(i % 8) +
                    "].xyzw\n";
        }
        text += "mov r21.x, l(0)\nloop\nuge r21.y, r21.x, l(3)\nbreakc_nz r21.y\n" + tail;
        for (int i = 1; i <= count; ++i) {
            text += "iadd r" + std::to_string(i) + ".xyzw, r" + std::to_string(i) + ".xyzw, r" +
                    std::to_string(i % count + 1) + ".yzwx\n";
        }
        text += "iadd r21.x, r21.x, l(1)\nendloop\n";
        for (int i = 3; i <= count; ++i) {
            text += "iadd r1.xyzw, r1.xyzw, r" + std::to_string(i) + ".xyzw\n";
        }
    };
    if (inMain) {
        pressure("", 12);
        text += "mov r22.xyzw, r1.xyzw\ncall l0\niadd r1.xyzw, r22.xyzw, r2.xyzw\n";
    } else {
        text += "call l0\n";
    }
    text += "store_structured u0.xyzw, r0.x, l(0), r1.xyzw\nstore_structured u0.xyzw, r0.x, l(16), r2.xyzw\nret\n";
    text += "label l0\n";
    pressure("", 20);
    text += "iadd r2.xyzw, r2.xyzw, r1.xyzw\nret\n";
    return text;
}

// The counts of LDS spill writes and reads, and of inputs of the LDS spill address, in the routine that begins at
// block `head` of the final code, or in the main program for an empty `head`.
struct RoutineLdsCode {
    uint32_t writes = 0;
    uint32_t reads = 0;
    uint32_t baseInputs = 0;
};

RoutineLdsCode LdsCodeOf(const std::string& code, const std::string& head) {
    RoutineLdsCode counts;
    std::istringstream lines(code);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("routine-head") != std::string::npos) {
            inside = head.empty() ? !inside && line.starts_with("B0 ") : line.starts_with(head + " ");
        }
        if (!inside) {
            continue;
        }
        counts.writes += line.find("ds_write_b32") != std::string::npos;
        counts.reads += line.find("ds_read_b32") != std::string::npos;
        counts.baseInputs += line.find("init_opnd role:5") != std::string::npos;
        if (line.find("routine-end") != std::string::npos) {
            inside = false;
        }
    }
    return counts;
}

// The routine saves callee-saved registers that its caller may never have written, as the code of any caller must
// allow; the results are compared all the same.
TEST(LdsSpills, TheHeaviestSlotsOfEveryRoutineMoveIntoLds) {
    for (bool inMain : {false, true}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(PressureShader(inMain));
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            std::ostringstream dump;
            CheckSettings settings{
                .generation = generation, .passes = {Option::PackSpillSlots}, .passesOff = {Option::InlineCalls}};
            settings.vectorRegisterLimit = 20;
            settings.dump = &dump;
            const CheckResult result = CheckShader(tokens, settings);
            const std::string where = std::string(inMain ? "main and routine, " : "routine, ") +
                                      std::to_string(generation) + ": " + result.ToString();
            ASSERT_EQ(result.verdict, Verdict::Match) << where;
            // Each moved slot takes a dword for each of the group's 64 threads.
            EXPECT_GT(result.figures.ldsBytes, 0u) << where;
            EXPECT_EQ(result.figures.ldsBytes % 256, 0u) << where;

            const std::string text = dump.str();
            const std::string code = text.substr(text.rfind("== after assemble"));
            const size_t call = code.find("= call B");
            ASSERT_NE(call, std::string::npos) << where;
            const std::string head = code.substr(call + 7, code.find(',', call) - call - 7);
            const RoutineLdsCode routine = LdsCodeOf(code, head);
            EXPECT_GT(routine.writes, 0u) << where;
            EXPECT_GT(routine.reads, 0u) << where;
            EXPECT_EQ(routine.baseInputs, 1u) << where;
            const RoutineLdsCode main = LdsCodeOf(code, "");
            EXPECT_EQ(main.baseInputs, 0u) << where;
            if (inMain) {
                EXPECT_GT(main.reads, 0u) << where;
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
