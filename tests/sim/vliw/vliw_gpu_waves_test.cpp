#include <gtest/gtest.h>

#include <string>

#include "sim/vliw/disassembler.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/sim/vliw/program_builder.h"

namespace yub::sim::vliw::test {
namespace {

using enum VliwAluOp;

constexpr uint32_t kLanes = 8;

Group G(std::vector<AluWord> words, std::vector<uint32_t> literals = {}) {
    return {std::move(words), std::move(literals)};
}

// A word whose relative operands and destination address the thread group's shared registers.
AluWord Shared(AluWord word, const ProgramBuilder& b) {
    b.acc.SetIndexMode(word.word.w, 5);
    return word;
}

// Each wave first spends r0.x trips of a loop, then counts itself in at shared r5.x and spins until every wave of the
// group has: the waves meet whichever of them comes last.
std::vector<uint32_t> BarrierProgram(ProgramBuilder& b) {
    const Dst sharedCounter{5, 0, true, true};
    const uint32_t delay = b.Cf(VliwCfOp::RepStart, 0, 0, VliwCfCond::Active, 1);
    b.AluClause(
        {G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), R(1, 0)).Set([&](uint32_t* w) { b.acc.SetUpdateExecMask(w, 1); })}),
         G({b.Op2(Add, D(1, 0), R(1, 0), kOne)})},
        VliwClauseOp::AluBreak);
    const uint32_t delayEnd = b.Cf(VliwCfOp::LoopEnd, delay + 1, 0, VliwCfCond::Active, 1);
    b.acc.SetCfAddr(b.CfWord(delay), delayEnd + 1);
    b.AluClause({G({Shared(b.Op2(Add, sharedCounter, R(5, 0).Rel(), kOne), b)})});
    const uint32_t spin = b.Cf(VliwCfOp::LoopStartDefault, 0, 0, VliwCfCond::Active, 2);
    b.AluClause({G({Shared(b.Op2(PredSetGt, NoWrite(0), Lit(0), R(5, 0).Rel()), b).Set([&](uint32_t* w) {
                       b.acc.SetUpdateExecMask(w, 1);
                   })},
                   {FloatBits(2.0f)}),
                 G({b.Op2(Add, D(2, 0), R(2, 0), kOne)})},
                VliwClauseOp::AluBreak);
    const uint32_t spinEnd = b.Cf(VliwCfOp::LoopEnd, spin + 1, 0, VliwCfCond::Active, 2);
    b.acc.SetCfAddr(b.CfWord(spin), spinEnd + 1);
    b.AluClause({G({Shared(b.Op2(Mov, D(3, 0), R(5, 0).Rel()), b), b.Op2(Mov, D(3, 1), {VliwSelect::kWaveId, 0})})});
    b.Cf(VliwCfOp::Nop);
    b.End();
    return b.Layout();
}

TEST(VliwGpuWavesTest, WavesOfAGroupShareRegistersSoThatABarrierSpins) {
    for (VliwGeneration generation : {VliwGeneration::First, VliwGeneration::Second}) {
        ProgramBuilder b(generation);
        const std::vector<uint32_t> image = BarrierProgram(b);
        VliwGpu gpu({.generation = generation, .waveSize = kLanes, .wavesPerGroup = 2});
        gpu.Bindings().loopConstants[1] = {64, 0, 0};
        gpu.Bindings().loopConstants[2] = {1000, 0, 0};
        std::vector<VliwWave> waves;
        for (uint32_t w = 0; w < 2; ++w) {
            waves.push_back(gpu.NewWave());
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                waves[w].SetRegister(0, lane, {FloatBits(w == 0 ? 0.0f : 20.0f), 0, 0, 0});
                waves[w].SetRegister(1, lane, {0, 0, 0, 0});
                waves[w].SetRegister(2, lane, {0, 0, 0, 0});
            }
        }
        gpu.RunGroup(image, waves);
        for (uint32_t w = 0; w < 2; ++w) {
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                EXPECT_EQ(waves[w].gpr[3][lane][0], FloatBits(2.0f)) << w << " " << lane;
                EXPECT_EQ(waves[w].gpr[3][lane][1], w);
            }
        }
        // The early wave waited for the late one through about as many trips as the late one was delayed; the late
        // one found the count complete.
        EXPECT_GT(waves[0].gpr[2][0][0], FloatBits(10.0f));
        EXPECT_EQ(waves[1].gpr[2][0][0], FloatBits(0.0f));

        // Alone, the wave spins until its loop constant gives out.
        VliwGpu alone({.generation = generation, .waveSize = kLanes});
        alone.Bindings().loopConstants = gpu.Bindings().loopConstants;
        std::vector<VliwWave> one(1, alone.NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            one[0].SetRegister(0, lane, {0, 0, 0, 0});
            one[0].SetRegister(1, lane, {0, 0, 0, 0});
            one[0].SetRegister(2, lane, {0, 0, 0, 0});
        }
        alone.RunGroup(image, one);
        EXPECT_EQ(one[0].gpr[2][0][0], FloatBits(1000.0f));
    }
}

TEST(VliwGpuWavesTest, ExportsOfEveryKind) {
    ProgramBuilder b(VliwGeneration::Second);
    const auto& acc = b.acc;
    b.AluClause({G({b.Op2(Mov, D(1, 0), R(0, 0)), b.Op2(Add, D(1, 1), R(0, 0), kOne), b.Op2(Mov, D(1, 2), kHalf),
                    b.Op2(Mov, D(1, 3), kOne)}),
                 G({b.Op2(Mov, D(2, 0), kOne), b.Op2(Mov, D(2, 1), kOne), b.Op2(Mov, D(2, 2), kOne),
                    b.Op2(Mov, D(2, 3), kOne)})});
    const auto exportWord = [&](VliwCfOp op, VliwExportType type, uint32_t base, uint32_t burst,
                                std::array<uint32_t, 4> selects) {
        b.Export(op, [&](uint32_t* w) {
            acc.SetExpType(w, static_cast<uint32_t>(type));
            acc.SetExpArrayBase(w, base);
            acc.SetExpRwGpr(w, 1);
            acc.SetExpBurstCount(w, burst - 1);
            acc.SetExpSelX(w, selects[0]);
            acc.SetExpSelY(w, selects[1]);
            acc.SetExpSelZ(w, selects[2]);
            acc.SetExpSelW(w, selects[3]);
        });
    };
    exportWord(VliwCfOp::ExportDone, VliwExportType::Position, kExportPosition, 1, {0, 1, 4, 5});
    exportWord(VliwCfOp::Export, VliwExportType::Pixel, 0, 2, {3, 2, 1, 0});
    exportWord(VliwCfOp::ExportDone, VliwExportType::Parameter, 3, 1, {7, 7, 2, 7});
    const auto memoryWord = [&](VliwCfOp op, uint32_t base, uint32_t mask) {
        b.Export(op, [&](uint32_t* w) {
            acc.SetExpType(w, static_cast<uint32_t>(VliwMemExportType::Write));
            acc.SetExpArrayBase(w, base);
            acc.SetExpRwGpr(w, 1);
            acc.SetExpArraySize(w, 63);
            acc.SetExpCompMask(w, mask);
            acc.SetExpElemSize(w, 3);  // Elements of four dwords.
        });
    };
    memoryWord(VliwCfOp::RingWrite, 8, 0x3);   // In dwords.
    memoryWord(VliwCfOp::StreamOut1, 4, 0xF);  // In dwords of the lane's record.
    b.Cf(VliwCfOp::WaitAck);
    memoryWord(VliwCfOp::GlobalWrite, 1, 0x8);
    b.Cf(VliwCfOp::Nop);
    b.End();
    const std::vector<uint32_t> image = b.Layout();

    VliwGpu gpu({.waveSize = kLanes});
    std::vector<VliwWave> waves(1, gpu.NewWave());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        waves[0].SetRegister(0, lane, {FloatBits(float(lane)), 0, 0, 0});
    }
    gpu.RunGroup(image, waves);
    const VliwWave& wave = waves[0];
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const float x = float(lane);
        const VliwExportValue& position = wave.exports.position[kExportPosition][lane];
        EXPECT_EQ(position.written, 0xF);
        EXPECT_EQ(position.value, (Vec4{FloatBits(x), FloatBits(x + 1), 0, FloatBits(1.0f)}));
        EXPECT_EQ(wave.exports.pixel[0][lane].value,
                  (Vec4{FloatBits(1.0f), FloatBits(0.5f), FloatBits(x + 1), FloatBits(x)}));
        EXPECT_EQ(wave.exports.pixel[1][lane].value[0], FloatBits(1.0f));  // The burst's second register, r2.
        EXPECT_EQ(wave.exports.parameter[3][lane].written, 0x4);
        EXPECT_EQ(wave.ring[lane][8], FloatBits(x));
        EXPECT_EQ(wave.ring[lane][9], FloatBits(x + 1));
        EXPECT_EQ(wave.ring[lane][10], 0u);  // Masked out.
        // Dwords 4 to 7 of the lane's record.
        const uint32_t record = lane * gpu.Config().streamOutRecordDwords + 4;
        EXPECT_EQ(gpu.Shared().streamOut[1][record + 2], FloatBits(0.5f));
        EXPECT_EQ(gpu.Shared().streamOutWritten[1][record + 3], 1);
    }
    // Every lane wrote element 1 of global memory; its w is 1.0 in each.
    EXPECT_EQ(gpu.Shared().global[4 + 3], FloatBits(1.0f));
    EXPECT_EQ(gpu.Shared().global[4 + 0], 0u);
}

// The colour exports go to the targets that the bindings enable, the k-th export to the k-th target, and the depth
// export where its array base says; a colour export past the last target enabled stops the run.
TEST(VliwGpuWavesTest, ColourExportsGoToTheEnabledTargetsInOrder) {
    const auto build = [](uint32_t exports) {
        ProgramBuilder b(VliwGeneration::Second);
        const auto& acc = b.acc;
        b.AluClause(
            {G({b.Op2(Mov, D(1, 0), R(0, 0))}), G({b.Op2(Mov, D(2, 0), kOne)}), G({b.Op2(Mov, D(3, 0), kHalf)})});
        const auto pixelWord = [&](VliwCfOp op, uint32_t base, uint32_t reg, uint32_t burst) {
            b.Export(op, [&](uint32_t* w) {
                acc.SetExpType(w, static_cast<uint32_t>(VliwExportType::Pixel));
                acc.SetExpArrayBase(w, base);
                acc.SetExpRwGpr(w, reg);
                acc.SetExpBurstCount(w, burst - 1);
                acc.SetExpSelX(w, 0);
                acc.SetExpSelY(w, 7);
                acc.SetExpSelZ(w, 7);
                acc.SetExpSelW(w, 7);
            });
        };
        pixelWord(VliwCfOp::Export, 61, 3, 1);  // The depth.
        pixelWord(exports == 1 ? VliwCfOp::ExportDone : VliwCfOp::Export, 0, 1, 1);
        if (exports > 1) {
            pixelWord(VliwCfOp::ExportDone, 1, 2, exports - 1);
        }
        b.End();
        return b.Layout();
    };
    const auto run = [&](uint32_t exports, uint32_t enabled) {
        VliwGpu gpu({.waveSize = kLanes});
        gpu.Bindings().colorEnableMask = enabled;
        std::vector<VliwWave> waves(1, gpu.NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(0, lane, {FloatBits(float(lane)), 0, 0, 0});
        }
        gpu.RunGroup(build(exports), waves);
        return waves[0].exports;
    };
    // Targets 1, 2 and 4 take exports 0, 1 and 2 (r1, r2, r3).
    const VliwWaveExports exports = run(3, 0b10110);
    for (uint32_t t : {0u, 3u, 5u, 6u, 7u}) {
        EXPECT_TRUE(exports.pixel[t].empty()) << t;
    }
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        EXPECT_EQ(exports.pixel[1][lane].value[0], FloatBits(float(lane)));
        EXPECT_EQ(exports.pixel[2][lane].value[0], FloatBits(1.0f));
        EXPECT_EQ(exports.pixel[4][lane].value[0], FloatBits(0.5f));
        EXPECT_EQ(exports.pixel[61][lane].value[0], FloatBits(0.5f));
    }
    // Unless a test says otherwise every target is enabled, and export k writes target k.
    EXPECT_EQ(VliwBindings{}.colorEnableMask, 0xFFu);
    EXPECT_EQ(run(2, 0xFF).pixel[1][0].value[0], FloatBits(1.0f));
    // Two exports to one target enabled, or one to none.
    EXPECT_THROW(run(2, 0b1000), GpuFault);
    EXPECT_THROW(run(1, 0), GpuFault);
}

// A geometry wave's emits send on the ring each active lane holds at that point; a cut ends the lane's strip at its
// last vertex of the stream, and a lane that the push leaves out neither emits nor cuts. An emit on a stream past the
// fourth stops the run.
TEST(VliwGpuWavesTest, EmitsSendOnTheRingAndCutsEndStrips) {
    const auto build = [](uint32_t stream) {
        ProgramBuilder b(VliwGeneration::First);
        const auto& acc = b.acc;
        const auto ringWord = [&](uint32_t reg) {
            b.Export(VliwCfOp::RingWrite, [&](uint32_t* w) {
                acc.SetExpArrayBase(w, 4);
                acc.SetExpRwGpr(w, reg);
                acc.SetExpElemSize(w, 3);
                acc.SetExpCompMask(w, 0x3);
            });
        };
        const auto emitWord = [&](VliwCfOp op, uint32_t onStream) {
            b.Cf(op, [&](uint32_t* w) { acc.SetCfCount(w, onStream); });
        };
        ringWord(0);
        emitWord(VliwCfOp::EmitVertex, 0);
        ringWord(1);
        // Lanes 8 and up cut and emit once more.
        b.AluClause(
            {G({b.Op2(PredSetGt, NoWrite(0), R(0, 0), Lit(0)).Set([&](uint32_t* w) { acc.SetUpdateExecMask(w, 1); })},
               {FloatBits(7.5f)})},
            VliwClauseOp::AluPushBefore);
        emitWord(VliwCfOp::CutVertex, 0);
        emitWord(VliwCfOp::EmitCutVertex, stream);
        const uint32_t pop = b.Cf(VliwCfOp::Pop, 0, 1);
        b.acc.SetCfAddr(b.CfWord(pop), pop + 1);
        emitWord(VliwCfOp::EmitVertex, 0);
        b.Cf(VliwCfOp::Nop);
        b.End();
        return b.Layout();
    };
    VliwGpu gpu({.generation = VliwGeneration::First, .waveSize = kLanes});
    std::vector<VliwWave> waves(1, gpu.NewWave());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        waves[0].SetRegister(0, lane, {FloatBits(float(lane)), 7, 0, 0});
        waves[0].SetRegister(1, lane, {100 + lane, 8, 0, 0});
    }
    gpu.RunGroup(build(0), waves);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const std::vector<VliwEmittedVertex>& emitted = waves[0].emitted[lane];
        const bool late = lane > 7;
        ASSERT_EQ(emitted.size(), late ? 3u : 2u) << lane;
        EXPECT_EQ(emitted[0].ring[4], FloatBits(float(lane)));
        EXPECT_EQ(emitted[0].ring[5], 7u);
        EXPECT_EQ(emitted[0].endsStrip, late);
        EXPECT_EQ(emitted[1].ring[4], 100 + lane);
        EXPECT_EQ(emitted[1].endsStrip, late);
        EXPECT_EQ(emitted.back().ring[5], 8u);
        EXPECT_FALSE(emitted.back().endsStrip);
    }
    std::vector<VliwWave> again(1, gpu.NewWave());
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        again[0].SetRegister(0, lane, {FloatBits(float(lane)), 7, 0, 0});
        again[0].SetRegister(1, lane, {100 + lane, 8, 0, 0});
    }
    EXPECT_THROW(gpu.RunGroup(build(4), again), sim::GpuFault);
}

// A global write and read of element e with element size s reach dwords (base + e) x (s + 1) on: element size 0
// addresses single dwords, and a store of four channels at a dword that is no multiple of 4 lands whole.
TEST(VliwGpuWavesTest, GlobalElementsAreTheirElementSizeInDwords) {
    struct Case {
        uint32_t elemSize, base, index, first;
    };
    for (const Case c : {Case{0, 1, 4, 5}, Case{1, 1, 2, 6}, Case{3, 1, 1, 8}}) {
        SCOPED_TRACE(testing::Message() << "element size " << c.elemSize);
        ProgramBuilder b(VliwGeneration::Second);
        const auto& acc = b.acc;
        b.AluClause({G({b.Op2(Mov, D(1, 0), kOne), b.Op2(Mov, D(1, 1), kHalf), b.Op2(Mov, D(1, 2), R(0, 0)),
                        b.Op2(Add, D(1, 3), R(0, 0), kOne)}),
                     G({b.Op2(Mov, D(2, 0), Lit(0))}, {c.index})});
        b.Export(VliwCfOp::GlobalWrite, [&](uint32_t* w) {
            acc.SetExpType(w, static_cast<uint32_t>(VliwMemExportType::WriteIndexed));
            acc.SetExpIndexGpr(w, 2);
            acc.SetExpArrayBase(w, c.base);
            acc.SetExpRwGpr(w, 1);
            acc.SetExpCompMask(w, 0xF);
            acc.SetExpElemSize(w, c.elemSize);
        });
        b.Cf(VliwCfOp::WaitAck);
        // Read back y and z of the same element into r3.xy.
        b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) {
                          acc.SetMrdInst2(w);
                          acc.SetMrdOp2(w);
                          acc.SetMrdElemSize(w, c.elemSize);
                          acc.SetMrdIndexed(w, 1);
                          acc.SetMrdSrcGpr(w, 2);
                          acc.SetMrdArrayBase(w, c.base);
                          acc.SetMrdDstGpr(w, 3);
                          acc.SetMrdDstSelX(w, 1);
                          acc.SetMrdDstSelY(w, 2);
                          acc.SetMrdDstSelZ(w, 7);
                          acc.SetMrdDstSelW(w, 7);
                      }});
        b.Cf(VliwCfOp::Nop);
        b.End();
        const std::vector<uint32_t> image = b.Layout();
        VliwGpu gpu({.waveSize = kLanes});
        std::vector<VliwWave> waves(1, gpu.NewWave());
        // Every lane stores the same values at the same element.
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(0, lane, {FloatBits(2.0f), 0, 0, 0});
        }
        gpu.RunGroup(image, waves);
        const std::vector<uint32_t>& global = gpu.Shared().global;
        EXPECT_EQ(global[c.first - 1], 0u);
        EXPECT_EQ((Vec4{global[c.first], global[c.first + 1], global[c.first + 2], global[c.first + 3]}),
                  (Vec4{FloatBits(1.0f), FloatBits(0.5f), FloatBits(2.0f), FloatBits(3.0f)}));
        EXPECT_EQ(global[c.first + 4], 0u);
        EXPECT_EQ(waves[0].gpr[3][0][0], FloatBits(0.5f));
        EXPECT_EQ(waves[0].gpr[3][0][1], FloatBits(2.0f));
    }
}

TEST(VliwGpuWavesTest, TheDisassemblerNamesEveryWord) {
    ProgramBuilder b(VliwGeneration::First);
    const std::vector<uint32_t> image = BarrierProgram(b);
    const std::string text = DisassembleVliwProgram(image, VliwGeneration::First);
    for (const char* expected : {"REP_START", "ALU_BREAK", "PRED_SETGT", "UPDATE_EXEC_MASK", "LOOP_END",
                                 "LOOP_START_DEFAULT", "L0", "LITERAL 0x40000000", "R5[AR]", "END_OF_PROGRAM"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // Unknown words are printed as such, and the listing stops at the end of the program.
    std::vector<uint32_t> bad(4, 0);
    VliwFieldAccessors acc(VliwGeneration::First);
    acc.SetCfOpcode(bad.data(), 15);
    acc.SetCfEndOfProgram(bad.data() + 2, 1);
    const std::string badText = DisassembleVliwProgram(bad, VliwGeneration::First);
    EXPECT_NE(badText.find("UNKNOWN_CF"), std::string::npos) << badText;
    EXPECT_EQ(std::count(badText.begin(), badText.end(), '\n'), 2);
}

// The second generation runs vertex fetches and memory reads in texture clauses, and the listing names them as the
// GPU runs them, not as the texture words whose fields they share.
TEST(VliwGpuWavesTest, TheDisassemblerNamesTheVertexWordsOfATextureClause) {
    ProgramBuilder b(VliwGeneration::Second);
    b.FetchClause(VliwCfOp::TexClause, {[&](uint32_t* w) {
                                            b.acc.SetVtxFetchOpcode(w, static_cast<uint32_t>(VliwFetchOp::Fetch));
                                            b.acc.SetVtxFetchType(w, 2);
                                            b.acc.SetVtxBufferId(w, 3);
                                        },
                                        [&](uint32_t* w) {
                                            b.acc.SetVtxFetchType(w, 2);
                                            b.acc.SetMrdInst2(w);
                                            b.acc.SetMrdArraySize(w, 7);
                                        },
                                        [&](uint32_t* w) { b.acc.SetTexOpcode(w, 0); }});
    b.End();
    const std::string text = DisassembleVliwProgram(b.Layout(), VliwGeneration::Second);
    for (const char* expected : {"VFETCH", "BUFFER(3)", "MEM_READ", "SIZE(8)", "RESOURCE("}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

}  // namespace
}  // namespace yub::sim::vliw::test

namespace yub::sim::vliw::test {
namespace {

constexpr Src kWaveId{VliwSelect::kWaveId, 0};

// Each lane writes (its address + 100) to its own storage of four dwords, at 4 x (8 x wave + lane), then reads the
// other wave's dword of its lane through the LDS queue.
std::vector<uint32_t> LdsExchangeProgram(ProgramBuilder& b) {
    b.AluClause({G({b.Op2(LshlInt, D(1, 0), kWaveId, Lit(0)), b.Op2(XorInt, D(1, 1), kWaveId, kIntOne)}, {3}),
                 G({b.Op2(AddInt, D(1, 0), R(1, 0), R(0, 1)), b.Op2(LshlInt, D(1, 1), R(1, 1), Lit(0))}, {3}),
                 G({b.Op2(LshlInt, D(1, 0), R(1, 0), Lit(0)), b.Op2(AddInt, D(1, 1), R(1, 1), R(0, 1))}, {2}),
                 G({b.Op2(LshlInt, D(1, 1), R(1, 1), Lit(0))}, {2}),
                 G({b.Op2(AddInt, D(2, 0), R(1, 0), Lit(0))}, {100})});
    b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) {
                      b.acc.SetMemWriteInst(w, 2);
                      b.acc.SetMemWriteOpFor(w, true);
                      b.acc.SetMemWriteSrcGpr(w, 2);
                      b.acc.SetMemWriteSelX(w, 0);
                      b.acc.SetMemWriteSelY(w, 7);
                      b.acc.SetMemWriteSelZ(w, 7);
                      b.acc.SetMemWriteSelW(w, 7);
                      b.acc.SetMemWriteW1Bits16(w, 4);
                  }});
    b.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) {
                      b.acc.SetMemReadInst(w, 2);
                      b.acc.SetMemReadOpFor(w, true);
                      b.acc.SetMemReadSrcGpr(w, 1);
                      b.acc.SetMemReadSrcSelX(w, 1);
                      b.acc.SetMemReadWriteX(w, 1);
                  }});
    b.AluClause({G({b.Op2(Mov, D(3, 0), {VliwSelect::kLdsQueuePopX, 0})})});
    b.Cf(VliwCfOp::Nop);
    b.End();
    return b.Layout();
}

std::vector<VliwWave> LdsWaves(VliwGpu& gpu) {
    std::vector<VliwWave> waves;
    for (uint32_t w = 0; w < gpu.Config().wavesPerGroup; ++w) {
        waves.push_back(gpu.NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[w].SetRegister(0, lane, {0, lane, 0, 0});
        }
    }
    return waves;
}

TEST(VliwGpuWavesTest, WavesOfAGroupShareTheLdsAndReadItThroughTheQueue) {
    ProgramBuilder b(VliwGeneration::Second);
    const std::vector<uint32_t> image = LdsExchangeProgram(b);
    VliwGpu gpu({.generation = VliwGeneration::Second, .waveSize = kLanes, .wavesPerGroup = 2});
    std::vector<VliwWave> waves = LdsWaves(gpu);
    gpu.RunGroup(image, waves);
    for (uint32_t w = 0; w < 2; ++w) {
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(waves[w].gpr[3][lane][0], ((1 - w) * 8 + lane) * 4 + 100) << w << " " << lane;
        }
    }
}

// Group-shared memory starts undefined: a dword nothing wrote reads as fresh memory, through a memory-access word and
// through an LDS word alike, and every group starts afresh.
TEST(VliwGpuWavesTest, LdsDwordsNothingWroteReadAsFreshMemory) {
    ProgramBuilder b(VliwGeneration::Second);
    // A wave alone reads the dword that the other wave would have written.
    const std::vector<uint32_t> image = LdsExchangeProgram(b);
    VliwGpu gpu({.generation = VliwGeneration::Second, .waveSize = kLanes, .wavesPerGroup = 1});
    for (int group = 0; group < 2; ++group) {
        std::vector<VliwWave> waves = LdsWaves(gpu);
        gpu.RunGroup(image, waves);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(waves[0].gpr[3][lane][0], kVliwFreshLdsDword) << group << " " << lane;
        }
    }
    EXPECT_EQ(kVliwFreshLdsDword, 0xCDCDCDCDu);
}

TEST(VliwGpuWavesTest, LdsFaults) {
    const auto run = [](VliwGeneration generation, uint32_t wavesPerGroup, const std::vector<uint32_t>& image,
                        uint32_t ldsDwords = 0x2000) {
        VliwGpu gpu(
            {.generation = generation, .waveSize = kLanes, .wavesPerGroup = wavesPerGroup, .ldsDwords = ldsDwords});
        std::vector<VliwWave> waves = LdsWaves(gpu);
        try {
            gpu.RunGroup(image, waves);
        } catch (const GpuFault& fault) {
            return std::string(fault.what());
        }
        return std::string("ran to its end");
    };
    // The first generation has no LDS.
    ProgramBuilder first(VliwGeneration::First);
    EXPECT_NE(run(VliwGeneration::First, 2, LdsExchangeProgram(first)).find("first generation does not have"),
              std::string::npos);
    // A queue read with nothing read into the queue.
    ProgramBuilder empty(VliwGeneration::Second);
    empty.AluClause({G({empty.Op2(Mov, D(3, 0), {VliwSelect::kLdsQueueX, 0})})});
    empty.Cf(VliwCfOp::Nop);
    empty.End();
    EXPECT_NE(run(VliwGeneration::Second, 1, empty.Layout()).find("empty LDS queue"), std::string::npos);
    // A write past the group's LDS: the last lane's storage of 8 dwords starts at dword 56 of 59.
    ProgramBuilder outside(VliwGeneration::Second);
    outside.AluClause({G({outside.Op2(Mov, D(2, 0), kOne)})});
    outside.FetchClause(VliwCfOp::VtxClause, {[&](uint32_t* w) {
                            outside.acc.SetMemWriteInst(w, 2);
                            outside.acc.SetMemWriteOpFor(w, true);
                            outside.acc.SetMemWriteSrcGpr(w, 2);
                            outside.acc.SetMemWriteW1Bits16(w, 8);
                        }});
    outside.Cf(VliwCfOp::Nop);
    outside.End();
    EXPECT_NE(run(VliwGeneration::Second, 1, outside.Layout(), 59).find("of the LDS, outside it"), std::string::npos);
}

// Buffer words of each operation on view 1 (from dword 8): every lane of two waves applies r1.x = lane + 1 (and the
// compared value r1.y) to one dword that starts at `start`, in lane order, wave 0 first; a returning operation
// leaves in r4.z what the dword held before it.
TEST(VliwGpuWavesTest, BufferOperationsRunLaneByLaneOnTheViewsDword) {
    constexpr uint32_t kReturns = yub::vliw::kBufferOpReturns;
    using Op = yub::vliw::VliwBufferOp;
    struct Case {
        Op op;
        uint32_t start;
        uint32_t expected;  // The dword after both waves.
    };
    // 16 lanes in all apply 1, 2, ..., 8 twice.
    const Case cases[] = {
        {Op::Add, 100, 100 + 2 * 36},
        {Op::Sub, 100, 100 - 2 * 36},
        {Op::SubRev, 0, 0 + 8 - 7 + 6 - 5 + 4 - 3 + 2 - 1 + 8 - 7 + 6 - 5 + 4 - 3 + 2 - 1},
        {Op::MinU32, 5, 1},
        {Op::MinI32, 0xFFFFFFFF, 0xFFFFFFFF},
        {Op::MaxU32, 0xFFFFFFFF, 0xFFFFFFFF},
        {Op::MaxI32, 0xFFFFFFFF, 8},
        {Op::And, 0xFF, 0},
        {Op::Or, 0x100, 0x10F},
        {Op::Xor, 0, 0},
        {Op::Exchange, 7, 8},
        // y = 3: only the first lane finds 3, and stores its 1.
        {Op::CompareExchange, 3, 1},
        // Up by one (1, 2, ... 8), to 0 where the dword reaches the operand (wave 1's first lane), then up again.
        {Op::Inc, 0, 7},
        // To the operand at 0 or above it, else down by one: 1 0 3 2 1 0 7 6, twice.
        {Op::Dec, 0, 6},
    };
    for (const Case& c : cases) {
        for (const bool returns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.op) << (returns ? " returning" : ""));
            ProgramBuilder b(VliwGeneration::Second);
            const auto& acc = b.acc;
            b.Export(VliwCfOp::BufferWrite, [&](uint32_t* w) {
                acc.SetExpBufferId(w, 1);
                acc.SetExpBufferOp(w, static_cast<uint32_t>(c.op) | (returns ? kReturns : 0));
                acc.SetExpBufferAddrGpr(w, 2);
                acc.SetExpBufferAddrChan(w, 3);
                acc.SetExpBufferDataGpr(w, 1);
                acc.SetExpBufferRetGpr(w, 4);
                acc.SetExpBufferRetChan(w, 2);
                acc.SetExpCompMask(w, 1);
            });
            b.Cf(VliwCfOp::Nop);
            b.End();
            const std::vector<uint32_t> image = b.Layout();
            VliwGpu gpu({.waveSize = kLanes, .wavesPerGroup = 2});
            gpu.Bindings().viewBases = {0, 8};
            gpu.Shared().global[8 + 5] = c.start;
            std::vector<VliwWave> waves(2, gpu.NewWave());
            for (VliwWave& wave : waves) {
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    wave.SetRegister(1, lane, {lane + 1, 3, 0, 0});
                    wave.SetRegister(2, lane, {0, 0, 0, 5});
                }
            }
            gpu.RunGroup(image, waves);
            EXPECT_EQ(gpu.Shared().global[8 + 5], c.expected);
            EXPECT_EQ(gpu.Shared().global[8 + 4] | gpu.Shared().global[8 + 6], 0u);
            // The first lane of the first wave saw the start value; the last lane of the last wave the value before
            // it applied its own.
            EXPECT_EQ(waves[0].gpr[4][0][2], returns ? c.start : 0u);
            EXPECT_EQ(waves[0].gpr[1][0][0], 1u);
        }
    }
}

// LDS words of each operation: both waves first write the start value to the dword at byte 20, then every lane of
// the two waves applies r1.x = lane + 1 (and the compared value r1.y = 3) to it, in lane order, wave 0 first; a
// returning operation leaves what the dword held before it in the lane's queue, which r4.z takes.
std::vector<uint32_t> LdsWordProgram(ProgramBuilder& b, uint32_t start, uint32_t operation) {
    const auto lds = [&](uint32_t op, Src data) {
        return b.Op3(LdsIdxOp, NoWrite(0), Lit(0), data, R(1, 1)).Set([&](uint32_t* w) { b.acc.SetLdsOp(w, op); });
    };
    b.AluClause({G({b.Op2(Mov, D(2, 0), Lit(0))}, {start}), G({lds(0, R(2, 0))}, {20})});
    std::vector<Group> groups = {G({lds(operation, R(1, 0))}, {20})};
    if ((operation & yub::vliw::kBufferOpReturns) != 0) {
        groups.push_back(G({b.Op2(Mov, D(4, 2), {VliwSelect::kLdsQueuePopX, 0})}));
    }
    b.AluClause(groups);
    b.Cf(VliwCfOp::Nop);
    b.End();
    return b.Layout();
}

TEST(VliwGpuWavesTest, LdsWordsRunTheirOperationsLaneByLane) {
    constexpr uint32_t kReturns = yub::vliw::kBufferOpReturns;
    using Op = yub::vliw::VliwBufferOp;
    struct Case {
        Op op;
        uint32_t start;
        uint32_t expected;  // The dword after both waves.
        uint32_t last;      // What the last lane of wave 1 found there.
    };
    // The operations and outcomes of the buffer words' test: 16 lanes in all apply 1, 2, ..., 8 twice.
    const Case cases[] = {
        {Op::Write, 100, 8, 7},
        {Op::Add, 100, 100 + 2 * 36, 100 + 2 * 36 - 8},
        {Op::Sub, 100, 100 - 2 * 36, 100 - 2 * 36 + 8},
        {Op::MinU32, 5, 1, 1},
        {Op::MaxI32, 0xFFFFFFFF, 8, 8},
        {Op::Or, 0x100, 0x10F, 0x10F},
        {Op::Exchange, 7, 8, 7},
        {Op::CompareExchange, 3, 1, 1},
        {Op::Inc, 0, 7, 6},
        {Op::Dec, 0, 6, 7},
    };
    for (const Case& c : cases) {
        for (const bool returns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.op) << (returns ? " returning" : ""));
            ProgramBuilder b(VliwGeneration::Second);
            const std::vector<uint32_t> image =
                LdsWordProgram(b, c.start, static_cast<uint32_t>(c.op) | (returns ? kReturns : 0));
            VliwGpu gpu({.waveSize = kLanes, .wavesPerGroup = 2});
            std::vector<VliwWave> waves(2, gpu.NewWave());
            for (VliwWave& wave : waves) {
                for (uint32_t lane = 0; lane < kLanes; ++lane) {
                    wave.SetRegister(1, lane, {lane + 1, 3, 0, 0});
                }
            }
            gpu.RunGroup(image, waves);
            // A returning plain write only reads.
            EXPECT_EQ(gpu.Shared().lds[5], c.op == Op::Write && returns ? c.start : c.expected);
            EXPECT_EQ(gpu.Shared().ldsWritten[4] | gpu.Shared().ldsWritten[6], 0);
            if (returns) {
                EXPECT_EQ(waves[0].gpr[4][0][2], c.start);
                EXPECT_EQ(waves[1].gpr[4][kLanes - 1][2], c.op == Op::Write ? c.start : c.last);
            } else {
                EXPECT_EQ(waves[0].written[4][2], 0u);
            }
        }
    }
}

// A pair read puts the dwords at its two byte addresses into channels x and y of one queue entry, which the next
// group takes off; it does not run without the returning bit, nor at an address inside a dword.
TEST(VliwGpuWavesTest, APairReadFillsTwoChannelsOfOneQueueEntry) {
    using Op = yub::vliw::VliwBufferOp;
    const auto run = [](uint32_t operation, uint32_t second) -> std::string {
        ProgramBuilder b(VliwGeneration::Second);
        const auto read = b.Op3(LdsIdxOp, NoWrite(0), Lit(0), Lit(1), R(1, 1)).Set([&](uint32_t* w) {
            b.acc.SetLdsOp(w, operation);
        });
        // Channel y of the entry is read in cycle 1.
        const auto y = b.Op2(Mov, D(4, 1), {VliwSelect::kLdsQueuePopOther, 1}).Set([&](uint32_t* w) {
            b.acc.SetBankSwizzle(w, 2);
        });
        b.AluClause({G({read}, {20, second}), G({b.Op2(Mov, D(4, 0), {VliwSelect::kLdsQueuePopX, 0}), y})});
        b.Cf(VliwCfOp::Nop);
        b.End();
        const std::vector<uint32_t> image = b.Layout();
        VliwGpu gpu({.generation = VliwGeneration::Second, .waveSize = kLanes, .wavesPerGroup = 1});
        gpu.Bindings().ldsAtStart = {0, 0, 0, 0, 0, 111, 0, 0, 0, 222};
        std::vector<VliwWave> waves(1, gpu.NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(1, lane, {0, 0, 0, 0});
        }
        try {
            gpu.RunGroup(image, waves);
        } catch (const GpuFault& fault) {
            return fault.what();
        }
        return std::to_string(waves[0].gpr[4][kLanes - 1][0]) + " " + std::to_string(waves[0].gpr[4][0][1]) + " " +
               std::to_string(gpu.Shared().lds[5]) + " " + std::to_string(gpu.Shared().lds[9]);
    };
    const uint32_t pair = static_cast<uint32_t>(Op::ReadPair) | yub::vliw::kBufferOpReturns;
    EXPECT_EQ(run(pair, 36), "111 222 111 222");
    EXPECT_NE(run(static_cast<uint32_t>(Op::ReadPair), 36).find("an LDS operation"), std::string::npos);
    EXPECT_NE(run(pair, 38).find("not a whole dword"), std::string::npos);
}

// A pair write stores x at the address and y the pair offset's dwords after it; the word faults on a pair that
// would return, an address inside a dword and the first generation. An atomic on a dword nothing wrote starts from
// fresh memory.
TEST(VliwGpuWavesTest, LdsPairWritesAndLdsWordFaults) {
    using Op = yub::vliw::VliwBufferOp;
    const auto run = [](VliwGeneration generation, uint32_t operation, uint32_t address, bool init,
                        uint32_t pairOffset) -> std::string {
        ProgramBuilder b(generation);
        const auto word = b.Op3(LdsIdxOp, NoWrite(0), Lit(0), R(1, 0), R(1, 1)).Set([&](uint32_t* w) {
            b.acc.SetLdsOp(w, operation);
            b.acc.SetLdsPairOffset(w, pairOffset);
        });
        std::vector<Group> groups;
        if (init) {
            groups.push_back(G({b.Op3(LdsIdxOp, NoWrite(0), Lit(0), R(1, 0), R(1, 1)).Set([&](uint32_t* w) {
                                   b.acc.SetLdsOp(w, static_cast<uint32_t>(Op::Write));
                               })},
                               {address}));
        }
        groups.push_back(G({word}, {address}));
        b.AluClause(groups);
        b.Cf(VliwCfOp::Nop);
        b.End();
        const std::vector<uint32_t> image = b.Layout();
        VliwGpu gpu({.generation = generation, .waveSize = kLanes, .wavesPerGroup = 1});
        std::vector<VliwWave> waves(1, gpu.NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(1, lane, {10 + lane, 20 + lane, 0, 0});
        }
        try {
            gpu.RunGroup(image, waves);
        } catch (const GpuFault& fault) {
            return fault.what();
        }
        return "dwords " + std::to_string(gpu.Shared().lds[address / 4]) + " " +
               std::to_string(gpu.Shared().lds[address / 4 + pairOffset]) + " " +
               std::to_string(gpu.Shared().ldsWritten[address / 4 + 1]);
    };
    const auto pair = static_cast<uint32_t>(Op::WritePair);
    const auto add = static_cast<uint32_t>(Op::Add);
    // Every lane writes the same two dwords; the last lane's stay.
    EXPECT_EQ(run(VliwGeneration::Second, pair, 16, false, 3), "dwords 17 27 0");
    uint32_t sum = kVliwFreshLdsDword;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        sum += 10 + lane;
    }
    EXPECT_EQ(run(VliwGeneration::Second, add, 16, false, 3),
              "dwords " + std::to_string(sum) + " " + std::to_string(kVliwFreshLdsDword) + " 0");
    const auto faults = [&](VliwGeneration generation, uint32_t operation, uint32_t address, bool init,
                            const char* what) {
        EXPECT_NE(run(generation, operation, address, init, 3).find(what), std::string::npos) << what;
    };
    faults(VliwGeneration::Second, pair | yub::vliw::kBufferOpReturns, 16, false, "an LDS operation");
    faults(VliwGeneration::Second, static_cast<uint32_t>(Op::TypedWrite), 16, false, "an LDS operation");
    faults(VliwGeneration::Second, add, 18, false, "not a whole dword");
    faults(VliwGeneration::Second, add, 0x8000, true, "outside it");
    faults(VliwGeneration::First, add, 16, true, "first generation does not have");
}

// A buffer write stores the channels of the component mask at consecutive dwords from the lane's address; a
// returning plain write only reads; an address outside global memory and an unbound view stop the run. A view with a
// size writes no dword past it, and an operation past it returns 0.
TEST(VliwGpuWavesTest, BufferWritesStoreTheirMaskedChannels) {
    using Op = yub::vliw::VliwBufferOp;
    const auto run = [](uint32_t view, uint32_t code, uint32_t mask, uint32_t address, uint32_t elementDwords = 0,
                        std::vector<uint32_t> viewDwords = {}) {
        ProgramBuilder b(VliwGeneration::First);
        const auto& acc = b.acc;
        b.Export(VliwCfOp::BufferWrite, [&](uint32_t* w) {
            acc.SetExpBufferId(w, view);
            acc.SetExpBufferOp(w, code);
            acc.SetExpBufferAddrGpr(w, 2);
            acc.SetExpBufferDataGpr(w, 1);
            acc.SetExpBufferRetGpr(w, 5);
            acc.SetExpCompMask(w, mask);
        });
        b.Cf(VliwCfOp::Nop);
        b.End();
        auto gpu = std::make_unique<VliwGpu>(VliwGpuConfig{.generation = VliwGeneration::First, .waveSize = kLanes});
        gpu->Bindings().viewBases = {16};
        gpu->Bindings().viewElementDwords = {elementDwords};
        gpu->Bindings().viewDwords = viewDwords;
        gpu->Shared().global[16 + 2] = 77;
        if (!viewDwords.empty()) {
            gpu->Shared().global[16 + 14] = 55;
        }
        std::vector<VliwWave> waves(1, gpu->NewWave());
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            waves[0].SetRegister(1, lane, {10 * lane, 10 * lane + 1, 10 * lane + 2, 10 * lane + 3});
            waves[0].SetRegister(2, lane, {lane == 0 ? address : 4 * lane + 8, 0, 0, 0});
        }
        gpu->RunGroup(b.Layout(), waves);
        return std::pair{std::move(gpu), waves[0]};
    };
    {
        const auto [gpu, wave] = run(0, static_cast<uint32_t>(Op::Write), 0b1010, 0);
        const std::vector<uint32_t>& global = gpu->Shared().global;
        EXPECT_EQ(global[16 + 0], 0u);
        EXPECT_EQ(global[16 + 1], 1u);
        EXPECT_EQ(global[16 + 2], 77u);
        EXPECT_EQ(global[16 + 3], 3u);
        EXPECT_EQ(global[16 + 12 + 1], 11u);
        EXPECT_EQ(global[16 + 12 + 3], 13u);
        EXPECT_EQ(global[16 + 12 + 2], 0u);
    }
    {
        // Elements of two dwords: lane 1 (address 12) writes element 12, of which the mask leaves y.
        const auto [gpu, wave] = run(0, static_cast<uint32_t>(Op::TypedWrite), 0b1011, 0, 2);
        const std::vector<uint32_t>& global = gpu->Shared().global;
        EXPECT_EQ(global[16 + 0], 0u);
        EXPECT_EQ(global[16 + 1], 1u);
        EXPECT_EQ(global[16 + 2], 77u);
        EXPECT_EQ(global[16 + 3], 0u);
        EXPECT_EQ(global[16 + 24], 10u);
        EXPECT_EQ(global[16 + 25], 11u);
        EXPECT_EQ(global[16 + 26], 0u);
    }
    {
        const auto [gpu, wave] = run(0, yub::vliw::kBufferOpReturns, 1, 2);
        EXPECT_EQ(gpu->Shared().global[16 + 2], 77u);
        EXPECT_EQ(wave.gpr[5][0][0], 77u);
    }
    {
        // A view of 14 dwords: lane 1 writes dwords 12 and 13 of its four, and 14 stays; an add past the view
        // leaves memory and returns 0.
        const auto [gpu, wave] = run(0, static_cast<uint32_t>(Op::Write), 0b1111, 0, 0, {14});
        const std::vector<uint32_t>& global = gpu->Shared().global;
        EXPECT_EQ(global[16 + 12], 10u);
        EXPECT_EQ(global[16 + 13], 11u);
        EXPECT_EQ(global[16 + 14], 55u);
        EXPECT_EQ(global[16 + 15], 0u);
        const auto [added, returned] =
            run(0, static_cast<uint32_t>(Op::Add) | yub::vliw::kBufferOpReturns, 1, 14, 0, {14});
        EXPECT_EQ(added->Shared().global[16 + 14], 55u);
        EXPECT_EQ(returned.gpr[5][0][0], 0u);
        EXPECT_NO_THROW(run(0, static_cast<uint32_t>(Op::Write), 1, 1u << 20, 0, {14}));
    }
    EXPECT_THROW(run(0, 0, 1, 1u << 20), GpuFault);
    EXPECT_THROW(run(1, 0, 1, 0), GpuFault);
    EXPECT_THROW(run(0, 17, 1, 0), GpuFault);
    EXPECT_THROW(run(0, static_cast<uint32_t>(Op::TypedWrite), 1, 0), GpuFault);
}

}  // namespace
}  // namespace yub::sim::vliw::test
