#pragma once

#include "compiler/il/non_local_values.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/passes/build_from_il.h"
#include "compiler/passes/liveness.h"
#include "compiler/passes/ssa/convert_to_ssa.h"
#include "tests/compiler/il/reader/random_programs.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test::marked_program {

using namespace sc;
using namespace random_programs;

// Control flow from the IL, with computations that the test puts at its marks. Traps show what the registers hold.
class Program {
public:
    explicit Program(const IlLines& lines, bool inlineCalls = true, uint32_t generation = 15) : host(generation) {
        compiler.ClearEnabledFlag(Option::InlineCalls);
        const std::vector<uint32_t> words = IlProgram(host.compiler.Target().IsVliw() ? VliwMarks(lines) : lines);
        cfg.Initialize();
        IlReader reader(compiler, words, {.inlineCalls = inlineCalls});
        IlTranslator(compiler, reader).Translate();
        StructureControlFlow(cfg);
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                DefineConditions(*inst);
                if (IsVliwUnitId(*inst)) {
                    inst->SetOpcodeAndTrim(IrOp::HwUnitId);
                }
                if (inst->Is(IrOp::LaneId, IrOp::HwUnitId)) {
                    // Dead-code removal would take a unit id, which nothing reads, and change what the machine's
                    // registers start with.
                    if (inst->Is(IrOp::HwUnitId)) {
                        inst->MakeRoot();
                    }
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

    // For passes that look at what a block holds.
    void RemoveMarks() {
        for (ScInst* mark : marks) {
            mark->Unlink(false, false);
        }
    }

    std::vector<IrMachine::Vector> Run(uint32_t seed) const {
        IrMachine machine(cfg);
        machine.unwrittenTemp = [&](int32_t site) { return RandomRegister(site, machine.marks.size(), seed); };
        if (resource) {
            machine.resource = resource;
        }
        if (constRegisters) {
            machine.constRegister = [&, seed](int32_t number, int channel) {
                return constRegisters(number, channel, seed);
            };
        }
        if (constants) {
            machine.constants = [&, seed](int32_t buffer, uint32_t element, int channel) {
                return constants(buffer, element, channel, seed);
            };
        }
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

    // What reads of resources give; without it the machine's own answer.
    std::function<IrMachine::Vector(const ScInst&)> resource;
    // What the float constant file holds in each run; without it the literals that define its registers.
    std::function<uint32_t(int32_t number, int channel, uint32_t seed)> constRegisters;
    // What constant buffers hold in each run.
    std::function<uint32_t(int32_t buffer, uint32_t element, int channel, uint32_t seed)> constants;
    RunningCompile host;
    ScCompiler& compiler = host.compiler;
    ScCfg& cfg = compiler.GetCfg();
    std::vector<ScInst*> marks;

private:
    // The VLIW translation drops lane ids; the marks of its programs read the unit id instead.
    static IlLines VliwMarks(const IlLines& lines) {
        IlLines marked;
        for (const IlLine& line : lines) {
            marked.push_back(line.Op() == IlOp::LaneId ? IlLine(IlInstruction(IlOp::HwUnitId, IlDstOperand::Temp(999)))
                                                       : line);
        }
        return marked;
    }

    // The VLIW targets read the unit id as a multiply-add of the shader engine's id and the SIMD's; the marks are
    // made one instruction again, which the machine knows.
    static bool IsVliwUnitId(const ScInst& inst) {
        return inst.Is(IrOp::MadU24) && inst.srcCount == 3 && inst.Src(1).kind == OperandKind::ShaderEngineId &&
               inst.Src(3).kind == OperandKind::SimdId;
    }

    // The registers that nothing writes get a new value before each read.
    void DefineConditions(ScInst& inst) {
        for (const OperandRecord& src : inst.Srcs()) {
            if (src.kind == OperandKind::Temp && src.number >= 0) {
                ScInst* timer = ScInst::CreateWith1Src(IrOp::ReadTimer, src.value, kWriteAll, nullptr, {}, &compiler);
                timer->EditPayload().immediate = src.number;
                inst.block->InsertInstBefore(&inst, timer);
            }
        }
    }
};

inline const IlInstruction kMark(LaneId, IlDstOperand::Temp(999));

// Few registers and few operations, so that equal values are computed often.
inline void AddRandomComputations(Program& program, uint32_t seed) {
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

// The user lists that the group's first phase keeps, built the way channel narrowing leaves them.
inline void KeepUserLists(ScCfg& cfg) {
    const auto each = [&](auto&& visit) {
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                visit(*inst);
            }
        }
    };
    each([](ScInst& inst) {
        inst.users.Clear();
        inst.SetUseCount(0);
    });
    cfg.flags.Set(CfgFlag::UseListsKept);
    each([](ScInst& inst) { inst.RegisterAsUser(); });
}

// Runs the converted program before and after `pass` for a few seeds; the traps must see the same values.
template <typename Pass>
void ExpectConvertedSameAfter(Program& p, Pass&& pass) {
    KeepUserLists(p.cfg);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        expected.push_back(p.Run(seed));
    }
    pass();
    ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        ASSERT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
    }
}

// The same from the program before its conversion.
template <typename Pass>
void ExpectSameAfter(Program& p, Pass&& pass) {
    p.Convert();
    ExpectConvertedSameAfter(p, pass);
}

}  // namespace yub::test::marked_program
