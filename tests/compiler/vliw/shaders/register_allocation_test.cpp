// The register allocation of the VLIW road: after it, an independent reading of the program finds every value that
// is read in the register the allocation gave it, along every path, and the registers stay within the budget.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/inst_ranges.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/compiler/vliw/vliw_fixture.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/vliw/allocation_verifier.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct Allocated {
    sc::AllocationCheck check;
    int32_t recomputed = 0;      // Copies that spill code computed again in front of a read.
    int32_t sharedSlots = 0;     // Spill slots that hold the channels of more than one value.
    int32_t phiCopies = 0;       // Left in the code.
    int32_t coalescedMoves = 0;  // Taken out of it.
    int32_t failedAttempts = 0;
    int32_t spillStores = 0;
    int32_t spillSlots = 0;
    bool spillState = false;        // The free-slot set and the slot table were made.
    int32_t unlinkedInLists = 0;    // Instructions still in a block's list with their link flag clear.
    int32_t storedMoves = 0;        // Moves of the program that a spill store reads.
    int32_t storedMovesUnkept = 0;  // Of those, moves that coalescing may take out.
};

// Runs the road to allocation; `plant` may change the result before the verifier reads it.
std::optional<Allocated> Allocate(const std::string& text, uint32_t generation, uint32_t budget = 0,
                                  std::function<void(sc::ScCfg&)> plant = nullptr, std::vector<sc::Option> passes = {},
                                  uint32_t level = 0) {
    std::optional<Allocated> seen;
    CheckSettings settings{.generation = generation,
                           .level = level,
                           .passes = std::move(passes),
                           .compileOnly = true,
                           .stopAfter = "allocate-registers",
                           .vectorRegisterLimit = budget};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        if (plant) {
            plant(cfg);
        }
        Allocated allocated{.check = sc::VerifyAllocation(cfg),
                            .coalescedMoves = cfg.coalescedMoves,
                            .failedAttempts = cfg.allocationAttempts,
                            .spillStores = cfg.spillStores,
                            .spillSlots = cfg.spillSlotCount,
                            .spillState = cfg.HasFlag(sc::CfgFlag::HasSpillSlots) || cfg.freeSpillSlots != nullptr};
        for (const sc::ScBlock* block : cfg.Blocks()) {
            for (const sc::ScInst* inst : block->Insts()) {
                allocated.unlinkedInLists += !inst->IsLinked();
                allocated.phiCopies += inst->HasFlag(sc::InstFlag::PhiCopy);
                allocated.recomputed += inst->HasFlag(sc::InstFlag::Rematerialized);
                const sc::ScInst* stored = inst->IsLinked() && inst->Is(sc::IrOp::StoreIndexed) &&
                                                   inst->DstKind() == sc::OperandKind::Scratch && inst->srcCount >= 3 &&
                                                   inst->GetOperandDef(3) == cfg.spillBase
                                               ? inst->GetOperandDef(1)
                                               : nullptr;
                if (stored && stored->HasOpFlag(sc::OpFlag::Move) && !stored->HasFlag(sc::InstFlag::StoreCopy)) {
                    ++allocated.storedMoves;
                    allocated.storedMovesUnkept += !stored->HasFlag(sc::InstFlag::KeepCopy);
                }
            }
        }
        std::map<int32_t, int32_t> slotValues;  // Slot instructions of each slot.
        for (const sc::ScInst* inst : cfg.entryBlock->Insts()) {
            if (inst->IsLinked() && inst->Is(sc::IrOp::SpillSlot)) {
                allocated.sharedSlots += ++slotValues[inst->DstNumber()] == 2;
            }
        }
        seen = allocated;
    };
    CheckShader(dxbc::Assemble(text), settings);
    return seen;
}

std::string FirstFault(const sc::AllocationCheck& check) {
    return check.faults.empty() ? "" : check.faults.front();
}

struct Shader {
    const char* name;
    const char* text;
};

constexpr Shader kShaders[] = {
    // The two registers trade values on every trip, so the back edge's copies form a cycle.
    {"swap loop",
     "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; "
     "ld_raw r1.x, l(4), u0.xxxx; mov r3.x, l(0); loop; uge r2.x, r3.x, l(5); breakc_nz r2.x; mov r2.x, r0.x; "
     "mov r0.x, r1.x; mov r1.x, r2.x; iadd r3.x, r3.x, l(1); endloop; store_raw u0.xy, l(0), r0.xyxx"},
    {"break out",
     "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; mov r1.x, l(1); "
     "loop; iadd r0.x, r0.x, l(3); ieq r2.x, r0.x, l(30); if_nz r2.x; mov r1.x, r0.x; break; endif; "
     "iadd r1.x, r1.x, r0.x; endloop; store_raw u0.xy, l(0), r1.xyxx"},
    // Eight vectors live at once, each channel of its own computation, stored after an IF that reads them.
    {"many live vectors",
     "cs_5_0; dcl_uav_raw u0; dcl_temps 9; dcl_thread_group 1, 1, 1; ld_raw r0.xyzw, l(0), u0.xyzw; "
     "iadd r1.xyzw, r0.xyzw, l(1, 2, 3, 4); imul null, r2.xyzw, r1.xyzw, r0.wzyx; iadd r3.xyzw, r2.xyzw, r1.yxwz; "
     "xor r4.xyzw, r3.xyzw, r0.xyzw; iadd r5.xyzw, r4.xyzw, r2.zwxy; ishl r6.xyzw, r5.xyzw, l(1, 2, 3, 4); "
     "iadd r7.xyzw, r6.xyzw, r3.wzyx; ieq r8.x, r7.x, l(7); if_nz r8.x; iadd r1.xyzw, r1.xyzw, r7.xyzw; endif; "
     "store_raw u0.xyzw, l(0), r1.xyzw; store_raw u0.xyzw, l(16), r2.xyzw; store_raw u0.xyzw, l(32), r3.xyzw; "
     "store_raw u0.xyzw, l(48), r4.xyzw; store_raw u0.xyzw, l(64), r5.xyzw; store_raw u0.xyzw, l(80), r6.xyzw; "
     "store_raw u0.xyzw, l(96), r7.xyzw"},
    // A partial write keeps the other channels of the value it is tied to.
    {"partial writes",
     "cs_5_0; dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; ld_raw r0.xyzw, l(0), u0.xyzw; "
     "iadd r0.y, r0.x, l(5); ieq r1.x, r0.y, l(9); if_nz r1.x; iadd r0.z, r0.w, l(2); else; mov r0.w, l(3); endif; "
     "store_raw u0.xyzw, l(0), r0.xyzw"},
};

TEST(VliwRegisterAllocation, EveryReadFindsItsValue) {
    for (const Shader& shader : kShaders) {
        for (uint32_t generation : {1u, 4u, 5u}) {
            const auto seen = Allocate(shader.text, generation);
            ASSERT_TRUE(seen) << shader.name << ", generation " << generation;
            EXPECT_TRUE(seen->check.faults.empty()) << shader.name << ": " << FirstFault(seen->check);
            EXPECT_GT(seen->check.checkedReads, 0) << shader.name;
            EXPECT_LT(seen->check.highestGeneralRegister, seen->check.registerCount) << shader.name;
        }
    }
}

// Coalescing takes out the copies that phi elimination made where the values need not move. When the first colouring
// succeeds they leave the code for good, and no spill state is made.
TEST(VliwRegisterAllocation, CoalescingRemovesPhiCopies) {
    const auto seen = Allocate(kShaders[1].text, 5);
    ASSERT_TRUE(seen);
    EXPECT_GT(seen->coalescedMoves, 0);
    EXPECT_TRUE(seen->check.faults.empty()) << FirstFault(seen->check);
    EXPECT_EQ(seen->failedAttempts, 0);
    EXPECT_FALSE(seen->spillState);
    EXPECT_EQ(seen->unlinkedInLists, 0);
}

// The first three generations cannot narrow a scratch read: their reloads load the whole slot. The others load the
// channels that the group reads.
TEST(VliwRegisterAllocation, ReloadsLoadWholeSlotsWhereScratchReadsCannotBeNarrowed) {
    for (uint32_t generation : {1u, 3u, 4u, 5u}) {
        int32_t reloads = 0;
        int32_t whole = 0;
        const auto seen = Allocate(kShaders[2].text, generation, 6, [&](sc::ScCfg& cfg) {
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    if (inst->IsLinked() && inst->HasFlag(sc::InstFlag::Reload)) {
                        ++reloads;
                        whole += inst->writeMask == sc::kWriteAll;
                    }
                }
            }
        });
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->check.faults.empty()) << generation << ": " << FirstFault(seen->check);
        ASSERT_GT(reloads, 0) << generation;
        if (generation <= 3) {
            EXPECT_EQ(whole, reloads) << generation;
        } else {
            EXPECT_LT(whole, reloads) << generation;
        }
    }
}

// A move that coalescing keeps still leaves its source as the preferred register of its destination. Here the
// colouring gives a loop exit's copy, and the store copy after it, the register of the header phi that they copy:
// the verifier sees that a copy onto its own register changes nothing, and the program runs as it should.
TEST(VliwRegisterAllocation, KeptMovesPreferTheirSourcesRegister) {
    for (uint32_t generation : {1u, 5u}) {
        const std::vector<sc::Option> passes{sc::Option::ShareSpillSlotsThroughCopies};
        const auto seen = Allocate(RandomShader(24), generation, 8, nullptr, passes);
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->check.faults.empty()) << generation << ": " << FirstFault(seen->check);
        CheckSettings settings{.generation = generation, .passes = passes, .vectorRegisterLimit = 8};
        const CheckResult result = CheckShader(dxbc::Assemble(RandomShader(24)), settings);
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
    }
}

// A loop header's phis keep their registers while the budget allows it; the phis that join an IF's arms may be
// spilled. Under a budget that the loop's values do not fit, the header's phis give way too, and the program still
// allocates.
TEST(VliwRegisterAllocation, LoopHeaderPhisKeepTheirRegistersUntilOneFindsNone) {
    int32_t footerPhis = 0;
    const auto phiMarks = [&](sc::ScCfg& cfg, bool& header, bool& footer) {
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                if (inst->IsLinked() && inst->IsPhi()) {
                    (block->IsIfFooter() ? footer : header) |= inst->HasFlag(sc::InstFlag::NoSpill);
                    footerPhis += block->IsIfFooter();
                }
            }
        }
    };
    for (const char* text : {kShaders[0].text, kShaders[3].text}) {
        bool header = false;
        bool footer = false;
        bool spillable = true;
        const auto seen = Allocate(text, 5, 0, [&](sc::ScCfg& cfg) {
            phiMarks(cfg, header, footer);
            spillable = cfg.phisMaySpill;
        });
        ASSERT_TRUE(seen);
        EXPECT_EQ(header, text == kShaders[0].text);
        EXPECT_FALSE(footer);
        EXPECT_FALSE(spillable);
    }
    EXPECT_GT(footerPhis, 0);
    for (uint32_t generation : {1u, 4u, 5u}) {
        bool spillable = false;
        const auto seen =
            Allocate(RandomShader(4), generation, 8, [&](sc::ScCfg& cfg) { spillable = cfg.phisMaySpill; });
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(spillable) << generation;
        EXPECT_TRUE(seen->check.faults.empty()) << generation << ": " << FirstFault(seen->check);
    }
}

// The verifier sees a wrong assignment: two values live at once put into one register, or a register past the file.
TEST(VliwRegisterAllocation, TheVerifierFindsAPlantedOverlap) {
    const auto merged = Allocate(kShaders[2].text, 5, 0, [](sc::ScCfg& cfg) {
        for (int32_t n = cfg.firstNumber; n < cfg.numberCount; ++n) {
            cfg.numberReg[static_cast<size_t>(n)] = 0;
        }
    });
    ASSERT_TRUE(merged);
    EXPECT_FALSE(merged->check.faults.empty());
    const auto outside = Allocate(
        kShaders[0].text, 5, 0, [](sc::ScCfg& cfg) { cfg.numberReg[static_cast<size_t>(cfg.numberCount - 1)] = 1000; });
    ASSERT_TRUE(outside);
    EXPECT_FALSE(outside->check.faults.empty());
}

// Budgets smaller than what the values need at once are met by spilling: every spilled value is found in its slot
// by each reload, and in its register between the definition and the store.
TEST(VliwRegisterAllocation, SmallBudgetsAreMetBySpilling) {
    for (uint32_t budget : {6u, 8u, 12u, 16u, 24u}) {
        const auto seen = Allocate(kShaders[2].text, 5, budget);
        ASSERT_TRUE(seen) << budget;
        EXPECT_TRUE(seen->check.faults.empty()) << budget << ": " << FirstFault(seen->check);
        EXPECT_LE(seen->check.registerCount, static_cast<int32_t>(budget));
        EXPECT_LT(seen->check.highestGeneralRegister, seen->check.registerCount) << budget;
        if (budget <= 6) {
            EXPECT_GT(seen->failedAttempts, 0) << budget;
            EXPECT_GT(seen->spillStores, 0) << budget;
            EXPECT_GT(seen->spillSlots, 0) << budget;
            EXPECT_TRUE(seen->spillState) << budget;
        }
    }
}

// The first three generations reload whole slots, so that every reload of one group takes a register of its own: four
// registers are too few for most programs there.
TEST(VliwRegisterAllocation, SpilledRandomShadersPassTheVerifier) {
    for (uint32_t generation : {1u, 4u, 5u}) {
        for (uint32_t budget : {4u, 8u}) {
            if (generation == 1 && budget == 4) {
                continue;
            }
            int spilled = 0;
            for (uint32_t seed = 1; seed <= 30; ++seed) {
                const auto seen = Allocate(RandomShader(seed), generation, budget);
                if (!seen) {
                    continue;
                }
                spilled += seen->failedAttempts > 0;
                EXPECT_TRUE(seen->check.faults.empty())
                    << generation << "/" << budget << " seed " << seed << ": " << FirstFault(seen->check);
                EXPECT_LT(seen->check.highestGeneralRegister, seen->check.registerCount) << seed;
            }
            EXPECT_GE(spilled, 5) << generation << "/" << budget;
        }
    }
}

// A loop's exit value is copied before the loop and at the end of each trip; one channel of it comes from a register
// that nothing spills, the others from reloads of a spilled value. Both copies hold the same, in the slot of the
// spilled exit phi (the first shader) or in the register of the kept one (the second), whichever path left the loop.
TEST(VliwRegisterAllocation, TwinExitCopiesOfAChannelKeptInARegisterAgree) {
    constexpr const char* kHead =
        "gs_5_0; dcl_input v[3][1].xyzw; dcl_inputprimitive triangle; dcl_outputtopology pointlist; "
        "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 1; dcl_temps 9; "
        "dcl_indexableTemp x0[4], 4; ";
    constexpr const char* kBody =
        "mov r0.xyzw, v[0][1].xyzw; mov r1.xyzw, v[1][1].xyzw; mov r2.xyzw, v[2][1].wzyx; "
        "mov r4.xyzw, v[0][1].yzwx; mov r5.xyzw, v[1][1].zwxy; mov r6.xyzw, v[2][1].yxwz; "
        "mov r8.xyzw, l(0, 0, 0, 0); mov x0[1].xyzw, v[0][1].xyzw; ";
    constexpr const char* kLoop =
        "mad r5.xyzw, v[2][1].xyzw, r6.xyzw, r5.xyzw; bfi r2.y, r1.xyzw, r1.wxwx, l(-1, -1, -1, -1), r0.xyzw; "
        "loop; if_z r8.w; and r8.y, r0.w, l(1); mov r2.yzw, x0[r8.y + 1].yxww; utof r4.z, r6.wyzy; break; endif; "
        "eq r8.xyzw, r5.zyyy, r4.xxxx; endloop; mov o1.xyzw, r2.xyzw; mov o0.xyzw, r4.xyzw; emit; ret";
    const std::string shaders[] = {
        std::string(kHead) + "mov x0[2].xyzw, v[2][1].xyzw; " + kBody + kLoop,
        std::string(kHead) + kBody + "mov x0[2].xyzw, l(0, 0, 0, 0); " + kLoop,
    };
    for (const std::string& text : shaders) {
        for (uint32_t generation : {1u, 5u}) {
            const auto seen = Allocate(text, generation, 4);
            ASSERT_TRUE(seen) << generation;
            EXPECT_GT(seen->failedAttempts, 0) << generation;
            EXPECT_TRUE(seen->check.faults.empty()) << generation << ": " << FirstFault(seen->check);
        }
    }
}

// Sources of one group that read a spilled value through copies gathering its channels from the same places read
// one set of copies: each set is a chain of single-channel copies made in front of the group, known by where each
// channel comes from and by the value that the chain continues. Seeds 1, 16 and 29 have two such sources in a group.
// A phi's sources are no group's reads: each reads the copy made on its own edge, in the block the edge leaves, and
// copies alike on two edges stay two (seeds 22 and 56 have such phis).
TEST(VliwRegisterAllocation, ReadsOfOneGroupShareTheCopiesThatGatherAValue) {
    using Origin = std::pair<const sc::ScInst*, int>;  // Definition and channel.
    using Gather = std::pair<std::map<int, Origin>, const sc::ScInst*>;
    const auto isChannelCopy = [](const sc::ScInst* inst) {
        // Stored moves keep their copy too, but write whole values: a channel copy writes one channel.
        return inst && inst->IsLinked() && inst->Is(sc::IrOp::Mov) && inst->HasFlag(sc::InstFlag::KeepCopy) &&
               sc::WriteMaskIsSingleChannel(inst->writeMask) && inst->srcPos == sc::kSyntheticPos &&
               !inst->HasFlag(sc::InstFlag::StoreCopy) && !inst->HasFlag(sc::InstFlag::ForwardCopyGroup);
    };
    const auto gatherOf = [&](const sc::ScInst* head) {
        Gather gather;
        const sc::ScInst* copy = head;
        for (; isChannelCopy(copy); copy = copy->HasTiedSrc() ? copy->GetTiedDef() : nullptr) {
            const int c = sc::WriteMaskSingleChannel(copy->writeMask);
            gather.first.emplace(c, Origin{copy->GetOperandDef(1), copy->GetSrcSwizzleComp(1, c)});
        }
        gather.second = copy;
        return gather;
    };
    int32_t twice = 0;  // Sources of a group that read copies another source of the group reads too.
    int32_t apart = 0;  // Phi sources that read copies alike to those of another source of the phi.
    for (uint32_t seed : {1u, 16u, 22u, 29u, 56u}) {
        int32_t duplicates = 0;
        int32_t shared = 0;  // Phi sources that read the very copies another source of the phi reads.
        const auto seen = Allocate(RandomShader(seed), 5, 8, [&](sc::ScCfg& cfg) {
            for (sc::ScBlock* block : cfg.Blocks()) {
                std::map<Gather, std::set<const sc::ScInst*>> heads;  // Of the current group.
                std::map<const sc::ScInst*, int> readers;
                for (sc::ScInst* inst : block->Insts()) {
                    if (!inst->IsLinked()) {
                        continue;
                    }
                    if (inst->IsPhi()) {
                        std::map<Gather, std::set<const sc::ScInst*>> edges;
                        for (int s = 1; s <= inst->srcCount; ++s) {
                            const sc::ScInst* head = inst->GetOperandDef(s);
                            if (isChannelCopy(head) && head->HasFlag(sc::InstFlag::PhiCopy)) {
                                std::set<const sc::ScInst*>& made = edges[gatherOf(head)];
                                shared += !made.insert(head).second;
                                apart += made.size() > 1;
                            }
                        }
                        continue;
                    }
                    for (int s = 1; s <= inst->srcCount; ++s) {
                        const sc::ScInst* head = inst->GetOperandDef(s);
                        if (!isChannelCopy(head) || isChannelCopy(inst) || head->HasFlag(sc::InstFlag::PhiCopy)) {
                            continue;
                        }
                        heads[gatherOf(head)].insert(head);
                        twice += ++readers[head] == 2;
                    }
                    if (!inst->HasFlag(sc::InstFlag::ChainedToNext)) {
                        for (const auto& [gather, made] : heads) {
                            duplicates += static_cast<int32_t>(made.size()) - 1;
                        }
                        heads.clear();
                        readers.clear();
                    }
                }
            }
        });
        ASSERT_TRUE(seen) << "seed " << seed;
        EXPECT_TRUE(seen->check.faults.empty()) << "seed " << seed << ": " << FirstFault(seen->check);
        EXPECT_EQ(duplicates, 0) << "seed " << seed;
        EXPECT_EQ(shared, 0) << "seed " << seed;
    }
    EXPECT_GT(twice, 0);
    EXPECT_GT(apart, 0);
}

// A value that has its slot, or that was reloaded although it could have been computed again, is not chosen for
// spilling again: that changed nothing, and the attempts ran out on these seeds. Seed 82 also loads and stores a second
// raw view, which would share the words of global memory with the first and is refused: it reads that view as a raw
// buffer instead, and stores to it no more.
TEST(VliwRegisterAllocation, SpillingAgainWhatGainsNothingIsAvoided) {
    for (uint32_t seed : {2u, 56u, 82u}) {
        std::string text = RandomShader(seed);
        if (seed == 82) {
            text = std::regex_replace(text, std::regex("dcl_uav_raw u1\n"), "dcl_resource_raw t20\n");
            text = std::regex_replace(text, std::regex("u1\\.wzyw"), "t20.wzyw");
            text = std::regex_replace(text, std::regex("[^\n]*store_raw u1[^\n]*\n"), "");
        }
        const auto seen = Allocate(text, 5, 11);
        ASSERT_TRUE(seen) << "seed " << seed;
        EXPECT_GT(seen->failedAttempts, 0) << seed;
        EXPECT_TRUE(seen->check.faults.empty()) << "seed " << seed << ": " << FirstFault(seen->check);
    }
}

// Looping shaders spilled over several attempts, at budgets where reloads used to meet another value in their slot.
TEST(VliwRegisterAllocation, LoopsSpilledOverSeveralAttemptsPassTheVerifier) {
    for (uint32_t budget : {4u, 8u, 16u}) {
        for (uint32_t seed : {28u, 58u, 68u, 98u}) {
            const auto seen = Allocate(RandomShader(seed), 1, budget);
            if (!seen) {
                continue;
            }
            EXPECT_TRUE(seen->check.faults.empty()) << budget << " seed " << seed << ": " << FirstFault(seen->check);
        }
    }
}

// The loop exit's copy that no phi reads (its twin in the other header predecessor is the phi's source) still stores
// into the phi's slot; without that store the first trip's exit finds the slot empty.
TEST(VliwRegisterAllocation, TheVerifierFindsALostStoreOfATwinExitCopy) {
    int32_t removed = 0;
    const auto seen = Allocate(RandomShader(68), 4, 4, [&](sc::ScCfg& cfg) {
        std::set<const sc::ScInst*> phiSources;
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                for (int s = 1; inst->IsPhi() && s <= inst->srcCount; ++s) {
                    phiSources.insert(inst->GetOperandDef(s));
                }
            }
        }
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                const sc::ScInst* value = inst->srcCount >= 1 ? inst->GetOperandDef(1) : nullptr;
                if (inst->Is(sc::IrOp::StoreIndexed) && inst->DstKind() == sc::OperandKind::Scratch && value &&
                    value->HasFlag(sc::InstFlag::PhiCopy) && !phiSources.contains(value)) {
                    inst->ClearFlag(sc::InstFlag::Linked);
                    ++removed;
                }
            }
        }
    });
    ASSERT_TRUE(seen);
    ASSERT_GT(removed, 0);
    EXPECT_FALSE(seen->check.faults.empty());
}

// A header phi that is undefined on the entry edge has nothing stored into its slot there, and the loop exit's copy
// in the block before the loop reloads the slot before anything is stored: that is sound. The back edge store counts.
TEST(VliwRegisterAllocation, APhiUndefinedOnEntryNeedsOnlyItsBackEdgeStore) {
    for (uint32_t generation : {1u, 5u}) {
        const auto sound = Allocate(RandomShader(4), generation, 8);
        ASSERT_TRUE(sound);
        EXPECT_TRUE(sound->check.faults.empty()) << generation << ": " << FirstFault(sound->check);
    }
    int32_t removed = 0;
    const auto seen = Allocate(RandomShader(4), 1, 8, [&](sc::ScCfg& cfg) {
        std::set<const sc::ScInst*> slots;  // Of the spilled phis with an undefined source.
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                for (int s = 1; inst->IsPhi() && inst->spillSlotLink && s <= inst->srcCount; ++s) {
                    const sc::ScInst* source = inst->GetOperandDef(s);
                    if (source && source->HasOpFlag(sc::OpFlag::Undefined)) {
                        slots.insert(inst->spillSlotLink);
                    }
                }
            }
        }
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                if (inst->Is(sc::IrOp::StoreIndexed) && inst->DstKind() == sc::OperandKind::Scratch &&
                    slots.contains(inst->GetOperandDef(2))) {
                    inst->ClearFlag(sc::InstFlag::Linked);
                    ++removed;
                }
            }
        }
    });
    ASSERT_TRUE(seen);
    ASSERT_GT(removed, 0);
    EXPECT_FALSE(seen->check.faults.empty());
}

// A reload that finds its slot without the value: the store after the definition is gone.
// Phi elimination's copy selects what the phi takes on its edge, and the phi then holds the copy in place; a phi that
// still read its copy through another swizzle would find the copy's channels where it wants others.
TEST(VliwRegisterAllocation, TheVerifierFindsAPhiReadingItsCopyThroughAnotherSwizzle) {
    int planted = 0;
    const auto seen = Allocate(
        RandomShader(254), 5, 10,
        [&](sc::ScCfg& cfg) {
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    for (int s = 1; planted == 0 && inst->IsLinked() && inst->IsPhi() && s <= inst->srcCount; ++s) {
                        const sc::ScInst* copy = inst->GetOperandDef(s);
                        if (inst->writeMask == sc::kWriteAll && copy && copy->HasFlag(sc::InstFlag::PhiCopy)) {
                            EXPECT_EQ(inst->GetSrcSwizzle(s), sc::kIdentitySwizzle);
                            inst->SetSrcSwizzle(s, sc::Swizzle("yxwz"));
                            ++planted;
                        }
                    }
                }
            }
        },
        {}, 2);
    ASSERT_TRUE(seen);
    EXPECT_EQ(planted, 1);
    EXPECT_FALSE(seen->check.faults.empty());
}

TEST(VliwRegisterAllocation, TheVerifierFindsALostSpillStore) {
    const auto seen = Allocate(kShaders[2].text, 5, 6, [](sc::ScCfg& cfg) {
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                if (inst->Is(sc::IrOp::StoreIndexed) && inst->DstKind() == sc::OperandKind::Scratch) {
                    inst->ClearFlag(sc::InstFlag::Linked);
                    return;
                }
            }
        }
    });
    ASSERT_TRUE(seen);
    ASSERT_GT(seen->spillStores, 0);
    EXPECT_FALSE(seen->check.faults.empty());
}

// The slots named at the top of the program take the numbers 0, 1, ... in the order first met; a slot beyond the
// spill array abandons the compile as out of registers.
TEST(VliwRegisterAllocation, SpillSlotsAreNumberedDensely) {
    // Nothing here may need a destructor: the compile is abandoned by a long jump.
    const auto plantSlots = [](sc::ScCfg& cfg, std::initializer_list<int32_t> slots) {
        std::array<sc::ScInst*, 3> made{};
        size_t i = 0;
        for (int32_t slot : slots) {
            sc::ScInst* inst = sc::ScInst::Create(sc::IrOp::SpillSlot, &cfg.compiler, true);
            inst->MakeDeclaration(sc::OperandKind::ScratchSlot, slot);
            cfg.entryBlock->InsertDeclaration(inst);
            made[i++] = inst;
        }
        cfg.NumberSpillSlotsDensely();
        return made;
    };
    std::vector<int32_t> numbers;
    int32_t count = -1;
    int32_t arrayLength = -1;
    Allocate(kShaders[0].text, 5, 0, [&](sc::ScCfg& cfg) {
        cfg.spillBaseSlots = 8;  // As though slot 7 had been taken from the free set.
        for (sc::ScInst* inst : plantSlots(cfg, {7, 3, 7})) {
            numbers.push_back(inst->DstNumber());
        }
        count = cfg.spillSlotCount;
        arrayLength = std::max(cfg.spillBaseSlots, cfg.spillSlotsUsed);
    });
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(count, 2);
    // The spill array shrinks to the slots that remain.
    EXPECT_EQ(arrayLength, 2);

    CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "allocate-registers"};
    bool numbered = false;
    settings.atStop = [&](sc::ScCompiler& compiler) {
        plantSlots(compiler.GetCfg(), {2, 8096});
        numbered = true;
    };
    const CheckResult result = CheckShader(dxbc::Assemble(kShaders[0].text), settings);
    EXPECT_FALSE(numbered);
    EXPECT_NE(result.detail.find("status 3 "), std::string::npos) << result.detail;
}

// The table of slot owners holds the 8096 slots of the spill array: the last one is there, a number past it abandons
// the compile as out of registers.
TEST(VliwRegisterAllocation, ASlotPastTheOwnerTableIsOutOfRegisters) {
    CheckSettings settings{
        .generation = 5, .compileOnly = true, .stopAfter = "allocate-registers", .vectorRegisterLimit = 6};
    bool lastSlotFound = false;
    bool returned = false;
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        lastSlotFound = cfg.spillSlotOwners.size() == 8096 && cfg.SpillSlotOwnersOf(8095)[0] == nullptr;
        cfg.SpillSlotOwnersOf(8096);
        returned = true;
    };
    const CheckResult result = CheckShader(dxbc::Assemble(kShaders[2].text), settings);
    EXPECT_TRUE(lastSlotFound);
    EXPECT_FALSE(returned);
    EXPECT_NE(result.detail.find("status 3 "), std::string::npos) << result.detail;
}

// Spill code for an allocator that splits live ranges by channel: a value spilled from just after its definition is
// stored there and reloaded for a later read, the reload gets the position before the reading group and a record of
// one stretch up to the reader; a value spilled only from a position after its reader keeps that read.
TEST(VliwRegisterAllocation, ChannelIntervalsDecideWhatIsSpilled) {
    CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "eliminate-phis"};
    bool rewritten = false;
    bool stored = false;
    bool keptLateSplit = false;
    bool recorded = false;
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        // Numbered as the graph allocator numbers them, each instruction at its place.
        cfg.InitRegNumbering();
        cfg.NumberAllocationCandidates(false);
        int32_t position = 0;
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                inst->sequence = position++;
            }
        }
        cfg.freeSpillSlots = sc::BitSet::Create(cfg.arena, 8096);
        cfg.freeSpillSlots->SetAll();
        cfg.spillSlotOwners = cfg.arena.NewArray<std::array<sc::ScInst*, 4>>(8096, {});
        // Two reads, each of a value defined in an earlier group: the first is spilled, the second only later. The
        // values lie further back than a read may take a spilled value from its register.
        const auto groupsApart = [](sc::ScInst* value, sc::ScInst* reader) {
            int32_t apart = 0;
            for (sc::ScInst* at = sc::GroupStartOf(reader); at != sc::GroupStartOf(value); ++apart) {
                at = sc::GroupStartOf(at->prev);
            }
            return apart;
        };
        std::vector<std::pair<sc::ScInst*, sc::ScInst*>> reads;  // Reader and value.
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                sc::ScInst* value = inst->IsLinked() && !inst->IsPhi() && inst->srcCount >= 1 &&
                                            sc::SwizzleChannelsRead(inst->GetSrcSwizzle(1)).Count() > 0
                                        ? inst->GetOperandDef(1)
                                        : nullptr;
                if (value && sc::HasAllocatableDst(*value) && !value->HasOpFlag(sc::OpFlag::Move) &&
                    value->block == block && groupsApart(value, inst) > 3 && reads.size() < 2 &&
                    (reads.empty() || reads[0].second != value)) {
                    reads.emplace_back(inst, value);
                }
            }
        }
        ASSERT_EQ(reads.size(), 2u);
        sc::ArenaVector<uint32_t> map(compiler.GetPassArena());
        sc::ArenaVector<sc::VliwChannelInterval*> records(compiler.GetPassArena());
        records.PushBack(compiler.GetPassArena().New<sc::VliwChannelInterval>());  // For every unmapped channel.
        const auto spillFrom = [&](sc::ScInst& value, int32_t split) {
            for (int c : value.writeMask.Written()) {
                records.PushBack(compiler.GetPassArena().New<sc::VliwChannelInterval>(
                    sc::VliwChannelInterval{.spill = true, .splitPosition = split}));
                map.At(static_cast<uint32_t>(value.DstNumber()) * 4 + static_cast<uint32_t>(c)) = records.Size() - 1;
            }
        };
        auto [reader, value] = reads[0];
        auto [lateReader, lateValue] = reads[1];
        spillFrom(*value, value->sequence + 1);
        spillFrom(*lateValue, lateReader->sequence + 1);
        const uint32_t before = records.Size();
        EXPECT_TRUE(compiler.Target().InsertSpillCodeForIntervals(cfg, map, nullptr, records));
        keptLateSplit = lateReader->GetOperandDef(1) == lateValue;
        int channel = *sc::SwizzleChannelsRead(reader->GetSrcSwizzle(1)).begin();
        const sc::ScInst* reload = sc::ScInst::FindDefThroughCopies(reader->GetOperandDef(1), channel);
        rewritten = reload && reload->Is(sc::IrOp::LoadIndexed) && reload->HasFlag(sc::InstFlag::Reload);
        for (const sc::ScInst* at = sc::GroupStartOf(value); at && at != value->block->tailMarker; at = at->next) {
            stored |=
                at->Is(sc::IrOp::StoreIndexed) && at->GetOperandDef(1) == value && at->sequence == value->sequence;
        }
        if (rewritten && records.Size() > before) {
            const uint32_t i = static_cast<uint32_t>(reload->DstNumber()) * 4 + static_cast<uint32_t>(channel);
            const sc::VliwChannelInterval* record = i < map.Size() ? records[map[i]] : nullptr;
            const sc::ScInst* point = sc::GroupStartOf(reader)->prev;
            while (point->HasFlag(sc::InstFlag::Reload) || point->HasFlag(sc::InstFlag::Rematerialized) ||
                   point->Is(sc::IrOp::Mov)) {
                point = point->prev;
            }
            recorded = record && !record->spill && record->ranges && record->ranges->ranges.Size() == 1 &&
                       static_cast<int32_t>(record->ranges->ranges[0]->first) == reload->sequence &&
                       reload->sequence == point->sequence &&
                       static_cast<int32_t>(record->ranges->ranges[0]->last) ==
                           std::max(sc::GroupStartOf(reader)->sequence, reload->sequence + 1);
        }
    };
    const CheckResult result = CheckShader(dxbc::Assemble(kShaders[2].text), settings);
    EXPECT_TRUE(rewritten) << result.detail;
    EXPECT_TRUE(stored);
    EXPECT_TRUE(keptLateSplit);
    EXPECT_TRUE(recorded);
}

// A fetch whose coordinates get a reload for a spilled channel takes its other channels, which a move of literals
// wrote long before and which stay in their register, from copies in front of it too: computed again, or read
// straight from the literal where the move wrote every channel the fetch reads. Each channel keeps its value.
TEST(VliwRegisterAllocation, AFetchsChannelsBesideASpilledOneAreComputedAgainInFrontOfIt) {
    const char* text =
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps constant v0.xyzw; "
        "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 7; ftou r0.xyzw, v0.xyzw; "
        "mov r1.xyzw, l(5, 1, 0, 2); mov r4.yzw, l(0, 3, 0, 4); iadd r2.xyzw, r0.xyzw, l(1, 2, 3, 4); "
        "imul null, r3.xyzw, r2.xyzw, r0.wzyx; and r1.x, r3.z, l(1); and r4.x, r3.y, l(3); "
        "iadd r2.xyzw, r2.xyzw, r3.xyzw; xor r3.xyzw, r3.xyzw, r2.wzyx; iadd r2.xyzw, r2.xyzw, r3.yxwz; "
        "ld_indexable(texture2d)(float,float,float,float) r5.xyzw, r1.xyzw, t0.xyzw; "
        "ld_indexable(texture2d)(float,float,float,float) r6.xyzw, r4.xyzw, t0.xyzw; "
        "mov o0.xyzw, r5.xyzw; mov o1.xyzw, r6.xyzw; mov o2.xyzw, r2.xyzw; ret";
    CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "eliminate-phis"};
    std::vector<std::string> faults;
    int32_t readThrough = -1;
    int32_t recomputed = -1;
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        cfg.InitRegNumbering();
        cfg.NumberAllocationCandidates(false);
        cfg.MarkKeepInRegisterInsts();
        int32_t position = 0;
        std::vector<sc::ScInst*> fetches;
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                inst->sequence = position++;
                if (inst->IsLinked() && inst->HasOpFlag(sc::OpFlag::Fetch) && inst->srcCount >= 1) {
                    fetches.push_back(inst);
                }
            }
        }
        ASSERT_EQ(fetches.size(), 2u);
        cfg.freeSpillSlots = sc::BitSet::Create(cfg.arena, 8096);
        cfg.freeSpillSlots->SetAll();
        cfg.spillSlotOwners = cfg.arena.NewArray<std::array<sc::ScInst*, 4>>(8096, {});
        sc::ArenaVector<uint32_t> map(compiler.GetPassArena());
        sc::ArenaVector<sc::VliwChannelInterval*> records(compiler.GetPassArena());
        records.PushBack(compiler.GetPassArena().New<sc::VliwChannelInterval>());
        // Channel x of each fetch's coordinates comes from an operation spilled right after it; the literal bits of
        // the other channels read are noted from the move that wrote them.
        std::vector<const sc::ScInst*> moves;
        std::vector<std::map<int, uint32_t>> expected;
        for (sc::ScInst* fetch : fetches) {
            // Translation gives the fetch a copy of its coordinates; it reads their partial writes directly here.
            sc::ScInst* copy = fetch->GetOperandDef(1);
            ASSERT_TRUE(copy && copy->Is(sc::IrOp::Mov) && copy->srcCount == 1);
            sc::Swizzle through = fetch->GetSrcSwizzle(1);
            for (int k = 0; k < 4; ++k) {
                if (through[k] < 4) {
                    through[k] = static_cast<uint8_t>(copy->GetSrcSwizzleComp(1, through[k]));
                }
            }
            fetch->ReplaceOperandDef(1, copy->GetOperandDef(1));
            fetch->SetSrcSwizzle(1, through);
            copy->Unlink(cfg.KeepsUseLists(), false);
            int channel = 0;
            sc::ScInst* value = sc::ScInst::FindDefThroughCopies(fetch->GetOperandDef(1), channel);
            ASSERT_TRUE(value && !value->Is(sc::IrOp::Mov));
            records.PushBack(compiler.GetPassArena().New<sc::VliwChannelInterval>(
                sc::VliwChannelInterval{.spill = true, .splitPosition = value->sequence + 1}));
            map.At(static_cast<uint32_t>(value->DstNumber()) * 4) = records.Size() - 1;
            expected.emplace_back();
            for (int c : sc::SwizzleChannelsRead(fetch->GetSrcSwizzle(1))) {
                channel = c;
                const sc::ScInst* move = sc::ScInst::FindDefThroughCopies(fetch->GetOperandDef(1), channel);
                if (c == 0) {
                    continue;
                }
                ASSERT_TRUE(move && move->Is(sc::IrOp::Mov) && move->HasFlag(sc::InstFlag::Rematerializable)) << c;
                if (fetch == fetches.front() && !move->writeMask.Writes(0)) {
                    // As it stood before its unread channel was dropped: the partial write after it replaces x.
                    sc::ScInst* widened = const_cast<sc::ScInst*>(move);
                    widened->writeMask.Write(0);
                    widened->SetSrcSwizzleComp(1, 0, widened->GetSrcSwizzleComp(1, channel));
                }
                moves.push_back(move);
                const sc::ScInst* literal = move->GetOperandDef(1);
                ASSERT_TRUE(literal && literal->IsLiteralDef());
                expected.back()[c] = literal->LiteralBits(move->GetSrcSwizzleComp(1, channel));
            }
        }
        EXPECT_TRUE(compiler.Target().InsertSpillCodeForIntervals(cfg, map, nullptr, records));
        readThrough = cfg.keptChannelsReadThrough;
        recomputed = cfg.keptChannelsRecomputed;
        // Each fetch opens a run, and so does each reload in front of it; the values computed again and the copies
        // that gather the channels join the run before them, and a value computed again keeps no mark of the group it
        // was copied from.
        for (sc::ScInst* fetch : fetches) {
            EXPECT_TRUE(fetch->HasFlag(sc::InstFlag::GroupStart));
            int32_t made = 0;
            for (sc::ScInst* at = fetch->prev;
                 at->HasFlag(sc::InstFlag::Reload) || at->HasFlag(sc::InstFlag::Rematerialized) ||
                 (at->Is(sc::IrOp::Mov) && at->srcPos == sc::kSyntheticPos);
                 at = at->prev, ++made) {
                EXPECT_EQ(at->HasFlag(sc::InstFlag::GroupStart), at->HasFlag(sc::InstFlag::Reload)) << made;
                EXPECT_FALSE(at->HasFlag(sc::InstFlag::ChainedToNext)) << made;
                if (at->HasFlag(sc::InstFlag::Rematerialized)) {
                    EXPECT_FALSE(at->HasFlag(sc::InstFlag::ScalarSlot) || at->HasFlag(sc::InstFlag::ForwardedReads));
                }
                // Channels computed again and the copies that gather them are kept by coalescing; a reload is not a
                // copy.
                EXPECT_EQ(at->HasFlag(sc::InstFlag::KeepCopy), !at->HasFlag(sc::InstFlag::Reload)) << made;
            }
            EXPECT_GT(made, 1);
        }
        for (const sc::ScInst* move : moves) {
            EXPECT_TRUE(move->IsLinked() && move->HasFlag(sc::InstFlag::KeptAfterSpill));
        }
        for (size_t f = 0; f < fetches.size(); ++f) {
            for (int c : sc::SwizzleChannelsRead(fetches[f]->GetSrcSwizzle(1))) {
                int channel = c;
                const sc::ScInst* def = sc::ScInst::FindDefThroughCopies(fetches[f]->GetOperandDef(1), channel);
                const std::string where = "fetch " + std::to_string(f) + " channel " + std::to_string(c);
                // Through the copies that gather the channels in front of the fetch, and a move computed again, to the
                // literal; the original move is read here no more.
                for (int step = 0; step < 4 && def && def->Is(sc::IrOp::Mov) && channel < 4 &&
                                   (def->HasFlag(sc::InstFlag::KeepCopy) || def->HasFlag(sc::InstFlag::Rematerialized));
                     ++step) {
                    channel = def->GetSrcSwizzleComp(1, channel);
                    def = def->GetOperandDef(1);
                }
                if (c == 0) {
                    EXPECT_TRUE(def && def->HasFlag(sc::InstFlag::Reload)) << where;
                } else if (!def || !def->IsLiteralDef() || channel >= 4 ||
                           def->LiteralBits(channel) != expected[f][c]) {
                    faults.push_back(where);
                }
            }
        }
    };
    const CheckResult result = CheckShader(dxbc::Assemble(text), settings);
    EXPECT_TRUE(faults.empty()) << faults.front();
    // The first fetch's move wrote every channel the fetch reads; the second's did not.
    EXPECT_GT(readThrough, 0) << result.detail;
    EXPECT_GT(recomputed, 0);
}

// A spilled value that the reader's group finds in the group that forwards to it, or in the one before, is read from
// its register without a reload, but never across spill code: a reload or copy between its group and the reader, or
// spill code in front of the reader's group, would keep it in its register where the spill code needs registers.
TEST(VliwRegisterAllocation, SpilledValuesReadCloseByKeepTheirRegisterWhereNoSpillCodeLiesBetween) {
    const auto isSpillCode = [](const sc::ScInst& inst) {
        return inst.IsLinked() && inst.srcPos == sc::kSyntheticPos && !inst.Is(sc::IrOp::StoreIndexed) && inst.HasDst();
    };
    for (uint32_t generation : {1u, 5u}) {
        int32_t direct = 0;
        int32_t reloaded = 0;
        std::vector<std::string> across;
        for (uint32_t budget : {6u, 8u}) {
            for (uint32_t seed = 1; seed <= 30; ++seed) {
                const auto seen = Allocate(RandomShader(seed), generation, budget, [&](sc::ScCfg& cfg) {
                    for (sc::ScBlock* block : cfg.Blocks()) {
                        for (sc::ScInst* inst : block->Insts()) {
                            reloaded += inst->IsLinked() && inst->HasFlag(sc::InstFlag::Reload);
                            for (int s = 1; inst->IsLinked() && !inst->IsPhi() && s <= inst->NumUntiedSrcs(); ++s) {
                                sc::ScInst* value = inst->GetOperandDef(s);
                                if (!value || !value->IsLinked() || !value->HasFlag(sc::InstFlag::Spilled) ||
                                    value->block != block || sc::GroupStartOf(value) == sc::GroupStartOf(inst) ||
                                    inst->Is(sc::IrOp::StoreIndexed) || inst->HasFlag(sc::InstFlag::StoreCopy)) {
                                    continue;
                                }
                                ++direct;
                                for (sc::ScInst* at = sc::GroupStartOf(inst)->prev; at != value; at = at->prev) {
                                    if (isSpillCode(*at)) {
                                        across.push_back(std::to_string(budget) + " registers, seed " +
                                                         std::to_string(seed));
                                        break;
                                    }
                                }
                            }
                        }
                    }
                });
                if (seen) {
                    EXPECT_TRUE(seen->check.faults.empty())
                        << generation << "/" << budget << " seed " << seed << ": " << FirstFault(seen->check);
                }
            }
        }
        EXPECT_GT(direct, 0) << generation;
        EXPECT_GT(reloaded, 0) << generation;
        EXPECT_TRUE(across.empty()) << generation << ": " << across.front();
    }
}

// Spill code in front of a group first marks the group's reads of the results of the group before it, from which the
// spill code then separates it; the encoder gives such reads their copies.
TEST(VliwRegisterAllocation, SpillCodeMarksTheForwardedReadsOfTheGroupItSeparates) {
    for (uint32_t generation : {1u, 5u}) {
        int32_t separated = 0;
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            Allocate(RandomShader(seed), generation, 8, [&](sc::ScCfg& cfg) {
                for (sc::ScBlock* block : cfg.Blocks()) {
                    for (sc::ScInst* inst : block->Insts()) {
                        for (int s = 1; inst->IsLinked() && s <= inst->srcCount; ++s) {
                            const sc::ScInst* before = sc::GroupStartOf(inst)->prev;
                            separated += inst->Src(s).forwarded && before != block->headMarker &&
                                         before->HasFlag(sc::InstFlag::Reload);
                        }
                    }
                }
            });
        }
        EXPECT_GT(separated, 0) << generation;
    }
}

// Reads that the allocation marks as taking the results of the group before directly go through a group of copies
// in front of their group when the program is encoded: one group more for each marked group, and the same results.
TEST(VliwRegisterAllocation, ForwardedReadsAreEncodedThroughAGroupOfCopies) {
    for (uint32_t generation : {1u, 5u}) {
        int32_t marked = 0;
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            const std::vector<uint32_t> tokens = dxbc::Assemble(RandomShader(seed));
            const CheckResult plain = CheckShader(tokens, {.generation = generation});
            if (plain.verdict != Verdict::Match) {
                continue;
            }
            int32_t groups = 0;
            CheckSettings settings{.generation = generation, .rewriteAfter = "allocate-registers"};
            settings.rewrite = [&](sc::ScCompiler& compiler) {
                sc::ScCfg& cfg = compiler.GetCfg();
                auto& target = static_cast<sc::VliwTarget&>(compiler.Target());
                for (sc::ScBlock* block : cfg.Blocks()) {
                    sc::ForEachGroup(*block, [&](sc::ScInst* first) {
                        target.MarkForwardedSources(*first, cfg);
                        groups += first->GroupHasForwardedReads();
                    });
                }
            };
            const CheckResult copied = CheckShader(tokens, settings);
            EXPECT_EQ(copied.verdict, Verdict::Match) << generation << " seed " << seed << ": " << copied.detail;
            EXPECT_EQ(copied.figures.aluGroups, plain.figures.aluGroups + static_cast<uint32_t>(groups))
                << generation << " seed " << seed;
            marked += groups;
        }
        EXPECT_GT(marked, 0) << generation;
    }
}

// Values computed from literals are computed again in front of their reads instead of being stored and reloaded;
// with shared slots, a value whose channels are free in the store after it joins that store, and without, a value
// moves into a lower slot in use whose owners hold other channels. Both stay sound.
TEST(VliwRegisterAllocation, RecomputedAndSharedSpillsPassTheVerifier) {
    for (uint32_t generation : {1u, 5u}) {
        for (bool share : {false, true}) {
            int32_t recomputed = 0;
            int32_t shared = 0;
            for (uint32_t budget : {4u, 8u}) {
                for (uint32_t seed = 1; seed <= 30; ++seed) {
                    std::vector<sc::Option> passes;
                    if (share) {
                        passes.push_back(sc::Option::ShareSpillSlotsThroughCopies);
                    }
                    const auto seen = Allocate(RandomShader(seed), generation, budget, nullptr, passes);
                    if (!seen) {
                        continue;
                    }
                    recomputed += seen->recomputed;
                    shared += seen->sharedSlots;
                    EXPECT_TRUE(seen->check.faults.empty()) << generation << "/" << budget << (share ? " shared" : "")
                                                            << " seed " << seed << ": " << FirstFault(seen->check);
                }
            }
            EXPECT_GT(recomputed, 0) << generation;
            EXPECT_GT(shared, 0) << generation << (share ? " shared" : "");
        }
    }
}

// A move whose value is stored stays in the code: coalescing keeps it, and later attempts find it as it was.
TEST(VliwRegisterAllocation, StoredMovesAreKeptByCoalescing) {
    for (uint32_t generation : {1u, 5u}) {
        int32_t stored = 0;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const auto seen = Allocate(RandomShader(seed), generation, 8);
            if (!seen) {
                continue;
            }
            stored += seen->storedMoves;
            EXPECT_EQ(seen->storedMovesUnkept, 0) << generation << " seed " << seed;
            EXPECT_TRUE(seen->check.faults.empty())
                << generation << " seed " << seed << ": " << FirstFault(seen->check);
        }
        EXPECT_GT(stored, 0) << generation;
    }
}

// Under these budgets two members of one group write one channel of values that nothing reads, and twin exit copies
// each read their own copy of a value computed again; the registers stay apart and the verifier takes the twins.
TEST(VliwRegisterAllocation, TightBudgetsAtBothLevelsPassTheVerifier) {
    struct Case {
        uint32_t seed;
        uint32_t level;
        uint32_t budget;
    };
    for (const Case& c : {Case{114, 2, 6}, Case{254, 2, 10}, Case{34, 0, 10}}) {
        const auto seen = Allocate(RandomShader(c.seed), 5, c.budget, nullptr, {}, c.level);
        ASSERT_TRUE(seen) << "seed " << c.seed;
        EXPECT_GT(seen->check.checkedReads, 0) << c.seed;
        EXPECT_TRUE(seen->check.faults.empty()) << "seed " << c.seed << ": " << FirstFault(seen->check);
    }
}

// The optimisation group hoists fetches into ANY blocks; what the IF region after such a block reads of its values
// stays live at the block's MIRROR in the other arm.
TEST(VliwRegisterAllocation, ValuesOfHoistedFetchesPassTheVerifier) {
    for (uint32_t seed : {275u, 1505u, 1706u}) {
        const auto seen = Allocate(RandomShader(seed), 5, 0, nullptr, {}, 2);
        ASSERT_TRUE(seen) << "seed " << seed;
        EXPECT_GT(seen->check.checkedReads, 0) << seed;
        EXPECT_TRUE(seen->check.faults.empty()) << "seed " << seed << ": " << FirstFault(seen->check);
    }
}

// Once spill code is in, the next attempt pins the nodes of reloads and of the other values that must keep their
// register before it coalesces; the values of the program stay free.
TEST(VliwRegisterAllocation, ReloadsArePinnedBeforeTheNextCoalescing) {
    int32_t reloads = 0;
    int32_t free = 0;
    CheckSettings settings{
        .generation = 5, .compileOnly = true, .stopAfter = "allocate-registers", .vectorRegisterLimit = 4};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        ASSERT_GT(cfg.allocationAttempts, 0);
        sc::Arena arena(compiler);
        cfg.NumberAllocationCandidates(true);
        sc::RaGraph& graph = *arena.New<sc::RaGraph>(cfg, compiler, arena);
        graph.PinMarkedNodes();
        for (const sc::ScBlock* block : cfg.Blocks()) {
            for (const sc::ScInst* inst : block->Insts()) {
                if (!inst->IsLinked() || !sc::HasAllocatableDst(*inst) || inst->DstNumber() >= graph.NodeCount()) {
                    continue;
                }
                const bool pinned = graph.Node(static_cast<uint32_t>(inst->DstNumber())).noSpill;
                if (inst->IsLoadOp() && inst->HasFlag(sc::InstFlag::Reload)) {
                    ++reloads;
                    EXPECT_TRUE(pinned);
                } else if (!inst->HasFlag(sc::InstFlag::NoSpill) && !inst->IsPhi()) {
                    free += !pinned;
                }
            }
        }
    };
    CheckShader(dxbc::Assemble(kShaders[2].text), settings);
    EXPECT_GT(reloads, 0);
    EXPECT_GT(free, 0);
}

// After a failed colouring the fixed destinations return to their registers. When the colouring spilled nothing, or
// the fixed numbers take every register, the budget halves (to 0 at 8 or less), and a fixed number at or above it that
// an ordinary value may hold becomes a temporary; an input keeps its register whatever the budget.
TEST(VliwRegisterAllocation, AFailedColouringWithNothingSpilledTurnsFixedNumbersIntoTemporaries) {
    struct Case {
        bool anySpilled;
        bool fixedTakeEveryRegister;
        int32_t scale;  // The budget is scale x the planted value's number + offset.
        int32_t offset;
        bool reduces;
        bool becomesTemporary;
    };
    constexpr Case kCases[] = {
        {false, false, 0, 8, true, true},   // 8 or less gives 0.
        {false, false, 2, 4, true, false},  // Half of it is above the number.
        {true, false, 0, 8, false, false},  // A colouring that spilled keeps the budget.
        {true, true, 0, 8, true, true},
    };
    for (const Case& c : kCases) {
        bool reached = false;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "allocate-registers"};
        settings.atStop = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            sc::Arena arena(compiler);
            cfg.NumberAllocationCandidates(true);
            sc::RaGraph& graph = *arena.New<sc::RaGraph>(cfg, compiler, arena);
            sc::ScInst* value = nullptr;
            sc::ScInst* input = nullptr;
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    if (!sc::ScCfg::IsAllocationCandidate(*inst)) {
                        continue;
                    }
                    if (inst->HasFlag(sc::InstFlag::FixedRegister)) {
                        if (!input && inst->HasOpFlag(sc::OpFlag::Input, sc::OpFlag::SystemValue)) {
                            input = inst;
                        }
                    } else if (!value && inst->HasOpFlag(sc::OpFlag::Alu)) {
                        value = inst;
                    }
                }
            }
            ASSERT_TRUE(value && input);
            int32_t reg = 0;
            while (!cfg.secondFreeRegs->TestBit(static_cast<size_t>(reg))) {
                ++reg;
            }
            // The value is planted as a fixed destination of that register.
            const int32_t number = value->DstNumber();
            value->SetFlag(sc::InstFlag::FixedRegister);
            cfg.numberReg[static_cast<size_t>(number)] = reg;
            cfg.numberClass[static_cast<size_t>(number)] = 0;
            const int32_t inputReg = cfg.numberReg[static_cast<size_t>(input->DstNumber())];
            graph.fixedCount[0] = c.fixedTakeEveryRegister ? compiler.Target().RegisterCount() : 1;
            const int32_t before = c.scale * number + c.offset;
            int32_t budget = before;
            cfg.RenumberFixedDsts(graph, c.anySpilled, budget);
            EXPECT_EQ(budget, !c.reduces ? before : before <= 8 ? 0 : before / 2);
            EXPECT_EQ(value->HasFlag(sc::InstFlag::FixedRegister), !c.becomesTemporary);
            if (c.becomesTemporary) {
                EXPECT_GE(value->DstNumber(), cfg.numberCount - 1);
                EXPECT_EQ(cfg.numberReg[static_cast<size_t>(value->DstNumber())], -1);
            } else {
                EXPECT_EQ(value->DstNumber(), reg);
            }
            EXPECT_TRUE(input->HasFlag(sc::InstFlag::FixedRegister));
            EXPECT_EQ(input->DstNumber(), inputReg);
            reached = true;
        };
        CheckShader(dxbc::Assemble("ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; "
                                   "dcl_output o0.xyzw; dcl_temps 2; add r0.xyzw, v0.xyzw, l(1, 2, 3, 4); "
                                   "mul r1.xyzw, r0.xyzw, v1.xyzw; mad o0.xyzw, r1.xyzw, r0.xyzw, v0.xyzw"),
                    settings);
        EXPECT_TRUE(reached);
    }
}

// A value takes the lowest free slot and keeps it, and the spill array grows to hold it; a literal names its slot by
// its first component without taking one of the free slots; with every slot taken the compile ends with status 32.
TEST(VliwRegisterAllocation, SpillSlotsAreTakenLowestFirst) {
    for (bool full : {false, true}) {
        bool reached = false;
        CheckSettings settings{
            .generation = 5, .compileOnly = true, .stopAfter = "allocate-registers", .vectorRegisterLimit = 4};
        settings.atStop = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            ASSERT_TRUE(cfg.freeSpillSlots);
            sc::ScInst& decl = *cfg.GetSpillBase();
            sc::ScInst* value = nullptr;
            sc::ScInst* literal = nullptr;
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    if (!value && inst->IsLinked() && sc::HasAllocatableDst(*inst) && !inst->spillSlotLink) {
                        value = inst;
                    }
                    if (!literal && inst->IsLiteralDef() && inst->IsLiteralChannel(0) && inst->LiteralBits(0) > 1 &&
                        inst->LiteralBits(0) < 100) {
                        literal = inst;
                    }
                }
            }
            ASSERT_TRUE(value && literal);
            if (full) {
                cfg.freeSpillSlots->ClearAll();
                reached = true;
                cfg.SpillSlotFor(*value, decl);
                ADD_FAILURE() << "no slot was free";
                return;
            }
            cfg.freeSpillSlots->SetAll();
            cfg.spillBaseSlots = 0;
            const sc::ScInst* slot = cfg.SpillSlotFor(*value, decl);
            ASSERT_TRUE(slot);
            EXPECT_EQ(slot->DstNumber(), 0);
            EXPECT_EQ(cfg.spillBaseSlots, 1);
            EXPECT_FALSE(cfg.freeSpillSlots->TestBit(0));
            value->spillSlotLink = const_cast<sc::ScInst*>(slot);
            EXPECT_EQ(cfg.SpillSlotFor(*value, decl), slot);
            const sc::ScInst* named = cfg.SpillSlotFor(*literal, decl);
            ASSERT_TRUE(named);
            EXPECT_EQ(named->DstNumber(), static_cast<int32_t>(literal->LiteralBits(0)));
            EXPECT_TRUE(cfg.freeSpillSlots->TestBit(1));
            // A slot in a buffer of the program's own grows that buffer, and leaves the spill array's count, its free
            // slots and its table of owners alone.
            sc::ScInst& own = *sc::ScInst::Create(sc::IrOp::DeclareResource, &compiler, true);
            const auto ownNumber = static_cast<uint32_t>(decl.DstNumber()) + 1;
            own.MakeDeclaration(sc::OperandKind::Scratch, static_cast<int32_t>(ownNumber));
            value->spillSlotLink = nullptr;
            const std::array<sc::ScInst*, 4> owners = cfg.SpillSlotOwnersOf(1);
            const sc::ScInst* ownSlot = cfg.SpillSlotFor(*value, own);
            ASSERT_TRUE(ownSlot);
            EXPECT_EQ(ownSlot->DstNumber(), 1);
            EXPECT_EQ(cfg.scratchBuffers.Get(ownNumber).size, 2);
            EXPECT_EQ(cfg.spillBaseSlots, 1);
            EXPECT_TRUE(cfg.freeSpillSlots->TestBit(1));
            EXPECT_EQ(cfg.SpillSlotOwnersOf(1), owners);
            reached = true;
        };
        const CheckResult result = CheckShader(dxbc::Assemble(kShaders[2].text), settings);
        EXPECT_TRUE(reached);
        if (full) {
            EXPECT_NE(result.detail.find("status 32 "), std::string::npos) << result.detail;
        }
    }
}

// The target root's own liveness, interference and coalescing, in place of the VLIW targets' steps. Programs whose
// values are whole registers colour soundly. A partial write tied to a value whose merge the root coalescing rejects
// is left reading its other channels from another register, which the VLIW targets' own coalescing repairs with
// gather copies: such programs are not given to the root steps here.
std::optional<sc::AllocationCheck> AllocateWithRootSteps(const std::string& text, uint32_t generation,
                                                         int32_t* coalesced = nullptr) {
    std::optional<sc::AllocationCheck> seen;
    CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = "eliminate-phis"};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        sc::TargetRoot& target = compiler.Target();
        cfg.InitRegNumbering();
        cfg.flags.Set(sc::CfgFlag::RegistersAssigned);
        cfg.ComputeBlockWeights();
        const sc::ScCfg::BlockOrder order = cfg.BuildWeightOrder();
        cfg.coalescingRoundLimit = compiler.Limits().coalescingPasses;
        sc::ArenaVector<sc::ScInst*> unused(compiler.GetPassArena());
        sc::Arena arena(compiler);
        cfg.NumberAllocationCandidates(false);
        sc::RaGraph& graph = *arena.New<sc::RaGraph>(cfg, compiler, arena);
        graph.fixedCount = cfg.fixedNumberCounts;
        graph.tempCount = cfg.tempNumberCounts;
        graph.classFirstReg = sc::RegClassFirstRegsOf(compiler);
        graph.classRegCount = sc::RegClassCountsOf(compiler);
        for (uint32_t r : *cfg.freeRegs) {
            graph.allowedRegs->SetBit(r);
        }
        target.TargetRoot::ComputeLiveness(graph, cfg, false);
        target.TargetRoot::Coalesce(graph, cfg, false, unused, unused, order, false);
        graph.ComputeSpillCosts();
        if (!graph.Colour(false)) {
            seen = sc::VerifyAllocation(cfg);
            if (coalesced) {
                *coalesced = cfg.coalescedMoves;
            }
        }
    };
    CheckShader(dxbc::Assemble(text), settings);
    return seen;
}

TEST(VliwRegisterAllocation, TheRootStepsColourSoundly) {
    int32_t coalesced = 0;
    for (const Shader& shader : std::span(kShaders).first(3)) {
        for (uint32_t generation : {1u, 5u}) {
            int32_t moves = 0;
            const auto seen = AllocateWithRootSteps(shader.text, generation, &moves);
            ASSERT_TRUE(seen) << shader.name << ", generation " << generation;
            EXPECT_TRUE(seen->faults.empty()) << shader.name << ": " << FirstFault(*seen);
            EXPECT_GT(seen->checkedReads, 0) << shader.name;
            coalesced += moves;
        }
    }
    EXPECT_GT(coalesced, 0);
}

TEST(VliwRegisterAllocation, RandomShadersPassTheVerifier) {
    for (uint32_t generation : {1u, 5u}) {
        int reached = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            const auto seen = Allocate(RandomShader(seed), generation);
            if (!seen) {
                continue;
            }
            ++reached;
            EXPECT_TRUE(seen->check.faults.empty())
                << generation << " seed " << seed << ": " << FirstFault(seen->check);
            EXPECT_LT(seen->check.highestGeneralRegister, seen->check.registerCount) << generation << " seed " << seed;
        }
        EXPECT_GE(reached, 15) << generation;
    }
}

// Coalescing keeps a move whose result the next group reads directly where that group has no read port left for the
// register that would hold it: the groups of this shader could not be encoded once such moves were taken out. It is
// compiled without the optimisation group, whose rewrites make another program of it.
TEST(VliwRegisterAllocation, MovesThatTheNextGroupReadsDirectlyLeaveItsReadsEncodable) {
    for (uint32_t seed : {2160u}) {
        const CheckResult result =
            CheckShader(dxbc::Assemble(RandomShader(seed)),
                        {.generation = 5, .level = 2, .passesOff = {sc::Option::RunOptimizationGroup}});
        EXPECT_TRUE(result.verdict == Verdict::Match || result.verdict == Verdict::Compiled)
            << seed << ": " << result.ToString();
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::sc {
namespace {

// The graph's own structures, on the container of a running compile.
class RaGraphTest : public testing::Test, public VliwFixture {
protected:
    RaGraph& MakeGraph(int32_t nodes, int32_t fixed = 0) {
        ScCfg& cfg = compiler->GetCfg();
        if (!cfg.freeRegs) {
            cfg.Initialize();
        }
        cfg.InitRegNumbering();
        cfg.numberCount = nodes;
        cfg.firstNumber = fixed;
        cfg.EnsureRegNumberCapacity(nodes);
        return *arena.New<RaGraph>(cfg, *compiler, arena);
    }

    Arena arena{*compiler};
};

TEST_F(RaGraphTest, PackedIndicesWidenAndKeepTheirValues) {
    RaBlockPool pool(arena);
    PackedIndexArray array;
    array.Init(pool, 10);
    for (uint32_t v : {7u, 255u, 256u, 70000u}) {
        array.PushBack(v);
    }
    EXPECT_EQ(array.Width(), 3u);
    EXPECT_EQ(array.Get(0), 7);
    EXPECT_EQ(array.Get(1), 255);
    EXPECT_EQ(array.Get(2), 256);
    EXPECT_EQ(array.Get(3), 70000);
    array.PushBack(16777216);
    EXPECT_EQ(array.Width(), 4u);
    EXPECT_EQ(array.Get(4), 16777216);
    for (uint32_t i = 0; i < 100; ++i) {
        array.PushBack(i);
    }
    EXPECT_EQ(array.Get(104), 99);
    EXPECT_EQ(array.Get(3), 70000);
    array.RemoveAt(0);
    EXPECT_EQ(array.Get(0), 99);
    EXPECT_EQ(array.Count(), 104u);
    array.RemoveAt(103);  // The last one only shortens the array.
    EXPECT_EQ(array.Count(), 103u);
    EXPECT_EQ(array.Get(0), 99);
    EXPECT_EQ(array.Get(102), 97);
}

TEST_F(RaGraphTest, OutgrownBlocksAreTakenAgainBySize) {
    RaBlockPool pool(arena);
    std::byte* small = pool.Take(30);  // Rounded up to 32.
    std::byte* grown = pool.Resize(small, 32, 64);
    EXPECT_NE(grown, small);
    EXPECT_EQ(pool.Resize(grown, 64, 16), grown);  // Large enough already.
    EXPECT_EQ(pool.Take(32), small);               // The block given back.
    EXPECT_NE(pool.Take(32), small);               // Only once.
    pool.Take(48);
    pool.Take(8);
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < pool.ClassCount(); ++i) {
        sizes.push_back(pool.ClassSize(i));
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{8, 32, 48, 64}));

    // Two arrays growing in turn: the second grows into the block that the first left.
    PackedIndexArray a;
    PackedIndexArray b;
    a.Init(pool, 100);
    b.Init(pool, 100);
    for (uint32_t i = 0; i < 40; ++i) {
        a.PushBack(i);
    }
    for (uint32_t i = 0; i < 40; ++i) {
        b.PushBack(i + 1);
    }
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_EQ(a.Get(i), i);
        ASSERT_EQ(b.Get(i), i + 1);
    }
}

TEST_F(RaGraphTest, PairsAreUnorderedAndSurviveGrowth) {
    RaGraph& graph = MakeGraph(8);
    EXPECT_TRUE(graph.IntMatrixIndexTri(3, 5));
    EXPECT_FALSE(graph.IntMatrixIndexTri(5, 3));
    graph.AddEdge(1, 7);
    // A node never interferes with itself, though the index that the formula gives {6, 6} is that of {7, 0}.
    EXPECT_TRUE(graph.IntMatrixIndexTri(7, 0));
    EXPECT_FALSE(graph.Interferes(6, 6));
    graph.AddNodes(3);
    EXPECT_EQ(graph.NodeCount(), 11);
    EXPECT_TRUE(graph.Interferes(5, 3));
    EXPECT_TRUE(graph.Interferes(7, 1));
    for (uint32_t old = 0; old < 8; ++old) {
        EXPECT_FALSE(graph.Interferes(old, 9));
    }
    EXPECT_TRUE(graph.RemoveInterference(3, 5));
    EXPECT_FALSE(graph.Interferes(3, 5));
}

// The register that an instruction's value lives in: a literal names itself, a value of no channel lies nowhere, and
// a candidate's number reads the register its number stands for, except a fixed register's or one of allocation mode
// 1 before registers are assigned. In allocation mode 2 a number reads the entries of its representative, and the
// walk there points the number at the representative directly.
TEST_F(RaGraphTest, TheRegisterOfAValueIsReadFromTheContainer) {
    MakeGraph(8);
    ScCfg& cfg = compiler->GetCfg();
    cfg.numberReg[5] = 12;
    cfg.numberReg[7] = 9;
    cfg.numberClass[5] = 1;
    cfg.numberClass[7] = 0;
    cfg.numberParent = cfg.arena.NewArray<int32_t>(8, 0);
    std::iota(cfg.numberParent.begin(), cfg.numberParent.end(), 0);
    cfg.numberParent[7] = 6;
    cfg.numberParent[6] = 5;
    ScInst* move = ScInst::Create(IrOp::Mov, compiler);
    move->writeMask = kWriteAll;
    const struct {
        int32_t number;
        bool assigned;
        int32_t mode;
        bool fixed;
        int32_t reg;
    } rows[] = {{5, false, 0, false, 12}, {5, false, 1, false, 5}, {5, false, 0, true, 5},  {5, true, 0, false, 12},
                {7, true, 0, false, 9},   {7, true, 1, false, 9},  {7, false, 2, false, 9}, {7, true, 2, false, 12}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.number << " " << row.assigned << " " << row.mode << " " << row.fixed);
        move->SetOperandNumKind(0, row.number, OperandKind::Temp);
        move->SetFlag(InstFlag::FixedRegister, row.fixed);
        cfg.flags.Set(CfgFlag::RegistersAssigned, row.assigned);
        compiler->SetAllocationMode(row.mode);
        EXPECT_EQ(RaPhysReg(cfg, *move), row.reg);
        EXPECT_EQ(RaAssignedRegOfValue(cfg, *move), row.number == 5 || row.mode == 2 ? 1 : 0);
    }
    EXPECT_EQ(cfg.numberParent[7], 5);
    // The tables grow with the parents: a new number stands for itself.
    cfg.EnsureRegNumberCapacity(cfg.numberCapacity);
    EXPECT_EQ(cfg.numberParent.size(), static_cast<size_t>(cfg.numberCapacity));
    EXPECT_EQ(cfg.numberParent[7], 5);
    EXPECT_EQ(cfg.numberParent.back(), cfg.numberCapacity - 1);

    compiler->SetAllocationMode(0);
    move->SetFlag(InstFlag::FixedRegister, false);
    move->writeMask = kWriteNone;
    EXPECT_EQ(RaPhysReg(cfg, *move), 0);
    move->SetOperandNumKind(0, 3, OperandKind::Literal);
    EXPECT_EQ(RaPhysReg(cfg, *move), 3);
}

// Numbers 2, 3 and 4 must sit side by side: 3 conflicts with 5, 4 with 1 and 2 with 0, and the pair 2-3 stands for
// nothing once they are one group. 6 conflicts with the group's base and with 0, and is coloured after the group.
TEST_F(RaGraphTest, ARegisterGroupColoursAsOneNodeOfConsecutiveRegisters) {
    RaGraph& graph = MakeGraph(7);
    ScCfg& cfg = compiler->GetCfg();
    for (size_t i = 0; i < 7; ++i) {
        cfg.numberClass[i] = 0;
        cfg.numberReg[i] = -1;
    }
    for (auto [a, b] : {std::pair{2u, 3u}, {3u, 5u}, {4u, 1u}, {2u, 0u}, {6u, 2u}, {6u, 0u}}) {
        graph.AddEdge(a, b);
    }
    RaRegisterGroup& group = *NewRegGroupRecord(arena);
    group.numbers = {2, 3, 4};
    group.count = 3;
    RaRegisterGroup* groups[] = {&group};
    graph.MergeMemberAdjacency(groups);

    EXPECT_EQ(graph.Node(2).memberCount, 3u);
    for (uint32_t member : {3u, 4u}) {
        EXPECT_EQ(graph.Node(member).memberCount, 0u);
        EXPECT_EQ(graph.Node(member).link, 2);
    }
    EXPECT_FALSE(graph.Interferes(2, 3));
    for (uint32_t other : {0u, 1u, 5u, 6u}) {
        EXPECT_TRUE(graph.Interferes(2, other)) << other;
    }
    // Four neighbours, repeated once for each further member: the degree weighs the registers the group takes.
    EXPECT_EQ(graph.Node(2).adjacency.Count(), 16u);

    graph.classFirstReg = RegClassFirstRegsOf(*compiler);
    graph.classRegCount = RegClassCountsOf(*compiler);
    for (uint32_t r : *cfg.freeRegs) {
        graph.allowedRegs->SetBit(r);
    }
    ASSERT_FALSE(graph.Colour(false));
    const int32_t base = cfg.numberReg[2];
    EXPECT_EQ(cfg.numberReg[3], base + 1);
    EXPECT_EQ(cfg.numberReg[4], base + 2);
    // The registers handed out are no longer free.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_FALSE(cfg.freeRegs->TestBit(static_cast<size_t>(cfg.numberReg[i]))) << i;
    }
    for (size_t other : {0u, 1u, 5u, 6u}) {
        EXPECT_TRUE(cfg.numberReg[other] < base || cfg.numberReg[other] > base + 2) << other;
    }
}

// A group of three needs three free registers side by side: a lower run of two is passed over.
TEST_F(RaGraphTest, AGroupOfThreeIsGivenTheFirstFreeRunOfThree) {
    RaGraph& graph = MakeGraph(3);
    ScCfg& cfg = compiler->GetCfg();
    for (size_t i = 0; i < 3; ++i) {
        cfg.numberClass[i] = 0;
        cfg.numberReg[i] = -1;
    }
    RaRegisterGroup& group = *NewRegGroupRecord(arena);
    group.numbers = {0, 1, 2};
    group.count = 3;
    RaRegisterGroup* groups[] = {&group};
    graph.MergeMemberAdjacency(groups);
    graph.classFirstReg = RegClassFirstRegsOf(*compiler);
    graph.classRegCount = RegClassCountsOf(*compiler);
    for (int32_t r : {0, 1, 3, 4, 5}) {
        graph.allowedRegs->SetBit(static_cast<size_t>(cfg.classLo[0] + r));
    }
    ASSERT_FALSE(graph.Colour(false));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cfg.numberReg[i], cfg.classLo[0] + 3 + static_cast<int32_t>(i)) << i;
    }
}

TEST_F(RaGraphTest, ColouringRaisesTheBudgetAndSpillsWhatFindsNoRegister) {
    ScCfg& cfg = compiler->GetCfg();
    const auto triangle = [&](int32_t allowed) -> RaGraph& {
        RaGraph& graph = MakeGraph(3);
        for (size_t i = 0; i < 3; ++i) {
            cfg.numberClass[i] = 0;
            cfg.numberReg[i] = -1;
        }
        for (auto [a, b] : {std::pair{0u, 1u}, {1u, 2u}, {0u, 2u}}) {
            graph.AddEdge(a, b);
        }
        graph.classFirstReg = RegClassFirstRegsOf(*compiler);
        graph.classRegCount = {2, 1, 1, 1};
        for (int32_t r = cfg.classLo[0]; r < cfg.classLo[0] + allowed; ++r) {
            graph.allowedRegs->SetBit(static_cast<size_t>(r));
        }
        return graph;
    };
    // Simplification gets stuck at k = 2, raises it once and then takes all three.
    ASSERT_FALSE(triangle(3).Colour(false));
    EXPECT_EQ(cfg.simplifyPasses, 2);
    const std::set<int32_t> registers = {cfg.numberReg[0], cfg.numberReg[1], cfg.numberReg[2]};
    EXPECT_EQ(registers.size(), 3u);
    EXPECT_GE(*registers.begin(), cfg.classLo[0]);
    EXPECT_LT(*registers.rbegin(), cfg.classLo[0] + 3);

    // With two registers one of them finds none and is marked for spilling, or, with spilling off, the compile ends
    // as out of registers.
    RaGraph& tight = triangle(2);
    EXPECT_TRUE(tight.Colour(false));
    EXPECT_EQ(tight.CountSpillMarks(), 1);
    compiler->ClearEnabledFlag(Option::RegisterSpilling);
    RaGraph& refused = triangle(2);
    EXPECT_EQ(compiler->RunGuarded([&] { refused.Colour(false); }), ScStatus::OutOfRegisters);
}

// A number offered its partner's register takes it although a lower one is free.
TEST_F(RaGraphTest, APreferredPartnersRegisterIsTakenFirst) {
    ScCfg& cfg = compiler->GetCfg();
    RaGraph& graph = MakeGraph(3, 1);
    for (size_t i = 0; i < 3; ++i) {
        cfg.numberClass[i] = 0;
        cfg.numberReg[i] = -1;
    }
    cfg.numberReg[0] = cfg.classLo[0] + 5;  // A fixed number in its register.
    graph.AddMember(2, 0);
    graph.classFirstReg = RegClassFirstRegsOf(*compiler);
    graph.classRegCount = RegClassCountsOf(*compiler);
    for (uint32_t r : *cfg.freeRegs) {
        graph.allowedRegs->SetBit(r);
    }
    ASSERT_FALSE(graph.Colour(false));
    EXPECT_EQ(cfg.numberReg[2], cfg.classLo[0] + 5);
    EXPECT_EQ(cfg.numberReg[1], cfg.classLo[0]);
}

TEST_F(RaGraphTest, RangesJoinWhereTheyTouchAndCollapseFromTheOwner) {
    ScInst* a = ScInst::Create(IrOp::Mov, compiler);
    ScInst* b = ScInst::Create(IrOp::Mov, compiler);
    ScInst* owner = ScInst::Create(IrOp::Mov, compiler);
    owner->sequence = 2;
    InstRangeList list(*compiler, owner);
    EXPECT_EQ(list.members.Size(), 1u);
    ASSERT_EQ(list.ranges.Size(), 1u);
    EXPECT_EQ(list.ranges[0]->first, 2u);
    list.ranges.Clear();
    for (InstRange range : {InstRange{3, 4, a}, {5, 5, a}, {9, 9, b}}) {
        list.ranges.PushBack(arena.New<InstRange>(range));
    }
    EXPECT_TRUE(InstRangeList::RangeGreater(list.ranges[1], list.ranges[0]));
    EXPECT_FALSE(InstRangeList::RangeGreater(list.ranges[0], list.ranges[0]));
    list.MergeAdjacent();
    ASSERT_EQ(list.ranges.Size(), 3u);
    EXPECT_EQ(list.ranges[0]->last, 5u);
    EXPECT_EQ(list.ranges[2]->first, 9u);  // Another instruction's: not joined.
    list.Collapse();
    ASSERT_EQ(list.ranges.Size(), 1u);
    EXPECT_EQ(list.ranges[0]->first, 2u);
    EXPECT_EQ(list.ranges[0]->last, 9u);
    EXPECT_EQ(list.ranges[0]->inst, owner);
}

TEST_F(RaGraphTest, AChannelEntryOfAnotherRegisterIsLookedUpThroughTheMap) {
    struct Entry {
        uint32_t index = 0;
    };
    ArenaVector<Entry> entries(arena);
    ArenaVector<uint32_t> map(arena);
    entries.At(5).index = 6;   // Channel z of register 1: its own.
    entries.At(6).index = 13;  // Register 3: not entry 6's.
    map.At(6) = 9;
    EXPECT_EQ(&ChannelEntry(entries, 5, map), &entries[5]);
    const Entry* mapped = &ChannelEntry(entries, 6, map);  // Grown to hold the mapped entry.
    EXPECT_EQ(mapped, &entries[9]);
    EXPECT_EQ(entries.Size(), 10u);
}

TEST_F(RaGraphTest, UnionHangsTheLargerUnderTheSmaller) {
    RaGraph& graph = MakeGraph(6);
    graph.AddEdge(2, 4);
    EXPECT_FALSE(graph.Union(2, 4));
    EXPECT_EQ(graph.Find(4, false), 4u);
    EXPECT_TRUE(graph.Union(5, 3));
    EXPECT_TRUE(graph.Union(3, 1));
    EXPECT_EQ(graph.Find(5, false), 3u);  // One step only.
    EXPECT_EQ(graph.Find(5, true), 1u);
    EXPECT_EQ(graph.Find(5, false), 1u);  // The path was shortened.
}

TEST_F(RaGraphTest, SpillCodeNumbersFollowTheAllocationMode) {
    // Modes 0 and 2 take the attempt's next number, which the graph gets a node for.
    for (int32_t mode : {0, 2}) {
        RaGraph& graph = MakeGraph(6);
        ScCfg& cfg = compiler->GetCfg();
        compiler->SetAllocationMode(mode);
        const int32_t count = cfg.numberCount;
        const int32_t temps = cfg.tempBase;
        const int32_t number = VliwNewRegNumber(&graph, cfg, *compiler);
        EXPECT_EQ(number, count) << mode;
        EXPECT_EQ(cfg.numberClass[static_cast<size_t>(number)], 0) << mode;
        EXPECT_EQ(cfg.numberReg[static_cast<size_t>(number)], -1) << mode;
        EXPECT_EQ(cfg.numberCount, count + 1) << mode;
        EXPECT_EQ(cfg.tempBase, temps + 1) << mode;
        EXPECT_EQ(graph.NodeCount(), 7) << mode;
        EXPECT_EQ(compiler->ir.extraRegNumbers, 0) << mode;
    }

    // Mode 1 counts its numbers above the extra-number base; the one that reaches the end of the tables grows both
    // by ten times the registers, keeping what they held.
    RaGraph& graph = MakeGraph(6);
    ScCfg& cfg = compiler->GetCfg();
    compiler->SetAllocationMode(1);
    const int32_t capacity = cfg.numberCapacity;
    const int32_t step = 10 * Target().TotalRegisterCount();
    cfg.extraBase = capacity - 1;
    cfg.numberClass[3] = 2;
    cfg.numberReg[3] = 17;
    const int32_t count = cfg.numberCount;
    const int32_t temps = cfg.tempBase;
    const int32_t number = VliwNewRegNumber(&graph, cfg, *compiler);
    EXPECT_EQ(number, capacity);
    EXPECT_EQ(compiler->ir.extraRegNumbers, 1);
    EXPECT_EQ(cfg.numberCapacity, capacity + step);
    ASSERT_EQ(cfg.numberClass.size(), static_cast<size_t>(capacity + step));
    ASSERT_EQ(cfg.numberReg.size(), static_cast<size_t>(capacity + step));
    EXPECT_EQ(cfg.numberClass[3], 2);
    EXPECT_EQ(cfg.numberReg[3], 17);
    for (size_t i = static_cast<size_t>(capacity); i < cfg.numberClass.size(); ++i) {
        EXPECT_EQ(cfg.numberClass[i], -1) << i;
        EXPECT_EQ(cfg.numberReg[i], -1) << i;
    }
    EXPECT_EQ(cfg.numberCount, count + 1);
    EXPECT_EQ(cfg.tempBase, temps + 1);
    EXPECT_EQ(graph.NodeCount(), 6);
    // The next one fits.
    EXPECT_EQ(VliwNewRegNumber(&graph, cfg, *compiler), capacity + 1);
    EXPECT_EQ(cfg.numberCapacity, capacity + step);
    EXPECT_EQ(cfg.numberCount, count + 2);
}

// Interference on groups laid out by hand in one block.
class VliwInterferenceTest : public testing::Test, public VliwFixture {
protected:
    VliwInterferenceTest() : cfg(compiler->GetCfg()) { block = OneBlockProgram(); }

    ScInst* Append(ScInst* inst) {
        block->AppendInst(inst);
        return inst;
    }
    RaGraph& Build() {
        uint32_t highest = 0;
        for (ScInst* inst : block->Insts()) {
            highest = std::max(highest, inst->id);
        }
        cfg.InitRegNumbering();
        cfg.numberCount = static_cast<int32_t>(highest) + 1;
        cfg.firstNumber = 0;
        cfg.EnsureRegNumberCapacity(cfg.numberCount);
        RaGraph& graph = *arena.New<RaGraph>(cfg, *compiler, arena);
        Target().ComputeLiveness(graph, cfg, false);
        Target().BuildInterferenceGraph(graph, cfg, false);
        return graph;
    }
    static uint32_t N(const ScInst* inst) { return static_cast<uint32_t>(inst->DstNumber()); }

    ScCfg& cfg;
    ScBlock* block;
    Arena arena{*compiler};
};

// The target root's own interference build and coalescing (which builds through the target's), on one block.
class RootStepsTest : public VliwInterferenceTest {
protected:
    // Builds, then coalesces with the root's steps at most `passes` times.
    RaGraph& Coalesce(int32_t passes = ScLimits::kNone) {
        RaGraph& graph = Build();
        for (const auto& [inst, cls] : classes) {
            cfg.numberClass[N(inst)] = cls;
        }
        cfg.coalescingRoundLimit = passes;
        cfg.coalescingRound = 0;
        ArenaVector<ScInst*> unused(compiler->GetPassArena());
        ScBlock* order[] = {block};
        Target().TargetRoot::Coalesce(graph, cfg, false, unused, unused, order, false);
        return graph;
    }
    uint32_t Rep(RaGraph& graph, const ScInst* inst) { return graph.Find(N(inst), true); }

    std::vector<std::pair<const ScInst*, int32_t>> classes;  // Given to the numbers once they are made.
};

TEST_F(RootStepsTest, PhysicalNumbersAlwaysInterfere) {
    for (int i = 0; i < 4; ++i) {
        Append(Reg());
    }
    cfg.InitRegNumbering();
    cfg.usedAtInit = 3;
    // Numbers for every instruction of the block, past the few that the test looks at.
    cfg.numberCount = std::max<int32_t>(8, static_cast<int32_t>(block->LastInst()->id) + 1);
    cfg.firstNumber = 0;
    cfg.EnsureRegNumberCapacity(cfg.numberCount);
    RaGraph& graph = *arena.New<RaGraph>(cfg, *compiler, arena);
    Target().TargetRoot::ComputeLiveness(graph, cfg, false);
    Target().TargetRoot::BuildInterferenceGraph(graph, cfg, false);
    for (uint32_t a = 0; a < 3; ++a) {
        for (uint32_t b = 0; b < 3; ++b) {
            EXPECT_EQ(graph.Interferes(a, b), a != b) << a << " " << b;
        }
        EXPECT_FALSE(graph.Interferes(a, 3)) << a;
    }
    EXPECT_EQ(cfg.interferenceEdges, 3);
}

// A partial write joins the value it is tied to, so that both take one register, unless that value is still read
// after the write.
TEST_F(RootStepsTest, APartialWriteJoinsItsTiedValue) {
    ScInst* kept = Append(Reg());
    ScInst* other = Append(Reg());
    ScInst* partial = Append(Op(IrOp::Mov, "xy", {{other}}));
    partial->SetTiedDef(kept);
    Append(Op(IrOp::AddF32, "xyzw", {{partial}, {partial}}));
    RaGraph& graph = Coalesce();
    EXPECT_EQ(Rep(graph, partial), Rep(graph, kept));
    EXPECT_EQ(cfg.tiedMerges, 1);
    EXPECT_EQ(cfg.rejectedTiedMerges, 0);
}

TEST_F(RootStepsTest, APartialWriteKeepsApartFromATiedValueThatLivesOn) {
    ScInst* kept = Append(Reg());
    ScInst* other = Append(Reg());
    ScInst* partial = Append(Op(IrOp::Mov, "xy", {{other}}));
    partial->SetTiedDef(kept);
    Append(Op(IrOp::AddF32, "xyzw", {{partial}, {kept}}));
    RaGraph& graph = Coalesce();
    EXPECT_NE(Rep(graph, partial), Rep(graph, kept));
    EXPECT_EQ(cfg.tiedMerges, 0);
    EXPECT_EQ(cfg.rejectedTiedMerges, 1);
}

// A write of x and y tied to a value from before the block reads z and w of that value there and redefines all four
// channels of its own register.
TEST_F(RootStepsTest, APartialWriteReadsWhatItKeepsAndRedefinesTheWholeRegister) {
    ScInst* kept = Reg();
    ScInst* other = Reg();
    cfg.entryBlock->AppendInst(kept);
    cfg.entryBlock->AppendInst(other);
    ScInst* partial = Append(Op(IrOp::Mov, "xy", {{other}}));
    partial->SetTiedDef(kept);
    Append(Op(IrOp::AddF32, "xyzw", {{partial}, {partial}}));
    cfg.InitRegNumbering();
    cfg.numberCount = static_cast<int32_t>(block->LastInst()->id) + 1;
    cfg.firstNumber = 0;
    cfg.EnsureRegNumberCapacity(cfg.numberCount);
    RaGraph& graph = *arena.New<RaGraph>(cfg, *compiler, arena);
    Target().TargetRoot::ComputeLiveness(graph, cfg, false);
    const auto has = [](const BitVector* set, const ScInst* inst, int channel) {
        return set->TestBit(size_t{N(inst)} * 4 + static_cast<size_t>(channel));
    };
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(has(block->channelLiveIn, kept, c), c >= 2) << c;
        EXPECT_EQ(has(block->channelLiveIn, other, c), c < 2) << c;
        EXPECT_TRUE(has(block->channelDefs, partial, c)) << c;
        EXPECT_FALSE(has(block->channelLiveIn, partial, c)) << c;
        // What the block reads is live out of the entry block, and nothing is live out of the exit.
        EXPECT_EQ(has(cfg.entryBlock->channelLiveOut, kept, c), c >= 2) << c;
    }
    EXPECT_EQ(cfg.exitBlock->channelLiveOut->Count(), 0u);
    EXPECT_TRUE(cfg.HasFlag(CfgFlag::ChannelLivenessDone));
}

// A copy read by the group right after it must stay (the VLIW interference build marks it), so the tests of the copy
// rule read it one group later.
TEST_F(RootStepsTest, ACopyWhoseSourceDiesIsMergedAndTakenOut) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source}}));
    // Something between the copy and its reader, so that the reader does not take it from the group before.
    Append(Reg());
    ScInst* use = Append(Op(IrOp::AddF32, "xyzw", {{copy}, {copy}}));
    RaGraph& graph = Coalesce();
    EXPECT_FALSE(copy->IsLinked());
    EXPECT_EQ(Rep(graph, copy), Rep(graph, source));
    EXPECT_FALSE(graph.Interferes(Rep(graph, source), Rep(graph, use)));
    EXPECT_EQ(cfg.coalescedMoves, 1);
    // The second pass finds nothing more to merge.
    EXPECT_EQ(cfg.coalescingRound, 2);
    EXPECT_EQ(cfg.allocationStage, 5);
}

// Whether a copy left in the code offers its source's register to the colouring first.
bool Prefers(RaGraph& graph, uint32_t number, uint32_t partner) {
    for (const RaNode* member : graph.Node(number).members) {
        if (member->index == partner) {
            return true;
        }
    }
    return false;
}

TEST_F(RootStepsTest, ACopyAcrossClassesIsNeverMerged) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source}}));
    Append(Op(IrOp::AddF32, "xyzw", {{copy}, {copy}}));
    classes = {{source, 0}, {copy, 1}};
    RaGraph& graph = Coalesce();
    EXPECT_TRUE(copy->IsLinked());
    EXPECT_NE(Rep(graph, copy), Rep(graph, source));
    EXPECT_FALSE(Prefers(graph, N(copy), N(source)));
    EXPECT_EQ(cfg.coalescedMoves, 0);
}

TEST_F(RootStepsTest, ACopyThatMayNotMergeIsRecordedAsAPreference) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source}}));
    Append(Reg());  // Not read straight from the group before, as above.
    Append(Op(IrOp::AddF32, "xyzw", {{copy}, {copy}}));
    RaGraph& graph = Coalesce(0);
    EXPECT_TRUE(copy->IsLinked());
    EXPECT_TRUE(Prefers(graph, N(copy), N(source)));
}

TEST_F(RootStepsTest, PassesStopAtTheirLimit) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source}}));
    Append(Reg());  // Not read straight from the group before, as above.
    Append(Op(IrOp::AddF32, "xyzw", {{copy}, {copy}}));
    // A pass that merged something is followed by one that finds nothing more, unless the limit ends the loop.
    Coalesce(1);
    EXPECT_EQ(cfg.coalescingRound, 1);
    EXPECT_FALSE(copy->IsLinked());
}

TEST_F(RootStepsTest, ACopyIsRedundantWhenItsSourceHasItsRegister) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source}}));
    ScInst* swapped = Append(Op(IrOp::Mov, "xyzw", {{source, "yxzw"}}));
    Append(Op(IrOp::AddF32, "xyzw", {{copy}, {swapped}}));
    cfg.EnsureRegNumberCapacity(static_cast<int32_t>(swapped->id) + 1);
    cfg.flags.Set(CfgFlag::RegistersAssigned);
    cfg.numberReg[N(source)] = 3;
    cfg.numberReg[N(swapped)] = 3;
    for (const auto& [reg, redundant] : {std::pair{3, true}, std::pair{4, false}}) {
        cfg.numberReg[N(copy)] = reg;
        EXPECT_EQ(Target().TargetRoot::IsRedundantCopy(*copy, cfg), redundant) << reg;
    }
    // The same register, but the channels move.
    EXPECT_FALSE(Target().TargetRoot::IsRedundantCopy(*swapped, cfg));
}

// The walk to the instruction that really defines a channel looks through copies that coalescing took out of the code,
// following their swizzles, and through partial writes to their tied values; it stops at the first linked writer.
TEST_F(VliwInterferenceTest, TheDefinitionOfAChannelIsFoundThroughCopiesAndTiedValues) {
    ScInst* source = Append(Reg());
    ScInst* copy = Append(Op(IrOp::Mov, "xyzw", {{source, "yxwz"}}));
    ScInst* kept = Append(Reg());
    ScInst* partial = Append(Op(IrOp::Mov, "xy", {{source}}));
    partial->SetTiedDef(kept);
    ScInst* untied = Append(Op(IrOp::Mov, "xy", {{source}}));
    ScInst* sum = Append(Op(IrOp::AddF32, "xyzw", {{source}, {source}}));
    struct Case {
        const char* name;
        ScInst* from;
        int channel;
        ScInst* found;
        int foundChannel;
    };
    const auto walk = [](ScInst* from, int channel) {
        ScInst* found = ScInst::FindDefThroughCopies(from, channel);
        return std::pair{found, channel};
    };
    const Case linked[] = {
        {"a linked copy", copy, 0, copy, 0},
        {"a written channel of a partial write", partial, 1, partial, 1},
        {"a kept channel of a partial write", partial, 3, kept, 3},
        {"a channel that nothing writes", untied, 2, nullptr, 2},
    };
    for (const Case& c : linked) {
        EXPECT_EQ(walk(c.from, c.channel), std::pair(c.found, c.foundChannel)) << c.name;
    }
    copy->ClearFlag(InstFlag::Linked);
    sum->ClearFlag(InstFlag::Linked);
    const Case unlinked[] = {
        {"a copy taken out", copy, 0, source, 1},
        {"a copy taken out, channel w", copy, 3, source, 2},
        {"an operation taken out", sum, 0, nullptr, 0},
    };
    for (const Case& c : unlinked) {
        EXPECT_EQ(walk(c.from, c.channel), std::pair(c.found, c.foundChannel)) << c.name;
    }
}

// A move that coalescing took out passed its group-start mark to the ALU group after it; when it comes back for the
// next attempt it takes the mark back, unless that group had one of its own. A group that is not ALU keeps it.
TEST_F(VliwInterferenceTest, ARestoredMoveTakesBackItsGroupStart) {
    struct Case {
        const char* name;
        bool followerMarkedBefore;
        bool followerIsAlu;
        bool followerKeepsMark;
    };
    const Case cases[] = {
        {"passed on", false, true, false},
        {"its own", true, true, true},
        {"not an ALU group", false, false, true},
    };
    for (const Case& c : cases) {
        ScInst* source = Append(Reg());
        ScInst* move = Append(Op(IrOp::Mov, "xyzw", {{source}}));
        ScInst* follower =
            Append(c.followerIsAlu ? Op(IrOp::AddF32, "xyzw", {{move}, {move}}) : Op(IrOp::Sample, "xyzw", {{move}}));
        move->SetFlag(InstFlag::GroupStart);
        follower->SetFlag(InstFlag::GroupStart, c.followerMarkedBefore);
        const BitVector& startsBefore = *GroupStartsBefore(cfg, arena);
        // As coalescing leaves them: the move out of the code, its mark on the next group.
        move->ClearFlag(InstFlag::Linked);
        follower->SetFlag(InstFlag::GroupStart);
        ArenaVector<ScInst*> moves(arena);
        moves.PushBack(move);
        RestoreRemovedMoves(moves, startsBefore);
        EXPECT_TRUE(move->IsLinked()) << c.name;
        EXPECT_TRUE(move->HasFlag(InstFlag::GroupStart)) << c.name;
        EXPECT_EQ(follower->HasFlag(InstFlag::GroupStart), c.followerKeepsMark) << c.name;
        EXPECT_TRUE(moves.Empty()) << c.name;
    }
}

// A split copy goes before the reader's group, or after the defining group for a reader of undefined values or of
// the buffer selector when the caller allows it there. Its number is a fresh class-0 temporary with a node of its own.
TEST_F(VliwInterferenceTest, ASplitCopyGoesBeforeItsReadersGroupOrAfterItsDefinitionsGroup) {
    struct Case {
        const char* name;
        IrOp userOp;
        bool afterDefAllowed;
        bool endsGroup;
        bool afterDef;
    };
    const Case cases[] = {
        {"ordinary reader", IrOp::AddF32, true, false, false},
        {"ordinary reader after a group end", IrOp::AddF32, true, true, false},
        {"buffer selector", IrOp::SetBufferIndex, true, false, true},
        {"buffer selector, block refuses", IrOp::SetBufferIndex, false, true, false},
    };
    for (const Case& c : cases) {
        block = OneBlockProgram();
        ScInst* def = Append(Op(IrOp::MulF32, "xy", {{Append(Reg())}, {block->LastInst()}}));
        ScInst* partner = Append(Op(IrOp::AddF32, "z", {{def}, {def}}));
        def->SetFlag(InstFlag::ChainedToNext);
        ScInst* between = Append(Op(IrOp::AddF32, "xyzw", {{partner}, {partner}}));
        ScInst* lead = Append(Op(IrOp::AddF32, "x", {{between}, {between}}));
        ScInst* user = Append(Op(c.userOp, "x", {{def}}));
        lead->SetFlag(InstFlag::ChainedToNext);
        RaGraph& graph = Build();
        const int32_t nodes = graph.NodeCount();
        const int32_t numbers = cfg.numberCount;
        const ScBlock* asked = nullptr;
        const ScInst* queried = nullptr;
        ScInst* copy = graph.InsertSplitCopy(
            *user, *def, cfg,
            [&](const ScBlock& b) {
                asked = &b;
                return c.afterDefAllowed;
            },
            [&](const ScInst& before) {
                queried = &before;
                return c.endsGroup;
            });
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_TRUE(copy->Is(IrOp::Mov)) << c.name;
        EXPECT_EQ(copy->GetOperandDef(1), def) << c.name;
        EXPECT_EQ(copy->DstKind(), def->DstKind()) << c.name;
        EXPECT_EQ(copy->DstNumber(), numbers) << c.name;
        EXPECT_EQ(cfg.numberCount, numbers + 1) << c.name;
        EXPECT_EQ(cfg.numberClass[static_cast<size_t>(copy->DstNumber())], 0) << c.name;
        EXPECT_EQ(graph.NodeCount(), nodes + 1) << c.name;
        EXPECT_TRUE(copy->HasFlag(InstFlag::KeepCopy)) << c.name;
        EXPECT_FALSE(copy->HasFlag(InstFlag::FixedRegister)) << c.name;
        EXPECT_FALSE(copy->HasFlag(InstFlag::ChainedToNext)) << c.name;
        // The reader still reads the definition: pointing it at the copy is the caller's.
        EXPECT_EQ(user->GetOperandDef(1), def) << c.name;
        EXPECT_EQ(asked, c.userOp == IrOp::SetBufferIndex ? block : nullptr) << c.name;
        if (c.afterDef) {
            EXPECT_EQ(partner->next, copy) << c.name;
            EXPECT_EQ(copy->next, between) << c.name;
            EXPECT_EQ(queried, nullptr) << c.name;
            EXPECT_FALSE(copy->HasFlag(InstFlag::GroupStart)) << c.name;
        } else {
            EXPECT_EQ(between->next, copy) << c.name;
            EXPECT_EQ(copy->next, lead) << c.name;
            EXPECT_EQ(queried, between) << c.name;
            EXPECT_EQ(copy->HasFlag(InstFlag::GroupStart), c.endsGroup) << c.name;
        }
    }
}

// A definition interferes with a live number only where it writes a channel in which that number is live; one that
// nothing reads afterwards interferes with everything live, whatever the channels. Building again over the same graph
// lists no neighbour twice.
TEST_F(VliwInterferenceTest, ADefinitionMeetsTheLiveNumbersOnlyInTheChannelsItWrites) {
    struct Case {
        const char* name;
        Swizzle liveRead;  // What the instruction after the definition reads of `live`.
        bool defRead;
        bool interferes;
        ScInst* def = nullptr;
        ScInst* live = nullptr;
    };
    Case cases[] = {{"live in another channel", "yyyy", true, false},
                    {"live in the channel written", "xxxx", true, true},
                    {"a dead definition", "yyyy", false, true}};
    for (Case& c : cases) {
        ScInst* source = Append(Reg());
        c.live = Append(Reg());
        c.def = Append(Op(IrOp::Mov, "x", {{source}}));
        Append(c.defRead ? Op(IrOp::AddF32, "x", {{c.def}, {c.live, c.liveRead}})
                         : Op(IrOp::Mov, "x", {{c.live, c.liveRead}}));
    }
    RaGraph& graph = Build();
    std::vector<uint32_t> degrees;
    for (const Case& c : cases) {
        EXPECT_EQ(graph.Interferes(N(c.def), N(c.live)), c.interferes) << c.name;
        degrees.push_back(graph.Node(N(c.def)).adjacency.Count());
    }
    Target().BuildInterferenceGraph(graph, cfg, false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(graph.Node(N(cases[i].def)).adjacency.Count(), degrees[i]) << cases[i].name;
    }
}

TEST_F(VliwInterferenceTest, ALightingResultKeepsApartFromTheSourceItStillReads) {
    ScInst* source = Append(Reg());
    ScInst* plain = Append(Reg());
    ScInst* other = Append(Reg());
    // Both sources are read for the last time here.
    ScInst* lighting = Append(Op(IrOp::Lighting, "xyzw", {{source}}));
    ScInst* add = Append(Op(IrOp::AddF32, "xyzw", {{plain}, {other}}));
    Append(Op(IrOp::AddF32, "xyzw", {{lighting}, {add}}));
    RaGraph& graph = Build();
    EXPECT_TRUE(graph.Interferes(N(lighting), N(source)));
    // An ordinary result may take the register of its source.
    EXPECT_FALSE(graph.Interferes(N(add), N(plain)));
}

TEST_F(VliwInterferenceTest, AFetchGroupThatLeadsWithTheMarkCountsAsMarked) {
    ScInst* address = Append(Reg());
    ScInst* fetch = Append(Op(IrOp::VliwLocalRead, "x", {{address, {0, 4, 4, 4}}, {address, {0, 4, 4, 4}}}));
    ASSERT_TRUE(fetch->HasOpFlag(OpFlag::Fetch));
    ASSERT_FALSE(fetch->HasOpFlag(OpFlag::Alu));
    Build();
    EXPECT_EQ(cfg.markedGroups, 0);
    fetch->SetFlag(InstFlag::GroupStart);
    Build();
    EXPECT_EQ(cfg.markedGroups, 1);
}

// An ALU group with the mark counts whichever slot its members take: one transcendental alone is enough.
TEST_F(VliwInterferenceTest, AnAluGroupWithTheMarkCountsWhicheverSlotItTakes) {
    ScInst* source = Append(Reg());
    ScInst* reciprocal = Append(Op(IrOp::RcpF32, "x", {{source}}));
    ASSERT_TRUE(reciprocal->HasOpFlag(OpFlag::Alu));
    ASSERT_FALSE(VliwRowOf(*reciprocal).Has(VliwRowFlag::TakesAluSlot));
    reciprocal->SetFlag(InstFlag::GroupStart);
    Build();
    EXPECT_EQ(cfg.markedGroups, 1);
}

TEST_F(VliwInterferenceTest, AMirrorWritesItsAnyBlocksValuesOverWhatIsLiveAcrossIt) {
    // The ANY block lies on the other arm; only the mirror stands for it here.
    auto* any = ScBlock::Create<ScAnyBlock>(compiler);
    ScInst* fetched = Reg();
    fetched->writeMask = WriteMask("x");
    ScInst* sameChannel = Reg();
    ScInst* otherChannel = Reg();
    for (ScInst* inst : {fetched, sameChannel, otherChannel}) {
        any->AppendInst(inst);
    }
    any->outputs.PushBack(fetched);
    auto* mirror = ScBlock::Create<MirrorBlock>(compiler, any);
    cfg.InsertBlockBefore(cfg.exitBlock, mirror);
    ScBlock::RemoveEdge(block, cfg.exitBlock);
    ScBlock::AddEdge(block, mirror);
    ScBlock::AddEdge(mirror, cfg.exitBlock);
    cfg.InitRegNumbering();
    cfg.numberCount = static_cast<int32_t>(otherChannel->id) + 1;
    cfg.firstNumber = 0;
    cfg.EnsureRegNumberCapacity(cfg.numberCount);
    RaGraph& graph = *arena.New<RaGraph>(cfg, *compiler, arena);
    Target().ComputeLiveness(graph, cfg, false);
    // Live across the mirror: one value in channel x, which the ANY block's value writes, and one in channel y.
    mirror->channelLiveOut->SetBit(size_t{N(sameChannel)} * 4);
    mirror->channelLiveOut->SetBit(size_t{N(otherChannel)} * 4 + 1);
    Target().BuildInterferenceGraph(graph, cfg, false);
    EXPECT_TRUE(graph.Interferes(N(fetched), N(sameChannel)));
    EXPECT_FALSE(graph.Interferes(N(fetched), N(otherChannel)));
}

}  // namespace
}  // namespace yub::sc
