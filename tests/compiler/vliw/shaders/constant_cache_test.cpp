// Constant-buffer reads through the constant cache on the VLIW generations. The middle-end walk that asks the target
// to rewrite each use (the optimisation group) is not run by any compile yet, so each test asks the target for the
// rewrite of every constant load itself, where that walk runs, and the compile goes on from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

void RewriteConstantLoads(sc::ScCompiler& compiler) {
    sc::ScCfg& cfg = compiler.GetCfg();
    std::vector<sc::ScInst*> loads;
    for (sc::ScBlock* block : cfg.Blocks()) {
        for (sc::ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->Is(sc::IrOp::LoadConstant)) {
                loads.push_back(inst);
            }
        }
    }
    for (sc::ScInst* load : loads) {
        cfg.Target().SimplifyUse(nullptr, 0, *load, cfg);
    }
    // Then each use of a read, as the walk visits the definitions of every instruction's sources.
    std::vector<std::pair<sc::ScInst*, int>> uses;
    for (sc::ScBlock* block : cfg.Blocks()) {
        for (sc::ScInst* inst : block->Insts()) {
            for (int s = 1; inst->IsLinked() && s <= inst->srcCount; ++s) {
                if (const sc::ScInst* def = inst->GetOperandDef(s); def && def->WritesKcKind()) {
                    uses.emplace_back(inst, s);
                }
            }
        }
    }
    for (const auto& [user, s] : uses) {
        cfg.Target().SimplifyUse(user, s, *user->GetOperandDef(s), cfg);
    }
}

struct CacheRun {
    CheckResult result;
    std::string code;
};

CacheRun RunThroughCache(uint32_t generation, const char* text, bool cache = true) {
    std::ostringstream dump;
    CheckSettings settings{.generation = generation, .level = 2, .dump = &dump};
    if (cache) {
        settings.rewriteAfter = "empty-blocks";
        settings.rewrite = RewriteConstantLoads;
    } else {
        settings.passesOff = {sc::Option::UseConstantCache};
    }
    CacheRun run{CheckShader(dxbc::Assemble(text), settings), {}};
    const std::string all = dump.str();
    run.code = all.substr(std::min(all.size(), all.find("== microcode")));
    return run;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Reads at the edges of sixteen-constant windows, windows that widen up and down, two buffers in one instruction, an
// instruction that reads three buffers (one of them through a move), and more buffers in a row than a clause locks.
constexpr const char* kWindows = R"(vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[48], immediateIndexed
dcl_constantbuffer cb1[40], immediateIndexed
dcl_constantbuffer cb2[20], immediateIndexed
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_output o3.xyzw
dcl_output o4.xyzw
dcl_temps 6
iadd r0.xyzw, cb0[15].xyzw, cb0[16].yzwx
xor r0.xyzw, r0.xyzw, v2.xxxx
iadd r1.xyzw, cb0[31].xyzw, cb0[32].wzyx
iadd r1.xyzw, r1.xyzw, cb0[0].xyzw
xor r2.xyzw, cb1[0].xyzw, cb2[7].wzyx
iadd r2.xyzw, r2.xyzw, cb0[47].zzxy
iadd r3.xyzw, cb1[39].xxyy, cb2[19].yyzw
movc r4.xyzw, cb0[1].xyzw, cb1[2].xyzw, cb2[3].xyzw
iadd r4.xyzw, r4.xyzw, v2.xxxx
xor r5.xyzw, cb0[8].xyzw, cb1[24].yxwz
iadd r5.xyzw, r5.xyzw, cb2[16].xyzw
iadd r5.xyzw, r5.xyzw, cb0[23].wwww
mov o1.xyzw, r0.xyzw
iadd o2.xyzw, r1.xyzw, r2.xyzw
iadd o3.xyzw, r3.xyzw, r4.xyzw
mov o4.xyzw, r5.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
)";

TEST(VliwConstantCacheTest, ReadsAtWindowEdgesAndAcrossBuffersMatch) {
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        const CacheRun run = RunThroughCache(generation, kWindows);
        EXPECT_EQ(run.result.verdict, Verdict::Match) << generation << ": " << run.result.ToString();
        // Both windows of a clause are used, and a widened one reads past its first sixteen constants.
        EXPECT_GT(Count(run.code, "KC0["), 0u) << generation << run.code;
        EXPECT_GT(Count(run.code, "KC1["), 0u) << generation << run.code;
        EXPECT_GT(Count(run.code, "mode 2"), 0u) << generation << run.code;
    }
}

TEST(VliwConstantCacheTest, WithoutTheCacheTheReadsAreFetches) {
    const CacheRun run = RunThroughCache(5, kWindows, false);
    EXPECT_EQ(run.result.verdict, Verdict::Match) << run.result.ToString();
    EXPECT_EQ(Count(run.code, "KC0["), 0u) << run.code;
}

// Constants read in a loop and in both arms of a branch, from a read made before them: each block reads its own copy
// of the read, through its own clause's lock.
constexpr const char* kBlocks = R"(vs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[20], immediateIndexed
dcl_constantbuffer cb3[4], immediateIndexed
dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_output o1.xyzw
dcl_temps 3
mov r0.xyzw, cb3[3].xyzw
and r1.x, v2.x, l(1)
if_nz r1.x
  iadd r0.xyzw, r0.xyzw, cb0[19].xyzw
else
  xor r0.xyzw, r0.xyzw, cb0[2].wzyx
  iadd r0.xyzw, r0.xyzw, cb3[3].yyxx
endif
mov r2.x, l(0)
loop
  uge r1.y, r2.x, l(3)
  breakc_nz r1.y
  iadd r0.xyzw, r0.xyzw, cb0[17].yzwx
  xor r0.xyzw, r0.xyzw, cb3[3].wzyx
  iadd r2.x, r2.x, l(1)
endloop
mov o1.xyzw, r0.xyzw
mov o0.xyzw, l(0, 0, 0, 0)
ret
)";

TEST(VliwConstantCacheTest, ReadsInBranchesAndLoopsMatch) {
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        const CacheRun run = RunThroughCache(generation, kBlocks);
        EXPECT_EQ(run.result.verdict, Verdict::Match) << generation << ": " << run.result.ToString();
        EXPECT_GT(Count(run.code, "KC"), 0u) << generation << run.code;
    }
}

// A chain of one channel ahead of adds that read four buffers, one line each, two of them read again after the
// others: the reads that the clause's banks still serve move into earlier groups. Multiplies there take the scalar
// slot, in channels that the block's results leave free, so a read beside them writes a channel of its own; where a
// group's vector slot of its channel is taken, the read takes the scalar slot.
constexpr const char* kMovedBesideTakenSlots = R"(cs_4_0
dcl_constantbuffer cb0[64], immediateIndexed; dcl_constantbuffer cb1[64], immediateIndexed
dcl_constantbuffer cb2[64], immediateIndexed; dcl_constantbuffer cb3[64], immediateIndexed
dcl_uav_structured u0, 32
dcl_thread_group 8, 1, 1
imul null, r0.x, vThreadID.x, cb0[0].x
imul null, r0.x, r0.x, cb1[1].x
imul null, r0.x, r0.x, r0.x
iadd r1.x, cb2[3].x, r0.x
iadd r1.x, r1.x, cb0[2].x
iadd r1.y, cb3[5].x, r0.x
iadd r1.y, r1.y, cb1[4].x
iadd r1.z, cb2[6].z, cb3[7].z
iadd r1.w, cb2[8].w, cb3[9].w
store_structured u0.xyzw, vThreadID.x, l(0), r0.xxxx
store_structured u0.xyzw, vThreadID.x, l(16), r1.xyzw
ret
)";

// The same with reads of two channels, after a chain of adds that each take one vector slot: the add of a group moves
// to its scalar slot, and the read takes the vector slots.
constexpr const char* kMovedPastAScalarSwap = R"(cs_4_0
dcl_constantbuffer cb0[64], immediateIndexed; dcl_constantbuffer cb1[64], immediateIndexed
dcl_constantbuffer cb2[64], immediateIndexed; dcl_constantbuffer cb3[64], immediateIndexed
dcl_uav_structured u0, 32
dcl_thread_group 8, 1, 1
iadd r0.x, vThreadID.x, cb0[0].x
iadd r0.x, r0.x, cb1[1].x
iadd r0.x, r0.x, r0.x
iadd r0.x, r0.x, vThreadID.x
iadd r1.xy, cb2[3].xyxx, r0.xxxx
iadd r1.xy, r1.xyxx, cb0[2].xyxx
iadd r1.zw, cb3[5].xxxy, r0.xxxx
iadd r1.zw, r1.zzzw, cb1[4].xxxy
store_structured u0.xyzw, vThreadID.x, l(0), r0.xxxx
store_structured u0.xyzw, vThreadID.x, l(16), r1.xyzw
ret
)";

// How the ALU groups that hold a move of a constant and write one channel twice, so that one of the two is in the
// scalar slot, place the moves: "S" when the scalar slot's instruction is the move, otherwise "V" and the number of
// moves in the vector slots.
std::set<std::string> PlacedMoves(const std::string& code) {
    struct Member {
        bool movesConstant = false;
        char channel = 0;
    };
    std::set<std::string> shapes;
    std::vector<Member> group;
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line);) {
        // An ALU instruction: two words, a gap, the mark of its group's last, its operation and its destination.
        if (line.size() < 28 || line.rfind("      ", 0) != 0 || line.compare(23, 2, "  ") != 0 ||
            line.find("LITERAL") != std::string::npos) {
            continue;
        }
        const std::string text = line.substr(27);
        const size_t dot = text.find('.');
        group.push_back({text.starts_with("MOV ") && text.find("KC") != std::string::npos,
                         dot == std::string::npos || dot + 1 >= text.size() ? '?' : text[dot + 1]});
        if (line[25] != '*') {
            continue;
        }
        const Member& scalar = group.back();
        const bool twice = std::count_if(group.begin(), group.end(),
                                         [&](const Member& member) { return member.channel == scalar.channel; }) > 1;
        const auto moves =
            std::count_if(group.begin(), group.end() - 1, [](const Member& m) { return m.movesConstant; });
        if (twice && scalar.movesConstant) {
            shapes.insert("S");
        } else if (twice && moves > 0) {
            shapes.insert("V" + std::to_string(moves));
        }
        group.clear();
    }
    return shapes;
}

TEST(VliwConstantCacheTest, ReadsMovedIntoEarlierGroupsTakeTheSlotsLeftFree) {
    const struct {
        const char* name;
        const char* text;
        std::set<std::string> shapes;
    } cases[] = {
        {"beside taken slots", kMovedBesideTakenSlots, {"S"}},
        {"past a swap", kMovedPastAScalarSwap, {"V2"}},
    };
    for (const auto& c : cases) {
        for (uint32_t generation : {1u, 4u, 5u, 6u}) {
            for (const bool moved : {true, false}) {
                // When the scheduler chooses the channels of tied writes, the writes of r1 are not held in channel
                // order, so the adds of constants alone go first and the clause of their banks opens the program:
                // the shapes are those of another schedule. Here the registers are the allocation's; with the
                // scheduler's, the reads still move, and only with the free slots recorded.
                for (const bool scheduled : {false, true}) {
                    std::ostringstream dump;
                    CheckSettings settings{
                        .generation = generation,
                        .level = 2,
                        .passesOff = {sc::Option::AssignRegistersInScheduler, sc::Option::ChooseChannelsOfTiedWrites},
                        .dump = &dump};
                    if (!moved) {
                        settings.passesOff.push_back(sc::Option::RecordFreeSlots);
                    }
                    // The shapes are those of a schedule without the check of global memory's bounds.
                    settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
                    if (scheduled) {
                        AssignRegistersInScheduler(settings);
                    }
                    const CheckResult result = CheckShader(dxbc::Assemble(c.text), settings);
                    const std::string how = std::string(moved ? "" : " without the moves") +
                                            (scheduled ? " with the scheduler's registers" : "");
                    EXPECT_EQ(result.verdict, Verdict::Match)
                        << c.name << " " << generation << how << ": " << result.ToString();
                    const std::string all = dump.str();
                    const std::string code = all.substr(std::min(all.size(), all.find("== microcode")));
                    const std::set<std::string> shapes = PlacedMoves(code);
                    if (!scheduled || !moved) {
                        EXPECT_EQ(shapes, moved ? c.shapes : std::set<std::string>{})
                            << c.name << " " << generation << how << code;
                    } else {
                        EXPECT_FALSE(shapes.empty()) << c.name << " " << generation << how << code;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
