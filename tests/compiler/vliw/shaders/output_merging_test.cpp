// Writes of shader results merged into burst writes before the VLIW register allocation: the merged program must give
// what the unmerged one gives on the simulated VLIW GPU, with the burst counts in its export words.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/option.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct Merged {
    CheckResult result;
    std::vector<std::string> writes;  // The export and ring-write lines of the microcode, in order.
};

Merged CompileMerged(const char* text, uint32_t generation, std::vector<sc::Option> off = {}, uint32_t budget = 0,
                     bool schedulerRegisters = false) {
    std::ostringstream dump;
    CheckSettings settings{.generation = generation,
                           .level = 2,
                           .passesOff = std::move(off),
                           .vectorRegisterLimit = budget,
                           .dump = &dump};
    // The checker asks for the check of global memory's bounds, which keeps the writes there apart.
    settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
    if (schedulerRegisters) {
        // The allocation then finds the values' registers fixed.
        AssignRegistersInScheduler(settings);
    }
    Merged merged{.result = CheckShader(dxbc::Assemble(text), settings)};
    std::istringstream lines(dump.str());
    bool microcode = false;
    for (std::string line; std::getline(lines, line);) {
        microcode = microcode || line.starts_with("== microcode");
        if (microcode && (line.find("EXPORT") != std::string::npos || line.find("RING_WRITE") != std::string::npos)) {
            merged.writes.push_back(line);
        }
    }
    return merged;
}

// The burst count of each write line, as the disassembler prints it (the slots or elements written).
std::vector<int> Bursts(const std::vector<std::string>& writes) {
    std::vector<int> bursts;
    for (const std::string& line : writes) {
        const size_t at = line.find("BURST(");
        bursts.push_back(at == std::string::npos ? 0 : std::stoi(line.substr(at + 6)));
    }
    return bursts;
}

struct Case {
    const char* name;
    const char* text;
    sc::Option option;
    std::vector<int> bursts;  // Of the write lines of the merged program.
    // Where they differ when the scheduler fixes the values' registers.
    std::vector<int> scheduledBursts = {};
    // Where they differ on the second lineage, which numbers the colour exports without gaps.
    std::vector<int> secondLineageBursts = {};
};

const Case kCases[] = {
    // Written out of order: one burst of the three targets.
    {"three colour targets",
     "ps_4_0\ndcl_input_ps linear v0.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xyzw\ndcl_output o2.xyzw\n"
     "dcl_temps 1\nadd r0.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmov o1.xyzw, r0.xyzw\n"
     "mul o0.xyzw, v0.xyzw, v0.yxzw\nmad o2.xyzw, r0.xyzw, v0.xyzw, l(0.5, 0.5, 0.5, 0.5)\n",
     sc::Option::MergeColourExports,
     {3}},
    // Targets 0, 1 and 3: a burst of two, and target 3 alone; the second lineage exports them as 0, 1 and 2, in one
    // burst of three.
    {"a gap between targets",
     "ps_4_0\ndcl_input_ps linear v0.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xyzw\ndcl_output o3.xyzw\n"
     "add o0.xyzw, v0.xyzw, l(1.0, 2.0, 3.0, 4.0)\nmul o1.xyzw, v0.xyzw, v0.wzyx\nadd o3.xyzw, v0.xyzw, v0.xxxx\n",
     sc::Option::MergeColourExports,
     {1, 2},
     {},
     {3}},
    // A target that exports an input as it is reads it from the input's own register, which cannot also sit beside
    // the others; the burst's moves are never merged away, so the input is copied beside the other value.
    {"an input exported as it is",
     "ps_4_0\ndcl_input_ps linear v0.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xyzw\n"
     "mov o0.xyzw, v0.xyzw\nmul o1.xyzw, v0.xyzw, v0.wzyx\n",
     sc::Option::MergeColourExports,
     {2}},
    // Different channels: nothing merges.
    {"targets of different channels",
     "ps_4_0\ndcl_input_ps linear v0.xyzw\ndcl_output o0.xyzw\ndcl_output o1.xy\n"
     "mov o0.xyzw, v0.xyzw\nmul o1.xy, v0.xyxx, v0.wzww\n",
     sc::Option::MergeColourExports,
     {1, 1}},
    // After the second emit, slots 0 and 1 are written one after the other: one ring write of two slots; so are
    // slots 2 and 3, whose swizzled moves are split into one move a channel. The two halves of slot 3 before the
    // first emit become one write.
    {"geometry slots",
     "gs_4_0\ndcl_input v[1][0].xyzw\ndcl_input v[1][1].xyzw\ndcl_inputprimitive point\n"
     "dcl_outputtopology pointlist\ndcl_output_siv o0.xyzw, position\ndcl_output o1.xyzw\ndcl_output o2.xyzw\n"
     "dcl_output o3.xyzw\ndcl_maxout 2\ndcl_temps 1\nmov o0.xyzw, v[0][0].xyzw\n"
     "add o1.xyzw, v[0][1].xyzw, l(1.0, 2.0, 3.0, 4.0)\nmul o2.xyzw, v[0][1].xyzw, v[0][0].xyzw\n"
     "mov o3.xy, v[0][1].xyxx\nmov o3.zw, v[0][0].zzzw\nemit\nadd r0.xyzw, v[0][0].xyzw, l(1.0, 1.0, 1.0, 1.0)\n"
     "mov o0.xyzw, r0.xyzw\nmov o1.xyzw, v[0][1].xyzw\nmov o2.xyzw, r0.wzyx\nmov o3.xyzw, v[0][1].wzyx\nemit\n",
     sc::Option::MergeStageOutputs,
     {1, 1, 1, 1, 2, 2, 1}},
    // Whole elements at dwords 0, 4 and 8 in a row: one burst of the three, from registers side by side. The last
    // store, scheduled into the group of the instruction after it, stays alone. One thread, so that every dword
    // written is compared.
    {"whole elements",
     "cs_5_0\ndcl_uav_raw u0\ndcl_input vThreadID.xyz\ndcl_temps 4\ndcl_thread_group 1, 1, 1\n"
     "utof r0.xyzw, vThreadID.xyzx\niadd r1.xyzw, vThreadID.xyzx, l(1, 2, 3, 4)\n"
     "imul null, r2.xyzw, r1.xyzw, r1.wzyx\niadd r3.xyzw, r2.xyzw, r1.yxwz\nstore_raw u0.xyzw, l(0), r1.xyzw\n"
     "store_raw u0.xyzw, l(16), r2.xyzw\nstore_raw u0.xyzw, l(32), r3.xyzw\nstore_raw u0.xyzw, l(48), r0.xyzw\n",
     sc::Option::MergeArrayWrites,
     {3, 1}},
    // Elements at dwords 4 and 8, with a store of dwords 4 and 5 between them: a burst written after it would undo
    // it, so none is made.
    {"a store inside the elements",
     "cs_5_0\ndcl_uav_raw u0\ndcl_input vThreadID.xyz\ndcl_temps 2\ndcl_thread_group 1, 1, 1\n"
     "iadd r0.xyzw, vThreadID.xyzx, l(1, 2, 3, 4)\nimul null, r1.xyzw, r0.xyzw, r0.wzyx\n"
     "store_raw u0.xyzw, l(16), r0.xyzw\nstore_raw u0.zw, l(8), r1.xxxy\nstore_raw u0.xyzw, l(32), r1.xyzw\n"
     "store_raw u0.xyzw, l(64), r0.wzyx\n",
     sc::Option::MergeArrayWrites,
     {1, 1, 1, 1}},
};

TEST(VliwOutputMerging, MergedWritesMatchAndCarryTheirBurstCounts) {
    for (const Case& c : kCases) {
        for (uint32_t generation : {1u, 5u}) {
            // The scheduler's register rows off, then the scheduler fixing the registers.
            for (bool scheduled : {false, true}) {
                const Merged merged = CompileMerged(
                    c.text, generation,
                    {sc::Option::AssignRegistersInScheduler, sc::Option::ChooseChannelsOfTiedWrites}, 0, scheduled);
                const char* how = scheduled ? " scheduler's registers" : "";
                EXPECT_EQ(merged.result.verdict, Verdict::Match)
                    << c.name << " " << generation << how << merged.result.ToString();
                const std::vector<int>& expected = scheduled && !c.scheduledBursts.empty() ? c.scheduledBursts
                                                   : generation == 5 && !c.secondLineageBursts.empty()
                                                       ? c.secondLineageBursts
                                                       : c.bursts;
                std::vector<int> bursts = Bursts(merged.writes);
                if (c.option == sc::Option::MergeStageOutputs) {
                    // The copy program's own export follows the geometry program's ring writes.
                    bursts.resize(std::min(bursts.size(), expected.size()));
                }
                EXPECT_EQ(bursts, expected) << c.name << " " << generation << how;
            }

            const Merged plain = CompileMerged(c.text, generation, {c.option});
            EXPECT_EQ(plain.result.verdict, Verdict::Match) << c.name << " " << generation;
            for (size_t i = 0; i < std::min(plain.writes.size(), c.bursts.size()); ++i) {
                EXPECT_EQ(Bursts({plain.writes[i]}).front(), 1) << c.name << " without merging: " << plain.writes[i];
            }
        }
    }
}

// With few registers, the burst's values still sit side by side, or the compile fails; it is never wrong.
TEST(VliwOutputMerging, TightBudgetsKeepBurstsRight) {
    for (const Case& c : kCases) {
        for (uint32_t budget : {6u, 8u, 12u}) {
            const Merged merged = CompileMerged(c.text, 3, {}, budget);
            EXPECT_FALSE(merged.result.IsWrong()) << c.name << " " << budget << merged.result.ToString();
        }
    }
}

}  // namespace
}  // namespace yub::test
