// The simplifier at level 1: copies folded, stores forwarded to loads and addresses rebuilt give what the reference
// interpreter computes, and the loads and copies that they replace are gone once values are numbered.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "compiler/simplify/numbering/value_classes.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

constexpr uint32_t kGenerations[] = {13, 14, 15, 16};

// r0 holds 1, 2, 3, 4 in a way that the compiler cannot know.
constexpr const char* kHead =
    "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 64; dcl_temps 4; dcl_indexableTemp x0[4], 4\n"
    "dcl_immediateConstantBuffer { { 0x10000, 14, -15, 16 } }\n"
    "dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
    "iadd r0, vThreadIDInGroupFlattened.xxxx, l(1, 2, 3, 4)\n";

struct Case {
    const char* name;
    const char* body;  // Leaves its results in r1.
    // Whether stores reach loads of the same constant address, so that numbering leaves fewer loads at level 1.
    bool forwards;
};

constexpr Case kCases[] = {
    {"SwizzledCopies", "mov r2.yx, r0.xy; mov r2.zw, r0.wwwz; mov r3, r2.wzyx; iadd r1, r3, r2", false},
    {"ModifiedCopies", "itof r2, r0; mov r3, -r2; mov r2.xy, |r3.yxzw|; add r1, r3, r2", false},
    {"PartialCopies", "mov r2.x, r0.y; mov r2.y, r0.x; mov r3.xz, r2.yyxx; mov r3.yw, r2.xxyy; mov r1, r3", false},
    // The second clamp reads channels that the first clamp wrote and channels it left from the multiply.
    {"ClampOfAPartlyClampedValue",
     "itof r2, r0; mul r2, r2, l(0.25, 0.5, 0.75, 1.5); mov_sat r2.xy, r2.xyxx; mov_sat r1, r2; mov_sat r1.xyz, r1",
     false},
    // Clamps that what is known of the operands does not make redundant: r2 holds 1.0 to 4.0, and every clamp here
    // changes a value above 1.
    {"ClampsOfOperationsWithConstants",
     "itof r2, r0; add_sat r1.x, l(0), r2.w; mul_sat r1.y, r2.w, l(0.5); max_sat r1.z, r2.z, l(-1.0); "
     "min_sat r1.w, r2.w, l(1.5); movc_sat r3.x, r0.y, r2.y, l(0.5); add r1.x, r1.x, r3.x",
     false},
    // A clamp of values that the operations before it keep inside its range, and of values that an add takes out of
    // it.
    {"ClampOfValuesInsideTheRange",
     "itof r2, r0; mul_sat r2, r2, l(0.1, 0.2, 0.3, 0.4); add r3, l(1.0, 1.0, 1.0, 1.0), -r2; mov_sat r1, r3; "
     "add r3, r2, l(0.75, 0.75, 0.75, 0.75); mov_sat r3, r3; add r1, r1, r3",
     false},
    // Constants that sources read through their modifiers, folded.
    {"ModifiedLiterals",
     "mov r2, l(-2.0, 2.0, -0.5, 3.0); add r1.x, |r2.x|, l(1.0); add r1.y, -|r2.y|, l(0.5); "
     "add r1.z, -r2.z, l(0.25); mul r1.w, -|r2.x|, r2.w",
     false},
    {"IndexedForwarding",
     "mov x0[1].xyzw, r0.wzyx; mov x0[2].xy, r0.xy; mov x0[2].zw, r0.zw; mov r1.xy, x0[1].xyxx; "
     "mov r1.zw, x0[2].zzzw",
     true},
    // A negated constant that a conversion to halves reads changes the sign of the 32-bit float: -0 becomes the half
    // -0 and infinity the half -infinity.
    {"NegatedConstantsToHalves",
     "mov r1, l(0, 0, 0, 0); mov r2, l(0x80000000, 0, 0x7f800000, 0x3f800000); f32tof16 r1.yz, -r2", false},
    // A negated double constant changes the sign in its high word; the low word, whose bit 31 is part of the
    // mantissa, stays as it is.
    {"NegatedDoubleConstants",
     "mov r2, l(0x55555555, 0x40000000, 0x55555555, 0x3ff55555); dadd r3.xy, -r2.xy, r2.zw; drcp r3.zw, -r2.zwzw; "
     "mov r1, r3",
     false},
    // Both arms store the same value at the same place, so the load after them reads it; arms that store different
    // values, or at another place, keep the load.
    {"ForwardingThroughAJoin",
     "mov x0[1], r0.wzyx; ilt r2.x, r0.x, l(3); if_nz r2.x; mov x0[1], r0; else; mov x0[1], r0; endif; "
     "mov r1, x0[1]",
     true},
    {"JoinOfDifferentValues",
     "mov x0[1], r0; ilt r2.x, r0.x, l(3); if_nz r2.x; mov x0[1], r0.wzyx; endif; mov r1, x0[1]", false},
    {"JoinOfOtherPlaces",
     "mov x0[1], r0; mov x0[2], r0.wzyx; ilt r2.x, r0.x, l(3); if_nz r2.x; mov x0[1], r0; else; mov x0[2], r0; "
     "endif; mov r1, x0[1]",
     false},
    // A multiply by 1 of one channel reads its source where the opcode reads it, which the copy it reads through
    // decides.
    {"OneChannelMultiplyByOne", "mov r1, l(0, 0, 0, 0); mov r3.z, icb[0].y; imul null, r1.z, r3.xyzw, l(1, 1, 1, 1)",
     false},
    {"ComputedIndexStops", "mov x0[1].xyzw, r0.wzyx; mov x0[r0.x].xyzw, r0.xxxx; mov r1, x0[1].xyzw", false},
    {"SharedForwarding",
     "store_raw g0.x, l(4), r0.x; store_raw g0.x, l(8), r0.y; store_raw g0.xy, l(16), r0.zw; "
     "ld_raw r1.x, l(4), g0.xxxx; ld_raw r1.y, l(8), g0.xxxx; ld_raw r1.zw, l(16), g0.xxxy",
     true},
    // A store of two words at 4 writes the word at 8 too: the load there takes what that store wrote, not what the
    // earlier store at 8 did.
    {"WideSharedStoreOverlaps",
     "store_raw g0.x, l(8), r0.x; store_raw g0.xy, l(4), r0.zw; ld_raw r1.x, l(8), g0.xxxx; "
     "mov r1.yzw, l(0, 0, 0, 0)",
     true},
    {"AtomicStops",
     "store_raw g0.x, l(8), r0.y; atomic_iadd g0, l(8), r0.z; ld_raw r1.x, l(8), g0.xxxx; "
     "mov r1.yzw, l(0, 0, 0, 0)",
     false},
    {"SharedAddresses",
     "ishl r2.x, vThreadIDInGroupFlattened, l(4); iadd r2.y, r2.x, l(12); store_raw g0.x, r2.y, r0.w; "
     "imul null, r2.z, vThreadIDInGroupFlattened, l(3); iadd r2.w, r2.z, l(20); store_raw g0.x, r2.w, r0.z; "
     "sync_g_t; ld_raw r1.x, r2.y, g0.xxxx; ld_raw r1.y, r2.w, g0.xxxx; mov r1.zw, r2.yyyw",
     false},
};

std::vector<uint32_t> TokensOf(const Case& row) {
    return dxbc::Assemble(std::string(kHead) + row.body +
                          "\nishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
}

int CountLoads(const sc::ScCompiler& compiler) {
    int loads = 0;
    for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
        for (const sc::ScInst* inst : block->Insts()) {
            // A load whose every channel was forwarded writes nothing, and goes with the dead code.
            loads += inst->Is(sc::IrOp::LoadIndexed, sc::IrOp::LdsRead) && inst->writeMask != sc::kWriteNone;
        }
    }
    return loads;
}

TEST(Simplifier, LevelOneGivesWhatTheReferenceComputes) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = TokensOf(row);
        for (uint32_t generation : kGenerations) {
            SCOPED_TRACE(generation);
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        }
    }
}

// Without the option for algebraic simplification (off at level 0), the driver refuses every instruction and leaves it
// and its key as they were, however much the stages would find to do.
TEST(Simplifier, TheDriverDoesNothingWithoutItsOption) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const CheckResult result =
            CheckShader(TokensOf(row), {.level = 0, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                            sc::ScCfg& cfg = compiler.GetCfg();
                                            ASSERT_FALSE(compiler.IsFlagOn(sc::Option::SimplifyAlgebra));
                                            sc::CreateVnTables(cfg);
                                            const std::string before = sc::PrintIr(cfg);
                                            for (sc::ScBlock* block : cfg.Blocks()) {
                                                for (sc::ScInst* inst : block->Snapshot(compiler.GetPassArena())) {
                                                    sc::ScVnKey* key = sc::ScVnKey::Create(inst);
                                                    const auto constants = key->constants;
                                                    EXPECT_FALSE(sc::ScSimplifier::Run(*key)) << sc::PrintIr(*inst);
                                                    EXPECT_EQ(key->inst, inst);
                                                    EXPECT_TRUE(key->constants == constants) << sc::PrintIr(*inst);
                                                }
                                            }
                                            EXPECT_EQ(sc::PrintIr(cfg), before);
                                            sc::ReleaseVnTables(cfg);
                                        }});
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
    }
}

TEST(Simplifier, ForwardsStoredValuesToLoads) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = TokensOf(row);
        std::array<int, 2> loads{-1, -1};
        for (uint32_t level : {0u, 1u}) {
            const CheckResult result =
                CheckShader(tokens, {.level = level, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& c) {
                                         loads[level] = CountLoads(c);
                                     }});
            EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        }
        EXPECT_GE(loads[0], 0);
        if (row.forwards) {
            EXPECT_LT(loads[1], loads[0]);
        } else {
            EXPECT_EQ(loads[1], loads[0]);
        }
    }
}

// Once values are numbered, a + b and b + a are one expression: the sources of a commutative operation are put in
// the order of their numbers first, so the second add becomes a copy of the first and goes. A shift keeps its order.
TEST(Simplifier, CommutedSourcesShareOneNumber) {
    struct Row {
        const char* body;
        sc::IrOp opcode;
        int removed;  // At level 1, against level 0.
    };
    const Row rows[] = {
        {"iadd r2.x, r0.x, r0.y; iadd r3.x, r0.y, r0.x; mov r1.xy, l(0, 0, 0, 0); mov r1.z, r2.x; mov r1.w, r3.x",
         sc::IrOp::AddI32, 1},
        {"ishl r2.x, r0.x, r0.y; ishl r3.x, r0.y, r0.x; mov r1.xy, l(0, 0, 0, 0); mov r1.z, r2.x; mov r1.w, r3.x",
         sc::IrOp::Shl, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const std::vector<uint32_t> tokens = TokensOf({"Commuted", row.body, false});
        std::array<int, 2> counts{-1, -1};
        for (uint32_t level : {0u, 1u}) {
            const CheckResult result =
                CheckShader(tokens, {.level = level, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                         counts[level] = 0;
                                         for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                                             for (const sc::ScInst* inst : block->Insts()) {
                                                 counts[level] += inst->Is(row.opcode);
                                             }
                                         }
                                     }});
            EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
            EXPECT_EQ(CheckShader(tokens, {.level = level}).verdict, Verdict::Match);
        }
        EXPECT_GE(counts[1], 1);
        EXPECT_EQ(counts[0] - counts[1], row.removed);
    }
}

// Compiles `tokens` at level 0 up to SSA, numbers its values, runs `use` on the numbered graph and then releases the
// numbering as the pass does.
CheckResult AtNumberedSsa(const std::vector<uint32_t>& tokens, const std::function<void(sc::ScCompiler&)>& use,
                          uint32_t generation = CheckSettings{}.generation) {
    return CheckShader(
        tokens, {.generation = generation, .level = 0, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                     sc::ScCfg& cfg = compiler.GetCfg();
                     compiler.GetAnalysisArena().New<sc::ScVnPass>(cfg)->RunAll();
                     use(compiler);
                     cfg.vnScope = nullptr;
                     sc::ReleaseVnTables(cfg);
                     compiler.GetAnalysisArena().ReleaseAll();
                 }});
}

// Forwards what stores wrote to the loads while the value-numbering pass has published its scope, as that pass would,
// after the level-0 walk; the compile goes on from there. Counts the loads that still write a channel, before and
// after, and the loads that read their forwarded channels from a move before them.
struct ScopedForwarding {
    int loadsBefore = 0;
    int loadsAfter = 0;
    int tiedToMoves = 0;
    // Loads whose memory state now skips stores before it.
    int statesSkipped = 0;
    // Counts the readers of each instruction after numbering, as the passes that keep use counts do.
    bool countUses = false;

    void operator()(sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        loadsBefore = CountLoads(compiler);
        auto& pass = *compiler.GetAnalysisArena().New<sc::ScVnPass>(cfg);
        pass.RunAll();
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                for (int i : inst->SrcIndices()) {
                    if (sc::ScInst* def = inst->GetOperandDef(i); def && countUses) {
                        def->AddUse();
                    }
                }
            }
        }
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Snapshot(compiler.GetPassArena())) {
                if (inst->IsLinked() && inst->Is(sc::IrOp::LoadIndexed, sc::IrOp::LdsRead) && inst->GetVnKey()) {
                    const int state = inst->Is(sc::IrOp::LdsRead) ? 2 : 1;
                    const sc::ScInst* before = inst->GetOperandDef(state);
                    const bool changed = sc::ScSimplifier::ForwardStoredValues(*inst->GetVnKey());
                    // What the load forwards does not count, only a state that now skips stores.
                    if (inst->Is(sc::IrOp::LoadIndexed, sc::IrOp::LdsRead) && inst->GetOperandDef(state) != before) {
                        EXPECT_TRUE(changed);
                        ++statesSkipped;
                    } else {
                        EXPECT_FALSE(changed);
                    }
                }
            }
        }
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                pass.scope.ForwardSources(*inst);
                const sc::ScInst* tied = inst->GetTiedDef();
                tiedToMoves += inst->Is(sc::IrOp::LoadIndexed, sc::IrOp::LdsRead) && tied && tied->Is(sc::IrOp::Mov) &&
                               tied->block == inst->block;
            }
        }
        cfg.vnScope = nullptr;
        sc::ReleaseVnTables(cfg);
        compiler.GetAnalysisArena().ReleaseAll();
        loadsAfter = CountLoads(compiler);
    }
};

TEST(Simplifier, ForwardsStoredValuesUnderThePublishedScope) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = TokensOf(row);
        for (uint32_t generation : kGenerations) {
            SCOPED_TRACE(generation);
            ScopedForwarding forwarding;
            const CheckResult result = CheckShader(tokens, {.generation = generation,
                                                            .rewriteAfter = "ssa",
                                                            .rewrite = [&](sc::ScCompiler& c) { forwarding(c); }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            // After the level-0 walk each arm stores a copy of its own, so the ways into the join store different
            // data and the load after it keeps its read.
            if (row.forwards && std::string_view(row.name) != "ForwardingThroughAJoin") {
                EXPECT_LT(forwarding.loadsAfter, forwarding.loadsBefore);
            } else {
                EXPECT_EQ(forwarding.loadsAfter, forwarding.loadsBefore);
                EXPECT_EQ(forwarding.tiedToMoves, 0);
            }
        }
    }
}

// A store of some channels before one at a computed address: the load reads those from a move before it, through
// its tied source, and loads the others.
TEST(Simplifier, APartlyForwardedLoadReadsTheMoveUnderThePublishedScope) {
    const std::vector<uint32_t> tokens =
        TokensOf({"PartlyForwarded", "mov x0[r0.x + 0].xyzw, r0.xyzw; mov x0[1].xy, r0.wzww; mov r1, x0[1]", true});
    for (uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        ScopedForwarding forwarding;
        const CheckResult result = CheckShader(
            tokens,
            {.generation = generation, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& c) { forwarding(c); }});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        EXPECT_EQ(forwarding.loadsAfter, forwarding.loadsBefore);
        EXPECT_EQ(forwarding.tiedToMoves, 1);
    }
}

// A load whose walk passes stores of other elements before it stops at one of a computed address reads the state
// of that store; with a second reader it keeps its state.
TEST(Simplifier, ALoadsStateSkipsStoresOfOtherElementsUnderThePublishedScope) {
    struct Row {
        const char* name;
        const char* body;
        int skipped;
    };
    constexpr Row kRows[] = {
        {"OneReader", "mov x0[r0.x + 0], r0; mov x0[2], r0.wzyx; mov x0[3].x, r0.y; mov r1, x0[1]", 1},
        {"TwoReaders",
         "mov x0[r0.x + 0], r0; mov x0[2], r0.wzyx; mov r2, x0[1]; iadd r1, r2, l(1, 1, 1, 1); iadd r1, r1, r2", 0},
        {"NothingToSkip", "mov x0[2], r0.wzyx; mov x0[r0.x + 0], r0; mov r1, x0[1]", 0},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = TokensOf({row.name, row.body, false});
        for (uint32_t generation : kGenerations) {
            SCOPED_TRACE(generation);
            ScopedForwarding forwarding{.countUses = true};
            // At level 1 the copies are folded, so that readers read the load itself.
            const CheckResult result = CheckShader(tokens, {.generation = generation,
                                                            .level = 1,
                                                            .rewriteAfter = "ssa",
                                                            .rewrite = [&](sc::ScCompiler& c) { forwarding(c); }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(forwarding.loadsAfter, forwarding.loadsBefore);
            EXPECT_EQ(forwarding.statesSkipped, row.skipped);
        }
    }
}

// A load whose memory state is an initial state that holds its element, as the element of a temporary array that
// nothing wrote, reads the temporaries' defaults through a move after it, channel for channel. Shared memory, which
// other threads write, keeps its load; so does any load while the value-numbering pass has published its scope.
TEST(Simplifier, ANeverWrittenElementReadsTheDefaults) {
    struct Row {
        const char* name;
        const char* body;
        bool scoped;
        bool forwards;
    };
    constexpr Row kRows[] = {
        {"TemporaryArray", "mov r1, x0[1]", false, true},
        {"TemporaryArrayUnderTheScope", "mov r1, x0[1]", true, false},
        {"SharedMemory", "ld_raw r1.x, l(4), g0.xxxx; mov r1.yzw, l(0, 0, 0, 0)", false, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        int loads = 0;
        int forwarded = 0;
        const auto check = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            auto& pass = *compiler.GetAnalysisArena().New<sc::ScVnPass>(cfg);
            pass.RunAll();
            sc::ScVnScope* scope = cfg.vnScope;
            cfg.vnScope = row.scoped ? scope : nullptr;
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* load : block->Snapshot(compiler.GetPassArena())) {
                    if (!load->Is(sc::IrOp::LoadIndexed, sc::IrOp::LdsRead) || !load->GetVnKey()) {
                        continue;
                    }
                    ++loads;
                    // The initial state becomes one that holds the element that the load reads, and the load's key
                    // records it, as the walk of level 1 does.
                    const int stateSrc = load->Is(sc::IrOp::LdsRead) ? 2 : 1;
                    sc::ScInst* state = load->GetOperandDef(stateSrc);
                    ASSERT_TRUE(state && state->Is(sc::IrOp::DeclareResource, sc::IrOp::Undefined));
                    state->ChangeOpcode(sc::IrOp::Undefined);
                    state->EditPayload().memory.addressValue = load->Payload().memory.addressValue;
                    load->GetVnKey()->srcDefs.At(stateSrc) = state;
                    const sc::WriteMask read = load->writeMask;
                    sc::ScSimplifier::ForwardStoredValues(*load->GetVnKey());
                    const sc::ScInst* move = load->next;
                    if (!move || !move->Is(sc::IrOp::Mov) || move->GetOperandDef(1) != cfg.defaultDef) {
                        EXPECT_EQ(load->writeMask, read);
                        continue;
                    }
                    ++forwarded;
                    EXPECT_EQ(load->writeMask, sc::kWriteNone);
                    EXPECT_EQ(move->writeMask, read);
                    EXPECT_EQ(move->GetSrcSwizzle(1), sc::IdentitySwizzleForMask(read));
                    EXPECT_EQ(move->GetDst(), load->GetDst());
                }
            }
            cfg.vnScope = scope;
        };
        const std::vector<uint32_t> tokens = TokensOf({row.name, row.body, false});
        const CheckResult result = CheckShader(tokens, {.stopAfter = "ssa", .atStop = check});
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_GE(loads, 1);
        EXPECT_EQ(forwarded, row.forwards ? loads : 0);
    }
}

// An address that reads more than the first channel of a copy whose first channel adds a constant is rebuilt in
// that channel, and reads each other channel from the instruction that computes it through moves that keep what the
// moves before them hold; a channel read that nothing computes leaves the address and the block alone.
TEST(Simplifier, RebuiltAddressesKeepTheOtherChannelsRead) {
    struct Row {
        const char* copy;
        sc::ChannelFlags read;
        int moves;  // 0 when nothing is rebuilt.
    };
    const Row rows[] = {{"mov r3.xyz, r2.xyzx", sc::ChannelFlags("xy"), 1},
                        {"mov r3.xyz, r2.xyzx", sc::ChannelFlags("xyz"), 1},
                        {"mov r3.xyz, r2.xyzx", sc::ChannelFlags("xyzw"), 0},
                        {"mov r3, r2", sc::ChannelFlags("xyzw"), 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.copy) + " read " + std::to_string(row.read.Count()));
        const std::vector<uint32_t> tokens =
            dxbc::Assemble(std::string("cs_5_0; dcl_tgsm_raw g0, 64; dcl_uav_raw u0; dcl_temps 4\n"
                                       "dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
                                       "ishl r2.w, vThreadIDInGroupFlattened, l(2); iadd r2.x, r2.w, l(12); "
                                       "iadd r2.yz, vThreadIDInGroupFlattened.xxxx, l(0, 3, 5, 0); ") +
                           row.copy + "; ld_raw r1.x, r3.x, g0.xxxx; store_raw u0.x, l(0), r1.x");
        int checked = 0;
        const auto rebuild = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* read : block->Snapshot(compiler.GetPassArena())) {
                    sc::ScInst* add =
                        read->IsLinked() && read->Is(sc::IrOp::LdsRead) ? read->GetOperandDef(1) : nullptr;
                    sc::ScInst* copy = add && add->Is(sc::IrOp::AddI32) ? add->GetOperandDef(1) : nullptr;
                    if (checked > 0 || !copy || !copy->Is(sc::IrOp::Mov)) {
                        continue;
                    }
                    ++checked;
                    const auto before = block->Snapshot(compiler.GetPassArena()).Size();
                    sc::ScInst* result = sc::ScSimplifier::RebuildAddress(*copy, *read, row.read, false);
                    if (row.moves == 0) {
                        EXPECT_EQ(result, nullptr);
                        EXPECT_EQ(block->Snapshot(compiler.GetPassArena()).Size(), before);
                        continue;
                    }
                    // y and z come from the add of 3 and 5 through one move, w from the shift through another, on top
                    // of the rebuilt x: 12 added to the shift.
                    const sc::ScInst* move = result;
                    for (int m = row.moves; m > 0; --m) {
                        ASSERT_TRUE(move && move->Is(sc::IrOp::Mov));
                        const bool shifted = m == 2;
                        EXPECT_EQ(move->writeMask, shifted ? sc::WriteMask::Only(sc::kChannelW)
                                                           : sc::WriteMask(row.read & sc::ChannelFlags("yz")));
                        EXPECT_TRUE(move->GetOperandDef(1)->Is(shifted ? sc::IrOp::Shl : sc::IrOp::AddI32));
                        for (int ch : move->writeMask.Written()) {
                            EXPECT_EQ(move->GetSrcSwizzleComp(1, ch), ch);
                        }
                        EXPECT_EQ(move->GetSrcSwizzleComp(move->srcCount, sc::kChannelX), sc::kChannelX);
                        move = move->GetTiedDef();
                    }
                    const sc::ScInst* sum = move;
                    ASSERT_TRUE(sum && sum->Is(sc::IrOp::AddI32));
                    EXPECT_EQ(sum->writeMask, sc::WriteMask::Only(sc::kChannelX));
                    ASSERT_TRUE(sum->GetOperandDef(1)->IsLiteralDef());
                    EXPECT_EQ(sum->GetOperandDef(1)->LiteralBits(0), 12u);
                    EXPECT_TRUE(sum->GetOperandDef(2)->Is(sc::IrOp::Shl));
                }
            }
        };
        const CheckResult result = AtNumberedSsa(tokens, rebuild);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(checked, 1);
    }
}

// A sample at the constant level zero needs no level; any other level stays.
TEST(Simplifier, SamplesAtLevelZeroDropTheLevel) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(
        "cs_5_0; dcl_uav_raw u0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default\n"
        "dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
        "utof r0, vThreadIDInGroupFlattened.xxxx; add r0, r0, l(0.25, 0.75, 0, 0)\n"
        "sample_l r1, r0.xyxx, t0.xyzw, s0, l(0); sample_l r2, r0.yxxx, t0.xyzw, s0, l(1.0); add r1, r1, r2\n"
        "ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
    for (uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        EXPECT_EQ(CheckShader(tokens, {.generation = generation, .level = 1}).verdict, Verdict::Match);
        std::array<int, 2> samples{};  // With a level, and at level zero.
        const auto count = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    samples[0] += inst->Is(sc::IrOp::SampleLod, sc::IrOp::SampleLodIndexed);
                    samples[1] += inst->Is(sc::IrOp::SampleLodZero, sc::IrOp::SampleLodZeroIndexed);
                }
            }
        };
        CheckShader(tokens, {.generation = generation, .level = 1, .stopAfter = "ssa", .atStop = count});
        EXPECT_EQ(samples, (std::array<int, 2>{1, 1}));
    }
}

// A sample whose gradients are the derivatives of its own coordinates is an ordinary sample; gradients of anything
// else stay.
TEST(Simplifier, GradientsThatAreTheCoordinatesOwnDerivativesAreDropped) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default\n"
        "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 5\n"
        "deriv_rtx r1.xy, v0.xyxx; deriv_rty r2.xy, v0.xyxx; sample_d r0, v0.xyxx, t0.xyzw, s0, r1.xyxx, r2.xyxx\n"
        "mul r4.xy, v0.xyxx, l(2.0, 2.0, 0, 0); deriv_rtx r1.xy, r4.xyxx\n"
        "sample_d r3, v0.xyxx, t0.xyzw, s0, r1.xyxx, r2.xyxx; add o0, r0, r3");
    for (uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        EXPECT_EQ(CheckShader(tokens, {.generation = generation, .level = 1}).verdict, Verdict::Match);
        std::array<int, 2> samples{};  // With gradients, and without.
        const auto count = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    samples[0] += inst->Is(sc::IrOp::SampleGrad, sc::IrOp::SampleGradIndexed);
                    samples[1] += inst->Is(sc::IrOp::Sample, sc::IrOp::SampleIndexed);
                }
            }
        };
        CheckShader(tokens, {.generation = generation, .level = 1, .stopAfter = "ssa", .atStop = count});
        EXPECT_EQ(samples, (std::array<int, 2>{1, 1}));
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// A constant element that lies outside its scratch array keeps the attempt from moving the arrays into registers.
TEST(Simplifier, AConstantElementOutsideItsArrayKeepsTheArraysInMemory) {
    for (const char* element : {"l(3)", "l(4)"}) {
        SCOPED_TRACE(element);
        const std::vector<uint32_t> tokens = dxbc::Assemble(
            std::string(kHead) + "mov x0[0], r0; mov x0[1], r0; mov x0[2], r0; mov x0[3], r0; mov r2.x, " + element +
            "; iadd r2.x, r2.x, l(0); mov r1, x0[r2.x + 0]\n"
            "ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
        bool promotes = false;
        CheckShader(tokens, {.level = 1,
                             .passes = {sc::Option::PromoteScratchArrays},
                             .stopAfter = "ssa",
                             .atStop = [&](sc::ScCompiler& c) { promotes = c.AttemptRow().promoteScratchArrays; }});
        EXPECT_EQ(promotes, std::string_view(element) == "l(3)");
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// Where the compile wants scalars, the channels that fold split off the instruction as constants of their own, and
// the others stay computed.
TEST(Simplifier, FoldedChannelsSplitOffWhenScalarsAreWanted) {
    const std::vector<uint32_t> tokens =
        TokensOf({"PartlyConstant", "mov r2.xy, r0.xyxx; mov r2.zw, l(0, 0, 5, 6); iadd r1, r2, l(1, 2, 3, 4)", false});
    const std::vector<sc::Option> scalars{sc::Option::SplitIntoScalars};
    for (uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1, .passes = scalars});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
    }
    std::array<int, 2> added{-1, -1};  // Channels that the adds write, without and with scalars.
    std::array<int, 2> replaced{-1, -1};
    for (bool split : {false, true}) {
        const auto count = [&](sc::ScCompiler& compiler) {
            replaced[split] = compiler.GetCfg().constantSplits;
            added[split] = 0;
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    added[split] += inst->Is(sc::IrOp::AddI32) ? inst->WrittenChannelCount() : 0;
                }
            }
        };
        CheckShader(
            tokens,
            {.level = 1, .passes = split ? scalars : std::vector<sc::Option>{}, .stopAfter = "ssa", .atStop = count});
    }
    // The z and w of the last add are constants, each split off and replaced.
    EXPECT_EQ(added[0] - added[1], 2);
    EXPECT_EQ(replaced[0], 0);
    EXPECT_EQ(replaced[1], 2);
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// An address that scales by a constant that is no power of two multiplies in 24 bits where the target prefers that
// and the access is to the local data share; the multiply follows the definition of what it scales.
TEST(Simplifier, SharedAddressesScaleInTwentyFourBits) {
    const std::vector<uint32_t> tokens = TokensOf(
        {"ScaledSharedAddress",
         "imul null, r2.x, vThreadIDInGroupFlattened, l(3); iadd r2.x, r2.x, l(12); store_raw g0.x, r2.x, r0.x; "
         "ld_raw r1.x, r2.x, g0.xxxx; mov r1.yzw, r0.yyzw",
         false});
    for (uint32_t generation : kGenerations) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 1});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        int reads = 0;
        const auto check = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    if (!inst->Is(sc::IrOp::LdsRead)) {
                        continue;
                    }
                    ++reads;
                    const sc::ScInst* sum = inst->GetOperandDef(1);
                    ASSERT_TRUE(sum && sum->Is(sc::IrOp::AddI32) && sum->GetOperandDef(1) && sum->GetOperandDef(2));
                    EXPECT_TRUE(sum->GetOperandDef(1)->IsLiteralDef());
                    const sc::ScInst* product = sum->GetOperandDef(2);
                    ASSERT_TRUE(product->Is(sc::IrOp::MulI24));
                    // The scaling follows what it scales, where all the reads of its element find it.
                    EXPECT_EQ(product->prev, product->GetOperandDef(1));
                }
            }
        };
        CheckShader(tokens, {.generation = generation, .level = 1, .stopAfter = "ssa", .atStop = check});
        EXPECT_GE(reads, 1);
    }
}

// A byte address that the access shifts down to its unit is rebuilt with the shift taken into the scale; while the
// scale is taken apart, an or of a constant below a shift's unit counts as an add of it, and a constant that is no
// whole unit gives up.
TEST(Simplifier, UnitAddressesTakeOrsOfWholeUnits) {
    struct Row {
        const char* orred;
        uint32_t units;  // Added to the rebuilt base; 0 when nothing is rebuilt.
    };
    for (const Row& row : {Row{"l(4)", 1}, Row{"l(12)", 3}, Row{"l(6)", 0}}) {
        SCOPED_TRACE(row.orred);
        const std::vector<uint32_t> tokens = dxbc::Assemble(
            std::string("cs_5_0; dcl_tgsm_raw g0, 64; dcl_uav_raw u0; dcl_temps 4\n"
                        "dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
                        "ishl r2.x, vThreadIDInGroupFlattened, l(4); or r2.x, r2.x, ") +
            row.orred + "; ushr r2.x, r2.x, l(2); ld_raw r1.x, r2.x, g0.xxxx; store_raw u0.x, l(0), r1.x");
        int checked = 0;
        const auto rebuild = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* read : block->Snapshot(compiler.GetPassArena())) {
                    sc::ScInst* address =
                        read->IsLinked() && read->Is(sc::IrOp::LdsRead) ? read->GetOperandDef(1) : nullptr;
                    const sc::ScInst* shift = address;
                    // The first read of the dword at the address adds 0 to it.
                    while (shift && shift->Is(sc::IrOp::Mov, sc::IrOp::AddI32)) {
                        shift = shift->GetOperandDef(1);
                    }
                    if (checked > 0 || !shift || !shift->Is(sc::IrOp::ShrU32)) {
                        continue;
                    }
                    ++checked;
                    const sc::ScInst* result =
                        sc::ScSimplifier::RebuildAddress(*address, *read, sc::ChannelFlags("x"), true);
                    if (row.units == 0) {
                        EXPECT_EQ(result, nullptr);
                        continue;
                    }
                    // (i << 4 | 4u) >> 2 is (i << 2) + u.
                    ASSERT_TRUE(result && result->Is(sc::IrOp::AddI32));
                    ASSERT_TRUE(result->GetOperandDef(1) && result->GetOperandDef(1)->IsLiteralDef());
                    EXPECT_EQ(result->GetOperandDef(1)->LiteralBits(0), row.units);
                    const sc::ScInst* base = result->GetOperandDef(2);
                    ASSERT_TRUE(base && base->Is(sc::IrOp::Shl) && base->GetOperandDef(2));
                    EXPECT_EQ(base->GetOperandDef(2)->LiteralBits(0), 2u);
                }
            }
        };
        const CheckResult result = AtNumberedSsa(tokens, rebuild);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(checked, 1);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// A discard where a channel is below zero tests no constant channel at or above zero, of the constant channels below
// zero only the first, and every NaN. The translation makes no such discard, so a move is made one once its key is
// numbered. Where the target takes any swizzle on a discard, a channel that is no longer tested but holds the value
// of an earlier one is read through that one's component, as any other source's is.
TEST(Simplifier, DiscardsTestOnlyTheChannelsThatCanFire) {
    struct Row {
        const char* constants;    // Of x, y and z; w is computed.
        sc::ChannelFlags tested;  // The channels still tested.
        bool anySwizzle = false;
        const char* swizzle = nullptr;  // Where the tested channels do not read themselves alone.
    };
    const Row rows[] = {{"0.5, -1.0, -2.0", sc::ChannelFlags("yw")},
                        {"0x7fc00000, -1.0, -2.0", sc::ChannelFlags("xyw")},
                        {"0.5, 0.0, 1.0", sc::ChannelFlags("w")},
                        {"0.5, -1.0, -1.0", sc::ChannelFlags("yw")},
                        {"0.5, -1.0, -1.0", sc::ChannelFlags("yw"), true, "_yyw"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.constants << (row.anySwizzle ? " any swizzle" : ""));
        const std::vector<uint32_t> tokens = TokensOf(
            {"Discard", (std::string("mov r2.xyz, l(") + row.constants + ", 0); itof r2.w, r0.x; mov r1, r2").c_str(),
             false});
        int checked = 0;
        const auto trim = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    const sc::ScInst* def = inst->Is(sc::IrOp::Mov) ? inst->GetOperandDef(1) : nullptr;
                    if (!def || !def->HasTiedSrc() || !def->Is(sc::IrOp::CvtI32ToF32) || !inst->GetVnKey()) {
                        continue;
                    }
                    ++checked;
                    if (row.anySwizzle) {
                        compiler.Target().SetFlags(sc::TargetFlag::SwizzlesFixedSources);
                    }
                    inst->ChangeOpcode(sc::IrOp::TexKill);
                    EXPECT_TRUE(sc::ScSimplifier::CanonicalizeSwizzles(*inst->GetVnKey()));
                    EXPECT_EQ(inst->writeMask, sc::WriteMask(row.tested));
                    EXPECT_EQ(sc::ToString(inst->GetSrcSwizzle(1)),
                              row.swizzle ? row.swizzle
                                          : sc::ToString(sc::SwizzleApplyMask(sc::kIdentitySwizzle, row.tested)));
                    inst->ChangeOpcode(sc::IrOp::Mov);
                }
            }
        };
        const CheckResult result = AtNumberedSsa(tokens, trim);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(checked, 1);
    }
}

// Channels of a source that hold one value are read through the first component that holds it, and a source whose
// read channels all hold one value replicates that component. r2's x and z hold one value, and so do its y and w;
// r0 holds four values. A source's kind is that of its definition once the graph is in SSA form.
TEST(Simplifier, ReadsOfOneValueTakeOneComponent) {
    struct Row {
        const char* read;
        const char* canonical;
    };
    const Row rows[] = {
        {"r2.zyxw", "zyzy"}, {"r2.zzzz", "xxxx"}, {"r2.wwyw", "yyyy"}, {"r2.xyxy", "xyxy"}, {"r0.wzyx", "wzyx"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.read);
        const std::string body =
            std::string("iadd r2, r0.xyxy, l(5, 5, 5, 5); xor r1, ") + row.read + ", l(3, 3, 3, 3)";
        int checked = 0;
        const auto read = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    if (inst->IsLinked() && inst->Is(sc::IrOp::Xor)) {
                        ++checked;
                        EXPECT_EQ(sc::ToString(inst->GetSrcSwizzle(1)), row.canonical);
                    }
                }
            }
        };
        const CheckResult result = AtNumberedSsa(TokensOf({"Canonical", body.c_str(), false}), read);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(checked, 1);
    }
}

// A fetch reads its coordinates as they stand, unless the target takes any swizzle there: then channels that hold one
// value read it through one component. The sample reads its coordinates and its level in one vector, whose x and y
// hold one value (r3's z and x) and whose z it does not read.
TEST(Simplifier, AFetchKeepsItsSwizzlesUnlessTheTargetTakesAny) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(
        "cs_5_0; dcl_uav_raw u0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default\n"
        "dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
        "iadd r0, vThreadIDInGroupFlattened.xxxx, l(1, 2, 3, 4); iadd r2, r0.xyxy, l(5, 5, 5, 5); itof r3, r2\n"
        "sample_l r1, r3.zxxx, t0.xyzw, s0, l(1.0)\n"
        "ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
    for (const bool anySwizzle : {false, true}) {
        SCOPED_TRACE(anySwizzle);
        std::string coordinates;
        const auto read = [&](sc::ScCompiler& compiler) {
            if (anySwizzle) {
                compiler.Target().SetFlags(sc::TargetFlag::SwizzlesFixedSources);
            }
            sc::ScCfg& cfg = compiler.GetCfg();
            compiler.GetAnalysisArena().New<sc::ScVnPass>(cfg)->RunAll();
            for (sc::ScBlock* block : cfg.Blocks()) {
                for (const sc::ScInst* inst : block->Insts()) {
                    if (inst->IsLinked() && inst->Is(sc::IrOp::SampleLodIndexed)) {
                        coordinates = sc::ToString(inst->GetSrcSwizzle(1));
                    }
                }
            }
            cfg.vnScope = nullptr;
            sc::ReleaseVnTables(cfg);
            compiler.GetAnalysisArena().ReleaseAll();
        };
        const CheckResult result = CheckShader(tokens, {.level = 0, .stopAfter = "ssa", .atStop = read});
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(coordinates, anySwizzle ? "xx_w" : "xyzw");
    }
}

// A phi that reads its source in place keeps doing so on the VLIW generations, whose phi copies are taken out only
// when they read in place; elsewhere its source replicates the one value its channels hold, as any other reader's
// does. r2 enters the loop holding r0.x + 5 in every channel.
TEST(Simplifier, APhiOnTheVliwGenerationsKeepsReadingInPlace) {
    struct Row {
        uint32_t generation;
        const char* entry;  // The phi's read of what r2 holds on entry.
    };
    const Row rows[] = {{5, "xyzw"}, {6, "xyzw"}, {13, "xxxx"}, {15, "xxxx"}};
    const std::vector<uint32_t> tokens =
        TokensOf({"Loop",
                  "iadd r2, r0.xxxx, l(5, 5, 5, 5); mov r1, l(0, 0, 0, 0); loop; uge r3.x, r1.x, l(4); breakc_nz r3.x; "
                  "iadd r1, r1, r2.xyzw; iadd r2, r2.xyzw, l(1, 2, 3, 4); endloop",
                  false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.generation);
        int checked = 0;
        const auto read = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (const sc::ScInst* phi : block->Insts()) {
                    const sc::ScInst* entry = phi->IsPhi() ? phi->GetOperandDef(1) : nullptr;
                    if (phi->IsLinked() && entry && entry->Is(sc::IrOp::AddI32) && entry->GetOperandDef(2) &&
                        entry->GetOperandDef(2)->IsLiteralDef()) {
                        ++checked;
                        EXPECT_EQ(sc::ToString(phi->GetSrcSwizzle(1)), row.entry);
                    }
                }
            }
        };
        const CheckResult result = AtNumberedSsa(tokens, read, row.generation);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(checked, 1);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// A constant subtracted from a scaled index is added negated, once scaled, to the rebuilt base. The translation makes
// no such subtraction, so an add of the constant is made one.
TEST(Simplifier, ASubtractedConstantIsAddedNegated) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(
        "cs_5_0; dcl_tgsm_raw g0, 64; dcl_uav_raw u0; dcl_temps 4\n"
        "dcl_input vThreadIDInGroupFlattened; dcl_thread_group 1, 1, 1\n"
        "ishl r2.x, vThreadIDInGroupFlattened, l(3); iadd r2.x, r2.x, l(2); imul null, r2.x, r2.x, l(3); "
        "ld_raw r1.x, r2.x, g0.xxxx; store_raw u0.x, l(0), r1.x");
    int checked = 0;
    const auto rebuild = [&](sc::ScCompiler& compiler) {
        sc::ScCfg& cfg = compiler.GetCfg();
        for (sc::ScBlock* block : cfg.Blocks()) {
            for (sc::ScInst* read : block->Snapshot(compiler.GetPassArena())) {
                sc::ScInst* address =
                    read->IsLinked() && read->Is(sc::IrOp::LdsRead) ? read->GetOperandDef(1) : nullptr;
                sc::ScInst* product = address ? address->GetOperandDef(1) : nullptr;
                sc::ScInst* sum = product && product->Is(sc::IrOp::MulLoI32) ? product->GetOperandDef(1) : nullptr;
                if (checked > 0 || !sum || !sum->Is(sc::IrOp::AddI32)) {
                    continue;
                }
                ++checked;
                // ((i << 3) - 2) * 3 is i * 24 - 6.
                sum->ChangeOpcode(sc::IrOp::SubI32);
                const sc::ScInst* result =
                    sc::ScSimplifier::RebuildAddress(*address, *read, sc::ChannelFlags("x"), false);
                ASSERT_TRUE(result && result->Is(sc::IrOp::AddI32));
                ASSERT_TRUE(result->GetOperandDef(1) && result->GetOperandDef(1)->IsLiteralDef());
                EXPECT_EQ(result->GetOperandDef(1)->LiteralBits(0), static_cast<uint32_t>(-6));
                const sc::ScInst* base = result->GetOperandDef(2);
                ASSERT_TRUE(base && base->Is(sc::IrOp::MulI24) && base->GetOperandDef(2));
                EXPECT_EQ(base->GetOperandDef(2)->LiteralBits(0), 24u);
            }
        }
    };
    const CheckResult result = AtNumberedSsa(tokens, rebuild);
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
    EXPECT_EQ(checked, 1);
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// The move stage drops the clamp of a move that reads values known to lie inside the clamp's range already, whatever
// made them so, and keeps it where one channel that the move writes may read a value outside. The translation drops
// such clamps before values are numbered, so the move is made to clamp afterwards.
TEST(Simplifier, AClampOfAValueInsideItsRangeGoes) {
    const struct {
        const char* body;  // Ends in the move, which reads the result of a multiply or an add.
        bool drops;
    } rows[] = {
        {"mul_sat r2, r2, l(0.1, 0.2, 0.3, 0.4); mov r1, r2", true},
        // One minus a value from 0 to 1 lies from 0 to 1.
        {"mul_sat r2, r2, l(0.1, 0.2, 0.3, 0.4); add r3, l(1.0, 1.0, 1.0, 1.0), -r2; mov r1, r3", true},
        {"mul_sat r2, r2, l(0.1, 0.2, 0.3, 0.4); add r3, l(0.75, 0.75, 0.75, 0.75), r2; mov r1, r3", false},
        // The channel w passes what the conversion wrote.
        {"mul_sat r2.xyz, r2, l(0.1, 0.2, 0.3, 0.4); mov r1, r2", false},
        {"mul_sat r2, r2, l(0.1, 0.2, 0.3, 0.4); mov r1, -r2", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const std::vector<uint32_t> tokens =
            dxbc::Assemble(std::string(kHead) + "itof r2, r0; " + row.body +
                           "\nishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
        int moves = 0;
        const auto cleanUp = [&](sc::ScCompiler& compiler) {
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                for (sc::ScInst* inst : block->Insts()) {
                    const sc::ScInst* def = inst->Is(sc::IrOp::Mov) ? inst->GetOperandDef(1) : nullptr;
                    if (!def || !def->Is(sc::IrOp::MulF32, sc::IrOp::AddF32) || !inst->GetVnKey()) {
                        continue;
                    }
                    ++moves;
                    inst->SetFlag(sc::InstFlag::Saturate);
                    EXPECT_EQ(sc::ScSimplifier::CleanUpMove(*inst->GetVnKey()), row.drops);
                    EXPECT_EQ(inst->Saturates(), !row.drops);
                }
            }
        };
        const CheckResult result = AtNumberedSsa(tokens, cleanUp);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(moves, 1);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// An IF on a merge of an earlier IF: where all of the merge's incoming values but one cannot give what the arm
// knows, the arm was entered through that one's edge, and the other merges of that block hold what they read
// through it. r4 is 0 from the first arm and r0.z from the other, r5 is r0.y from the first and 7 from the other; on
// the non-zero arm of r4 the product r5 * r5 is 49. The zero arm knows no edge (r0.z may be 0), nor does an IF on a
// computed value.
TEST(Simplifier, AnArmKnowsWhatTheOtherMergesOfItsBlockHold) {
    struct Row {
        const char* test;
        int products;  // Left at level 1 once values are numbered.
    };
    const Row rows[] = {{"if_nz r4.x", 0}, {"if_z r4.x", 1}, {"iadd r6.x, r4.x, l(1); if_nz r6.x", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.test);
        const std::vector<uint32_t> tokens = dxbc::Assemble(
            std::string("cs_5_0; dcl_uav_raw u0; dcl_temps 8\n"
                        "dcl_input vThreadIDInGroupFlattened; dcl_thread_group 4, 1, 1\n"
                        "iadd r0, vThreadIDInGroupFlattened.xxxx, l(1, 2, 3, 4)\n"
                        "ilt r2.x, r0.x, l(3); if_nz r2.x; mov r4.x, l(0); mov r5.x, r0.y; else; mov r4.x, r0.z; "
                        "mov r5.x, l(7); endif; mov r1, l(0, 0, 0, 0)\n") +
            row.test +
            "; imul null, r1.x, r5.x, r5.x; endif\n"
            "ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r1.xyzw");
        int products = -1;
        const CheckResult result =
            CheckShader(tokens, {.level = 1, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                     products = 0;
                                     for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                                         for (const sc::ScInst* inst : block->Insts()) {
                                             products += inst->IsLinked() && inst->Is(sc::IrOp::MulLoI32);
                                         }
                                     }
                                 }});
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(products, row.products);
        EXPECT_EQ(CheckShader(tokens, {.level = 1}).verdict, Verdict::Match);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

TEST(ValueClasses, OfConstants) {
    using enum sc::NumberKind;
    const struct {
        uint32_t bits;
        sc::NumberKind kind;
        sc::SignClass sign;
        sc::RangeClass range;
    } rows[] = {
        {0x80000000, Float, sc::SignClass::Zero, sc::RangeClass::Zero},
        {0x7FC00000, Float, sc::SignClass::Unknown, sc::RangeClass::Unknown},
        {0xBF800000, Float, sc::SignClass::Negative, sc::RangeClass::MinusOne},
        {0x3F800000, Float, sc::SignClass::Positive, sc::RangeClass::One},
        {0x3F000000, Float, sc::SignClass::Positive, sc::RangeClass::ZeroToOne},
        {0xBF000000, Float, sc::SignClass::Negative, sc::RangeClass::MinusOneToZero},
        {0x40000000, Float, sc::SignClass::Positive, sc::RangeClass::Unknown},
        {1, Integer, sc::SignClass::Positive, sc::RangeClass::One},
        {0xFFFFFFFF, Integer, sc::SignClass::Negative, sc::RangeClass::MinusOne},
        {0x80000000, Integer, sc::SignClass::Negative, sc::RangeClass::Unknown},
        {0, Unknown, sc::SignClass::Zero, sc::RangeClass::Zero},
        {5, Unknown, sc::SignClass::Unknown, sc::RangeClass::Unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.bits << " kind " << static_cast<int>(row.kind));
        EXPECT_EQ(sc::ValueSignClass(row.bits, row.kind), row.sign);
        EXPECT_EQ(sc::ValueRangeClass(row.bits, row.kind), row.range);
    }
}

// The classes that an operation gives its result from those of its constant sources, r2 = (1.0, -1.0, 0.5, -0.5),
// r3 = (-1.0, -1.0, 1.0, 0.0) and r1 = (2.0, 0.5, 0.0, computed), with its output scale and saturation. Halving keeps a
// value within [0, 1] or [-1, 0] but no longer exactly 1 or -1; doubling keeps only a zero.
TEST(ValueClasses, OfResults) {
    using S = sc::SignClass;
    using R = sc::RangeClass;
    const struct {
        int channel;
        sc::IrOp opcode;
        int16_t outShift;
        bool saturates;
        sc::SignClass sign;
        sc::RangeClass range;
        bool inRangeAlready;
    } rows[] = {
        // 1 + -1 is 0; -1 * -1 is positive, but the tables do not make it 1.
        {sc::kChannelX, sc::IrOp::AddF32, 0, false, S::Unknown, R::Zero, false},
        {sc::kChannelY, sc::IrOp::MulLegacyF32, 0, false, S::Positive, R::Unknown, false},
        // A select of 1.0 and 0.0 lies within [0, 1], until it is doubled.
        {sc::kChannelZ, sc::IrOp::SelectGeF32, 0, false, S::NonNegative, R::ZeroToOne, false},
        {sc::kChannelZ, sc::IrOp::SelectGeF32, 1, false, S::NonNegative, R::Unknown, false},
        {sc::kChannelX, sc::IrOp::Mov, -1, false, S::Positive, R::ZeroToOne, false},
        {sc::kChannelY, sc::IrOp::Mov, -1, false, S::Negative, R::MinusOneToZero, false},
        // Saturating -1 gives 0, which changes it; saturating 0.5 changes nothing.
        {sc::kChannelY, sc::IrOp::Mov, 0, true, S::Zero, R::Zero, false},
        {sc::kChannelZ, sc::IrOp::Mov, 0, true, S::Positive, R::ZeroToOne, true},
    };
    const std::vector<uint32_t> tokens =
        TokensOf({"Classes",
                  "mov r2, l(1.0, -1.0, 0.5, -0.5); mov r3, l(-1.0, -1.0, 1.0, 0.0); mov r1, l(2.0, 0.5, 0.0, 4.0); "
                  "itof r1.w, r0.x; mad r1, r2, r3, r1",
                  false});
    int checked = 0;
    const auto classify = [&](sc::ScCompiler& compiler) {
        for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
            for (sc::ScInst* inst : block->Insts()) {
                // The multiply-add, of whatever kind the translation chose.
                if (!inst->IsLinked() || inst->IsPhi() || inst->NumSrcs() != 3 ||
                    !inst->HasOpFlag(sc::OpFlag::FloatResult) || !inst->GetVnKey()) {
                    continue;
                }
                ++checked;
                const sc::IrOp opcode = inst->Opcode();
                sc::ScVnKey& key = *inst->GetVnKey();
                for (const auto& row : rows) {
                    SCOPED_TRACE(testing::Message() << "opcode " << static_cast<int>(row.opcode) << " channel "
                                                    << row.channel << " scale " << row.outShift);
                    inst->ChangeOpcode(row.opcode);
                    inst->outShift = row.outShift;
                    inst->SetFlag(sc::InstFlag::Saturate, row.saturates);
                    EXPECT_EQ(sc::PropagateClasses(key, row.channel), row.inRangeAlready);
                    EXPECT_EQ(key.ChannelResultEntry(row.channel).classes.sign, row.sign);
                    EXPECT_EQ(key.ChannelResultEntry(row.channel).classes.range, row.range);
                }
                inst->ChangeOpcode(opcode);
                inst->outShift = 0;
                inst->SetFlag(sc::InstFlag::Saturate, false);
            }
        }
    };
    const CheckResult result = AtNumberedSsa(tokens, classify);
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
    EXPECT_EQ(checked, 1);
}

}  // namespace
}  // namespace yub::test
