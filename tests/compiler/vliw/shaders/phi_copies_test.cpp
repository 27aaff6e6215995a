// Phi elimination on the VLIW road: the copies of each edge keep the values that the phis read on it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/swizzle.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct PhiCopies {
    int copies = 0;
    int cycleCopies = 0;
    int chained = 0;
    bool ssa = true;
    std::vector<std::string> faults;
};

bool SameRegister(const sc::ScInst& a, const sc::ScInst& b) {
    return a.DstNumber() == b.DstNumber() && a.DstKind() == b.DstKind();
}

bool WritesPhiOf(const sc::ScInst& copy, const sc::ScBlock& block) {
    for (const sc::ScInst* inst : block.Insts()) {
        if (inst->IsPhi() && SameRegister(*inst, copy)) {
            return true;
        }
    }
    return false;
}

// A copy that saves a register of a cycle writes a fresh one, named by its own id.
bool SavesRegister(const sc::ScInst& copy) {
    return copy.DstNumber() == static_cast<int32_t>(copy.id);
}

// Whether `earlier` is the copy that gives phi `read` its value on the edge: a later copy of the same value then reads
// the phi's register, where that value is now.
bool GivesPhiItsValue(const sc::ScInst& earlier, const sc::ScInst& read) {
    if (!read.IsPhi()) {
        return false;
    }
    for (int i : read.SrcIndices()) {
        if (read.GetOperandDef(i) == &earlier) {
            return true;
        }
    }
    return false;
}

// The block that a loop header leaves by when the loop ends: every lane that entered the loop runs it after the loop,
// also those that left through a break.
bool IsLoopExit(const sc::ScBlock& block) {
    const sc::ScBlock* header = block.GetPred(0);
    const sc::ScBlock* after = block.GetSucc(0);
    return header && header->IsLoopHeader() && after && after->IsPostLoopFooter();
}

// Within a block's copies, none may read a register that an earlier copy there has overwritten, unless it reads that
// very copy or the phi that it gave the value; a copy of a phi reads only the channels that the phi holds; every phi
// source that the pass copies, a literal too, must read a copy; and no copy is in a loop exit, where it would overwrite
// what the break's copies gave the lanes that broke out.
PhiCopies Inspect(sc::ScCompiler& compiler) {
    PhiCopies seen;
    sc::ScCfg& cfg = compiler.GetCfg();
    seen.cycleCopies = cfg.phiCycleCopies;
    seen.ssa = cfg.HasFlag(sc::CfgFlag::Ssa) || !cfg.HasFlag(sc::CfgFlag::PhisEliminated);
    for (const sc::ScBlock* block : cfg.Blocks()) {
        std::vector<const sc::ScInst*> written;
        for (const sc::ScInst* inst : block->Insts()) {
            if (!inst->HasFlag(sc::InstFlag::PhiCopy)) {
                written.clear();
                continue;
            }
            ++seen.copies;
            if (IsLoopExit(*block)) {
                seen.faults.push_back("copy " + std::to_string(inst->id) + " is in the exit of a loop");
            }
            seen.chained += inst->HasFlag(sc::InstFlag::ChainedToNext);
            const sc::ScInst* read = inst->GetOperandDef(1);
            for (int c : inst->writeMask.Written()) {
                const int component = inst->GetSrcSwizzleComp(1, c);
                if (read && read->IsPhi() && component < sc::kSelectNone && !read->writeMask.Writes(component)) {
                    seen.faults.push_back("copy " + std::to_string(inst->id) + " reads component " +
                                          std::to_string(component) + " of phi " + std::to_string(read->id) +
                                          ", which it does not hold");
                }
            }
            // A loop exit's copies in a predecessor of the loop header take what the header's phis hold on the next
            // trip, so they read the phis' registers after that edge's own copies.
            const bool nextTrip = read && read->IsPhi() && read->block->IsLoopHeader() &&
                                  read->block->PredIndex(block) >= 0 && !WritesPhiOf(*inst, *read->block) &&
                                  !SavesRegister(*inst);
            for (const sc::ScInst* earlier : written) {
                // A phi's register holds the value that the copy gave it only where the copy took it in place.
                if (read && !nextTrip && GivesPhiItsValue(*earlier, *read) && earlier->GetOperandDef(1) &&
                    earlier->GetSrcSwizzle(1) != sc::IdentitySwizzleForMask(earlier->writeMask)) {
                    seen.faults.push_back("copy " + std::to_string(inst->id) + " reads phi " +
                                          std::to_string(read->id) + ", which copy " + std::to_string(earlier->id) +
                                          " gave another swizzle of its value");
                }
                if (read && !nextTrip && earlier != read && SameRegister(*earlier, *read) &&
                    !GivesPhiItsValue(*earlier, *read)) {
                    seen.faults.push_back("copy " + std::to_string(inst->id) + " reads a register that copy " +
                                          std::to_string(earlier->id) + " overwrote; it reads " +
                                          std::to_string(read->id) + (read->IsPhi() ? " (phi)" : "") +
                                          " in block kind " + std::to_string(static_cast<int>(block->Kind())));
                }
            }
            for (const sc::ScInst* later = inst->next; nextTrip && later && later->HasFlag(sc::InstFlag::PhiCopy);
                 later = later->next) {
                if (SameRegister(*later, *read)) {
                    seen.faults.push_back("copy " + std::to_string(inst->id) + " reads phi " +
                                          std::to_string(read->id) + " before copy " + std::to_string(later->id) +
                                          " gives it the next trip's value");
                }
            }
            written.push_back(inst);
        }
        for (const sc::ScInst* inst : block->Insts()) {
            if (!inst->IsPhi()) {
                continue;
            }
            for (int i : inst->SrcIndices()) {
                const sc::ScInst* def = inst->GetOperandDef(i);
                // The copy selected what the phi takes on the edge, so the phi reads it in place.
                if (def && def->HasFlag(sc::InstFlag::PhiCopy) && !SavesRegister(*def) &&
                    inst->GetSrcSwizzle(i) != sc::IdentitySwizzleForMask(inst->writeMask)) {
                    seen.faults.push_back("phi " + std::to_string(inst->id) + " reads its copy " +
                                          std::to_string(def->id) + " through a swizzle");
                }
                if (def && def != inst && (def->WritesPlainRegister() || def->IsLiteralDef()) &&
                    !def->HasFlag(sc::InstFlag::PhiCopy)) {
                    seen.faults.push_back("phi " + std::to_string(inst->id) + " source " + std::to_string(i) +
                                          " reads no copy");
                }
            }
        }
    }
    return seen;
}

std::optional<PhiCopies> EliminateIn(const std::string& text, uint32_t generation, uint32_t level = 0) {
    std::optional<PhiCopies> seen;
    CheckSettings settings{
        .generation = generation, .level = level, .compileOnly = true, .stopAfter = "eliminate-phis"};
    // The checker asks for the check of global memory's bounds, which stores each dword after the first on its own;
    // the programs here are about the copies of their loops, with one store of several dwords at the end.
    settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
    settings.atStop = [&](sc::ScCompiler& compiler) { seen = Inspect(compiler); };
    CheckShader(dxbc::Assemble(text), settings);
    return seen;
}

// The two registers trade values on every trip, so the back edge's copies form a cycle.
constexpr const char* kSwapLoop =
    "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; "
    "ld_raw r1.x, l(4), u0.xxxx; mov r3.x, l(0); loop; uge r2.x, r3.x, l(5); breakc_nz r2.x; mov r2.x, r0.x; "
    "mov r0.x, r1.x; mov r1.x, r2.x; iadd r3.x, r3.x, l(1); endloop; store_raw u0.xy, l(0), r0.xyxx";

// Values that leave the loop through a break: the break's copies go before it.
constexpr const char* kBreakOut =
    "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; mov r1.x, l(1); "
    "loop; iadd r0.x, r0.x, l(3); ieq r2.x, r0.x, l(30); if_nz r2.x; mov r1.x, r0.x; break; endif; "
    "iadd r1.x, r1.x, r0.x; endloop; store_raw u0.xy, l(0), r1.xyxx";

// The loop rewrites two channels of a value that has three, keeping x from the phi: the back edge's copy then reads
// the phi that it writes, which the pass saves as it saves a cycle. No path writes w.
constexpr const char* kPartWrittenLoop =
    "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1; "
    "imul null, r0.xyz, vThreadIDInGroupFlattened.xxxx, l(3, 5, 7, 0); mov r3.x, l(0); loop; uge r2.x, r3.x, l(5); "
    "breakc_nz r2.x; ld_raw r0.yz, l(16), u0.xxyx; iadd r3.x, r3.x, l(1); endloop; store_raw u0.xyz, l(0), r0.xyzx";

// One arm gives the value an element of the immediate constant buffer, whose copy the simplification folds, so that
// the phi reads the literal itself on that edge.
constexpr const char* kImmediateConstantArm =
    "vs_4_0; dcl_immediateConstantBuffer { {1, 2, 3, 4}, {0x10000, 14, -15, 16} }; "
    "dcl_constantbuffer cb0[4], immediateIndexed; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; "
    "dcl_output o1.xyzw; dcl_temps 4; iadd r3.xyzw, v0.xxxx, cb0[3].xyzw; ilt r2.w, r3.z, l(3); if_z r2.w; "
    "mov r3.xyzw, icb[1].xyzw; endif; mov o0.xyzw, v0.xyzw; mov o1.xyzw, r3.xyzw";

// Two phis of a loop take a third on the back edge, the first through a swizzle: the second's copy must not read the
// first's register, which holds the value swizzled. The translation keeps the swizzle in a move of its own, so it is
// put on the phi's source before the copies are made.
TEST(PhiCopiesTest, AValueCopiedThroughASwizzleIsReadFromItsOwnRegister) {
    constexpr const char* kTwoReaders =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r1.xyzw, l(0), u0.xyzw; "
        "mov r0, l(0, 0, 0, 0); mov r2, l(0, 0, 0, 0); mov r3.x, l(0); loop; uge r3.y, r3.x, l(3); breakc_nz r3.y; "
        "mov r0, r1; mov r2, r1; iadd r1, r1, l(1, 2, 3, 4); iadd r3.x, r3.x, l(1); endloop; "
        "store_raw u0.xyzw, l(0), r0; store_raw u0.xyzw, l(16), r2";
    std::optional<PhiCopies> seen;
    int swizzled = 0;
    CheckSettings settings{.generation = 5, .level = 1, .compileOnly = true, .stopAfter = "barrier-blocks"};
    settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
    settings.atStop = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* phi : block->Insts()) {
                const sc::ScInst* taken =
                    block->IsLoopHeader() && phi->IsPhi() && phi->srcCount == 2 ? phi->GetOperandDef(2) : nullptr;
                if (swizzled == 0 && taken && taken->IsPhi() && taken != phi && phi->writeMask == sc::kWriteAll) {
                    phi->SetSrcSwizzle(2, sc::Swizzle("yxwz"));
                    ++swizzled;
                }
            }
        }
        cfg.EliminatePhis();
        seen = Inspect(compiler);
    };
    CheckShader(dxbc::Assemble(kTwoReaders), settings);
    ASSERT_TRUE(seen);
    EXPECT_EQ(swizzled, 1);
    EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
}

TEST(PhiCopiesTest, ASavedPhiKeepsOnlyItsOwnChannels) {
    for (uint32_t generation : {1u, 5u}) {
        const auto seen = EliminateIn(kPartWrittenLoop, generation);
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
        EXPECT_GE(seen->cycleCopies, 1) << generation;
    }
}

TEST(PhiCopiesTest, ALiteralSourceIsCopiedOnItsEdge) {
    for (uint32_t generation : {1u, 5u}) {
        const auto seen = EliminateIn(kImmediateConstantArm, generation, 1);
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
        EXPECT_GE(seen->copies, 2) << generation;
    }
}

TEST(PhiCopiesTest, ASwapAcrossTheBackEdgeIsSavedFirst) {
    for (uint32_t generation : {1u, 5u}) {
        const auto seen = EliminateIn(kSwapLoop, generation);
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
        EXPECT_FALSE(seen->ssa);
        EXPECT_EQ(seen->cycleCopies, 1) << generation;
        EXPECT_GE(seen->copies, 3) << generation;
    }
}

TEST(PhiCopiesTest, ABreakEdgeCopiesKeepTheirValues) {
    for (uint32_t generation : {1u, 5u}) {
        const auto seen = EliminateIn(kBreakOut, generation);
        ASSERT_TRUE(seen) << generation;
        EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
        EXPECT_GT(seen->copies, 0);
    }
}

// Two values of one channel each trade nothing on the back edge, so their copies there may issue together. Copies of
// channels in order join one group unless only the last channel is to be split off, where only a copy of w alone
// joins the copy before it.
std::string ChannelsLoop(char channel) {
    const std::string c(1, channel);
    return "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; ld_raw r1." + c +
           ", l(4), u0.xxxx; mov r3.x, l(0); loop; uge r2.x, r3.x, l(5); breakc_nz r2.x; iadd r0.x, r0.x, l(1); "
           "iadd r1." +
           c + ", r1." + c + ", l(2); iadd r3.x, r3.x, l(1); endloop; mov r0.y, r1." + c +
           "; store_raw u0.xy, l(0), r0.xyxx";
}

TEST(PhiCopiesTest, CopiesOfChannelsInOrderShareAGroup) {
    const struct {
        char channel;
        bool splitOffLast;
        bool grouped;
    } cases[] = {{'y', false, true}, {'y', true, false}, {'w', true, true}};
    for (const auto& c : cases) {
        std::optional<PhiCopies> seen;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "eliminate-phis"};
        settings.passesOff.push_back(sc::Option::UavBoundsCheckInShader);
        (c.splitOffLast ? settings.passes : settings.passesOff).push_back(sc::Option::SplitOffLastChannel);
        settings.atStop = [&](sc::ScCompiler& compiler) { seen = Inspect(compiler); };
        CheckShader(dxbc::Assemble(ChannelsLoop(c.channel)), settings);
        ASSERT_TRUE(seen) << c.channel;
        EXPECT_TRUE(seen->faults.empty()) << seen->faults.front();
        EXPECT_EQ(seen->chained > 0, c.grouped) << c.channel << " " << c.splitOffLast;
    }
}

// What the copies of each edge leave in the registers is what the program computes, on the simulated GPU.
TEST(PhiCopiesTest, LoopsWithCopiesComputeWhatTheyShould) {
    // A swap on every trip, and values that leave through a break after a number of trips that differs by thread.
    const std::string swapped =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; ld_raw r0.x, l(0), u0.xxxx; "
        "ld_raw r1.x, l(4), u0.xxxx; mov r3.x, l(0); loop; uge r2.x, r3.x, l(5); breakc_nz r2.x; mov r2.x, r0.x; "
        "mov r0.x, r1.x; mov r1.x, r2.x; iadd r3.x, r3.x, l(1); endloop; mov r0.y, r1.x; store_raw u0.xy, l(0), "
        "r0.xyxx";
    const std::string brokenOut =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "and r0.x, vThreadIDInGroupFlattened.x, l(7); mov r1.x, l(1); mov r3.x, l(0); loop; iadd r3.x, r3.x, l(1); "
        "ige r2.x, r3.x, r0.x; if_nz r2.x; mov r1.x, r3.x; break; endif; iadd r1.x, r1.x, r3.x; endloop; "
        "mov r1.y, r3.x; ishl r2.x, vThreadIDInGroupFlattened.x, l(3); store_raw u0.xy, r2.x, r1.xyxx";
    // Values that an inner loop hands out through its break while the outer loop swaps two, and values that a continue
    // takes back to the loop's header.
    const std::string nested =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 5; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "and r0.x, vThreadIDInGroupFlattened.x, l(3); mov r1.xy, l(1, 2, 0, 0); mov r3.x, l(0); loop; "
        "uge r2.x, r3.x, l(4); breakc_nz r2.x; mov r4.x, l(0); loop; iadd r4.x, r4.x, l(1); ige r2.y, r4.x, r0.x; "
        "if_nz r2.y; mov r1.z, r4.x; break; endif; iadd r1.x, r1.x, r4.x; endloop; mov r2.z, r1.x; "
        "mov r1.x, r1.y; iadd r1.y, r2.z, r1.z; iadd r3.x, r3.x, l(1); endloop; "
        "ishl r2.x, vThreadIDInGroupFlattened.x, l(3); store_raw u0.xy, r2.x, r1.xyxx";
    const std::string continued =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "and r0.x, vThreadIDInGroupFlattened.x, l(1); mov r1.xy, l(1, 5, 0, 0); mov r3.x, l(0); loop; "
        "uge r2.x, r3.x, l(5); breakc_nz r2.x; iadd r3.x, r3.x, l(1); if_nz r0.x; mov r2.y, r1.x; mov r1.x, r1.y; "
        "mov r1.y, r2.y; continue; endif; iadd r1.x, r1.x, r3.x; endloop; "
        "ishl r2.x, vThreadIDInGroupFlattened.x, l(3); store_raw u0.xy, r2.x, r1.xyxx";
    // Channels that rotate within a value on every trip, and channels that two values trade crosswise.
    const std::string rotated =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "iadd r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(1, 2, 3, 4); mov r3.x, l(0); loop; uge r2.x, r3.x, l(4); "
        "breakc_nz r2.x; mov r0.xyz, r0.yzxy; iadd r0.w, r0.w, r0.x; iadd r3.x, r3.x, l(1); endloop; "
        "ishl r2.x, vThreadIDInGroupFlattened.x, l(4); store_raw u0.xyzw, r2.x, r0.xyzw";
    const std::string crossed =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "iadd r0.xy, vThreadIDInGroupFlattened.xxxx, l(1, 2, 0, 0); iadd r1.xy, vThreadIDInGroupFlattened.xxxx, "
        "l(10, 20, 0, 0); mov r3.x, l(0); loop; uge r2.z, r3.x, l(3); breakc_nz r2.z; mov r2.xy, r0.xyxx; "
        "mov r0.xy, r1.yxyy; iadd r1.xy, r2.yxyy, l(5, 7, 0, 0); iadd r3.x, r3.x, l(1); endloop; "
        "mov r0.zw, r1.xxxy; ishl r2.x, vThreadIDInGroupFlattened.x, l(4); store_raw u0.xyzw, r2.x, r0.xyzw";
    // A loop whose first trip always breaks, once the simplification of SSA form sees it, which takes away the back
    // edge: the loop's header keeps a phi of the one edge left, which still reads a copy.
    const std::string breaksAtOnce =
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 4; "
        "mov r0.xyzw, v0.xyzw; loop; mov r0.x, l(17); uge r2.x, r0.x, l(3); breakc_nz r2.x; endloop; "
        "mov o0.xyzw, v0.xyzw; mov o1.xyzw, r0.xyzw";
    for (const std::string& text : {swapped, brokenOut, nested, continued, rotated, crossed, breaksAtOnce,
                                    std::string(kPartWrittenLoop), ChannelsLoop('y'), ChannelsLoop('w')}) {
        for (uint32_t generation : {1u, 5u}) {
            for (uint32_t level : {0u, 1u, 2u}) {
                const CheckResult result =
                    CheckShader(dxbc::Assemble(text), {.generation = generation, .level = level});
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << "generation " << generation << " level " << level << ": " << result.ToString() << "\n"
                    << text;
            }
        }
    }
}

TEST(PhiCopiesTest, RandomShadersLeaveSsaWithSoundCopies) {
    for (uint32_t level : {0u, 1u}) {
        for (uint32_t generation : {1u, 5u}) {
            int reached = 0;
            for (uint32_t seed = 1; seed <= 40; ++seed) {
                const auto seen = EliminateIn(RandomShader(seed), generation, level);
                if (!seen) {
                    continue;
                }
                ++reached;
                EXPECT_FALSE(seen->ssa);
                EXPECT_TRUE(seen->faults.empty()) << "level " << level << ", generation " << generation << " seed "
                                                  << seed << ": " << seen->faults.front();
            }
            EXPECT_GE(reached, 15) << generation;
        }
    }
}

}  // namespace
}  // namespace yub::test
