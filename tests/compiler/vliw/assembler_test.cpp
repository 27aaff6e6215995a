// The VLIW assembler: the words it writes for ALU groups, against values worked out from the word layouts, and the
// results of its programs on the simulated VLIW GPU.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

using vliw::VliwCfOp;
using vliw::VliwSelect;
using vliw::VliwWord64;

constexpr uint32_t kLanes = 16;

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class AssemblerTest : public testing::TestWithParam<uint32_t>, public VliwFixture {
protected:
    explicit AssemblerTest(ShaderStage stage = ShaderStage::Compute)
        : VliwFixture(GetParam(), stage), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    // A read of the active mask's two halves into r2.xy, at the end of the body.
    ScInst* ReadActiveMask() {
        ScInst* read = ScInst::Create(IrOp::ReadSpecialPair, compiler);
        read->SetOperandNumKind(0, 2, OperandKind::Temp);
        read->SetFlag(InstFlag::HasDst);
        read->writeMask = "xy";
        body->AppendInst(read);
        return read;
    }
    // A value that the program finds in register `reg`.
    ScInst* Input(int32_t reg) {
        ScInst* inst = ScInst::Create(IrOp::SystemValue, compiler);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::HasDst);
        inst->writeMask = "xyzw";
        return inst;
    }
    // An ALU instruction of the body writing register `reg`; `chained` issues it in one group with the next.
    ScInst* Put(int32_t reg, ScInst* inst, bool chained = false) {
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        inst->SetFlag(InstFlag::ChainedToNext, chained);
        body->AppendInst(inst);
        return inst;
    }

    VliwAssembler& Assemble() {
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        context->Generate();
        context->generator.CompleteCompile();
        return static_cast<VliwAssembler&>(context->generator);
    }

    // Runs the image with r0 = (lane, 2, lane / 4, -3) and r1 = (0.5, lane + 1, 4, lane) as floats.
    sim::vliw::VliwWave Run(std::span<const uint32_t> image) {
        sim::vliw::VliwGpu gpu(
            {.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const float l = static_cast<float>(lane);
            waves[0].SetRegister(0, lane, {Bits(l), Bits(2.0f), Bits(l / 4), Bits(-3.0f)});
            waves[0].SetRegister(1, lane, {Bits(0.5f), Bits(l + 1), Bits(4.0f), Bits(l)});
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }

    // Runs the image with r0 = (1, 2, 3, lane) and constant n of buffers 1 and 2 = Constant(buffer, n, channel).
    sim::vliw::VliwWave RunWithConstants(std::span<const uint32_t> image) {
        sim::vliw::VliwGpu gpu(
            {.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
             .waveSize = kLanes});
        auto& buffers = gpu.Bindings().constantBuffers;
        buffers.resize(3, std::vector<sim::vliw::Vec4>(32));
        for (uint32_t b = 1; b < 3; ++b) {
            for (uint32_t n = 0; n < 32; ++n) {
                for (uint32_t c = 0; c < 4; ++c) {
                    buffers[b][n][c] = Bits(Constant(b, n, c));
                }
            }
        }
        std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(0, lane, {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(static_cast<float>(lane))});
        }
        gpu.RunGroup(image, waves);
        return waves[0];
    }
    static float Constant(uint32_t buffer, uint32_t n, uint32_t channel) {
        return static_cast<float>(buffer * 1000 + n * 10 + channel);
    }

    static float Result(const sim::vliw::VliwWave& wave, uint32_t reg, uint32_t lane, uint32_t channel) {
        return std::bit_cast<float>(wave.gpr[reg][lane][channel]);
    }

    // r5.xy = r0 + r0, then r6.x = r5.y * r0.x in the next group, which reads r5.y as the forwarded result of the
    // group before it.
    VliwAssembler& AssembleForwardedRead(bool spilling) {
        if (spilling) {
            compiler->SetSupportedFlag(Option::RegisterSpilling);
            compiler->SetEnabledFlag(Option::RegisterSpilling);
        } else {
            compiler->ClearEnabledFlag(Option::RegisterSpilling);
        }
        ScInst* r0 = Input(0);
        ScInst* sum = Put(5, Op(IrOp::AddF32, "xy", {{r0}, {r0}}));
        ScInst* product = Put(6, Op(IrOp::MulF32, "x", {{sum, "yyyy"}, {r0}}));
        product->SetFlag(InstFlag::ForwardedReads);
        product->SetSrcForwarded(1);
        return Assemble();
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
};

// The words of one group, hand-reckoned from the ALU word layout: word 0 holds source 0 select (bits 0-8), its
// channel (10-11) and negate (12), source 1 select (13-21) and channel (23-24), and the last-in-group bit (31); word 1
// the write bit (4), the opcode, the bank swizzle (18-20), the destination register (21-27) and channel (29-30).
TEST_P(AssemblerTest, OneAddTakesTheSlotsOfItsChannelsAndReadsALiteralAndAnInlineConstant) {
    ScInst* r0 = Input(0);
    ScInst* add = Op(IrOp::AddF32, "xz", {{r0}, {Literal(Bits(-1.0f))}});
    Put(5, add);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 2u);
    const uint32_t addOpcode = *Target().OpcodeRow(IrOp::AddF32).hwOpcode;
    const uint32_t opcodeShift = GetParam() <= 4 ? 8 : 7;
    // Slot x: r0.x + -(1.0), written to r5.x.
    const uint32_t x0 = 0u | 0u << 10 | VliwSelect::kOne << 13 | 1u << 25;
    const uint32_t x1 = 1u << 4 | addOpcode << opcodeShift | 5u << 21 | 0u << 29;
    EXPECT_EQ(alu[0].w[0], x0);
    EXPECT_EQ(alu[0].w[1], x1);
    // Slot z: r0.z, the last word of the group.
    EXPECT_EQ(alu[1].w[0], 0u | 2u << 10 | VliwSelect::kOne << 13 | 1u << 25 | 1u << 31);
    EXPECT_EQ(alu[1].w[1], 1u << 4 | addOpcode << opcodeShift | 5u << 21 | 2u << 29);
    EXPECT_EQ(f.Src0Neg(alu[1].w), 0u);
    // One clause of two words, then a filler that carries the end of the program.
    const auto& cf = *assembler.Program().cf;
    ASSERT_GE(cf.Count(), 2u);
    EXPECT_EQ(f.ClauseOpcode(cf[0].w), 8u);
    EXPECT_EQ(f.ClauseCount(cf[0].w), 1u);
    EXPECT_EQ(f.CfEndOfProgram(cf.Back().w), 1u);
}

// A value that only the next group reads is written to a discard register, which no wave holds: the program's
// registers are the ones its words keep and the numbers that stand for registers of the file. A 64-bit result that
// the vector slots pass on is written nowhere either.
TEST_P(AssemblerTest, TheDiscardRegistersAreNotCountedAsRegistersOfTheProgram) {
    Put(5, Op(IrOp::AddF32, "xz", {{Input(0)}, {Literal(Bits(-1.0f))}}));
    Put(VliwAssembler::kSecondDiscardRegister, Op(IrOp::CmpEqF64, "x", {{Input(0), "xyxx"}, {Input(0), "zwzz"}}))
        ->SetFlag(InstFlag::FixedRegister);
    const int32_t numbers[] = {3, VliwAssembler::kDiscardRegister, VliwAssembler::kSecondDiscardRegister};
    cfg.numberReg = cfg.arena.NewArray<int32_t>(std::size(numbers), -1);
    std::ranges::copy(numbers, cfg.numberReg.begin());
    Assemble();
    EXPECT_EQ(Target().ProgramCounts().highestRegister, 5);
}

TEST_P(AssemblerTest, LiteralsFollowTheirGroupAndRepeatedValuesShareAnEntry) {
    ScInst* r0 = Input(0);
    ScInst* literal = Literal(Bits(2.5f));
    ScInst* mul = Op(IrOp::MulF32, "xyzw", {{r0}, {literal}});
    Put(2, mul, true);
    ScInst* other = Op(IrOp::AddF32, "x", {{r0, "wwww"}, {FloatLiteral(7.0f)}});
    other->SetFlag(InstFlag::ScalarSlot);
    Put(3, other);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    // Four vector words, the scalar word, then one literal word {2.5, 7.0}.
    ASSERT_EQ(alu.Count(), 6u);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(f.Src1Sel(alu[s].w), VliwSelect::kLiteral);
        EXPECT_EQ(f.Src1Chan(alu[s].w), 0u);
        EXPECT_EQ(f.Last(alu[s].w), 0u);
    }
    EXPECT_EQ(f.Src1Sel(alu[4].w), VliwSelect::kLiteral);
    EXPECT_EQ(f.Src1Chan(alu[4].w), 1u);
    EXPECT_EQ(f.Src0Chan(alu[4].w), 3u);
    EXPECT_EQ(f.Last(alu[4].w), 1u);
    EXPECT_EQ(alu[5].w[0], Bits(2.5f));
    EXPECT_EQ(alu[5].w[1], Bits(7.0f));
    EXPECT_EQ(f.ClauseCount((*assembler.Program().cf)[0].w), 5u);
}

// Under the filler option every empty slot of a group gets a word that reads zero and writes nothing: a group of x
// and t writes five words, counts as a group of two, and computes what it does without the option.
TEST_P(AssemblerTest, FillerWordsTakeTheEmptySlotsAndWriteNothing) {
    compiler->SetSupportedFlag(Option::FillEmptySlotsWithTrunc);
    compiler->SetEnabledFlag(Option::FillEmptySlotsWithTrunc);
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    Put(2, Op(IrOp::AddF32, "x", {{r0}, {r1}}), true);
    ScInst* scalar = Op(IrOp::MulF32, "y", {{r0, "wwww"}, {r1, "yyyy"}});
    scalar->SetFlag(InstFlag::ScalarSlot);
    Put(3, scalar);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 5u);
    EXPECT_EQ(assembler.groupSizeCounts[2], 1u);
    EXPECT_EQ(assembler.groupSizeCounts[5], 0u);
    for (uint32_t s = 1; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "slot " << s);
        EXPECT_EQ(f.Src0Sel(alu[s].w), VliwSelect::kZero);
        EXPECT_EQ(f.Src1Sel(alu[s].w), VliwSelect::kZero);
        EXPECT_EQ(f.DstChan(alu[s].w), s);
        EXPECT_EQ(f.WriteMask(alu[s].w), 0u);
        EXPECT_EQ(f.AluOpcode(alu[s].w), static_cast<uint32_t>(assembler.HwOpcode(IrOp::TruncF32)));
        EXPECT_EQ(f.Last(alu[s].w), 0u);
    }
    EXPECT_EQ(f.DstChan(alu[4].w), 1u);
    EXPECT_EQ(f.Last(alu[4].w), 1u);
    EXPECT_EQ(f.ClauseCount((*assembler.Program().cf)[0].w), 4u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(Result(wave, 2, lane, 0), l + 0.5f) << lane;
        EXPECT_EQ(Result(wave, 3, lane, 1), -3.0f * (l + 1)) << lane;
        // The fillers name register 0 and leave it as it was.
        EXPECT_EQ(Result(wave, 0, lane, 1), 2.0f) << lane;
        EXPECT_EQ(Result(wave, 0, lane, 3), -3.0f) << lane;
    }
}

TEST_P(AssemblerTest, AProgramOfGroupsComputesOnTheSimulatedGpu) {
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    // r2 = r0 * r1; r3.xy = r2.xy + (0.25, 7.0); r4 = r3.x * r2 + r0, in three groups; the second reads the first's
    // results through the previous-group selects.
    ScInst* mul = Put(2, Op(IrOp::MulF32, "xyzw", {{r0}, {r1}}));
    ScInst* literal = ScInst::Create(IrOp::Literal, compiler);
    literal->SetOperandNumKind(0, static_cast<int32_t>(literal->id), OperandKind::Literal);
    literal->EditPayload().literal.Set(0, {LiteralType::Float, Bits(0.25f)});
    literal->EditPayload().literal.Set(1, {LiteralType::Float, Bits(7.0f)});
    ScInst* add = Put(3, Op(IrOp::AddF32, "xy", {{mul}, {literal}}));
    ScInst* mad = Put(4, Op(IrOp::MadF32, "xyzw", {{add, "xxxx"}, {mul}, {r0}}));
    // r5.x = max(r0.w, -r1.y) in the scalar slot, beside r5.y = r0.y * 0.5 and the negation of 1.0 inline.
    ScInst* max = Op(IrOp::MaxF32, "x", {{r0, "wwww"}, {r1, "yyyy"}});
    max->SetSrcNegate(2);
    max->SetFlag(InstFlag::ScalarSlot);
    Put(5, max, true);
    Put(6, Op(IrOp::MulF32, "y", {{r0}, {Literal(Bits(-0.5f))}}));
    (void)mad;
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    // The add reads the product of the group before it: slot x and y of the previous group.
    EXPECT_EQ(f.Src0Sel(alu[4].w), VliwSelect::kPreviousVector);
    EXPECT_EQ(f.Src0Chan(alu[4].w), 0u);

    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        const float m[4] = {l * 0.5f, 2.0f * (l + 1), l / 4 * 4.0f, -3.0f * l};
        const float a[2] = {m[0] + 0.25f, m[1] + 7.0f};
        const float r0v[4] = {l, 2.0f, l / 4, -3.0f};
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(Result(wave, 2, lane, c), m[c]) << lane << " " << c;
            EXPECT_EQ(Result(wave, 4, lane, c), a[0] * m[c] + r0v[c]) << lane << " " << c;
        }
        EXPECT_EQ(Result(wave, 3, lane, 0), a[0]);
        EXPECT_EQ(Result(wave, 3, lane, 1), a[1]);
        EXPECT_EQ(Result(wave, 5, lane, 0), std::max(-3.0f, -(l + 1)));
        EXPECT_EQ(Result(wave, 6, lane, 1), -1.0f);
    }
}

TEST_P(AssemblerTest, ADotProductFillsTheFourVectorSlotsAndSlotXForwards) {
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    ScInst* dot = Put(2, Op(IrOp::Dot4LegacyF32, "x", {{r0}, {r1}}));
    Put(3, Op(IrOp::AddF32, "x", {{dot, "xxxx"}, {r0, "yyyy"}}));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 5u);
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(f.DstChan(alu[s].w), s);
        EXPECT_EQ(f.Src0Chan(alu[s].w), s);
        EXPECT_EQ(f.WriteMask(alu[s].w), s == 0 ? 1u : 0u);
    }
    EXPECT_EQ(f.Src0Sel(alu[4].w), VliwSelect::kPreviousVector);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        const float expected = l * 0.5f + 2.0f * (l + 1) + l / 4 * 4.0f + -3.0f * l;
        EXPECT_EQ(Result(wave, 2, lane, 0), expected);
        EXPECT_EQ(Result(wave, 3, lane, 0), expected + 2.0f);
    }
}

// The edge cases of the word fields, each reckoned from the layouts: output modifiers, the discard register, the
// register budget, missing sources, modifiers of inline constants and the clamp bit.
TEST_P(AssemblerTest, EdgeCasesOfTheAluWordFields) {
    const auto& rows = Target().OpcodeTable();
    ScInst* r0 = Input(0);
    // r1 = r0 * 0.5, halved: output modifier 3.
    ScInst* halved = Put(1, Op(IrOp::MulF32, "x", {{r0}, {FloatLiteral(0.5f)}}));
    halved->outShift = -1;
    // The three-source form has no modifier field: the opcode's modifier form stands for it.
    ScInst* mad = Put(2, Op(IrOp::MadF32, "x", {{r0}, {r0}, {r0}}));
    mad->outShift = 1;
    // Allocated to the discard register: a two-source word writes nothing, a three-source one keeps the register.
    Put(127, Op(IrOp::AddF32, "y", {{r0}, {r0}}));
    Put(127, Op(IrOp::MadF32, "z", {{r0}, {r0}, {r0}}));
    // One source: source 1 reads 0. The absolute value of -1.0 drops the negation of the inline constant.
    ScInst* move = Put(3, Op(IrOp::Mov, "w", {{FloatLiteral(-1.0f)}}));
    move->SetSrcAbs(1);
    move->SetFlag(InstFlag::Saturate);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 5u);
    EXPECT_EQ(f.OutputModifier(alu[0].w), 3u);
    EXPECT_EQ(f.Src1Sel(alu[0].w), VliwSelect::kHalf);
    EXPECT_EQ(f.AluOpcode3(alu[1].w), *rows[IrOp::MadF32].hwOpcode + 1u);
    EXPECT_EQ(f.DstGpr(alu[2].w), 0u);
    EXPECT_EQ(f.WriteMask(alu[2].w), 0u);
    EXPECT_EQ(f.DstGpr(alu[3].w), 127u);
    EXPECT_EQ(f.DstChan(alu[3].w), 2u);
    EXPECT_EQ(f.Src0Sel(alu[4].w), VliwSelect::kOne);
    EXPECT_EQ(f.Src0Neg(alu[4].w), 0u);
    EXPECT_EQ(f.Src0Abs(alu[4].w), 1u);
    EXPECT_EQ(f.Src1Sel(alu[4].w), VliwSelect::kZero);
    EXPECT_EQ(f.Clamp(alu[4].w), 1u);
    EXPECT_EQ(f.WriteMask(alu[4].w), 1u);
    for (uint32_t i = 0; i < alu.Count(); ++i) {
        EXPECT_EQ(f.Last(alu[i].w), 1u) << i;  // Every instruction here has a group of its own.
    }
}

// A three-source word has no absolute-value bits: an absolute value on any of its sources fails the compile rather
// than being dropped.
TEST_P(AssemblerTest, AnAbsoluteValueOnAThreeSourceWordFailsTheCompile) {
    for (const int record : {0, 1, 2, 3}) {
        VliwFixture f(GetParam());
        ScBlock* block = f.OneBlockProgram();
        ScInst* r0 = ScInst::Create(IrOp::SystemValue, f.compiler);
        r0->SetOperandNumKind(0, 0, OperandKind::Temp);
        r0->SetFlag(InstFlag::HasDst);
        r0->writeMask = "xyzw";
        ScInst* mad = f.Op(IrOp::MadF32, "x", {{r0}, {r0}, {r0}});
        mad->SetOperandNumKind(0, 2, OperandKind::Temp);
        if (record > 0) {
            mad->SetSrcAbs(record);
        }
        block->AppendInst(mad);
        const ScStatus status = f.compiler->RunGuarded([&] {
            auto* context = f.compiler->GetPassArena().New<ScCodeGenContext>(f.compiler->GetCfg());
            context->Generate();
            context->generator.CompleteCompile();
        });
        EXPECT_EQ(status, record == 0 ? ScStatus::Ok : ScStatus::OperandNotEncodable) << record;
    }
}

TEST_P(AssemblerTest, RegistersPastTheBudgetAreCountedFromTheTopOfTheFile) {
    compile.hwInfo.vliw.registerBudget = 120;
    ScInst* r0 = Input(0);
    // Register 123 is the fourth from the top; 121 would be 126, a discard register, which a move does not write.
    Put(123, Op(IrOp::Mov, "x", {{r0}}));
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(assembler.Fields().DstGpr((*assembler.Program().alu)[0].w), 124u);
}

TEST_P(AssemblerTest, AVectorWordWhoseSlotIsTakenGoesToTheScalarSlot) {
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    Put(2, Op(IrOp::AddF32, "x", {{r0}, {r1}}), true);
    Put(3, Op(IrOp::MulF32, "x", {{r0, "yyyy"}, {r1, "zzzz"}}));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 2u);
    EXPECT_EQ(assembler.scalarHoldsVectorOp, 1);
    EXPECT_EQ(f.DstChan(alu[1].w), 0u);
    EXPECT_EQ(f.Src0Chan(alu[1].w), 1u);
    EXPECT_EQ(f.Last(alu[1].w), 1u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 2, lane, 0), static_cast<float>(lane) + 0.5f);
        EXPECT_EQ(Result(wave, 3, lane, 0), 8.0f);
    }
}

// A scalar-slot word allocated to the second discard register names the lowest vector slot in use, so the group takes
// no filler word for the channel it writes; the first discard register keeps the channel, and slot x gets the filler.
class ScalarDiscardTest : public AssemblerTest {
protected:
    // The group's word count and the scalar word's channel, with the scalar word allocated to `reg`.
    std::pair<uint32_t, uint32_t> Group(int32_t reg) {
        compile.hwInfo.vliw.registerBudget = 120;
        ScInst* r0 = Input(0);
        Put(2, Op(IrOp::AddF32, "y", {{r0}, {r0}}), true);
        ScInst* scalar = Op(IrOp::MulF32, "x", {{r0}, {r0}});
        scalar->SetFlag(InstFlag::ScalarSlot);
        Put(reg, scalar);
        VliwAssembler& assembler = Assemble();
        const auto& alu = *assembler.Program().alu;
        EXPECT_EQ(assembler.Fields().WriteMask(alu.Back().w), 0u);
        return {alu.Count(), assembler.Fields().DstChan(alu.Back().w)};
    }
};

TEST_P(ScalarDiscardTest, TheSecondDiscardRegisterNamesTheFirstTakenSlot) {
    EXPECT_EQ(Group(121), std::pair(2u, 1u));
}

TEST_P(ScalarDiscardTest, TheFirstDiscardRegisterKeepsItsChannelAndTakesAFiller) {
    EXPECT_EQ(Group(120), std::pair(3u, 0u));
}

// A group can hold four literal dwords; a fifth value has no word to go to and fails the compile.
TEST_P(AssemblerTest, AFifthLiteralFailsTheCompile) {
    ScInst* r0 = Input(0);
    const float values[] = {3.0f, 5.0f, 6.0f, 9.0f, 10.0f};
    for (int i = 0; i < 5; ++i) {
        Put(2 + i, Op(IrOp::AddF32, WriteMask::Only(i % 4), {{r0}, {FloatLiteral(values[i])}}), i < 4);
    }
    EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::OperandNotEncodable);
}

// No opcode row carries the replicated class; the first lineage's table is the compile's own copy, so a row is given
// it here. Its word reads source 1's y and x and goes to slots x, y and z, or alone to the scalar slot.
class ReplicatedAluTest : public AssemblerTest {
protected:
    ReplicatedAluTest() {
        Target().PrivateOpcodeTable()->At(IrOp::AddF32).unitClass = VliwUnitClass::Replicated;
        compiler->ClearEnabledFlag(Option::RegisterSpilling);
    }
    // An add of the class, whose word reads source 1 through `swizzle` whatever channels it writes.
    ScInst* Replicated(WriteMask mask, ScInst* source, Swizzle swizzle = kIdentitySwizzle) {
        ScInst* inst = Op(IrOp::AddF32, mask, {{source}, {source}});
        inst->SetSrcSwizzle(1, swizzle);
        return inst;
    }
};

// The vector form: one word copied to x, y and z; the unwritten channel writes nothing, slot x alone takes the clamp,
// and the absolute value of an inline -1.0 drops the constant's negation, as every other word does.
TEST_P(ReplicatedAluTest, TheVectorFormCopiesOneWordToThreeSlots) {
    ScInst* r0 = Input(0);
    ScInst* one = Put(3, Replicated("xy", FloatLiteral(-1.0f)));
    one->SetSrcAbs(1);
    ScInst* sum = Put(2, Replicated("xz", r0));
    sum->SetFlag(InstFlag::Saturate);
    // r4.x = r2.z * r0.y, reading the forwarded result of the group before.
    ScInst* product = Put(4, Op(IrOp::MulF32, "x", {{sum, "zzzz"}, {r0, "yyyy"}}));
    product->SetFlag(InstFlag::ForwardedReads);
    product->SetSrcForwarded(1);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 7u);
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(f.Src0Sel(alu[s].w), VliwSelect::kOne);
        EXPECT_EQ(f.Src0Neg(alu[s].w), 0u) << s;
        EXPECT_EQ(f.Src0Abs(alu[s].w), 1u) << s;
        EXPECT_EQ(f.DstChan(alu[3 + s].w), s);
        EXPECT_EQ(f.Src0Chan(alu[3 + s].w), 1u);
        EXPECT_EQ(f.Src1Chan(alu[3 + s].w), 0u);
        EXPECT_EQ(f.WriteMask(alu[3 + s].w), s == 1 ? 0u : 1u) << s;
        EXPECT_EQ(f.Clamp(alu[3 + s].w), s == 0 ? 1u : 0u) << s;
    }
    EXPECT_EQ(f.Src0Sel(alu[6].w), VliwSelect::kPreviousVector);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(Result(wave, 2, lane, 0), 1.0f);  // 2 + lane, clamped
        EXPECT_EQ(Result(wave, 2, lane, 1), 0.0f);  // not written
        EXPECT_EQ(Result(wave, 2, lane, 2), 2.0f + l);
        EXPECT_EQ(Result(wave, 3, lane, 0), 2.0f);
        EXPECT_EQ(Result(wave, 3, lane, 1), 2.0f);
        EXPECT_EQ(Result(wave, 4, lane, 0), (2.0f + l) * 2.0f);
    }
}

// The scalar form: one word in the scalar slot for the first written channel; the second discard register writes
// nothing, as it does for every scalar word; a slot the group has filled already fails the compile.
TEST_P(ReplicatedAluTest, TheScalarFormTakesTheScalarSlotForTheFirstWrittenChannel) {
    compile.hwInfo.vliw.registerBudget = 120;
    ScInst* r0 = Input(0);
    ScInst* sum = Replicated("zw", r0, "wzyx");
    sum->SetFlag(InstFlag::ScalarSlot);
    Put(2, sum);
    ScInst* dropped = Replicated("x", r0);
    dropped->SetFlag(InstFlag::ScalarSlot);
    Put(121, dropped);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 2u);
    EXPECT_EQ(f.DstChan(alu[0].w), 2u);
    EXPECT_EQ(f.Src0Chan(alu[0].w), 2u);  // "wzyx": y of source 1 reads z, x reads w
    EXPECT_EQ(f.Src1Chan(alu[0].w), 3u);
    EXPECT_EQ(f.WriteMask(alu[0].w), 1u);
    EXPECT_EQ(f.WriteMask(alu[1].w), 0u);
    EXPECT_EQ(f.DstGpr(alu[1].w), 0u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(Result(wave, 2, lane, 2), l / 4 - 3.0f);
        EXPECT_EQ(Result(wave, 2, lane, 3), 0.0f);  // only the first written channel has a word
    }
}

TEST_P(ReplicatedAluTest, AWordOverASlotTheGroupHoldsFailsTheCompile) {
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::MulF32, "y", {{r0}, {r0}}), true);
    Put(3, Replicated("xyz", r0));
    EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::OperandNotEncodable);
}

// A lane count takes the channel pair of the channels it writes: the low half of the 64-bit mask and the low
// operation in x or z, the high ones in y or w, and the count in each written slot. The first generation has no
// two-source opcodes left for the halves, so there the compile fails.
TEST_P(AssemblerTest, ALaneCountTakesAChannelPair) {
    ScInst* mask = ReadActiveMask();
    Put(3, Op(IrOp::CountLowerLanes, "x", {{mask, "xyxy"}}));
    ScInst* r1 = Input(1);
    Put(4, Op(IrOp::CountBits64, "w", {{r1, "xyxy"}}));
    Put(125, Op(IrOp::CountBits64, "x", {{r1, "xyxy"}}));
    if (GetParam() <= 4) {
        EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::UnsupportedInstruction);
        return;
    }
    compile.hwInfo.vliw.registerBudget = 124;  // r125 is the register below the discard register: it writes nothing
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 8u);  // two for the mask, then two a group
    using enum vliw::VliwAluOp;
    const vliw::VliwAluOp opcodes[] = {CountLowerLanesLo, CountLowerLanesHi, CountBits64Lo,
                                       CountBits64Hi,     CountBits64Lo,     CountBits64Hi};
    const uint32_t channels[] = {0, 1, 2, 3, 0, 1};
    const uint32_t writes[] = {1, 0, 0, 1, 0, 0};
    for (uint32_t k = 0; k < 6; ++k) {
        const VliwWord64& word = alu[2 + k];
        EXPECT_EQ(f.AluOpcode(word.w), static_cast<uint32_t>(opcodes[k])) << k;
        EXPECT_EQ(f.AluEncodingClass(word.w), 0u) << k;  // read as a two-source word
        EXPECT_EQ(f.DstChan(word.w), channels[k]) << k;
        EXPECT_EQ(f.Src0Chan(word.w), k % 2) << k;  // "xyxy": the low half in x, the high half in y
        EXPECT_EQ(f.Src1Sel(word.w), VliwSelect::kZero) << k;
        EXPECT_EQ(f.WriteMask(word.w), writes[k]) << k;
    }
    EXPECT_EQ(f.DstGpr(alu[6].w), 0u);
    EXPECT_EQ(f.Last(alu[3].w), 1u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(wave.gpr[3][lane][0], lane);
        EXPECT_EQ(wave.gpr[4][lane][3],
                  static_cast<uint32_t>(std::popcount(Bits(0.5f)) + std::popcount(Bits(static_cast<float>(lane + 1)))));
        EXPECT_EQ(wave.gpr[4][lane][2], 0u);
    }
}

// A move that writes no channel borrows its mask from what its source reads: a word for each channel read, each with
// its write off and its destination register 0, and the move keeps its own empty mask afterwards. A move whose source
// reads nothing has no words.
TEST_P(AssemblerTest, AMoveThatWritesNothingReadsWithItsWritesOff) {
    ScInst* r0 = Input(0);
    ScInst* move = Put(3, Op(IrOp::Mov, "yw", {{r0, "xzyw"}}));  // reads r0.z in y and r0.w in w
    move->writeMask = WriteMask(ChannelFlags{});
    move->SetFlag(InstFlag::KeepCopy);
    ScInst* empty = Put(4, Op(IrOp::Mov, "x", {{r0}}));
    empty->writeMask = WriteMask(ChannelFlags{});
    empty->SetSrcSwizzle(1, SwizzleApplyMask(empty->GetSrcSwizzle(1), ChannelFlags{}));
    empty->SetFlag(InstFlag::KeepCopy);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(f.DstChan(alu[k].w), 1 + 2 * k) << k;
        EXPECT_EQ(f.Src0Chan(alu[k].w), 2 + k) << k;
        EXPECT_EQ(f.WriteMask(alu[k].w), 0u) << k;
        EXPECT_EQ(f.DstGpr(alu[k].w), 0u) << k;
    }
    EXPECT_TRUE(move->writeMask.Written().Empty());
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(wave.gpr[3][lane][1], 0u);
        EXPECT_EQ(wave.gpr[0][lane][1], Bits(2.0f));
    }
}

// The group checker gives such a move the slots of the channels it reads. With channel y taken by an add and the
// scalar slot by a reciprocal, a move reading in y has no room left in their group (its word there would have no slot
// and the compile would fail); formed by the checker, it opens the next group and reads there with its write off.
TEST_P(AssemblerTest, AMoveThatWritesNothingTakesTheSlotOfWhatItReads) {
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    ScInst* add = Op(IrOp::AddF32, "y", {{r0}, {r1}});
    ScInst* rcp = Op(IrOp::RcpF32, "x", {{r1, "yyyy"}});
    ScInst* move = Op(IrOp::Mov, "y", {{r0, "xzxx"}});  // reads r0.z in y
    move->writeMask = WriteMask(ChannelFlags{});
    move->SetFlag(InstFlag::KeepCopy);
    ScInst* after = Op(IrOp::Mov, "x", {{r0, "wwww"}});
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    const std::pair<int32_t, ScInst*> program[] = {{3, add}, {4, rcp}, {5, move}, {6, after}};
    ScInst* previous = nullptr;
    for (const auto& [reg, inst] : program) {
        if (!checker.CanAdd(*inst)) {
            checker.CloseGroup();
            ASSERT_TRUE(checker.CanAdd(*inst));
        } else if (previous) {
            previous->SetFlag(InstFlag::ChainedToNext);
        }
        checker.Add(*inst);
        Put(reg, inst);
        previous = inst;
    }
    EXPECT_FALSE(rcp->HasFlag(InstFlag::ChainedToNext));  // the move opens a group of its own
    EXPECT_TRUE(move->HasFlag(InstFlag::ChainedToNext));  // and the move of x joins it
    VliwAssembler* assembler = nullptr;
    ASSERT_EQ(compiler->RunGuarded([&] { assembler = &Assemble(); }), ScStatus::Ok);
    const auto& f = assembler->Fields();
    const auto& alu = *assembler->Program().alu;
    ASSERT_EQ(alu.Count(), 4u);
    EXPECT_EQ(f.Last(alu[1].w), 1u);
    // The second group, in slot order: the move of x, then the move's word in channel y, reading r0.z, writing
    // nothing.
    EXPECT_EQ(f.DstChan(alu[2].w), 0u);
    const VliwWord64& word = alu[3];
    EXPECT_EQ(f.DstChan(word.w), 1u);
    EXPECT_EQ(f.Src0Chan(word.w), 2u);
    EXPECT_EQ(f.WriteMask(word.w), 0u);
    EXPECT_EQ(f.DstGpr(word.w), 0u);
    EXPECT_EQ(f.Last(word.w), 1u);
    const sim::vliw::VliwWave wave = Run(assembler->Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 3, lane, 1), 2.0f + static_cast<float>(lane + 1));
        EXPECT_FLOAT_EQ(Result(wave, 4, lane, 0), 1.0f / static_cast<float>(lane + 1)) << lane;
        EXPECT_EQ(wave.gpr[5][lane][1], 0u);
        EXPECT_EQ(wave.gpr[0][lane][1], Bits(2.0f));  // register 0 keeps its value
        EXPECT_EQ(Result(wave, 6, lane, 0), -3.0f);
    }
}

// An input that the stage's input lowering left without a register fails the compile: no word reads it.
TEST_P(AssemblerTest, AnInputWithoutARegisterFailsTheCompile) {
    ScInst* input = ScInst::Create(IrOp::Input, compiler);
    input->SetOperandNumKind(0, -1, OperandKind::Temp);
    input->SetFlag(InstFlag::HasDst);
    input->writeMask = "xyzw";
    Put(2, Op(IrOp::AddF32, "xyzw", {{input}, {Input(0)}}));
    EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::OperandNotEncodable);
}

// Channel y of the active mask reads its high half.
TEST_P(AssemblerTest, ChannelYOfTheActiveMaskReadsItsHighHalf) {
    ScInst* mask = OfKind(OperandKind::ActiveMask, 0);
    Put(2, Op(IrOp::Mov, "x", {{mask, "yyyy"}}));
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(assembler.Fields().Src0Sel((*assembler.Program().alu)[0].w), VliwSelect::kActiveMaskHigh);
}

// Channels z and w of the active mask have no select; reading them fails the compile instead of leaving the field as
// it was.
TEST_P(AssemblerTest, TheHighChannelsOfTheActiveMaskFailTheCompile) {
    ScInst* mask = OfKind(OperandKind::ActiveMask, 0);
    Put(2, Op(IrOp::Mov, "x", {{mask, "zzzz"}}));
    EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::OperandNotEncodable);
}

TEST_P(AssemblerTest, TheImageLaysOutControlFlowAluAndFetchSections) {
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::Mov, "x", {{r0}}));
    VliwAssembler& assembler = Assemble();
    const VliwProgramLayout& layout = assembler.Layout();
    // The ALU section starts at the next 256 bytes after the control-flow words; there is no fetch section.
    EXPECT_EQ(layout.cfBytes, 8 * assembler.Program().cf->Count());
    EXPECT_EQ(layout.aluEnd, 256u + 8u);
    EXPECT_EQ(layout.fetchEnd, 0u);
    EXPECT_EQ(assembler.Image().size(), layout.aluEnd / 4);
    // The clause word addresses its first ALU word in 8-byte units of the image.
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t clauses = 0;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) >= 2) {
            EXPECT_EQ(f.ClauseAddr(cf[i].w), 256u / 8);
            ++clauses;
        }
    }
    EXPECT_EQ(clauses, 1u);
}

// A 64-bit add takes the slot pair of its channels: the first word reads the sources' channel 0 (the low word), the
// second their channel 1, and the pair is computed as one value whose low word goes to the first, as the registers
// hold it. The high word once went to the first, so that every double result came back with its words swapped.
TEST_P(AssemblerTest, ADoubleAddTakesASlotPair) {
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::AddF64, "zw", {{r0}, {r0}}));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 2u);
    EXPECT_EQ(f.DstChan(alu[0].w), 2u);
    EXPECT_EQ(f.Src0Chan(alu[0].w), 0u);
    EXPECT_EQ(f.DstChan(alu[1].w), 3u);
    EXPECT_EQ(f.Src0Chan(alu[1].w), 1u);

    sim::vliw::VliwGpu gpu({.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                            .waveSize = kLanes});
    std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
    // 1 + 2^-52: low word 1, high word 0x3FF00000.
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        waves[0].SetRegister(0, lane, {1u, 0x3FF00000u, 0, 0});
    }
    gpu.RunGroup(assembler.Image(), waves);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(waves[0].gpr[2][lane][2], 1u);
        EXPECT_EQ(waves[0].gpr[2][lane][3], 0x40000000u);
    }
}

// An ALU clause holds at most 128 words: a chain of 40 four-word groups, each reading the one before, takes two
// clauses, and the first group of the second reads its source from the register, not from the previous group.
TEST_P(AssemblerTest, ALongChainOfGroupsIsSplitIntoClausesOf128Words) {
    ScInst* value = Input(0);
    ScInst* r1 = Input(1);
    for (int i = 0; i < 40; ++i) {
        value = Put(2 + i % 2, Op(IrOp::AddF32, "xyzw", {{value}, {r1}}));
    }
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) >= 2) {
            counts.push_back(f.ClauseCount(cf[i].w) + 1);
        }
    }
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_LE(counts[0], 128u);
    EXPECT_EQ(counts[0] + counts[1], 160u);
    const auto& alu = *assembler.Program().alu;
    EXPECT_LT(f.Src0Sel(alu[counts[0]].w), VliwSelect::kRegisterCount);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float l = static_cast<float>(lane);
        EXPECT_EQ(Result(wave, 3, lane, 0), l + 40 * 0.5f);
        EXPECT_EQ(Result(wave, 3, lane, 1), 2.0f + 40 * (l + 1));
    }
}

// A group that must start a clause closes the one before; with clause merging on, the two clauses share one word
// when nothing stands between them.
TEST_P(AssemblerTest, ClausesMergeOnlyWhenAsked) {
    for (const bool merge : {false, true}) {
        VliwFixture fixture(GetParam());
        ScCompiler* c = fixture.compiler;
        ScCfg& own = c->GetCfg();
        own.Initialize();
        own.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        ScBlock* block = ScBlock::Create(c);
        own.InsertBlockBefore(own.exitBlock, block);
        ScBlock::AddEdge(own.entryBlock, block);
        ScBlock::AddEdge(block, own.exitBlock);
        const auto input = [&](int32_t reg) {
            ScInst* inst = ScInst::Create(IrOp::SystemValue, c);
            inst->SetOperandNumKind(0, reg, OperandKind::Temp);
            inst->SetFlag(InstFlag::HasDst);
            inst->writeMask = "xyzw";
            return inst;
        };
        ScInst* r0 = input(0);
        ScInst* r1 = input(1);
        ScInst* first = fixture.Op(IrOp::AddF32, "xy", {{r0}, {r1}});
        first->SetOperandNumKind(0, 2, OperandKind::Temp);
        block->AppendInst(first);
        ScInst* second = fixture.Op(IrOp::MulF32, "x", {{first}, {r1}});
        second->SetOperandNumKind(0, 3, OperandKind::Temp);
        second->SetFlag(InstFlag::GroupStart);
        block->AppendInst(second);
        if (merge) {
            c->SetEnabledFlag(Option::MergeAluClauses);
        } else {
            c->ClearEnabledFlag(Option::MergeAluClauses);
        }
        auto* context = c->GetPassArena().New<ScCodeGenContext>(own);
        context->Generate();
        context->generator.CompleteCompile();
        const auto& assembler = static_cast<VliwAssembler&>(context->generator);
        const auto& f = assembler.Fields();
        const auto& cf = *assembler.Program().cf;
        std::vector<uint32_t> counts;
        for (uint32_t i = 0; i < cf.Count(); ++i) {
            if (f.CfEncodingClass(cf[i].w) >= 2) {
                counts.push_back(f.ClauseCount(cf[i].w));
            }
        }
        const std::vector<uint32_t> expected = merge ? std::vector<uint32_t>{2} : std::vector<uint32_t>{1, 0};
        EXPECT_EQ(counts, expected) << merge;
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(Result(wave, 3, lane, 0), (static_cast<float>(lane) + 0.5f) * 0.5f) << merge;
        }
    }
}

// A clause of 64 words and one that must start anew merge into one clause word while the two have at most 128 words,
// the most that a clause word counts: the counts of the clause words, less one, for a second clause of `words`.
class ClauseLimitTest : public AssemblerTest {
protected:
    std::vector<uint32_t> ClauseCounts(uint32_t words) {
        compiler->SetEnabledFlag(Option::MergeAluClauses);
        ScInst* r0 = Input(0);
        ScInst* r1 = Input(1);
        for (int i = 0; i < 16; ++i) {
            Put(2, Op(IrOp::AddF32, "xyzw", {{r0}, {r1}}));
        }
        for (uint32_t i = 0; i < words; i += 4) {
            ScInst* add = Put(3, Op(IrOp::AddF32, words - i >= 4 ? WriteMask("xyzw") : WriteMask("x"), {{r0}, {r1}}));
            add->SetFlag(InstFlag::GroupStart, i == 0);
        }
        VliwAssembler& assembler = Assemble();
        const auto& f = assembler.Fields();
        std::vector<uint32_t> counts;
        for (const vliw::VliwWord64& word : assembler.Program().cf->Words()) {
            if (f.CfEncodingClass(word.w) >= 2) {
                counts.push_back(f.ClauseCount(word.w));
            }
        }
        return counts;
    }
};

TEST_P(ClauseLimitTest, ClausesOf128WordsTogetherMerge) {
    EXPECT_EQ(ClauseCounts(64), std::vector<uint32_t>{127});
}

TEST_P(ClauseLimitTest, ClausesOf129WordsTogetherDoNotMerge) {
    EXPECT_EQ(ClauseCounts(65), (std::vector<uint32_t>{63, 64}));
}

// The groups of a compute shader in flight at once: its 64 threads with a dword of shared memory each leave room for
// several groups, unless the shader shares its memory as one group.
class GroupsInFlightTest : public AssemblerTest {
protected:
    int32_t GroupsInFlight(uint32_t mode) {
        cfg.threadGroup.groupSize = 64;
        cfg.threadGroup.localSizePerThread = 1;
        cfg.threadGroup.groupMode = mode;
        const int32_t groups = Assemble().GroupsInFlight();
        // The program's end keeps the value, the one that its barriers' literals are reckoned from.
        EXPECT_EQ(cfg.threadGroup.groupsInFlight, groups);
        return groups;
    }
    int32_t Waves() { return (64 + Target().WaveSize() - 1) / Target().WaveSize(); }
};

TEST_P(GroupsInFlightTest, SeveralGroupsShareTheMemory) {
    EXPECT_GT(GroupsInFlight(0), Waves());
}

TEST_P(GroupsInFlightTest, OneGroupUnderTheOneGroupMode) {
    EXPECT_EQ(GroupsInFlight(1), Waves());
}

// A pixel shader's last clause, which ends the program, is left out when its words only write registers: nothing
// reads them after it. One that discards pixels stays, and the pixels it discards are gone.
class ProgramEndTest : public AssemblerTest {
protected:
    ProgramEndTest() : AssemblerTest(ShaderStage::Pixel) {}
};

TEST_P(ProgramEndTest, ALastClauseThatOnlyWritesRegistersIsLeftOut) {
    ScInst* r0 = Input(0);
    Put(5, Op(IrOp::AddF32, "xy", {{r0}, {Literal(Bits(3.0f))}}));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    EXPECT_EQ(assembler.Program().alu->Count(), 0u);
    ASSERT_EQ(cf.Count(), 1u);
    EXPECT_EQ(f.CfOpcode(cf[0].w), f.CfOpcodeFor(vliw::VliwCfRole::Filler));
    EXPECT_EQ(f.CfEndOfProgram(cf[0].w), 1u);
    EXPECT_EQ(assembler.statAluClauses, 0u);
    EXPECT_EQ(assembler.statAluGroups, 0u);
}

TEST_P(ProgramEndTest, ALastClauseThatDiscardsPixelsStays) {
    ScInst* r0 = Input(0);
    // Discards the lanes whose r0.x (the lane number) is above 5.
    ScInst* above = Put(3, Op(IrOp::CmpGtF32, "x", {{r0}, {Literal(Bits(5.0f))}}));
    ScInst* kill = Op(IrOp::KillNeI32, "xyzw", {{above, "xxxx"}, {Literal(0, LiteralType::Int)}});
    kill->SetOperandNumKind(0, 0, OperandKind::Kill);
    body->AppendInst(kill);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    ASSERT_EQ(cf.Count(), 2u);
    EXPECT_EQ(f.ClauseOpcode(cf[0].w), static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
    EXPECT_EQ(f.CfEndOfProgram(cf[1].w), 1u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    EXPECT_EQ(wave.killed, 0xFFC0u);
}

// A vertex shader without a parameter export gets one with every component masked; under the end-of-program
// workaround a clause of one no-operation word and a filler follow it, and the filler carries the end of the program.
// The last clause, which only wrote r5, is gone before them.
class VertexEndTest : public AssemblerTest {
protected:
    VertexEndTest() : AssemblerTest(ShaderStage::Vertex) {}
};

TEST_P(VertexEndTest, AMaskedParameterExportAndTheWorkaroundsClauseEndTheProgram) {
    compiler->SetSupportedFlag(Option::Bug2931Workaround);
    compiler->SetEnabledFlag(Option::Bug2931Workaround);
    ScInst* r0 = Input(0);
    Put(5, Op(IrOp::AddF32, "xy", {{r0}, {Literal(Bits(3.0f))}}));
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(cf.Count(), 3u);
    EXPECT_EQ(f.CfEncodingClass(cf[0].w), 1u);
    EXPECT_EQ(f.ExpType(cf[0].w), static_cast<uint32_t>(vliw::VliwExportType::Parameter));
    for (const uint32_t select : {f.ExpSelX(cf[0].w), f.ExpSelY(cf[0].w), f.ExpSelZ(cf[0].w), f.ExpSelW(cf[0].w)}) {
        EXPECT_EQ(select, 7u);
    }
    EXPECT_EQ(f.ClauseOpcode(cf[1].w), static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
    EXPECT_EQ(f.ClauseCount(cf[1].w), 0u);
    ASSERT_EQ(alu.Count(), 1u);
    EXPECT_EQ(f.AluOpcode(alu[0].w), static_cast<uint32_t>(vliw::VliwAluOp::Nop));
    EXPECT_EQ(f.Last(alu[0].w), 1u);
    EXPECT_EQ(f.CfOpcode(cf[2].w), f.CfOpcodeFor(vliw::VliwCfRole::Filler));
    EXPECT_EQ(f.CfEndOfProgram(cf[2].w), 1u);
}

TEST_P(AssemblerTest, WordBuffersGrowByDoublingAndStackCountsKeepTheirMaxima) {
    VliwWordBuffer buffer(compiler->GetPassArena());
    for (uint32_t i = 0; i < 129; ++i) {
        buffer.Append({{i, ~i}});
    }
    EXPECT_EQ(buffer.Capacity(), 256u);
    EXPECT_EQ(buffer[127].w[0], 127u);
    EXPECT_EQ(buffer[128].w[1], ~128u);
    buffer.RemoveAt(129);
    EXPECT_EQ(buffer.Count(), 129u);
    buffer.RemoveAt(0);
    EXPECT_EQ(buffer.Count(), 128u);
    EXPECT_EQ(buffer[0].w[0], 1u);

    VliwAssembler assembler(*compiler, Target());
    assembler.cfStackBase = 2;
    assembler.AddCfStackDepth(1, true);
    EXPECT_EQ(assembler.cfStackDepth, 1);
    EXPECT_EQ(assembler.cfStackMax, 3);
    EXPECT_EQ(assembler.cfStackDepthMax, 1);
    EXPECT_EQ(assembler.cfStackExtraMax, 2);
    EXPECT_EQ(assembler.StackSize(), 5);

    // Near full one entry short of the stack's limit, 4 entries of a 64-lane wave and 8 of a narrower one, and only
    // under the workaround's option.
    const int32_t limit = Target().WaveSize() == 64 ? 4 : 8;
    assembler.cfStackBase = 3;
    for (const bool on : {false, true}) {
        if (on) {
            compiler->SetSupportedFlag(Option::AluStackEntryWorkaround);
            compiler->SetEnabledFlag(Option::AluStackEntryWorkaround);
        }
        for (const int32_t local : {limit - 5, limit - 4}) {
            assembler.cfStackDepthLocal = local;
            EXPECT_EQ(assembler.CfStackNearFull(), on && 3 + local >= limit - 1) << on << " " << local;
        }
    }
}

// The program starts with one predicate select, 0; without marked vertex inputs the start writes no ALU clause, with
// the option or without it; and only a geometry shader has the streams of a second program.
TEST_P(AssemblerTest, TheProgramStartsWithOneSelectAndNoClauseOfItsOwn) {
    for (const bool initInputs : {false, true}) {
        for (const ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry}) {
            test::RunningCompile compile(GetParam(), stage);
            if (initInputs) {
                compile.compiler.SetSupportedFlag(Option::InitVertexInputs);
                compile.compiler.SetEnabledFlag(Option::InitVertexInputs);
            }
            ScCfg& stageCfg = compile.compiler.GetCfg();
            stageCfg.Initialize();
            ScBlock* block = ScBlock::Create(&compile.compiler);
            stageCfg.InsertBlockBefore(stageCfg.exitBlock, block);
            ScBlock::AddEdge(stageCfg.entryBlock, block);
            ScBlock::AddEdge(block, stageCfg.exitBlock);
            auto* context = compile.compiler.GetPassArena().New<ScCodeGenContext>(stageCfg);
            auto& assembler = static_cast<VliwAssembler&>(context->generator);
            assembler.SetupStage();
            ASSERT_EQ(assembler.predSelStack.Size(), 1u);
            EXPECT_EQ(assembler.predSelStack.Back(), 0u);
            EXPECT_TRUE(assembler.Program().alu->Empty()) << initInputs;
            EXPECT_TRUE(assembler.Program().cf->Empty()) << initInputs;
            EXPECT_EQ(assembler.Program(true).cf != nullptr, stage == ShaderStage::Geometry);
        }
    }
}

// A chip's workaround word trades two-source ALU opcodes for others that compute the same; it leaves control-flow
// and three-source opcodes, whose numbers name other operations, as they are, and keeps a multiply-add unfused.
TEST_P(AssemblerTest, TheWorkaroundWordRemapsOnlyTwoSourceAluOpcodesAndKeepsMultiplyAddsUnfused) {
    using vliw::VliwAluOp;
    compiler->SetSupportedFlag(Option::UseFmaForMad);
    compiler->SetEnabledFlag(Option::UseFmaForMad);
    VliwAssembler& assembler = Assemble();
    const auto number = [](auto op) { return static_cast<int32_t>(op); };
    EXPECT_EQ(assembler.HwOpcode(IrOp::MadLegacyF32), number(VliwAluOp::Fma));
    EXPECT_EQ(assembler.HwOpcode(IrOp::Return), number(VliwCfOp::Return));

    compiler->ClientHwInfo().vliw.opcodeWorkarounds = 0x2;
    EXPECT_EQ(assembler.HwOpcode(IrOp::MadLegacyF32), number(VliwAluOp::MulAdd));
    EXPECT_EQ(assembler.HwOpcode(IrOp::FractF32), number(VliwAluOp::Fract));
    EXPECT_EQ(assembler.HwOpcode(IrOp::Mov), number(VliwAluOp::Mov));
    // Return, emit and cut have the numbers 20 to 23, which the workaround would turn into 16 to 19 in an ALU word.
    EXPECT_EQ(assembler.HwOpcode(IrOp::Return), number(VliwCfOp::Return));
    EXPECT_EQ(assembler.HwOpcode(IrOp::EmitVertex), number(VliwCfOp::EmitVertex));
    EXPECT_EQ(assembler.HwOpcode(IrOp::Fence), -1);
}

// The channel a source gives a word: where the swizzle reads nothing, the first channel it reads; an operation of the
// scalar slot alone takes the source's w whatever the channel asked for.
TEST_P(AssemblerTest, ASourceChannelOfAWordIsOneTheSourceReads) {
    const struct {
        IrOp op;
        Swizzle swizzle;
        int channel;
        int expected;
    } cases[] = {
        {IrOp::AddF32, "zyxw", 0, 2},          {IrOp::AddF32, "_y_w", 0, 1}, {IrOp::AddF32, "xy__", 3, 0},
        {IrOp::StoreTessFactor, "y___", 2, 1}, {IrOp::RcpF32, "xyzw", 0, 3}, {IrOp::RcpF32, "yyyx", 1, 0},
    };
    VliwAssembler& assembler = Assemble();
    for (const auto& c : cases) {
        ScInst* inst = Op(c.op, "xyzw", {{Input(2), c.swizzle}});
        EXPECT_EQ(assembler.SrcSwizzleComp(*inst, 1, c.channel), c.expected)
            << ToUnderlying(c.op) << " channel " << c.channel;
    }
}

// Under the register-spilling option a forwarded read goes through a copy in a group of its own right before its
// reader; without the option the reader takes the result of the group before it directly. Both compute 4 lane.
TEST_P(AssemblerTest, AForwardedReadGoesThroughACopyUnderTheSpillingOption) {
    VliwAssembler& assembler = AssembleForwardedRead(true);
    EXPECT_EQ(assembler.statAluGroups, 3u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 6, lane, 0), 4.0f * static_cast<float>(lane)) << lane;
    }
}

TEST_P(AssemblerTest, AForwardedReadTakesTheResultDirectlyWithoutTheSpillingOption) {
    VliwAssembler& assembler = AssembleForwardedRead(false);
    EXPECT_EQ(assembler.statAluGroups, 2u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 6, lane, 0), 4.0f * static_cast<float>(lane)) << lane;
    }
}

// A clause whose first word changes the execute mask changes it, though its last word does not.
TEST_P(AssemblerTest, APreviousClauseChangesTheExecuteMaskThroughAnyOfItsWords) {
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    VliwWordBuffer& alu = *assembler.Program().alu;
    const auto clauseWith = [&](bool maskSetFirst) {
        alu.Clear();
        for (uint32_t i = 0; i < 3; ++i) {
            VliwWord64 word;
            const bool sets = i == 0 && maskSetFirst;
            f.SetAluOpcode(word.w, static_cast<uint32_t>(sets ? vliw::VliwAluOp::PredSetGt : vliw::VliwAluOp::Mov));
            f.SetUpdateExecMask(word.w, sets ? 1 : 0);
            f.SetLast(word.w, 1);
            alu.Append(word);
        }
        VliwWord64 clause;
        f.SetClauseCount(clause.w, 2);
        return clause;
    };
    assembler.clauseLastAluWord = -1;
    assembler.prevSawKnDest = 0;
    assembler.prevClauseWordSet.reset();
    for (size_t i = 0; i < 3; ++i) {
        assembler.prevClauseWordSet.set(i);
    }
    EXPECT_TRUE(assembler.PrevClauseChangesExecMask(clauseWith(true)));
    EXPECT_FALSE(assembler.PrevClauseChangesExecMask(clauseWith(false)));
    // A literal word that reads like such a word changes nothing.
    assembler.prevClauseWordSet.reset(0);
    EXPECT_FALSE(assembler.PrevClauseChangesExecMask(clauseWith(true)));
}

// A move into the register it reads, each channel from itself, emits nothing and is counted.
TEST_P(AssemblerTest, AMoveIntoItsOwnRegisterAndChannelsEmitsNothing) {
    Put(0, Op(IrOp::Mov, "xy", {{Input(0), "xyzw"}}));
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(assembler.Program().alu->Count(), 0u);
    EXPECT_EQ(cfg.codeGenStatistics[2], 1u);
}

// Channels that trade places in one register still take the move.
TEST_P(AssemblerTest, AMoveThatSwapsChannelsOfItsOwnRegisterIsEmitted) {
    Put(0, Op(IrOp::Mov, "xy", {{Input(0), "yxzw"}}));
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(assembler.Program().alu->Count(), 2u);
    EXPECT_EQ(cfg.codeGenStatistics[2], 0u);
}

// Reading the active mask takes a pushed region with a clause of its own: one push word, two ALU words and a clause
// word that pops after it, which leaves the mask's halves in x and y.
TEST_P(AssemblerTest, TheActiveMaskIsReadInARegionOfItsOwn) {
    ReadActiveMask();
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    EXPECT_EQ(assembler.Program().alu->Count(), 2u);
    uint32_t pushes = 0;
    uint32_t clauses = 0;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) >= 2) {
            EXPECT_EQ(f.ClauseOpcode(cf[i].w), static_cast<uint32_t>(vliw::VliwClauseOp::AluPopAfter));
            EXPECT_EQ(f.ClauseCount(cf[i].w), 1u);
            EXPECT_EQ(f.ClauseWholeQuadMode(cf[i].w), 0u);
            ++clauses;
        } else if (f.CfOpcode(cf[i].w) == static_cast<uint32_t>(vliw::VliwCfOp::Push)) {
            ++pushes;
        }
    }
    EXPECT_EQ(pushes, 1u);
    EXPECT_EQ(clauses, 1u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(wave.gpr[2][lane][0], (1u << kLanes) - 1);
        EXPECT_EQ(wave.gpr[2][lane][1], 0u);
    }
}

// A read of the active mask whose value a fetch uses runs its clause for whole quads.
TEST_P(AssemblerTest, AnActiveMaskReadThatFeedsAFetchRunsForWholeQuads) {
    ReadActiveMask()->SetFlag(InstFlag::FeedsFetch);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t wholeQuadClauses = 0;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) >= 2 && f.ClauseWholeQuadMode(cf[i].w) == 1) {
            ++wholeQuadClauses;
        }
    }
    EXPECT_EQ(wholeQuadClauses, 1u);
}

// A vector operation in the scalar slot whose own channel's slot is empty would be read as that slot's word: a
// no-operation word takes the slot, after the words of the slots before it, and counts in the group.
TEST_P(AssemblerTest, AScalarWordOfAnEmptyChannelIsPrecededByANoOperationWord) {
    ScInst* r0 = Input(0);
    ScInst* r1 = Input(1);
    Put(2, Op(IrOp::AddF32, "x", {{r0}, {r1}}));
    Put(3, Op(IrOp::AddF32, "x", {{r0}, {r1}}), true);
    ScInst* scalar = Op(IrOp::MulF32, "z", {{r0}, {r1}});
    scalar->SetFlag(InstFlag::ScalarSlot);
    Put(4, scalar);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 4u);
    EXPECT_EQ(alu[2], f.GetNopGroupWord(2));
    EXPECT_EQ(f.DstChan(alu[3].w), 2u);
    EXPECT_EQ(f.Last(alu[3].w), 1u);
    EXPECT_EQ(assembler.groupSizeCounts[3], 1u);
    const sim::vliw::VliwWave wave = Run(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 4, lane, 2), static_cast<float>(lane) / 4 * 4.0f);
    }
}

// Constant registers are read through the constant file, four to a group; a fifth register whose value is known is
// read from a literal dword instead.
TEST_P(AssemblerTest, KnownConstantsBeyondTheFourPortsBecomeLiterals) {
    ScInst* r0 = Input(0);
    const float values[] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    for (int i = 0; i < 5; ++i) {
        Put(2 + i, Op(IrOp::AddF32, WriteMask::Only(i % 4), {{r0}, {KnownConst(10 + i, values[i])}}), i < 4);
        if (i == 4) {
            body->LastInst()->SetFlag(InstFlag::ScalarSlot);
        }
    }
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& alu = *assembler.Program().alu;
    ASSERT_EQ(alu.Count(), 6u);
    uint32_t fileReads = 0;
    for (uint32_t s = 0; s < 5; ++s) {
        const uint32_t select = f.Src1Sel(alu[s].w);
        fileReads += select >= VliwSelect::kConstantFile;
        EXPECT_TRUE(select >= VliwSelect::kConstantFile || select == VliwSelect::kLiteral) << s;
    }
    EXPECT_EQ(fileReads, 4u);
    sim::vliw::VliwGpu gpu({.generation = GetParam() <= 4 ? vliw::VliwGeneration::First : vliw::VliwGeneration::Second,
                            .waveSize = kLanes});
    // The reads are served in register order, so the fifth register is the literal; nothing loads it.
    EXPECT_EQ(f.Src1Sel(alu[4].w), VliwSelect::kLiteral);
    EXPECT_EQ(alu[5].w[0], Bits(values[4]));
    for (int i = 0; i < 4; ++i) {
        gpu.Bindings().constantFile[10 + i] = {Bits(values[i]), Bits(values[i]), Bits(values[i]), Bits(values[i])};
        gpu.Bindings().constantWritten[10 + i] = true;
    }
    std::vector<sim::vliw::VliwWave> waves{gpu.NewWave()};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        waves[0].SetRegister(0, lane, {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)});
    }
    gpu.RunGroup(assembler.Image(), waves);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Result(waves[0], 2 + i, lane, i % 4), static_cast<float>(i % 4 + 1) + values[i]) << i;
        }
    }
}

// Pushes, elses and jumps take over the pops they land on while their pop limit allows: seven for a push, one for an
// else; a pop points at the word after itself.
TEST_P(AssemblerTest, BranchesFoldThePopsTheyLandOn) {
    auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
    auto& assembler = static_cast<VliwAssembler&>(context->generator);
    assembler.SetupStage();
    const auto& f = assembler.Fields();
    VliwWordBuffer& cf = *assembler.Program().cf;
    const uint32_t push = assembler.EmitPushWord(false);
    EXPECT_EQ(assembler.cfStackDepth, assembler.PushCost());
    const uint32_t elseWord = assembler.EmitElseWord();
    const uint32_t pop = assembler.EmitPopWord();
    EXPECT_EQ(assembler.cfStackDepth, 0);
    EXPECT_EQ(f.CfAddr(cf[pop].w), pop + 1);
    EXPECT_EQ(f.CfPopCount(cf[pop].w), 1u);
    assembler.EmitPopWord();
    VliwWord64 filler;
    cf.Append(filler);
    f.SetCfAddr(cf[push].w, pop);
    f.SetCfAddr(cf[elseWord].w, pop);
    EXPECT_EQ(assembler.PopLimit(cf[push]), 7u);
    EXPECT_EQ(assembler.PopLimit(cf[elseWord]), 1u);
    EXPECT_EQ(assembler.PopLimit(filler), 0u);
    assembler.FoldBranches(cf);
    EXPECT_EQ(f.CfPopCount(cf[push].w), 2u);
    EXPECT_EQ(f.CfAddr(cf[push].w), pop + 2);
    EXPECT_EQ(f.CfPopCount(cf[elseWord].w), 1u);
    EXPECT_EQ(f.CfAddr(cf[elseWord].w), pop + 1);
}

// An ALU clause joins the previous clause word when its constant-cache locks fit that word's: a lock inside a wider
// one of the same buffer moves its selects by its place there, a lock that finds none takes a free slot.
TEST_P(AssemblerTest, ConstantCacheLocksMergeIntoThePreviousClauseWord) {
    auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
    auto& assembler = static_cast<VliwAssembler&>(context->generator);
    assembler.SetupStage();
    const auto& f = assembler.Fields();
    const auto previous = [&](std::initializer_list<std::array<uint32_t, 3>> locks) {
        VliwWord64 word;
        uint32_t slot = 0;
        for (const auto& [mode, buffer, first] : locks) {
            f.SetKcacheMode(word.w, mode, slot);
            f.SetKcacheBank(word.w, buffer, slot);
            f.SetKcacheAddr(word.w, first / 16, slot);
            ++slot;
        }
        return word;
    };
    const auto open = [&](uint32_t slot, int32_t mode, int32_t buffer, int32_t first) {
        assembler.kcacheMode.fill(0);
        assembler.kcacheMode[slot] = mode;
        assembler.kcacheBuffer[slot] = buffer;
        assembler.kcacheFirst[slot] = first;
    };
    VliwKcacheLocks merged;
    std::array<int32_t, 4> offset{};
    // Sixteen constants from 16 inside a window of 32 from 0; the first generation's chips but chip 4 refuse
    // overlapping locks.
    open(0, 1, 1, 16);
    const bool overlapRefused = GetParam() <= 3;
    EXPECT_EQ(assembler.MergeKcacheLocks(previous({{2, 1, 0}}), nullptr, merged, offset), !overlapRefused);
    if (!overlapRefused) {
        EXPECT_EQ(offset[0], 16);
        EXPECT_EQ(merged.mode[0], 2);
    }
    // The same window in slot 1 goes to slot 0 of the previous word.
    open(1, 1, 1, 0);
    ASSERT_TRUE(assembler.MergeKcacheLocks(previous({{1, 1, 0}}), nullptr, merged, offset));
    EXPECT_EQ(offset[1], -32);
    EXPECT_EQ(merged.mode[0], 1);
    // A new buffer takes the free slot.
    open(0, 1, 3, 32);
    ASSERT_TRUE(assembler.MergeKcacheLocks(previous({{1, 1, 0}}), nullptr, merged, offset));
    EXPECT_EQ(offset[0], 32);
    EXPECT_EQ(merged.buffer[1], 3);
    EXPECT_EQ(merged.first[1], 32);
    // Both slots hold other buffers: lock 2 is free, the extended word that carries it is yet to be made.
    ASSERT_TRUE(assembler.MergeKcacheLocks(previous({{1, 1, 0}, {1, 2, 0}}), nullptr, merged, offset));
    EXPECT_EQ(offset[0], 128);
    EXPECT_EQ(merged.buffer[2], 3);
    // The extended word's locks hold other buffers too: no room.
    const VliwWord64 extended = previous({{1, 4, 0}, {1, 5, 0}});
    EXPECT_FALSE(assembler.MergeKcacheLocks(previous({{1, 1, 0}, {1, 2, 0}}), &extended, merged, offset));
    // A window of the open clause's extended word finds its lock in the clause word.
    open(3, 1, 2, 0);
    ASSERT_TRUE(assembler.MergeKcacheLocks(previous({{1, 1, 0}, {1, 2, 0}}), &extended, merged, offset));
    EXPECT_EQ(offset[3], -128);

    VliwWord64 alu;
    f.SetSrc0Sel(alu.w, 300);
    f.SetSrc1Sel(alu.w, 140);
    assembler.RebaseKcacheSelect(alu.w, 0, {0, 0, 0, -32});
    assembler.RebaseKcacheSelect(alu.w, 1, {0, 0, 0, -32});
    EXPECT_EQ(f.Src0Sel(alu.w), 268u);
    EXPECT_EQ(f.Src1Sel(alu.w), 140u);
    EXPECT_TRUE(KcacheLocksOverlap(1, 2, 0, 1, 2, 8));
    EXPECT_FALSE(KcacheLocksOverlap(1, 2, 0, 1, 2, 0));
    EXPECT_FALSE(KcacheLocksOverlap(1, 2, 0, 1, 3, 8));
}

// Windows 2 and 3 are an extended word's, before the clause word: the reads through them and through window 0 find
// their constants on the simulated GPU, and the clause is not merged into the one before it.
TEST_P(AssemblerTest, ConstantWindowsTwoAndThreeGoInAnExtendedWord) {
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::AddF32, "x", {{r0}, {r0}}));
    // Two reads of constants in a group: the ports of the group serve no more of these.
    Put(3, Op(IrOp::AddF32, "xy", {{WindowRead(2, 1, 16, 17), "yyyy"}, {WindowRead(3, 2, 0, 3)}}));
    Put(4, Op(IrOp::AddF32, "z", {{WindowRead(0, 2, 0, 5)}, {r0}}))->SetFlag(InstFlag::GroupStart);
    VliwAssembler& assembler = Assemble();
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t extendedAt = cf.Count();
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) >= 2 &&
            f.ClauseOpcode(cf[i].w) == static_cast<uint32_t>(vliw::VliwClauseOp::Extended)) {
            extendedAt = i;
        }
    }
    ASSERT_LT(extendedAt + 1, cf.Count());
    EXPECT_EQ(f.KcacheMode(cf[extendedAt].w, 0), 1u);
    EXPECT_EQ(f.KcacheBank(cf[extendedAt].w, 0), 1u);
    EXPECT_EQ(f.KcacheAddr(cf[extendedAt].w, 0), 1u);
    EXPECT_EQ(f.KcacheBank(cf[extendedAt].w, 1), 2u);
    // The layout makes the addresses of clause words absolute; the extended word has none.
    EXPECT_EQ(f.ClauseAddr(cf[extendedAt].w), 0u);
    EXPECT_GE(f.ClauseAddr(cf[extendedAt + 1].w), 256u / 8);

    const sim::vliw::VliwWave wave = RunWithConstants(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(Result(wave, 3, lane, c), Constant(1, 17, 1) + Constant(2, 3, c)) << lane << " " << c;
        }
        EXPECT_EQ(Result(wave, 4, lane, 2), Constant(2, 5, 2) + 3.0f) << lane;
    }
}

// The clause words of a program: per ALU clause its word count less one, an extended word before it counted as -1.
std::vector<int32_t> ClauseWords(const VliwAssembler& assembler) {
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    std::vector<int32_t> words;
    for (uint32_t i = 0; i < cf.Count(); ++i) {
        if (f.CfEncodingClass(cf[i].w) < 2) {
            continue;
        }
        const bool extended = f.ClauseOpcode(cf[i].w) == static_cast<uint32_t>(vliw::VliwClauseOp::Extended);
        words.push_back(extended ? -1 : static_cast<int32_t>(f.ClauseCount(cf[i].w)));
    }
    return words;
}

// With clause merging on, a clause whose window does not fit the two of the clause word before it joins that clause
// all the same: an extended word is made before the clause word to carry the window, and the clause after it reads
// that window. The constants read are those of their windows.
TEST_P(AssemblerTest, AMergedClauseTakesAWindowOfANewExtendedWord) {
    compiler->SetEnabledFlag(Option::MergeAluClauses);
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::AddF32, "xy", {{WindowRead(0, 1, 0, 3)}, {WindowRead(1, 2, 16, 20)}}));
    Put(3, Op(IrOp::AddF32, "z", {{WindowRead(0, 1, 16, 17)}, {r0}}))->SetFlag(InstFlag::GroupStart);
    Put(4, Op(IrOp::AddF32, "w", {{WindowRead(1, 1, 16, 18)}, {r0}}))->SetFlag(InstFlag::GroupStart);
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(ClauseWords(assembler), (std::vector<int32_t>{-1, 3}));
    const auto& f = assembler.Fields();
    const auto& cf = *assembler.Program().cf;
    uint32_t extendedAt = 0;
    while (extendedAt < cf.Count() &&
           (f.CfEncodingClass(cf[extendedAt].w) < 2 ||
            f.ClauseOpcode(cf[extendedAt].w) != static_cast<uint32_t>(vliw::VliwClauseOp::Extended))) {
        ++extendedAt;
    }
    ASSERT_LT(extendedAt + 1, cf.Count());
    EXPECT_EQ(f.KcacheBank(cf[extendedAt].w, 0), 1u);
    EXPECT_EQ(f.KcacheAddr(cf[extendedAt].w, 0), 1u);
    const sim::vliw::VliwWave wave = RunWithConstants(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(Result(wave, 2, lane, c), Constant(1, 3, c) + Constant(2, 20, c)) << lane;
        }
        EXPECT_EQ(Result(wave, 3, lane, 2), Constant(1, 17, 2) + 3.0f) << lane;
        EXPECT_EQ(Result(wave, 4, lane, 3), Constant(1, 18, 3) + static_cast<float>(lane)) << lane;
    }
}

// A clause that reads windows 2 and 3 joins the clause before it, its windows moving to the free windows of that
// clause's word, and a clause after it finds its constants there.
TEST_P(AssemblerTest, ClausesWithWindowsTwoAndThreeMerge) {
    compiler->SetEnabledFlag(Option::MergeAluClauses);
    ScInst* r0 = Input(0);
    Put(2, Op(IrOp::AddF32, "x", {{r0}, {r0}}));
    Put(3, Op(IrOp::AddF32, "xy", {{WindowRead(2, 1, 16, 17), "yyyy"}, {WindowRead(3, 2, 0, 3)}}))
        ->SetFlag(InstFlag::GroupStart);
    Put(4, Op(IrOp::AddF32, "z", {{WindowRead(0, 2, 0, 5)}, {r0}}))->SetFlag(InstFlag::GroupStart);
    VliwAssembler& assembler = Assemble();
    EXPECT_EQ(ClauseWords(assembler), (std::vector<int32_t>{3}));
    const sim::vliw::VliwWave wave = RunWithConstants(assembler.Image());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(Result(wave, 2, lane, 0), 2.0f) << lane;
        for (uint32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(Result(wave, 3, lane, c), Constant(1, 17, 1) + Constant(2, 3, c)) << lane << " " << c;
        }
        EXPECT_EQ(Result(wave, 4, lane, 2), Constant(2, 5, 2) + 3.0f) << lane;
    }
}

// A branch that lands on the word after a clause word keeps the next clause in a word of its own.
TEST_P(AssemblerTest, AClauseAtABranchTargetIsNotMerged) {
    compiler->SetEnabledFlag(Option::MergeAluClauses);
    ScBlock* second = ScBlock::Create(compiler);
    cfg.InsertBlockBefore(cfg.exitBlock, second);
    ScBlock::RemoveEdge(body, cfg.exitBlock);
    ScBlock::AddEdge(body, second);
    ScBlock::AddEdge(second, cfg.exitBlock);
    ScInst* r0 = Input(0);
    ScInst* first = Put(2, Op(IrOp::AddF32, "x", {{r0}, {r0}}));
    ScInst* then = Op(IrOp::MulF32, "y", {{first, "xxxx"}, {r0}});
    then->SetOperandNumKind(0, 3, OperandKind::Temp);
    then->SetFlag(InstFlag::GroupStart);
    second->AppendInst(then);
    for (const bool label : {false, true}) {
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        auto& assembler = static_cast<VliwAssembler&>(context->generator);
        assembler.SetupStage();
        for (ScBlock* block = cfg.FirstBlock(); block; block = block->next) {
            if (block == second && label) {
                assembler.FlushClause();
                assembler.LabelHere();
            }
            assembler.EmitBlock(*block);
        }
        assembler.FinishFunction();
        assembler.CompleteCompile();
        EXPECT_EQ(ClauseWords(assembler), label ? (std::vector<int32_t>{0, 0}) : (std::vector<int32_t>{1})) << label;
        const sim::vliw::VliwWave wave = Run(assembler.Image());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(Result(wave, 3, lane, 1), 2.0f * static_cast<float>(lane) * 2.0f) << lane;
        }
    }
}

// No clause word carries the index of a window: a window chosen by an index register fails the compile.
TEST_P(AssemblerTest, AnIndexedConstantWindowFailsTheCompile) {
    ScInst* index = ScInst::Create(IrOp::SetBufferIndex, compiler);
    index->SetOperandNumKind(0, 0, OperandKind::Address);
    Put(2, Op(IrOp::AddF32, "xyzw", {{WindowRead(0, 0, 0, 1, index)}, {Input(0)}}));
    EXPECT_EQ(compiler->RunGuarded([&] { Assemble(); }), ScStatus::OperandNotEncodable);
}

// A source that names no value a word reads fails the compile rather than leaving its select as it was: the address
// register and the kill order. So does a second window of a bank already locked in the clause, whose reads the clause
// word would serve from the first window. A second read of the window the bank locks is encoded against it.
TEST_P(AssemblerTest, SourcesWithoutASelectFailTheCompile) {
    struct Case {
        const char* name;
        OperandKind kind;
        int32_t buffer, first;  // Of the second group's window of bank 0; the first group's is buffer 1 from 0.
        ScStatus status;
    };
    const Case cases[] = {
        {"address register", OperandKind::Address, 0, 0, ScStatus::OperandNotEncodable},
        {"kill order", OperandKind::Kill, 0, 0, ScStatus::OperandNotEncodable},
        {"bank 0 of another buffer", OperandKind::ConstCache, 2, 0, ScStatus::OperandNotEncodable},
        {"bank 0 from another constant", OperandKind::ConstCache, 1, 16, ScStatus::OperandNotEncodable},
        {"bank 0 as it is locked", OperandKind::ConstCache, 1, 0, ScStatus::Ok},
    };
    for (const Case& c : cases) {
        VliwFixture f(GetParam());
        ScBlock* block = f.OneBlockProgram();
        ScInst* r0 = ScInst::Create(IrOp::SystemValue, f.compiler);
        r0->SetOperandNumKind(0, 0, OperandKind::Temp);
        r0->SetFlag(InstFlag::HasDst);
        r0->writeMask = "xyzw";
        ScInst* first = f.Op(IrOp::AddF32, "x", {{f.WindowRead(0, 1, 0, 3)}, {r0}});
        first->SetOperandNumKind(0, 2, OperandKind::Temp);
        block->AppendInst(first);
        ScInst* read =
            c.kind == OperandKind::ConstCache ? f.WindowRead(0, c.buffer, c.first, c.first + 5) : f.OfKind(c.kind, 0);
        ScInst* second = f.Op(IrOp::AddF32, "y", {{read}, {r0}});
        second->SetOperandNumKind(0, 3, OperandKind::Temp);
        block->AppendInst(second);
        const ScStatus status = f.compiler->RunGuarded([&] {
            auto* context = f.compiler->GetPassArena().New<ScCodeGenContext>(f.compiler->GetCfg());
            context->Generate();
            context->generator.CompleteCompile();
            if (c.status == ScStatus::Ok) {
                const auto& assembler = static_cast<VliwAssembler&>(context->generator);
                const auto& alu = *assembler.Program().alu;
                ASSERT_GE(alu.Count(), 2u);
                EXPECT_EQ(assembler.Fields().Src0Sel(alu[1].w), VliwSelect::kKcacheBank0 + 5) << c.name;
            }
        });
        EXPECT_EQ(status, c.status) << c.name;
    }
}

// A block takes an instruction at its end as a group of its own, the block's first group then no longer starting a
// clause; it refuses one that reads a constant-cache value, and a block whose first group holds a fetch.
TEST_P(AssemblerTest, AnInstructionMovesToABlockEndUnlessItReadsTheCacheOrTheBlockStartsWithAFetch) {
    const struct {
        const char* name;
        bool readsCache, fetchFirst, moves;
    } cases[] = {
        {"moves", false, false, true},
        {"reads the constant cache", true, false, false},
        {"block starts with a fetch", false, true, false},
    };
    for (const auto& c : cases) {
        VliwFixture f(GetParam());
        ScBlock* block = f.OneBlockProgram();
        ScInst* first = f.Op(c.fetchFirst ? IrOp::Sample : IrOp::AddF32, "x", {{f.Reg()}, {f.Reg()}});
        first->SetFlag(InstFlag::GroupStart);
        first->SetFlag(InstFlag::ChainedToNext);
        block->AppendInst(first);
        ScInst* partner = f.Op(IrOp::MulF32, "y", {{f.Reg()}, {f.Reg()}});
        block->AppendInst(partner);
        ScBlock* other = ScBlock::Create(f.compiler);
        ScInst* moved = f.Op(IrOp::AddF32, "x", {{c.readsCache ? f.WindowRead(0, 1, 0, 3) : f.Reg()}, {f.Reg()}});
        other->AppendInst(moved);
        auto* context = f.compiler->GetPassArena().New<ScCodeGenContext>(f.compiler->GetCfg());
        auto& assembler = static_cast<VliwAssembler&>(context->generator);
        EXPECT_EQ(assembler.MoveToBlockEnd(*block, *moved), c.moves) << c.name;
        EXPECT_EQ(block->LastInst() == moved, c.moves) << c.name;
        EXPECT_EQ(first->HasFlag(InstFlag::GroupStart), !c.moves) << c.name;
        EXPECT_EQ(moved->HasFlag(InstFlag::GroupStart), c.moves) << c.name;
    }
}

// Under the last-instruction workaround the last ring write of a geometry block carries the mark that asks for its
// acknowledgement, and only that one; without the option none does.
TEST_P(AssemblerTest, OnlyTheLastOutputOfABlockIsMarked) {
    for (const bool option : {false, true}) {
        test::RunningCompile compile(GetParam(), ShaderStage::Geometry);
        ScCompiler& c = compile.compiler;
        if (option) {
            c.SetSupportedFlag(Option::UavSyncLastInstructionWorkaround);
            c.SetEnabledFlag(Option::UavSyncLastInstructionWorkaround);
        }
        ScCfg& stageCfg = c.GetCfg();
        stageCfg.Initialize();
        ScBlock* block = ScBlock::Create(&c);
        std::vector<ScInst*> exports;
        for (int i = 0; i < 2; ++i) {
            ScInst* out = ScInst::Create(IrOp::StoreGeometryOutput, &c);
            block->AppendInst(out);
            exports.push_back(out);
        }
        block->AppendInst(ScInst::Create(IrOp::AddF32, &c));
        auto* context = c.GetPassArena().New<ScCodeGenContext>(stageCfg);
        static_cast<VliwAssembler&>(context->generator).MarkLastOutput(*block);
        EXPECT_FALSE(exports[0]->HasFlag(InstFlag::LastOutput));
        EXPECT_EQ(exports[1]->HasFlag(InstFlag::LastOutput), option);
    }
}

// A clause of the copy program closes with a plain ALU clause word in the copy program's stream; the main program
// and its statistics do not see it. Of another stage its word goes to the main program.
TEST_P(AssemblerTest, ACopyProgramClauseGoesToTheCopyProgram) {
    for (const ShaderStage stage : {ShaderStage::Geometry, ShaderStage::Vertex}) {
        test::RunningCompile compile(GetParam(), stage);
        ScCfg& stageCfg = compile.compiler.GetCfg();
        stageCfg.Initialize();
        auto* context = compile.compiler.GetPassArena().New<ScCodeGenContext>(stageCfg);
        auto& assembler = static_cast<VliwAssembler&>(context->generator);
        assembler.SetupStage();
        const auto& f = assembler.Fields();
        const uint32_t mainWords = assembler.Program().cf->Count();
        assembler.aluClauseStart = 6;
        assembler.clauseKind = VliwClauseKind::kSecondAlu;
        assembler.clauseLastAluWord = 4;
        assembler.clauseLastItem = 1;
        assembler.FlushClause();
        EXPECT_EQ(assembler.clauseKind, VliwClauseKind::kNone);
        EXPECT_EQ(assembler.clauseLastAluWord, -1);
        EXPECT_EQ(assembler.aluClauseStart, 11u);
        const bool second = stage == ShaderStage::Geometry;
        const auto& cf = *assembler.Program(second).cf;
        ASSERT_EQ(cf.Count(), (second ? 0 : mainWords) + 1);
        const VliwWord64& word = cf.Back();
        EXPECT_EQ(f.ClauseOpcode(word.w), static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
        EXPECT_EQ(f.ClauseAddr(word.w), 6u);
        EXPECT_EQ(f.ClauseCount(word.w), 4u);
        EXPECT_EQ(f.KcacheMode(word.w, 0), 0u);
        EXPECT_EQ(assembler.Program().cf->Count(), second ? mainWords : mainWords + 1);
        EXPECT_EQ(assembler.statAluGroups, second ? 0u : 2u);
    }
}

// Two compiles of one program give the same image, byte for byte.
TEST_P(AssemblerTest, TheSameProgramGivesTheSameBytes) {
    std::vector<std::vector<uint32_t>> images;
    for (int run = 0; run < 2; ++run) {
        VliwFixture fixture(GetParam());
        ScCompiler* c = fixture.compiler;
        ScCfg& own = c->GetCfg();
        own.Initialize();
        own.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
        ScBlock* block = ScBlock::Create(c);
        own.InsertBlockBefore(own.exitBlock, block);
        ScBlock::AddEdge(own.entryBlock, block);
        ScBlock::AddEdge(block, own.exitBlock);
        ScInst* r0 = ScInst::Create(IrOp::SystemValue, c);
        r0->SetOperandNumKind(0, 0, OperandKind::Temp);
        r0->SetFlag(InstFlag::HasDst);
        r0->writeMask = "xyzw";
        ScInst* previous = r0;
        for (int i = 0; i < 12; ++i) {
            ScInst* inst = fixture.Op(i % 3 == 0 ? IrOp::MulF32 : IrOp::AddF32, "xyzw",
                                      {{previous}, {fixture.FloatLiteral(1.0f + static_cast<float>(i))}});
            inst->SetOperandNumKind(0, 1 + i % 2, OperandKind::Temp);
            block->AppendInst(inst);
            previous = inst;
        }
        auto* context = c->GetPassArena().New<ScCodeGenContext>(own);
        context->Generate();
        context->generator.CompleteCompile();
        const std::span<const uint32_t> image = static_cast<VliwAssembler&>(context->generator).Image();
        images.emplace_back(image.begin(), image.end());
    }
    EXPECT_FALSE(images[0].empty());
    EXPECT_EQ(images[0], images[1]);
}

// A source read from a result of the instruction's own group would need an alternative form of the word, which
// neither generation has: such an instruction fails the compile rather than lose the source.
TEST_P(AssemblerTest, ASourceForwardedWithinItsGroupFailsTheCompile) {
    for (const IrOp op : {IrOp::AddF32, IrOp::MulF32, IrOp::MadF32}) {
        for (const InstFlag mark : {InstFlag::SameGroupSrc1, InstFlag::SameGroupSrc2, InstFlag::Precise}) {
            SCOPED_TRACE(testing::Message() << ToUnderlying(op) << " flag " << ToUnderlying(mark));
            VliwFixture f(GetParam());
            ScBlock* block = f.OneBlockProgram();
            ScInst* r0 = f.Reg();
            r0->SetOperandNumKind(0, 0, OperandKind::Temp);
            r0->SetFlag(InstFlag::HasDst);
            ScInst* inst = op == IrOp::MadF32 ? f.Op(op, "x", {{r0}, {r0}, {r0}}) : f.Op(op, "x", {{r0}, {r0}});
            inst->SetOperandNumKind(0, 2, OperandKind::Temp);
            inst->SetFlag(mark);
            block->AppendInst(inst);
            const ScStatus status = f.compiler->RunGuarded([&] {
                auto* context = f.compiler->GetPassArena().New<ScCodeGenContext>(f.compiler->GetCfg());
                context->Generate();
            });
            EXPECT_EQ(status, mark == InstFlag::Precise ? ScStatus::Ok : ScStatus::UnsupportedInstruction);
        }
    }
}

// A clause whose first group only keeps it apart from the clause before loses that group, with its literal word,
// when it merges into that clause under the option of merged counter footers: the clause word counts the words left,
// the words after the group move up, and so does the literal that the end of the program patches.
TEST_P(AssemblerTest, AMergedClauseDropsAFirstGroupThatOnlyKeepsItApart) {
    compiler->SetEnabledFlag(Option::MergeAluClauses);
    compiler->SetSupportedFlag(Option::MergeCounterIfFooters);
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop);
        if (drop) {
            compiler->SetEnabledFlag(Option::MergeCounterIfFooters);
        } else {
            compiler->ClearEnabledFlag(Option::MergeCounterIfFooters);
        }
        auto* context = compiler->GetPassArena().New<ScCodeGenContext>(cfg);
        auto& assembler = static_cast<VliwAssembler&>(context->generator);
        assembler.SetupStage();
        const auto& f = assembler.Fields();
        // A word of slot s that reads 0 and, for `literal`, the group's first literal in its second source; `special`
        // makes it the literal that the end of the program patches.
        const auto group = [&](std::initializer_list<int> slots, uint32_t opcode, bool literal, uint32_t special = 0) {
            for (const int s : slots) {
                VliwWord64 word = f.GetNopGroupWord(static_cast<uint32_t>(s));
                f.SetAluOpcode(word.w, opcode);
                if (literal) {
                    f.SetSrc1Sel(word.w, VliwSelect::kLiteral);
                    f.SetSrc1Chan(word.w, 0);
                }
                assembler.slotWord[static_cast<size_t>(s)] = word;
                assembler.slotMask |= 1u << s;
            }
            if (literal) {
                assembler.literal[0] = {Bits(3.0f), special};
                assembler.literalCount = 1;
            }
            assembler.FlushAluGroup();
            assembler.slotMask = 0;
        };
        group({0}, 1, false);
        assembler.FlushClause();
        group({0, 1}, 2, true);
        group({0}, 3, false);
        group({2}, 4, true, 1);
        assembler.firstGroupRemovable = 1;
        assembler.FlushClause();

        const auto& cf = *assembler.Program().cf;
        ASSERT_EQ(cf.Count(), 1u);
        const auto& alu = *assembler.Program().alu;
        std::vector<uint32_t> opcodes;
        for (const VliwWord64& word : alu.Words()) {
            opcodes.push_back(f.AluOpcode(word.w));
        }
        // Literal words read as the opcode their bits hold in that field: compare the instruction words only.
        const std::vector<uint32_t> words =
            drop ? std::vector<uint32_t>{1, 3, 4} : std::vector<uint32_t>{1, 2, 2, 3, 4};
        const uint32_t literalWords = drop ? 1 : 2;
        EXPECT_EQ(f.ClauseCount(cf[0].w), words.size() + literalWords - 1);
        ASSERT_EQ(alu.Count(), words.size() + literalWords);
        std::vector<uint32_t> instructions;
        for (uint32_t i = 0; i < alu.Count(); ++i) {
            if (!(i == alu.Count() - 1 || (!drop && i == 3))) {
                instructions.push_back(opcodes[i]);
            }
        }
        EXPECT_EQ(instructions, words);
        ASSERT_EQ(assembler.literalPatchList.Size(), 1u);
        EXPECT_EQ(assembler.literalPatchList[0], 2 * (alu.Count() - 1));
        EXPECT_EQ(assembler.groupSizeCounts[2], drop ? 0u : 1u);
        EXPECT_EQ(assembler.firstGroupRemovable, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, AssemblerTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, ProgramEndTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, VertexEndTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, ClauseLimitTest, testing::Values(1u, 4u, 5u, 6u));
INSTANTIATE_TEST_SUITE_P(Generations, ScalarDiscardTest, testing::Values(1u, 4u, 5u, 6u));
// The second lineage reads its built-in table, which has no copy to give a row the class.
INSTANTIATE_TEST_SUITE_P(Generations, ReplicatedAluTest, testing::Values(1u, 4u));
// Only the second generation has memory that a group's threads share.
INSTANTIATE_TEST_SUITE_P(Generations, GroupsInFlightTest, testing::Values(5u, 6u));

}  // namespace
}  // namespace yub::sc
