#include "compiler/il/non_local_values.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/passes/build_from_il.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/ssa/convert_to_ssa.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "tests/compiler/il/reader/random_programs.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using namespace random_programs;

// Control flow from the IL, with computations that the test puts at its marks. Traps show what the registers hold.
class Program {
public:
    explicit Program(const IlLines& lines, bool inlineCalls = true) {
        compiler.ClearEnabledFlag(Option::InlineCalls);
        const std::vector<uint32_t> words = IlProgram(lines);
        cfg.Initialize();
        IlReader reader(compiler, words, {.inlineCalls = inlineCalls});
        IlTranslator(compiler, reader).Translate();
        StructureControlFlow(cfg);
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                DefineConditions(*inst);
                if (inst->Is(IrOp::LaneId)) {
                    marks.push_back(inst);
                }
            }
        }
    }

    struct Src {
        int reg;
        Swizzle swizzle = kIdentitySwizzle;
        bool negate = false;
    };

    ScOperand* Reg(int number) { return cfg.valueTable->GetOrCreate(OperandKind::Temp, 1000 + number); }

    ScInst* Emit(ScInst* before, IrOp opcode, int dst, WriteMask mask, std::initializer_list<Src> srcs) {
        ScInst* inst = ScInst::CreateWith1Src(opcode, Reg(dst), mask, nullptr, {}, &compiler);
        for (int i = 0; const Src& src : srcs) {
            inst->SetOperand(++i, Reg(src.reg));
            inst->Src(i).CopyModsAndSwizzle({.swizzle = src.swizzle, .negate = src.negate});
        }
        if (inst->AnyDstChannelSkipped()) {
            inst->AppendSrc(Reg(dst));
        }
        before->block->InsertInstBefore(before, inst);
        return inst;
    }

    ScInst* Set(ScInst* before, int dst, float x, float y, float z, float w) {
        ScInst* move = Emit(before, IrOp::Mov, dst, kWriteAll, {});
        move->SetSrcFloatLiteral(1, x, y, z, w);
        return move;
    }

    ScInst* Show(ScInst* before, int reg) {
        ScInst* trap = ScInst::Create(IrOp::Trap, &compiler);
        trap->srcCount = 1;
        trap->SetOperand(1, Reg(reg));
        before->block->InsertInstBefore(before, trap);
        return trap;
    }

    std::vector<IrMachine::Vector> Run(uint32_t seed) const {
        IrMachine machine(cfg);
        machine.unwrittenTemp = [&](int32_t site) { return RandomRegister(site, machine.marks.size(), seed); };
        machine.Run();
        return machine.traps;
    }

    void Convert() {
        FindNonLocalValues(cfg);
        if (compiler.IsFlagOn(Option::ComputeLiveness)) {
            ComputeLiveness(cfg);
        }
        ConvertToSsa(cfg);
        compiler.GetPassArena().ReleaseAll();
    }

    void ExpectSameAfterConversion() {
        constexpr uint32_t kRuns = 6;
        std::vector<std::vector<IrMachine::Vector>> expected;
        for (uint32_t seed = 0; seed < kRuns; ++seed) {
            expected.push_back(Run(seed));
        }
        Convert();
        ASSERT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
        for (uint32_t seed = 0; seed < kRuns; ++seed) {
            ASSERT_EQ(Run(seed), expected[seed]) << PrintIr(cfg);
        }
    }

    int Count(IrOp opcode) const {
        int count = 0;
        for (const ScBlock* block : cfg.Blocks()) {
            count += std::ranges::count(block->Insts(), opcode, &ScInst::Opcode);
        }
        return count;
    }

    RunningCompile host;
    ScCompiler& compiler = host.compiler;
    ScCfg& cfg = compiler.GetCfg();
    std::vector<ScInst*> marks;

private:
    // The registers that nothing writes get a new value before each read.
    void DefineConditions(ScInst& inst) {
        for (const OperandRecord& src : inst.Srcs()) {
            if (src.kind == OperandKind::Temp && src.number >= 0) {
                ScInst* timer = ScInst::CreateWith1Src(IrOp::ReadTimer, src.value, kWriteAll, nullptr, {}, &compiler);
                timer->payload.immediate = src.number;
                inst.block->InsertInstBefore(&inst, timer);
            }
        }
    }
};

const IlInstruction kMark(LaneId, IlDstOperand::Temp(999));

// Few registers and few operations, so that equal values are computed often.
void AddRandomComputations(Program& program, uint32_t seed) {
    constexpr int kRegs = 4;
    std::mt19937 random(seed);
    const auto reg = [&] { return static_cast<int>(random() % kRegs); };
    const auto src = [&] {
        return Program::Src{reg(), std::array<Swizzle, 4>{"xyzw", "xyzw", "yxwz", "zzzz"}[random() % 4],
                            random() % 8 == 0};
    };
    for (int r = 0; r < kRegs; ++r) {
        program.Set(program.cfg.entryBlock->tailMarker, r, r, 1, 2 + r, 3);
    }
    for (ScInst* mark : program.marks) {
        const WriteMask mask = std::array<WriteMask, 4>{"xyzw", "xyzw", "x", "yw"}[random() % 4];
        switch (random() % 5) {
        case 0: program.Emit(mark, IrOp::Mov, reg(), mask, {src()}); break;
        case 1: program.Emit(mark, IrOp::AddI32, reg(), mask, {src(), src()}); break;
        case 2: program.Emit(mark, IrOp::SelectEqI32, reg(), mask, {src(), src(), src()}); break;
        case 3: program.Set(mark, reg(), random() % 2, 1, 2, 3)->SetSrcNegate(1, random() % 2); break;
        default: break;
        }
        program.Show(mark, reg());
    }
}

TEST(SsaConstruction, KeepsTheMeaningOfRandomPrograms) {
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        Program program(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
        if (seed % 3 == 0) {
            program.compiler.ClearEnabledFlag(Option::ComputeLiveness);
        }
        AddRandomComputations(program, seed);
        program.ExpectSameAfterConversion();
    }
}

TEST(SsaConstruction, KeepsOnlyThePhisThatChooseBetweenLiveValues) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
    p.Emit(p.marks[0], IrOp::AddI32, 0, kWriteAll, {{0}, {0}});
    for (int arm : {1, 2}) {
        p.Set(p.marks[arm], 1, arm, 0, 0, 0);
        p.Emit(p.marks[arm], IrOp::Mov, 2, kWriteAll, {{0}});  // The same on both ways.
        p.Set(p.marks[arm], 3, arm, 0, 0, 0);                  // Read only before the IF.
    }
    p.Show(p.cfg.entryBlock->tailMarker, 3);
    p.Set(p.cfg.entryBlock->LastInst(), 3, 0, 0, 0, 0);
    p.Show(p.marks[0], 3);
    p.Show(p.marks[3], 1);
    p.Show(p.marks[3], 2);
    p.ExpectSameAfterConversion();
    EXPECT_EQ(p.Count(IrOp::Phi), 1);
}

TEST(SsaConstruction, CarriesWhatOnlyASubroutineKnowsFromCallToCall) {
    Program p({Loop, kMark, IlCall(1), On(BreakIfZero, 1), EndLoop, Return, EndMain, IlLabel(1), kMark, Return}, false);
    p.cfg.defaultChannelTypes.fill(DefaultChannel::One);
    p.Emit(p.marks[1], IrOp::AddF32, 0, kWriteAll, {{0}, {0}});
    p.Show(p.marks[1], 0);
    p.Convert();
    ASSERT_EQ(VerifyIr(p.cfg), "");
    size_t mostCalls = 0;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        const std::vector<IrMachine::Vector> seen = p.Run(seed);
        mostCalls = std::max(mostCalls, seen.size());
        EXPECT_EQ(std::bit_cast<float>(seen.back()[0]), std::ldexp(1.0f, static_cast<int>(seen.size())));
    }
    EXPECT_GT(mostCalls, 1u);
}

TEST(SsaConstruction, RemovesTheArmThatAFoldedIfDoesNotTake) {
    for (TakenArm arm : {TakenArm::Then, TakenArm::Else}) {
        Program p({On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
        p.Set(p.marks[0], 0, 1, 1, 1, 1);
        p.Set(p.marks[1], 0, 2, 2, 2, 2);
        p.Show(p.marks[2], 0);
        p.marks[0]->block->GetPred(0)->As<ScIfHeader>()->takenArm = arm;
        p.Convert();
        ASSERT_EQ(VerifyIr(p.cfg), "");
        EXPECT_EQ(p.Count(IrOp::IfValue) + p.Count(IrOp::Phi), 0);
        EXPECT_EQ(std::bit_cast<float>(p.Run(0).at(0)[0]), arm == TakenArm::Then ? 1 : 2);
    }
}

TEST(SsaConstruction, ExpandsDotProductsThatOverwriteTheirOwnSources) {
    const Swizzle reads[][2] = {{"xyzw", "wzyx"}, {"yyyy", "xyzw"}, {"zyxw", "xxxx"}, {"yyyy", "zzzz"}};
    for (IrOp dot : {IrOp::Dot2AddF32, IrOp::Dot3F32, IrOp::Dot3AddLegacyF32, IrOp::Dot4F32}) {
        for (const auto& [a, b] : reads) {
            for (bool exact : {false, true}) {
                SCOPED_TRACE(testing::Message() << NameOf(dot) << " " << a.Word() << " " << exact);
                Program p({kMark});
                p.cfg.flags.Set(CfgFlag::RefactoringAllowed, !exact);
                p.Set(p.marks[0], 0, 2, 3, 5, 7);
                p.Set(p.marks[0], 1, 11, 13, 17, 19);
                ScInst* inst = dot == IrOp::Dot3F32 || dot == IrOp::Dot4F32
                                   ? p.Emit(p.marks[0], dot, 0, "xz", {{0, a, true}, {1, b}})
                                   : p.Emit(p.marks[0], dot, 0, "xz", {{0, a, true}, {1, b}, {0, "wzyx"}});
                inst->outShift = 1;
                p.Show(p.marks[0], 0);
                p.ExpectSameAfterConversion();
                EXPECT_EQ(p.Count(dot), 0);
                EXPECT_TRUE(!exact || p.Count(IrOp::AddF32) == 0);
            }
        }
    }
}

TEST(ChannelSplitting, LetsTheRestReadWhatTheFirstChannelOverwrites) {
    for (WriteMask mask : {WriteMask("xy"), kWriteAll}) {
        Program p({kMark});
        p.Set(p.marks[0], 0, 2, 3, 5, 7);
        ScInst* add = p.Emit(p.marks[0], IrOp::AddF32, 0, mask, {{0}, {0, "yxxx"}});
        p.Show(p.marks[0], 0);
        const std::vector<IrMachine::Vector> expected = p.Run(0);
        CreateVnTables(p.cfg);
        EXPECT_EQ(SplitChannel(*ScVnKey::Create(add), kChannelX)->writeMask, WriteMask("x"));
        p.Convert();
        EXPECT_EQ(p.Run(0), expected);
    }
}

TEST(ValueNumbering, DropsASaturationOnlyWhereItChangesNothing) {
    const struct {
        float value;
        int16_t shift;
        bool kept;
    } cases[] = {{0.5f, 0, false}, {1.5f, -1, false}, {0.75f, 1, true}, {-0.25f, 0, true}, {NAN, 0, true}};
    for (const auto& test : cases) {
        Program p({kMark});
        ScInst* move = p.Set(p.marks[0], 0, 0, 0, 0, test.value);
        move->SetFlag(InstFlag::Saturate);
        move->outShift = test.shift;
        p.Convert();
        EXPECT_EQ(move->Saturates(), test.kept) << test.value;
    }

    Program p({kMark});
    p.Emit(p.marks[0], IrOp::ReadTimer, 0, kWriteAll, {});
    ScInst* first = p.Emit(p.marks[0], IrOp::Mov, 1, kWriteAll, {{0}});
    ScInst* again = p.Emit(p.marks[0], IrOp::Mov, 2, kWriteAll, {{1}});
    ScInst* negated = p.Emit(p.marks[0], IrOp::Mov, 3, kWriteAll, {{1, "xyzw", true}});
    for (ScInst* move : {first, again, negated}) {
        move->SetFlag(InstFlag::Saturate);
    }
    p.Convert();
    EXPECT_TRUE(first->Saturates() && !again->Saturates() && negated->Saturates());
}

// The first and the last store are alike, but another comes between them.
TEST(ValueNumbering, TellsApartTheLoadsFromDifferentStatesOfAMemory) {
    Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
    ScOperand* lds = p.cfg.valueTable->GetOrCreate(OperandKind::Lds, 0);
    const auto store = [&](ScInst* before, Swizzle address, Swizzle data) {
        ScInst* write = p.Emit(before, IrOp::LdsWrite, 0, kWriteAll, {{0, address}, {0, data}});
        write->SetDst(lds);
        write->AppendSrc(lds);
    };
    const auto load = [&](ScInst* before) {
        ScInst* read = p.Emit(before, IrOp::LdsRead, 1, kWriteAll, {{0, "xxxx"}});
        read->PushSrc(lds);
    };
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    store(p.marks[0], "xxxx", "zzzz");
    store(p.marks[0], "yyyy", "yyyy");
    load(p.marks[0]);
    store(p.marks[1], "xxxx", "wwww");
    store(p.marks[1], "yyyy", "yyyy");
    load(p.marks[1]);
    p.Show(p.marks[2], 1);
    p.ExpectSameAfterConversion();
    EXPECT_EQ(p.Count(IrOp::Phi), 2);
}

}  // namespace
}  // namespace yub::test
