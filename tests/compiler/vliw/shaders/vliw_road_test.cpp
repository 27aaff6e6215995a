// The passes of the VLIW road around the scheduler, on whole shaders: what each leaves in the program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct Program {
    int ifs = 0;
    int adds = 0;
    int multiplies = 0;
    int indexedWrites = 0;
    int indexMoves = 0;
    uint32_t alphaResources = 0;
};

Program Inspect(sc::ScCompiler& compiler) {
    Program program;
    sc::ScCfg& cfg = compiler.GetCfg();
    for (const sc::ScBlock* block : cfg.Blocks()) {
        program.ifs += block->IsIfHeader();
        for (const sc::ScInst* inst : block->Insts()) {
            program.adds += inst->Is(sc::IrOp::AddI32);
            program.multiplies += inst->Is(sc::IrOp::MulLoI32);
            program.indexedWrites += inst->IsMoveToOri();
            program.indexMoves += inst->Is(sc::IrOp::Project) && inst->HasFlag(sc::InstFlag::FixedRegister);
        }
    }
    for (uint32_t n = 0; n < 32; ++n) {
        program.alphaResources |= compiler.Usage().alphaResources.Test(n) ? 1u << n : 0;
    }
    return program;
}

// Compiles up to and with the pass, and looks at the program there.
Program CompileUntil(const std::string& text, uint32_t generation, const char* pass) {
    Program program;
    bool stopped = false;
    CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = pass};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        program = Inspect(compiler);
        stopped = true;
    };
    const CheckResult result = CheckShader(dxbc::Assemble(text), settings);
    EXPECT_TRUE(stopped) << result.ToString() << "\n" << text;
    return program;
}

std::string IfShader(const std::string& condition) {
    return "cs_5_0; dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; ld_raw r1.x, l(0), u0.xxxx; " + condition +
           "; iadd r0.x, r1.x, l(1); else; imul null, r0.x, r1.x, l(3); endif; store_raw u0.x, l(0), r0.x";
}

TEST(VliwRoadTest, ConstantIfsLeaveTheArmThatRuns) {
    const struct {
        const char* condition;
        int ifs, adds, multiplies;
    } cases[] = {
        {"if_nz l(0)", 0, 0, 1},
        {"if_nz l(7)", 0, 1, 0},
        {"if_z l(0)", 0, 1, 0},
        {"if_z l(-1)", 0, 0, 1},
        // The integer test reads the bits: a negative zero is not zero.
        {"if_z l(-0.0)", 0, 0, 1},
        // Not the same in every channel the IF reads, or not known at all: the IF stays.
        {"if_nz r1.x", 1, 1, 1},
    };
    for (const auto& c : cases) {
        for (uint32_t generation : {1u, 5u}) {
            const Program program = CompileUntil(IfShader(c.condition), generation, "constant-ifs");
            EXPECT_EQ(program.ifs, c.ifs) << c.condition;
            EXPECT_EQ(program.adds, c.adds) << c.condition;
            EXPECT_EQ(program.multiplies, c.multiplies) << c.condition;
        }
    }
}

// IFs on constants where the structure around them is more than a sequence: the live arm may leave its loop, the dead
// arm may hold a break or another IF, which keeps the IF whole with its taken arm known, and folded IFs may nest.
// The earlier passes fold what the shader itself makes constant, so the condition here is a value that is 0 in every
// thread, r2.x, which the program is given as the literal it is just before the pass. Whatever the pass leaves, the
// program computes on the simulated GPU what it should.
void ReadZeroWhereTheIfsTestTheThreadIdShifted(sc::ScCompiler& compiler) {
    sc::ScCfg& cfg = compiler.GetCfg();
    for (sc::ScBlock* block : cfg.Blocks()) {
        auto* header = block->As<sc::ScIfHeader>();
        sc::ScInst* shifted = header && header->cond ? header->cond->GetOperandDef(1) : nullptr;
        while (shifted && shifted->IsPlainMove()) {
            shifted = shifted->GetOperandDef(1);
        }
        if (!shifted || !shifted->Is(sc::IrOp::ShrU32)) {
            continue;
        }
        sc::ScInst* zero = cfg.FindLiteralInst(sc::LiteralVec4::Splat(0), sc::Swizzle("xxxx"));
        ASSERT_TRUE(zero);
        header->cond->ReplaceOperandDef(1, zero);
        header->cond->SetSrcSwizzle(1, sc::Swizzle("xxxx"));
    }
}

TEST(VliwRoadTest, ConstantIfsInsideOtherStructuresKeepWhatTheProgramComputes) {
    const std::string head =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "mov r0.x, vThreadIDInGroupFlattened.x; ushr r2.x, r0.x, l(8); mov r1.xy, l(1, 0, 0, 0); mov r3.x, l(0); ";
    const std::string tail = "; ishl r2.x, r0.x, l(3); store_raw u0.xy, r2.x, r1.xyxx";
    const struct {
        const char* body;
        int marked;  // IFs that keep their structure with the taken arm known.
    } cases[] = {
        // The dead arm breaks.
        {"loop; iadd r3.x, r3.x, l(1); if_nz r2.x; mov r1.x, l(9); break; else; iadd r1.x, r1.x, r0.x; endif; "
         "uge r1.y, r3.x, l(4); breakc_nz r1.y; endloop; mov r1.y, r3.x",
         1},
        // The arm that holds code is dead, and the other is empty: the value from before the IF comes through.
        {"mov r1.x, l(2); if_nz r2.x; iadd r1.x, r0.x, l(5); endif; iadd r1.y, r1.x, r0.x", 0},
        // Folded IFs inside a folded IF.
        {"if_z r2.x; if_nz r2.x; iadd r1.x, r0.x, l(7); else; iadd r1.x, r0.x, l(8); endif; else; mov r1.x, l(9); "
         "endif; if_nz r2.x; mov r1.y, l(6); else; if_z r2.x; iadd r1.y, r0.x, l(11); endif; endif",
         0},
        // The dead arm continues the loop: the end of the body is left with one way in.
        {"loop; uge r1.y, r3.x, l(3); breakc_nz r1.y; iadd r3.x, r3.x, l(1); if_nz r2.x; continue; endif; "
         "iadd r1.x, r1.x, r0.x; endloop; mov r1.y, r3.x",
         0},
        // The live arm continues an inner loop.
        {"loop; uge r1.y, r3.x, l(2); breakc_nz r1.y; iadd r3.x, r3.x, l(1); mov r2.y, l(0); loop; "
         "uge r1.y, r2.y, l(3); breakc_nz r1.y; iadd r2.y, r2.y, l(1); if_z r2.x; iadd r1.x, r1.x, r2.y; continue; "
         "endif; iadd r1.x, r1.x, l(1000); endloop; endloop; mov r1.y, r3.x",
         0},
        // The live arm returns, or the dead one does. A return is a flag and an IF on it after the footer; where the
        // live arm stores, the footer joins memory too, which is no register value, so the IF stays.
        {"if_z r2.x; iadd r1.x, r1.x, r0.x; ishl r2.y, r0.x, l(3); store_raw u0.xy, r2.y, r1.xyxx; ret; endif; "
         "mov r1.x, l(77)",
         1},
        {"if_nz r2.x; mov r1.x, l(77); ret; endif; iadd r1.x, r1.x, r0.x", 0},
        // In a case of a switch.
        {"switch r0.x; case l(1); if_z r2.x; mov r1.x, l(5); else; mov r1.x, l(6); endif; break; default; "
         "if_nz r2.x; mov r1.y, l(7); endif; iadd r1.x, r1.x, r0.x; break; endswitch",
         0},
        // A folded IF in the loop's body, where the loop's values pass through its footer's phis.
        {"loop; uge r1.y, r3.x, l(3); breakc_nz r1.y; if_z r2.x; iadd r1.x, r1.x, r0.x; else; "
         "iadd r1.x, r1.x, l(50); endif; iadd r3.x, r3.x, l(1); endloop; mov r1.y, r3.x",
         0},
        // The live arm breaks: what follows it in the loop, and the way back to the loop's header, go.
        {"loop; iadd r3.x, r3.x, l(1); iadd r1.x, r1.x, r0.x; if_z r2.x; mov r1.y, r3.x; break; endif; "
         "iadd r1.x, r1.x, l(100); endloop",
         0},
        // The live arm breaks, and the break that followed it in the body goes with the rest.
        {"loop; iadd r3.x, r3.x, l(1); if_z r2.x; mov r1.y, r3.x; break; endif; uge r1.y, r3.x, l(4); "
         "breakc_nz r1.y; iadd r1.x, r1.x, r0.x; endloop",
         0},
        // The live arm continues the loop after other code, and what follows it in the body goes.
        {"loop; uge r1.y, r3.x, l(3); breakc_nz r1.y; iadd r3.x, r3.x, l(1); iadd r1.x, r1.x, r3.x; if_z r2.x; "
         "iadd r1.x, r1.x, r0.x; continue; endif; iadd r1.x, r1.x, l(100); endloop; mov r1.y, r3.x",
         0},
        // The dead arm holds an IF, whose footer keeps the IF whole.
        {"if_nz r2.x; if_nz r0.x; mov r1.x, l(3); endif; else; iadd r1.x, r0.x, l(4); endif", 1},
        // The live arm holds a loop, whose values reach the footer from past the arm's first block, so the footer's
        // phis and the IF stay; the dead arm holds one, whose break keeps the IF too.
        {"if_z r2.x; loop; uge r1.y, r3.x, l(3); breakc_nz r1.y; iadd r3.x, r3.x, l(1); iadd r1.x, r1.x, r0.x; "
         "endloop; else; mov r1.x, l(5); endif; mov r1.y, r3.x",
         1},
        {"if_nz r2.x; loop; uge r1.y, r3.x, l(3); breakc_nz r1.y; iadd r3.x, r3.x, l(1); endloop; else; "
         "iadd r1.x, r1.x, r0.x; endif; mov r1.y, r3.x",
         1},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.body + tail;
        for (uint32_t generation : {1u, 5u}) {
            int marked = -1;
            int folded = 0;
            CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = "constant-ifs"};
            settings.rewriteAfter = "vliw-prepare";
            settings.rewrite = [&](sc::ScCompiler& compiler) { ReadZeroWhereTheIfsTestTheThreadIdShifted(compiler); };
            settings.atStop = [&](sc::ScCompiler& compiler) {
                marked = 0;
                for (const sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                    const auto* header = block->As<sc::ScIfHeader>();
                    marked += header && header->takenArm != sc::TakenArm::Unknown;
                    folded += header && header->cond && header->cond->GetOperandDef(1) &&
                              header->cond->GetOperandDef(1)->IsLiteralDef();
                }
            };
            CheckShader(dxbc::Assemble(text), settings);
            EXPECT_EQ(marked, c.marked) << c.body;
            EXPECT_EQ(folded, c.marked) << c.body;
            for (uint32_t level : {0u, 2u}) {
                CheckSettings run{.generation = generation, .level = level};
                run.rewriteAfter = "vliw-prepare";
                run.rewrite = settings.rewrite;
                const CheckResult result = CheckShader(dxbc::Assemble(text), run);
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << "generation " << generation << " level " << level << ": " << result.ToString() << "\n"
                    << c.body;
            }
        }
    }
}

// A branch on a constant whose test is neither for zero nor for not zero ends the pass: the IFs after it stay.
TEST(VliwRoadTest, AConstantIfOfAnotherTestEndsTheFolding) {
    const std::string text =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "mov r0.x, vThreadIDInGroupFlattened.x; ushr r2.x, r0.x, l(8); mov r1.xy, l(1, 0, 0, 0); "
        "if_nz r2.x; iadd r1.x, r0.x, l(5); endif; if_z r2.x; iadd r1.y, r0.x, l(6); endif; "
        "ishl r2.x, r0.x, l(3); store_raw u0.xy, r2.x, r1.xyxx";
    for (const bool otherTest : {false, true}) {
        int ifs = -1;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "constant-ifs"};
        settings.rewriteAfter = "vliw-prepare";
        settings.rewrite = [&](sc::ScCompiler& compiler) {
            ReadZeroWhereTheIfsTestTheThreadIdShifted(compiler);
            for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                if (auto* header = block->As<sc::ScIfHeader>(); header && otherTest) {
                    header->cond->EditPayload().condition = sc::CompareCondition::FloatGreater;
                    break;
                }
            }
        };
        settings.atStop = [&](sc::ScCompiler& compiler) { ifs = Inspect(compiler).ifs; };
        CheckShader(dxbc::Assemble(text), settings);
        EXPECT_EQ(ifs, otherTest ? 2 : 0);
    }
}

// A float test compares as floats, for which a negative zero is zero; the other tests read the bits.
TEST(VliwRoadTest, ANegativeZeroIsZeroForTheFloatTestsAlone) {
    const std::string text =
        "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1; "
        "mov r0.x, vThreadIDInGroupFlattened.x; ushr r2.x, r0.x, l(8); "
        "if_nz r2.x; iadd r1.x, r0.x, l(5); else; imul null, r1.x, r0.x, l(3); endif; "
        "ishl r2.x, r0.x, l(2); store_raw u0.x, r2.x, r1.x";
    // Only the else-arm multiplies.
    const struct {
        sc::CompareCondition condition;
        bool thenArm;
    } cases[] = {
        {sc::CompareCondition::FloatEqual, true}, {sc::CompareCondition::FloatNotEqual, false},
        {sc::CompareCondition::Zero, false},      {sc::CompareCondition::NonZero, true},
        {sc::CompareCondition::IntEqual, false},  {sc::CompareCondition::IntNotEqual, true},
    };
    constexpr uint32_t kNegativeZero = 0x80000000;
    for (const auto& c : cases) {
        Program program;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "constant-ifs"};
        settings.rewriteAfter = "vliw-prepare";
        settings.rewrite = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            for (sc::ScBlock* block : cfg.Blocks()) {
                if (auto* header = block->As<sc::ScIfHeader>()) {
                    sc::ScInst* literal =
                        cfg.FindLiteralInst(sc::LiteralVec4::Splat(kNegativeZero), sc::Swizzle("xxxx"));
                    ASSERT_TRUE(literal);
                    header->cond->ReplaceOperandDef(1, literal);
                    header->cond->SetSrcSwizzle(1, sc::Swizzle("xxxx"));
                    header->cond->EditPayload().condition = c.condition;
                }
            }
        };
        settings.atStop = [&](sc::ScCompiler& compiler) { program = Inspect(compiler); };
        CheckShader(dxbc::Assemble(text), settings);
        EXPECT_EQ(program.ifs, 0) << static_cast<int>(c.condition);
        EXPECT_EQ(program.multiplies, c.thenArm ? 0 : 1) << static_cast<int>(c.condition);
    }
}

TEST(VliwRoadTest, OnlyResourcesBehindTheExportedAlphaAreRecorded) {
    const std::string head =
        "ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0; "
        "dcl_resource_texture2d (float,float,float,float) t1; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; "
        "dcl_temps 2; sample r0.xyzw, v0.xyxx, t0.xyzw, s0; sample r1.xyzw, v0.xyxx, t1.xyzw, s0; ";
    const struct {
        const char* body;
        int resources;
    } cases[] = {
        {"mov o0.xyz, r0.xyzx; add o0.w, r1.w, l(1.0)", 1},
        {"mov o0.xyz, r0.xyzx; mul o0.w, r1.w, r0.x", 2},
        {"mov o0.xyz, r0.xyzx; mov o0.w, l(1.0)", 0},
        // Through a dot product every channel of the sources counts.
        {"mov o0.xyz, r1.xyzx; dp4 o0.w, r0.xyzw, l(0, 0, 0, 1.0)", 1},
        // A select's condition chooses the alpha but is none of it.
        {"mov o0.xyz, r0.xyzx; movc o0.w, r1.w, r0.w, l(1.0)", 1},
        // Through an operation of the scalar slot on every channel, and through a phi.
        {"mov o0.xyz, r0.xyzx; exp r1.xyzw, r1.xyzw; mov o0.w, r1.w", 1},
        {"mov o0.xyz, r0.xyzx; if_nz r0.x; mov r0.w, r1.w; else; mov r0.w, l(0.5); endif; mov o0.w, r0.w", 1},
    };
    for (const auto& c : cases) {
        const Program program = CompileUntil(head + c.body, 5, "vliw-prepare");
        EXPECT_EQ(std::popcount(program.alphaResources), c.resources) << c.body;
    }
}

// The pass runs on what the scheduler left, with a template of its own. A second run meets the barrier first and adds
// none.
TEST(VliwRoadTest, TheFinalBarrierFollowsTheLastBlockThatUsesTheLds) {
    const std::string head =
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 1024; dcl_temps 2; dcl_thread_group 64, 1, 1; "
        "ld_raw r0.xy, l(0), u0.xyxx; ";
    const struct {
        const char* body;
        bool barrier;
        bool afterLoop;  // Else after an IF.
    } cases[] = {
        {"if_nz r0.y; ld_raw r1.x, r0.x, g0.xxxx; else; mov r1.x, l(3); endif", true, false},
        {"if_nz r0.y; iadd r1.x, r0.x, l(2); else; mov r1.x, l(3); endif", false, false},
        {"mov r1.x, l(0); loop; uge r1.y, r1.x, l(16); breakc_nz r1.y; ld_raw r0.y, r1.x, g0.xxxx; "
         "iadd r1.x, r1.x, r0.y; endloop; if_nz r0.y; iadd r1.x, r1.x, l(2); endif",
         true, true},
    };
    for (const auto& c : cases) {
        bool checked = false;
        CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "vliw-schedule"};
        settings.atStop = [&](sc::ScCompiler& compiler) {
            sc::ScCfg& cfg = compiler.GetCfg();
            cfg.barrierTemplate = sc::ScInst::Create(sc::IrOp::Mov, &compiler);
            const auto barriers = [&] {
                std::vector<const sc::ScBlock*> found;
                for (const sc::ScBlock* block : cfg.Blocks()) {
                    if (block->IsBarrier()) {
                        found.push_back(block);
                    }
                }
                return found;
            };
            cfg.InsertBarrierBlocks();
            const std::vector<const sc::ScBlock*> inserted = barriers();
            ASSERT_EQ(inserted.size(), c.barrier ? 1u : 0u) << c.body;
            if (c.barrier) {
                // Right after the structure that reads the LDS, on the edge from its footer.
                const sc::ScBlock* barrier = inserted.front();
                ASSERT_EQ(barrier->NumPreds(), 1);
                EXPECT_TRUE(c.afterLoop ? barrier->GetPred(0)->IsPostLoopFooter() : barrier->GetPred(0)->IsIfFooter())
                    << c.body;
                EXPECT_EQ(barrier->GetPred(0)->next, barrier);
                EXPECT_EQ(barrier->FirstInst()->Opcode(), sc::IrOp::Mov);
            }
            EXPECT_FALSE(cfg.barrierTemplate->IsLinked());
            cfg.InsertBarrierBlocks();
            EXPECT_EQ(barriers().size(), inserted.size()) << c.body;
            checked = true;
        };
        const CheckResult result =
            CheckShader(dxbc::Assemble(head + c.body + "; store_raw u0.x, l(0), r1.x"), settings);
        EXPECT_TRUE(checked) << result.ToString();
    }
}

// The barrier between two phases of a hull shader counts with the thread's ids, which the translation makes in the
// entry block: it once read the program's first temp, here a constant, which no word can give the barrier's sequence.
TEST(VliwRoadTest, PhaseBarriersReadTheThreadIds) {
    const std::string program = RandomShader(2638);
    ASSERT_TRUE(program.starts_with("hs_"));
    int barriers = 0;
    CheckSettings settings{.generation = 5, .compileOnly = true, .stopAfter = "read-il"};
    settings.atStop = [&](sc::ScCompiler& compiler) {
        const sc::ScCfg& cfg = compiler.GetCfg();
        for (const sc::ScBlock* block : cfg.Blocks()) {
            const auto* barrier = block->As<sc::BarrierBlock>();
            if (!barrier || barrier->barrierInst->srcCount < 2) {
                continue;
            }
            ++barriers;
            const int32_t ids = barrier->barrierInst->Src(1).number;
            bool made = false;
            for (const sc::ScInst* inst : cfg.entryBlock->Insts()) {
                made = made || (inst->Is(sc::IrOp::Mov) && inst->DstNumber() == ids && inst->writeMask.Writes(0));
            }
            // The program's temps count up from 0, those that the translation makes down from -1.
            EXPECT_TRUE(made && ids < 0) << "the barrier reads r" << ids;
        }
    };
    CheckShader(dxbc::Assemble(program), settings);
    EXPECT_GT(barriers, 0);
}

// A write of an indexed output at an index that the program makes constant writes the register it addresses. Where
// it writes the whole register, the reads of that write go: the addressed register holds the data, the others what
// they held. A partial write keeps the read of its register, which takes the other channels from before. Where the
// addressed register is written again later, the write stays indexed.
TEST(VliwRoadTest, IndexedOutputWritesAtAKnownIndexWriteTheirRegister) {
    const struct {
        const char* write;
        int index;
        int indexedWrites;
        int indexMoves;
    } cases[] = {
        {"mov o[r0.x + 1].xyzw, v0.xyzw", 1, 0, 0},
        {"mov o[r0.x + 1].xy, v0.yxzw", 1, 0, 1},
        {"mov o[r0.x + 1].xyzw, v0.xyzw", 0, 0, 0},
        {"mov o[r0.x + 1].zw, v0.xyzw", 0, 0, 1},
        {"mov o[r0.x + 1].xyzw, v0.xyzw; mov o2.y, l(9)", 0, 0, 0},
        {"mov o[r0.x + 1].xyzw, v0.xyzw; mov o1.x, l(9)", 0, 1, 1},
        {"mov o[r0.x + 1].xyzw, v0.xyzw; mov o2.x, l(9)", 1, 1, 1},
    };
    for (const auto& c : cases) {
        const std::string text =
            "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; "
            "dcl_temps 1; mov o0.xyzw, v0.xyzw; mov o1.xyzw, l(1, 2, 3, 4); mov o2.xyzw, l(5, 6, 7, 8); mov r0.x, l(" +
            std::to_string(c.index) + "); " + c.write + "; ret";
        for (uint32_t generation : {1u, 5u}) {
            SCOPED_TRACE(testing::Message() << c.write << " at " << c.index << " on " << generation);
            const CheckResult result = CheckShader(dxbc::Assemble(text), {.generation = generation, .level = 2});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            bool stopped = false;
            CheckSettings settings{.generation = generation, .level = 2, .compileOnly = true, .stopAfter = "optimise"};
            settings.atStop = [&](sc::ScCompiler& compiler) {
                const Program program = Inspect(compiler);
                EXPECT_EQ(program.indexedWrites, c.indexedWrites);
                EXPECT_EQ(program.indexMoves, c.indexMoves);
                stopped = true;
            };
            CheckShader(dxbc::Assemble(text), settings);
            EXPECT_TRUE(stopped);
        }
    }
}

// Every shader gets through translation and the IR road to the scheduler and past it, or is refused, or stops
// where a step is not built yet; none stops at a step before the scheduler.
TEST(VliwRoadTest, RandomShadersReachTheScheduler) {
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        int scheduled = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            bool reached = false;
            CheckSettings settings{.generation = generation, .compileOnly = true, .stopAfter = "vliw-schedule"};
            settings.atStop = [&](sc::ScCompiler&) { reached = true; };
            const CheckResult result = CheckShader(dxbc::Assemble(RandomShader(seed)), settings);
            scheduled += reached;
            EXPECT_TRUE(reached || result.meetsNotBuilt || result.detail.find("compiler status") != std::string::npos)
                << generation << " seed " << seed << ": " << result.ToString();
        }
        EXPECT_GE(scheduled, 15) << generation;
    }
}

}  // namespace
}  // namespace yub::test
